// State histories: adding, finding and blending states, posing from them.
#include "race/state_history.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "platform/message_log.h"
#include "race/demo.h"
#include "sim/bike.h"
#include "track/track.h"

// Each slot has a ring of HISTORY_ENTRIES entries with newest as its head. A tick of -1 marks an
// empty entry.
StateHistory state_histories[MAX_SLOTS];
// These match the values reset_slow_rider_rule restores.
SlowRiderRule slow_rider_rule = {10, 1.5};

namespace {

// Previous ring index, wrapping 0 to HISTORY_ENTRIES - 1.
int back(int index)
{
    return (index + HISTORY_ENTRIES - 1) % HISTORY_ENTRIES;
}

// Little-endian: the lowest byte goes first.
void put_field(uint8_t *record, int at, int n, uint32_t value)
{
    for (int k = 0; k < n; k++)
        record[at + k] = (uint8_t)(value >> (8 * k));
}

// va + f (vb - va) within 0..max; floor with room for rounding of exact halves.
uint32_t blend_value(uint32_t va, uint32_t vb, double f, uint32_t max)
{
    double v = va + f * ((double)vb - va);
    // The negated test also catches NaN and maps it to 0.
    if (!(v > 0))
        return 0;
    if (v >= max)
        return max;
    // The small bias keeps a result such as 2.9999999 from flooring to 2.
    return (uint32_t)floor(v + 1e-7);
}

void blend_field(const uint8_t *a, const uint8_t *b, int at, int n, double f, uint8_t *out)
{
    uint32_t max = n == 3 ? 16777215u : (n == 2 ? 65535u : 255u);
    put_field(out, at, n, blend_value(state_field(a, at, n), state_field(b, at, n), f, max));
}

// Each 2-byte component maps to -1..1. When the dot product is negative, b is negated so the blend
// takes the shorter way; q and -q give the same rotation. The result is normalised. A near-zero
// length gives scale 0, so every component is stored as 32767.
void blend_quaternion(const uint8_t *a, const uint8_t *b, int at, double f, uint8_t *out)
{
    double qa[4], qb[4], q[4], dot = 0, length2 = 0;
    for (int k = 0; k < 4; k++) {
        qa[k] = 2 * state_fraction(a, at + 2 * k, 2) - 1;
        qb[k] = 2 * state_fraction(b, at + 2 * k, 2) - 1;
        dot += qa[k] * qb[k];
    }
    for (int k = 0; k < 4; k++) {
        if (dot < 0)
            qb[k] = -qb[k];
        q[k] = qa[k] + f * (qb[k] - qa[k]);
        length2 += q[k] * q[k];
    }
    double scale = length2 > 1e-12 ? 1 / sqrt(length2) : 0;
    for (int k = 0; k < 4; k++) {
        double u = (fmin(1, fmax(-1, q[k] * scale)) + 1) * 0.5;
        put_field(out, at + 2 * k, 2, u >= 1 ? 65535u : (uint32_t)floor(u * 65535));
    }
}

// Wheels turn forward unless the step back is under an eighth of a turn.
uint8_t blend_wheel(uint8_t a, uint8_t b, double f)
{
    // For example, a = 250 and b = 5: ua (about 0.98) is lowered by 1, so the blend moves forward
    // across the wrap. With a = 5 and b = 250, ub is lowered instead, and the wheel steps back a
    // little.
    double ua = a / 255.0, ub = b / 255.0;
    if (ub < ua - 0.125)
        ua -= 1;
    else if (ub > ua + 0.875)
        ub -= 1;
    double u = ua + f * (ub - ua);
    // A negative result wraps back into 0..1.
    if (u < 0)
        u += 1;
    u = fmin(1, fmax(0, u));
    return (uint8_t)floor(255 * u + 1e-7);
}

}  // namespace

// Every entry becomes empty (tick -1), and the ring head goes back to index 0.
void clear_state_histories()
{
    for (StateHistory &h : state_histories) {
        for (HistoryEntry &e : h.entries) {
            e.tick = -1;
            memset(e.record, 0, sizeof e.record);
        }
        h.newest = 0;
        h.pending = 0;
        h.heard_tick = 0;
    }
}

// Keeps the ring ordered by tick. A tick newer than the newest entry is appended after it. An
// older tick is placed after the last entry not later than it, and every later entry is cleared. A
// tick already stored is ignored.
void add_state_to_history(int slot, const uint8_t record[BIKE_STATE_BYTES], int tick)
{
    if (slot < 0 || slot >= MAX_SLOTS) {
        post_message("add_state_to_history: slot out of range");
        return;
    }
    StateHistory &h = state_histories[slot];
    int at = h.newest;
    // The step limit ends the walk even when every entry is later than tick.
    for (int steps = 0; steps < HISTORY_ENTRIES && h.entries[at].tick > tick; steps++)
        at = back(at);
    // The tick >= 0 test keeps an empty entry's -1 from counting as a duplicate.
    if (h.entries[at].tick == tick && tick >= 0)
        return;
    int place;
    if (h.entries[h.newest].tick < tick) {
        place = (h.newest + 1) % HISTORY_ENTRIES;
    } else {
        // Later entries are dropped: the ring must not keep them behind the new newest.
        place = (at + 1) % HISTORY_ENTRIES;
        for (int k = place; k != (h.newest + 1) % HISTORY_ENTRIES; k = (k + 1) % HISTORY_ENTRIES)
            h.entries[k].tick = -1;
    }
    h.entries[place].tick = tick;
    memcpy(h.entries[place].record, record, BIKE_STATE_BYTES);
    h.newest = place;
    // Capped at HISTORY_ENTRIES.
    if (h.pending < HISTORY_ENTRIES)
        h.pending++;
}

// b is the earliest entry at or after t, and a the latest entry before t; a equals b when no such
// entry exists. Past the newest entry, b is the newest and a the one before it, for extrapolation.
// Returns false only on an empty ring. For example, with ticks 10, 20, 30 and t = 25: a = 20, b =
// 30.
bool history_around(const StateHistory *h, int t, int *a, int *b)
{
    int newest = h->newest;
    if (h->entries[newest].tick < 0)
        return false;
    if (h->entries[newest].tick < t) {
        *b = newest;
        *a = h->entries[back(newest)].tick >= 0 ? back(newest) : newest;
        return true;
    }
    int later = newest, at = newest;
    for (int steps = 0; steps < HISTORY_ENTRIES && h->entries[at].tick >= t; steps++) {
        later = at;
        at = back(at);
    }
    *b = later;
    *a = h->entries[at].tick >= 0 && h->entries[at].tick < t ? at : later;
    return true;
}

// The three 3-byte fields at 0..8 use f without a cap, so they extrapolate past b up to their
// field limits. Every other field uses f capped at 1. Byte 36 is copied from a.
void blend_records(const uint8_t *a, const uint8_t *b, double f, uint8_t out[BIKE_STATE_BYTES])
{
    double g = f < 1 ? f : 1;
    for (int at = 0; at < 9; at += 3)
        blend_field(a, b, at, 3, f, out);
    blend_quaternion(a, b, 9, g, out);
    blend_quaternion(a, b, 26, g, out);
    for (int at = 17; at <= 19; at++)
        blend_field(a, b, at, 1, g, out);
    for (int at = 20; at < 26; at += 2)
        blend_field(a, b, at, 2, g, out);
    out[34] = blend_wheel(a[34], b[34], g);
    out[35] = blend_wheel(a[35], b[35], g);
    out[36] = a[36];
    blend_field(a, b, 37, 2, g, out);
}

// Interpolates between the entries around t. Past the newest entry it extrapolates, but no further
// than EXTRAPOLATION_TICKS beyond b. *n is the tick gap between the two entries, or 1 when one
// record is returned as is. For example, a at 100, b at 110 and t = 105 give f = 0.5.
bool history_state_at(int slot, int t, int version, uint8_t out[BIKE_STATE_BYTES], const uint8_t **ra,
                      const uint8_t **rb, int *n)
{
    if (slot < 0 || slot >= MAX_SLOTS)
        return false;
    // Negative times are treated as tick 0.
    if (t < 0)
        t = 0;
    const StateHistory &h = state_histories[slot];
    int ia, ib;
    if (!history_around(&h, t, &ia, &ib))
        return false;
    const HistoryEntry &a = h.entries[ia], &b = h.entries[ib];
    *ra = a.record, *rb = b.record, *n = 1;
    // Happens when only one entry is stored, or t is not after the earliest one.
    if (t <= a.tick || ia == ib) {
        memcpy(out, a.record, BIKE_STATE_BYTES);
        *rb = a.record;
        return true;
    }
    // In 64 bits: ticks read from a file or the network may lie anywhere in
    // the int range, and the extrapolation limit must not wrap past it.
    long long span = (long long)b.tick - a.tick;
    *n = span < INT_MAX ? (int)span : INT_MAX;
    if (t == b.tick) {
        memcpy(out, b.record, BIKE_STATE_BYTES);
        return true;
    }
    long long until = std::min<long long>(t, (long long)b.tick + EXTRAPOLATION_TICKS);
    double f = (double)(until - a.tick) / (double)span;
    // Version 4 holds a's state without blending.
    if (version == 4 || f == 0)
        memcpy(out, a.record, BIKE_STATE_BYTES);
    else
        blend_records(a.record, b.record, f, out);
    return true;
}

void apply_history(int slot, int t)
{
    if (slot < 0 || slot >= MAX_SLOTS || !race.slots[slot].bike)
        return;
    // A demo file's own version is used while one plays; otherwise 5.
    int version = demo_play.file ? demo_play.version : 5;
    uint8_t x[BIKE_STATE_BYTES];
    const uint8_t *a, *b;
    int n;
    if (history_state_at(slot, t, version, x, &a, &b, &n))
        take_bike_state(race.slots[slot].bike, track.terrain, x, a, b, n, version);
}

// Slots without a bike are hidden. A replayed slot is hidden when it has no states, or when the
// current tick is more than a second outside its recorded span.
bool slot_hidden(int slot)
{
    if (slot < 0 || slot >= MAX_SLOTS || !race.slots[slot].bike)
        return true;
    if (race.slots[slot].controller != CONTROL_REPLAY)
        return false;
    const StateHistory &h = state_histories[slot];
    int newest = h.newest;
    if (h.entries[newest].tick < 0)
        return true;
    int oldest = newest;
    // Walks back over filled entries to find the oldest.
    for (int at = back(newest), steps = 1; steps < HISTORY_ENTRIES && h.entries[at].tick >= 0; at = back(at), steps++)
        oldest = at;
    long long t = sim_race.tick;
    return t < (long long)h.entries[oldest].tick - TICKS_PER_SECOND ||
           t > (long long)h.entries[newest].tick + TICKS_PER_SECOND;
}

void reset_slow_rider_rule()
{
    slow_rider_rule.offset_s = 10;
    slow_rider_rule.factor = 1.5;
}

// Own time runs from the nearest passed position among the three before s (else the start) to the
// first passed position from s on (else now). This time is compared with the s-1 to s time of the
// first rider in the running order who has both ticks. For example, a reference of 20 with factor
// 1.5 and offset 10 flags anything over 40.
bool segment_too_slow(const Bike *bike, int s)
{
    if (!bike || bike->slot_id < 0 || bike->slot_id >= MAX_SLOTS || s < 1)
        return false;
    const GateHistory *own = &race.gates[bike->slot_id];
    int n = gates_passed(own);
    int b = sim_race.start_tick, c = sim_race.tick;
    for (int at = s - 1; at >= s - 3 && at >= 0; at--)
        if (gate_tick(own, at) >= 0) {
            b = gate_tick(own, at);
            break;
        }
    for (int at = s; at < n; at++)
        if (gate_tick(own, at) >= 0) {
            c = gate_tick(own, at);
            break;
        }
    for (int i = 0; i < race.order_count; i++) {
        const GateHistory *other = &race.gates[race.order[i].slot];
        // The order is sorted by positions passed, so once one rider is short of s the rest are
        // too.
        if (gates_passed(other) < s)
            return false;
        int before = gate_tick(other, s - 1), at = gate_tick(other, s);
        if (before < 0 || at < 0)
            continue;
        double reference_s = (at - before) * SIM_STEP;
        return (c - b) * SIM_STEP > reference_s * slow_rider_rule.factor + slow_rider_rule.offset_s;
    }
    return false;
}
