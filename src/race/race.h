// The race record: per-slot gate histories and the finishing rule, and what
// the race hands the simulation about each bike (finished, realign target).
#pragma once
#include "race/gates.h"

struct Bike;

enum {
    MAX_SLOTS = 160,
    LAPS_UNDETERMINED = 1000000,
};

// Per race: cleared by race_reset (clear_race_record).
struct RaceRecord {
    int total_laps;                  // L, the lap count that finishes the race
    GateHistory gates[MAX_SLOTS];    // by slot
};
extern RaceRecord race;

// Empties every gate history, leaves the lap count undetermined, starts the
// simulation's race view at tick 0 (not running) and installs the hooks
// below in it.
void clear_race_record();

// The slot's history; null for a slot outside 0..159.
GateHistory *slot_gates(int slot);

// Finishing: once the leader has passed the race's final position, a bike
// that completes a lap at or after that tick has finished; a bike that
// completes the last lap itself finishes too. The flag is kept in the
// slot's history until its gate count is set back.
bool has_finished(const Bike *bike);
// Where a fallen bike should turn to: the next gate of its history. False
// before its first gate (or without timing).
bool race_realign_target(const Bike *bike, double target[3]);

// The per-tick gate test for one locally simulated bike at its chassis
// position and the race clock; a completed lap applies the finishing rule.
// Returns check_gates' result.
int race_check_gates(const Bike *bike);
