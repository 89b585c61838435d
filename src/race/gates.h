// Each bike's passing history over the track's timing gates, lap arithmetic
// and the per-tick crossing test.
#pragma once
#include <vector>

#include "track/timing_gates.h"

// One bike's passing history (the race keeps one per slot).
struct GateHistory {
    int passed;                 // n: the next sequence position to pass
    std::vector<int> ticks;     // tick at which each position was passed, -1 skipped
    int finished;
};

void reset_gate_history(GateHistory *history);
int gates_passed(const GateHistory *history);
int gate_tick(const GateHistory *history, int position);
// Sets n and cuts the history to n entries; when n decreases the finished
// flag is cleared. Returns true when n decreased (the caller then resets the
// bike's riding-line recording).
bool set_gates_passed(GateHistory *history, int n);
// Laps completed; *position_in_lap (optional) gets n - F mod N when n >= F, else n.
int lap_of(const GateHistory *history, int *position_in_lap);
// Seconds of lap k (1 = first), 0 when unknown.
float lap_time(const GateHistory *history, int k, int start_tick);
// Plain entries among the first `count` sequence positions.
int plain_gates_passed(int count);

enum { GATE_TAKEN = 1, LAP_COMPLETED = 2 };
// The per-tick crossing test at the bike's chassis position. Returns 0, or
// GATE_TAKEN with LAP_COMPLETED when the gate ended a lap; the caller then
// applies the finishing rule, recomputes the running order and resets the
// bike's riding-line recording.
int check_gates(GateHistory *history, float x, float y, float z, int tick);
