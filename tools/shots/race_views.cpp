// The race on screen: the heads-up display over a race (the pitboard and
// dashboard of a key-pressing stand-in, its suspension graph, the final
// results of robots), dirt thrown by a
// spinning rear wheel, and a corner before and after ten laps of robots with
// erosion on.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/cameras.h"
#include "core/game_race.h"
#include "core/game_view.h"
#include "core/main_loop.h"
#include "data/render_settings.h"
#include "race/race.h"
#include "render/frame.h"
#include "render/hud.h"
#include "render/scene.h"
#include "platform/window.h"
#include "render/terrain_draw.h"
#include "robot/robot.h"
#include "shots.h"
#include "sim/bike.h"
#include "sim/roost.h"
#include "sim/suspension.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// A race of `count` robots on the requested track, from a fixed seed.
bool start_robot_race(int count, int laps)
{
    int lineup[MAX_SLOTS];
    for (int s = 0; s < MAX_SLOTS; s++)
        lineup[s] = s < count ? LINEUP_ROBOT : LINEUP_EMPTY;
    clear_race_record();
    free_track();
    sim_race.tick = 11;
    return race_reset(lineup, false, 0, 0, laps, 2);
}

// The view of `state` with the heads-up display over it: the followed
// bike's dashboard with the lean indicator, and the suspension graph when
// one is given.
void shoot_with_hud(Shots *shots, const LoopState &state, const char *file_name,
                    const SuspensionGraph *graph = nullptr)
{
    if (!begin_shot(shots))
        return;
    int width = shots->width * SUPERSAMPLE, height = shots->height * SUPERSAMPLE;
    draw_game_view(&state, width, height);
    set_overlay_projection(width, height, (float)scene_settings.field_of_view);
    HudView view = {};
    view.followed = state.followed_slot;
    view.tv_view = state.view_mode == VIEW_TV;
    view.status.show_time = true;
    view.dashboard = hud_dashboard(race.slots[state.followed_slot].bike, true);
    view.graph = graph != nullptr;
    view.graph_data = graph;
    draw_hud(view);
    end_shot(shots, file_name);
}

// A camera at `eye` looking at `target`; `settle` frames are drawn first and
// thrown away, so the ground's mesh and textures catch up as in play.
void shoot_from(Shots *shots, const double eye[3], const double target[3], float fov, const char *file_name,
                int settle = 0)
{
    TrackCamera cam = {(float)eye[0], (float)eye[1], (float)eye[2], 0, 0, 0, 0, fov, 0};
    const float controls[CONTROL_COUNT] = {};
    const double still[3] = {0, 0, 0};
    aim_camera(&cam, controls, true, target, still, true);
    CameraPose pose;
    aim_camera_pose(cam, &pose);
    for (int frame = 0; frame <= settle; frame++) {
        if (!begin_shot(shots))
            return;
        set_projection(shots->width * SUPERSAMPLE, shots->height * SUPERSAMPLE, pose.fov);
        draw_scene(pose.position, pose.matrix, pose.fov, -1, 0);
        if (frame < settle)
            vark_end_frame(shots->window);
    }
    end_shot(shots, file_name);
}

}  // namespace

void shoot_race_views(Shots *shots, const char *track_name)
{
    if (!sim_world_create()) {
        fprintf(stderr, "zorvex-shots: can't create the dynamics world\n");
        shots->failed = true;
        return;
    }
    robot_install();
    install_game_race();

    // The pitboard half a minute into a race of eight.
    requested_track_id = track_name;
    if (!start_stand_in_race(8, 1)) {
        fprintf(stderr, "zorvex-shots: can't race on '%s'\n", track_name);
        shots->failed = true;
        sim_world_destroy();
        return;
    }
    while (sim_race.tick < sim_race.start_tick + 30 * TICKS_PER_SECOND)
        world_step();
    LoopState state;
    state.view_mode = VIEW_CHASE;
    state.followed_slot = race.order_count > 2 ? race.order[2].slot : 0;
    shoot_with_hud(shots, state, "hud-pitboard.png");
    // Two more seconds of the same rider's suspension, one sample a tick.
    {
        static SuspensionGraph graph;
        suspension_graph_clear(&graph);
        for (int k = 0; k < GRAPH_SAMPLES; k++) {
            world_step();
            if (const Bike *bike = race.slots[state.followed_slot].bike) {
                float samples[6];
                suspension_samples(bike, samples);
                suspension_graph_push(&graph, samples);
            }
        }
        shoot_with_hud(shots, state, "hud-graph.png", &graph);
    }

    // A two-lap race of robots to its end: the final results, with best laps.
    start_robot_race(8, 2);
    int limit = sim_race.start_tick + 15 * 60 * TICKS_PER_SECOND;
    while (!race.over && sim_race.tick < limit)
        world_step();
    printf("race views: results %s after %.0f s of racing\n", race.over ? "final" : "not final",
           (sim_race.tick - sim_race.start_tick) * SIM_STEP);
    state.followed_slot = race.over && race.final_count > 0 ? race.final_order[0].slot : state.followed_slot;
    shoot_with_hud(shots, state, "hud-results.png");

    // Roost: one bike held by its front brake, the rear wheel spun in first gear.
    start_stand_in_race(1, 1);
    race_hooks.control = [](int, Bike *bike) {
        bike_set_clutch(bike, 1);
        if (bike->gear == 0)
            bike_set_gear(bike, 1);
        bike_set_throttle(bike, 1);
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 0);
        bike_set_steer(bike, (float)(3 * bike_lean_angle(bike)));
    };
    for (int k = 0; k < TICKS_PER_SECOND * 3 / 2; k++)
        world_step();
    if (const Bike *bike = race.slots[0].bike) {
        double x[3], y[3], z[3];
        frame_axes(bike, x, y, z);
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        // From behind and to the left, where the dirt flies.
        double eye[3] = {p[0] + 9 * z[0] - 7 * x[0], p[1] + 3.5, p[2] + 9 * z[2] - 7 * x[2]};
        double target[3] = {p[0] + 2 * z[0], p[1], p[2] + 2 * z[2]};
        printf("race views: %d particles in flight behind the spinning wheel\n", roost_active_count());
        shoot_from(shots, eye, target, 60, "roost-spin.png");
    }

    // Ruts: ten laps of six robots with erosion on, then the most worn corner
    // (the gate of the lap with the most ground moved within 25 ft), drawn
    // on the worn ground and on the ground as it was.
    float erosion = render_settings.erosion_rate;
    render_settings.erosion_rate = 100;
    start_robot_race(6, 10);
    Terrain &ground = *track.terrain;
    std::vector<float> pristine = ground.heights;
    limit = sim_race.start_tick + 45 * 60 * TICKS_PER_SECOND;
    while (!race.over && sim_race.tick < limit)
        world_step();
    std::vector<float> worn = ground.heights;
    int laps = race.order_count > 0 ? lap_of(&race.gates[race.order[0].slot], nullptr) : 0;
    double dig = 0, pile = 0;
    int changed = 0;
    for (size_t k = 0; k < pristine.size(); k++) {
        double d = worn[k] - pristine[k];
        dig = std::min(dig, d), pile = std::max(pile, d);
        changed += std::fabs(d) > 1.0 / 12;
    }
    printf("race views: ruts after %.0f s, leader's laps %d; deepest %.2f ft, highest %.2f ft, %d points moved "
           "over an inch\n",
           (sim_race.tick - sim_race.start_tick) * SIM_STEP, laps, dig, pile, changed);
    int corner = -1;
    double most = 0;
    int n = ground.grid_size;
    for (int k = 0; k < (int)track.gates.checkpoints.size(); k++) {
        const Checkpoint &c = track.gates.checkpoints[k];
        int ci = (int)(c.x * ground.inverse_spacing), cj = (int)(c.z * ground.inverse_spacing);
        int reach = (int)(25 * ground.inverse_spacing);
        double moved = 0;
        for (int j = std::max(0, cj - reach); j <= std::min(n - 1, cj + reach); j++)
            for (int i = std::max(0, ci - reach); i <= std::min(n - 1, ci + reach); i++)
                moved += std::fabs(worn[(size_t)j * n + i] - pristine[(size_t)j * n + i]);
        if (moved > most)
            most = moved, corner = k;
    }
    if (corner >= 0) {
        const Checkpoint &c = track.gates.checkpoints[corner];
        double target[3] = {c.x, terrain_height_at(&ground, c.x, c.z), c.z};
        double eye[3] = {c.x + 16, target[1] + 14, c.z + 16};
        printf("race views: most worn gate %d at %.0f, %.0f\n", corner, c.x, c.z);
        // The mesh and the ground textures catch up as they would over the
        // next seconds of play.
        refresh_terrain_lod(ground);
        shoot_from(shots, eye, target, 70, "ruts-corner-after.png", 90);
        ground.heights = pristine;
        terrain_relight(&ground, 0, 0, n - 1, n - 1);
        refresh_terrain_lod(ground);
        shoot_from(shots, eye, target, 70, "ruts-corner-before.png", 90);
        ground.heights = worn;
        terrain_relight(&ground, 0, 0, n - 1, n - 1);
    }
    render_settings.erosion_rate = erosion;
    clear_race_record();
    sim_world_destroy();
}
