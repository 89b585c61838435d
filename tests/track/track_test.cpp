// Track discovery, load_track and free_track, the track digest, and a full
// 1025 x 1025 track loaded headless.
#include "track/track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "data/file_index.h"
#include "data/search_path.h"
#include "data/sha1.h"
#include "platform/message_log.h"
#include "race/gates.h"
#include "track/furniture.h"
#include "track/lighting.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track_test_util.h"

namespace {

// Exercises find_tracks, load_track and free_track on tracks written under temporary data
// directories by TrackDirs and write_fixture_track, and on the shipped data set. Loading works
// through globals: a test sets requested_track_id, calls load_track, reads track (terrain, gates,
// furniture, lighting, id, digest) and calls free_track before the next load. digest_hex renders
// track.digest as lowercase hex, two digits per byte, so digests compare as strings. The refusal
// tests also read track_load_error and the message log and switch track_shipped_fallback.
std::string digest_hex()
{
    std::string out;
    char two[3];
    for (uint8_t b : track.digest) {
        snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

TEST(TrackList, DiscoverySortsByDisplayName)
{
    TrackDirs dirs;
    dirs.write("zed/terrain.hf", "0");
    dirs.write("zed/desc", "Zeta Hills\r\nmore");
    dirs.write("alpha/terrain.hf.gz", "x");
    dirs.write("alpha/desc", "beta");
    dirs.write("up/terrain.hf", "0");
    dirs.write("up/desc", "Beta Upper");
    dirs.write("empty/terrain.hf", "0");
    dirs.write("empty/desc", "\nsecond line");
    dirs.write("nodesc/terrain.hf", "0");
    dirs.write("both/terrain.hf", "0");
    dirs.write("both/terrain.hf.gz", "0");
    dirs.write("both/desc", "Middle");
    dirs.write("nested/deep/terrain.hf.gz.scram", "0");
    dirs.write("nested/deep/desc", std::string("Deep\0junk", 9));
    dirs.write("other/terrain.hfx", "0");
    // Eight entries: both holds two terrain files, and the .hfx ending under other does not count.
    ASSERT_EQ(find_tracks(), 8);
    std::vector<std::string> names, ids;
    for (int k = 0; k < track_count(); k++) {
        names.push_back(track_display_name(k));
        ids.push_back(track_id(k));
    }
    // Sorting ignores case, so the empty name leads and beta comes before Beta Upper, of which it
    // is a prefix.
    EXPECT_EQ(names[0], "");  // an empty first line
    EXPECT_EQ(ids[0], "empty");
    EXPECT_EQ(names[1], "beta");
    EXPECT_EQ(names[2], "Beta Upper");
    // The desc line stops at the NUL, and a nested directory keeps its full path as id.
    EXPECT_EQ(names[3], "Deep");
    EXPECT_EQ(ids[3], "nested/deep");
    EXPECT_EQ(names[4], "Middle");
    EXPECT_EQ(names[5], "Middle");  // listed once per terrain file
    EXPECT_EQ(ids[6], "nodesc");
    EXPECT_EQ(names[6], "nodesc");
    EXPECT_EQ(names[7], "Zeta Hills");
    // Indexes outside 0 to count - 1, above or below, give null.
    EXPECT_EQ(track_id(8), nullptr);
    EXPECT_EQ(track_display_name(-1), nullptr);
}

TEST(TrackList, NamesDifferingInCaseSortTogether)
{
    TrackDirs dirs;
    for (const char *id : {"a", "b", "c"})
        dirs.write(std::string(id) + "/terrain.hf", "0");
    dirs.write("a/desc", "river");
    dirs.write("b/desc", "Lake");
    dirs.write("c/desc", "LAKE");
    ASSERT_EQ(find_tracks(), 3);
    // Lake and LAKE compare equal without case, so either may come first.
    EXPECT_EQ(strcmp(track_display_name(0), "Lake") == 0 || strcmp(track_display_name(0), "LAKE") == 0, true);
    EXPECT_EQ(strcmp(track_display_name(1), "Lake") == 0 || strcmp(track_display_name(1), "LAKE") == 0, true);
    EXPECT_STREQ(track_display_name(2), "river");
}

// Files of a loadable track, one per digest case.
FixtureTrack digest_fixture()
{
    // Two statues share one model file, which the digest cases rewrite or swap for another.
    FixtureTrack t;
    t.timing_gates = "checkpoints:\n2 [1 0 1] [1 0 0]\nfirstlap: 0\nnormallap: 0\n";
    t.extra_name[0] = "statues";
    t.extra_bytes[0] = "[1 0 1] 0 @things/rock.qm @rock.png null\n[2 0 2] 0 @things/rock.qm @rock.png null\n";
    t.extra_name[1] = "billboards";
    t.extra_bytes[1] = "[1 0 1] 2 1 tree.png\n";
    t.extra_name[2] = "lighting";
    t.extra_bytes[2] = "ambient [0.3 0.3 0.3]\n";
    t.extra_name[3] = "cameras";
    t.extra_bytes[3] = "addcamera 1 1 1\n";
    return t;
}

std::string load_digest()
{
    // Freeing first lets the same fixture be loaded again from scratch.
    free_track();
    requested_track_id = "fixture";
    EXPECT_EQ(load_track(), 1);
    return digest_hex();
}

TEST(TrackLoad, DigestCoversTheRacingSurfaceOnly)
{
    struct Case {
        const char *file;
        std::string bytes;
        bool changes;
    } cases[] = {
        {"tilemap", std::string("\1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), true},
        {"tileinfo", "texture @dirt.png\naddtile\n", true},
        {"timing_gates", "checkpoints:\n3 [1 0 1] [1 0 0]\nfirstlap: 0\nnormallap: 0\n", true},
        {"statues", "[1 0 1] 0 @things/stone.qm @rock.png null\n", true},
        {"things/rock.qm", "a different model", true},
        {"billboards", "[1 0 1] 3 1 bush.png\n", false},
        {"flaggers", "[1 2 3] [4 5 6] 1 1 1 a b c d e\n", false},
        {"lighting", "ambient [0.9 0.3 0.3]\n", false},
        {"cameras", "fov 20\n", false},
        {"decals", "[1 1] 0 1 1 @skid.png\n", false},
        {"desc", "Another name", false},
    };
    for (const Case &c : cases) {
        TrackDirs dirs;
        // Both model files exist before loading, so the case that swaps rock for stone still
        // loads.
        dirs.write("things/rock.qm", "model bytes");
        dirs.write("things/stone.qm", "other model bytes");
        write_fixture_track(dirs, digest_fixture());
        find_tracks();
        std::string before = load_digest();
        std::string path = c.file;
        // A name with a slash is written relative to the data root, any other inside the fixture
        // directory.
        dirs.write(path.find('/') == std::string::npos ? "fixture/" + path : path, c.bytes);
        std::string after = load_digest();
        // Only the tile files, the gates, the statues and the statues' model files feed the
        // digest; billboards, flaggers, lighting, cameras, decals and desc do not.
        EXPECT_EQ(before != after, c.changes) << c.file << " " << c.bytes;
        free_track();
    }
}

TEST(TrackLoad, DigestIsSha1OfTheListedFilesInOrder)
{
    TrackDirs dirs;
    dirs.write("things/rock.qm", "model bytes");
    FixtureTrack t = digest_fixture();
    write_fixture_track(dirs, t);
    free_track();
    requested_track_id = "fixture";
    ASSERT_EQ(load_track(), 1);
    // The digest is one SHA-1 over these files' bytes in this order, then the model file.
    std::string all;
    for (const char *name : {"terrain.hf", "tilemap", "tileinfo", "timing_gates", "statues"})
        all += read_file_bytes(dirs.data + "fixture/" + name);
    // Both statues name rock.qm, yet its bytes are hashed once.
    all += "model bytes";
    Sha1 sha;
    uint8_t digest[20];
    sha1_init(&sha);
    sha1_update(&sha, all.data(), all.size());
    sha1_final(&sha, digest);
    EXPECT_EQ(memcmp(digest, track.digest, 20), 0);
    free_track();
}

TEST(TrackLoad, OrderOfFurniture)
{
    TrackDirs dirs;
    FixtureTrack t = digest_fixture();
    t.timing_gates = "startinggate:\n[4 1 4] 0\n[5 1 4] 0 @g.qm @g.png null\n"
                     "checkpoints:\n2 [1 0 1] [1 0 0]\nfirstlap: 0\nnormallap: 0\n";
    write_fixture_track(dirs, t);
    requested_track_id = "fixture";
    ASSERT_EQ(load_track(), 1);
    const Furniture &f = track.furniture;
    // Starting-gate objects first, 3 units ahead of their positions.
    ASSERT_EQ(f.statues.size(), 4u);
    // statues[0] is the first start's gate: for a start at z 4 with heading 0 it sits at z 1.
    EXPECT_EQ(f.statues[0].model_name, "@startgate.qm");
    EXPECT_FLOAT_EQ(f.statues[0].x, 4);
    EXPECT_FLOAT_EQ(f.statues[0].z, 1);
    EXPECT_NEAR(f.statues[0].y, 1, 1e-4);
    // Each start records the index of its gate statue; the second start's null shape is stored
    // empty.
    EXPECT_EQ(track.gates.starts[1].object, 1);
    EXPECT_EQ(f.statues[1].shape_name, "");
    EXPECT_EQ(f.statues[2].model_name, "@things/rock.qm");
    // 2000 particle placeholders, then the track's billboards.
    ASSERT_EQ(f.billboards.size(), 2001u);
    EXPECT_EQ(f.billboards[0].texture_name, "");
    EXPECT_EQ(f.billboards[0].height, 1);
    EXPECT_EQ(f.billboards[2000].texture_name, "tree.png");
    EXPECT_EQ(f.cameras.size(), 1u);
    EXPECT_EQ(track.lighting.ambient[0], 0.3f);
    EXPECT_EQ(track.id, "fixture");
    free_track();
    EXPECT_EQ(track.terrain, nullptr);
    EXPECT_TRUE(track.furniture.statues.empty());
    EXPECT_TRUE(track.gates.starts.empty());
}

TEST(TrackLoad, RequestedIdOutsideTheListAndFailures)
{
    TrackDirs dirs;
    write_fixture_track(dirs, FixtureTrack());
    dirs.write("nolist/.keep", "");
    find_tracks();
    // hidden is written after find_tracks, so it is not in the list, yet load_track still finds it
    // by id.
    FixtureTrack hidden;
    hidden.id = "hidden";
    write_fixture_track(dirs, hidden);
    requested_track_id = "hidden";
    EXPECT_EQ(load_track(), 1);
    EXPECT_EQ(track.id, "hidden");
    free_track();
    // An id with no files fails, and the failure clears both the request and track.id.
    requested_track_id = "nowhere";
    EXPECT_EQ(load_track(), 0);
    EXPECT_EQ(requested_track_id, "");
    EXPECT_EQ(track.id, "");
    free_track();
}

// A full-size track: 1025 x 1025 points, three surfaces in 64-tile squares,
// eight gates on a circle, loaded without any window.
TEST(TrackLoad, FullSizeTrackHeadless)
{
    TrackDirs dirs;
    FixtureTrack t;
    // With exponent 9 the fixture has 1025 x 1025 height points and a 512 x 512 tile map, so at
    // spacing 1 the terrain spans 1024 units and each tile covers 2.
    t.exponent = 9;
    t.spacing = 1.0f;
    t.low = -20;
    t.high = 80;
    t.tileinfo = "texture @dirt.png\nfriction 1.2 1\naddtile\n"
                 "texture @grass.png\nfriction 0.7 1\naddtile\n"
                 "texture @sand.png\nfriction 0.5 1\naddtile\n";
    t.tilemap.resize(512 * 512);
    for (int tj = 0; tj < 512; tj++)
        for (int ti = 0; ti < 512; ti++)
            t.tilemap[(size_t)tj * 512 + ti] = (char)((ti / 64 + tj / 64) % 3);
    std::string gates = "startinggate:\n";
    for (int k = 0; k < 4; k++)
        gates += "[" + std::to_string(500 + 4 * k) + " 0 200] 1.5708\n";
    gates += "checkpoints:\n";
    // Eight checkpoints of radius 20 sit every 45 degrees on a circle of radius 300 around (512,
    // 512).
    const double R = 300, PI = 3.14159265358979;
    for (int g = 0; g < 8; g++) {
        double a = 2 * PI * g / 8;
        char line[128];
        // Gates face along the direction of travel (counter-clockwise).
        snprintf(line, sizeof line, "20 [%f 0 %f] [%f 0 %f]\n", 512 + R * cos(a), 512 + R * sin(a), -sin(a), cos(a));
        gates += line;
    }
    gates += "firstlap: 0 1 2 3 4 5 6 7\nnormallap: 0 1 2 3 4 5 6 7\n";
    t.timing_gates = gates;
    std::vector<uint16_t> samples = write_fixture_track(dirs, t);
    requested_track_id = t.id;
    ASSERT_EQ(load_track(), 1);
    Terrain *terrain = track.terrain;
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->grid_size, 1025);
    EXPECT_EQ(terrain->extent, 1024.0f);
    for (int j = 0; j < 1025; j += 97)
        for (int i = 0; i < 1025; i += 89) {
            // A 16-bit sample s maps to low + s * (high - low) / 65535: s 65535 gives 80, s 0
            // gives -20.
            float expected = (float)(-20 + (float)(samples[(size_t)j * 1025 + i] * 100.0f) * (1.0 / 65535));
            ASSERT_NEAR(terrain_height_at(terrain, (float)i, (float)j), expected, 1e-4);
        }
    // Surfaces.
    EXPECT_EQ(terrain->surface_count, 3);
    EXPECT_FLOAT_EQ(terrain->surfaces[1].friction[0], 0.7f);
    // x/2 turns a position into a tile index at two units per tile.
    for (float z = 0.5f; z < 1024; z += 37.3f)
        for (float x = 0.5f; x < 1024; x += 41.1f)
            ASSERT_EQ(surface_at(terrain, x, z), ((int)(x / 2) / 64 + (int)(z / 2) / 64) % 3) << x << "," << z;
    // Gates: ride the circle twice, counter-clockwise from just before gate 0.
    ASSERT_EQ(track.gates.checkpoints.size(), 8u);
    ASSERT_EQ(track.gates.starts.size(), 4u);
    GateHistory h;
    reset_gate_history(&h);
    int laps_completed = 0;
    for (int tick = 0; tick < 2 * 2048 + 100; tick++) {
        // One lap is 2048 ticks and the ride starts 0.02 rad before gate 0; the extra 100 ticks
        // end near 0.28 rad, short of gate 1 at pi/4, so gate 0 is passed three times and each
        // other gate twice: 17 in all.
        double a = -0.02 + 2 * PI * tick / 2048;
        float x = (float)(512 + R * cos(a)), z = (float)(512 + R * sin(a));
        ASSERT_TRUE(std::isfinite(terrain_height_at(terrain, x, z)));
        // The gates' centres are at height 0: ride at that height.
        int result = check_gates(&h, x, 0, z, tick);
        if (result & LAP_COMPLETED)
            laps_completed++;
    }
    EXPECT_EQ(gates_passed(&h), 17);
    EXPECT_EQ(lap_of(&h, nullptr), 2);
    EXPECT_EQ(laps_completed, 2);
    for (int k = 0; k < 17; k++)
        EXPECT_NE(gate_tick(&h, k), -1) << k;
    // Lap 2 took 2048 ticks; the expected 2048/128 = 16 ties lap_time to ticks divided by 128.
    EXPECT_NEAR(lap_time(&h, 2, 0), 2048 / 128.0, 0.1);
    free_track();
}

// The shipped data set: every statue of rabbithill that names a shape has it
// loaded, and sits in each grid cell its bounding circle reaches.
TEST(TrackLoad, ShippedStatuesFillTheStatueGrid)
{
    TempDir home;
    // An empty home directory and the build directory as data location leave only the shipped
    // tracks; the search path and file index are reset so they see this environment.
    set_env("XDG_DATA_HOME", home.path.c_str());
    set_env("ZV_HOME", ZV_BUILD_DIR);
    data_search_path_reset();
    file_index_reset();
    clear_message_log();
    clear_shape_cache();  // earlier fixtures may have cached a shape of the same name as missing
    ASSERT_GT(find_tracks(), 0);
    requested_track_id = "rabbithill";
    ASSERT_EQ(load_track(), 1);
    const Furniture &f = track.furniture;
    float extent = track.terrain->extent;

    int hay_bales = 0, gate_pieces = 0;
    for (size_t k = 0; k < f.statues.size(); k++) {
        const Statue &s = f.statues[k];
        SCOPED_TRACE(s.shape_name + " at " + std::to_string(s.x) + "," + std::to_string(s.z));
        if (s.shape_name.empty())
            continue;
        ASSERT_NE(s.shape, nullptr);
        EXPECT_GT(s.shape_radius, 0.0f);
        if (!s.model_name.empty() && !s.texture_name.empty()) {
            EXPECT_NE(s.model, nullptr);
        }
        hay_bales += s.shape_name == "@haybale.shp";
        // A statue's cells cover the square x ± radius by z ± radius, one statue_cell index per
        // edge.
        int c0 = statue_cell(s.x - s.shape_radius, extent), c1 = statue_cell(s.x + s.shape_radius, extent);
        int r0 = statue_cell(s.z - s.shape_radius, extent), r1 = statue_cell(s.z + s.shape_radius, extent);
        for (int r = 0; r < STATUE_GRID; r++)
            for (int c = 0; c < STATUE_GRID; c++) {
                const std::vector<int> &cell = f.statue_cells[r * STATUE_GRID + c];
                // The statue must be listed exactly once in each cell of that square and in no
                // other cell.
                bool listed = std::count(cell.begin(), cell.end(), (int)k) == 1;
                EXPECT_EQ(listed, r >= r0 && r <= r1 && c >= c0 && c <= c1) << "cell " << r << "," << c;
            }
    }
    for (const StartPosition &start : track.gates.starts) {
        // Every starting position has a gate statue with a loaded shape, listed in the cell
        // holding its centre.
        ASSERT_GE(start.object, 0);
        const Statue &piece = f.statues[(size_t)start.object];
        EXPECT_FALSE(piece.shape_name.empty());
        EXPECT_NE(piece.shape, nullptr);
        int cell = statue_cell(piece.z, extent) * STATUE_GRID + statue_cell(piece.x, extent);
        const std::vector<int> &listed = f.statue_cells[cell];
        gate_pieces += std::count(listed.begin(), listed.end(), start.object) == 1;
    }
    EXPECT_GT(hay_bales, 0);
    EXPECT_GT(gate_pieces, 0);
    EXPECT_EQ(gate_pieces, (int)track.gates.starts.size());
    // message_log_line returns null past the oldest line, which ends the loop.
    for (int n = 0; const char *line = message_log_line(n); n++)
        EXPECT_EQ(std::string(line).find("missing shape file"), std::string::npos) << line;
    // Caches and paths are reset so later tests see their own directories.
    free_track();
    clear_shape_cache();
    file_index_reset();
    data_search_path_reset();
}

// The window's "Loading track..." comes before any file is read.
TEST(TrackLoad, LoadNoticeComesFirst)
{
    TrackDirs dirs;
    FixtureTrack t;
    write_fixture_track(dirs, t);
    // Static, so the lambda can reach them without captures.
    static int notices;
    static bool terrain_before_notice;
    notices = 0;
    terrain_before_notice = false;
    free_track();
    track_load_notice = [] {
        notices++;
        terrain_before_notice = track.terrain != nullptr;
    };
    requested_track_id = t.id;
    EXPECT_EQ(load_track(), 1);
    track_load_notice = nullptr;
    EXPECT_EQ(notices, 1);
    EXPECT_FALSE(terrain_before_notice);
    free_track();
}

} // namespace

// The newest line of the on-screen log, "" when there is none.
static std::string last_line_of_log()
{
    const char *line = message_log_line(0);
    return line ? line : "";
}

// Gates and starting positions the world cannot hold refuse the track, with
// the file and line at fault; a refused track in the home directory gives
// way to the data set's own copy when the game asks for that.
TEST(TrackLoad, GatesOffTheTerrainAreRefusedAndTheShippedTrackStandsIn)
{
    // The fixture's terrain: 16 x 16 ft, heights 0..100.
    const std::string checkpoints = "checkpoints:\n1 [2 0 2] [1 0 0]\n1 [6 0 6] [1 0 0]\nfirstlap:\n0\nnormallap:\n0 1\n";
    struct {
        const char *name;
        std::string gates;
        const char *says;
    } const cases[] = {
        {"overflowing start", "startinggate:\n[1 1 1] 0\n[1e39 0.75 37.6] 0\n" + checkpoints,
         "@fixture/timing_gates line 3: starting position [inf 0.75 37.6] is not on the terrain"},
        {"start beyond the edge", "startinggate:\n[17 1 1] 0\n" + checkpoints,
         "@fixture/timing_gates line 2: starting position [17 1 1] is not on the terrain"},
        {"start far below", "startinggate:\n[1 -5000 1] 0\n" + checkpoints, "line 2: starting position"},
        {"checkpoint beyond the edge", "checkpoints:\n1 [2 0 2] [1 0 0]\n\n1 [2 0 -3] [1 0 0]\nfirstlap:\n0\nnormallap:\n0 1\n",
         "@fixture/timing_gates line 4: checkpoint 1 [2 0 -3] [1 0 0] is not on the terrain"},
        {"huge radius", "checkpoints:\n1e30 [2 0 2] [1 0 0]\nfirstlap:\n0\nnormallap:\n0\n", "line 2: checkpoint 1e+30"},
        {"overflowing direction", "checkpoints:\n1 [2 0 2] [1e39 0 0]\nfirstlap:\n0\nnormallap:\n0\n",
         "line 2: checkpoint 1 [2 0 2] [inf 0 0]"},
    };
    for (const auto &c : cases) {
        TrackDirs dirs;
        FixtureTrack fixture;
        fixture.timing_gates = c.gates;
        write_fixture_track(dirs, fixture);
        find_tracks();
        clear_message_log();
        // With fallback off the refusal stands, whatever copy the data set has.
        track_shipped_fallback = false;
        requested_track_id = "fixture";
        EXPECT_EQ(load_track(), 0) << c.name;
        EXPECT_NE(track_load_error.find(c.says), std::string::npos) << c.name << ": " << track_load_error;
        // The newest log line is the error cut to MESSAGE_LINE_CHARS.
        EXPECT_EQ(last_line_of_log(), track_load_error.substr(0, MESSAGE_LINE_CHARS)) << c.name;
        free_track();
    }

    // The same file in the home directory over a good data-set copy.
    TrackDirs dirs;
    FixtureTrack fixture;
    fixture.timing_gates = "startinggate:\n[1 1 1] 0\n" + checkpoints;
    write_fixture_track(dirs, fixture);
    // A home copy of timing_gates with the overflowing start shadows the data set's good one; the
    // file index is reset so the new file is seen.
    dirs.temp.write("xdg/Zorvex/fixture/timing_gates", cases[0].gates);
    file_index_reset();
    find_tracks();
    requested_track_id = "fixture";
    track_shipped_fallback = false;
    // Without fallback the home copy is used and refused.
    EXPECT_EQ(load_track(), 0);
    free_track();
    track_shipped_fallback = true;
    requested_track_id = "fixture";
    clear_message_log();
    // With fallback the data set's copy loads; its single start at x 1 shows which copy was raced.
    EXPECT_EQ(load_track(), 1);
    track_shipped_fallback = false;
    EXPECT_EQ(track.id, "fixture");
    ASSERT_EQ(track.gates.starts.size(), 1u);
    EXPECT_EQ(track.gates.starts[0].x, 1.0f);
    // The log keeps the home copy's error, then says the shipped track is raced.
    EXPECT_EQ(last_line_of_log().rfind("@fixture/timing_gates line 3: starting position [inf 0.75 37.6] is not on the", 0), 0u)
        << last_line_of_log();
    EXPECT_NE(last_line_of_log().find(": the shipped track is raced"), std::string::npos) << last_line_of_log();
    free_track();
    // A home track without a data-set copy has nothing to stand in for it.
    dirs.temp.write("xdg/Zorvex/own/terrain.hf", "0 1e-30 0 1:");
    file_index_reset();
    track_shipped_fallback = true;
    requested_track_id = "own";
    EXPECT_EQ(load_track(), 0);
    track_shipped_fallback = false;
    EXPECT_NE(track_load_error.find("@own/terrain.hf line 1: the spacing is outside"), std::string::npos)
        << track_load_error;
    free_track();
}
