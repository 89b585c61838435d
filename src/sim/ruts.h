// Ruts: wheels push dirt back from where they bite. Each bike keeps a trail of
// contact points and forces; points the bike has left 10 ft behind move a
// little dirt from the contact to a point behind it through terrain_stamp.
#pragma once

struct Bike;
struct Terrain;

enum { EROSION_TRAIL = 1024 };

// Per bike, cleared with it: a ring that is empty when read == write and full
// when (write + 1) % EROSION_TRAIL == read.
struct ErosionTrail {
    float entries[EROSION_TRAIL][4];  // contact x, z and the scaled horizontal force fx, fz
    int read;
    int write;
};

void clear_erosion_trail(ErosionTrail *trail);
// Records both wheels' contacts, then applies up to four old trail entries.
// `rate` is the erosion setting (0..100); 0 does nothing at all.
void erode_ground(Bike *bike, Terrain *terrain, float rate);
