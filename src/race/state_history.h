// Per-slot histories of packed bike states: replayed and remote bikes are
// posed from them each tick (interpolated, or extrapolated a little past the
// newest), recorded bikes' states wait in them for the demo file; hidden
// slots; skipping a played-back demo forward and back.
#pragma once
#include <cstdint>

#include "race/race.h"
#include "sim/bike_state.h"

enum { HISTORY_ENTRIES = 128, EXTRAPOLATION_TICKS = 64 };

struct HistoryEntry {
    int tick;  // -1 = empty
    uint8_t record[BIKE_STATE_BYTES];
};

struct StateHistory {
    HistoryEntry entries[HISTORY_ENTRIES];  // in tick order back from `newest`
    int newest;
    int pending;     // entries not yet written to the demo being recorded
    int heard_tick;  // last tick a remote rider was heard from
};

// Per race: cleared by race_reset, after a skip and when remote riders reset.
extern StateHistory state_histories[MAX_SLOTS];

void clear_state_histories();
// The first state for a tick wins; an older state than the newest drops
// every later entry. A slot outside 0..159 is refused with a message.
void add_state_to_history(int slot, const uint8_t record[BIKE_STATE_BYTES], int tick);

// The entries around tick t: a (older, tick < t unless none is) and b
// (newer, tick >= t, or the newest when every entry is older: extrapolation).
// False when the ring holds nothing usable.
bool history_around(const StateHistory *history, int t, int *a, int *b);
// Blend of records a and b at fraction f (the position may run past 1, the
// rest stops at 1; the riding-state byte is a's).
void blend_records(const uint8_t *a, const uint8_t *b, double f, uint8_t out[BIKE_STATE_BYTES]);
// The record the slot shows at tick t (negative counts as 0), with the a and
// b entries and their tick distance; false when nothing usable.
bool history_state_at(int slot, int t, int version, uint8_t out[BIKE_STATE_BYTES], const uint8_t **a,
                      const uint8_t **b, int *n);
// Puts the slot's bike into its state for tick t.
void apply_history(int slot, int t);

// Whether the slot's bike is not to be drawn, heard or collided with.
bool slot_hidden(int slot);

// The slow-rider rule: a segment is too slow when it took longer than the
// reference rider's time x factor + offset seconds.
struct SlowRiderRule {
    double offset_s;
    double factor;
};
// Per race: local race starts restore the defaults, a server may send others.
extern SlowRiderRule slow_rider_rule;
void reset_slow_rider_rule();
// Whether the bike's time for the segment ending at sequence position s (for
// s = its gates passed, the segment it is on, timed to the current tick) is
// too slow against the first rider in the running order that passed s - 1
// and s. No such rider, an unknown slot or a position below 1: not too slow.
bool segment_too_slow(const Bike *bike, int s);
