// The fixed tick of the game, 1/128 s: the race clock, the dynamics step and
// the main loop all count in it. In the lowest layer so that every layer can.
#pragma once

constexpr int TICKS_PER_SECOND = 128;
// Length of one tick and of one step of the dynamics world (s).
constexpr double SIM_STEP = 1.0 / TICKS_PER_SECOND;
