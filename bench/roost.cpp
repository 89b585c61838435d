// Roost and ruts on a shipped track: the cost of moving a full pool of 2000
// dirt particles, and of one bike's ruts in a tick (four trail entries, each
// two stamps of the ground with its relighting).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "data/file_index.h"
#include "data/search_path.h"
#include "sim/bike.h"
#include "sim/roost.h"
#include "sim/ruts.h"
#include "track/surface.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Particles high above the track, thrown upward so none lands while timed.
void fill_pool(const RoostKind *kind)
{
    reset_roost_particles();
    uint32_t seed = 7;
    for (int k = 0; k < ROOST_PARTICLES; k++) {
        seed = seed * 1664525u + 1013904223u;
        float p[3] = {(float)(seed % 1000), 3000.0f, (float)((seed >> 10) % 1000)};
        float v[3] = {(float)((seed >> 4) % 21) - 10.0f, 200.0f, (float)((seed >> 12) % 21) - 10.0f};
        spawn_roost_particle(p, v, kind);
    }
}

}  // namespace

int main()
{
    setenv("ZV_HOME", ZV_BUILD_DIR, 1);
    data_search_path_reset();
    file_index_reset();
    requested_track_id = "rabbithill";
    if (!load_track()) {
        fprintf(stderr, "bench_roost: cannot load rabbithill\n");
        return 1;
    }
    Terrain *terrain = track.terrain;
    RoostKind kind = terrain->surfaces[0].roost[0];
    kind.texture = 1;

    const int updates = 512;
    double best = 1e9;
    for (int run = 0; run < 5; run++) {
        fill_pool(&kind);
        double t0 = cpu_seconds();
        for (int k = 0; k < updates; k++)
            update_roost_particles(terrain);
        best = fmin(best, (cpu_seconds() - t0) / updates);
    }
    if (roost_active_count() != ROOST_PARTICLES)
        fprintf(stderr, "bench_roost: particles landed while timed\n");
    // A frame at 60 Hz holds 128 / 60 ticks of particle motion.
    printf("roost_particles_us_per_tick_2000=%.2f\n", best * 1e6);
    printf("roost_particles_us_per_frame_2000=%.2f\n", best * 1e6 * 128 / 60);

    sim_world_create();
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike_reset(bike);
    bike->wheels[0].depth = bike->wheels[1].depth = 0;  // nothing new recorded: only the old trail is worn in
    double spent = 0;
    int ticks = 0;
    for (int round = 0; round < 8; round++) {
        ErosionTrail &trail = bike->erosion;
        trail.read = trail.write = 0;
        for (int k = 0; k < EROSION_TRAIL - 1; k++) {
            float *e = trail.entries[trail.write];
            e[0] = 300 + (k % 64) * 3.0f, e[1] = 300 + (k / 64) * 3.0f, e[2] = 40, e[3] = -300;
            trail.write = (trail.write + 1) % EROSION_TRAIL;
        }
        double t0 = cpu_seconds();
        while (trail.read != trail.write) {
            erode_ground(bike, terrain, 100);
            ticks++;
        }
        spent += cpu_seconds() - t0;
    }
    printf("erosion_us_per_bike_tick=%.2f\n", spent / ticks * 1e6);
    destroy_bike(bike);
    sim_world_destroy();
    free_track();
    return 0;
}
