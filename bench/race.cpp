// Ticks per second of a 40-bike race on rabbithill, and what the race adds
// to the bare bike simulation: chunks of world_step and of sim_tick on the
// same bikes alternate in one run, so both see the same field and machine.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bench_util.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

// A rider who waits for the drop, then rides at part throttle, upright,
// weaving a little: the field stays bunched and keeps bumping.
void ride(int slot, Bike *bike)
{
    bool going = sim_race.tick >= sim_race.start_tick;
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, going ? (bike_speed_mph(bike) < 25 ? 0.6f : 0.1f) : 0);
    bike_set_front_brake(bike, going ? 0 : 1);
    bike_set_rear_brake(bike, going ? 0 : 1);
    bike_set_steer(bike, (float)(3 * bike_lean_angle(bike) + 0.1 * sin(sim_race.tick * 0.01 + slot)));
}

}  // namespace

int main()
{
    // The data set of the build tree, and a home directory of our own.
    setenv("ZV_HOME", ZV_BUILD_DIR, 0);
    char home[] = "/tmp/zvbench-XXXXXX";
    if (mkdtemp(home))
        setenv("XDG_DATA_HOME", home, 1);
    if (!sim_world_create())
        return 1;
    race_hooks.control = ride;
    requested_track_id = "rabbithill";
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (int s = 0; s < 40; s++)
        lineup[s] = LINEUP_STAND_IN;
    sim_race.tick = 1;
    if (!race_reset(lineup.data(), false, 0, 0, 3, 1)) {
        fprintf(stderr, "bench_race: cannot load rabbithill from %s\n", ZV_BUILD_DIR);
        return 1;
    }
    std::vector<Bike *> bikes;
    for (RaceSlot &slot : race.slots)
        if (slot.bike) {
            slot.bike->options |= OPTION_AUTO_SHIFT;
            bikes.push_back(slot.bike);
        }
    while (sim_race.tick < sim_race.start_tick + 128)
        world_step();

    const int chunk = 256, chunks = 8;
    double race_s = 0, sim_s = 0;
    for (int c = 0; c < chunks; c++) {
        double t0 = cpu_seconds();
        for (int k = 0; k < chunk; k++)
            world_step();
        double t1 = cpu_seconds();
        for (int k = 0; k < chunk; k++) {
            for (Bike *b : bikes)
                ride(b->slot_id, b);
            sim_tick(bikes.data(), (int)bikes.size(), track.terrain);
            sim_race.tick++;
        }
        double t2 = cpu_seconds();
        race_s += t1 - t0;
        sim_s += t2 - t1;
    }
    int ticks = chunk * chunks;
    printf("race_ticks_per_s_40=%.0f\n", ticks / race_s);
    printf("sim_ticks_per_s_40=%.0f\n", ticks / sim_s);
    printf("race_to_sim_ratio_40=%.3f\n", race_s / sim_s);
    printf("race_pair_touches_40=%ld\n", race.pair_touches);
    clear_race_record();
    free_track();
    sim_world_destroy();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
