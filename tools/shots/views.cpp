// The game's own views, drawn through its view and scene code after robots
// raced on a track: title, the robot behind the menu, the start from the
// rider's eyes, the chase view on a jump and the TV view.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/cameras.h"
#include "core/game_output.h"
#include "core/game_race.h"
#include "core/game_view.h"
#include "core/main_loop.h"
#include "race/race.h"
#include "render/scene.h"
#include "render/texture.h"
#include "robot/robot.h"
#include "shots.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

void shoot_view(Shots *shots, const LoopState &state, const char *file_name)
{
    if (!begin_shot(shots))
        return;
    draw_game_view(&state, shots->width * SUPERSAMPLE, shots->height * SUPERSAMPLE);
    end_shot(shots, file_name);
}

void run_ticks(int ticks)
{
    for (int k = 0; k < ticks; k++)
        world_step();
}

double speed_of(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// How far the lower tyre is off the ground (0 on the ground or crashed).
double wheels_clearance(const Bike *bike)
{
    if (bike->crash_timer > 0)
        return 0;
    double lowest = 1e9;
    for (int w = 0; w < 2; w++) {
        const dReal *p = dBodyGetPosition(bike->bodies[w == 0 ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL]);
        double radius = bike->wheels[w].major_radius + bike->wheels[w].minor_radius;
        lowest = std::min(lowest, p[1] - radius - terrain_height_at(track.terrain, (float)p[0], (float)p[2]));
    }
    return std::max(lowest, 0.0);
}

} // namespace

void shoot_game_views(Shots *shots, const char *track_name)
{
    if (!sim_world_create()) {
        fprintf(stderr, "zorvex-shots: can't create the dynamics world\n");
        shots->failed = true;
        return;
    }
    robot_install();
    install_game_race();

    game_output.hud.title = load_texture("!@title.png");
    LoopState state;
    state.view_mode = VIEW_TITLE;
    if (!begin_shot(shots))
        return;
    draw_game_view(&state, shots->width * SUPERSAMPLE, shots->height * SUPERSAMPLE);
    end_shot(shots, "view-title.png");

    // The robot in slot 0 behind the menu, two seconds after the drop.
    if (!start_first_race(track_name, nullptr)) {
        fprintf(stderr, "zorvex-shots: can't race on '%s'\n", track_name);
        shots->failed = true;
        sim_world_destroy();
        return;
    }
    state.view_mode = VIEW_RIDER;
    state.followed_slot = 0;
    run_ticks(sim_race.start_tick - sim_race.tick + 2 * TICKS_PER_SECOND);
    shoot_view(shots, state, "view-menu.png");

    // A full gate of expert robots, as a race from the menus has: the start
    // from a rider's eyes in the middle. (Forty key-pressing stand-ins piled
    // up in the first turns.)
    start_stand_in_race(40, 3, LINEUP_ROBOT, 2);
    state.followed_slot = 19;
    run_ticks(sim_race.start_tick - sim_race.tick - TICKS_PER_SECOND);
    shoot_view(shots, state, "view-start-eyes.png");
    run_ticks(TICKS_PER_SECOND + TICKS_PER_SECOND / 2);
    shoot_view(shots, state, "view-start-eyes-drop.png");
    run_ticks(20 * TICKS_PER_SECOND);

    // The TV view following the leading rider who is on his bike, the camera
    // chosen by his gate: taken once the camera has followed one upright
    // rider for two seconds (within 20 s; a fall starts the count again
    // with the next rider in the order).
    auto riding_leader = [] {
        for (int i = 0; i < race.order_count; i++) {
            const Bike *bike = race.slots[race.order[i].slot].bike;
            if (bike && bike->crash_timer == 0)
                return race.order[i].slot;
        }
        return race.order_count > 0 ? race.order[0].slot : 0;
    };
    state.view_mode = VIEW_TV;
    state.followed_slot = riding_leader();
    state.tv_camera = 0;
    tv_state = TvState{};
    tv_state.automatic = true;
    float controls[CONTROL_COUNT] = {};
    for (int tick = 0, upright = 0; tick < 20 * TICKS_PER_SECOND && upright < 2 * TICKS_PER_SECOND; tick++) {
        world_step();
        const Bike *bike = race.slots[state.followed_slot].bike;
        if (!bike || bike->crash_timer > 0) {
            state.followed_slot = riding_leader();
            upright = 0;
            continue;
        }
        upright = std::fabs(bike_lean_angle(bike)) < 0.6 ? upright + 1 : 0;
        TvInputs in = {};
        in.controls = controls;
        in.passed = race.gates[state.followed_slot].passed;
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
        for (int k = 0; k < 3; k++)
            in.target[k] = p[k], in.velocity[k] = v[k];
        tv_camera_tick(&tv_state, &state.tv_camera, in, track.terrain);
    }
    shoot_view(shots, state, "view-tv.png");

    // The chase view of one expert robot alone (no pile-ups; the stand-ins
    // ride too slowly to leave the ground) on a jump at speed: the moment in
    // its first 90 s when it is highest off the ground, or else climbs a
    // jump's face fastest. The race runs twice from the same seed, the first
    // time to find the moment, the second to stop there.
    int best_tick = -1;
    double best = 0, top_speed = 0;
    for (int run = 0; run < 2; run++) {
        start_stand_in_race(1, 3, LINEUP_ROBOT, 2);
        if (run == 0) {
            while (sim_race.tick < sim_race.start_tick + 90 * TICKS_PER_SECOND) {
                world_step();
                const Bike *bike = race.slots[0].bike;
                if (!bike || bike->crash_timer > 0)
                    continue;
                top_speed = std::max(top_speed, speed_of(bike));
                // Off the ground counts most, then climbing a face fast.
                double climb = dBodyGetLinearVel(bike_frame_body(bike))[1];
                double score = 10 * wheels_clearance(bike) + climb;
                if (speed_of(bike) > 20 && score > best)
                    best = score, best_tick = sim_race.tick;
            }
        } else {
            run_ticks(best_tick - sim_race.tick);
        }
    }
    state.view_mode = VIEW_CHASE;
    state.followed_slot = 0;
    const Bike *jumper = race.slots[0].bike;
    // A robot is seen by the orbit camera, which a player swings round with
    // the steering keys: here it stands behind the bike.
    if (jumper) {
        double x[3], y[3], z[3];
        frame_axes(jumper, x, y, z);
        state.orbit_angle = std::atan2(z[0], z[2]);
    }
    printf("views: top speed %.0f ft/s; chase shot at race time %.2f s, %.0f ft/s, climbing %.1f ft/s, wheels %.1f ft "
           "above the ground\n",
           top_speed, (sim_race.tick - sim_race.start_tick) * SIM_STEP, jumper ? speed_of(jumper) : 0.0,
           jumper ? (double)dBodyGetLinearVel(bike_frame_body(jumper))[1] : 0.0,
           jumper ? wheels_clearance(jumper) : 0.0);
    shoot_view(shots, state, "view-chase-jump.png");

    // Into the sun from beside the leader: the lens flare over the sky.
    {
        const float *sun = track.lighting.sun_vector;
        const Bike *bike = race.slots[state.followed_slot].bike;
        const dReal *p = bike ? dBodyGetPosition(bike_frame_body(bike)) : nullptr;
        TrackCamera cam = {p ? (float)p[0] : 0, p ? (float)p[1] + 6 : 10, p ? (float)p[2] : 0, 0, 0, 0, 0, 75, 0};
        // Aimed a little below the sun, so that it stands in the picture's upper part.
        const double at[3] = {cam.x + sun[0] * 100, cam.y + sun[1] * 100 - 25, cam.z + sun[2] * 100};
        const double still[3] = {0, 0, 0};
        aim_camera(&cam, controls, true, at, still, true);
        CameraPose pose;
        aim_camera_pose(cam, &pose);
        if (begin_shot(shots)) {
            set_projection(shots->width * SUPERSAMPLE, shots->height * SUPERSAMPLE, pose.fov);
            draw_scene(pose.position, pose.matrix, pose.fov, state.followed_slot, 0);
            end_shot(shots, "view-sun.png");
        }
    }

    clear_race_record();
    free_track();
    sim_world_destroy();
    install_game_race();
}
