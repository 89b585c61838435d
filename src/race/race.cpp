// The race record, the finishing rule and the race's hooks for the simulation.
#include "race/race.h"

#include "race/off_course.h"
#include "sim/bike.h"
#include "track/track.h"

// The one race record: clear_race_record empties it and race_reset fills it again.
RaceRecord race;
RaceHooks race_hooks;
RobotHooks robot_hooks;
// The default menu identity. Empty skin fields mean the model's own skins (make_slot_bike passes
// them as null).
RiderIdentity local_rider = {"crf450(2013)", "1", "Rider", "", "", "", ""};

void release_slots(int first)
{
    // A negative first is clamped to 0. An emptied slot ends with no bike, the human controller
    // and a blank identity, so callers must test slot.bike rather than the controller.
    for (int s = first < 0 ? 0 : first; s < MAX_SLOTS; s++) {
        RaceSlot &slot = race.slots[s];
        if (slot.bike)
            destroy_bike(slot.bike);
        slot.bike = nullptr;
        slot.controller = CONTROL_HUMAN;
        slot.rider = RiderIdentity();
    }
}

void clear_race_record()
{
    // Bikes are destroyed first, while the dynamics world still exists.
    release_slots(0);
    // With the lap count undetermined, leader_finish_tick returns -1 and laps >= total_laps cannot
    // hold, so no bike finishes until race_reset sets total_laps.
    race.total_laps = LAPS_UNDETERMINED;
    for (GateHistory &history : race.gates)
        reset_gate_history(&history);
    race.length_ticks = 0;
    race.laps = 0;
    race.half_race_lap = LAPS_UNDETERMINED;
    race.five_seconds = 5 * TICKS_PER_SECOND;
    race.time_trial = false;
    race.online = false;
    race.robot_skill = 0;
    race.followed_slot = -1;
    for (int k = 0; k < ROBOT_COUNT; k++)
        race.robot_order[k] = k;
    race.order_count = 0;
    race.final_count = 0;
    race.over = false;
    race.results_written = false;
    for (int s = 0; s < MAX_SLOTS; s++) {
        race.order[s] = race.final_order[s] = OrderEntry{0, 0, 0};
        race.penalty[s] = 0;
    }
    for (float &state : race.gate_state)
        state = 0;
    race.best_lap_ticks = race.last_lap_ticks = 0;
    race.trial_laps[0] = race.trial_laps[1] = 0;
    race.human_start[0] = race.human_start[1] = race.human_start[2] = 0;
    race.hold_ticks = 0;
    race.pair_touches = race.statue_touches = 0;
    off_course_reset();
    sim_race.tick = 0;
    sim_race.start_tick = 0;
    sim_race.running = false;
    // The simulation consults these two hooks, so they must be set again after every clear.
    sim_race.has_finished = has_finished;
    sim_race.realign_target = race_realign_target;
}

GateHistory *slot_gates(int slot)
{
    // A slot outside 0..159 gives null; callers treat that as "no timing".
    return slot >= 0 && slot < MAX_SLOTS ? &race.gates[slot] : nullptr;
}

// The tick at which the first bike passed the race's final position, -1
// while nobody has (or while the lap count is open).
static int leader_finish_tick()
{
    const GateTables &t = track.gates;
    if (t.normal_lap <= 0 || race.total_laps <= 0 || race.total_laps >= LAPS_UNDETERMINED)
        return -1;
    // The zero-based position whose passing completes the last lap. For example, first_lap 5,
    // normal_lap 4 and 3 laps give 5 + 8 - 1 = 12, the 13th gate passed.
    int final_position = t.first_lap + (race.total_laps - 1) * t.normal_lap - 1;
    int first = -1;
    for (const GateHistory &history : race.gates) {
        // gate_tick is negative for a position not yet passed, which the tick >= 0 test skips.
        int tick = gate_tick(&history, final_position);
        if (tick >= 0 && (first < 0 || tick < first))
            first = tick;
    }
    return first;
}

bool has_finished(const Bike *bike)
{
    GateHistory *history = slot_gates(bike->slot_id);
    if (!history)
        return false;
    // The flag is sticky, so later calls return at once.
    if (history->finished)
        return true;
    const GateTables &t = track.gates;
    int laps = lap_of(history, nullptr);
    // Before its first completed lap a bike cannot finish, even after the leader has.
    if (laps < 1)
        return false;
    bool finished = laps >= race.total_laps;
    int leader = leader_finish_tick();
    if (!finished && leader >= 0) {
        // This is the tick of the gate that ended this bike's latest lap. With first_lap 5,
        // normal_lap 4 and laps 2 it is position 8, and the bike has finished if it got there at
        // or after the leader's finish.
        int lap_end = gate_tick(history, t.first_lap - 1 + (laps - 1) * t.normal_lap);
        finished = lap_end >= leader;
    }
    // A false result is stored too, so the test is repeated until it turns true.
    history->finished = finished;
    return finished;
}

bool race_realign_target(const Bike *bike, double target[3])
{
    const GateHistory *history = slot_gates(bike->slot_id);
    // A history with no gate passed has no next gate to aim at.
    if (!history || history->passed < 1)
        return false;
    // The zero-based position equal to the count passed is the next gate to pass.
    int gate = gate_at_position(history->passed);
    if (gate < 0 || gate >= (int)track.gates.checkpoints.size())
        return false;
    const Checkpoint &g = track.gates.checkpoints[gate];
    target[0] = g.x, target[1] = g.y, target[2] = g.z;
    return true;
}

int race_check_gates(const Bike *bike)
{
    GateHistory *history = slot_gates(bike->slot_id);
    if (!history)
        return 0;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    // The test runs at the chassis body's position, converted to float, against the race clock.
    int result = check_gates(history, (float)p[0], (float)p[1], (float)p[2], sim_race.tick);
    if (result & LAP_COMPLETED)
        has_finished(bike);
    return result;
}
