// Terrain drawing benchmarks on rabbithill in an offscreen window: ground
// triangles per frame along a camera path, textures composed per frame once
// the cache is filled, and the time to compose one ground texture for each
// composition kind the driver offers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "data/file_index.h"
#include "data/render_settings.h"
#include "data/search_path.h"
#include "platform/window.h"
#include "render/gl_ops.h"
#include "render/ground_textures.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/terrain_draw.h"
#include "track/terrain.h"
#include "track/track.h"

// Camera along a loop over the terrain, looking along the loop and down.
static void camera_at(Terrain &t, int frame)
{
    // The angle grows by 0.004 radians a frame, so the 2000-frame path covers 8 radians, a little
    // more than one loop. The camera circles the centre at 0.35 of the extent.
    float a = (float)frame * 0.004f, e = t.extent;
    float position[3] = {e * (0.5f + 0.35f * sinf(a)), 0, e * (0.5f + 0.35f * cosf(a))};
    // The eye sits six units above the ground directly under it.
    position[1] = terrain_height_at(&t, position[0], position[2]) + 6;
    // Yaw runs a quarter turn ahead of the loop angle, which points back along the circle's
    // tangent, (cos a, -sin a). The negative pitch tilts the view down.
    float yaw = a + 1.5707963f, pitch = -0.2f;
    float cy = cosf(yaw), sy = sinf(yaw), cp = cosf(pitch), sp = sinf(pitch);
    float back[3] = {sy * cp, -sp, cy * cp}, right[3] = {cy, 0, -sy};
    // up is back × right. back and right are unit length and perpendicular, since their dot
    // product cancels to zero, so the three vectors form an orthonormal frame.
    float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                   back[0] * right[1] - back[1] * right[0]};
    // Stored row by row, with right, up and back as the columns.
    float rotation[9] = {right[0], up[0], back[0], right[1], up[1], back[1], right[2], up[2], back[2]};
    set_terrain_camera(t, position, rotation);
}

int main()
{
    // The last argument 0 keeps a video driver that the caller already set. ZV_HOME is always
    // replaced, so data comes from the build directory.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ZV_HOME", ZV_BUILD_DIR, 1);
    VarkWindow *window = vark_open_gl_window("Zorvex terrain bench", 640, 480, 24, 8, 24, 0, 0);
    if (!window) {
        fprintf(stderr, "no GL window\n");
        return 1;
    }
    // Renderer, shaders and graphics ops are set up before the search path and track list, and are
    // torn down in reverse order at the end.
    renderer_init();
    shaders_in_use = build_shaders();
    install_graphics_ops();
    data_search_path_reset();
    file_index_reset();
    if (find_tracks() <= 0) {
        fprintf(stderr, "no tracks in %s\n", ZV_BUILD_DIR);
        return 1;
    }
    // Indexed by the method value itself, so this order must follow the values of the
    // TEXTURE_METHOD constants.
    static const char *const kind_names[] = {"", "software", "copy", "fbo"};
    for (int method : {TEXTURE_METHOD_DIRECT, TEXTURE_METHOD_COPY, TEXTURE_METHOD_SOFTWARE}) {
        // The method is set before each load. The loaded terrain's composition_kind then tells
        // which kind the driver actually gave.
        track_texture_method = method;
        requested_track_id = "rabbithill";
        auto load_start = std::chrono::steady_clock::now();
        if (load_track() != 1) {
            fprintf(stderr, "rabbithill does not load\n");
            return 1;
        }
        std::chrono::duration<double, std::milli> load_ms = std::chrono::steady_clock::now() - load_start;
        Terrain &t = *track.terrain;
        if (t.composition_kind != method) {
            free_track();
            continue;  // not offered by this driver
        }
        const char *name = kind_names[method];
        printf("terrain_load_ms_%s=%.1f\n", name, load_ms.count());

        // Fill the cache at the start of the path, then ride it.
        camera_at(t, 0);
        // composed starts at -1, so the first frame always runs. If counts go 0, 12, 20, 20, the
        // loop stops after the quiet third frame, with frames_to_fill = 3.
        int frames_to_fill = 0, composed = -1;
        while (composed != t.lod.textures_composed && frames_to_fill < 1000) {
            composed = t.lod.textures_composed;
            update_terrain_lod(t);
            update_ground_textures(t);
            draw_terrain(t);
            frames_to_fill++;
        }
        long triangles = 0;
        // Triangles are summed over the path and averaged at the end. most_composed keeps the
        // largest number composed in any one frame.
        int most_composed = 0, path_frames = 2000;
        auto path_start = std::chrono::steady_clock::now();
        // The path starts at frame 0, the point where the cache was filled.
        for (int frame = 0; frame < path_frames; frame++) {
            camera_at(t, frame);
            int before = t.lod.textures_composed;
            update_terrain_lod(t);
            update_ground_textures(t);
            draw_terrain(t);
            triangles += t.lod.ground_triangles;
            most_composed = std::max(most_composed, t.lod.textures_composed - before);
        }
        std::chrono::duration<double, std::milli> path_ms = std::chrono::steady_clock::now() - path_start;
        // Static, so the figures without a method name print once, for the first method the driver
        // offers.
        static bool first = true;
        if (first) {
            printf("ground_triangles_per_frame=%ld\n", triangles / path_frames);
            // The error bounds of a whole 1025 x 1025 terrain, as at load.
            auto start = std::chrono::steady_clock::now();
            t.change_counter++;
            terrain_lod_step(t, -1);
            std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
            printf("terrain_error_bounds_ms=%.1f\n", ms.count());
            first = false;
        }
        printf("terrain_frames_to_fill_%s=%d\n", name, frames_to_fill);
        printf("ground_textures_composed_max_per_frame_%s=%d\n", name, most_composed);
        printf("terrain_update_and_draw_ms_%s=%.3f\n", name, path_ms.count() / path_frames);

        // One texture of each level, composed again and again.
        for (int level = 0; level <= GROUND_BLOCK_LEVEL; level++) {
            GroundJob job = {level, level == GROUND_BLOCK_LEVEL ? 0 : 5};
            double ms = time_ground_composition(t, job, level == GROUND_BLOCK_LEVEL ? 10 : 40);
            printf("terrain_compose_ms_%s_level%d=%.3f\n", name, level, ms);
        }
        if (method == TEXTURE_METHOD_SOFTWARE) {
            // The wide runs repeat level 0 and the block level with render_settings.mmx set. It is
            // cleared afterwards so no later composition inherits it.
            render_settings.mmx = 1;
            GroundJob job = {0, 5};
            printf("terrain_compose_ms_software_wide_level0=%.3f\n", time_ground_composition(t, job, 40));
            job = {GROUND_BLOCK_LEVEL, 0};
            printf("terrain_compose_ms_software_wide_level6=%.3f\n", time_ground_composition(t, job, 10));
            render_settings.mmx = 0;
        }
        // Freed on each pass so that the next method loads its own terrain.
        free_track();
    }
    remove_graphics_ops();
    destroy_shaders();
    vark_close_gl_window(window);
    return 0;
}
