// Frames per second of the race scene with 40 bikes on rabbithill, offscreen
// (llvmpipe without a GPU), along a fixed camera path round the field, at
// 640x480 and 1280x720; and where the time goes: the same path without the
// bikes, and without anything but the sky.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "core/cameras.h"
#include "core/main_loop.h"
#include "data/model.h"
#include "data/render_settings.h"
#include "platform/window.h"
#include "race/race.h"
#include "render/frame.h"
#include "render/gl_ops.h"
#include "render/renderer.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/texture.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/roost.h"
#include "track/track.h"

namespace {

constexpr int FRAMES = 90;  // per measurement: one turn round the field

// The middle of the field.
void field_centre(double centre[3])
{
    double sum[3] = {0, 0, 0};
    int n = 0;
    for (const RaceSlot &slot : race.slots)
        if (slot.bike) {
            const dReal *p = dBodyGetPosition(bike_frame_body(slot.bike));
            for (int k = 0; k < 3; k++)
                sum[k] += p[k];
            n++;
        }
    for (int k = 0; k < 3; k++)
        centre[k] = n ? sum[k] / n : 0;
}

// Frames per second along the path: a circle of radius 35 at 12 above the
// field; `steps` race ticks are run before each frame (a race at 60 frames a
// second runs two or three).
double measure(VarkWindow *window, int width, int height, const double centre[3], SceneCounters *counters,
               int steps = 0)
{
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < FRAMES; f++) {
        for (int k = 0; k < steps; k++)
            world_step();
        VarkFrame *frame = vark_begin_frame(window);
        if (!frame)
            return 0;
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, width, height);
        frame_clear(width, height);
        double a = 2 * std::numbers::pi * f / FRAMES;
        TrackCamera cam = {(float)(centre[0] + 35 * std::sin(a)), (float)(centre[1] + 12),
                           (float)(centre[2] + 35 * std::cos(a)), 0, 0, 0, 0, 75, 0};
        const float controls[CONTROL_COUNT] = {};
        const double still[3] = {0, 0, 0};
        aim_camera(&cam, controls, true, centre, still, true);
        CameraPose pose;
        aim_camera_pose(cam, &pose);
        set_projection(width, height, pose.fov);
        draw_scene(pose.position, pose.matrix, pose.fov, -1, 0);
        glDisable(GL_SCISSOR_TEST);
        glFinish();
        vark_end_frame(window);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *counters = scene_counters;
    return FRAMES / seconds;
}

}  // namespace

int main()
{
    setenv("ZV_HOME", ZV_BUILD_DIR, 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    char home[] = "/tmp/zvbench-XXXXXX";
    if (mkdtemp(home))
        setenv("XDG_DATA_HOME", home, 1);
    VarkWindow *window = vark_open_gl_window("Zorvex scene bench", 1280, 720, 32, 0, 24, 0, 0);
    if (!window) {
        fprintf(stderr, "bench_scene: no GL window\n");
        return 1;
    }
    renderer_init();
    shaders_in_use = build_shaders();
    install_graphics_ops();
    frame_gl_setup(false);
    if (!sim_world_create())
        return 1;
    robot_install();
    requested_track_id = "rabbithill";
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (int s = 0; s < 40; s++)
        lineup[s] = LINEUP_ROBOT;
    sim_race.tick = 1;
    if (!race_reset(lineup.data(), false, 0, 0, 3, 1)) {
        fprintf(stderr, "bench_scene: cannot load rabbithill from %s\n", ZV_BUILD_DIR);
        return 1;
    }
    // Three seconds after the drop: the field still together.
    while (sim_race.tick < sim_race.start_tick + 3 * TICKS_PER_SECOND)
        world_step();
    double centre[3];
    field_centre(centre);

    SceneCounters c;
    measure(window, 1280, 720, centre, &c);  // fills the ground textures
    double small = measure(window, 640, 480, centre, &c);
    double large = measure(window, 1280, 720, centre, &c);
    printf("fps_640x480_40bikes=%.1f\n", small);
    printf("fps_1280x720_40bikes=%.1f\n", large);
    printf("model_triangles_per_frame_40bikes=%d\n", c.model_polygons);
    // The same without shader programs: fixed-function lighting, skinning on the CPU.
    shaders_in_use = false;
    printf("fps_1280x720_40bikes_fixed_function=%.1f\n", measure(window, 1280, 720, centre, &c));
    shaders_in_use = true;
    printf("billboards_per_frame=%d\n", c.billboards);

    // The race going on while it is drawn: without dirt and ruts, then with
    // the default roost and full erosion (particles drawn, ground worn and
    // its textures composed again).
    int frequency = render_settings.roost_frequency;
    render_settings.roost_frequency = 0;
    render_settings.erosion_rate = 0;
    double racing = measure(window, 1280, 720, centre, &c, 2);
    render_settings.roost_frequency = frequency;
    render_settings.erosion_rate = 100;
    double roost = measure(window, 1280, 720, centre, &c, 2);
    render_settings.erosion_rate = 0;
    printf("fps_1280x720_40bikes_racing=%.1f\n", racing);
    printf("fps_1280x720_40bikes_roost=%.1f\n", roost);
    printf("roost_to_racing_fps_ratio=%.3f\n", roost / racing);
    printf("roost_particles_drawn=%d\n", roost_active_count());

    // Where the time goes: the field taken away, then the track's furniture.
    std::vector<Bike *> bikes(MAX_SLOTS);
    for (int s = 0; s < MAX_SLOTS; s++)
        bikes[(size_t)s] = race.slots[s].bike, race.slots[s].bike = nullptr;
    double no_bikes = measure(window, 1280, 720, centre, &c);
    printf("fps_1280x720_no_bikes=%.1f\n", no_bikes);
    Furniture furniture;
    std::swap(furniture, track.furniture);
    double ground_only = measure(window, 1280, 720, centre, &c);
    std::swap(furniture, track.furniture);
    printf("fps_1280x720_sky_and_ground=%.1f\n", ground_only);
    printf("ms_per_frame_1280x720_bikes=%.2f\n", 1000 / large - 1000 / no_bikes);
    printf("ms_per_frame_1280x720_furniture=%.2f\n", 1000 / no_bikes - 1000 / ground_only);
    printf("ms_per_frame_1280x720_sky_and_ground=%.2f\n", 1000 / ground_only);
    for (int s = 0; s < MAX_SLOTS; s++)
        race.slots[s].bike = bikes[(size_t)s];

    clear_race_record();
    free_track();
    sim_world_destroy();
    free_model_cache();
    destroy_shaders();
    remove_graphics_ops();
    free_textures();
    vark_close_gl_window(window);
    return 0;
}
