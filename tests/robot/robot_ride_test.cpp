// Robots riding riding lines on a flat fixture: a straight course of four
// gates 50 to 350 ft ahead of the start (first lap: gates 0 1; lap: 2 3).
// Lines put straight into the store, and lines learned from a stand-in
// rider, both carry a robot through every gate to the finish.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race/race.h"
#include "race/race_fixtures.h"
#include "robot/autopilot.h"
#include "robot/robot.h"
#include "robot/roster.h"
#include "sim/bike.h"
#include "sim/setters.h"
#include "track/timing_gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

const int gate_z[4] = {900, 800, 700, 600};
constexpr float LANE_X = 503;  // slot 0's starting place

struct Course {
    StripTrack strip;
    RaceWorld world;  // after the track's home, released before it
    explicit Course(const std::string &tileinfo = "texture @dirt.png\naddtile\n", int exponent = 6, int spacing = 8)
        : strip(4, tileinfo, exponent, spacing)
    {
        std::string gates = "startinggate:\n";
        for (int k = 0; k < 4; k++)
            gates += "[" + std::to_string(512 + (k - 1.5) * 6) + " 0 950] 0\n";
        gates += "checkpoints:\n";
        for (int z : gate_z)
            gates += "60 [512 2 " + std::to_string(z) + "] [0 0 -1]\n";
        gates += "firstlap:\n0 1\nnormallap:\n2 3\n";
        strip.temp.write("xdg/Zorvex/strip/timing_gates", gates);
        robot_install();
    }
    ~Course() { robot_settings = RobotSettings{}; }
};

bool start(int kind)
{
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = kind;
    requested_track_id = "strip";
    sim_race.tick = 11;
    return race_reset(lineup.data(), false, 0, 0, 2, 1);
}

// A straight line down the lane from z0 to z1, one sample per 7.5 ft at 30 ft/s.
void put_line(int set, float z0, float z1)
{
    LineSlot &slot = line_store.sets[set].slots[0];
    empty_slot(&slot);
    for (float z = z0; z >= z1; z -= 7.5f)
        slot.samples.push_back({LANE_X, 1, z, 30, 0});
    slot.own_time = slot.own_time2 = 400;
    slot.serial = ++line_store.serial_counter;
}

// Rides until the race is over or `seconds` of race clock have gone.
void ride(float seconds)
{
    int limit = sim_race.start_tick + (int)(seconds * TICKS_PER_SECOND);
    while (!race.over && sim_race.tick < limit)
        world_step();
}

// Launched faster than the line and off to its side, the robot settles onto
// the line without weaving and rides it through every gate.
TEST(RobotRide, RobotFollowsLinesThroughEveryGate)
{
    Course course;
    ASSERT_TRUE(start(LINEUP_ROBOT_NUMBER + 59));
    ASSERT_EQ(4u, line_store.sets.size());
    put_line(0, 950, 900);
    put_line(1, 897.5f, 800);
    put_line(2, 797.5f, 700);
    put_line(3, 697.5f, 450);
    compute_plans(&line_store);
    ride(60);
    const GateHistory &h = race.gates[0];
    EXPECT_TRUE(h.finished);
    EXPECT_EQ(4, h.passed);
    const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[0].bike));
    EXPECT_LT(std::fabs(p[0] - LANE_X), 8.0);
    // Every section the robot completed counted for or against its line.
    int counted = 0;
    for (int set = 0; set < 2; set++)
        counted += line_store.sets[set].slots[0].runs + line_store.sets[set].slots[0].failures;
    EXPECT_EQ(2, counted);
}

// Two lines of the same course in the first section: one tried 50 times,
// one never. A normal robot takes the proven one; a tester (--practice)
// explores the untried one.
TEST(RobotRide, TestersExploreTheLeastTriedLine)
{
    for (bool practice : {false, true}) {
        Course course;
        robot_settings.practice = practice;
        ASSERT_TRUE(start(LINEUP_ROBOT_NUMBER + 59));
        EXPECT_EQ(practice ? PERSONALITY_TESTER : personality_lookup("brenik"), slot_personality[0]);
        put_line(0, 950, 900);
        put_line(1, 897.5f, 800);  // both continue on it
        LineSlot &proven = line_store.sets[0].slots[0];
        proven.runs = 50, proven.time_sum = proven.time_sum2 = 50 * 400;
        LineSlot &untried = line_store.sets[0].slots[1];
        untried.samples = proven.samples;
        untried.own_time = untried.own_time2 = 400;
        untried.serial = ++line_store.serial_counter;
        for (LineSlot *l : {&proven, &untried})
            l->last_picked = -100000;  // long ago: recency does not decide
        compute_plans(&line_store);
        autopilot_reset(0);
        world_step();
        EXPECT_EQ(practice ? untried.serial : proven.serial, race.slots[0].bike->followed_serials[0]) << practice;
    }
}

// A line that is no ride at speed: 100 ft down the lane, round a hairpin
// 6 ft across and back. Cases: the line starts at the robot's place; it
// starts 60 ft on and 30 ft aside (the place of another rider across a wide
// gate: the robot's first target is still its own place). The robot
// overshoots the hairpin, turns round slowly toward its target, backing up
// when it must, and reaches the line's end without ever standing still as
// long as a walk.
TEST(RobotRide, RobotTurnsRoundAHairpinItOvershoots)
{
    for (float aside : {0.0f, 30.0f}) {
        Course course;
        ASSERT_TRUE(start(LINEUP_ROBOT_NUMBER + 59));
        LineSlot &slot = line_store.sets[0].slots[0];
        empty_slot(&slot);
        const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[0].bike));
        float x0 = LANE_X - aside, z0 = (float)p[2] - 2 * aside;
        for (float z = z0; z >= z0 - 100; z -= 7.5f)
            slot.samples.push_back({x0, 1, z, 30, 0});
        for (float z = z0 - 100; z <= z0; z += 7.5f)
            slot.samples.push_back({x0 + 6, 1, z, 30, 0});
        slot.own_time = slot.own_time2 = 800;
        slot.serial = ++line_store.serial_counter;
        compute_plans(&line_store);
        autopilot_reset(0);
        world_step();
        const AutopilotState &a = autopilot_states[0];
        ASSERT_FALSE(a.path.empty());
        EXPECT_LT(std::hypot(a.path[0].x - p[0], a.path[0].z - p[2]), 1.0) << aside;
        int limit = sim_race.start_tick + 40 * TICKS_PER_SECOND, longest = 0;
        bool done = false;
        while (!done && sim_race.tick < limit) {
            world_step();
            longest = std::max(longest, sim_race.tick - std::max(a.target_tick, sim_race.start_tick));
            done = a.path.empty();
        }
        EXPECT_TRUE(done) << aside;
        EXPECT_LT(longest, 19 * TICKS_PER_SECOND) << aside;
    }
}

// A robot alone in slot 0, its race run up to the gate drop; null when the
// race does not start.
Bike *robot_at_gate_drop()
{
    if (!start(LINEUP_ROBOT_NUMBER + 59))
        return nullptr;
    while (sim_race.tick < sim_race.start_tick)
        world_step();
    return race.slots[0].bike;
}

// Slot 0's robot stuck for 20 s, so walking its bike: its only target at (x, z).
AutopilotState &walk_to(float x, float z)
{
    AutopilotState &a = autopilot_states[0];
    a.path.assign(1, LineSample{x, 1, z, 5, 0});
    a.target = 0;
    a.recovery = 3;
    a.launched = true;
    a.target_tick = sim_race.tick - 20 * TICKS_PER_SECOND;
    return a;
}

// A robot stuck for 19 s walks its bike: pushed at walking pace toward its
// target, whichever way the bike points.
TEST(RobotRide, AStuckRobotWalksItsBikeToItsTarget)
{
    for (float angle : {0.0f, 1.5f, 3.0f}) {
        Course course;
        Bike *bike = robot_at_gate_drop();
        ASSERT_NE(nullptr, bike);
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        double x0 = p[0], z0 = p[2];
        // The target 40 ft away, `angle` off the bike's heading (-z).
        AutopilotState &a = walk_to((float)(x0 - 40 * std::sin(angle)), (float)(z0 - 40 * std::cos(angle)));
        double start_distance = 40, distance = start_distance;
        for (int t = 0; t < 4 * TICKS_PER_SECOND && !a.path.empty() && a.target == 0; t++) {
            world_step();
            p = dBodyGetPosition(bike_frame_body(bike));
            distance = std::hypot(a.path.empty() ? 0 : a.path[0].x - p[0], a.path.empty() ? 0 : a.path[0].z - p[2]);
        }
        EXPECT_LT(distance, start_distance - 12) << angle;
    }
}

// Walking, a target within reach counts as reached whichever way its line
// runs: riding, a target on a line that comes back toward the bike is kept
// until the bike is on it, but a walked bike would stand beside it.
TEST(RobotRide, AWalkedBikeReachesATargetOnALineRunningTheOtherWay)
{
    for (bool walking : {false, true}) {
        Course course;
        Bike *bike = robot_at_gate_drop();
        ASSERT_NE(nullptr, bike);
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        AutopilotState &a = walk_to((float)p[0], (float)(p[2] - 30));
        // The line comes toward the bike: 30 ft ahead, then 20 ft ahead.
        a.path.push_back(LineSample{(float)p[0], 1, (float)(p[2] - 20), 5, 0});
        a.target = 1;
        if (!walking)
            a.target_tick = sim_race.tick;
        world_step();
        EXPECT_EQ(walking, a.target != 1 || a.path.empty()) << walking;
    }
}

// Deep sand whoops 2.2 ft high every 14 ft, on a 1-ft grid like the
// tracks': a walked bike is pushed on through them and over their crests.
TEST(RobotRide, AStuckRobotWalksItsBikeThroughSandWhoops)
{
    Course course("texture @sand.png\nfriction 0.95 2\nroll_resist 22 60 1\naddtile\n", 9, 1);
    Bike *bike = robot_at_gate_drop();
    ASSERT_NE(nullptr, bike);
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    double x0 = p[0], z0 = p[2];
    Terrain *terrain = track.terrain;
    int n = terrain->grid_size;
    for (int j = 0; j < n; j++) {
        double ahead = z0 - 4 - j;  // ft ahead of the first whoop's foot
        if (ahead < 0 || ahead > 70)
            continue;
        for (int i = 0; i < n; i++)
            terrain->heights[(size_t)j * n + i] += (float)(1.1 * (1 - cos(2 * M_PI * ahead / 14)));
    }
    // The target is reached 30 ft from it: beyond the whoops.
    AutopilotState &a = walk_to((float)x0, (float)(z0 - 105));
    double furthest = 0;
    for (int t = 0; t < 20 * TICKS_PER_SECOND && !a.path.empty() && a.target == 0; t++) {
        world_step();
        p = dBodyGetPosition(bike_frame_body(bike));
        furthest = std::max(furthest, z0 - p[2]);
    }
    EXPECT_TRUE(a.path.empty() || a.target > 0) << "got " << furthest << " ft ahead";
}

TEST(RobotRide, EmptyLineSetsHoldTheRobotAfterItsLaunch)
{
    Course course;
    ASSERT_TRUE(start(LINEUP_ROBOT_NUMBER + 59));
    ride(20);
    EXPECT_FALSE(race.gates[0].finished);
    EXPECT_EQ(1.0f, race.slots[0].bike->front_brake);
    EXPECT_TRUE(autopilot_states[0].path.empty());
}

// A stand-in that rides straight at about 30 ft/s once the gate drops.
void straight_rider(int, Bike *bike)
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

TEST(RobotRide, LinesLearnedFromAStandInCarryARobot)
{
    Course course;
    robot_settings.learn = true;
    race_hooks.control = straight_rider;
    ASSERT_TRUE(start(LINEUP_STAND_IN));
    race.slots[0].bike->options |= OPTION_AUTO_SHIFT;
    ride(60);
    ASSERT_TRUE(race.gates[0].finished);
    // A section is offered once the gate after the next is reached: the
    // first two sections had both times known before the finish.
    int kept = 0;
    for (const LineSet &set : line_store.sets)
        for (const LineSlot &slot : set.slots)
            kept += slot.samples.empty() ? 0 : 1;
    EXPECT_EQ(2, kept);
    // The next reset saves them; the robot of the next race rides them.
    ASSERT_TRUE(start(LINEUP_ROBOT_NUMBER + 59));
    std::ifstream in(course.strip.home + "strip/lines_amateur");
    ASSERT_TRUE(in.good());
    EXPECT_FALSE(line_store.sets[0].slots[0].samples.empty());
    ride(4);  // the first gate lies 50 ft on: about 3.3 s from a standing start
    EXPECT_NE(0, line_store.sets[0].slots[0].serial);
    EXPECT_EQ(line_store.sets[0].slots[0].serial, race.slots[0].bike->followed_serials[0]);
    EXPECT_GE(race.gates[0].passed, 1);
}

}  // namespace
