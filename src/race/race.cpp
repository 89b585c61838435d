// The race record, the finishing rule and the race's hooks for the simulation.
#include "race/race.h"

#include "sim/bike.h"
#include "track/track.h"

RaceRecord race;

void clear_race_record()
{
    race.total_laps = LAPS_UNDETERMINED;
    for (GateHistory &history : race.gates)
        reset_gate_history(&history);
    sim_race.tick = 0;
    sim_race.start_tick = 0;
    sim_race.running = false;
    sim_race.has_finished = has_finished;
    sim_race.realign_target = race_realign_target;
}

GateHistory *slot_gates(int slot)
{
    return slot >= 0 && slot < MAX_SLOTS ? &race.gates[slot] : nullptr;
}

// The tick at which the first bike passed the race's final position, -1
// while nobody has (or while the lap count is open).
static int leader_finish_tick()
{
    const GateTables &t = track.gates;
    if (t.normal_lap <= 0 || race.total_laps <= 0 || race.total_laps >= LAPS_UNDETERMINED)
        return -1;
    int final_position = t.first_lap + (race.total_laps - 1) * t.normal_lap - 1;
    int first = -1;
    for (const GateHistory &history : race.gates) {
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
    if (history->finished)
        return true;
    const GateTables &t = track.gates;
    int laps = lap_of(history, nullptr);
    if (laps < 1)
        return false;
    bool finished = laps >= race.total_laps;
    int leader = leader_finish_tick();
    if (!finished && leader >= 0) {
        int lap_end = gate_tick(history, t.first_lap - 1 + (laps - 1) * t.normal_lap);
        finished = lap_end >= leader;
    }
    history->finished = finished;
    return finished;
}

bool race_realign_target(const Bike *bike, double target[3])
{
    const GateHistory *history = slot_gates(bike->slot_id);
    if (!history || history->passed < 1)
        return false;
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
    int result = check_gates(history, (float)p[0], (float)p[1], (float)p[2], sim_race.tick);
    if (result & LAP_COMPLETED)
        has_finished(bike);
    return result;
}
