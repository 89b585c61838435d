// A full field at real time: 160 riders (80 robots in the front rows, 80
// key-pressing stand-ins behind them) start together on rabbithill and race
// the first 6000 ticks, the pack bunched at the gate and through the first
// turns. Prints the CPU time of a tick (real time allows 7.8 ms) and, for
// the growth with the field, the same for 80 riders (40 robots, 40 stand-ins).
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "bench_util.h"
#include "keyrider/key_rider.h"
#include "race/race.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "track/track.h"
#include "ui/bike_setup.h"

namespace {

constexpr int TICKS = 6000;

KeyRider key_riders[MAX_SLOTS];

// As the race runner's stand-ins: brakes on at the gate, then the keys.
void key_control(int slot, Bike *bike)
{
    key_rider_race_tick(&key_riders[slot], slot, bike);
}

struct PackFigures {
    double ms_per_tick;
    long pair_touches;
};

// Robots in the first half of the field, stand-ins in the second; false
// when the race cannot start.
bool race_pack(int riders, PackFigures *out)
{
    for (KeyRider &r : key_riders)
        key_rider_reset(&r);
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (int s = 0; s < riders; s++)
        lineup[s] = s < riders / 2 ? LINEUP_ROBOT : LINEUP_STAND_IN;
    sim_race.tick = 0;
    if (!race_reset(lineup.data(), false, 0, 0, 2, 1))
        return false;
    BikeSetupItems setup;
    bike_setup_defaults(&setup);
    apply_stability(&setup, (int)setup.numbers[SETUP_STABILITY]);
    int bikes = 0;
    for (RaceSlot &slot : race.slots) {
        if (!slot.bike)
            continue;
        bikes++;
        if (slot.controller == CONTROL_ROBOT)
            continue;
        apply_setup(&setup, slot.bike, 0);
        slot.bike->options |= OPTION_AUTO_SHIFT | OPTION_DAB_WHEN_STOPPED;
    }
    if (bikes != riders) {
        fprintf(stderr, "bench_race_pack: %d of %d riders got a bike\n", bikes, riders);
        return false;
    }
    double t0 = cpu_seconds();
    for (int k = 0; k < TICKS; k++)
        world_step();
    out->ms_per_tick = (cpu_seconds() - t0) / TICKS * 1e3;
    out->pair_touches = race.pair_touches;
    return true;
}

}  // namespace

int main()
{
    char home[] = "/tmp/zvbench-XXXXXX";
    if (!bench_homes(home))
        return 1;
    if (!sim_world_create())
        return 1;
    race_hooks.control = key_control;
    robot_install();
    requested_track_id = "rabbithill";
    PackFigures full{}, half{};
    bool ok = race_pack(MAX_SLOTS, &full) && race_pack(MAX_SLOTS / 2, &half);
    clear_race_record();
    free_track();
    sim_world_destroy();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    if (!ok) {
        fprintf(stderr, "bench_race_pack: cannot race rabbithill from %s\n", ZV_BUILD_DIR);
        return 1;
    }
    printf("race_pack_ms_per_tick_160=%.2f\n", full.ms_per_tick);
    printf("race_pack_ms_per_tick_80=%.2f\n", half.ms_per_tick);
    printf("race_pack_growth_80_to_160=%.2f\n", full.ms_per_tick / half.ms_per_tick);
    printf("race_pack_pair_touches_160=%ld\n", full.pair_touches);
    return 0;
}
