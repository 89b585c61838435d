// Gate histories: lap arithmetic and the per-tick crossing test.
#include "race/gates.h"

#include <cmath>

#include "platform/tick.h"
#include "track/track.h"

// --- laps ------------------------------------------------------------------------------

void reset_gate_history(GateHistory *history)
{
    history->passed = 0;
    history->ticks.clear();
    history->finished = 0;
}

int gates_passed(const GateHistory *history)
{
    return history->passed;
}

int gate_tick(const GateHistory *history, int position)
{
    // Positions beyond the recorded history answer -1, the same as a position that was skipped.
    if (position < 0 || (size_t)position >= history->ticks.size())
        return -1;
    return history->ticks[position];
}

bool set_gates_passed(GateHistory *history, int n)
{
    // A negative count is clamped to 0. The history is only ever cut here, never lengthened, so
    // `ticks` may stay shorter than n.
    if (n < 0)
        n = 0;
    bool decreased = n < history->passed;
    history->passed = n;
    if (history->ticks.size() > (size_t)n)
        history->ticks.resize(n);
    if (decreased)
        history->finished = 0;
    return decreased;
}

int lap_of(const GateHistory *history, int *position_in_lap)
{
    const GateTables &t = track.gates;
    int n = history->passed;
    // Lap arithmetic with F = first_lap and N = normal_lap. For example, with F = 5, N = 10 and n
    // = 27, the bike is on lap (27-5)/10+1 = 3 at position 2 of it.
    if (t.normal_lap <= 0 || n < t.first_lap) {
        if (position_in_lap)
            *position_in_lap = n;
        return 0;
    }
    if (position_in_lap)
        *position_in_lap = (n - t.first_lap) % t.normal_lap;
    return (n - t.first_lap) / t.normal_lap + 1;
}

float lap_time(const GateHistory *history, int k, int start_tick)
{
    const GateTables &t = track.gates;
    if (k <= 0 || k > lap_of(history, nullptr))
        return 0;
    // Lap k ends at position F-1+(k-1)N. With F = 5 and N = 10, lap 2 runs from the tick of
    // position 4 to that of position 14. Lap 1 begins at `start_tick`.
    int end = gate_tick(history, t.first_lap - 1 + (k - 1) * t.normal_lap);
    int begin = k == 1 ? start_tick : gate_tick(history, t.first_lap - 1 + (k - 2) * t.normal_lap);
    if (end == -1 || begin == -1)
        return 0;
    return (float)(end - begin) / TICKS_PER_SECOND;
}

int plain_gates_passed(int count)
{
    const GateTables &t = track.gates;
    if (count <= 0 || t.normal_lap <= 0)
        return 0;
    int plain = 0;
    // The first-lap entries are counted one by one, whole normal laps add `normal_lap_plain` each,
    // and then the remainder is counted from the normal lap's entries, which follow the first lap
    // in `sequence`.
    int first = count < t.first_lap ? count : t.first_lap;
    for (int k = 0; k < first; k++)
        plain += t.sequence[k] < GATE_NO_SEGMENT;
    if (count <= t.first_lap)
        return plain;
    int rest = count - t.first_lap;
    plain += rest / t.normal_lap * t.normal_lap_plain;
    for (int k = 0; k < rest % t.normal_lap; k++)
        plain += t.sequence[t.first_lap + k] < GATE_NO_SEGMENT;
    return plain;
}

// --- crossing test ------------------------------------------------------------------------

static bool is_through(const Checkpoint &g, float x, float y, float z)
{
    float dx = x - g.x, dy = y - g.y, dz = z - g.z;
    // The bike counts as through when it is within the gate's radius in 3D and on the side its
    // horizontal direction points to.
    return sqrtf(dx * dx + dy * dy + dz * dz) <= g.radius && dx * g.dx + dz * g.dz >= 0;
}

int check_gates(GateHistory *history, float x, float y, float z, int tick)
{
    const GateTables &t = track.gates;
    if (t.checkpoints.empty() || history->finished)
        return 0;
    // Riding-line learning samples the bike here every 32nd tick once robots exist.
    int n = history->passed;
    // Positions behind n let a gate whose tick was never recorded be taken late. Positions ahead
    // of n let the bike take a gate after missing one or two.
    static const int offsets[5] = {-3, -2, 0, 1, 2};
    bool unrecorded = false;
    for (int offset : offsets) {
        int k = n + offset;
        if (k < 0)
            continue;
        if (gate_tick(history, k) == -1)
            unrecorded = true;
        int gate = gate_at_position(k);
        bool through = gate >= 0 && is_through(t.checkpoints[gate], x, y, z);
        // Once any position tried so far is unrecorded, a gate behind n may also be taken.
        if (through && (k >= n || unrecorded)) {
            if (history->ticks.size() <= (size_t)k)
                history->ticks.resize((size_t)k + 1, -1);
            history->ticks[k] = tick;
            history->passed = k + 1;
            int result = GATE_TAKEN;
            // Passing positions F, F+N, F+2N and so on completes a lap.
            int done = history->passed - t.first_lap;
            if (done >= 0 && done % t.normal_lap == 0)
                result |= LAP_COMPLETED;
            return result;
        }
        if (!through) {
            // A missed, unrecorded gate that ends a lap stops the search, so a lap cannot be
            // skipped over.
            int after = k + 1 - t.first_lap;
            if (after >= 0 && after % t.normal_lap == 0 && gate_tick(history, k) == -1)
                break;
        }
    }
    return 0;
}
