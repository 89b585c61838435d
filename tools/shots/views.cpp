// The game's own views, drawn through its view and scene code after robots
// raced on a track: title, the robot behind the menu, the start from the
// rider's eyes, the chase view on a jump and the TV view.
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

bool airborne(const Bike *bike)
{
    return bike->wheels[0].depth <= 0 && bike->wheels[1].depth <= 0 && bike->crash_timer <= 0;
}

// Height of the bike's frame above the ground.
double clearance(const Bike *bike)
{
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    return p[1] - terrain_height_at(track.terrain, (float)p[0], (float)p[2]);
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

    // The robot in slot 0 behind the menu, a few seconds after the drop.
    if (!start_first_race(track_name, nullptr)) {
        fprintf(stderr, "zorvex-shots: can't race on '%s'\n", track_name);
        shots->failed = true;
        sim_world_destroy();
        return;
    }
    state.view_mode = VIEW_RIDER;
    state.followed_slot = 0;
    run_ticks(sim_race.start_tick - sim_race.tick + 6 * TICKS_PER_SECOND);
    shoot_view(shots, state, "view-menu.png");

    // A full gate: the start from the eyes of a rider in the middle of it.
    for (int s = 0; s < MAX_SLOTS; s++)
        game_race.lineup[s] = s < 40 ? LINEUP_ROBOT : LINEUP_EMPTY;
    race_reset(game_race.lineup, false, 0, 0, 3, 1);
    state.followed_slot = 19;
    run_ticks(sim_race.start_tick - sim_race.tick - TICKS_PER_SECOND);
    shoot_view(shots, state, "view-start-eyes.png");
    run_ticks(TICKS_PER_SECOND + TICKS_PER_SECOND / 2);
    shoot_view(shots, state, "view-start-eyes-drop.png");

    // The chase view of the first robot high in the air at speed.
    state.view_mode = VIEW_CHASE;
    int found = -1;
    for (int tick = 0; tick < 90 * TICKS_PER_SECOND && found < 0; tick++) {
        world_step();
        for (int s = 0; s < 40 && found < 0; s++) {
            const Bike *bike = race.slots[s].bike;
            if (bike && airborne(bike) && speed_of(bike) > 35 && clearance(bike) > 4.5)
                found = s;
        }
    }
    if (found < 0) {
        fprintf(stderr, "zorvex-shots: no robot jumped on '%s'\n", track_name);
        found = race.order_count > 0 ? race.order[0].slot : 0;
    }
    state.followed_slot = found;
    shoot_view(shots, state, "view-chase-jump.png");

    // The TV view following the leader, the camera chosen by its gate.
    state.view_mode = VIEW_TV;
    state.followed_slot = race.order_count > 0 ? race.order[0].slot : 0;
    state.tv_camera = 0;
    tv_state = TvState{};
    tv_state.automatic = true;
    float controls[CONTROL_COUNT] = {};
    for (int tick = 0; tick < 2 * TICKS_PER_SECOND; tick++) {
        world_step();
        const Bike *bike = race.slots[state.followed_slot].bike;
        if (!bike)
            break;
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

    clear_race_record();
    free_track();
    sim_world_destroy();
}
