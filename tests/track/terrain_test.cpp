// The heightfield terrain: queries, deformation, relighting, loading and writing.
#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "data/image.h"
#include "data/sha1.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "track/lighting.h"
#include "track/track.h"
#include "track_test_util.h"

namespace {

// A 3x3 terrain (exponent 0) of spacing 2 with uneven heights.
struct SmallTerrain {
    // Owned by the fixture and deleted in its destructor; every test reaches the grid through this
    // pointer.
    Terrain *t = new Terrain();
    // The exponent fixes the side as 2^(n+1)+1 points, so 0 gives 3x3, 1 gives 5x5 and 3 gives
    // 17x17; 0 and 100 are passed as the low and high heights.
    SmallTerrain(int exponent = 0, float spacing = 2.0f)
    {
        // A failed allocation is only reported, and the fill below still runs.
        EXPECT_TRUE(terrain_allocate(t, exponent, spacing, 0, 100));
        // Heights are row-major with row j starting at j*n; (i*7+j*3+i*j*5)%11 keeps every height
        // in 0..10, e.g. (1, 1) gives 15 % 11 = 4.
        int n = t->grid_size;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                t->heights[(size_t)j * n + i] = (float)((i * 7 + j * 3 + i * j * 5) % 11);
    }
    // Plain delete, unlike LoadedTerrain, which calls free_terrain first for terrains that went
    // through load_terrain.
    ~SmallTerrain() { delete t; }
    // Reads through the library's own grid accessor, so the reference and the code under test
    // share the same stored values.
    float h(int i, int j) const { return terrain_grid_height(t, i, j); }
};

// Height at (x, z) from the plane through the triangle that the alternating
// diagonals put under the point, worked out independently.
double reference_height(const SmallTerrain &st, double x, double z)
{
    // Works in double so that it differs from the float query only by rounding, which the 1e-4
    // tolerance absorbs.
    double s = st.t->spacing;
    double u = x / s, v = z / s;
    // floor rather than a cast, so the cell index is right even for negative grid coordinates.
    int gi = (int)floor(u), gj = (int)floor(v);
    double fu = u - gi, fv = v - gj;
    auto H = [&](int i, int j) { return (double)st.h(i, j); };
    // Cells whose indices have an even sum split along (gi, gj)-(gi+1, gj+1) and odd ones along
    // the other diagonal: cell (0, 0) is even and cell (1, 0) is odd.
    bool same = ((gi ^ gj) & 1) == 0;
    // With fu = 0.5 and fv = 0.25 this takes the lower triangle: H(0,0) + 0.5*(H(1,0)-H(0,0)) +
    // 0.25*(H(1,1)-H(1,0)).
    if (same) {
        // diagonal (gi, gj)-(gi+1, gj+1): lower triangle when fv <= fu
        if (fv <= fu)
            return H(gi, gj) + fu * (H(gi + 1, gj) - H(gi, gj)) + fv * (H(gi + 1, gj + 1) - H(gi + 1, gj));
        // Upper triangle: up the left edge by fv, then across the top edge by fu.
        return H(gi, gj) + fv * (H(gi, gj + 1) - H(gi, gj)) + fu * (H(gi + 1, gj + 1) - H(gi, gj + 1));
    }
    // diagonal (gi+1, gj)-(gi, gj+1)
    if (fu + fv <= 1)
        return H(gi, gj) + fu * (H(gi + 1, gj) - H(gi, gj)) + fv * (H(gi, gj + 1) - H(gi, gj));
    // The far triangle is measured back from corner (gi+1, gj+1) using 1-fu and 1-fv, so both
    // triangles agree on the shared diagonal where fu+fv = 1.
    return H(gi + 1, gj + 1) + (1 - fu) * (H(gi, gj + 1) - H(gi + 1, gj + 1)) +
           (1 - fv) * (H(gi + 1, gj) - H(gi + 1, gj + 1));
}

// Samples a 41x41 lattice at 0.1 steps, covering the whole 4x4 world square of the 3x3 grid, edges
// and diagonals included.
TEST(TerrainQuery, HeightFollowsAlternatingDiagonals)
{
    SmallTerrain st;
    // Exponent 0 must give a side of 2^1+1 = 3 points.
    EXPECT_EQ(st.t->grid_size, 3);
    for (int j = 0; j <= 40; j++) {
        for (int i = 0; i <= 40; i++) {
            float x = i * 0.1f, z = j * 0.1f;
            EXPECT_NEAR(terrain_height_at(st.t, x, z), reference_height(st, x, z), 1e-4) << x << "," << z;
        }
    }
    // Grid points give their own heights exactly.
    for (int j = 0; j < 3; j++)
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(terrain_height_at(st.t, 2.0f * i, 2.0f * j), st.h(i, j));
}

TEST(TerrainQuery, ExactDiagonalAgreesWithBothTriangles)
{
    SmallTerrain st;
    // Cell (0, 0) (even parity): diagonal from (0,0) to (1,1); cell (1, 0)
    // (odd parity): diagonal from (2,0) to (1,1).
    for (int k = 0; k <= 8; k++) {
        // f runs 0..1 in eighths along each diagonal, both ends included.
        float f = k / 8.0f;
        // Spacing 2 puts the grid point at fraction f of the way from (0,0) to (1,1) at world (2f,
        // 2f).
        float along_even = st.h(0, 0) + f * (st.h(1, 1) - st.h(0, 0));
        EXPECT_NEAR(terrain_height_at(st.t, 2 * f, 2 * f), along_even, 1e-5) << f;
        // The odd cell's diagonal runs from grid (2,0) toward (1,1), i.e. world (4-2f, 2f).
        float along_odd = st.h(2, 0) + f * (st.h(1, 1) - st.h(2, 0));
        EXPECT_NEAR(terrain_height_at(st.t, 4 - 2 * f, 2 * f), along_odd, 1e-5) << f;
    }
    // A point on the diagonal takes the first triangle: its normal is the
    // one of the triangle (0,0),(1,0),(1,1) below the diagonal.
    float on[3], below[3];
    // World (1, 1) is grid (0.5, 0.5): fu == fv exactly, the boundary case.
    terrain_normal_at(st.t, 1.0f, 1.0f, on);
    // World (1.2, 0.8) is grid (0.6, 0.4), where fv < fu, so it is strictly inside the lower
    // triangle.
    terrain_normal_at(st.t, 1.2f, 0.8f, below);
    // Exact equality: both points must take the very same plane, not merely a close one.
    EXPECT_FLOAT_EQ(on[0], below[0]);
    EXPECT_FLOAT_EQ(on[1], below[1]);
    EXPECT_FLOAT_EQ(on[2], below[2]);
}

TEST(TerrainQuery, OutsideTheGridContinuesTheEdges)
{
    SmallTerrain st;
    // Each far point is paired with the point that clamping each coordinate to 0..4 gives; the
    // 1e30 and -1e6 cases push the clamp far past the grid.
    struct { float x, z, inside_x, inside_z; } cases[] = {
        {-5, 1, 0, 1}, {-1e6f, 3.5f, 0, 3.5f}, {9, 1.5f, 4, 1.5f}, {1, -7, 1, 0}, {2.5f, 40, 2.5f, 4},
        {-3, -3, 0, 0}, {100, 100, 4, 4}, {1e30f, -1e30f, 4, 0},
    };
    // Compares two queries of the code under test, so only the clamping is checked here, not the
    // plane.
    for (auto c : cases)
        EXPECT_NEAR(terrain_height_at(st.t, c.x, c.z), terrain_height_at(st.t, c.inside_x, c.inside_z), 1e-5)
            << c.x << "," << c.z;
    // Not a number gives a height of the grid, not a crash.
    EXPECT_TRUE(std::isfinite(terrain_height_at(st.t, NAN, 1)));
}

TEST(TerrainQuery, NormalIsUpwardTriangleNormal)
{
    SmallTerrain flat;
    // A level plane, whose normal must have no sideways part.
    std::fill(flat.t->heights.begin(), flat.t->heights.end(), 5.0f);
    float n[3];
    terrain_normal_at(flat.t, 1.3f, 2.7f, n);
    EXPECT_EQ(n[0], 0);
    // The normal is not unit length: its y is spacing squared, here 2*2 = 4.
    EXPECT_EQ(n[1], 4.0f);  // s * s
    EXPECT_EQ(n[2], 0);

    SmallTerrain st;
    // Starts at 0.05 with 0.3 steps, so no sample lands on a grid line.
    for (float z = 0.05f; z < 4; z += 0.3f) {
        for (float x = 0.05f; x < 4; x += 0.3f) {
            terrain_normal_at(st.t, x, z, n);
            EXPECT_GT(n[1], 0);
            // Perpendicular to the surface: moving a little within the
            // triangle changes the height by the plane's slope.
            float d = 0.01f;
            // Finite differences over d = 0.01 estimate the slope that the normal implies.
            float h0 = terrain_height_at(st.t, x, z);
            float hx = terrain_height_at(st.t, x + d, z), hz = terrain_height_at(st.t, x, z + d);
            float along_x[3], along_z[3];
            // Normals at the stepped points are used only to tell whether the step stayed within
            // the same triangle.
            terrain_normal_at(st.t, x + d, z, along_x);
            terrain_normal_at(st.t, x, z + d, along_z);
            // (Steps that cross into another triangle are not compared.)
            if (along_x[0] == n[0] && along_x[2] == n[2]) {
                // For a plane with normal (nx, ny, nz), dh/dx = -nx/ny; the 2e-2 tolerance covers
                // float rounding over such a short step.
                EXPECT_NEAR((hx - h0) / d, -n[0] / n[1], 2e-2) << x << "," << z;
            }
            if (along_z[0] == n[0] && along_z[2] == n[2]) {
                EXPECT_NEAR((hz - h0) / d, -n[2] / n[1], 2e-2) << x << "," << z;
            }
        }
    }
}

TEST(TerrainQuery, VertexNormal)
{
    // Exponent 1 with spacing 1 gives a 5x5 grid, so (2, 2) is its centre.
    SmallTerrain st(1, 1.0f);
    int n = st.t->grid_size;
    // A plane h = 0.5 x: every point's normal is (-0.5, 1, 0) normalised.
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            st.t->heights[(size_t)j * n + i] = 0.5f * i;
    float v[3];
    terrain_vertex_normal(st.t, 2, 2, v);
    // (-0.5, 1, 0) has length sqrt(1.25), so the unit normal scales each component by
    // 1/sqrt(1.25), about 0.894.
    float k = 1 / sqrtf(1.25f);
    EXPECT_NEAR(v[0], -0.5f * k, 1e-5);
    EXPECT_NEAR(v[1], k, 1e-5);
    EXPECT_NEAR(v[2], 0, 1e-5);
    // At a corner the clamped neighbours still give a unit upward normal.
    terrain_vertex_normal(st.t, 0, 0, v);
    // Only length and direction are checked at the corner, because the clamped neighbours flatten
    // the slope there.
    EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-5);
    EXPECT_GT(v[1], 0);
}

TEST(TerrainStamp, BumpShapeAndBookkeeping)
{
    // A 17x17 grid, so radius 3 around (8, 8) stays well inside it.
    SmallTerrain st(3, 1.0f);  // 17 x 17
    std::fill(st.t->heights.begin(), st.t->heights.end(), 10.0f);
    default_lighting(&track.lighting);
    int counter = st.t->change_counter;
    terrain_stamp(st.t, 8, 8, 3, 2);
    // 10 + 2 * 1 = 12.
    EXPECT_EQ(st.h(8, 8), 12.0f);        // weight 1 at the centre
    // (11, 8) is exactly the radius away, where the weight reaches zero.
    EXPECT_EQ(st.h(11, 8), 10.0f);       // 0 at the rim
    // (9, 8) sits a third of the radius out; the falloff 2d^3 - 3d^2 + 1 gives 2/27 - 9/27 + 27/27
    // = 20/27, so about 11.48.
    float d1 = 1.0f / 3;
    EXPECT_FLOAT_EQ(st.h(9, 8), 10 + 2 * (2 * d1 * d1 * d1 - 3 * d1 * d1 + 1));
    EXPECT_EQ(st.t->modified, 3);
    // The peak of 12 is below the allocated high of 100, so the bound stays put.
    EXPECT_EQ(st.t->high_height, 100.0f);
    EXPECT_EQ(st.t->change_counter, counter + 1);
    // The centre now reaches 12 + 200 = 212 and the high bound follows it.
    terrain_stamp(st.t, 8, 8, 3, 200);
    EXPECT_EQ(st.t->high_height, 212.0f);
    // Radius 2 at (2, 2) lowers that centre from 10 to -40, which becomes the new low bound.
    terrain_stamp(st.t, 2, 2, 2, -50);
    EXPECT_EQ(st.t->low_height, -40.0f);
}

TEST(TerrainStamp, NothingChangesWithoutAmountOrUnderTheLock)
{
    SmallTerrain st(3, 1.0f);
    std::vector<float> before = st.t->heights;
    int counter = st.t->change_counter;
    // A zero amount returns before the change counter is bumped.
    terrain_stamp(st.t, 8, 8, 3, 0);
    EXPECT_EQ(st.t->heights, before);
    EXPECT_EQ(st.t->change_counter, counter);
    EXPECT_EQ(st.t->modified, 0);

    // Under the lock the heights stay fixed, yet the counter below still advances by one.
    st.t->deformation_lock = 1;
    terrain_stamp(st.t, 8, 8, 3, 5);
    EXPECT_EQ(st.t->heights, before);
    EXPECT_EQ(st.t->modified, 0);
    EXPECT_EQ(st.t->change_counter, counter + 1);

    st.t->deformation_lock = 0;
    // A stamp wholly off the grid also leaves the heights alone but counts as a change: counter +
    // 2 after the locked one.
    terrain_stamp(st.t, -100, 500, 3, 5);  // entirely outside
    EXPECT_EQ(st.t->heights, before);
    EXPECT_EQ(st.t->modified, 0);
    EXPECT_EQ(st.t->change_counter, counter + 2);

    // Degenerate radii and positions neither crash nor write garbage.
    terrain_stamp(st.t, 8, 8, 0, 5);
    terrain_stamp(st.t, 8, 8, -1, 5);
    terrain_stamp(st.t, 8, 8, NAN, 5);
    terrain_stamp(st.t, NAN, 8, 3, 5);
    terrain_stamp(st.t, 1e30f, 8, 1e30f, 5);
    for (float h : st.t->heights)
        EXPECT_TRUE(std::isfinite(h));
}

TEST(TerrainRelight, ShadingAndNormalMapFromLighting)
{
    // A flat 5x5 grid, so every point's normal points straight up.
    SmallTerrain st(1, 1.0f);
    std::fill(st.t->heights.begin(), st.t->heights.end(), 3.0f);
    default_lighting(&track.lighting);
    // With the sun overhead, flat ground receives the sun at full strength.
    float up[3] = {0, 1, 0};
    memcpy(track.lighting.sun_vector, up, sizeof up);
    float white[3] = {1, 0.5f, 2}, none[3] = {0, 0, 0.25f};
    memcpy(track.lighting.sun_colour, white, sizeof white);
    memcpy(track.lighting.ambient, none, sizeof none);
    int n = st.t->grid_size;
    // Point (1, 1) fully shadowed, so it should get ambient light only.
    st.t->shadow[(size_t)1 * n + 1] = 255;
    // Sized to n*n*3 bytes and zeroed, so the checks below see only what relight writes.
    st.t->normal_map.assign((size_t)n * n * 3, 0);
    // The rectangle extends past the grid on every side; points (0,0) and (1,1) must still be
    // written.
    terrain_relight(st.t, -5, -5, 99, 99);
    const uint8_t *lit = &st.t->shading[0];
    // One unit of light maps to 127.5, truncated; green 0.5 * 127.5 = 63.75 gives 63.
    EXPECT_EQ(lit[0], 127);  // 1 * 0.5 * 255 = 127.5
    EXPECT_EQ(lit[1], 63);
    EXPECT_EQ(lit[2], 255);  // (2 + 0.25) * 127.5 capped
    const uint8_t *dark = &st.t->shading[((size_t)1 * n + 1) * 3];
    EXPECT_EQ(dark[0], 0);
    // Ambient blue 0.25 * 127.5 = 31.875 truncates to 31.
    EXPECT_EQ(dark[2], 31);  // ambient only
    // An up normal is stored as 128, 255, 128.
    EXPECT_EQ(st.t->normal_map[0], 128);
    EXPECT_EQ(st.t->normal_map[1], 255);
    EXPECT_EQ(st.t->normal_map[2], 128);
    // The shadowed point's second byte is 0 rather than 255, so the shadow shows in the normal map
    // too.
    EXPECT_EQ(st.t->normal_map[((size_t)1 * n + 1) * 3 + 1], 0);
}

// --- loading ------------------------------------------------------------------

struct LoadedTerrain {
    Terrain *t = new Terrain();
    ~LoadedTerrain()
    {
        // free_terrain before delete, as for any terrain that went through load_terrain.
        free_terrain(t);
        delete t;
    }
};

TEST(TerrainLoad, ExponentZeroReadsExactly18Bytes)
{
    TrackDirs dirs;
    // Nine 16-bit samples fill the 3x3 grid: 18 bytes.
    std::vector<uint16_t> samples = {0, 65535, 1000, 2, 3, 4, 5, 6, 32768};
    // Bytes after the 18 sample bytes must not be taken as samples.
    dirs.write("t/terrain.hf", hf_raw(0, 4.0f, -10, 90, samples) + "garbage");
    dirs.write("t/shadingx2.ppm", ppm_bytes(3, 3, std::vector<uint8_t>(27, 7)));
    dirs.write("t/texturelist", "dirt.png\n");
    // Tile type 5 when texturelist names only one texture.
    dirs.write("t/tilemap", std::string(1, '\5'));
    LoadedTerrain lt;
    // The "@t/" prefix names the directory the TrackDirs fixture writes into.
    ASSERT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 1);
    EXPECT_EQ(lt.t->grid_size, 3);
    EXPECT_EQ(lt.t->tiles, 1);
    // Extent is (3 - 1) points apart times spacing 4 = 8.
    EXPECT_EQ(lt.t->extent, 8.0f);
    ASSERT_EQ(lt.t->heights.size(), 9u);
    for (int k = 0; k < 9; k++) {
        // Mirrors the loader's mapping low + sample * (high - low) / 65535 with the same float and
        // double steps, so exact equality holds.
        float expected = (float)(-10.0f + (float)(samples[k] * 100.0f) * (1.0 / 65535));
        EXPECT_EQ(lt.t->heights[k], expected) << k;
    }
    // The top sample 65535 maps exactly onto the high height.
    EXPECT_EQ(lt.t->heights[1], 90.0f);
    // shadingx2.ppm bytes are taken as they are (7); compare the halving of shading.ppm below.
    EXPECT_EQ(lt.t->shading[0], 7);
    EXPECT_EQ(lt.t->tile_map[0], 0);  // clamped to the only type
    EXPECT_EQ(lt.t->change_counter, 1);
    EXPECT_EQ(lt.t->modified, 0);
}

TEST(TerrainLoad, ShortSampleSectionIsRefused)
{
    TrackDirs dirs;
    // Three whole samples and one lone byte: the sample section is too short for nine points.
    std::string hf = hf_raw(0, 1.0f, 5, 10, {65535, 65535, 65535});
    hf += '\x01';  // an odd byte without its high byte
    dirs.write("t/terrain.hf", hf);
    dirs.write("t/shading.ppm", ppm_bytes(3, 3, std::vector<uint8_t>(27, 255)));
    dirs.write("t/texturelist", "dirt.png\n");
    dirs.write("t/tilemap", "");
    clear_message_log();
    track_load_error.clear();
    LoadedTerrain lt;
    // Refused, and the error names the file, how many points were read and how many the grid
    // needs.
    EXPECT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 0);
    EXPECT_EQ(track_load_error, "@t/terrain.hf: the samples end after 3 of 9 points (3 x 3)");
    // Whole, the same file loads; shading.ppm bytes are halved.
    dirs.write("t/terrain.hf", hf_raw(0, 1.0f, 5, 10, {65535, 65535, 65535, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 1);
    // 65535 gives the high height 10 and 0 the low height 5.
    EXPECT_EQ(lt.t->heights[2], 10.0f);
    EXPECT_EQ(lt.t->heights[3], 5.0f);
    // shading.ppm holds 255, which loads as 127.
    EXPECT_EQ(lt.t->shading[0], 127);
}

// Headers the physics cannot ride are refused before anything is allocated,
// with the file, the line and what is wrong.
TEST(TerrainLoad, HeadersBeyondTheWorldAreRefused)
{
    struct Case {
        const char *header;
        const char *reason;
    };
    const Case cases[] = {
        {"0 1e-30 0 1", "the spacing is outside 0.0625..256 ft"},
        {"0 1 0 1e10", "a height is beyond +-100000 ft"},
        {"0 1 -1e20 1e20", "a height is beyond +-100000 ft"},
        {"0 1 -2e38 2e38", "a height is beyond +-100000 ft"},
        {"0 1 0 1e39", "a height is beyond +-100000 ft"},
        {"0 1 5 1", "the high height is below the low height"},
        {"12 1 0 1", "the size exponent is outside 0..10"},
        {"-1 1 0 1", "the size exponent is outside 0..10"},
    };
    for (const Case &c : cases) {
        TrackDirs dirs;
        // A header alone, ending at the colon, so the loader has to refuse it before reading any
        // samples.
        dirs.write("t/terrain.hf", std::string(c.header) + ":");
        track_load_error.clear();
        LoadedTerrain lt;
        EXPECT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 0) << c.header;
        // rfind(..., 0) == 0 is a prefix test, so text after the reason is allowed.
        EXPECT_EQ(track_load_error.rfind(std::string("@t/terrain.hf line 1: ") + c.reason, 0), 0u)
            << c.header << " -> " << track_load_error;
        // Empty heights show nothing was allocated for the refused header.
        EXPECT_TRUE(lt.t->heights.empty()) << c.header;
    }
}

TEST(TerrainLoad, SampleDigestIsLoggedAtLevelTwo)
{
    TrackDirs dirs;
    std::string log = dirs.temp.file("log.txt");
    set_env("VARK_LOGFILE", log.c_str());
    // Reset so that logging picks up the new VARK_LOGFILE.
    vark_log_reset_for_tests();
    dirs.write("t/terrain.hf", hf_raw(0, 1.0f, 0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}));
    dirs.write("t/shadingx2.ppm", ppm_bytes(3, 3, std::vector<uint8_t>(27, 0)));
    dirs.write("t/texturelist", "dirt.png\n");
    dirs.write("t/tilemap", "x");
    // debug_level is global; it is saved here and restored right after the load.
    int saved = debug_level;
    debug_level = 2;
    LoadedTerrain lt;
    EXPECT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 1);
    debug_level = saved;
    vark_log(nullptr);
    vark_log_reset_for_tests();
    set_env("VARK_LOGFILE", nullptr);
    // SHA-1 of the 18 sample bytes 01 00 02 00 ... 09 00.
    std::string bytes;
    // Each sample is written low byte first, so the bytes are k followed by zero.
    for (int k = 1; k <= 9; k++)
        bytes += std::string{(char)k, '\0'};
    // The digest is computed independently here, then searched for in the log as hex followed by a
    // newline.
    Sha1 sha;
    uint8_t digest[20];
    char hex[41];
    sha1_init(&sha);
    sha1_update(&sha, bytes.data(), bytes.size());
    sha1_final(&sha, digest);
    sha1_hex(digest, hex);
    EXPECT_NE(read_file_bytes(log).find(std::string(hex) + "\n"), std::string::npos);
}

TEST(TerrainLoad, SmallerPngRepeatsItsEdges)
{
    TrackDirs dirs;
    // A 2x2 image for a 5x5 grid; rows and columns 2..4 repeat the last one.
    std::vector<uint16_t> image = {0, 1000, 20000, 65535};
    // Creates t/ so the PNG writer has a directory to write into.
    dirs.write("t/.keep", "");
    ASSERT_TRUE(write_png_gray16((dirs.data + "t/terrain.png").c_str(), image.data(), 2, 2));
    // The header alone, with low 0 and high 65535, so each height equals its raw PNG sample.
    dirs.write("t/terrain.hf", hf_header(1, 1.0f, 0, 65535));
    dirs.write("t/shadingx2.ppm", ppm_bytes(5, 5, std::vector<uint8_t>(75, 0)));
    dirs.write("t/texturelist", "dirt.png\n");
    dirs.write("t/tilemap", "abcd");
    LoadedTerrain lt;
    ASSERT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 1);
    auto h = [&](int i, int j) { return terrain_grid_height(lt.t, i, j); };
    EXPECT_EQ(h(0, 0), 0);
    EXPECT_EQ(h(1, 0), 1000);
    // Column 4 lies beyond the image and repeats column 1 (1000).
    EXPECT_EQ(h(4, 0), 1000);
    EXPECT_EQ(h(0, 3), 20000);
    EXPECT_EQ(h(4, 4), 65535);
    // Row 2 repeats row 1, whose column 1 holds 65535.
    EXPECT_EQ(h(1, 2), 65535);
}

TEST(TerrainLoad, LargerPngIsCroppedAndMissingPngGivesLowHeight)
{
    TrackDirs dirs;
    // Seven wide, six high, sample k = k * 100 in row-major order.
    std::vector<uint16_t> image(7 * 6);
    for (int k = 0; k < 42; k++)
        image[k] = (uint16_t)(k * 100);
    dirs.write("t/.keep", "");
    ASSERT_TRUE(write_png_gray16((dirs.data + "t/terrain.png").c_str(), image.data(), 7, 6));
    // Both directories get every file, but only t/ has a terrain.png.
    for (const char *dir : {"t/", "u/"}) {
        // With high = low + 65535, every height is 10 plus its sample.
        dirs.write(std::string(dir) + "terrain.hf", hf_header(0, 1.0f, 10, 10 + 65535));
        dirs.write(std::string(dir) + "shadingx2.ppm", ppm_bytes(3, 3, std::vector<uint8_t>(27, 0)));
        dirs.write(std::string(dir) + "texturelist", "dirt.png\n");
        dirs.write(std::string(dir) + "tilemap", "a");
    }
    LoadedTerrain lt;
    ASSERT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 1);
    // Grid (2, 1) reads image index 1*7+2 = 9, i.e. 900: rows keep the image's width of 7 as their
    // stride.
    EXPECT_EQ(terrain_grid_height(lt.t, 2, 1), 10 + 900.0f);
    LoadedTerrain missing;
    // u/ has no PNG, so every height is the low height.
    ASSERT_EQ(load_terrain(missing.t, "@u/", TEXTURE_METHOD_DIRECT), 1);
    for (float h : missing.t->heights)
        EXPECT_EQ(h, 10.0f);
}

TEST(TerrainLoad, FailuresAndTheirMessages)
{
    struct Case {
        const char *name;
        std::string hf;
        std::string shading_name, shading;
        std::string shadows;
        // With no message, the load must fail without posting anything, so the newest line is
        // still "start".
        const char *message;  // newest message, or null
    };
    std::vector<uint8_t> rgb9(27, 0);
    Case cases[] = {
        {"missing", "", "shadingx2.ppm", ppm_bytes(3, 3, rgb9), "", "Can't open '@t/terrain.hf'"},
        {"few fields", "0 1.0 5\n", "shadingx2.ppm", ppm_bytes(3, 3, rgb9), "", "Error reading heights"},
        {"huge exponent", "13 1.0 0 1 :", "shadingx2.ppm", ppm_bytes(3, 3, rgb9), "", "Error reading heights"},
        {"negative exponent", "-1 1.0 0 1 :", "shadingx2.ppm", ppm_bytes(3, 3, rgb9), "", "Error reading heights"},
        {"zero spacing", "0 0 0 1 :", "shadingx2.ppm", ppm_bytes(3, 3, rgb9), "", "Error reading heights"},
        {"no shading", hf_raw(0, 1, 0, 1, std::vector<uint16_t>(9)), "", "", "", "Can't open '@t/shading.ppm'"},
        {"bad shading", hf_raw(0, 1, 0, 1, std::vector<uint16_t>(9)), "shadingx2.ppm", "P9 nonsense", "", "Error reading shading"},
        {"shading size", hf_raw(0, 1, 0, 1, std::vector<uint16_t>(9)), "shading.ppm", ppm_bytes(3, 2, std::vector<uint8_t>(18, 0)), "",
         "Bad shading dimensions (3x2)"},
        {"bad shadows", hf_raw(0, 1, 0, 1, std::vector<uint16_t>(9)), "shadingx2.ppm", ppm_bytes(3, 3, rgb9), "P6 nonsense",
         "Error reading shadows"},
        {"shadow size", hf_raw(0, 1, 0, 1, std::vector<uint16_t>(9)), "shadingx2.ppm", ppm_bytes(3, 3, rgb9),
         pgm_bytes(2, 3, std::vector<uint8_t>(6, 0)), nullptr},
    };
    for (const Case &c : cases) {
        TrackDirs dirs;
        if (!c.hf.empty())
            dirs.write("t/terrain.hf", c.hf);
        if (!c.shading_name.empty())
            dirs.write("t/" + c.shading_name, c.shading);
        if (!c.shadows.empty())
            dirs.write("t/shadows.pgm", c.shadows);
        dirs.write("t/texturelist", "dirt.png\n");
        dirs.write("t/tilemap", "a");
        clear_message_log();
        // A marker that shows whether the load posted a message of its own.
        post_message("start");
        LoadedTerrain lt;
        EXPECT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 0) << c.name;
        // Empty heights after a failure: nothing of the terrain is kept.
        EXPECT_TRUE(lt.t->heights.empty()) << c.name;
        if (c.message)
            EXPECT_STREQ(message_log_line(0), c.message) << c.name;
        else
            EXPECT_STREQ(message_log_line(0), "start") << c.name;
    }
    // Both messages of a bad header, in order.
    TrackDirs dirs;
    dirs.write("t/terrain.hf", "x");
    clear_message_log();
    LoadedTerrain lt;
    EXPECT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 0);
    EXPECT_STREQ(message_log_line(1), "Bad height field parameters");
    EXPECT_STREQ(message_log_line(0), "Error reading heights");
}

TEST(TerrainLoad, ShadowsAreInvertedAndTilemapRequired)
{
    TrackDirs dirs;
    dirs.write("t/terrain.hf", hf_raw(0, 1, 0, 1, std::vector<uint16_t>(9)));
    dirs.write("t/shadingx2.ppm", ppm_bytes(3, 3, std::vector<uint8_t>(27, 0)));
    dirs.write("t/shadows.pgm", pgm_bytes(3, 3, {255, 0, 10, 20, 30, 40, 50, 60, 70}));
    dirs.write("t/texturelist", "dirt.png\n");
    clear_message_log();
    LoadedTerrain lt;
    EXPECT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 0);
    // Fails on the missing tilemap after reading the shadows; the same terrain is loaded again
    // below.
    EXPECT_STREQ(message_log_line(0), "Can't open '@t/tilemap'");
    dirs.write("t/tilemap", "a");
    ASSERT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 1);
    // Shadows are stored inverted as 255 - v: 255 becomes 0, 0 becomes 255 and 10 becomes 245.
    EXPECT_EQ(lt.t->shadow[0], 0);
    EXPECT_EQ(lt.t->shadow[1], 255);
    EXPECT_EQ(lt.t->shadow[2], 245);
    // Neither tileinfo nor texturelist.
    TrackDirs other;
    other.write("t/terrain.hf", hf_raw(0, 1, 0, 1, std::vector<uint16_t>(9)));
    other.write("t/shadingx2.ppm", ppm_bytes(3, 3, std::vector<uint8_t>(27, 0)));
    other.write("t/tilemap", "a");
    clear_message_log();
    EXPECT_EQ(load_terrain(lt.t, "@t/", TEXTURE_METHOD_DIRECT), 0);
    // Neither file present: the error names texturelist.
    EXPECT_STREQ(message_log_line(0), "Can't open '@t/texturelist'");
}

TEST(TerrainWrite, HeightsAndShadingRoundTrip)
{
    TrackDirs dirs;
    // A 5x5 grid with spacing 2.
    SmallTerrain st(1, 2.0f);
    int n = st.t->grid_size;
    for (size_t k = 0; k < st.t->heights.size(); k++)
        st.t->heights[k] = -3.0f + (float)(k % 7) * 1.5f;
    for (size_t k = 0; k < st.t->shading.size(); k++)
        st.t->shading[k] = (uint8_t)(k * 9);
    dirs.write("w/.keep", "");
    std::string dir = dirs.data + "w/";
    ASSERT_TRUE(write_terrain_heights(st.t, dir.c_str()));
    ASSERT_TRUE(write_terrain_shading(st.t, dir.c_str()));
    // Writing resets the bounds to the real minimum and maximum of the heights.
    EXPECT_EQ(st.t->low_height, -3.0f);
    EXPECT_EQ(st.t->high_height, 6.0f);
    // terrain.hf gets only the header line with six decimals; the heights still come back on
    // reload below.
    EXPECT_EQ(read_file_bytes(dir + "terrain.hf"), "1 2.000000 -3.000000 6.000000\n");
    std::string x2 = read_file_bytes(dir + "shadingx2.ppm");
    std::string header = "P6\n5 5\n255\n";
    // 5 * 5 points * 3 bytes = 75.
    ASSERT_EQ(x2.size(), header.size() + 75);
    EXPECT_EQ(x2.substr(0, header.size()), header);
    std::string doubled = read_file_bytes(dir + "shading.ppm");
    for (size_t k = 0; k < 75; k++) {
        uint8_t v = st.t->shading[k];
        EXPECT_EQ((uint8_t)x2[header.size() + k], v);
        // shading.ppm holds the doubled value, saturating at 255 from 128 up, the inverse of the
        // halving on load.
        EXPECT_EQ((uint8_t)doubled[header.size() + k], v >= 128 ? 255 : v * 2);
    }
    dirs.write("w/texturelist", "dirt.png\n");
    dirs.write("w/tilemap", "abcd");
    LoadedTerrain lt;
    ASSERT_EQ(load_terrain(lt.t, "@w/", TEXTURE_METHOD_DIRECT), 1);
    for (size_t k = 0; k < st.t->heights.size(); k++)
        EXPECT_NEAR(lt.t->heights[k], st.t->heights[k], 1e-3) << k;
    // Shading comes back exactly from shadingx2.ppm.
    EXPECT_EQ(lt.t->shading, st.t->shading);
    (void)n;
}

} // namespace
