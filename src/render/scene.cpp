// Scene drawing: one view of the race for a camera in a fixed order.
#include "render/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "data/model.h"
#include "data/render_settings.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/state_history.h"
#include "render/billboards.h"
#include "render/bike_draw.h"
#include "render/model_draw.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/terrain_draw.h"
#include "render/texture.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track/track.h"

// Options the scene reads each frame, such as lens flares, ghost fade distance and the
// first-person eye settings.
SceneSettings scene_settings;
// Half extents of the view at unit distance, viewport size and depth planes, as written by
// set_projection. Culling and the lens flares read them.
SceneView scene_view;
// Counts of the current draw_scene, cleared at its start, and their maxima, kept across frames
// until reset_scene_maxima.
SceneCounters scene_counters, scene_counter_maxima;

namespace {

// The sky box's half-size: inside every far plane a track sets.
constexpr float SKY_SIZE = 2886;

// Textures the scene looks up by name; found again when the cache lost them.
struct NamedTexture {
    std::string name;
    unsigned id = 0;
};
NamedTexture sky_textures[5], sky_env_texture;

// Per process: scratch of the billboard sort, kept from frame to frame.
BillboardSortBuffers billboard_buffers;

// Reloads when the name changed or when texture_name no longer knows the cached id. An empty name
// gives 0 without loading. With an id of 0, the name alone decides, so a load that gave 0 is not
// repeated until the name changes.
unsigned named_texture(NamedTexture *t, const std::string &name)
{
    if (t->name != name || (t->id && !texture_name(t->id))) {
        t->name = name;
        t->id = name.empty() ? 0 : load_texture(name.c_str());
    }
    return t->id;
}

void count_maxima()
{
    // Each maximum keeps the largest value seen since the last reset_scene_maxima.
    SceneCounters &c = scene_counters, &m = scene_counter_maxima;
    m.ground_polygons = std::max(m.ground_polygons, c.ground_polygons);
    m.model_polygons = std::max(m.model_polygons, c.model_polygons);
    m.billboards = std::max(m.billboards, c.billboards);
    m.decals = std::max(m.decals, c.decals);
    m.texture_changes = std::max(m.texture_changes, c.texture_changes);
    m.shader_changes = std::max(m.shader_changes, c.shader_changes);
}

// An index outside the billboard list (such as -1 for a board the track lacks) is ignored.
void set_billboard_texture(int index, unsigned texture)
{
    std::vector<Billboard> &list = track.furniture.billboards;
    if (index >= 0 && index < (int)list.size())
        list[(size_t)index].texture = texture;
}

// 1. The starter's board walks across the gate during the countdown and
// shows blank, the 30-second board, the sideways board, the drop and the
// board down; the lap board counts the leader's laps to go; a flagger waves
// yellow while a crashed rider lies after one of its gates.
void animate_track_objects()
{
    Furniture &f = track.furniture;
    int tick = sim_race.tick;
    // Seconds until the gate drops: positive before the start tick, negative after it.
    double to_drop = (sim_race.start_tick - tick) * SIM_STEP;
    StartingGate &gate = f.starting_gate;
    if (gate.billboard >= 0 && gate.billboard < (int)f.billboards.size()) {
        // Board choice, for example with duration 40: 45 s to go shows 0, 20 shows 1, 3 shows 2,
        // -1 shows 3, and -5 shows 4.
        int shown = to_drop > gate.duration ? 0 : to_drop > 5 ? 1 : to_drop > 0 ? 2 : to_drop > -2 ? 3 : 4;
        set_billboard_texture(gate.billboard, gate.textures[shown]);
        // Walk fraction runs from 0 when duration seconds remain to 1 at the drop; with duration
        // 40 and 10 s left it is 0.75. With a zero duration the board stands at the end at once.
        double walk = gate.duration > 0 ? std::clamp(1 - to_drop / gate.duration, 0.0, 1.0) : 1;
        Billboard &b = f.billboards[(size_t)gate.billboard];
        b.x = (float)(gate.start[0] + walk * (gate.end[0] - gate.start[0]));
        b.y = (float)(gate.start[1] + walk * (gate.end[1] - gate.start[1]));
        b.z = (float)(gate.start[2] + walk * (gate.end[2] - gate.start[2]));
    }
    if (f.lap_board.billboard >= 0) {
        int shown = 0;
        // Only once an order exists and the lap count is decided; the leader is order[0].
        if (race.order_count > 0 && race.total_laps < LAPS_UNDETERMINED) {
            int laps = lap_of(&race.gates[race.order[0].slot], nullptr);
            int to_go = race.total_laps - laps;
            // Three or more laps to go show board 0, two show 1, one shows 2, and none or fewer
            // show 3.
            shown = to_go >= 3 ? 0 : to_go == 2 ? 1 : to_go == 1 ? 2 : 3;
        }
        set_billboard_texture(f.lap_board.billboard, f.lap_board.textures[shown]);
    }
    for (const Flagger &flagger : f.flaggers) {
        bool yellow = false;
        // Stops at the first crashed rider whose last passed gate is one of the flagger's gates.
        for (int s = 0; s < MAX_SLOTS && !yellow; s++) {
            const Bike *bike = race.slots[s].bike;
            if (!bike || bike->crash_timer <= 0)
                continue;
            // gate_at_position maps the position of the rider's last passed gate to a gate index.
            // Negative entries of the flagger's list never match.
            int last = gate_at_position(race.gates[s].passed - 1);
            for (int g : flagger.gates)
                yellow = yellow || (g >= 0 && g == last);
        }
        set_billboard_texture(flagger.billboard, flagger.textures[yellow ? 1 : 0]);
    }
}

void load_view_rotation(const double m[9])
{
    // Column-major transpose of the camera matrix: world to camera.
    float v[16] = {};
    // Element (r, c) of the 4x4 takes m[c*3 + r]. The translation stays zero; draw_scene adds it
    // later with glTranslated.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            v[c * 4 + r] = (float)m[c * 3 + r];
    v[15] = 1;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(v);
}

// 4. The sky box around the camera, without depth writes.
void draw_sky()
{
    const Lighting &l = track.lighting;
    static const float faces[5][3][3] = {
        // centre, right, down: as the sky faces were rendered
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    // Its own depth range: a track's far plane may be nearer than the box.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // glFrustum with near 1 takes the unit-distance half extents directly. A far plane of twice
    // SKY_SIZE (5772) encloses the box corners, about 4999 away.
    glFrustum(-scene_view.hx, scene_view.hx, -scene_view.hy, scene_view.hy, 1, SKY_SIZE * 2);
    glMatrixMode(GL_MODELVIEW);
    // Without depth writes, everything drawn later covers the sky.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    const float lo = 1.0f / 128, hi = 127.0f / 128;
    for (int k = 0; k < 5; k++) {
        unsigned id = named_texture(&sky_textures[k], l.sky[k]);
        if (!id)
            continue;
        glBindTexture(GL_TEXTURE_2D, id);
        scene_counters.texture_changes++;
        const float(*f)[3] = faces[k];
        glBegin(GL_QUADS);
        for (int corner = 0; corner < 4; corner++) {
            // Corners 0 to 3 take (s, t) = (0,0), (1,0), (1,1), (0,1). u and v map these to -1..1
            // along the face's right and down vectors.
            float s = corner == 1 || corner == 2 ? 1.0f : 0.0f, t = corner >= 2 ? 1.0f : 0.0f;
            float u = 2 * s - 1, v = 2 * t - 1;
            glTexCoord2f(s ? hi : lo, t ? hi : lo);
            // Corner = SKY_SIZE * (centre + u*right + v*down). For example, corner 0 of face 0 is
            // 2886 * (-1, 1, -1).
            glVertex3f(SKY_SIZE * (f[0][0] + u * f[1][0] + v * f[2][0]), SKY_SIZE * (f[0][1] + u * f[1][1] + v * f[2][1]),
                       SKY_SIZE * (f[0][2] + u * f[1][2] + v * f[2][2]));
        }
        glEnd();
    }
    // Restores modulate, culling and depth writes; blending and lighting stay off.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// 6. The sun as a directional light.
void set_sun()
{
    const Lighting &l = track.lighting;
    // A w of 0 makes light 0 directional, along the sun vector.
    const GLfloat sun[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const GLfloat colour[4] = {l.sun_colour[0], l.sun_colour[1], l.sun_colour[2], 1};
    const GLfloat ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const GLfloat global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, colour);
    glLightfv(GL_LIGHT0, GL_SPECULAR, colour);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    // A local viewer makes specular highlights depend on the eye position.
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glEnable(GL_LIGHT0);
}

void set_fog()
{
    const Lighting &l = track.lighting;
    // The lit programs fog by the density whether or not GL_FOG is on.
    if (l.fog_density > 0) {
        const GLfloat colour[4] = {l.fog_colour[0], l.fog_colour[1], l.fog_colour[2], 1};
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogfv(GL_FOG_COLOR, colour);
        glFogf(GL_FOG_DENSITY, l.fog_density);
        glEnable(GL_FOG);
    } else {
        // A density of zero leaves the lit programs adding no fog.
        glFogf(GL_FOG_DENSITY, 0);
        glDisable(GL_FOG);
    }
}

// 2. The ground textures for this camera (may draw into the frame buffer:
// before anything else of the view).
void update_ground(const double position[3], const double matrix[9])
{
    if (!track.terrain)
        return;
    const float p[3] = {(float)position[0], (float)position[1], (float)position[2]};
    float m[9];
    for (int k = 0; k < 9; k++)
        m[k] = (float)matrix[k];
    set_terrain_camera(*track.terrain, p, m);
    update_ground_textures(*track.terrain);
}

// 7. The ground.
void draw_ground()
{
    if (!track.terrain)
        return;
    // Fixed program, lighting off and a white colour, so the terrain's textures show unchanged.
    use_program(PROGRAM_FIXED);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    draw_terrain(*track.terrain);
}

// Whether a sphere can show in the view (the side planes of the frustum).
bool sphere_in_view(const double centre[3], double radius, const double position[3], const double m[9])
{
    double d[3] = {centre[0] - position[0], centre[1] - position[1], centre[2] - position[2]};
    // Camera coordinates: the world offset projected on the columns of m. z is negated, so points
    // ahead have positive depth.
    double x = d[0] * m[0] + d[1] * m[3] + d[2] * m[6];
    double y = d[0] * m[1] + d[1] * m[4] + d[2] * m[7];
    double z = -(d[0] * m[2] + d[1] * m[5] + d[2] * m[8]);
    // Spheres wholly behind the eye fail; the near and far planes are not tested.
    if (z < -radius)
        return false;
    // Distance to each side plane through the eye, normal (1, 0, -h) normalised.
    double hx = scene_view.hx, hy = scene_view.hy;
    double nx = std::sqrt(1 + hx * hx), ny = std::sqrt(1 + hy * hy);
    // Side plane |x| = hx*z, at signed distance (|x| - hx*z)/sqrt(1 + hx^2). For example, with hx
    // 1, a centre at x 3, z 1 lies about 1.41 outside, so a radius-7 sphere there still passes.
    return (std::fabs(x) - hx * z) / nx < radius && (std::fabs(y) - hy * z) / ny < radius;
}

void draw_bikes(const float factors[MAX_SLOTS], bool opaque, const double position[3], const double matrix[9],
                int highlighted, int highlighted_mode)
{
    const float eye[3] = {(float)position[0], (float)position[1], (float)position[2]};
    for (int s = 0; s < MAX_SLOTS; s++) {
        Bike *bike = race.slots[s].bike;
        float f = factors[s];
        // One pass per call: factors of 1 or more in the opaque pass, between 0 and 1 in the faded
        // pass; a factor of zero or no bike skips the slot.
        if (!bike || f <= 0 || (f >= 1) != opaque)
            continue;
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        const double centre[3] = {p[0], p[1], p[2]};
        // The highlighted bike is always drawn. Others are culled with a 7-unit sphere around the
        // frame body.
        if (s != highlighted && !sphere_in_view(centre, 7, position, matrix))
            continue;
        // Polygons are counted as the rise in frame_counters.model_triangles over the draw.
        int before = frame_counters.model_triangles;
        draw_bike(bike, s == highlighted ? highlighted_mode : BIKE_DRAW_FULL, eye, f);
        scene_counters.model_polygons += frame_counters.model_triangles - before;
    }
}

// 9. Statues, lit and textured with their maps.
void draw_statues(const double position[3], const double matrix[9])
{
    const float eye[3] = {(float)position[0], (float)position[1], (float)position[2]};
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    // Normal and specular maps need shaders and a multitexture unit switch. A specular map is
    // bound only with a normal map, which picks one of three lit programs.
    bool maps = shaders_in_use && gl_ext.ActiveTextureARB;
    for (const Statue &s : track.furniture.statues) {
        if (!s.model)
            continue;
        const double centre[3] = {s.x, s.y, s.z};
        if (!sphere_in_view(centre, 12, position, matrix))
            continue;
        if (maps) {
            bool both = s.normal_texture && s.specular_texture;
            gl_ext.ActiveTextureARB(GL_TEXTURE2_ARB);
            glBindTexture(GL_TEXTURE_2D, both ? s.specular_texture : 0);
            gl_ext.ActiveTextureARB(GL_TEXTURE1_ARB);
            glBindTexture(GL_TEXTURE_2D, s.normal_texture);
            gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
            use_program(both ? PROGRAM_NORM_SPEC_LIT : s.normal_texture ? PROGRAM_NORM_LIT : PROGRAM_LIT);
        }
        glBindTexture(GL_TEXTURE_2D, s.texture);
        scene_counters.texture_changes++;
        float m[16] = {};
        // The row-major orientation goes into column-major order with element (r, c) kept, and the
        // statue's position as translation.
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                m[c * 4 + r] = s.orientation[r * 3 + c];
        m[12] = s.x, m[13] = s.y, m[14] = s.z, m[15] = 1;
        const float at[3] = {s.x, s.y, s.z};
        glPushMatrix();
        glMultMatrixf(m);
        int before = frame_counters.model_triangles;
        draw_model(const_cast<Model *>(s.model), at, eye, nullptr);
        scene_counters.model_polygons += frame_counters.model_triangles - before;
        glPopMatrix();
    }
    if (maps) {
        // Unbinds the map units, returns to unit 0 and restores the fixed program, so later passes
        // see none of the maps.
        for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE1_ARB}) {
            gl_ext.ActiveTextureARB(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
        use_program(PROGRAM_FIXED);
    }
    glDisable(GL_LIGHTING);
}

void draw_billboards(const double position[3], const double m[9])
{
    BillboardCamera camera;
    // The camera's right, up and back axes are the columns of the view matrix.
    for (int k = 0; k < 3; k++) {
        camera.position[k] = position[k];
        camera.right[k] = m[k * 3];
        camera.up[k] = m[k * 3 + 1];
        camera.back[k] = m[k * 3 + 2];
    }
    std::vector<Billboard> &list = track.furniture.billboards;
    // Sorting shares the buffer with particle billboards. Counts and texture changes add into the
    // scene counters.
    billboard_draw_order(list.data(), (int)list.size(), PARTICLE_BILLBOARDS, camera, &billboard_buffers);
    batch_billboards(&billboard_buffers.order, list.data(), camera, scene_settings.billboard_lookahead);
    scene_counters.billboards +=
        billboards_draw(billboard_buffers.order, list.data(), camera, &scene_counters.texture_changes);
}

// 13. Lens flares, where the sky shows at the flare's pixel.
void draw_lens_flares(const double position[3], const double m[9])
{
    const std::vector<LensFlare> &flares = track.lighting.flares;
    if (!scene_settings.lens_flares || flares.empty() || scene_view.width < 1)
        return;
    double hx = scene_view.hx, hy = scene_view.hy;
    double n = scene_view.near_plane, f = scene_view.far_plane;
    // Flares fade over the last 1/32 of the smaller half extent next to the edge of the view.
    double margin = std::min(hx, hy) / 32;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Orthographic in unit-distance units, so a flare at camera x, y and depth 'ahead' lands at
    // x/ahead, y/ahead.
    glOrtho(-hx, hx, -hy, hy, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (const LensFlare &flare : flares) {
        double d[3];
        for (int k = 0; k < 3; k++)
            d[k] = flare.type == 1 ? flare.position[k] : flare.position[k] - position[k];
        double x = d[0] * m[0] + d[1] * m[3] + d[2] * m[6];
        double y = d[0] * m[1] + d[1] * m[4] + d[2] * m[7];
        double ahead = -(d[0] * m[2] + d[1] * m[5] + d[2] * m[8]);
        if (ahead <= 0)
            continue;
        double sx = x / ahead, sy = y / ahead;
        if (std::fabs(sx) >= hx || std::fabs(sy) >= hy)
            continue;
        // Pixel from screen position. For example, hx 1, sx 0.5 and width 800 give (0.25 + 0.5) *
        // 800 = 600.
        int px = std::clamp((int)((sx / hx * 0.5 + 0.5) * scene_view.width), 0, scene_view.width - 1);
        int py = std::clamp((int)((sy / hy * 0.5 + 0.5) * scene_view.height), 0, scene_view.height - 1);
        GLubyte rgb[3] = {};
        glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        // Shown only where the colour buffer at that pixel is near white, with every channel above
        // 223.
        if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
            continue;
        GLfloat z = 1;
        glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &z);
        double depth = linear_depth(z, n, f);
        // A type-1 flare needs the pixel past 0.4 of the linear depth range. Others need depth
        // beyond their own distance scaled; for example, 1000 ahead needs about 0.2.
        double needed = flare.type == 1 ? 0.4 : std::clamp((ahead - 0.25) * 0.00020001, 0.0, 1.0);
        if (depth < needed)
            continue;
        // For example, hx 1 and hy 0.75 give a margin of 0.0234. A flare 0.01 from an edge draws
        // at about 0.43 alpha.
        double fade = std::clamp(std::min(hx - std::fabs(sx), hy - std::fabs(sy)) / margin, 0.0, 1.0);
        for (int e = 0; e < flare.element_count; e++) {
            const FlareElement &el = flare.elements[e];
            if (!el.texture)
                continue;
            // Elements lie on the line through the screen centre: placement 0 at the flare, 1 at
            // the centre, 2 mirrored across it.
            double cx = sx * (1 - el.placement), cy = sy * (1 - el.placement);
            double half = el.size * std::min(hx, hy) * 0.15;
            glBindTexture(GL_TEXTURE_2D, el.texture);
            glColor4f(el.colour[0], el.colour[1], el.colour[2], (float)fade);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex2d(cx - half, cy - half);
            glTexCoord2f(1, 1);
            glVertex2d(cx + half, cy - half);
            glTexCoord2f(1, 0);
            glVertex2d(cx + half, cy + half);
            glTexCoord2f(0, 0);
            glVertex2d(cx - half, cy + half);
            glEnd();
        }
    }
    // Restores colour, blend function, depth writes and the projection pushed above.
    glColor4f(1, 1, 1, 1);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

void reset_scene_maxima()
{
    scene_counter_maxima = SceneCounters{};
}

void projection_half_extents(int width, int height, double fov, double *hx, double *hy)
{
    // The field of view in degrees becomes the half angle in radians. Wider than 4:3, the height
    // is fixed at 0.75*tan, so wider windows see more at the sides: fov 90 at 1920x1080 gives hy
    // 0.75 and hx 1.333. Narrower windows keep hx = tan. A zero height counts as 4:3.
    double half = fov * std::numbers::pi / 360;
    double aspect = height > 0 ? (double)width / height : 4.0 / 3;
    if (aspect > 4.0 / 3) {
        *hy = std::tan(half) * 0.75;
        *hx = *hy * aspect;
    } else {
        *hx = std::tan(half);
        *hy = *hx / aspect;
    }
}

void set_projection(int width, int height, double fov)
{
    if (width < 1 || height < 1)
        return;
    double hx, hy;
    projection_half_extents(width, height, fov, &hx, &hy);
    double n = track.lighting.near_plane, f = track.lighting.far_plane;
    // The negated tests also catch NaN planes; such tracks get 0.25 and 5000.
    if (!(n > 0) || !(f > n))
        n = 0.25, f = 5000;
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The frustum's extents are the unit-distance half extents scaled to the near plane.
    glFrustum(-hx * n, hx * n, -hy * n, hy * n, n, f);
    glMatrixMode(GL_MODELVIEW);
    scene_view.hx = hx;
    scene_view.hy = hy;
    scene_view.width = width;
    scene_view.height = height;
    scene_view.near_plane = n;
    scene_view.far_plane = f;
}

double ghost_fade_factor(double distance, double d)
{
    // 0 at half of d or nearer, 1 at d or farther, linear between: d 20 at distance 15 gives 0.5.
    // A zero, negative or NaN d gives 1.
    if (!(d > 0))
        return 1;
    return std::clamp((distance - d / 2) / (d - d / 2), 0.0, 1.0);
}

void bike_fade_factors(float factors[MAX_SLOTS])
{
    const Bike *human = nullptr;
    // The first slot with a human-controlled bike is the one ghosts fade against.
    for (const RaceSlot &slot : race.slots)
        if (slot.bike && slot.controller == CONTROL_HUMAN && !human)
            human = slot.bike;
    bool playing_back = demo_play.file && !demo_play.ghost;
    for (int s = 0; s < MAX_SLOTS; s++) {
        const RaceSlot &slot = race.slots[s];
        factors[s] = slot.bike ? 1.0f : 0.0f;
        if (!slot.bike)
            continue;
        // Only replay slots of a time trial fade, and only while a human rides and no demo plays
        // other than as a ghost. slot_hidden sets the factor to zero in every case.
        bool ghost = race.time_trial && slot.controller == CONTROL_REPLAY;
        if (human && !playing_back && ghost) {
            const dReal *a = dBodyGetPosition(bike_frame_body(human));
            const dReal *b = dBodyGetPosition(bike_frame_body(slot.bike));
            double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            factors[s] = (float)ghost_fade_factor(std::sqrt(dx * dx + dy * dy + dz * dz),
                                                  scene_settings.ghost_fade_distance);
        }
        if (slot_hidden(s))
            factors[s] = 0;
    }
}

double linear_depth(double z, double n, double f)
{
    // Turns a depth buffer value back to a 0..1 fraction of the range from near to far. With n
    // 0.25, f 5000 and z 0.5, it gives only about 0.00005, since buffer depth crowds near the eye.
    return (n * -f / ((f - n) * z - f) - n) / (f - n);
}

void draw_scene(const double position[3], const double matrix[9], double fov, int highlighted, int highlighted_mode)
{
    // Counters start from zero for this view; program switches are measured as a difference.
    scene_counters = SceneCounters{};
    int switches_before = frame_counters.program_switches;
    // 1. Boards that change with the race clock.
    animate_track_objects();
    // 2.-3. Ground textures for this camera; projection and view.
    update_ground(position, matrix);
    // Uses the size stored by an earlier set_projection. Below 1 pixel, it leaves the projection
    // as it was.
    set_projection(scene_view.width, scene_view.height, fov);
    load_view_rotation(matrix);
    if (shaders_in_use) {
        float env[9];
        for (int k = 0; k < 9; k++)
            env[k] = (float)matrix[k];
        set_env_matrix(env);
    }
    // bike_draw_environment.view takes the transpose of the camera matrix.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            bike_draw_environment.view[r * 3 + c] = (float)matrix[c * 3 + r];
    bike_draw_environment.reflections = render_settings.reflections != 0;
    bike_draw_environment.env_texture = named_texture(&sky_env_texture, track.lighting.sky_env);

    // 4. Sky.
    glEnable(GL_DEPTH_TEST);
    // GL_ALWAYS until the ground is down, so sky and ground overwrite whatever depth is there.
    // GL_LEQUAL holds from then on.
    glDepthFunc(GL_ALWAYS);
    // Plain rendering skips the sky and clears the colour buffer instead.
    if (!render_settings.plain_rendering) {
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky();
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // 5.-6. Fog, the camera's position, the sun.
    set_fog();
    set_sun();
    glTranslated(-position[0], -position[1], -position[2]);

    // 7. Ground.
    draw_ground();
    glDepthFunc(GL_LEQUAL);
    // Alpha test above 0.75 for opaque bikes and statues. It goes off before the blended
    // billboards.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);

    // 8. Opaque bikes.
    float factors[MAX_SLOTS];
    bike_fade_factors(factors);
    // Opaque bikes go first. Faded ghosts come after the billboards, so they blend over everything
    // opaque.
    draw_bikes(factors, true, position, matrix, highlighted, highlighted_mode);
    // 9. Statues.
    draw_statues(position, matrix);
    // 10. Billboards.
    glDisable(GL_ALPHA_TEST);
    draw_billboards(position, matrix);
    // 11. Fading ghosts.
    draw_bikes(factors, false, position, matrix, highlighted, highlighted_mode);
    // 12. Fixed function again.
    use_program(PROGRAM_FIXED);
    // 13. Fog off, flares over everything.
    glDisable(GL_FOG);
    // Identity modelview, so the flares draw in the view's own coordinates.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    draw_lens_flares(position, matrix);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    // Shader changes of this view are the rise in program switches since its start.
    scene_counters.shader_changes = frame_counters.program_switches - switches_before;
    count_maxima();
}

void first_person_camera(const Bike *bike, const SceneSettings &settings, double position[3], double matrix[9])
{
    const BikeModel &m = bike->model;
    // The eyes, in the chassis' coordinates: just ahead of the head's
    // centre, and for the raised view above and behind it.
    double eye[2][3];
    for (int k = 0; k < 3; k++)
        eye[0][k] = (double)m.rider_pos[k] + rider_skeleton.head_centre[k] - m.frame_pos[k];
    // The normal eye sits 0.15 up along y and 0.3 toward -z from the head centre. The raised eye
    // is 2.5 higher and 5 further along +z.
    eye[0][1] += 0.15, eye[0][2] -= 0.3;
    eye[1][0] = eye[0][0], eye[1][1] = eye[0][1] + 2.5, eye[1][2] = eye[0][2] + 5;
    // The height blends the two eyes: 0.5 gives 1.25 up and 2.5 back from the normal one.
    double h = std::clamp(settings.first_person_height, 0.0, 1.0);
    double local[3];
    for (int k = 0; k < 3; k++)
        local[k] = eye[0][k] + h * (eye[1][k] - eye[0][k]);
    dBodyID frame = bike_frame_body(bike);
    dVector3 world;
    dBodyGetRelPointPos(frame, local[0], local[1], local[2], world);
    const dReal *r = dBodyGetRotation(frame);
    // Pitches the view by first_person_angle degrees about the chassis x axis. ODE rotation rows
    // are four floats wide, hence r[i*4].
    double a = settings.first_person_angle * std::numbers::pi / 180, c = std::cos(a), s = std::sin(a);
    for (int i = 0; i < 3; i++) {
        position[i] = world[i];
        double x = r[i * 4], y = r[i * 4 + 1], z = r[i * 4 + 2];
        matrix[i * 3] = x;
        matrix[i * 3 + 1] = c * y - s * z;
        matrix[i * 3 + 2] = c * z + s * y;
    }
}

void draw_first_person_view(Bike *bike, int highlighted)
{
    if (!bike)
        return;
    double position[3], matrix[9];
    first_person_camera(bike, scene_settings, position, matrix);
    if (render_settings.print_orientation) {
        // Writes to orientation_out or stdout: time since the start, position, and the x and z
        // axes of the view.
        FILE *out = scene_settings.orientation_out ? scene_settings.orientation_out : stdout;
        fprintf(out, "t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n",
               (sim_race.tick - sim_race.start_tick) * SIM_STEP, position[0], position[1], position[2], matrix[0],
               matrix[3], matrix[6], matrix[2], matrix[5], matrix[8]);
    }
    int mode = scene_settings.hide_first_person_rider ? BIKE_DRAW_HIDDEN_RIDER : BIKE_DRAW_FIRST_PERSON;
    draw_scene(position, matrix, scene_settings.field_of_view, highlighted, mode);
}

void draw_title_view(unsigned title_texture)
{
    if (!title_texture)
        return;
    use_program(PROGRAM_FIXED);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Unit square over the whole viewport; depth test, lighting and blending off, and the texture
    // replaces the colour.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, title_texture);
    // Image rows run from the top, so t = 0 is the top edge.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(1, 1);
    glVertex2f(1, 0);
    glTexCoord2f(1, 0);
    glVertex2f(1, 1);
    glTexCoord2f(0, 0);
    glVertex2f(0, 1);
    glEnd();
    // Restores modulate; depth testing stays off for whatever draws next.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}
