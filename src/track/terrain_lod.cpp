// Level of detail of the terrain mesh and the ground texture bookkeeping.
#include "track/terrain_lod.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "platform/log.h"
#include "track/terrain.h"

GroundRenderHooks ground_render_hooks = {nullptr, nullptr, nullptr};

// Float to int for grid and bucket indices: NaN and far-away values land on
// the limits instead of overflowing the conversion.
static int clamp_to_int(float v, int low, int high)
{
    // A NaN fails the `>` test and returns low; the negated comparison is what sends it there,
    // since `v <= low` would be false for NaN.
    if (!(v > (float)low))
        return low;
    // Example with limits ±100000000: 3.0e9 returns 100000000, while 12.7 reaches the cast and
    // truncates to 12. Callers floor first, so negative values arrive already whole.
    if (!(v < (float)high))
        return high;
    return (int)v;
}

static inline int clampi(int v, int low, int high)
{
    return v < low ? low : (v > high ? high : v);
}

// Puts the level-of-detail state back to its pre-load values. The invalid camera cell makes the
// next plan_ground_update treat every window slot as not ready instead of scrolling it.
void reset_terrain_lod(Terrain &terrain)
{
    TerrainLod &lod = terrain.lod;
    lod.bounds_front = {};
    lod.bounds_back = {};
    lod.active = {};
    lod.tolerance = 0.0025f;
    lod.computed_version = 0;
    lod.pass_level = lod.pass_row = lod.pass_column = lod.pass_triangle = lod.pass_triangle_row = 0;
    lod.pass_max = 0;
    lod.pass_budget = 0;
    lod.passes_completed = 0;
    for (int k = 0; k < 3; k++)
        lod.camera[k] = lod.forward[k] = 0;
    // Default view direction is -z, which update_camera_cell turns into corner 3, because zero x
    // and y components count as non-negative.
    lod.forward[2] = -1;
    lod.corner = 0;
    lod.ground_triangles = 0;
    lod.painted_quads = 0;
    lod.textures_composed = 0;
    lod.frame_stamp = 0;
    lod.first_level = 1;
    lod.mipmaps = 1;
    for (GroundWindow &w : lod.windows)
        w = GroundWindow{};
    lod.blocks = 0;
    lod.block_colour = {};
    lod.block_normal = {};
    lod.block_specular = {};
    lod.block_stamp = {};
    lod.shading_side = 0;
    lod.shading_textures = {};
    lod.shading_dirty = {};
    lod.shading_cursor = 0;
    lod.shading_scale = 1.0f / 512;
    lod.framebuffer = 0;
    for (std::vector<int> &bucket : lod.decal_buckets)
        bucket = {};
    terrain.cached_cell_x = CAMERA_CELL_INVALID;
    terrain.cached_cell_z = CAMERA_CELL_INVALID;
}

void init_terrain_lod(Terrain &terrain, float tau)
{
    TerrainLod &lod = terrain.lod;
    // Sized so that lod_node can index every node of levels 0..n, level n being the finest.
    int nodes = lod_level_first(terrain.size_exponent + 1);
    lod.bounds_front.assign((size_t)nodes, 0.0f);
    lod.bounds_back.assign((size_t)nodes, 0.0f);
    // One bit per node, rounded up to whole 64-bit words for set_bit and lod_is_active.
    lod.active.assign(((size_t)nodes + 63) / 64, 0);
    lod.tolerance = tau > 0 ? tau : 0.0025f;  // a zero tolerance would refine everything to infinity
    lod.computed_version = 0;
    lod.passes_completed = 0;
    // A negative budget means no limit, so a bound pass that starts here finishes before the call
    // returns.
    terrain_lod_step(terrain, -1);
    // Block textures exist per 128 cells; small terrains still get one.
    int n = terrain.size_exponent;
    // A block is a level n-6 node, 128 grid cells or 64 tiles square; n = 10 gives 16 x 16 blocks.
    // The -1 stamps mark every block as never composed, which plan_ground_update turns into one
    // job each.
    lod.blocks = n >= 6 ? 1 << (n - 6) : 1;
    lod.block_stamp.assign((size_t)lod.blocks * lod.blocks, -1);
    lod.shading_side = shading_texture_count(terrain.grid_size);
    lod.shading_dirty.assign((size_t)lod.shading_side * lod.shading_side, 0);
    for (int t = 0; t < GROUND_WINDOW_LEVELS; t++) {
        GroundWindow &w = lod.windows[t];
        w.ox = w.oz = 0;
        for (int k = 0; k < GROUND_WINDOW_SLOTS; k++)
            w.ready[k] = 0, w.stamp[k] = 0;
    }
}

// --- error bounds -----------------------------------------------------------------

namespace {

// One node's corners and the plane of each of its two triangles.
struct NodeScan {
    // Points into terrain.heights and stays valid only while that vector is not reallocated.
    const float *heights;
    int stride;
    // Node origin in grid points, and its side w in cells, which is 2^(n+1-level).
    int x0, z0, w;
    // Chosen when a ^ b is even, so nodes that share an edge use opposite diagonals.
    bool anti;  // diagonal from A (x1, z0) to E (x0, z1)
    float hA, hB, hC, hE;
};

// Level 0 spans the whole grid: w = 2^(n+1) cells, so x1 = z1 = N - 1 is still inside it. Each
// level halves w, down to 2 at level n.
NodeScan node_scan(const Terrain &terrain, int level, int a, int b)
{
    NodeScan s;
    s.heights = terrain.heights.data();
    s.stride = terrain.grid_size;
    s.w = 1 << (terrain.size_exponent + 1 - level);
    s.x0 = a * s.w;
    s.z0 = b * s.w;
    s.anti = ((a ^ b) & 1) == 0;
    int x1 = s.x0 + s.w, z1 = s.z0 + s.w;
    auto h = [&](int i, int j) { return s.heights[(size_t)j * s.stride + i]; };
    s.hA = h(x1, s.z0);
    s.hB = h(s.x0, s.z0);
    s.hC = h(x1, z1);
    s.hE = h(s.x0, z1);
    return s;
}

// Scans row r of triangle `tri`: grows *max by the largest deviation from
// the plane and returns the number of samples in the row.
int scan_row(const NodeScan &s, int tri, int r, float *max)
{
    // Inclusive sample range of row r inside the triangle; samples on the diagonal belong to both
    // triangles. Example, anti with w = 4 and r = 1: triangle 0 covers x = 0..3 and triangle 1
    // covers x = 3..4.
    int first, last;
    if (s.anti) {
        first = tri == 0 ? 0 : s.w - r;
        last = tri == 0 ? s.w - r : s.w;
    } else {
        first = tri == 0 ? r : 0;
        last = tri == 0 ? s.w : r;
    }
    // u = x / w and v = r / w place each sample in the node's unit square.
    float inv = 1.0f / (float)s.w;
    float v = (float)r * inv;
    // Plane as base + du * u with u = (x - x0) / w along the row.
    float base, du;
    if (s.anti) {
        if (tri == 0) {  // B, A, E
            base = s.hB + (s.hE - s.hB) * v;
            du = s.hA - s.hB;
        } else {  // A, C, E: hC + (hE - hC)(1 - u) + (hA - hC)(1 - v)
            base = s.hC + (s.hE - s.hC) + (s.hA - s.hC) * (1 - v);
            du = -(s.hE - s.hC);
        }
    } else {
        // With the B-to-C diagonal, triangle 0 is hB + (hA - hB) u + (hC - hA) v and triangle 1 is
        // hB + (hC - hE) u + (hE - hB) v, each passing through its three corners.
        if (tri == 0) {  // B, A, C
            base = s.hB + (s.hC - s.hA) * v;
            du = s.hA - s.hB;
        } else {  // B, E, C
            base = s.hB + (s.hE - s.hB) * v;
            du = s.hC - s.hE;
        }
    }
    // Start of row r of the node, offset so that index x is the sample x cells right of x0.
    const float *row = s.heights + (size_t)(s.z0 + r) * s.stride + s.x0;
    float m = *max;
    for (int x = first; x <= last; x++) {
        float d = fabsf(row[x] - (base + du * ((float)x * inv)));
        m = d > m ? d : m;
    }
    *max = m;
    // Row length in samples, which terrain_lod_step charges against its budget.
    return last - first + 1;
}

// Stored value of a node from its deviation and the finished level below.
float node_bound(const Terrain &terrain, const std::vector<float> &bounds, int level, int a, int b, float deviation)
{
    const TerrainLod &lod = terrain.lod;
    int n = terrain.size_exponent;
    // r is half the node's diagonal: side extent * 2^-level times sqrt(2) / 2. The stored value is
    // the square of deviation / tolerance + r, and refine compares it with the camera's squared
    // horizontal distance to the node centre.
    float r = (float)(terrain.extent * 0.70710678f) * ldexpf(1.0f, -level);
    float root = deviation / lod.tolerance + r;
    float value = root * root;
    // Finest-level nodes have no children to account for.
    if (level >= n)
        return value;
    // Offsets from the node's 2 x 2 children, in child units: the eight level + 1 nodes that share
    // an edge with a child but lie outside this node.
    static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    int side = 1 << (level + 1);
    int ca = 2 * a, cb = 2 * b;
    float m = 0;
    for (const auto &o : around) {
        int x = ca + o[0], z = cb + o[1];
        // Neighbours beyond the grid edge are skipped, so border nodes see fewer than eight.
        if (x < 0 || z < 0 || x >= side || z >= side)
            continue;
        m = std::max(m, bounds[(size_t)lod_node(level + 1, x, z)]);
    }
    // The node's radius must reach c past the largest neighbour radius; c is a fixed multiple of
    // the child side, extent * 2^-(level+1). crack_walk checks the matching condition on the
    // active set.
    float c = terrain.extent * ldexpf(1.0f, -(level + 1)) * sqrtf(10.0f) * (1025.0f / 2048.0f);
    float margin = sqrtf(m) + c;
    value = std::max(value, margin * margin);
    // Taking the children's values as well keeps every node's value at least as large as each of
    // its children's.
    for (int k = 0; k < 4; k++)
        value = std::max(value, bounds[(size_t)lod_node(level + 1, ca + (k & 1), cb + (k >> 1))]);
    return value;
}

}  // namespace

// Largest vertical distance of any grid point in the node from the two triangles drawn for it. It
// scans every row of both triangles in one call, whereas terrain_lod_step spreads the same scan
// over several calls.
float terrain_node_deviation(const Terrain &terrain, int level, int a, int b)
{
    NodeScan s = node_scan(terrain, level, a, b);
    float max = 0;
    for (int tri = 0; tri < 2; tri++)
        for (int r = 0; r <= s.w; r++)
            scan_row(s, tri, r, &max);
    return max;
}

// Advances the bound pass by up to `budget` work units and returns true only on the call that
// finishes a pass. computed_version >= 0 means no pass is running and holds the change_counter the
// front bounds belong to. A negative value means a pass for -computed_version is in progress,
// resumable from the pass_ fields.
bool terrain_lod_step(Terrain &terrain, int budget)
{
    TerrainLod &lod = terrain.lod;
    // Nothing is allocated before init_terrain_lod.
    if (lod.bounds_front.empty())
        return false;
    int n = terrain.size_exponent;
    if (lod.computed_version >= 0) {
        if (lod.computed_version == terrain.change_counter)
            return false;
        // The pass starts at the finest level because node_bound reads the finished level below
        // each node.
        lod.computed_version = -terrain.change_counter;
        lod.pass_level = n;
        lod.pass_row = lod.pass_column = lod.pass_triangle = lod.pass_triangle_row = 0;
        lod.pass_max = 0;
    }
    bool unlimited = budget < 0;
    lod.pass_budget = budget;
    for (;;) {
        int level = lod.pass_level, side = 1 << level;
        NodeScan s = node_scan(terrain, level, lod.pass_column, lod.pass_row);
        // Each node costs 10 units up front, charged only once even when its scan resumes over
        // several calls.
        if (lod.pass_triangle == 0 && lod.pass_triangle_row == 0)
            lod.pass_budget -= 10;
        while (lod.pass_triangle < 2) {
            while (lod.pass_triangle_row <= s.w) {
                int samples = scan_row(s, lod.pass_triangle, lod.pass_triangle_row, &lod.pass_max);
                lod.pass_triangle_row++;
                // Rows cost samples - 2, which can be negative. A finest node (w = 2) has rows of
                // 3, 2, 1, 1, 2 and 3 samples, so it costs just its 10.
                lod.pass_budget -= samples - 2;
                // Out of budget: the row counters and pass_max already point at the next row, so
                // the next call resumes there.
                if (!unlimited && lod.pass_budget < 0)
                    return false;
            }
            lod.pass_triangle++;
            lod.pass_triangle_row = 0;
        }
        // Bounds go to the back array, while refine keeps reading the front one until the whole
        // pass is done.
        lod.bounds_back[(size_t)lod_node(level, lod.pass_column, lod.pass_row)] =
            node_bound(terrain, lod.bounds_back, level, lod.pass_column, lod.pass_row, lod.pass_max);
        lod.pass_triangle = 0;
        lod.pass_max = 0;
        if (++lod.pass_column == side) {
            lod.pass_column = 0;
            if (++lod.pass_row == side) {
                lod.pass_row = 0;
                if (--lod.pass_level < 0) {
                    // Level 0 is done: the finished set becomes the front, and computed_version
                    // becomes the counter the pass started with. If a deformation happened
                    // meanwhile, the next call sees a different change_counter and starts another
                    // pass.
                    lod.bounds_front.swap(lod.bounds_back);
                    lod.computed_version = -lod.computed_version;
                    lod.pass_level = n;
                    lod.passes_completed++;
                    return true;
                }
            }
        }
    }
}

// --- active bits ----------------------------------------------------------------------

void update_camera_cell(Terrain &terrain)
{
    // The camera cell is floor(position / spacing); for example x = -0.5 with spacing 1 gives cell
    // -1. corner packs the sign of each forward component into bits 1, 2 and 4.
    TerrainLod &lod = terrain.lod;
    float inv = terrain.inverse_spacing;
    terrain.cached_cell_x = clamp_to_int(floorf(lod.camera[0] * inv), -100000000, 100000000);
    terrain.cached_cell_z = clamp_to_int(floorf(lod.camera[2] * inv), -100000000, 100000000);
    lod.corner = (lod.forward[0] >= 0 ? 1 : 0) | (lod.forward[1] >= 0 ? 2 : 0) | (lod.forward[2] >= 0 ? 4 : 0);
}

// Origin of the level-t window around camera cell (cx, cz), in window tiles of 2^t tiles (2^(t+1)
// cells). It is clamped so the window stays within the 2^(n-t) such tiles a side. Example, n = 10,
// t = 0, cx = 10: ((10 - 1) >> 1) - 1 = 3.
void ground_window_origin(int n, int t, int cx, int cz, int *ox, int *oz)
{
    // Small terrains have fewer tiles than a window at the coarse levels.
    int high = n - t >= 2 ? (1 << (n - t)) - GROUND_WINDOW_SIDE : 0;
    int x = ((cx - (1 << t)) >> (t + 1)) - 1;
    int z = ((cz - (1 << t)) >> (t + 1)) - 1;
    *ox = std::max(0, std::min(x, high));
    *oz = std::max(0, std::min(z, high));
}

// Word node / 64, bit node % 64.
static inline void set_bit(TerrainLod &lod, int node)
{
    lod.active[(size_t)node >> 6] |= (uint64_t)1 << (node & 63);
}

// Activates node (a, b) when its bound exceeds the camera's squared horizontal distance to the
// node centre, then tries its four children. A failed test, including a NaN bound, stops the
// descent below that node.
static void refine(Terrain &terrain, int level, int a, int b)
{
    TerrainLod &lod = terrain.lod;
    int node = lod_node(level, a, b);
    // The node side is 2^(n+1-level) cells, so its centre lies at (2a + 1) * half on each axis.
    float half = (float)(1 << (terrain.size_exponent - level)) * terrain.spacing;  // half the node side
    float dx = (float)(2 * a + 1) * half - lod.camera[0];
    float dz = (float)(2 * b + 1) * half - lod.camera[2];
    if (!(lod.bounds_front[(size_t)node] > dx * dx + dz * dz))
        return;
    set_bit(lod, node);
    if (level >= terrain.size_exponent)
        return;
    for (int k = 0; k < 4; k++)
        refine(terrain, level + 1, 2 * a + (k & 1), 2 * b + (k >> 1));
}

// Rebuilds the active set for the current camera in three steps: every node down to block size,
// then square windows of nodes around the camera at each level, then refine's distance test from
// the root.
void build_active_bits(Terrain &terrain)
{
    TerrainLod &lod = terrain.lod;
    if (lod.active.empty())
        return;
    update_camera_cell(terrain);
    std::fill(lod.active.begin(), lod.active.end(), 0);
    int n = terrain.size_exponent;
    // Nodes at levels up to n - 6 are 128 cells or larger; there are none when n < 6.
    for (int level = 0; level <= n - 6; level++)
        for (int node = lod_level_first(level); node < lod_level_first(level + 1); node++)
            set_bit(lod, node);
    int cx = terrain.cached_cell_x, cz = terrain.cached_cell_z;
    int fine_x0 = 0, fine_x1 = 0, fine_z0 = 0, fine_z1 = 0;
    // Level L pairs with window t = n - L, whose tiles have the same side as level-L nodes, so the
    // window origin indexes nodes directly.
    for (int level = n; level >= 1; level--) {
        int ox, oz;
        ground_window_origin(n, n - level, cx, cz, &ox, &oz);
        int x0 = ox, x1 = ox + GROUND_WINDOW_SIDE, z0 = oz, z1 = oz + GROUND_WINDOW_SIDE;
        // fine_* hold the previous, finer level's node range. Where it ends exactly on this
        // window's edge (twice the coarse index), this window grows by one node on that side.
        if (level < n) {
            // Widen towards the finer window so its neighbours are at most one level coarser.
            if (fine_x1 == 2 * (ox + GROUND_WINDOW_SIDE))
                x1++;
            if (fine_z1 == 2 * (oz + GROUND_WINDOW_SIDE))
                z1++;
            if (fine_x0 == 2 * ox && x0 > 0)
                x0--;
            if (fine_z0 == 2 * oz && z0 > 0)
                z0--;
        }
        int side = 1 << level;
        // The widening, and windows larger than a small terrain, can pass the last node, so the
        // range is clamped to the 2^level nodes of the level.
        x1 = std::min(x1, side);
        z1 = std::min(z1, side);
        for (int b = z0; b < z1; b++)
            for (int a = x0; a < x1; a++)
                set_bit(lod, lod_node(level, a, b));
        fine_x0 = x0, fine_x1 = x1, fine_z0 = z0, fine_z1 = z1;
    }
    refine(terrain, 0, 0, 0);
}

// --- crack check -----------------------------------------------------------------------

static bool crack_walk(const Terrain &terrain, int level, int a, int b)
{
    // Returns false when an inactive child of an active node has an active level + 2 node next to
    // one of its own children.
    const TerrainLod &lod = terrain.lod;
    int n = terrain.size_exponent;
    if (level >= n)
        return true;
    static const int around[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
    for (int k = 0; k < 4; k++) {
        int ca = 2 * a + (k & 1), cb = 2 * b + (k >> 1);
        if (lod_is_active(lod, lod_node(level + 1, ca, cb))) {
            if (!crack_walk(terrain, level + 1, ca, cb))
                return false;
            continue;
        }
        // A child at the finest level has no grandchildren to compare.
        if (level + 2 > n)
            continue;
        int side = 1 << (level + 2);
        for (const auto &o : around) {
            // Offsets are taken from the inactive child's 2 x 2 children, in level + 2 units.
            int x = 2 * ca + o[0], z = 2 * cb + o[1];
            if (x >= 0 && z >= 0 && x < side && z < side && lod_is_active(lod, lod_node(level + 2, x, z)))
                return false;
        }
    }
    return true;
}

// Returns true when nothing is active or no crack is found. Each failure returns false, but the
// static flag logs only the first one in the process.
bool terrain_crack_check(const Terrain &terrain)
{
    if (terrain.lod.active.empty() || !lod_is_active(terrain.lod, 0))
        return true;
    if (crack_walk(terrain, 0, 0, 0))
        return true;
    static bool logged = false;  // per process: once per run
    if (!logged) {
        logged = true;
        vark_log("Found a crack!\n");
    }
    return false;
}

// --- ground texture cache ----------------------------------------------------------------

void advance_frame_stamp(TerrainLod &lod)
{
    // Stamps run from 1 to INT_MAX and wrap to 1, never to 0, because 0 means clean and -1 marks a
    // block never composed.
    lod.frame_stamp = lod.frame_stamp >= INT_MAX ? 1 : lod.frame_stamp + 1;
}

// Whether a windowed slot's tile lies on the terrain (small terrains have
// windows wider than the ground).
static bool slot_on_terrain(const Terrain &terrain, int t, const GroundWindow &w, int slot)
{
    // Slot numbers are row * 4 + column, and the position is the slot's first tile. Example, n = 1
    // (2 tiles), t = 1, origin 0: column 1 starts at tile 2 and is off the terrain.
    int tx = (w.ox + (slot & 3)) << t, tz = (w.oz + (slot >> 2)) << t;
    return tx < terrain.tiles && tz < terrain.tiles;
}

void ground_job_area(const Terrain &terrain, const GroundJob &job, int *tile_x, int *tile_z, int *tiles)
{
    const TerrainLod &lod = terrain.lod;
    // Block jobs number blocks row by row over lod.blocks columns, 64 tiles each. Window jobs
    // cover 2^level tiles from the window origin, and a negative level gives an empty area.
    if (job.level >= GROUND_BLOCK_LEVEL) {
        int bx = job.slot % lod.blocks, bz = job.slot / lod.blocks;
        *tile_x = 64 * bx;
        *tile_z = 64 * bz;
        *tiles = 64;
        return;
    }
    if (job.level < 0) {
        *tile_x = *tile_z = *tiles = 0;
        return;
    }
    const GroundWindow &w = lod.windows[job.level];
    *tile_x = (w.ox + (job.slot & 3)) << job.level;
    *tile_z = (w.oz + (job.slot >> 2)) << job.level;
    *tiles = 1 << job.level;
}

// Fills `jobs` for this frame: one job per never-composed block, then, after scrolling the windows
// to the camera, either the first missing window slot or the single oldest dirty slot or block. It
// adds at most one job of the latter kind per call.
void plan_ground_update(Terrain &terrain, std::vector<GroundJob> *jobs)
{
    TerrainLod &lod = terrain.lod;
    jobs->clear();
    int n = terrain.size_exponent;
    // The old cell is saved before update_camera_cell overwrites it, so each window's previous
    // origin can be recomputed.
    bool was_valid = terrain.cached_cell_x != CAMERA_CELL_INVALID;
    int old_x = terrain.cached_cell_x, old_z = terrain.cached_cell_z;
    for (size_t k = 0; k < lod.block_stamp.size(); k++)
        if (lod.block_stamp[k] == -1) {
            jobs->push_back(GroundJob{GROUND_BLOCK_LEVEL, (int)k});
            lod.block_stamp[k] = 0;
        }
    update_camera_cell(terrain);
    lod.painted_quads = 0;
    for (int t = GROUND_WINDOW_LEVELS - 1; t >= 0; t--) {
        GroundWindow &w = lod.windows[t];
        int ox, oz;
        ground_window_origin(n, t, terrain.cached_cell_x, terrain.cached_cell_z, &ox, &oz);
        int old_ox = w.ox, old_oz = w.oz;
        if (was_valid)
            ground_window_origin(n, t, old_x, old_z, &old_ox, &old_oz);
        int dx = ox - old_ox, dz = oz - old_oz;
        if (was_valid && dx == 0 && dz == 0) {
            w.ox = ox, w.oz = oz;
            continue;
        }
        GroundWindow old = w;
        // Scrolls the window as a ring. Slot (row, col) takes the colour, normal and specular
        // entries of old slot ((row + dz) & 3, (col + dx) & 3), keeping its ready flag and stamp
        // only if that source was inside the window. Example, dx = 1: new column 0 keeps old
        // column 1, while new column 3 takes old column 0 but is not ready.
        for (int row = 0; row < GROUND_WINDOW_SIDE; row++)
            for (int col = 0; col < GROUND_WINDOW_SIDE; col++) {
                int from = ((row + dz) & 3) * 4 + ((col + dx) & 3);
                int to = row * 4 + col;
                w.colour[to] = old.colour[from];
                w.normal[to] = old.normal[from];
                w.specular[to] = old.specular[from];
                bool kept = was_valid && row + dz >= 0 && row + dz < 4 && col + dx >= 0 && col + dx < 4;
                w.ready[to] = kept ? old.ready[from] : 0;
                w.stamp[to] = kept ? old.stamp[from] : 0;
            }
        w.ox = ox, w.oz = oz;
    }
    // Windows below first_level are never queued here or marked by mark_ground_textures; the
    // default first_level 1 leaves window 0 out.
    int first = std::max(0, lod.first_level);
    for (int t = GROUND_WINDOW_LEVELS - 1; t >= first; t--) {
        GroundWindow &w = lod.windows[t];
        for (int slot = 0; slot < GROUND_WINDOW_SLOTS; slot++)
            if (!w.ready[slot] && slot_on_terrain(terrain, t, w, slot)) {
                w.ready[slot] = 1;
                w.stamp[slot] = 0;
                jobs->push_back(GroundJob{t, slot});
                return;
            }
    }
    // Otherwise the smallest positive stamp, the oldest dirt, wins. On a tie a window beats a
    // block, because the block test is strict.
    int best = 0;
    GroundJob choice = {-1, -1};
    for (int t = first; t < GROUND_WINDOW_LEVELS; t++) {
        const GroundWindow &w = lod.windows[t];
        for (int slot = 0; slot < GROUND_WINDOW_SLOTS; slot++)
            if (w.stamp[slot] > 0 && (best == 0 || w.stamp[slot] < best) && slot_on_terrain(terrain, t, w, slot))
                best = w.stamp[slot], choice = GroundJob{t, slot};
    }
    for (size_t k = 0; k < lod.block_stamp.size(); k++)
        if (lod.block_stamp[k] > 0 && (best == 0 || lod.block_stamp[k] < best))
            best = lod.block_stamp[k], choice = GroundJob{GROUND_BLOCK_LEVEL, (int)k};
    if (choice.level < 0)
        return;
    // Clearing the stamp lets a later mark_ground_textures date new changes from its own frame.
    if (choice.level == GROUND_BLOCK_LEVEL)
        lod.block_stamp[(size_t)choice.slot] = 0;
    else
        lod.windows[choice.level].stamp[choice.slot] = 0;
    jobs->push_back(choice);
}

// Marks dirty everything that covers grid cells x0..x1, z0..z1; the ranges are inclusive and
// touching counts. A non-zero stamp is left alone, so it keeps its oldest dirty frame, and blocks
// at -1 stay never-composed.
void mark_ground_textures(Terrain &terrain, int x0, int z0, int x1, int z1)
{
    TerrainLod &lod = terrain.lod;
    if (lod.blocks > 0 && !lod.block_stamp.empty()) {
        int last = lod.blocks - 1;
        // Blocks are 128 cells, so cells 100..300 touch blocks 0..2.
        int bx0 = clampi(x0 >> 7, 0, last), bx1 = clampi(x1 >> 7, 0, last);
        int bz0 = clampi(z0 >> 7, 0, last), bz1 = clampi(z1 >> 7, 0, last);
        for (int bz = bz0; bz <= bz1; bz++)
            for (int bx = bx0; bx <= bx1; bx++) {
                int &stamp = lod.block_stamp[(size_t)bz * lod.blocks + bx];
                if (stamp == 0)
                    stamp = lod.frame_stamp;
            }
    }
    for (int t = std::max(0, lod.first_level); t < GROUND_WINDOW_LEVELS; t++) {
        GroundWindow &w = lod.windows[t];
        // A level-t slot spans 2^(t+1) cells; with t = 0 and ox = 3, slot 1 starts at cell 8.
        int cells = 2 << t;
        for (int slot = 0; slot < GROUND_WINDOW_SLOTS; slot++) {
            int sx = (w.ox + (slot & 3)) * cells, sz = (w.oz + (slot >> 2)) * cells;
            if (sx <= x1 && sx + cells >= x0 && sz <= z1 && sz + cells >= z0 && w.stamp[slot] == 0)
                w.stamp[slot] = lod.frame_stamp;
        }
    }
}

// For composition kinds 2 and 3, changes go first to the 384-cell shading textures, and
// next_dirty_shading_texture marks the ground over each one it hands out. Other kinds, including
// none, mark ground textures at once.
void mark_ground_dirty(Terrain &terrain, int x0, int z0, int x1, int z1)
{
    TerrainLod &lod = terrain.lod;
    int kind = terrain.composition_kind;
    if (kind != 2 && kind != 3) {
        mark_ground_textures(terrain, x0, z0, x1, z1);
        return;
    }
    int v = lod.shading_side;
    if (v <= 0 || lod.shading_dirty.empty())
        return;
    // Example: cells 500..900 mark shading textures 1 and 2 on that axis.
    int bx0 = clampi(x0 / 384, 0, v - 1), bx1 = clampi(x1 / 384, 0, v - 1);
    int bz0 = clampi(z0 / 384, 0, v - 1), bz1 = clampi(z1 / 384, 0, v - 1);
    for (int bz = bz0; bz <= bz1; bz++)
        for (int bx = bx0; bx <= bx1; bx++)
            lod.shading_dirty[(size_t)bz * v + bx] = 1;
}

// Textures per side, one per 384 cells, counted in whole 128-cell steps and rounded up. A
// 2049-point grid has 2048 cells, giving (16 + 2) / 3 = 6; any grid gets at least one.
int shading_texture_count(int grid_size)
{
    int cells = grid_size - 1;
    int v = (cells / 128 + 2) / 3;
    return v < 1 ? 1 : v;
}

// Texture b starts 64 cells before its 384-cell square. Its side is the smallest power of two
// reaching 64 cells past the grid end, capped at 512. Example, 2048 cells: b = 0 needs 2176 and
// gets 512 from -64; b = 5 needs 256 and gets 256 from 1856.
void shading_texture_span(int grid_size, int b, int *first, int *span)
{
    int cells = grid_size - 1;
    int need = cells - 384 * b + 128, k = 1;
    while (k < need && k < 512)
        k <<= 1;
    *first = 384 * b - 64;
    *span = std::min(512, k);
}

// Walks the flags round-robin from shading_cursor. It returns the first dirty index after clearing
// its flag and marking the ground over its square, or -1 when none is dirty; with no textures the
// loop never runs, so no modulo by zero occurs.
int next_dirty_shading_texture(Terrain &terrain)
{
    TerrainLod &lod = terrain.lod;
    int count = (int)lod.shading_dirty.size();
    for (int k = 0; k < count; k++) {
        int index = lod.shading_cursor;
        lod.shading_cursor = (lod.shading_cursor + 1) % count;
        if (!lod.shading_dirty[(size_t)index])
            continue;
        lod.shading_dirty[(size_t)index] = 0;
        int bx = index % lod.shading_side, bz = index / lod.shading_side;
        mark_ground_textures(terrain, 384 * bx, 384 * bz, 384 * bx + 384, 384 * bz + 384);
        return index;
    }
    return -1;
}

// --- decal index ------------------------------------------------------------------------

void decal_bounds(const Terrain &terrain, int k, float *x0, float *z0, float *x1, float *z1)
{
    // Axis-aligned box of the decal rectangle, w wide and w * length_ratio long along its angle;
    // each half extent adds both sides' projections. Example, w = 2, ratio 3, angle 0: hx = 3, hz
    // = 1.
    const Decal &d = terrain.decals[(size_t)k];
    float w = d.width, r = d.length_ratio;
    float hx = fabsf(w * r * d.cos_angle) / 2 + fabsf(w * d.sin_angle) / 2;
    float hz = fabsf(w * r * d.sin_angle) / 2 + fabsf(w * d.cos_angle) / 2;
    *x0 = d.x - hx, *x1 = d.x + hx;
    *z0 = d.z - hz, *z1 = d.z + hz;
}

// Floor and ceil count partly covered cells; the ±2^30 clamp keeps NaN or huge boxes within int.
static void mark_under_decal(Terrain &terrain, int k)
{
    float x0, z0, x1, z1;
    decal_bounds(terrain, k, &x0, &z0, &x1, &z1);
    float inv = terrain.inverse_spacing;
    const int limit = 1 << 30;
    mark_ground_textures(terrain, clamp_to_int(floorf(x0 * inv), -limit, limit),
                         clamp_to_int(floorf(z0 * inv), -limit, limit), clamp_to_int(ceilf(x1 * inv), -limit, limit),
                         clamp_to_int(ceilf(z1 * inv), -limit, limit));
}

// Positions off the terrain fall into the edge buckets, and a non-positive or NaN extent puts
// everything in bucket 0.
static int bucket_of(const Terrain &terrain, float v)
{
    float side = terrain.extent / (float)DECAL_BUCKET_SIDE;
    if (!(side > 0))
        return 0;
    return clamp_to_int(floorf(v / side), 0, DECAL_BUCKET_SIDE - 1);
}

// Adds decal k to every bucket its box overlaps, keeping each list sorted and duplicate-free, so
// repeating the insert changes nothing. It then dirties the ground under the decal.
void decal_index_insert(Terrain &terrain, int k)
{
    float x0, z0, x1, z1;
    decal_bounds(terrain, k, &x0, &z0, &x1, &z1);
    int bx0 = bucket_of(terrain, x0), bx1 = bucket_of(terrain, x1);
    int bz0 = bucket_of(terrain, z0), bz1 = bucket_of(terrain, z1);
    for (int bz = bz0; bz <= bz1; bz++)
        for (int bx = bx0; bx <= bx1; bx++) {
            std::vector<int> &list = terrain.lod.decal_buckets[bz * DECAL_BUCKET_SIDE + bx];
            auto at = std::lower_bound(list.begin(), list.end(), k);
            if (at == list.end() || *at != k)
                list.insert(at, k);
        }
    mark_under_decal(terrain, k);
}

// decals[k] must still exist for the marking. Removal then searches every bucket rather than the
// box, so it works even if the decal moved after insertion.
void decal_index_remove(Terrain &terrain, int k)
{
    mark_under_decal(terrain, k);
    for (std::vector<int> &list : terrain.lod.decal_buckets) {
        auto at = std::lower_bound(list.begin(), list.end(), k);
        if (at != list.end() && *at == k)
            list.erase(at);
    }
}

// Shifts every stored index >= from by amount; lower indices are untouched.
void decal_index_renumber(Terrain &terrain, int from, int amount)
{
    for (std::vector<int> &list : terrain.lod.decal_buckets)
        for (int &k : list)
            if (k >= from)
                k += amount;
}

// Re-inserting every decal also marks the ground under each one dirty.
void decal_index_rebuild(Terrain &terrain)
{
    for (std::vector<int> &list : terrain.lod.decal_buckets)
        list.clear();
    for (size_t k = 0; k < terrain.decals.size(); k++)
        decal_index_insert(terrain, (int)k);
}

// Returns the indices stored in the buckets that overlap the box, sorted and unique, so some may
// not touch the box itself. Reversed corners are accepted, and a single bucket is copied as is,
// since its list is already sorted and unique.
void decal_index_query(const Terrain &terrain, float x0, float z0, float x1, float z1, std::vector<int> *out)
{
    out->clear();
    int bx0 = bucket_of(terrain, x0), bx1 = bucket_of(terrain, x1);
    int bz0 = bucket_of(terrain, z0), bz1 = bucket_of(terrain, z1);
    if (bx0 > bx1)
        std::swap(bx0, bx1);
    if (bz0 > bz1)
        std::swap(bz0, bz1);
    const auto &buckets = terrain.lod.decal_buckets;
    if (bx0 == bx1 && bz0 == bz1) {
        *out = buckets[bz0 * DECAL_BUCKET_SIDE + bx0];
        return;
    }
    for (int bz = bz0; bz <= bz1; bz++)
        for (int bx = bx0; bx <= bx1; bx++) {
            const std::vector<int> &list = buckets[bz * DECAL_BUCKET_SIDE + bx];
            out->insert(out->end(), list.begin(), list.end());
        }
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
}
