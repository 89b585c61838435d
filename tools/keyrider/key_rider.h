// A stand-in human: rides a bike through the timing gates pressing only keys,
// as a keyboard player would. Every riding control is 0 or 1 and, once
// changed, is held for at least 1/16 s (8 ticks).
#pragma once

struct Bike;
struct Terrain;
struct GateHistory;

enum KeyRiderKey { KEY_THROTTLE, KEY_FRONT_BRAKE, KEY_REAR_BRAKE, KEY_LEFT, KEY_RIGHT, KEY_BACK_UP, KEY_COUNT };

constexpr int KEY_HOLD_TICKS = 8;

// Per rider; cleared by key_rider_reset.
struct KeyRider {
    bool down[KEY_COUNT];
    int held[KEY_COUNT];  // ticks since the key last changed
    int stuck_ticks;      // ticks spent slower than walking pace while trying to ride
    int recover_ticks;    // > 0: walking the bike back and round toward the line
    int air_ticks;        // ticks with both wheels off the ground
    double last_lean;     // rad, the previous tick's lean (for its rate)
    double target_mph;    // the speed chosen for the line ahead this tick
    double wanted_lean;   // rad, the lean chosen to reach the look-ahead point
    // Riding style, 1 and 0 after a reset: riders that teach robots vary them
    // so that every section gets distinct lines.
    double pace;          // speeds chosen are scaled by this
    double offset;        // ft to the right of the gate line
};

void key_rider_reset(KeyRider *rider);

// Decides this tick's keys toward the next gates of `history` and hands them
// to the bike's input setters (clutch engaged, steer -1/0/+1, back up 0/1).
void key_rider_tick(KeyRider *rider, Bike *bike, const Terrain *terrain, const GateHistory *history);

// The race's stand-in for `slot`: waits at the gate with the brakes on, then
// rides the slot's gates on the loaded track.
void key_rider_race_tick(KeyRider *rider, int slot, Bike *bike);
