// Starting a race: the robot order, the clock, the track, the line-up, the
// bikes on their starting positions and the starting gates; time-trial restarts.
#include <cmath>
#include <cstring>

#include "data/graphics_ops.h"
#include "data/image.h"
#include "data/model.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "platform/random.h"
#include "race/demo.h"
#include "race/off_course.h"
#include "race/race.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/ground.h"
#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr double STARTING_GATE_TILT = 0.5890486225480862;  // rad, a raised gate

void screen_text(const char *text)
{
    if (race_hooks.screen_text)
        race_hooks.screen_text(text);
}

// Touches the terrain: the contact joints made for the test are dropped at once.
bool touches_ground(Bike *bike, const Terrain *terrain)
{
    bool touching = bike_terrain_collision(bike, terrain) != 0;
    dJointGroupEmpty(sim_world.contact_group);
    return touching;
}

bool is_robot_kind(int kind)
{
    return kind == LINEUP_ROBOT || kind == LINEUP_ROBOT_125 || kind == LINEUP_ROBOT_250 ||
           kind >= LINEUP_ROBOT_NUMBER;
}

Bike *make_slot_bike(int slot, const RiderIdentity &rider)
{
    const char *skin[4];
    const std::string *names[4] = {&rider.gear, &rider.helmet, &rider.bike_graphics, &rider.wheel_graphics};
    for (int k = 0; k < 4; k++)
        skin[k] = names[k]->empty() ? nullptr : names[k]->c_str();
    return create_bike(rider.model.c_str(), slot, rider.number.c_str(), skin[0], skin[1], skin[2], skin[3]);
}

// The statue of a starting gate with its base orientation tilted about its
// own lateral axis by `angle`, the edge toward the riders (+z) rising.
void tilt_gate_statue(int object, float angle)
{
    std::vector<Statue> &statues = track.furniture.statues;
    if (object < 0 || object >= (int)statues.size())
        return;
    Statue &s = statues[object];
    float base[9];
    statue_orientation(track.terrain, s.x, s.z, s.angle, base);
    float c = cosf(angle), sn = -sinf(angle);
    const float rx[9] = {1, 0, 0, 0, c, -sn, 0, sn, c};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            s.orientation[i * 3 + j] = base[i * 3] * rx[j] + base[i * 3 + 1] * rx[3 + j] + base[i * 3 + 2] * rx[6 + j];
}

}  // namespace

void starting_place(int slot, double *x, double *z, double *heading)
{
    const std::vector<StartPosition> &starts = track.gates.starts;
    int g = (int)starts.size();
    if (g > 0) {
        const StartPosition &s = starts[slot % g];
        double row = slot / g + 1.0 / 16;
        *x = s.x + sin(s.heading) * row * 10;
        *z = s.z + cos(s.heading) * row * 10;
        *heading = s.heading;
        return;
    }
    // No starting positions: a row across the middle of the terrain.
    double middle = track.terrain ? track.terrain->extent / 2 : 0;
    *x = middle + (slot - MAX_SLOTS / 2) * 5.0;
    *z = middle;
    *heading = 0;
}

void shuffle_robot_order(int order[ROBOT_COUNT])
{
    for (int k = 0; k < ROBOT_COUNT; k++)
        order[k] = k;
    for (int i = ROBOT_COUNT - 1; i >= 1; i--) {
        int j = (int)((shared_random_next() / 65536u) % (uint32_t)i);
        int t = order[i];
        order[i] = order[j];
        order[j] = t;
    }
}

void raise_starting_gates()
{
    const std::vector<StartPosition> &starts = track.gates.starts;
    for (size_t g = 0; g < starts.size() && g < MAX_START_POSITIONS; g++) {
        race.gate_state[g] = 1;
        tilt_gate_statue(starts[g].object, (float)STARTING_GATE_TILT);
    }
}

void lower_starting_gates()
{
    const std::vector<StartPosition> &starts = track.gates.starts;
    for (size_t g = 0; g < starts.size() && g < MAX_START_POSITIONS; g++) {
        race.gate_state[g] = 0;
        tilt_gate_statue(starts[g].object, 0);
    }
}

void starting_gates_step()
{
    int tick = sim_race.tick;
    // Gates move only during the first ten seconds after the drop.
    if (tick > sim_race.start_tick + 10 * TICKS_PER_SECOND || tick <= sim_race.start_tick)
        return;
    const std::vector<StartPosition> &starts = track.gates.starts;
    for (size_t g = 0; g < starts.size() && g < MAX_START_POSITIONS; g++) {
        float &state = race.gate_state[g];
        int object = starts[g].object;
        if (!(state > 0))
            continue;
        // It falls on time even while bikes touch it: it is what holds them
        // back, and a bike pressed against it would keep it up for the race.
        state -= (float)(8 * SIM_STEP);
        if (state < 0)
            state = 0;
        tilt_gate_statue(object, state * (float)STARTING_GATE_TILT);
    }
}

void place_bike_on_ground(Bike *bike, double x, double z, double heading)
{
    bike_reset(bike);
    const double up[3] = {0, 1, 0};
    bike_rotate(bike, up, heading);
    double ground = track.terrain ? terrain_height_at(track.terrain, (float)x, (float)z) : 0;
    bike_translate(bike, x, ground, z);
    if (!track.terrain)
        return;
    // Bounded: a bike 64 ft up is free of any ground a track has.
    for (int k = 0; k < 256 && touches_ground(bike, track.terrain); k++)
        bike_translate(bike, 0, 0.25, 0);
}

bool race_reset(const int *lineup, bool playback, int record_mode, int length_ticks, int laps, int robot_skill)
{
    // 1. The points-series event in progress is recorded (as abandoned when
    // the race is not over).
    if (race_hooks.record_series)
        race_hooks.record_series();
    vark_log("Resetting race\n");
    screen_text("Resetting...");

    // 2. One seed for the whole race: the robot order, the start tick and
    // the solver's shuffling all follow from it.
    shared_random_seed((uint32_t)sim_race.tick);
    sim_reset_random();
    int robot_order[ROBOT_COUNT];
    shuffle_robot_order(robot_order);

    // 3. Riding lines learned so far are saved; the demos being recorded and
    // played are closed.
    screen_text("Remembering lines...");
    if (robot_hooks.lines_write)
        robot_hooks.lines_write();
    stop_recording();
    close_playback();

    // 4. The bikes go.
    vark_log("Deallocating bikes\n");
    screen_text("Cleaning up...");
    clear_race_record();
    vark_log("Finished deallocating bikes\n");
    memcpy(race.robot_order, robot_order, sizeof robot_order);

    // 5. The clock. A server's start tick arrives with the network client.
    race.length_ticks = length_ticks > 0 ? length_ticks : 0;
    race.laps = laps;
    race.five_seconds = 5 * TICKS_PER_SECOND;
    race.robot_skill = robot_skill;
    uint32_t r31 = shared_random_next() >> 1;
    sim_race.start_tick = (int)((13 + 2 * (r31 / 2147483648.0)) * TICKS_PER_SECOND);
    sim_race.tick = 0;
    race.time_trial = lineup == nullptr;

    // 6. Remote riders' identities are cleared here once the network client exists.
    // A local start rides by the default slow-rider rule; a server sends its own.
    clear_state_histories();
    reset_slow_rider_rule();

    // 7. The track; a demo's or a server's track replaces the choice once they exist.
    std::string demo_name = demo_settings.playback_file.empty() ? "@demos/default.zvdemo" : demo_settings.playback_file;
    demo_settings.playback_file.clear();
    if (playback && open_playback(demo_name.c_str())) {
        requested_track_id = demo_play.track;
        race.length_ticks = demo_play.length_ticks;
        race.laps = laps = demo_play.laps;
        sim_race.start_tick = demo_play.start_tick;
    }
    // Ruts from the last race changed the heights: the race starts on the pristine ground.
    if (!track.terrain || track.id != requested_track_id || track.terrain->modified != 0) {
        if (track.terrain)
            free_track();
        // A new generation of textures and models: what the new track (and
        // the bikes below) ask for again is kept, the rest is let go.
        load_generation++;
        texture_memory = 0;
        if (requested_track_id.empty() || !load_track()) {
            free_track();
            vark_log("race_reset: no track loaded\n");
            return false;
        }
        graphics_ops.purge_textures();
        purge_models();
    }
    reset_roost_particles();
    off_course_setup();

    // 8. The line-up: one human at most, the first followed.
    int kinds[MAX_SLOTS];
    if (race.time_trial) {
        for (int &k : kinds)
            k = LINEUP_EMPTY;
        kinds[0] = LINEUP_HUMAN;
    } else {
        memcpy(kinds, lineup, sizeof kinds);
    }
    race.followed_slot = -1;
    int human = -1;
    for (int s = 0; s < MAX_SLOTS; s++) {
        if (kinds[s] == LINEUP_HUMAN) {
            if (human < 0)
                human = s;
            else
                kinds[s] = LINEUP_EMPTY;
        }
        if (kinds[s] != LINEUP_EMPTY && race.followed_slot < 0)
            race.followed_slot = s;
    }
    if (human >= 0)
        race.followed_slot = human;
    if (race.followed_slot < 0 && !playback)
        kinds[0] = LINEUP_ROBOT, race.followed_slot = 0;

    // 9. The riding lines of the robot skill.
    screen_text("Analyzing lines...");
    if (robot_hooks.lines_read)
        robot_hooks.lines_read(robot_skill);

    // 10. The bikes, slot by slot.
    screen_text("Loading bikes...");
    int robot_cursor = 0;
    size_t next_demo_rider = 0;
    for (int s = 0; s < MAX_SLOTS; s++) {
        int personality = 0;
        int kind = kinds[s];
        RaceSlot &slot = race.slots[s];
        if (kind == LINEUP_HUMAN || kind == LINEUP_STAND_IN) {
            slot.rider = local_rider;
            if (kind == LINEUP_STAND_IN)
                slot.rider.number = std::to_string(s + 1);
            slot.controller = kind == LINEUP_HUMAN ? CONTROL_HUMAN : CONTROL_STAND_IN;
        } else if (is_robot_kind(kind)) {
            personality = robot_hooks.assign ? robot_hooks.assign(s, kind, &robot_cursor, &slot.rider) : 0;
            if (personality <= 0) {
                vark_log("race_reset: no robot rider for slot %d; it stays empty\n", s);
                continue;
            }
            slot.controller = CONTROL_ROBOT;
        } else if (playback && demo_play.file && next_demo_rider < demo_play.riders.size()) {
            // Server riders are created here once the network client exists.
            DemoRider &rider = demo_play.riders[next_demo_rider++];
            rider.slot = s;
            slot.rider = rider.rider;
            slot.controller = CONTROL_REPLAY;
        } else {
            continue;
        }
        // Room for 256 laps of four gates: passing a gate allocates nothing.
        race.gates[s].ticks.reserve(1024);
        slot.bike = make_slot_bike(s, slot.rider);
        if (!slot.bike) {
            vark_log("race_reset: cannot create '%s' for slot %d\n", slot.rider.model.c_str(), s);
            continue;
        }
        double x, z, heading;
        starting_place(s, &x, &z, &heading);
        place_bike_on_ground(slot.bike, x, z, heading);
        if (slot.controller == CONTROL_ROBOT && robot_hooks.placed)
            robot_hooks.placed(s, slot.bike, personality);
        // Replayed bikes are posed from their histories, never simulated.
        if (slot.controller == CONTROL_REPLAY)
            bike_deactivate(slot.bike);
        if (slot.controller == CONTROL_HUMAN) {
            const dReal *p = dBodyGetPosition(bike_frame_body(slot.bike));
            race.human_start[0] = (float)p[0], race.human_start[1] = (float)p[1], race.human_start[2] = (float)p[2];
        }
    }

    // 11. Fresh histories; recording, but never over the demo being played.
    clear_state_histories();
    // A time trial records its laps instead (a race recording here would be
    // stopped at once by the attempt's restart, leaving a demo of nothing).
    if (record_mode == 1 && !race.time_trial) {
        if (demo_play.file && demo_name == "@demos/default.zvdemo" && demo_settings.record_file.empty())
            post_message("Can't record and play from same file - recording disabled");
        else
            start_recording(false);
    }

    // 12. Texture memory: a diagnostic, for the log only.
    vark_log("%d MB texture memory used\n", (int)(texture_memory >> 20));

    // 13. Race length and the gates.
    if (race.length_ticks > 0) {
        race.total_laps = LAPS_UNDETERMINED;
        race.half_race_lap = LAPS_UNDETERMINED;
    } else {
        race.total_laps = laps;
        race.half_race_lap = (laps + 1) / 2;
    }
    // Touches belong to one race: a stale tick must not hold up a gate.
    for (Statue &statue : track.furniture.statues)
        statue.touched_tick = -1;
    if (race.time_trial)
        lower_starting_gates();
    else
        raise_starting_gates();
    sim_race.running = true;

    // 14. A time trial starts long after its gate dropped.
    if (race.time_trial) {
        sim_race.tick = TIME_TRIAL_START_TICK;
        restart_time_trial_attempt();
    }
    record_tick(true);
    playback_tick();
    update_running_order();
    if (race.followed_slot >= 0 && race.slots[race.followed_slot].bike &&
        race.slots[race.followed_slot].controller == CONTROL_HUMAN && race_hooks.apply_setup)
        race_hooks.apply_setup(race.slots[race.followed_slot].bike);
    if ((race.followed_slot < 0 || !race.slots[race.followed_slot].bike) && race.order_count > 0)
        race.followed_slot = race.order[0].slot;
    if (race_hooks.race_started)
        race_hooks.race_started(race.followed_slot);
    return true;
}

bool open_time_trial_ghost()
{
    std::string name = "@" + track.id + "/fastlap.zvdemo";
    if (!open_playback(name.c_str()))
        return false;
    demo_play.ghost = true;
    const GateTables &t = track.gates;
    int line = t.first_lap - 1 > 0 ? t.first_lap - 1 : 0;
    for (size_t r = 0; r < demo_play.riders.size() && 1 + r < MAX_SLOTS; r++) {
        int s = 1 + (int)r;
        RaceSlot &slot = race.slots[s];
        DemoRider &rider = demo_play.riders[r];
        slot.rider = rider.rider;
        slot.controller = CONTROL_REPLAY;
        reset_gate_history(&race.gates[s]);
        race.gates[s].ticks.reserve(1024);
        slot.bike = make_slot_bike(s, slot.rider);
        if (!slot.bike) {
            vark_log("time trial: cannot create the ghost's '%s'\n", slot.rider.model.c_str());
            slot.rider = RiderIdentity();
            slot.controller = CONTROL_HUMAN;
            continue;
        }
        rider.slot = s;
        bike_deactivate(slot.bike);
        set_gates_passed(&race.gates[s], line);
    }
    // The ghost's first states are read now: it is posed on the line next tick.
    playback_tick();
    return true;
}

void restart_time_trial_attempt()
{
    close_playback();
    stop_recording();
    release_slots(1);
    Bike *bike = race.slots[0].bike;
    const GateTables &t = track.gates;
    if (bike && !t.checkpoints.empty() && t.normal_lap > 0) {
        int position = t.first_lap - 2 > 0 ? t.first_lap - 2 : 0;
        const Checkpoint &g = t.checkpoints[gate_at_position(position)];
        place_bike_on_ground(bike, g.x, g.z, atan2(-g.dx, -g.dz));
        set_gates_passed(&race.gates[0], position);
    }
    race.last_lap_ticks = 0;
    update_running_order();
}
