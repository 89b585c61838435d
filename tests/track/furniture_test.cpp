// Track furniture: billboards, statues, flaggers, cameras, lighting, decals.
#include "track/furniture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/message_log.h"
#include "track/lighting.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track_test_util.h"

namespace {

// A sloped 9x9 terrain of spacing 1: height = 0.5 x + 2.
struct Slope {
    // Owned by the Slope and deleted in its destructor; readers take the ground height under each
    // record from it.
    Terrain *t = new Terrain();
    Slope()
    {
        // The 9 by 9 grid of spacing 1 comes from this call; the loop reads the size back from
        // grid_size instead of assuming 9.
        terrain_allocate(t, 2, 1.0f, 0, 10);
        int n = t->grid_size;
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                t->heights[(size_t)j * n + i] = 0.5f * i + 2;
        // Furniture lives in the global track, so each test starts empty and not with what an
        // earlier test read.
        clear_furniture();
    }
    ~Slope()
    {
        clear_furniture();
        delete t;
    }
};

// A name opening with a hexadecimal colour and a second '#' gives the billboard that colour, and
// the rest is the texture.
TEST(Billboards, ReadColourPrefixAndWrite)
{
    Slope s;
    TempDir dir;
    std::string path = dir.write("billboards", "[ 1 0.5 2 ] 3 0.5 #ff0000#tree.png\n"
                                               "[2 0 2] 1 1 #ff0000\n"
                                               "[3 0 3] 1 1 #FfEe0G#x.png\n"
                                               "[4 1 4] 2 2\n");
    // The terrain is passed so each billboard's y can be set from the ground under it.
    read_billboards(s.t, path.c_str());
    const std::vector<Billboard> &b = track.furniture.billboards;
    ASSERT_EQ(b.size(), 3u);  // the fourth record is incomplete
    EXPECT_EQ(b[0].texture_name, "tree.png");
    EXPECT_EQ(b[0].colour[0], 255);
    EXPECT_EQ(b[0].colour[1], 0);
    EXPECT_EQ(b[0].colour[2], 0);
    EXPECT_EQ(b[0].colour[3], 255);
    // The given y is an offset: ground at x = 1 is 0.5 * 1 + 2 = 2.5, plus 0.5 gives 3.
    EXPECT_FLOAT_EQ(b[0].y, 0.5f * 1 + 2 + 0.5f);
    EXPECT_EQ(b[0].height, 3);
    EXPECT_EQ(b[0].width_factor, 0.5f);
    EXPECT_EQ(b[0].texture, 0u);  // headless: nothing uploaded
    EXPECT_EQ(b[1].texture_name, "#ff0000");  // seven characters: a plain name
    // Without a colour prefix the green channel is 255, unlike the red of the first record.
    EXPECT_EQ(b[1].colour[1], 255);
    EXPECT_EQ(b[2].texture_name, "#FfEe0G#x.png");  // not hexadecimal

    add_billboard(s.t, 0, 0, 0, 1, 1, "");  // no texture: not written
    std::string out = dir.file("out");
    ASSERT_TRUE(write_billboards(out.c_str()));
    // Values go out with six decimals and keep the offset of 0.5 rather than the placed y of 3;
    // names go out as read, colour prefix included.
    EXPECT_EQ(read_file_bytes(out), "[1.000000 0.500000 2.000000] 3.000000 0.500000 #ff0000#tree.png\n"
                                    "[2.000000 0.000000 2.000000] 1.000000 1.000000 #ff0000\n"
                                    "[3.000000 0.000000 3.000000] 1.000000 1.000000 #FfEe0G#x.png\n");
    // A plain file named plain makes plain/billboards impossible to open, so the write must fail.
    dir.write("plain", "");
    clear_message_log();
    EXPECT_FALSE(write_billboards(dir.file("plain/billboards").c_str()));
    // The logged line quotes only 'billboards', without the directory before it.
    EXPECT_STREQ(message_log_line(0), "Can't open 'billboards'\n");
}

// Records whose numbers the world cannot hold are left out and said; the
// records around them stay.
TEST(Furniture, RecordsBeyondTheWorldAreLeftOutAndSaid)
{
    Slope s;
    TempDir dir;
    // In each text the second record has a coordinate of 1e39 or -2e38 and the third a size or
    // angle of 1e30 or 1e39, so two of four survive.
    struct {
        const char *file;
        const char *text;
        void (*read)(const Terrain *, const char *);
        const char *says;
    } const cases[] = {
        {"billboards", "[1 0 1] 1 1 a.png\n[1e39 0 1] 1 1 b.png\n[2 0 2] 1e30 1 c.png\n[3 0 3] 1 1 d.png\n",
         read_billboards, "billboards, billboard 3: a number is not finite or beyond +-1e+06; it is left out"},
        {"statues", "[1 0 1] 0 null null null\n[1 -2e38 1] 0 null null null\n[2 0 2] 1e39 null null null\n"
                    "[3 0 3] 0 null null null\n",
         read_statues, "statue 3: a number is not finite or beyond"},
    };
    for (const auto &c : cases) {
        clear_furniture();
        clear_message_log();
        std::string path = dir.write(c.file, c.text);
        c.read(s.t, path.c_str());
        // Both readers share one signature, so the list to count is chosen by which reader ran.
        size_t kept = c.read == read_statues ? track.furniture.statues.size() : track.furniture.billboards.size();
        EXPECT_EQ(kept, 2u) << c.file;
        // The line checked names the third record, one of the two rejected, and must begin with
        // the file's path.
        EXPECT_NE(std::string(message_log_line(0)).find(c.says), std::string::npos) << message_log_line(0);
        EXPECT_EQ(std::string(message_log_line(0)).rfind(path, 0), 0u) << message_log_line(0);
    }
    clear_furniture();
    // The camera at 1e39 is dropped and the one after it becomes camera 1, hence x = 4 there.
    std::string cameras = dir.write("cameras", "addcamera 1 2 3\naddcamera 1e39 0 0\naddcamera 4 5 6\n");
    read_cameras(s.t, cameras.c_str());
    ASSERT_EQ(track.furniture.cameras.size(), 2u);
    EXPECT_EQ(track.furniture.cameras[1].x, 4.0f);
}

TEST(Statues, OrientationRules)
{
    Slope s;
    // Column k of m is m[k], m[3 + k], m[6 + k], so the up axis is m[1], m[4], m[7].
    float m[9];
    // 3.25 or more: exactly as modelled.
    statue_orientation(s.t, 4, 4, 4.0f, m);
    float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k = 0; k < 9; k++)
        EXPECT_EQ(m[k], identity[k]);
    // -2 pi or less: turned by the angle but upright.
    statue_orientation(s.t, 4, 4, -7.0f, m);
    // -7 lies below -2 pi, about -6.283, so the statue is only turned about the vertical axis.
    EXPECT_NEAR(m[0], cosf(-7), 1e-6);
    EXPECT_NEAR(m[2], sinf(-7), 1e-6);
    EXPECT_EQ(m[4], 1);
    EXPECT_EQ(m[1], 0);
    EXPECT_EQ(m[7], 0);
    // Otherwise the up axis (second column) follows the slope's normal.
    statue_orientation(s.t, 4, 4, 1.0f, m);
    // The ground rises 0.5 per unit x, so its normal is (-0.5, 1, 0) over its length sqrt(1.25),
    // about (-0.447, 0.894, 0).
    float k = 1 / sqrtf(1.25f);
    EXPECT_NEAR(m[1], -0.5f * k, 1e-5);
    EXPECT_NEAR(m[4], k, 1e-5);
    EXPECT_NEAR(m[7], 0, 1e-5);
    // Still a rotation: orthonormal columns.
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float dot = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5);
        }
}

TEST(Statues, ReadPlaceAndWrite)
{
    Slope s;
    TrackDirs dirs;
    // Emptied so rock.shp is read from this directory and not taken from an earlier test.
    clear_shape_cache();
    dirs.write("rock.shp", "1\n0 0.5 0 0.5 1 2500 250\n");
    // The second record has no model or texture and a shape that does not exist; the third stops
    // after its model name and is dropped without a message.
    std::string path = dirs.write("t/statues", "[1 0 1] 4.0 @rock.qm @rock.png @rock.shp\n"
                                               "[ 2 1 3 ] -7 null null @missing.shp\n"
                                               "[2 1 3] 0.5 @a.qm\n");
    clear_message_log();
    // The '@' name reaches the file written under dirs as t/statues.
    read_statues(s.t, "@t/statues");
    const std::vector<Statue> &st = track.furniture.statues;
    ASSERT_EQ(st.size(), 2u);
    EXPECT_EQ(st[0].model_name, "@rock.qm");
    EXPECT_EQ(st[0].shape_name, "@rock.shp");
    // Ground at x = 1 is 2.5 and the offset is 0.
    EXPECT_FLOAT_EQ(st[0].y, 2.5f);
    EXPECT_EQ(st[0].scale_power, 16.0f);
    EXPECT_EQ(st[0].touched_tick, -1);
    EXPECT_EQ(st[1].model_name, "");
    // Ground at x = 2 is 3, plus the offset of 1.
    EXPECT_FLOAT_EQ(st[1].y, 0.5f * 2 + 2 + 1);
    EXPECT_EQ(st[1].scale_power, 0);
    EXPECT_STREQ(message_log_line(0), "Warning: missing shape file @missing.shp");
    EXPECT_EQ(message_log_line(1), nullptr);
    EXPECT_NE(st[0].shape, nullptr);

    // Re-placing after a terrain edit follows the new ground.
    std::fill(s.t->heights.begin(), s.t->heights.end(), 7.0f);
    // Only statue 1 is placed again: ground of 7 plus its offset of 1 gives 8.
    replace_statue(s.t, 1);
    EXPECT_EQ(track.furniture.statues[1].y, 8.0f);

    std::string out = dirs.temp.file("out");
    ASSERT_TRUE(write_statues(out.c_str()));
    // Each written y stays the record's offset, not the placed height, and empty names go out as
    // null.
    EXPECT_EQ(read_file_bytes(out), "[1.000000 0.000000 1.000000] 4.000000 @rock.qm @rock.png @rock.shp\n"
                                    "[2.000000 1.000000 3.000000] -7.000000 null null @missing.shp\n");
}

TEST(Statues, MapNames)
{
    // Three names come from the texture's stem and three from the model's, each with the suffix
    // and .seq, .png and .ppm in turn; both stems are @wall here, so the halves match.
    std::vector<std::string> plain = statue_map_names("@wall.png", "@wall.qm", "_norm");
    std::vector<std::string> expected = {"@wall_norm.seq", "@wall_norm.png", "@wall_norm.ppm",
                                         "@wall_norm.seq", "@wall_norm.png", "@wall_norm.ppm"};
    EXPECT_EQ(plain, expected);
    // In the texture's stem the suffix goes before the -repeat ending; the model's stem just takes
    // it at the end.
    std::vector<std::string> repeat = statue_map_names("@fence-repeat.png", "@f.qm", "_spec");
    expected = {"@fence_spec-repeat.seq", "@fence_spec-repeat.png", "@fence_spec-repeat.ppm",
                "@f_spec.seq", "@f_spec.png", "@f_spec.ppm"};
    EXPECT_EQ(repeat, expected);
}

TEST(StatueGrid, Cells)
{
    // The middle three quarters split into 8; the outer cells reach the edges.
    float w = 800;
    EXPECT_EQ(statue_cell(0, w), 0);
    EXPECT_EQ(statue_cell(100, w), 0);
    // The middle three quarters of 800 run from 100 to 700 in cells of 75: (176 - 100) / 75 = 1.01
    // gives cell 1, and 699 gives 7.99, cell 7.
    EXPECT_EQ(statue_cell(176, w), 1);
    EXPECT_EQ(statue_cell(699, w), 7);
    EXPECT_EQ(statue_cell(800, w), 7);
    // A huge negative x and NaN both land in cell 0 rather than outside the grid.
    EXPECT_EQ(statue_cell(-1e30f, w), 0);
    EXPECT_EQ(statue_cell(NAN, w), 0);
    // Statues without a collision shape take no part.
    Slope s;
    add_statue(s.t, 1, 0, 1, 0, "null", "null", "null");
    rebuild_statue_grid(s.t->extent);
    for (const std::vector<int> &cell : track.furniture.statue_cells)
        EXPECT_TRUE(cell.empty());
}

// A statue enters every cell its shape's bounding circle reaches; one whose
// shape cannot be read is said and stays out of the grid.
TEST(StatueGrid, ShapedStatuesFillTheCellsTheyReach)
{
    Slope s;
    TempDir dir;
    clear_shape_cache();
    clear_message_log();
    // One sphere 1 ft off the centre, radius 0.5: bounding radius 1.5.
    std::string shape = dir.write("post.shp", "1\n1 0 0\n0.5 1 2500 250\n");
    // The count line says two spheres but only one follows, so this shape cannot be read.
    std::string bad = dir.write("bad.shp", "2\n1 0 0\n0.5 1 2500 250\n");
    float extent = s.t->extent;  // 8: cells of 0.75 from x = 1
    int inside = add_statue(s.t, 2.9f, 0, 1.1f, 0, "null", "null", shape.c_str());
    int missing = add_statue(s.t, 4, 0, 4, 0, "null", "null", dir.file("none.shp").c_str());
    int broken = add_statue(s.t, 4, 0, 4, 0, "null", "null", bad.c_str());
    const std::vector<Statue> &statues = track.furniture.statues;
    ASSERT_NE(statues[inside].shape, nullptr);
    // The sphere's centre 1 from the origin plus its radius 0.5.
    EXPECT_FLOAT_EQ(statues[inside].shape_radius, 1.5f);
    EXPECT_EQ(statues[missing].shape, nullptr);
    EXPECT_EQ(statues[broken].shape, nullptr);
    EXPECT_EQ(std::string(message_log_line(0)), "Warning: missing shape file " + bad);
    EXPECT_EQ(std::string(message_log_line(1)), "Warning: missing shape file " + dir.file("none.shp"));

    rebuild_statue_grid(extent);
    int cells = 0;
    for (int r = 0; r < STATUE_GRID; r++)
        for (int c = 0; c < STATUE_GRID; c++) {
            const std::vector<int> &cell = track.furniture.statue_cells[r * STATUE_GRID + c];
            // Columns follow x, rows z: 2.9 ± 1.5 spans 1.4 to 4.4, cells (1.4 - 1) / 0.75 = 0.53
            // to 4.53, so 0 to 4; 1.1 ± 1.5 spans -0.4, clamped to cell 0, to 2.6, cell 2.13.
            bool reached = c >= statue_cell(2.9f - 1.5f, extent) && c <= statue_cell(2.9f + 1.5f, extent) &&
                           r >= statue_cell(1.1f - 1.5f, extent) && r <= statue_cell(1.1f + 1.5f, extent);
            EXPECT_EQ(cell, reached ? std::vector<int>{inside} : std::vector<int>{}) << r << "," << c;
            cells += reached;
        }
    EXPECT_EQ(cells, 5 * 3);  // columns 0..4, rows 0..2
    clear_shape_cache();
}

TEST(Flaggers, GateLapBoardAndFlaggers)
{
    Slope s;
    TempDir dir;
    // First the starting gate with two points, three numbers and five textures, then the lap board
    // with four textures, then flaggers with four gate numbers and two textures each.
    std::string path = dir.write("flaggers", "[1 2 3] [4 5 6] 8 2 1.5\n"
                                             "g0.png g1.png g2.png g3.png g4.png\n"
                                             "[1 0 1] 2 1 lap0 lap1 lap2 lap3\n"
                                             "[2 0 2] 2 1 0 5 -7 1 fa fb\n"
                                             "[3 0 3] 2 1 1 1 1 1 fc\n");
    read_flaggers(s.t, path.c_str(), 3);
    const Furniture &f = track.furniture;
    // The gate and the lap board take billboards 0 and 1 in file order, and each shows its first
    // texture.
    EXPECT_EQ(f.starting_gate.billboard, 0);
    EXPECT_EQ(f.starting_gate.end[2], 6);
    EXPECT_EQ(f.starting_gate.duration, 1.5f);
    EXPECT_EQ(f.starting_gate.texture_names[4], "g4.png");
    EXPECT_EQ(f.billboards[0].texture_name, "g0.png");
    EXPECT_EQ(f.billboards[0].width_factor, 4);
    EXPECT_EQ(f.lap_board.billboard, 1);
    EXPECT_EQ(f.lap_board.texture_names[3], "lap3");
    ASSERT_EQ(f.flaggers.size(), 1u);  // the second lacks a texture
    // With 3 passed to read_flaggers, gates 5 and -7 end at 2 and -1, while 0 and 1 stay.
    int gates[4] = {0, 2, -1, 1};
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(f.flaggers[0].gates[k], gates[k]);
    EXPECT_EQ(f.flaggers[0].texture_names[1], "fb");
    EXPECT_EQ(f.billboards[f.flaggers[0].billboard].texture_name, "fa");

    // A file that ends inside the starting gate leaves both unset.
    clear_furniture();
    // Only three of the gate's five textures are present.
    path = dir.write("short", "[1 2 3] [4 5 6] 8 2 1.5 a b c\n");
    read_flaggers(s.t, path.c_str(), 3);
    EXPECT_EQ(track.furniture.starting_gate.billboard, -1);
    EXPECT_EQ(track.furniture.lap_board.billboard, -1);
    EXPECT_TRUE(track.furniture.billboards.empty());
}

TEST(Cameras, PendingValuesApplyToTheNextCamera)
{
    Slope s;
    TempDir dir;
    // fov, autofovsize and gate lines wait for the next addcamera, which takes them.
    std::string path = dir.write("cameras", "fov -60\n"
                                            "autofovsize 12\n"
                                            "gate 0 3 300 4\n"
                                            "addcamera 1 5 2\n"
                                            "fov 30\n"
                                            "gate 4 x 5\n"
                                            "addcamera 3 0 3\n"
                                            "something else\n"
                                            "addcamera 4 1\n");
    read_cameras(s.t, path.c_str());
    const Furniture &f = track.furniture;
    ASSERT_EQ(f.cameras.size(), 2u);
    // The sign of -60 is dropped.
    EXPECT_EQ(f.cameras[0].fov, 60);
    EXPECT_EQ(f.cameras[0].framing, 12);
    // Ground at x = 1 is 2.5, and the camera sits 5 above it.
    EXPECT_FLOAT_EQ(f.cameras[0].y, 0.5f + 2 + 5);
    EXPECT_EQ(f.cameras[1].fov, 30);
    // autofovsize does not carry to the next camera, while the fov of 30 set after the first one
    // does apply.
    EXPECT_EQ(f.cameras[1].framing, 0);
    EXPECT_EQ(f.cameras[1].yaw, 0);
    // gate lists single gates, not a range, so gate 1 stays unassigned.
    EXPECT_EQ(f.camera_by_gate[0], 0);
    EXPECT_EQ(f.camera_by_gate[3], 0);
    EXPECT_EQ(f.camera_by_gate[4], 1);  // reassigned to the second camera
    // The x in "gate 4 x 5" ends the list before 5; the last addcamera lacks a coordinate and adds
    // nothing.
    EXPECT_EQ(f.camera_by_gate[5], -1);
    EXPECT_EQ(f.camera_by_gate[1], -1);
}

TEST(Lighting, DefaultsKeywordsAndClamps)
{
    TempDir dir;
    Lighting l;
    // A missing file leaves every value at its default.
    read_lighting(&l, dir.file("none").c_str());
    EXPECT_NEAR(l.sun_vector[0], 1 / sqrtf(3), 1e-6);
    EXPECT_EQ(l.ambient[0], 0.5f);
    EXPECT_EQ(l.near_plane, 0.25f);
    EXPECT_EQ(l.far_plane, 5000);
    EXPECT_EQ(l.sky[0], "@sky-n.ppm");
    EXPECT_EQ(l.sky[4], "@sky-u.ppm");
    EXPECT_EQ(l.sky_env, "@sky-env.ppm");
    EXPECT_EQ(l.fog_density, 0);

    std::string path = dir.write("lighting", "  sun_vector [ 0 2 0 ]\n"
                                             "\tsun_color [0.5 0.6 0.7]  \n"
                                             "ambient [0.1 0.2 0.3]\n"
                                             "global_ambient [1 1 1]\n"
                                             "sky_e @east.png\n"
                                             "sky_env  @env.png  \n"
                                             "\n"
                                             "fog [0.1 0.2 0.3] 0.01\n"
                                             "dynamic_lighting 2\n"
                                             "near_plane 0\n"
                                             "far_plane 1e9\n"
                                             "flare_element [0.5 2] [1 1 1] 0 @f.png\n"
                                             "flare_vector [1 2 3]\n");
    read_lighting(&l, path.c_str());
    // The sun vector is scaled to unit length, so [0 2 0] becomes (0, 1, 0).
    EXPECT_EQ(l.sun_vector[1], 1);
    EXPECT_EQ(l.sun_colour[2], 0.7f);
    EXPECT_EQ(l.ambient[1], 0.2f);
    EXPECT_EQ(l.global_ambient[0], 1);
    // sky_e sets slot 1 only; slot 0 keeps its default.
    EXPECT_EQ(l.sky[1], "@east.png");
    EXPECT_EQ(l.sky[0], "@sky-n.ppm");
    EXPECT_EQ(l.sky_env, "@env.png");
    EXPECT_EQ(l.fog_density, 0.01f);
    // 2 is clamped to 1.
    EXPECT_EQ(l.dynamic_lighting, 1);
    // 0 is raised to 2^-10, and the far plane of 1e9 is lowered to 2^20, 1048576.
    EXPECT_EQ(l.near_plane, 0.0009765625f);
    EXPECT_EQ(l.far_plane, 1048576.0f);
    ASSERT_EQ(l.flares.size(), 1u);
    EXPECT_EQ(l.flares[0].type, 1);
    EXPECT_EQ(l.flares[0].element_count, 1);
    EXPECT_EQ(l.flares[0].elements[0].texture_name, "@f.png");

    path = dir.write("lighting2", "near_plane 0.25\nfar_plane 0.1\n");
    // Reading again into the same Lighting drops the earlier flares, and a far plane of 0.1 below
    // the near plane of 0.25 is raised to it.
    read_lighting(&l, path.c_str());
    EXPECT_EQ(l.far_plane, 0.25f);
    EXPECT_EQ(l.flares.size(), 0u);
    path = dir.write("lighting3", "near_plane 5\nsun_vector [0 0 0]\n");
    read_lighting(&l, path.c_str());
    // 5 is lowered to 0.875, and an all-zero sun vector falls back to the default direction.
    EXPECT_EQ(l.near_plane, 0.875f);
    EXPECT_NEAR(l.sun_vector[0], 1 / sqrtf(3), 1e-6);
}

TEST(Lighting, FlaresAndUnknownKeywords)
{
    TempDir dir;
    std::string text;
    for (int k = 0; k < 9; k++)
        text += "flare_element [" + std::to_string(k) + " 1] [1 0 0] 0 @e" + std::to_string(k) + ".png\n";
    // flare_point closes the first flare as type 0 at (5, 6, 7); the next element starts a second
    // flare, which flare_vector closes.
    text += "flare_point [5 6 7]\nflare_element [1 1] [1 1 1] 1 @x.png\nflare_vector [0 1 0]\n"
            "dynamic_lighting 1\nbogus stuff\nnear_plane 0.5\n";
    std::string path = dir.write("lighting", text);
    Lighting l;
    clear_message_log();
    read_lighting(&l, path.c_str());
    ASSERT_EQ(l.flares.size(), 2u);
    EXPECT_EQ(l.flares[0].element_count, 8);  // the ninth is ignored
    EXPECT_EQ(l.flares[0].elements[7].placement, 7);
    EXPECT_EQ(l.flares[0].type, 0);
    EXPECT_EQ(l.flares[0].position[2], 7);
    EXPECT_EQ(l.flares[1].element_count, 1);
    // dynamic_lighting comes before the unknown word, so it is still read.
    EXPECT_EQ(l.dynamic_lighting, 1);
    EXPECT_STREQ(message_log_line(0), "Error reading lighting: Unknown identifier 'bogus'\n");
    EXPECT_EQ(l.near_plane, 0.25f);  // the rest of the file is skipped
}

TEST(Decals, ReadKeepsHeadlessDecalsAndWrites)
{
    TrackDirs dirs;
    Terrain *t = new Terrain();
    terrain_allocate(t, 1, 1.0f, 0, 1);
    // The second record has no texture and is dropped.
    dirs.write("t/decals", "[1 2] 0.5 4 2 @skid.png\n[3 4] 0 1 1\n");
    // SURFACE_TEXTURES_NONE keeps the decal without reading its picture.
    read_decals(t, "@t/", SURFACE_TEXTURES_NONE);
    ASSERT_EQ(t->decals.size(), 1u);
    const Decal &d = t->decals[0];
    EXPECT_EQ(d.x, 1);
    EXPECT_EQ(d.z, 2);
    // The 0.5 field is the angle, kept as its sine and cosine.
    EXPECT_FLOAT_EQ(d.sin_angle, sinf(0.5f));
    EXPECT_FLOAT_EQ(d.cos_angle, cosf(0.5f));
    EXPECT_EQ(d.length_ratio, 2);
    EXPECT_EQ(d.texture_name, "@skid.png");
    std::string out = dirs.temp.file("out");
    ASSERT_TRUE(write_decals(t, out.c_str()));
    // The angle goes back out as the 0.5 that was read.
    EXPECT_EQ(read_file_bytes(out), "[1.000000 2.000000] 0.500000 4.000000 2.000000 @skid.png\n");
    // With in-memory images a decal whose picture cannot be read is dropped.
    t->decals.clear();
    // skid.png was never written, so the decal cannot be loaded this time.
    read_decals(t, "@t/", SURFACE_TEXTURES_IMAGE);
    EXPECT_TRUE(t->decals.empty());
    delete t;
}

} // namespace
