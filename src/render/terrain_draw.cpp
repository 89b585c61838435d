// Drawing the terrain: the mesh of triangle fans over the active quadtree
// nodes, each textured with the finest ready ground texture that holds it,
// and the per-frame upkeep of the level of detail and the texture cache.
#include "render/terrain_draw.h"

#include <GL/gl.h>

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
    if (lod_is_active(lod, 0))
        draw_node(m, 0, 0, 0);
    if (m.arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (m.normal_maps)
        use_program(PROGRAM_FIXED);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    advance_frame_stamp(lod);
}
