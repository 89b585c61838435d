// The robots' per-step work allocates nothing but the arrays of rides kept as
// new lines: a robot riding its lines and a stand-in whose ride is learned,
// stepped with every C++ allocation counted.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race/race.h"
#include "race/race_fixtures.h"
#include "robot/autopilot.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "sim/setters.h"
#include "track/track.h"

// The replacement pair below allocates with malloc and frees with free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {
bool counting;
long allocations;
}  // namespace

void *operator new(size_t size)
{
    if (counting)
        allocations++;
    if (void *p = malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    free(p);
}
void operator delete(void *p, size_t) noexcept
{
    free(p);
}

namespace {

constexpr float LANE_X = 503;

void put_line(int set, int k, float z0, float z1)
{
    LineSlot &slot = line_store.sets[set].slots[k];
    empty_slot(&slot);
    for (float z = z0; z >= z1; z -= 7.5f)
        slot.samples.push_back({LANE_X + k, 1, z, 30, 0});
    slot.own_time = slot.own_time2 = 400;
    slot.serial = ++line_store.serial_counter;
}

// Straight on at about 30 ft/s once the gate drops.
void stand_in(int, Bike *bike)
{
    bool go = sim_race.tick >= sim_race.start_tick;
    float speed = (float)(bike_speed_mph(bike) * 22 / 15);
    bike_set_throttle(bike, go && speed < 30 ? 1 : 0);
    bike_set_clutch(bike, 1);
    bike_set_front_brake(bike, go ? 0 : 1);
    bike_set_rear_brake(bike, go ? 0 : 1);
    bike_set_sit(bike, go ? 0 : 1);
    bike_set_steer(bike, 0);
}

TEST(RobotAllocation, RidingAndLearningAllocateOnlyKeptLines)
{
    StripTrack strip;
    RaceWorld world;
    std::string gates = "startinggate:\n";
    for (int k = 0; k < 4; k++)
        gates += "[" + std::to_string(512 + (k - 1.5) * 6) + " 0 950] 0\n";
    gates += "checkpoints:\n";
    for (int z : {900, 800, 700, 600})
        gates += "60 [512 2 " + std::to_string(z) + "] [0 0 -1]\n";
    gates += "firstlap:\n0 1\nnormallap:\n2 3\n";
    strip.temp.write("xdg/Zorvex/strip/timing_gates", gates);
    robot_install();
    robot_settings.learn = true;
    race_hooks.control = stand_in;
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = LINEUP_ROBOT_NUMBER + 59;
    lineup[1] = LINEUP_STAND_IN;
    requested_track_id = "strip";
    sim_race.tick = 11;
    ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 3, 1));
    race.slots[1].bike->options |= OPTION_AUTO_SHIFT;
    put_line(0, 0, 950, 900);
    put_line(1, 0, 897.5f, 800);
    put_line(2, 0, 797.5f, 700);
    put_line(3, 0, 697.5f, 450);
    compute_plans(&line_store);
    // Through the start: the first picks and the cache are made here.
    while (sim_race.tick < sim_race.start_tick + 3 * TICKS_PER_SECOND)
        world_step();
    int robot_before = race.gates[0].passed, stand_in_before = race.gates[1].passed,
        picked_before = autopilot_states[0].sections_picked, serial_before = line_store.serial_counter;
    counting = true;
    allocations = 0;
    for (int t = 0; t < 4 * TICKS_PER_SECOND; t++)
        world_step();
    counting = false;
    // A ride kept as a line takes its own array; nothing else allocates.
    int kept = line_store.serial_counter - serial_before;
    EXPECT_EQ(kept, allocations);
    EXPECT_GE(kept, 1);
    // The window saw gates passed and lines picked.
    EXPECT_GT(race.gates[0].passed, robot_before);
    EXPECT_GT(race.gates[1].passed, stand_in_before);
    EXPECT_GT(autopilot_states[0].sections_picked, picked_before);
    robot_settings = RobotSettings{};
}

}  // namespace
