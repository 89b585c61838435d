// The rider's feet as drawing and replays pose them; the crash step itself
// is internal to the simulation (bike_local.h).
#pragma once

struct Bike;
struct Terrain;

// Foot positions and how firmly each is planted (0..1).
void feet_pose(const Bike *bike, const Terrain *terrain, double left[3], double right[3], double weights[2]);
