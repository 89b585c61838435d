// Drawing the terrain: the mesh of triangle fans over the active quadtree
// nodes, each textured with the finest ready ground texture that holds it,
// and the per-frame upkeep of the level of detail and the texture cache.
#include "render/terrain_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <vector>

#include "data/render_settings.h"
#include "platform/log.h"
#include "render/ground_textures.h"
#include "render/renderer.h"
#include "render/shaders.h"

void set_terrain_camera(Terrain &terrain, const float position[3], const float rotation[9])
{
    for (int k = 0; k < 3; k++) {
        terrain.lod.camera[k] = position[k];
        terrain.lod.forward[k] = -rotation[3 * k + 2];
    }
}

static void refresh_one_shading_texture(Terrain &terrain)
{
    int kind = terrain.composition_kind;
    if (kind != TEXTURE_METHOD_COPY && kind != TEXTURE_METHOD_DIRECT)
        return;
    int index = next_dirty_shading_texture(terrain);
    if (index >= 0)
        upload_shading_texture(terrain, index);
}

void update_terrain_lod(Terrain &terrain)
{
    terrain_lod_step(terrain, LOD_STEP_BUDGET);
    refresh_one_shading_texture(terrain);
}

void refresh_terrain_lod(Terrain &terrain)
{
    terrain_lod_step(terrain, -1);
    refresh_one_shading_texture(terrain);
    terrain.cached_cell_x = CAMERA_CELL_INVALID;
}

void update_ground_textures(Terrain &terrain)
{
    if (terrain.composition_kind == 0 || terrain.lod.bounds_front.empty())
        return;
    check_ground_workaround();
    static std::vector<GroundJob> jobs;  // per process: reused every frame
    plan_ground_update(terrain, &jobs);
    for (const GroundJob &job : jobs)
        compose_ground_texture(terrain, job);
}

// --- the mesh -------------------------------------------------------------------------

namespace {

// Boundary directions of a node in units of half its side, in fan order.
const int directions[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// Quadrants in ring order (around the fan) as child numbers dx + 2 dz.
const int ring_child[4] = {0, 2, 3, 1};
const int child_ring[4] = {0, 3, 1, 2};

struct MeshDraw {
    Terrain *terrain;
    int n;
    int first_level;
    bool arrays;
    bool normal_maps;
    uint32_t bound;
    int bound_level;
    // Texture of the fan being built.
    int tex_x, tex_z;     // first cell of the texture
    float tex_scale;      // 1 / cells per texture
    float scratch[10][5];
    int count;
};

inline float height(const Terrain &t, int i, int j)
{
    return t.heights[(size_t)j * t.grid_size + i];
}

// Chooses and binds the texture for a node of `level` centred at cell (cx, cz).
void bind_node_texture(MeshDraw &m, int level, int cx, int cz)
{
    TerrainLod &lod = m.terrain->lod;
    int t = m.n - level;
    t = t > m.first_level ? t : m.first_level;
    uint32_t colour = 0, normal = 0, specular = 0;
    for (; t < GROUND_BLOCK_LEVEL; t++) {
        const GroundWindow &w = lod.windows[t];
        int col = (cx >> (t + 1)) - w.ox, row = (cz >> (t + 1)) - w.oz;
        if (col < 0 || row < 0 || col >= GROUND_WINDOW_SIDE || row >= GROUND_WINDOW_SIDE)
            continue;
        int slot = row * GROUND_WINDOW_SIDE + col;
        if (!w.ready[slot])
            continue;
        colour = w.colour[slot], normal = w.normal[slot], specular = w.specular[slot];
        break;
    }
    if (t >= GROUND_BLOCK_LEVEL) {
        t = GROUND_BLOCK_LEVEL;
        int last = lod.blocks - 1;
        int bx = cx >> 7, bz = cz >> 7;
        bx = bx < 0 ? 0 : (bx > last ? last : bx);
        bz = bz < 0 ? 0 : (bz > last ? last : bz);
        size_t k = (size_t)bz * lod.blocks + bx;
        colour = k < lod.block_colour.size() ? lod.block_colour[k] : 0;
        normal = k < lod.block_normal.size() ? lod.block_normal[k] : 0;
        specular = k < lod.block_specular.size() ? lod.block_specular[k] : 0;
    }
    int cells = 2 << t;
    m.tex_x = (cx >> (t + 1)) << (t + 1);
    m.tex_z = (cz >> (t + 1)) << (t + 1);
    m.tex_scale = 1.0f / (float)cells;
    if (colour == m.bound && t == m.bound_level)
        return;
    m.bound = colour, m.bound_level = t;
    if (m.normal_maps) {
        gl_ext.ActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, normal);
        gl_ext.ActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, specular);
        gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, colour);
}

void add_vertex(MeshDraw &m, int i, int j)
{
    const Terrain &t = *m.terrain;
    float *v = m.scratch[m.count++];
    v[0] = (float)i * t.spacing;
    v[1] = height(t, i, j);
    v[2] = (float)j * t.spacing;
    v[3] = (float)(i - m.tex_x) * m.tex_scale;
    v[4] = (float)(j - m.tex_z) * m.tex_scale;
}

void flush_fan(MeshDraw &m)
{
    if (m.count < 3) {
        m.count = 0;
        return;
    }
    if (m.arrays) {
        glDrawArrays(GL_TRIANGLE_FAN, 0, m.count);
    } else {
        glBegin(GL_TRIANGLE_FAN);
        for (int k = 0; k < m.count; k++) {
            glTexCoord2f(m.scratch[k][3], m.scratch[k][4]);
            glVertex3f(m.scratch[k][0], m.scratch[k][1], m.scratch[k][2]);
        }
        glEnd();
    }
    m.terrain->lod.ground_triangles += m.count - 2;
    m.count = 0;
}

// Whether the edge midpoint in direction d (even) of node (level, a, b) is a vertex.
bool midpoint_shown(const MeshDraw &m, int level, int a, int b, int d)
{
    int na = a + directions[d][0], nb = b + directions[d][1];
    int side = 1 << level;
    if (na < 0 || nb < 0 || na >= side || nb >= side)
        return true;
    return lod_is_active(m.terrain->lod, lod_node(level, na, nb));
}

void draw_node(MeshDraw &m, int level, int a, int b)
{
    Terrain &t = *m.terrain;
    const TerrainLod &lod = t.lod;
    int w = 1 << (m.n + 1 - level), half = w / 2;
    int cx = a * w + half, cz = b * w + half;
    float s = t.spacing;
    // Cull by the box corner farthest along the view direction.
    float fx = (float)((lod.corner & 1) ? a * w + w : a * w) * s;
    float fy = (lod.corner & 2) ? t.high_height : t.low_height;
    float fz = (float)((lod.corner & 4) ? b * w + w : b * w) * s;
    if ((fx - lod.camera[0]) * lod.forward[0] + (fy - lod.camera[1]) * lod.forward[1] +
            (fz - lod.camera[2]) * lod.forward[2] <
        0)
        return;
    int children = 0;
    if (level < m.n)
        for (int k = 0; k < 4; k++)
            if (lod_is_active(lod, lod_node(level + 1, 2 * a + (k & 1), 2 * b + (k >> 1))))
                children |= 1 << k;
    if (children == 0) {
        bind_node_texture(m, level, cx, cz);
        m.count = 0;
        add_vertex(m, cx, cz);
        for (int k = 1; k <= 9; k++) {
            int d = k & 7;
            if ((d & 1) == 0 && !midpoint_shown(m, level, a, b, d))
                continue;
            add_vertex(m, cx + directions[d][0] * half, cz + directions[d][1] * half);
        }
        flush_fan(m);
        return;
    }
    // Farthest quadrant first, nearest last.
    int qx = lod.camera[0] >= (float)cx * s ? 1 : 0, qz = lod.camera[2] >= (float)cz * s ? 1 : 0;
    int order[4] = {(1 - qx) + 2 * (1 - qz), qx + 2 * (1 - qz), (1 - qx) + 2 * qz, qx + 2 * qz};
    bool drawn[4] = {false, false, false, false};  // by ring position
    for (int child : order) {
        if (children & (1 << child)) {
            draw_node(m, level + 1, 2 * a + (child & 1), 2 * b + (child >> 1));
            continue;
        }
        int p = child_ring[child];
        if (drawn[p])
            continue;
        // The run of inactive quadrants around the ring that holds p.
        int start = p;
        while (!(children & (1 << ring_child[(start + 3) & 3])) && ((start + 3) & 3) != p)
            start = (start + 3) & 3;
        int length = 0;
        while (length < 4 && !(children & (1 << ring_child[(start + length) & 3])))
            drawn[(start + length++) & 3] = true;
        bind_node_texture(m, level, cx, cz);
        m.count = 0;
        add_vertex(m, cx, cz);
        for (int k = 2 * start; k <= 2 * (start + length); k++) {
            int d = k & 7;
            bool end = k == 2 * start || k == 2 * (start + length);
            if ((d & 1) == 0 && !end && !midpoint_shown(m, level, a, b, d))
                continue;
            add_vertex(m, cx + directions[d][0] * half, cz + directions[d][1] * half);
        }
        flush_fan(m);
    }
}

// --- the ground beyond the grid ---------------------------------------------------------
// Past its last samples the ground goes on at the edge's heights, as the
// height queries and the ground contact have it. It is drawn as a skirt:
// a quad from every segment of the mesh's border straight out to beyond
// any far plane, and a square off each corner, textured with the block
// textures at the border.

constexpr float SKIRT_REACH = 16384;  // ft out from the border

// Per process: the skirt's vertices (x, y, z, s, t), reused frame to frame.
std::vector<float> skirt_vertices;
std::vector<int> skirt_border;  // grid indices along one side

// Grid indices along side `side` (0: z = 0, 1: x = last, 2: z = last,
// 3: x = 0; each ascending) where the mesh has a border vertex, below the
// node (level, a, b): a node drawn whole shows its corner and the side's
// midpoint; an active child is followed down; an inactive child's quadrant
// is covered by its parent's fan, which shows the corner and the midpoint.
void border_walk(const TerrainLod &lod, int n, int level, int a, int b, int side)
{
    int w = 1 << (n + 1 - level);
    int along = side == 0 || side == 2 ? a : b;
    int children[2];
    bool any = false;
    if (level < n) {
        for (int k = 0; k < 2; k++) {
            int ca = 2 * a, cb = 2 * b;
            // The two children on this side, in ascending order along it.
            if (side == 0 || side == 2)
                ca += k, cb += side == 2 ? 1 : 0;
            else
                cb += k, ca += side == 1 ? 1 : 0;
            children[k] = lod_is_active(lod, lod_node(level + 1, ca, cb)) ? lod_node(level + 1, ca, cb) : -1;
            if (children[k] >= 0)
                any = true;
        }
        // Other children active: the side still shows the parent's vertices.
        for (int k = 0; k < 4 && !any; k++)
            any = lod_is_active(lod, lod_node(level + 1, 2 * a + (k & 1), 2 * b + (k >> 1)));
    }
    if (!any) {
        skirt_border.push_back(along * w);
        skirt_border.push_back(along * w + w / 2);
        return;
    }
    for (int k = 0; k < 2; k++) {
        if (children[k] >= 0) {
            int ca = 2 * a, cb = 2 * b;
            if (side == 0 || side == 2)
                ca += k, cb += side == 2 ? 1 : 0;
            else
                cb += k, ca += side == 1 ? 1 : 0;
            border_walk(lod, n, level + 1, ca, cb, side);
        } else {
            skirt_border.push_back(along * w + k * (w / 2));
        }
    }
}

// Binds the block texture (and its maps) of block (bx, bz); texture
// coordinates of the block run from its first cell over 128 cells.
void bind_block(MeshDraw &m, int bx, int bz)
{
    const TerrainLod &lod = m.terrain->lod;
    int last = lod.blocks - 1;
    bx = bx < 0 ? 0 : (bx > last ? last : bx);
    bz = bz < 0 ? 0 : (bz > last ? last : bz);
    size_t k = (size_t)bz * lod.blocks + bx;
    uint32_t colour = k < lod.block_colour.size() ? lod.block_colour[k] : 0;
    m.tex_x = bx << 7, m.tex_z = bz << 7;
    m.tex_scale = 1.0f / 128;
    if (colour == m.bound && m.bound_level == GROUND_BLOCK_LEVEL)
        return;
    m.bound = colour, m.bound_level = GROUND_BLOCK_LEVEL;
    if (m.normal_maps) {
        gl_ext.ActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, k < lod.block_normal.size() ? lod.block_normal[k] : 0);
        gl_ext.ActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, k < lod.block_specular.size() ? lod.block_specular[k] : 0);
        gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, colour);
}

// A skirt quad: corners at grid positions (i, j) moved out by (out_x,
// out_z) ft, each with its height, facing up like the mesh's fans whatever
// the order given. Texture coordinates run on at the mesh's rate (so the
// same mipmap level is used) into the border block's repeats.
void skirt_quad(const MeshDraw &m, const float corner[4][5])
{
    float s = m.terrain->spacing;
    float x[4], z[4];
    for (int k = 0; k < 4; k++)
        x[k] = corner[k][0] + corner[k][3] / s, z[k] = corner[k][1] + corner[k][4] / s;
    bool up = (z[1] - z[0]) * (x[2] - x[0]) - (x[1] - x[0]) * (z[2] - z[0]) > 0;
    for (int n = 0; n < 4; n++) {
        int k = up ? n : (4 - n) & 3;
        skirt_vertices.insert(skirt_vertices.end(), {x[k] * s, corner[k][2], z[k] * s, (x[k] - (float)m.tex_x) * m.tex_scale,
                                                     (z[k] - (float)m.tex_z) * m.tex_scale});
    }
}

void flush_skirt(MeshDraw &m)
{
    int count = (int)(skirt_vertices.size() / 5);
    if (count == 0)
        return;
    if (m.arrays) {
        glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), &skirt_vertices[0]);
        glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), &skirt_vertices[3]);
        glDrawArrays(GL_QUADS, 0, count);
    } else {
        glBegin(GL_QUADS);
        for (int k = 0; k < count; k++) {
            const float *v = &skirt_vertices[(size_t)k * 5];
            glTexCoord2f(v[3], v[4]);
            glVertex3f(v[0], v[1], v[2]);
        }
        glEnd();
    }
    m.terrain->lod.ground_triangles += count / 2;
    skirt_vertices.clear();
}

// The skirt repeats its border block mirrored (GL 1.4), so the ground's
// grain runs on outward; elsewhere the textures clamp, and with no mirrored
// repeat the skirt takes the border texels, stretched.
bool mirrored_repeat()
{
    return renderer_info.version_major > 1 || (renderer_info.version_major == 1 && renderer_info.version_minor >= 4) ||
           renderer_info.extensions.find("GL_ARB_texture_mirrored_repeat") != std::string::npos;
}

void set_block_wrap(GLint mode)
{
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mode);
}

// Binds the block holding grid point (i, j) unless it is bound already,
// drawing what was gathered with the previous one first; a block left
// gets its clamped edges back.
void use_block(MeshDraw &m, int i, int j, int *bound_x, int *bound_z)
{
    int last = m.terrain->lod.blocks - 1;
    int bx = std::clamp(i >> 7, 0, last), bz = std::clamp(j >> 7, 0, last);
    if (bx == *bound_x && bz == *bound_z)
        return;
    flush_skirt(m);
    bool mirror = mirrored_repeat();
    if (mirror && *bound_x >= 0)
        set_block_wrap(GL_CLAMP_TO_EDGE);
    bind_block(m, bx, bz);
    if (mirror)
        set_block_wrap(GL_MIRRORED_REPEAT);
    *bound_x = bx, *bound_z = bz;
}

// Whether any of the `count` points (x, z) at the terrain's height range
// lies ahead of the camera (the mesh's culling test, for the skirt's parts).
bool any_ahead(const Terrain &t, const float (*points)[2], int count)
{
    const TerrainLod &lod = t.lod;
    float y = lod.forward[1] >= 0 ? t.high_height : t.low_height;
    for (int k = 0; k < count; k++)
        if ((points[k][0] - lod.camera[0]) * lod.forward[0] + (y - lod.camera[1]) * lod.forward[1] +
                (points[k][1] - lod.camera[2]) * lod.forward[2] >=
            0)
            return true;
    return false;
}

void draw_skirt(MeshDraw &m)
{
    const Terrain &t = *m.terrain;
    int last = t.grid_size - 1;
    // Outward directions of the four sides; grid point of index u along a side.
    static const int outward[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
    auto at = [last](int side, int u, int *i, int *j) {
        *i = side == 0 || side == 2 ? u : (side == 1 ? last : 0);
        *j = side == 1 || side == 3 ? u : (side == 2 ? last : 0);
    };
    int bound_x = -1, bound_z = -1;
    skirt_vertices.clear();
    for (int side = 0; side < 4; side++) {
        float ox = (float)outward[side][0] * SKIRT_REACH, oz = (float)outward[side][1] * SKIRT_REACH;
        {
            int i0, j0, i1, j1;
            at(side, 0, &i0, &j0);
            at(side, last, &i1, &j1);
            float s = t.spacing;
            const float box[4][2] = {{i0 * s, j0 * s}, {i1 * s, j1 * s}, {i0 * s + ox, j0 * s + oz}, {i1 * s + ox, j1 * s + oz}};
            if (!any_ahead(t, box, 4))
                continue;
        }
        skirt_border.clear();
        border_walk(t.lod, m.n, 0, 0, 0, side);
        skirt_border.push_back(last);
        for (size_t k = 0; k + 1 < skirt_border.size(); k++) {
            int u0 = skirt_border[k], u1 = skirt_border[k + 1], i0, j0, i1, j1;
            at(side, u0, &i0, &j0);
            at(side, u1, &i1, &j1);
            float h0 = terrain_grid_height(&t, i0, j0), h1 = terrain_grid_height(&t, i1, j1);
            // One piece per block the segment crosses; the heights run
            // straight along it, as the mesh's edge does.
            for (int a = u0; a < u1;) {
                int b = std::min(u1, ((a >> 7) + 1) << 7), ia, ja, ib, jb;
                at(side, a, &ia, &ja);
                at(side, b, &ib, &jb);
                float ha = h0 + (h1 - h0) * (float)(a - u0) / (float)(u1 - u0);
                float hb = h0 + (h1 - h0) * (float)(b - u0) / (float)(u1 - u0);
                use_block(m, ia, ja, &bound_x, &bound_z);
                const float quad[4][5] = {{(float)ia, (float)ja, ha, 0, 0},
                                          {(float)ib, (float)jb, hb, 0, 0},
                                          {(float)ib, (float)jb, hb, ox, oz},
                                          {(float)ia, (float)ja, ha, ox, oz}};
                skirt_quad(m, quad);
                a = b;
            }
        }
    }
    // A square off each corner, out along the normals of its two sides.
    static const int corners[4][3] = {{0, 0, 3}, {1, 0, 0}, {1, 1, 1}, {0, 1, 2}};  // i, j as 0/last; first side
    for (const int *c : corners) {
        int i = c[0] * last, j = c[1] * last, first = c[2], second = (c[2] + 1) & 3;
        float h = terrain_grid_height(&t, i, j);
        float ax = (float)outward[first][0] * SKIRT_REACH, az = (float)outward[first][1] * SKIRT_REACH;
        float bx = (float)outward[second][0] * SKIRT_REACH, bz = (float)outward[second][1] * SKIRT_REACH;
        float x = (float)i * t.spacing, z = (float)j * t.spacing;
        const float box[4][2] = {{x, z}, {x + ax, z + az}, {x + ax + bx, z + az + bz}, {x + bx, z + bz}};
        if (!any_ahead(t, box, 4))
            continue;
        use_block(m, i, j, &bound_x, &bound_z);
        const float quad[4][5] = {{(float)i, (float)j, h, 0, 0},
                                  {(float)i, (float)j, h, ax, az},
                                  {(float)i, (float)j, h, ax + bx, az + bz},
                                  {(float)i, (float)j, h, bx, bz}};
        skirt_quad(m, quad);
    }
    flush_skirt(m);
    if (mirrored_repeat() && bound_x >= 0)
        set_block_wrap(GL_CLAMP_TO_EDGE);
}

}  // namespace

void draw_terrain(Terrain &terrain)
{
    TerrainLod &lod = terrain.lod;
    if (lod.active.empty())
        return;
    build_active_bits(terrain);
    if (debug_level)
        terrain_crack_check(terrain);  // logs the first T-junction of the run
    lod.ground_triangles = 0;

    MeshDraw m = {};
    m.terrain = &terrain;
    m.n = terrain.size_exponent;
    m.first_level = lod.first_level < 0 ? 0 : lod.first_level;
    m.arrays = !render_settings.no_vertex_arrays;
    m.normal_maps = terrain.normal_map_flag && shaders_in_use && gl_ext.ActiveTextureARB;
    m.bound = ~0u;
    m.bound_level = -1;

    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    if (m.normal_maps)
        use_program(PROGRAM_TERRAIN);
    if (m.arrays) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 5 * sizeof(float), &m.scratch[0][0]);
        glTexCoordPointer(2, GL_FLOAT, 5 * sizeof(float), &m.scratch[0][3]);
    }
    if (lod_is_active(lod, 0)) {
        draw_node(m, 0, 0, 0);
        draw_skirt(m);
    }
    if (m.arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (m.normal_maps)
        use_program(PROGRAM_FIXED);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    advance_frame_stamp(lod);
}
