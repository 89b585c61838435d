// The running order, the race length of a minutes race, the end of the race
// and the cutting penalties of the final order.
#include <algorithm>

#include "race/race.h"
#include "race/results.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

// Insertion sort: the order changes by a place or two between gates, and it
// needs no scratch.
void sort_order(OrderEntry *entries, int count)
{
    for (int i = 1; i < count; i++) {
        OrderEntry e = entries[i];
        int k = i;
        while (k > 0 && order_before(e, entries[k - 1])) {
            entries[k] = entries[k - 1];
            k--;
        }
        entries[k] = e;
    }
}

bool timing_active()
{
    return !track.gates.checkpoints.empty() && track.gates.normal_lap > 0 && track.gates.first_lap > 0;
}

// The earliest tick at which anybody passed sequence position p, -1 when nobody has.
int earliest_passing(int position)
{
    int earliest = -1;
    for (const GateHistory &history : race.gates) {
        int t = gate_tick(&history, position);
        if (t >= 0 && (earliest < 0 || t < earliest))
            earliest = t;
    }
    return earliest;
}

// A minutes race: the half-distance lap, and once time is up, the lap count
// that ends the race "laps" laps after the first lap the leader completes
// after the time.
void minutes_rules()
{
    const GateTables &t = track.gates;
    int tick = sim_race.tick, start = sim_race.start_tick;
    int leader_laps = race.order_count > 0 ? lap_of(&race.gates[race.order[0].slot], nullptr) : 0;
    if (race.half_race_lap == LAPS_UNDETERMINED && tick >= start + race.length_ticks / 2)
        race.half_race_lap = leader_laps + 1;
    int end = start + race.length_ticks;
    if (tick < end || !timing_active())
        return;
    for (int o = std::max(1, std::min(leader_laps - 1, race.total_laps));; o++) {
        int passed = earliest_passing(t.first_lap + (o - 1) * t.normal_lap - 1);
        if (passed < 0)
            return;
        if (passed >= end) {
            race.total_laps = std::min(race.total_laps, o + race.laps);
            return;
        }
        race.total_laps = std::max(race.total_laps, o + race.laps + 1);
    }
}

// Seconds a rider needs from sequence position a (-1: the start) to r without
// skipping: per rider averaged over its laps, then over the riders; 0 riders -> -1.
double field_time(int a, int r)
{
    const GateTables &t = track.gates;
    int span = r - a;
    double sum = 0;
    int riders = 0;
    for (int s = 0; s < MAX_SLOTS; s++) {
        if (!race.slots[s].bike)
            continue;
        const GateHistory &h = race.gates[s];
        double rider_sum = 0;
        int laps = 0;
        // In normal laps the same stretch comes round every N positions.
        int first = a, step = 0;
        if (a >= t.first_lap) {
            first = t.first_lap + (a - t.first_lap) % t.normal_lap;
            step = t.normal_lap;
        }
        for (int from = first; from + span < h.passed; from += step) {
            bool complete = true;
            for (int p = from < 0 ? 0 : from; p <= from + span && complete; p++)
                complete = gate_tick(&h, p) >= 0;
            if (complete) {
                int begin = from < 0 ? sim_race.start_tick : gate_tick(&h, from);
                rider_sum += (double)(gate_tick(&h, from + span) - begin) / TICKS_PER_SECOND;
                laps++;
            }
            if (step == 0)
                break;
        }
        if (laps > 0) {
            sum += rider_sum / laps;
            riders++;
        }
    }
    return riders > 0 ? sum / riders : -1;
}

// A replayed rider whose last recorded state is more than 10 s old (or who
// has none): the race does not wait for it.
bool replay_ended(int slot)
{
    if (race.online || race.slots[slot].controller != CONTROL_REPLAY)
        return false;
    const StateHistory &h = state_histories[slot];
    return h.entries[h.newest].tick < sim_race.tick - 10 * TICKS_PER_SECOND;
}

}  // namespace

bool order_before(const OrderEntry &a, const OrderEntry &b)
{
    if (a.passed != b.passed)
        return a.passed > b.passed;
    if (a.tick != b.tick)
        return a.tick < b.tick;
    return a.slot < b.slot;
}

float cutting_penalty(int slot)
{
    const GateHistory &h = race.gates[slot];
    double penalty = 0;
    int previous = -1, previous_tick = sim_race.start_tick;
    for (int p = 0; p < h.passed; p++) {
        int tick = gate_tick(&h, p);
        if (tick < 0)
            continue;
        if (p - previous - 1 >= 1) {
            double field = field_time(previous, p);
            double expected = (field < 0 ? 60 : field) + 1;
            double actual = (double)(tick - previous_tick) / TICKS_PER_SECOND;
            if (actual < expected)
                penalty += expected - actual;
        }
        previous = p;
        previous_tick = tick;
    }
    return (float)penalty;
}

void apply_penalties()
{
    const GateTables &t = track.gates;
    for (int i = 0; i < race.order_count; i++) {
        OrderEntry e = race.order[i];
        const GateHistory &h = race.gates[e.slot];
        float penalty = cutting_penalty(e.slot);
        // A cut worth more than a lap costs whole laps. A best lap without a
        // time (0) would take every lap away for nothing, so it takes none.
        int lap = best_lap(&h, sim_race.start_tick);
        float lap_seconds = lap_time(&h, lap, sim_race.start_tick);
        if (lap >= 2 && lap_seconds > 0 && lap_seconds < penalty) {
            while (penalty > lap_seconds && e.passed > t.first_lap) {
                e.passed -= t.normal_lap;
                penalty -= lap_seconds;
            }
        }
        race.penalty[e.slot] = penalty;
        e.tick += (double)penalty * TICKS_PER_SECOND;
        race.final_order[i] = e;
    }
    race.final_count = race.order_count;
    sort_order(race.final_order, race.final_count);
}

void update_running_order()
{
    if (race.over)
        return;
    int count = 0;
    for (int s = 0; s < MAX_SLOTS; s++) {
        if (!race.slots[s].bike)
            continue;
        const GateHistory &h = race.gates[s];
        int last = h.passed > 0 ? gate_tick(&h, h.passed - 1) : 0;
        race.order[count++] = OrderEntry{s, h.passed, (double)(last > 0 ? last : 0)};
    }
    race.order_count = count;
    sort_order(race.order, count);
    if (race.length_ticks > 0)
        minutes_rules();

    // Over when everyone has finished, but for replayed riders whose recording
    // ended more than 10 s ago. Remote riders gone quiet join them with the
    // network client.
    if (count == 0 || !timing_active())
        return;
    for (int i = 0; i < count; i++) {
        int s = race.order[i].slot;
        if (!has_finished(race.slots[s].bike) && !replay_ended(s))
            return;
    }
    apply_penalties();
    race.over = true;
    sim_race.running = false;
    if (race.gates[race.final_order[0].slot].finished)
        race.results_written = write_results();
    if (race_hooks.record_series)
        race_hooks.record_series();
}
