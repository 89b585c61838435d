// The packed bike state record (39 bytes, little-endian) that demos, the
// state history and the network carry: packing it from a bike, and posing a
// bike from records (a replayed or remote bike is moved, not simulated).
#pragma once
#include <cstdint>

struct Bike;
struct Terrain;

enum {
    BIKE_STATE_BYTES = 39,
    BIKE_STATE_V4_BYTES = 26,  // the oldest demos: one rider slide byte, no rider pose
    STATE_MARK_BITS = 160,
    STATE_CRASHED = 7,         // low three bits of the riding-state byte
    STATE_DAB_BIT = 8,
};

// Per process: the 20-byte mark whose bits byte 19 carries, one per record,
// cycling (start-up copies the build mark here; zero until then).
extern uint8_t state_mark[20];
// Bit `index` (mod 160) of state_mark, most significant bit of byte 0 first.
int state_mark_bit(int index);

// Packs the bike into `out` over the terrain's box (extent E from low height
// L); `mark_bit` (0 or 1) goes to bit 0 of byte 19.
void pack_bike_state(const Bike *bike, const Terrain *terrain, int mark_bit, uint8_t out[BIKE_STATE_BYTES]);

// Little-endian unsigned field of n bytes at `at`, and its fraction of the range.
uint32_t state_field(const uint8_t *record, int at, int n);
double state_fraction(const uint8_t *record, int at, int n);
// Offset of the wheel, state and engine fields: version 4 records hold
// them 13 bytes earlier.
int state_tail_offset(int version);

// Poses every body of the bike from the record (version 4, 5 or 6), without
// touching velocities; sets crash timer, gear, throttle and engine speed.
void pose_from_state(Bike *bike, const Terrain *terrain, const uint8_t *record, int version);
// Puts the bike into record x with velocities from a (older) to b (newer),
// n >= 1 ticks apart; lifts it out of the ground at its rear wheel; places
// the feet when x starts a crash. A bike being simulated (physics level
// above 0.25) is pulled toward x by forces instead.
void take_bike_state(Bike *bike, const Terrain *terrain, const uint8_t *x, const uint8_t *a, const uint8_t *b, int n,
                     int version);
