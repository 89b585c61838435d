// Dirt thrown by the wheels: a fixed pool of particles, each shown by one of
// the track's first billboards, moved every tick under drag and gravity until
// it falls back into the ground.
#pragma once

struct Bike;
struct Terrain;
struct RoostKind;

enum { ROOST_PARTICLES = 2000 };

struct RoostParticle {
    float position[3];       // ft
    float velocity[3];       // ft/s
    int billboard;           // the billboard that shows it; fixed for the pool's life
    const RoostKind *kind;   // of the loaded track; read every tick
    RoostParticle *next;     // in the active or the free list
};

// Per process; the lists are rebuilt by every race reset (after the track is
// loaded), so no particle outlives its track.
struct RoostPool {
    RoostParticle particles[ROOST_PARTICLES];
    RoostParticle *active;
    RoostParticle *free;
    const Terrain *ground;  // the terrain the active particles were thrown from
};
extern RoostPool roost_pool;

// Empties the active list, chains every particle into the free list in pool
// order and takes the textures off their billboards.
void reset_roost_particles();
// 1 when a particle was taken from the free list, 0 when the pool is exhausted.
int spawn_roost_particle(const float position[3], const float velocity[3], const RoostKind *kind);
// Both wheels of one bike throw this tick's dirt. `own_contacts` is 0 for
// posed (replayed or remote) bikes, whose contacts are looked up here.
void emit_roost(Bike *bike, int own_contacts, const Terrain *terrain, int tick);
// Moves every active particle one tick; those that fall into the ground return to the pool.
void update_roost_particles(const Terrain *terrain);
// Particles in flight.
int roost_active_count();
