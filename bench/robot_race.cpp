// What the robots cost against the physics they drive: 40 robots race on
// rabbithill with its shipped expert lines. The autopilot and the per-step
// learning are timed call by call inside the same world_step ticks, so the
// race's tick can be set against the bare bike steps of the same bikes.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"
#include "race/race.h"
#include "robot/autopilot.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

constexpr int ROBOTS = 40;
constexpr int WARM_UP = 6 * TICKS_PER_SECOND;  // through the start: the field is riding
constexpr int TIMED = 1024;

double drive_s, learn_s;
long drive_calls;

void timed_drive(int slot, Bike *bike)
{
    double t0 = cpu_seconds();
    autopilot_step(slot, bike);
    drive_s += cpu_seconds() - t0;
    drive_calls++;
}

void timed_learn(int slot, Bike *bike, int passed_before)
{
    double t0 = cpu_seconds();
    robot_learn(slot, bike, passed_before);
    learn_s += cpu_seconds() - t0;
}

}  // namespace

int main()
{
    char home[] = "/tmp/zvbench-XXXXXX";
    if (!bench_homes(home))
        return 1;
    if (!sim_world_create())
        return 1;
    robot_install();
    requested_track_id = "rabbithill";
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (int s = 0; s < ROBOTS; s++)
        lineup[s] = LINEUP_ROBOT;
    sim_race.tick = 1;
    if (!race_reset(lineup.data(), false, 0, 0, 3, 2)) {
        fprintf(stderr, "bench_robot_race: cannot race rabbithill from %s\n", ZV_BUILD_DIR);
        return 1;
    }
    int lines = 0;
    for (const LineSet &set : line_store.sets)
        for (const LineSlot &slot : set.slots)
            lines += !slot.samples.empty();
    if (lines == 0)
        fprintf(stderr, "bench_robot_race: rabbithill has no expert lines: the robots only hold\n");
    // The gate drops at once: after the start sequence the robots ride.
    sim_race.start_tick = 0;
    while (sim_race.tick < WARM_UP)
        world_step();
    robot_hooks.drive = timed_drive;
    robot_hooks.learn = timed_learn;
    double t0 = cpu_seconds();
    while (sim_race.tick < WARM_UP + TIMED)
        world_step();
    double race_s = cpu_seconds() - t0;
    int robots = 0;
    for (const RaceSlot &slot : race.slots)
        robots += slot.bike && slot.controller == CONTROL_ROBOT;
    if (robots != ROBOTS || drive_calls == 0) {
        fprintf(stderr, "bench_robot_race: %d robots, %ld autopilot calls\n", robots, drive_calls);
        return 1;
    }
    double bare_s = race_s - drive_s - learn_s;
    printf("autopilot_us_per_robot_tick=%.3f\n", drive_s / drive_calls * 1e6);
    printf("learning_us_per_robot_tick=%.3f\n", learn_s / drive_calls * 1e6);
    printf("race_us_per_tick_40=%.1f\n", race_s / TIMED * 1e6);
    printf("robot_race_to_sim_ratio_40=%.4f\n", race_s / bare_s);
    printf("lines=%d\n", lines);

    clear_race_record();
    free_track();
    sim_world_destroy();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
