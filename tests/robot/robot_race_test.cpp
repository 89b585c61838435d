// Robots in a race on a flat fixture track: roster riders in robot slots,
// the start sequence holding them, and the lines file saved when learning;
// and robots behind the raised gate of a shipped track.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "race/race.h"
#include "race/race_fixtures.h"
#include "robot/robot.h"
#include "robot/roster.h"
#include "sim/bike.h"
#include "track/timing_gates.h"
#include "track/track.h"

namespace {

struct RobotRace {
    StripTrack strip;
    RaceWorld world;  // after the track's home, released before it
    RobotRace()
    {
        robot_install();
    }
    ~RobotRace() { robot_settings = RobotSettings{}; }
};

bool start(const std::vector<int> &kinds)
{
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (size_t k = 0; k < kinds.size(); k++)
        lineup[k] = kinds[k];
    requested_track_id = "strip";
    sim_race.tick = 7;
    return race_reset(lineup.data(), false, 0, 0, 2, 1);
}

TEST(RobotRace, RobotSlotsGetRosterRidersAndHoldAtTheGate)
{
    RobotRace world;
    ASSERT_TRUE(start({LINEUP_ROBOT, LINEUP_ROBOT_125, LINEUP_ROBOT_125, LINEUP_ROBOT_NUMBER + 59}));
    for (int s = 0; s < 4; s++) {
        ASSERT_NE(nullptr, race.slots[s].bike) << s;
        EXPECT_EQ(CONTROL_ROBOT, race.slots[s].controller);
        EXPECT_EQ("Roborider", race.slots[s].rider.name);
        EXPECT_GT(slot_personality[s], 0);
    }
    EXPECT_NE(nullptr, strstr(race.slots[1].rider.model.c_str(), "125"));
    EXPECT_NE(nullptr, strstr(race.slots[2].rider.model.c_str(), "125"));
    EXPECT_NE(race.slots[1].rider.number, race.slots[2].rider.number);
    EXPECT_EQ("59", race.slots[3].rider.number);
    const dReal *p0 = dBodyGetPosition(bike_frame_body(race.slots[0].bike));
    double start_z = p0[2], start_x = p0[0];
    // Two seconds: well before the gate drops, every robot is held.
    for (int t = 0; t < 256; t++)
        world_step();
    const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[0].bike));
    EXPECT_LT(std::abs(p[0] - start_x) + std::abs(p[2] - start_z), 1.0);
    EXPECT_EQ(1.0f, race.slots[0].bike->front_brake);
}

TEST(RobotRace, LearningSavesTheLinesOfTheSkillInUse)
{
    RobotRace world;
    robot_settings.learn = true;
    ASSERT_TRUE(start({LINEUP_HUMAN}));
    ASSERT_EQ(1, line_store.skill_in_use);
    ASSERT_FALSE(line_store.sets.empty());
    ASSERT_TRUE(start({LINEUP_HUMAN}));
    std::ifstream in(world.strip.home + "strip/lines_amateur");
    std::string header;
    int sets = 0;
    in >> header >> sets;
    EXPECT_EQ("ct03", header);
    EXPECT_EQ((int)line_store.sets.size(), sets);
}

// How far the front of the slot's front tyre is past its starting gate's
// hinge, ft, along the direction the bike faced at the start.
double past_gate_line(int slot)
{
    const StartPosition &start = track.gates.starts[(size_t)slot % track.gates.starts.size()];
    const Statue &gate = track.furniture.statues[(size_t)start.object];
    const Bike *bike = race.slots[slot].bike;
    const dReal *wheel = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    double radius = bike->model.front_tyre_major_radius + bike->model.front_tyre_minor_radius;
    return (wheel[0] - gate.x) * -sin(start.heading) + (wheel[2] - gate.z) * -cos(start.heading) + radius;
}

TEST(RobotRace, RobotsWaitBehindTheRaisedGateAndAllLeaveItWhenItDrops)
{
    StripTrack home;  // an empty home: track and lines from the data set
    RaceWorld world;
    robot_install();
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    const int robots = 8;
    for (int s = 0; s < robots; s++)
        lineup[s] = LINEUP_ROBOT;
    requested_track_id = "rabbithill";
    sim_race.tick = 5;
    ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 1, 1));
    double furthest = -1e9;
    while (sim_race.tick < sim_race.start_tick) {
        world_step();
        for (int s = 0; s < robots; s++)
            furthest = std::max(furthest, past_gate_line(s));
    }
    EXPECT_LT(furthest, 0);
    // Nobody hangs on the fallen gate: every front wheel is over it. (How far
    // each robot has got by then is the autopilot's launch, not the gate's.)
    while (sim_race.tick < sim_race.start_tick + 4 * TICKS_PER_SECOND)
        world_step();
    for (int s = 0; s < robots; s++)
        EXPECT_GT(past_gate_line(s), 0) << s;
}

}  // namespace
