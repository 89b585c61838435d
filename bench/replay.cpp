// What a replayed bike costs against a simulated one: 160 stand-ins race on
// rabbithill while their demo is recorded, then the same ticks are played
// back from that demo with every slot replayed. Both are whole world_step
// ticks of the same field in one run.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "race/demo.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

constexpr int BIKES = 160;
constexpr int WARM_UP = 128;  // ticks before timing starts: the field gets moving
constexpr int TIMED = 768;

// Part throttle, upright, weaving a little: fixed inputs from the clock.
void ride(int slot, Bike *bike)
{
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, bike_speed_mph(bike) < 25 ? 0.6f : 0.1f);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    bike_set_steer(bike, (float)(3 * bike_lean_angle(bike) + 0.1 * sin(sim_race.tick * 0.01 + slot)));
}

int count_bikes(int controller)
{
    int n = 0;
    for (const RaceSlot &slot : race.slots)
        n += slot.bike && slot.controller == controller;
    return n;
}

// Runs to tick WARM_UP + TIMED; the CPU seconds of the ticks after WARM_UP.
double run_ticks()
{
    while (sim_race.tick < WARM_UP)
        world_step();
    double t0 = cpu_seconds();
    while (sim_race.tick < WARM_UP + TIMED)
        world_step();
    return cpu_seconds() - t0;
}

}  // namespace

int main()
{
    char home[] = "/tmp/zvbench-XXXXXX";
    if (!bench_homes(home))
        return 1;
    std::string demo = std::string(home) + "/replay.zvdemo";
    if (!sim_world_create())
        return 1;
    race_hooks.control = ride;
    requested_track_id = "rabbithill";

    // The race, recorded.
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (int s = 0; s < BIKES; s++)
        lineup[s] = LINEUP_STAND_IN;
    demo_settings.record_file = demo;
    sim_race.tick = 1;
    if (!race_reset(lineup.data(), false, 1, 0, 3, 1) || !recording()) {
        fprintf(stderr, "bench_replay: cannot race rabbithill from %s or record '%s'\n", ZV_BUILD_DIR, demo.c_str());
        return 1;
    }
    for (RaceSlot &slot : race.slots)
        if (slot.bike)
            slot.bike->options |= OPTION_AUTO_SHIFT;
    // The gate drops at once: the timed ticks are racing, not waiting.
    sim_race.start_tick = 0;
    int simulated = count_bikes(CONTROL_STAND_IN);
    double sim_s = run_ticks();
    stop_recording();
    demo_settings.record_file.clear();

    // The same ticks, every bike replayed from the demo.
    std::vector<int> nobody(MAX_SLOTS, LINEUP_EMPTY);
    demo_settings.playback_file = demo;
    if (!race_reset(nobody.data(), true, 0, 0, 3, 1) || !demo_play.file) {
        fprintf(stderr, "bench_replay: cannot play '%s'\n", demo.c_str());
        return 1;
    }
    int replayed = count_bikes(CONTROL_REPLAY);
    double replay_s = run_ticks();
    if (simulated != BIKES || replayed != BIKES) {
        fprintf(stderr, "bench_replay: %d bikes simulated, %d replayed, expected %d\n", simulated, replayed, BIKES);
        return 1;
    }
    printf("replay_us_per_bike_tick=%.3f\n", replay_s / ((double)TIMED * BIKES) * 1e6);
    printf("sim_us_per_bike_tick=%.3f\n", sim_s / ((double)TIMED * BIKES) * 1e6);
    printf("replay_to_sim_ratio_160=%.4f\n", replay_s / sim_s);

    close_playback();
    clear_race_record();
    free_track();
    sim_world_destroy();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
