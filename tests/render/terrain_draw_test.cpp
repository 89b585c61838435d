// Terrain drawing in a real context: choosing the composition kind, the
// software composition's two inner loops, the mesh from vertex arrays and in
// immediate mode, the texture cache filling and then resting, and pictures of
// rabbithill from above for each composition kind.
//
// The pictures go to $ZV_TERRAIN_SHOTS (a directory) when it is set, else to
// terrain_shots/ in the build tree:
//   ZV_TERRAIN_SHOTS=/tmp/shots build/tests/render/terrain_render_tests
#include "render/terrain_draw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "data/file_index.h"
#include "data/image.h"
#include "data/render_settings.h"
#include "data/search_path.h"
#include "platform/message_log.h"
#include "platform/window.h"
#include "render/gl_ops.h"
#include "render/ground_textures.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "render_test_util.h"  // test_log
#include "test_util.h"
#include "track/track.h"

namespace {

enum { WIDTH = 640, HEIGHT = 480 };

VarkWindow *context()
{
    static VarkWindow *window = [] {
        test_log_path();  // before anything is logged
        VarkWindow *w = vark_open_gl_window("Zorvex terrain test", WIDTH, HEIGHT, 24, 8, 24, 0, 0);
        if (w) {
            renderer_init();
            shaders_in_use = build_shaders();
            install_graphics_ops();
        }
        return w;
    }();
    return window;
}

struct ShippedData {
    TempDir home;
    ShippedData()
    {
        set_env("XDG_DATA_HOME", home.path.c_str());
        set_env("ZV_HOME", ZV_BUILD_DIR);
        data_search_path_reset();
        file_index_reset();
    }
};

// Loads a shipped track with a requested composition method.
bool load_shipped(const char *id, int method)
{
    static ShippedData data;
    if (find_tracks() <= 0)
        return false;
    free_track();
    track_texture_method = method;
    requested_track_id = id;
    return load_track() == 1;
}

// Camera at `position` turned by `yaw` about the vertical and pitched down by
// `pitch`; sets the GL matrices and the terrain's camera.
void look(Terrain &t, const float position[3], float yaw, float pitch)
{
    float cy = cosf(yaw), sy = sinf(yaw), cp = cosf(pitch), sp = sinf(pitch);
    // Columns: right, up, back (the view runs along -back).
    float back[3] = {sy * cp, -sp, cy * cp};
    float right[3] = {cy, 0, -sy};
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    float rotation[9] = {right[0], up[0], back[0], right[1], up[1], back[1], right[2], up[2], back[2]};
    set_terrain_camera(t, position, rotation);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    float near = 0.5f, far = 4000, aspect = (float)WIDTH / (float)HEIGHT, h = near * tanf(0.5f * 1.2f);
    glFrustum(-h * aspect, h * aspect, -h, h, near, far);
    glMatrixMode(GL_MODELVIEW);
    const float *axes[3] = {right, up, back};
    float m[16] = {};
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++)
            m[c * 4 + r] = axes[r][c];
        m[12 + r] = -(axes[r][0] * position[0] + axes[r][1] * position[1] + axes[r][2] * position[2]);
    }
    m[15] = 1;
    glLoadMatrixf(m);
}

// One frame as the scene would draw it; returns the pixels (RGB, bottom row first).
std::vector<uint8_t> frame(Terrain &t, const float position[3], float yaw, float pitch)
{
    look(t, position, yaw, pitch);
    update_ground_textures(t);
    glViewport(0, 0, WIDTH, HEIGHT);
    glClearColor(0.4f, 0.6f, 0.9f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    look(t, position, yaw, pitch);
    draw_terrain(t);
    std::vector<uint8_t> pixels((size_t)WIDTH * HEIGHT * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::string shot_path(const std::string &name)
{
    const char *dir = getenv("ZV_TERRAIN_SHOTS");
    std::string base = dir && *dir ? dir : std::string(ZV_BUILD_DIR) + "/terrain_shots";
    std::filesystem::create_directories(base);
    return base + "/" + name;
}

bool save_png(const std::string &path, const std::vector<uint8_t> &bottom_up)
{
    std::vector<uint8_t> top_down(bottom_up.size());
    size_t row = (size_t)WIDTH * 3;
    for (int y = 0; y < HEIGHT; y++)
        std::copy_n(bottom_up.begin() + (ptrdiff_t)(row * (HEIGHT - 1 - y)), row, top_down.begin() + (ptrdiff_t)(row * y));
    return write_png_rgb(path.c_str(), top_down.data(), WIDTH, HEIGHT);
}

// Share of pixels that are not the clear colour.
double ground_share(const std::vector<uint8_t> &pixels)
{
    size_t ground = 0;
    for (size_t k = 0; k < pixels.size(); k += 3)
        ground += !(pixels[k] == 102 && pixels[k + 1] == 153 && pixels[k + 2] == 230);
    return (double)ground / (double)(pixels.size() / 3);
}

const float above_track[3] = {1112, 0, 1412};

// The image and texture caches outlive every track; empty them before the
// process ends so the leak checker sees nothing left.
struct CacheCleanup : ::testing::Environment {
    void TearDown() override
    {
        free_track();
        free_image_cache();
        free_textures();
    }
};
const ::testing::Environment *const cleanup = ::testing::AddGlobalTestEnvironment(new CacheCleanup);

// First in this file: the renderer string is looked at once per run, by the
// first update of the ground textures.
TEST(TerrainWorkaround, TheNamedCardGetsLargeDecalsInPiecesWithTheSamePicture)
{
    ASSERT_NE(context(), nullptr);
    std::string real = renderer_info.renderer;
    renderer_info.renderer = "Mesa ATI Radeon X1270 stand-in";
    check_ground_workaround();
    renderer_info.renderer = real;
    EXPECT_TRUE(ground_decal_workaround);
    EXPECT_NE(test_log().find("Working around ATI Radeon X1270 bug\n"), std::string::npos);

    if (!renderer_info.framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    ASSERT_TRUE(load_shipped("rabbithill", TEXTURE_METHOD_DIRECT));
    Terrain &t = *track.terrain;
    ASSERT_FALSE(t.decals.empty());
    Decal wide = t.decals[0];
    wide.x = 300, wide.z = 300, wide.width = 600, wide.length_ratio = 0.5f;
    t.decals.push_back(wide);
    decal_index_insert(t, (int)t.decals.size() - 1);
    GroundJob job = {GROUND_BLOCK_LEVEL, 2 * t.lod.blocks + 2};  // under the decal's middle
    auto composed = [&] {
        compose_ground_texture(t, job);
        int side = t.ground_texture_size;
        std::vector<uint8_t> texels((size_t)side * side * 3);
        glBindTexture(GL_TEXTURE_2D, ground_job_texture(t, job));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    };
    std::vector<uint8_t> pieces = composed();
    ground_decal_workaround = false;
    std::vector<uint8_t> whole = composed();
    size_t differ = 0;
    int most = 0;
    for (size_t k = 0; k < whole.size(); k++) {
        int d = abs((int)whole[k] - (int)pieces[k]);
        differ += d != 0;
        most = std::max(most, d);
    }
    EXPECT_LE(most, 3);
    EXPECT_LT(differ, whole.size() / 100);
    free_track();
}

TEST(TerrainKind, RequestedMethodAndFramebufferObjectsGiveTheKind)
{
    struct Case {
        int requested;
        bool fbo;
        int size, kind, side;
    } cases[] = {
        {TEXTURE_METHOD_DIRECT, true, 512, 3, 512},  {TEXTURE_METHOD_DIRECT, false, 512, 1, 256},
        {TEXTURE_METHOD_COPY, true, 1024, 2, 256},   {TEXTURE_METHOD_COPY, false, 128, 2, 128},
        {TEXTURE_METHOD_SOFTWARE, true, 64, 1, 64},  {0, true, 128, 1, 128},
    };
    for (const Case &c : cases) {
        int side = 0;
        EXPECT_EQ(choose_composition_kind(c.requested, c.fbo, c.size, &side), c.kind) << c.requested << c.fbo;
        EXPECT_EQ(side, c.side) << c.requested << c.fbo;
    }
}

TEST(TerrainKind, HardwareDirectWithoutFramebufferObjectsComposesInMemory)
{
    ASSERT_NE(context(), nullptr);
    bool had = renderer_info.framebuffer_object;
    renderer_info.framebuffer_object = false;
    clear_message_log();
    ASSERT_TRUE(load_shipped("arenacross", TEXTURE_METHOD_DIRECT));
    renderer_info.framebuffer_object = had;
    Terrain &t = *track.terrain;
    EXPECT_EQ(t.composition_kind, TEXTURE_METHOD_SOFTWARE);
    // A diagnostic: said in the log, kept off the player's screen.
    EXPECT_NE(test_log().find("Terrain texture rendering with TexSubImage\n"), std::string::npos);
    EXPECT_EQ(message_log_line(0), nullptr);
    // The surfaces came as images in memory for it.
    EXPECT_NE(t.surfaces[0].image, nullptr);
    free_track();
}

TEST(TerrainCompose, VectorLoopsGiveTheSameBytes)
{
    ASSERT_NE(context(), nullptr);
    ASSERT_TRUE(load_shipped("rabbithill", TEXTURE_METHOD_SOFTWARE));
    Terrain &t = *track.terrain;
    ASSERT_EQ(t.composition_kind, TEXTURE_METHOD_SOFTWARE);
    std::vector<GroundJob> jobs;
    t.lod.camera[0] = 600, t.lod.camera[2] = 900;
    plan_ground_update(t, &jobs);
    for (int level = 0; level <= GROUND_BLOCK_LEVEL; level++)
        for (int side : {32, 128, 256}) {
            GroundJob job = {level, level == GROUND_BLOCK_LEVEL ? 5 : 6};
            std::vector<uint8_t> scalar, wide;
            compose_ground_software(t, job, side, false, &scalar);
            compose_ground_software(t, job, side, true, &wide);
            ASSERT_EQ(scalar, wide) << "level " << level << " side " << side;
            long sum = 0;
            for (uint8_t v : scalar)
                sum += v;
            EXPECT_GT(sum / (long)scalar.size(), 20) << "level " << level;  // ground, not black
        }
    // Decals with numbers no sensible file holds are left out or painted
    // within the texture, never outside it.
    ASSERT_FALSE(t.decals.empty());
    Decal garbage[] = {t.decals[0], t.decals[0], t.decals[0]};
    garbage[0].x = NAN;
    garbage[1].x = 100, garbage[1].z = 100, garbage[1].width = 1e30f;
    garbage[2].x = 1e38f, garbage[2].z = -1e38f, garbage[2].width = 3e38f, garbage[2].length_ratio = 1e10f;
    for (const Decal &d : garbage) {
        t.decals.push_back(d);
        decal_index_insert(t, (int)t.decals.size() - 1);
    }
    for (int level : {0, (int)GROUND_BLOCK_LEVEL}) {
        std::vector<uint8_t> out;
        compose_ground_software(t, GroundJob{level, 0}, 64, true, &out);
        EXPECT_EQ(out.size(), 64u * 64 * 3);
    }
    free_track();
}

// With a "Shaders" method and dynamic lighting the ground gets normal and
// specular textures and is lit per pixel by the "terrain" program.
TEST(TerrainNormals, DynamicLightingComposesNormalAndSpecularTextures)
{
    ASSERT_NE(context(), nullptr);
    if (!shaders_in_use || !renderer_info.framebuffer_object)
        GTEST_SKIP() << "no shaders or framebuffer objects";
    ASSERT_TRUE(load_shipped("rabbithill", TEXTURE_METHOD_DIRECT));
    // The track's lighting is read before its terrain: turn dynamic lighting on
    // and load the terrain again.
    track.lighting.dynamic_lighting = 1;
    terrain_shader_method = 1;
    free_terrain(track.terrain);
    ASSERT_EQ(load_terrain(track.terrain, "@rabbithill/", TEXTURE_METHOD_DIRECT), 1);
    terrain_shader_method = 0;
    Terrain &t = *track.terrain;
    ASSERT_EQ(t.normal_map_flag, 1);
    ASSERT_EQ(t.lod.block_normal.size(), t.lod.block_colour.size());
    ASSERT_NE(t.lod.windows[0].specular[0], 0u);
    float position[3] = {above_track[0], 0, above_track[2]};
    position[1] = terrain_height_at(&t, position[0], position[2]) + 60;
    std::vector<uint8_t> pixels;
    for (int k = 0; k < 120; k++) {
        look(t, position, 0.4f, -0.45f);
        float sun[4] = {0.4f, 0.8f, 0.3f, 0}, ambient[4] = {0.45f, 0.45f, 0.45f, 1}, white[4] = {1, 1, 1, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, white);
        glLightfv(GL_LIGHT0, GL_SPECULAR, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, white);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        glFogf(GL_FOG_DENSITY, 0);  // the programs always fog; the scene sets the real density
        pixels = frame(t, position, 0.4f, -0.45f);
    }
    EXPECT_GT(ground_share(pixels), 0.6);
    EXPECT_TRUE(save_png(shot_path("rabbithill_normals.png"), pixels));
    // A normal texture holds the terrain's normals: mostly up (green high,
    // red and blue near the middle) rather than the placeholder checker.
    std::vector<uint8_t> texels((size_t)t.ground_texture_size * t.ground_texture_size * 3);
    glBindTexture(GL_TEXTURE_2D, t.lod.block_normal[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    long red = 0, blue = 0;
    for (size_t k = 0; k < texels.size(); k += 3)
        red += texels[k], blue += texels[k + 2];
    long count = (long)texels.size() / 3;
    EXPECT_NEAR(red / count, 128, 40);
    EXPECT_NEAR(blue / count, 128, 40);
    free_track();
}

// The copy method reads the frame buffer's corner: its textures are never
// larger than the window the track is loaded in.
TEST(TerrainKind, CopiedTexturesFitTheWindow)
{
    ASSERT_NE(context(), nullptr);
    int size = render_settings.ground_texture_size;
    render_settings.ground_texture_size = 256;
    glViewport(0, 0, 100, 90);
    bool loaded = load_shipped("arenacross", TEXTURE_METHOD_COPY);
    glViewport(0, 0, WIDTH, HEIGHT);
    render_settings.ground_texture_size = size;
    ASSERT_TRUE(loaded);
    EXPECT_EQ(track.terrain->composition_kind, TEXTURE_METHOD_COPY);
    EXPECT_EQ(track.terrain->ground_texture_size, 64);
    free_track();
}

class TerrainPictures : public ::testing::TestWithParam<int> {};

// Each kind fills its cache one texture per frame and then rests; the
// picture is ground over most of the view, and saved for a look.
TEST_P(TerrainPictures, RabbithillFromAbove)
{
    ASSERT_NE(context(), nullptr);
    int method = GetParam();
    ASSERT_TRUE(load_shipped("rabbithill", method));
    Terrain &t = *track.terrain;
    if (method == TEXTURE_METHOD_DIRECT && !renderer_info.framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    EXPECT_EQ(t.composition_kind, method);
    float position[3] = {above_track[0], 0, above_track[2]};
    position[1] = terrain_height_at(&t, position[0], position[2]) + 60;
    int frames = 0, composed = 0;
    std::vector<uint8_t> pixels = frame(t, position, 0.4f, -0.45f);
    int blocks = t.lod.blocks * t.lod.blocks;
    EXPECT_EQ(t.lod.textures_composed, blocks + 1);
    do {
        composed = t.lod.textures_composed;
        pixels = frame(t, position, 0.4f, -0.45f);
        ASSERT_LE(t.lod.textures_composed - composed, 1);
        ASSERT_LT(++frames, 200);
    } while (t.lod.textures_composed > composed);
    for (int k = 0; k < 10; k++)
        frame(t, position, 0.4f, -0.45f);
    EXPECT_EQ(t.lod.textures_composed, composed);
    EXPECT_GT(t.lod.ground_triangles, 1000);
    EXPECT_GT(ground_share(pixels), 0.6);
    static const char *const names[] = {"", "software", "copy", "fbo"};
    EXPECT_TRUE(save_png(shot_path(std::string("rabbithill_") + names[method] + ".png"), pixels));

    if (method == TEXTURE_METHOD_DIRECT) {
        // The mesh itself, for a look at its levels of detail.
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        std::vector<uint8_t> mesh = frame(t, position, 0.4f, -0.45f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        EXPECT_TRUE(save_png(shot_path("rabbithill_mesh.png"), mesh));
    }

    // Immediate mode draws the same picture.
    render_settings.no_vertex_arrays = 1;
    std::vector<uint8_t> immediate = frame(t, position, 0.4f, -0.45f);
    render_settings.no_vertex_arrays = 0;
    EXPECT_TRUE(immediate == pixels);

    // Deforming the ground recomposes what lies under it, one texture a
    // frame: in memory just the textures over the stamp, the other kinds
    // everything over the refreshed shading texture.
    int before = t.lod.textures_composed;
    terrain_stamp(&t, position[0], position[2] - 30, 4, -1.5f);
    frames = 0;
    do {
        composed = t.lod.textures_composed;
        update_terrain_lod(t);
        frame(t, position, 0.4f, -0.45f);
        ASSERT_LE(t.lod.textures_composed - composed, 1);
        ASSERT_LT(++frames, 200);
    } while (t.lod.textures_composed > composed || frames < 3);
    EXPECT_GT(t.lod.textures_composed, before);
    if (method == TEXTURE_METHOD_SOFTWARE) {
        EXPECT_LE(t.lod.textures_composed - before, 6);
    }

    // The finish line, painted in from the decals.
    ASSERT_FALSE(t.decals.empty());
    const Decal &line = t.decals[0];
    float near_line[3] = {line.x + 6, terrain_height_at(&t, line.x + 6, line.z + 10) + 8, line.z + 10};
    for (int k = 0; k < 120; k++)
        frame(t, near_line, 0.55f, -0.6f);
    EXPECT_TRUE(save_png(shot_path(std::string("rabbithill_finish_") + names[method] + ".png"),
                         frame(t, near_line, 0.55f, -0.6f)));

    free_track();
}

// Mean colour of the pixels in columns x0..x1, rows y0..y1 (bottom first).
void mean_colour(const std::vector<uint8_t> &pixels, int x0, int x1, int y0, int y1, double rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++)
            for (int c = 0; c < 3; c++)
                rgb[c] += pixels[((size_t)y * WIDTH + x) * 3 + c];
    for (int c = 0; c < 3; c++)
        rgb[c] /= (double)(x1 - x0 + 1) * (y1 - y0 + 1);
}

// Past the heightfield the ground runs on at the edge's heights to the
// horizon: a rider 150 ft beyond the edge looking out sees ground below the
// horizon and nothing above it; one on the edge looking along it sees the
// same ground on both sides of it.
TEST_P(TerrainPictures, GroundRunsOnPastTheEdge)
{
    ASSERT_NE(context(), nullptr);
    int method = GetParam();
    if (method == TEXTURE_METHOD_DIRECT && !renderer_info.framebuffer_object)
        GTEST_SKIP() << "no framebuffer objects";
    ASSERT_TRUE(load_shipped("rabbithill", method));
    Terrain &t = *track.terrain;
    float out[3] = {-150, 0, 1024};
    out[1] = terrain_height_at(&t, out[0], out[2]) + 6;
    std::vector<uint8_t> pixels;
    for (int k = 0; k < 40; k++)
        pixels = frame(t, out, (float)M_PI / 2, 0);  // looking along -x
    static const char *const names[] = {"", "software", "copy", "fbo"};
    EXPECT_TRUE(save_png(shot_path(std::string("rabbithill_beyond_edge_") + names[method] + ".png"), pixels));
    auto clear = [&](int x, int y) {
        const uint8_t *p = &pixels[((size_t)y * WIDTH + x) * 3];
        return p[0] == 102 && p[1] == 153 && p[2] == 230;
    };
    int holes = 0, above = 0;
    for (int y = 0; y < HEIGHT; y++)
        for (int x = 0; x < WIDTH; x++) {
            if (y < HEIGHT / 2 - 2)
                holes += clear(x, y);
            else if (y > HEIGHT / 2 + 2)
                above += !clear(x, y);
        }
    EXPECT_EQ(holes, 0) << "pixels below the horizon without ground";
    EXPECT_EQ(above, 0) << "pixels above the horizon with something drawn";

    // Standing on the edge x = 0, looking along it (+z) and down: the held
    // ground on the left, the terrain on the right, of one colour.
    float edge[3] = {0, 0, 1024};
    edge[1] = terrain_height_at(&t, edge[0], edge[2]) + 8;
    for (int k = 0; k < 40; k++)
        pixels = frame(t, edge, (float)M_PI, -0.5f);
    EXPECT_TRUE(save_png(shot_path(std::string("rabbithill_along_edge_") + names[method] + ".png"), pixels));
    EXPECT_GT(ground_share(pixels), 0.85);
    double left[3], right[3];
    mean_colour(pixels, 0, WIDTH / 2 - 40, 0, HEIGHT / 3, left);
    mean_colour(pixels, WIDTH / 2 + 40, WIDTH - 1, 0, HEIGHT / 3, right);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(left[c], right[c], 30) << "channel " << c;
    free_track();
}

INSTANTIATE_TEST_SUITE_P(Kinds, TerrainPictures,
                         ::testing::Values(TEXTURE_METHOD_SOFTWARE, TEXTURE_METHOD_COPY, TEXTURE_METHOD_DIRECT));

}  // namespace
