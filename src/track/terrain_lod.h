// Level of detail of the terrain mesh and the bookkeeping of its ground
// texture cache: quadtree error bounds recomputed incrementally, the active
// node bits of a frame, the crack check, the texture windows with their ready
// flags and dirty stamps, and the decal buckets. Headless: the renderer
// (render/terrain_draw, render/ground_textures) does the GL work.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Terrain;

enum {
    GROUND_WINDOW_LEVELS = 6,    // texture levels 0..5 follow the camera
    GROUND_BLOCK_LEVEL = 6,      // level 6 covers the terrain in blocks
    GROUND_WINDOW_SIDE = 4,      // textures per window side
    GROUND_WINDOW_SLOTS = 16,
    DECAL_BUCKET_SIDE = 8,
    LOD_STEP_BUDGET = 8000,      // work units of update_terrain_lod
    CAMERA_CELL_INVALID = -1000000,
};

// One windowed texture level: 4x4 slots, row-major (row along z).
struct GroundWindow {
    int ox, oz;                              // origin in level tiles
    uint32_t colour[GROUND_WINDOW_SLOTS];
    uint32_t normal[GROUND_WINDOW_SLOTS];    // only with the normal-map flag
    uint32_t specular[GROUND_WINDOW_SLOTS];
    uint8_t ready[GROUND_WINDOW_SLOTS];
    int stamp[GROUND_WINDOW_SLOTS];          // 0 clean, else frame stamp when first marked
};

// Per track: reset by load_terrain, released by free_terrain.
struct TerrainLod {
    // Error bounds: drawing reads the front array, a pass fills the back one.
    std::vector<float> bounds_front, bounds_back;
    std::vector<uint64_t> active;    // one bit per node, rebuilt every drawn frame
    float tolerance;                 // tau
    int computed_version;            // change counter the front bounds reflect; negated while a pass runs
    int pass_level, pass_row, pass_column, pass_triangle, pass_triangle_row;
    float pass_max;                  // largest deviation of the node so far
    int pass_budget;
    int passes_completed;            // for tests and statistics

    float camera[3];
    float forward[3];
    int corner;                      // bit 0: forward x >= 0, bit 1: y, bit 2: z
    int ground_triangles;            // this frame
    int painted_quads;               // this frame
    int textures_composed;           // since loading, for statistics
    int frame_stamp;

    // Ground texture cache (handles are the renderer's GL names; the
    // composition kind is the terrain's composition_kind).
    int first_level;                 // F: windowed levels below it are never used
    int mipmaps;
    GroundWindow windows[GROUND_WINDOW_LEVELS];
    int blocks;                      // B per side
    std::vector<uint32_t> block_colour, block_normal, block_specular;
    std::vector<int> block_stamp;    // -1 never composed, 0 clean, else dirty since that stamp
    int shading_side;                // V
    std::vector<uint32_t> shading_textures;  // V*V
    std::vector<uint8_t> shading_dirty;
    int shading_cursor;
    float shading_scale;             // 1/K of the last shading texture
    uint32_t framebuffer;

    std::vector<int> decal_buckets[DECAL_BUCKET_SIDE * DECAL_BUCKET_SIDE];
};

// --- quadtree --------------------------------------------------------------------

// Nodes above level L: (4^L - 1) / 3.
inline int lod_level_first(int level)
{
    return (int)((((int64_t)1 << (2 * level)) - 1) / 3);
}
inline int lod_node(int level, int a, int b)
{
    return lod_level_first(level) + a + (b << level);
}
inline bool lod_is_active(const TerrainLod &lod, int node)
{
    return (lod.active[(size_t)node >> 6] >> (node & 63)) & 1;
}

// Empties everything (no arrays, no textures, camera cell invalid).
void reset_terrain_lod(Terrain &terrain);
// Allocates the per-node arrays for the terrain's grid with tolerance `tau`
// and computes the bounds at once (load step).
void init_terrain_lod(Terrain &terrain, float tau);
// One recomputation step; `budget` < 0 means unlimited. Returns true when
// a pass completed in this step.
bool terrain_lod_step(Terrain &terrain, int budget);
// Error bound a node alone would get (D / tau + half-diagonal)^2, and the
// largest deviation D of its two triangles; for tests and the bench.
float terrain_node_deviation(const Terrain &terrain, int level, int a, int b);

// Camera cell and corner selector from lod.camera / lod.forward.
void update_camera_cell(Terrain &terrain);
// The active bits of this frame: coarse levels, forced windows, refinement.
void build_active_bits(Terrain &terrain);
// Origin of the forced / texture window of texture level t around camera
// cell (cx, cz), clamped for a terrain of size exponent n.
void ground_window_origin(int n, int t, int cx, int cz, int *ox, int *oz);
// Walks the active nodes; false (and the log line once per run) at the first
// T-junction two levels deep.
bool terrain_crack_check(const Terrain &terrain);

// --- ground texture cache ------------------------------------------------------------

// What update_ground_textures has to compose now.
struct GroundJob {
    int level;  // 0..5 windowed, 6 block
    int slot;   // window slot row * 4 + column, or block bz * B + bx
};

// Moves the windows to the camera (position in lod.camera) and lists what to
// compose now: every never-composed block, else the first missing windowed
// slot (coarse levels first), else the stalest texture; stamps and ready
// flags are updated as if the jobs are done. Clears painted_quads.
void plan_ground_update(Terrain &terrain, std::vector<GroundJob> *jobs);
// First tile entry and side (in tile entries) of a job's texture.
void ground_job_area(const Terrain &terrain, const GroundJob &job, int *tile_x, int *tile_z, int *tiles);
// Stamps every block and windowed slot over grid points x0..x1, z0..z1 that
// is clean with the current frame stamp.
void mark_ground_textures(Terrain &terrain, int x0, int z0, int x1, int z1);
// Ground textures over grid points x0..x1, z0..z1 (inclusive) are stale:
// the textures themselves (Software method) or the shading textures they are
// composed from, which mark them when refreshed. terrain_relight calls it.
void mark_ground_dirty(Terrain &terrain, int x0, int z0, int x1, int z1);
// Shading textures: V, and the first grid point and span of texture index b.
int shading_texture_count(int grid_size);
void shading_texture_span(int grid_size, int b, int *first, int *span);
// Finds the next dirty shading texture from the cursor, clears its bit and
// stamps the ground over its core; -1 when none is dirty.
int next_dirty_shading_texture(Terrain &terrain);
// Frame stamp after a drawn frame: never 0 again.
void advance_frame_stamp(TerrainLod &lod);

// --- decal index ------------------------------------------------------------------

// Bounding box of decal k in world units.
void decal_bounds(const Terrain &terrain, int k, float *x0, float *z0, float *x1, float *z1);
void decal_index_insert(Terrain &terrain, int k);
void decal_index_remove(Terrain &terrain, int k);
// Adds `amount` to every stored decal number >= `from`.
void decal_index_renumber(Terrain &terrain, int from, int amount);
void decal_index_rebuild(Terrain &terrain);
// Ascending decal numbers whose buckets the world rectangle touches.
void decal_index_query(const Terrain &terrain, float x0, float z0, float x1, float z1, std::vector<int> *out);

// --- the renderer's part ------------------------------------------------------------

// Installed by the renderer while a GL context exists; all null otherwise.
struct GroundRenderHooks {
    // Load step 4: chooses the composition kind (sets lod.kind,
    // ground_texture_size, normal_map_flag) from the requested method.
    void (*choose_kind)(Terrain &terrain, int requested_method);
    // Load step 9: shading, windowed and block textures.
    void (*make_textures)(Terrain &terrain);
    // free_terrain: every texture and the framebuffer object.
    void (*release)(Terrain &terrain);
};
extern GroundRenderHooks ground_render_hooks;
