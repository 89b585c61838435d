// Terrain level of detail: error bounds and their incremental recomputation,
// active bits and the crack check, the ground texture cache's windows and
// stamps, and the decal index; a fly-through of every shipped track.
#include "track/terrain_lod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/file_index.h"
#include "data/search_path.h"
#include "platform/log.h"
#include "track/terrain.h"
#include "track/track.h"
#include "test_util.h"

namespace {

// A terrain of exponent n (2^(n+1)+1 points per side) with spacing 1 and
// heights from `height(i, j)`, its level-of-detail data built.
template <typename F>
Terrain *make_terrain(int exponent, F height, float tau = 0.0025f)
{
    Terrain *t = new Terrain();
    reset_terrain_lod(*t);
    t->change_counter = 1;
    EXPECT_TRUE(terrain_allocate(t, exponent, 1.0f, -100, 100));
    int n = t->grid_size;
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            t->heights[(size_t)j * n + i] = height(i, j);
    init_terrain_lod(*t, tau);
    t->lod.first_level = 1;
    return t;
}

float hills(int i, int j)
{
    return 6 * sinf((float)i * 0.05f) * cosf((float)j * 0.07f) + 2 * sinf((float)(i + 2 * j) * 0.31f);
}

void set_camera(Terrain &t, float x, float y, float z, float fx = 0, float fz = -1)
{
    t.lod.camera[0] = x, t.lod.camera[1] = y, t.lod.camera[2] = z;
    t.lod.forward[0] = fx, t.lod.forward[1] = -0.3f, t.lod.forward[2] = fz;
}

// Every active node's parent is active.
bool parents_active(const Terrain &t)
{
    for (int level = 1; level <= t.size_exponent; level++) {
        int side = 1 << level;
        for (int b = 0; b < side; b++)
            for (int a = 0; a < side; a++)
                if (lod_is_active(t.lod, lod_node(level, a, b)) &&
                    !lod_is_active(t.lod, lod_node(level - 1, a / 2, b / 2)))
                    return false;
    }
    return true;
}

TEST(TerrainLodBounds, FlatTerrainBoundsDependOnNodeSizeAndDistanceOnly)
{
    Terrain *low = make_terrain(7, [](int, int) { return -20.0f; });
    Terrain *high = make_terrain(7, [](int, int) { return 55.5f; });
    int n = 7;
    ASSERT_EQ(low->lod.bounds_front.size(), (size_t)lod_level_first(n + 1));
    // Leaves: nothing but the half-diagonal.
    float r = (float)(low->extent * 0.70710678f) * ldexpf(1, -n);
    for (int k = lod_level_first(n); k < lod_level_first(n + 1); k++)
        ASSERT_FLOAT_EQ(low->lod.bounds_front[(size_t)k], r * r) << k;
    for (int level = 0; level <= n; level++) {
        int side = 1 << level;
        float interior = level >= 2 ? low->lod.bounds_front[(size_t)lod_node(level, 1, 1)] : 0;
        for (int b = 0; b < side; b++)
            for (int a = 0; a < side; a++) {
                int k = lod_node(level, a, b);
                EXPECT_EQ(low->lod.bounds_front[(size_t)k], high->lod.bounds_front[(size_t)k]);
                // Nodes away from the terrain's edge see the same neighbours.
                if (a > 0 && b > 0 && a < side - 1 && b < side - 1) {
                    EXPECT_EQ(low->lod.bounds_front[(size_t)k], interior) << level;
                }
                if (level > 0) {
                    EXPECT_GE(low->lod.bounds_front[(size_t)lod_node(level - 1, a / 2, b / 2)],
                              low->lod.bounds_front[(size_t)k]);
                }
            }
    }
    // The camera's height plays no part, nor does the ground's.
    for (float x : {3.0f, 100.5f, 200.25f}) {
        set_camera(*low, x, 1, 77);
        build_active_bits(*low);
        std::vector<uint64_t> near = low->lod.active;
        set_camera(*low, x, 900, 77);
        build_active_bits(*low);
        EXPECT_EQ(low->lod.active, near) << x;
        set_camera(*high, x, -5, 77);
        build_active_bits(*high);
        EXPECT_EQ(high->lod.active, near) << x;
        EXPECT_TRUE(parents_active(*low));
        EXPECT_TRUE(terrain_crack_check(*low));
    }
    delete low;
    delete high;
}

TEST(TerrainLodBounds, DeviationOfABumpRaisesOnlyTheNodesAroundIt)
{
    Terrain *flat = make_terrain(7, [](int, int) { return 0.0f; });
    Terrain *bump = make_terrain(7, [](int i, int j) { return i == 101 && j == 37 ? 1.0f : 0.0f; });
    // The level-n node holding the point (cells 100..101, 36..37) deviates by
    // the bump's full height; its parent's triangles include the point too.
    EXPECT_FLOAT_EQ(terrain_node_deviation(*bump, 7, 50, 18), 1.0f);
    EXPECT_FLOAT_EQ(terrain_node_deviation(*bump, 7, 10, 10), 0.0f);
    float e = 1.0f / 0.0025f + (float)(bump->extent * 0.70710678f) * ldexpf(1, -7);
    EXPECT_FLOAT_EQ(bump->lod.bounds_front[(size_t)lod_node(7, 50, 18)], e * e);
    EXPECT_EQ(bump->lod.bounds_front[(size_t)lod_node(7, 10, 10)], flat->lod.bounds_front[(size_t)lod_node(7, 10, 10)]);
    EXPECT_GT(bump->lod.bounds_front[0], flat->lod.bounds_front[0]);
    delete flat;
    delete bump;
}

TEST(TerrainLodBounds, BudgetedPassesGiveTheSameBoundsAsOneUnlimitedPass)
{
    Terrain *t = make_terrain(7, hills);
    std::vector<float> before = t->lod.bounds_front;
    for (int k = 0; k < 3; k++)
        terrain_stamp(t, 40.0f + 30 * k, 90.0f, 6.0f, 2.5f);
    Terrain *reference = make_terrain(7, [&](int i, int j) { return t->heights[(size_t)j * t->grid_size + i]; });

    EXPECT_EQ(t->lod.computed_version, 1);
    int steps = 0;
    while (t->lod.computed_version != t->change_counter) {
        terrain_lod_step(*t, LOD_STEP_BUDGET);
        steps++;
        ASSERT_LT(steps, 10000);
        if (t->lod.computed_version < 0) {
            // Drawing keeps reading the old bounds while the pass runs.
            EXPECT_EQ(t->lod.bounds_front, before);
        }
    }
    // 257x257 points scanned on 8 levels cost far more than one budget.
    EXPECT_GT(steps, 20);
    EXPECT_EQ(t->lod.bounds_front, reference->lod.bounds_front);
    EXPECT_FALSE(terrain_lod_step(*t, LOD_STEP_BUDGET));
    delete t;
    delete reference;
}

TEST(TerrainLodBounds, SeveralStampsDuringOnePassLeadToExactlyOneMorePass)
{
    Terrain *t = make_terrain(7, hills);
    int passes = t->lod.passes_completed;
    terrain_stamp(t, 50, 50, 5, 1);
    terrain_lod_step(*t, LOD_STEP_BUDGET);
    ASSERT_LT(t->lod.computed_version, 0);  // under way
    for (int k = 0; k < 4; k++) {
        terrain_stamp(t, 60.0f + 10 * k, 70, 5, -1);
        terrain_lod_step(*t, LOD_STEP_BUDGET);
    }
    for (int step = 0; step < 100000; step++)
        terrain_lod_step(*t, LOD_STEP_BUDGET);
    // The pass that was under way, and one more for all four stamps.
    EXPECT_EQ(t->lod.passes_completed - passes, 2);
    EXPECT_EQ(t->lod.computed_version, t->change_counter);
    delete t;
}

TEST(TerrainLodActive, CoarseLevelsAndForcedWindowsAreActiveWithoutCracks)
{
    Terrain *t = make_terrain(8, hills, 0.05f);
    int n = 8;
    struct Case {
        float x, z;
    } cases[] = {{0, 0}, {256, 256}, {511.9f, 3}, {-40, 700}, {129, 383}, {255.5f, 255.5f}};
    for (const Case &c : cases) {
        set_camera(*t, c.x, 30, c.z);
        build_active_bits(*t);
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.z));
        for (int level = 0; level <= n - 6; level++)
            for (int k = lod_level_first(level); k < lod_level_first(level + 1); k++)
                ASSERT_TRUE(lod_is_active(t->lod, k));
        // The camera's own level-n node is in the finest forced window.
        int cx = t->cached_cell_x, cz = t->cached_cell_z;
        if (cx >= 0 && cz >= 0 && cx < 512 && cz < 512) {
            EXPECT_TRUE(lod_is_active(t->lod, lod_node(n, cx / 2, cz / 2)));
        }
        EXPECT_TRUE(parents_active(*t));
        EXPECT_TRUE(terrain_crack_check(*t));
    }
    delete t;
}

TEST(TerrainLodActive, CrackCheckFindsATJunctionTwoLevelsDeepAndLogsItOnce)
{
    TempDir dir;
    std::string log = dir.file("log.txt");
    set_env("VARK_LOGFILE", log.c_str());
    vark_log("\x13" "FLUSH");
    Terrain *t = make_terrain(7, hills);
    std::fill(t->lod.active.begin(), t->lod.active.end(), 0);
    auto set = [&](int level, int a, int b) {
        int k = lod_node(level, a, b);
        t->lod.active[(size_t)k >> 6] |= (uint64_t)1 << (k & 63);
    };
    for (int level = 0; level <= 2; level++)
        for (int b = 0; b < (1 << level); b++)
            for (int a = 0; a < (1 << level); a++)
                set(level, a, b);
    EXPECT_TRUE(terrain_crack_check(*t));
    // Level-3 node (1, 0) beside the inactive level-3 node (0, 0), which its
    // level-2 parent's fan covers: one level apart, fine.
    set(3, 1, 0);
    EXPECT_TRUE(terrain_crack_check(*t));
    // Refining (1, 0) puts level-4 nodes beside the level-2 fan: two levels apart.
    for (int k = 0; k < 4; k++)
        set(4, 2 + (k & 1), k >> 1);
    EXPECT_FALSE(terrain_crack_check(*t));
    EXPECT_FALSE(terrain_crack_check(*t));
    std::string text = read_file_bytes(log);
    size_t first = text.find("Found a crack!\n");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Found a crack!", first + 1), std::string::npos);
    delete t;
}

// Terrains smaller than the texture windows (fixtures, editor scratch
// tracks) still get a whole mesh and a cache that comes to rest.
TEST(TerrainLodActive, SmallTerrainsWork)
{
    for (int n : {0, 1, 2, 3, 5, 6}) {
        SCOPED_TRACE(n);
        Terrain *t = make_terrain(n, hills);
        std::vector<GroundJob> jobs;
        set_camera(*t, 3, 10, 2);
        int frames = 0;
        plan_ground_update(*t, &jobs);
        EXPECT_EQ(jobs[0].level, GROUND_BLOCK_LEVEL);
        while (!jobs.empty()) {
            plan_ground_update(*t, &jobs);
            ASSERT_LT(++frames, 200);
        }
        build_active_bits(*t);
        EXPECT_TRUE(lod_is_active(t->lod, 0));
        EXPECT_TRUE(parents_active(*t));
        EXPECT_TRUE(terrain_crack_check(*t));
        delete t;
    }
}

// --- ground texture cache ---------------------------------------------------------

int run_plan(Terrain &t, std::vector<GroundJob> *jobs)
{
    plan_ground_update(t, jobs);
    advance_frame_stamp(t.lod);
    return (int)jobs->size();
}

TEST(GroundCache, StandingStillComposesNothingOnceTheWindowsAreFilled)
{
    Terrain *t = make_terrain(8, hills);
    std::vector<GroundJob> jobs;
    set_camera(*t, 300, 10, 200);
    ASSERT_EQ(run_plan(*t, &jobs), 16 + 1);  // every block (4 x 4) at once, then one windowed tile
    EXPECT_EQ(jobs[0].level, GROUND_BLOCK_LEVEL);
    EXPECT_EQ(jobs[16].level, 5);  // coarsest first
    int frames = 1;
    std::vector<int> levels;
    while (run_plan(*t, &jobs) > 0) {
        ASSERT_EQ(jobs.size(), 1u);
        levels.push_back(jobs[0].level);
        frames++;
        ASSERT_LT(frames, 1000);
    }
    // Levels 1 to 5, 16 tiles each (level 0 is below the first level 1).
    EXPECT_EQ(frames, 5 * 16);
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end(), std::greater<int>()));
    for (int k = 0; k < 50; k++)
        EXPECT_EQ(run_plan(*t, &jobs), 0);

    // A mark makes exactly the textures under it stale, oldest stamp first.
    mark_ground_textures(*t, 301, 201, 301, 201);
    int stale = 0;
    while (run_plan(*t, &jobs) > 0)
        stale++;
    EXPECT_EQ(stale, 5 + 1);  // one slot per windowed level 1..5 and the block
    mark_ground_textures(*t, 10, 10, 10, 10);  // only the block there
    advance_frame_stamp(t->lod);
    mark_ground_textures(*t, 301, 201, 301, 201);
    mark_ground_textures(*t, 10, 10, 10, 10);  // already stale: keeps its older stamp
    ASSERT_EQ(run_plan(*t, &jobs), 1);
    EXPECT_EQ(jobs[0].level, GROUND_BLOCK_LEVEL);
    EXPECT_EQ(jobs[0].slot, 0);
    // Equal stamps: the windowed levels first, ascending.
    ASSERT_EQ(run_plan(*t, &jobs), 1);
    EXPECT_EQ(jobs[0].level, 1);
    delete t;
}

TEST(GroundCache, WindowsKeepTheirTexturesWhenTheCameraMoves)
{
    Terrain *t = make_terrain(8, hills);
    std::vector<GroundJob> jobs;
    for (int level = 0; level < GROUND_WINDOW_LEVELS; level++)
        for (int k = 0; k < GROUND_WINDOW_SLOTS; k++)
            t->lod.windows[level].colour[k] = (uint32_t)(100 * level + k + 1);
    set_camera(*t, 200, 10, 200);
    while (run_plan(*t, &jobs) > 0) {
    }
    GroundWindow before = t->lod.windows[1];
    // Level-1 tiles are 4 cells: 4 cells along x moves its window by one.
    set_camera(*t, 204, 10, 200);
    run_plan(*t, &jobs);
    const GroundWindow &after = t->lod.windows[1];
    EXPECT_EQ(after.ox, before.ox + 1);
    for (int row = 0; row < 4; row++)
        for (int col = 0; col < 4; col++) {
            int slot = row * 4 + col;
            EXPECT_EQ(after.colour[slot], before.colour[row * 4 + ((col + 1) & 3)]);
            EXPECT_EQ(after.ready[slot], col < 3 ? 1 : (jobs.size() == 1 && jobs[0].level == 1 && jobs[0].slot == slot));
        }
    // A jump of four or more tiles leaves nothing of the level ready.
    set_camera(*t, 260, 10, 200);
    run_plan(*t, &jobs);
    int ready = 0;
    for (int k = 0; k < GROUND_WINDOW_SLOTS; k++)
        ready += t->lod.windows[1].ready[k];
    EXPECT_EQ(ready, 0);
    delete t;
}

TEST(GroundCache, FromLevelSixOnOnlyBlocksAreComposed)
{
    Terrain *t = make_terrain(8, hills);
    t->lod.first_level = 6;
    std::vector<GroundJob> jobs;
    set_camera(*t, 100, 10, 100);
    EXPECT_EQ(run_plan(*t, &jobs), 16);
    EXPECT_EQ(run_plan(*t, &jobs), 0);
    mark_ground_textures(*t, 0, 0, 511, 511);
    for (int k = 0; k < 16; k++) {
        ASSERT_EQ(run_plan(*t, &jobs), 1);
        EXPECT_EQ(jobs[0].level, GROUND_BLOCK_LEVEL);
    }
    EXPECT_EQ(run_plan(*t, &jobs), 0);
    delete t;
}

TEST(GroundCache, ShadingTexturesAndTheirDirtyBits)
{
    struct Case {
        int grid, count, last_first, last_span;
    } cases[] = {{1025, 3, 704, 512}, {513, 2, 320, 256}, {257, 1, -64, 512}, {2049, 6, 1856, 256}};
    for (const Case &c : cases) {
        EXPECT_EQ(shading_texture_count(c.grid), c.count) << c.grid;
        int first, span;
        shading_texture_span(c.grid, c.count - 1, &first, &span);
        EXPECT_EQ(first, c.last_first) << c.grid;
        EXPECT_EQ(span, c.last_span) << c.grid;
    }
    Terrain *t = make_terrain(9, hills);
    t->composition_kind = TEXTURE_METHOD_DIRECT;
    std::vector<GroundJob> jobs;
    set_camera(*t, 500, 10, 500);
    while (run_plan(*t, &jobs) > 0) {
    }
    mark_ground_dirty(*t, 383, 0, 385, 10);  // textures (0, 0) and (1, 0)
    EXPECT_EQ(run_plan(*t, &jobs), 0);       // nothing until the shading texture is refreshed
    EXPECT_EQ(next_dirty_shading_texture(*t), 0);
    EXPECT_EQ(next_dirty_shading_texture(*t), 1);
    EXPECT_EQ(next_dirty_shading_texture(*t), -1);
    EXPECT_GT(run_plan(*t, &jobs), 0);
    delete t;
}

// --- decal index ----------------------------------------------------------------------

TEST(DecalIndex, BucketsKeepDecalsInFileOrder)
{
    Terrain *t = make_terrain(7, [](int, int) { return 0.0f; });  // extent 256: buckets of 32
    auto add = [&](float x, float z, float angle, float width, float ratio) {
        Decal d = {};
        d.x = x, d.z = z, d.angle = angle, d.width = width, d.length_ratio = ratio;
        d.sin_angle = sinf(angle), d.cos_angle = cosf(angle);
        t->decals.push_back(d);
        decal_index_insert(*t, (int)t->decals.size() - 1);
    };
    add(10, 10, 0, 4, 1);            // bucket (0, 0)
    add(40, 10, 0, 4, 1);            // bucket (1, 0)
    add(32, 10, 0, 8, 1);            // straddles (0, 0) and (1, 0)
    add(10, 10, 0.5f, 2, 1);         // bucket (0, 0)
    add(1e30f, NAN, 0, 1, 1);        // garbage lands in an edge bucket, harmlessly
    std::vector<int> out;
    decal_index_query(*t, 1, 1, 20, 20, &out);
    EXPECT_EQ(out, (std::vector<int>{0, 2, 3}));
    decal_index_query(*t, 1, 1, 60, 20, &out);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3}));
    decal_index_remove(*t, 2);
    decal_index_query(*t, 1, 1, 60, 20, &out);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 3}));
    // The editor inserts a decal before number 1.
    decal_index_renumber(*t, 1, 1);
    decal_index_query(*t, 1, 1, 60, 20, &out);
    EXPECT_EQ(out, (std::vector<int>{0, 2, 4}));
    decal_index_rebuild(*t);
    decal_index_query(*t, 1, 1, 60, 20, &out);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3}));
    delete t;
}

TEST(DecalIndex, InsertingADecalMarksTheGroundUnderIt)
{
    Terrain *t = make_terrain(8, [](int, int) { return 0.0f; });
    std::vector<GroundJob> jobs;
    set_camera(*t, 20, 10, 20);
    while (run_plan(*t, &jobs) > 0) {
    }
    Decal d = {};
    d.x = 300, d.z = 20, d.width = 6, d.length_ratio = 2, d.angle = 0.3f;
    d.sin_angle = sinf(d.angle), d.cos_angle = cosf(d.angle);
    t->decals.push_back(d);
    decal_index_insert(*t, 0);
    // Far from the camera only the block under it is stale.
    ASSERT_EQ(run_plan(*t, &jobs), 1);
    EXPECT_EQ(jobs[0].level, GROUND_BLOCK_LEVEL);
    EXPECT_EQ(jobs[0].slot, 300 / 128);
    EXPECT_EQ(run_plan(*t, &jobs), 0);
    delete t;
}

// --- shipped tracks ---------------------------------------------------------------------

// Flies a camera over every shipped track for 2000 frames each, digging the
// ground now and then, with the per-frame recomputation budget: the mesh
// never has a T-junction.
TEST(TerrainLodShipped, FlyThroughEveryTrackWithoutACrack)
{
    TempDir home;
    set_env("XDG_DATA_HOME", home.path.c_str());
    set_env("ZV_HOME", ZV_BUILD_DIR);
    data_search_path_reset();
    file_index_reset();
    ASSERT_GT(find_tracks(), 0);
    for (int index = 0; index < track_count(); index++) {
        requested_track_id = track_id(index);
        SCOPED_TRACE(requested_track_id);
        ASSERT_EQ(load_track(), 1);
        Terrain &t = *track.terrain;
        ASSERT_FALSE(t.lod.bounds_front.empty());
        float e = t.extent;
        int active_max = 0;
        for (int frame = 0; frame < 2000; frame++) {
            float a = (float)frame * 0.0031415926f;
            float x = e * (0.5f + 0.45f * sinf(3 * a)), z = e * (0.5f + 0.45f * sinf(2 * a + 0.5f));
            float y = terrain_height_at(&t, x, z) + 2 + 40 * (0.5f + 0.5f * sinf(a * 7));
            set_camera(t, x, y, z, cosf(a * 5), sinf(a * 5));
            if (frame % 97 == 0)
                terrain_stamp(&t, x + 5, z - 3, 3, frame % 2 ? 0.5f : -0.5f);
            terrain_lod_step(t, LOD_STEP_BUDGET);
            build_active_bits(t);
            ASSERT_TRUE(terrain_crack_check(t)) << "frame " << frame;
            int active = 0;
            for (uint64_t word : t.lod.active)
                active += __builtin_popcountll(word);
            active_max = std::max(active_max, active);
        }
        EXPECT_GT(active_max, 100);
        free_track();
    }
}

}  // namespace
