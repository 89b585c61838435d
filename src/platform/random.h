// The one random generator the race, the robot riders and the roster share
// (MT19937): race_reset seeds it, so a race replays from its seed.
#pragma once
#include <cstdint>

// Per process; reseeded by race_reset.
void shared_random_seed(uint32_t seed);
// The next 32-bit number of the shared sequence.
uint32_t shared_random_next();
