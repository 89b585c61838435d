// The fixed tick of the simulation. No dependencies, so any layer may count
// time in the same ticks.
#pragma once

constexpr int TICKS_PER_SECOND = 128;
// Length of one tick and of one step of the dynamics world (s).
constexpr double SIM_STEP = 1.0 / TICKS_PER_SECOND;
