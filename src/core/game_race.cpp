// The race in the game's main loop: the first race, the loop's race hooks
// and the local rider's inputs.
#include "core/game_race.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>

#include "core/cameras.h"
#include "core/game_lists.h"
#include "platform/message_log.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/state_history.h"
#include "render/terrain_draw.h"
#include "sim/bike.h"
#include "sound/slot_sounds.h"
#include "track/track.h"
#include "ui/game_ui.h"
#include "ui/menu_items.h"
#include "ui/menus.h"

GameRace game_race = {{}, 0, 1000, 0};

namespace {

bool valid_slot(int slot)
{
    return slot >= 0 && slot < MAX_SLOTS;
}

// The local rider's inputs on the human's bike, every tick.
void human_control(int slot, Bike *bike)
{
    if (race.slots[slot].controller != CONTROL_HUMAN)
        return;
    const RiderInputs &in = loop_state.inputs;
    bike_set_steer(bike, in.steer);
    bike_set_throttle(bike, in.throttle);
    bike_set_front_brake(bike, in.front_brake);
    bike_set_rear_brake(bike, in.rear_brake);
    bike_set_clutch(bike, in.clutch);
    bike_set_sit(bike, in.sit_dab);
    bike_set_back_up(bike, in.back_up);
    bike_set_lean(bike, in.lean);
    bike_shift(bike, in.shift);
}

bool track_is_loaded()
{
    return track.terrain != nullptr;
}

// The race runs on a loaded track only: before the first race there is
// nothing (not even a dynamics world) to step.
void step_world()
{
    if (track.terrain && sim_world.world)
        world_step();
}

bool slot_has_bike(int slot)
{
    return valid_slot(slot) && race.slots[slot].bike != nullptr;
}

bool slot_is_local(int slot)
{
    return slot_has_bike(slot) && race.slots[slot].controller == CONTROL_HUMAN;
}

void refresh_followed(LoopState *state)
{
    if (slot_has_bike(state->followed_slot))
        return;
    // The followed rider left: follow the leader, else the first bike there is.
    if (race.order_count > 0) {
        state->followed_slot = race.order[0].slot;
        return;
    }
    for (int s = 0; s < MAX_SLOTS; s++)
        if (race.slots[s].bike) {
            state->followed_slot = s;
            return;
        }
}

int running_order(int *slots, int capacity)
{
    int count = std::min(race.order_count, capacity);
    for (int i = 0; i < count; i++)
        slots[i] = race.order[i].slot;
    return count;
}

void skip(int seconds)
{
    skip_replay(seconds);
}

bool time_trial()
{
    return race.time_trial;
}

int camera_count()
{
    return (int)track.furniture.cameras.size();
}

void tv_controls(LoopState *state, const float controls[CONTROL_COUNT], bool toggle)
{
    Bike *bike = followed_bike(state);
    TvInputs in = {};
    in.controls = controls;
    in.toggle_automatic = toggle;
    in.broadcast = slot_is_local(state->followed_slot);
    // Not ticked last tick (the view was just entered) or another rider:
    // the camera is taken afresh rather than turned slowly from its old aim.
    if (state->followed_slot != tv_state.followed || state->simulated_time - tv_state.last_tick_time > 1.5 * SIM_STEP)
        tv_state.shown_camera = -2;
    tv_state.followed = state->followed_slot;
    tv_state.last_tick_time = state->simulated_time;
    if (bike) {
        in.passed = race.gates[state->followed_slot].passed;
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
        for (int k = 0; k < 3; k++) {
            in.target[k] = p[k];
            in.velocity[k] = state->paused ? 0 : v[k];
        }
    }
    tv_camera_tick(&tv_state, &state->tv_camera, in, track.terrain);
}

void warp_restart()
{
    if (race.order_count == 0 || race.total_laps >= LAPS_UNDETERMINED)
        return;
    if (lap_of(&race.gates[race.order[0].slot], nullptr) < race.total_laps)
        return;
    int rotated[MAX_SLOTS];
    for (int s = 0; s < MAX_SLOTS; s++)
        rotated[(s + 1) % MAX_SLOTS] = game_race.lineup[s];
    memcpy(game_race.lineup, rotated, sizeof rotated);
    race_reset(game_race.lineup, false, 0, game_race.length_ticks, game_race.laps, game_race.robot_skill);
}

void update_terrain()
{
    if (track.terrain)
        update_terrain_lod(*track.terrain);
}

} // namespace

bool race_slot_is_local(int slot)
{
    return slot_is_local(slot);
}

Bike *followed_bike(const LoopState *state)
{
    return slot_has_bike(state->followed_slot) ? race.slots[state->followed_slot].bike : nullptr;
}

bool start_playback(const PlaybackStart &start)
{
    for (int &kind : game_race.lineup)
        kind = LINEUP_EMPTY;
    bool against = start.mode == PLAYBACK_RACE_AGAINST;
    if (against)
        game_race.lineup[std::clamp(start.human_slot, 0, MAX_SLOTS - 1)] = LINEUP_HUMAN;
    demo_settings.playback_file = start.file ? start.file : "";
    std::string file = demo_settings.playback_file;
    // Until the demo's header says otherwise.
    game_race.length_ticks = 0;
    game_race.laps = 10;
    game_race.robot_skill = start.robot_skill;
    if (!race_reset(game_race.lineup, true, against ? start.record : 0, game_race.length_ticks, game_race.laps,
                    game_race.robot_skill))
        return false;
    game_race.laps = race.laps;
    game_race.length_ticks = race.length_ticks;
    if (!demo_play.file)
        post_messagef("Can't play demo \"%.900s\"", file.c_str());
    // race_started has followed the race's followed slot: the player when
    // racing against the demo, else the first replayed rider, whom the
    // chase camera shows best.
    if (!against)
        loop_state.view_mode = VIEW_CHASE;
    return true;
}

void play_menu_demo(const char *data_name, int mode)
{
    std::string file = std::string("@") + (data_name ? data_name : "");
    // The race being recorded now is finished first (saved under its name),
    // so that it is played whole and from where it was saved.
    if (recording() && demo_record_name() == file) {
        stop_recording();
        file = last_recording_name();
    }
    settings_to_local_rider();
    int human = 0;
    for (int g = 0; g < GATE_ITEM_COUNT; g++)
        if (settings.choices[ITEM_GATE_FIRST + g] == GATE_HUMAN) {
            human = g;
            break;
        }
    // A demo that cannot be played leaves the race on the menu's track.
    requested_track_id = chosen_track(&settings);
    PlaybackStart start = {file.c_str(), mode, human, settings.choices[ITEM_RECORD_DEMO],
                           settings.choices[ITEM_ROBOT_SKILL]};
    start_playback(start);
}

std::string recording_save_name(const struct tm &when, const std::string &track)
{
    char stamp[64];
    snprintf(stamp, sizeof stamp, "%04d-%02d-%02d_%02d-%02d-%02d", when.tm_year + 1900, when.tm_mon + 1,
             when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    // The track's directory name, kept to characters any file system takes.
    std::string base = std::string(stamp) + "_";
    for (char c : track.substr(0, 64))
        base += (isalnum((unsigned char)c) || c == '-' || c == '.') ? c : '_';
    std::string name = base + ".zvdemo";
    for (int n = 2; n < 1000 && demo_exists(("@demos/" + name).c_str()); n++)
        name = base + "-" + std::to_string(n) + ".zvdemo";
    return name;
}

bool start_first_race(const char *start_track, const char *demo_file)
{
    requested_track_id = start_track ? start_track : "";
    if (demo_file) {
        PlaybackStart start = {demo_file, PLAYBACK_ONLY, 0, 0, game_race.robot_skill};
        if (!start_playback(start))
            return false;
        loop_state.followed_slot = race.followed_slot >= 0 ? race.followed_slot : 0;
        return true;
    }
    if (!start_track)
        return false;
    for (int &kind : game_race.lineup)
        kind = LINEUP_EMPTY;
    game_race.lineup[0] = LINEUP_ROBOT;  // the rider seen behind the title menu
    game_race.length_ticks = 0;
    game_race.laps = 1000;
    if (!race_reset(game_race.lineup, false, 0, game_race.length_ticks, game_race.laps, game_race.robot_skill))
        return false;
    loop_state.followed_slot = race.followed_slot >= 0 ? race.followed_slot : 0;
    return true;
}

// The free camera starts 5 above the followed bike, looking the way it heads.
static void place_free_camera(int followed)
{
    Bike *bike = followed >= 0 && followed < MAX_SLOTS ? race.slots[followed].bike : nullptr;
    if (!bike)
        return;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    double x[3], y[3], z[3];
    frame_axes(bike, x, y, z);
    TrackCamera &cam = tv_state.free_camera;
    cam.x = (float)p[0], cam.y = (float)p[1] + 5, cam.z = (float)p[2];
    cam.yaw = (float)std::atan2(-z[0], -z[2]);
    cam.pitch = 0;
    cam.yaw_rate = cam.pitch_rate = 0;
    tv_state.dolly_speed = 0;
}

// Every race start, from the menus or the series as well as the first one:
// the view follows the race's followed slot (the player when there is one),
// not whoever the previous race left it on.
static void race_started(int followed)
{
    if (followed >= 0 && followed < MAX_SLOTS)
        loop_state.followed_slot = followed;
    place_free_camera(followed);
    // A race recording is saved under its date and track when it ends,
    // unless the player names it ("/namedemo") before then. A runner's
    // fixed record file keeps its name.
    if (recording() && !race.time_trial && demo_settings.record_file.empty() && demo_settings.save_name.empty()) {
        time_t now = time(nullptr);
        struct tm local = {};
        localtime_r(&now, &local);
        demo_settings.save_name = recording_save_name(local, track.id);
    }
}

void install_game_race()
{
    menu_state.actions.play_demo = play_menu_demo;
    menu_state.actions.list_demos = list_current_demos;
    race_hooks.control = human_control;
    race_hooks.engine_sounds = update_engine_sounds;
    race_hooks.race_started = race_started;
}

void set_race_hooks(LoopHooks *hooks)
{
    hooks->world_step = step_world;
    hooks->track_loaded = track_is_loaded;
    hooks->slot_has_bike = slot_has_bike;
    hooks->slot_is_local = slot_is_local;
    hooks->refresh_followed = refresh_followed;
    hooks->running_order = running_order;
    hooks->skip_replay = skip;
    hooks->time_trial = time_trial;
    hooks->restart_time_trial_attempt = restart_time_trial_attempt;
    hooks->track_camera_count = camera_count;
    hooks->tv_controls = tv_controls;
    hooks->warp_restart = warp_restart;
    hooks->update_terrain = update_terrain;
}
