// A robot put back on the course (the off-course rule) rides on from the
// gate it was put at, on the line of the section it is in, to the finish.
#include <vector>

#include <gtest/gtest.h>

#include "race/off_course.h"
#include "race/race.h"
#include "race/race_fixtures.h"
#include "robot/autopilot.h"
#include "robot/robot.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

// The strip with four gates down the lane x = 512 (first lap: 0 1; lap: 2 3)
// and one straight line per section.
struct LaneCourse {
    StripTrack strip;
    RaceWorld world;
    LaneCourse()
    {
        std::string gates = "startinggate:\n";
        for (int k = 0; k < 4; k++)
            gates += "[" + std::to_string(512 + (k - 1.5) * 6) + " 0 950] 0\n";
        gates += "checkpoints:\n";
        for (int z : {900, 800, 700, 600})
            gates += "60 [512 2 " + std::to_string(z) + "] [0 0 -1]\n";
        gates += "firstlap:\n0 1\nnormallap:\n2 3\n";
        strip.temp.write("xdg/Zorvex/strip/timing_gates", gates);
        robot_install();
    }
};

void put_line(int set, float z0, float z1)
{
    LineSlot &slot = line_store.sets[set].slots[0];
    empty_slot(&slot);
    for (float z = z0; z >= z1; z -= 7.5f)
        slot.samples.push_back({503, 1, z, 30, 0});
    slot.own_time = slot.own_time2 = 400;
    slot.serial = ++line_store.serial_counter;
}

TEST(RobotPutBack, RidesOnFromTheGateToTheFinish)
{
    LaneCourse course;
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = LINEUP_ROBOT_NUMBER + 59;
    requested_track_id = "strip";
    sim_race.tick = 11;
    ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 2, 1));
    ASSERT_EQ(4u, line_store.sets.size());
    put_line(0, 950, 900);
    put_line(1, 897.5f, 800);
    put_line(2, 797.5f, 700);
    put_line(3, 697.5f, 450);
    compute_plans(&line_store);
    Bike *bike = race.slots[0].bike;
    int limit = sim_race.start_tick + 60 * TICKS_PER_SECOND;
    while (gates_passed(&race.gates[0]) < 2 && sim_race.tick < limit)
        world_step();
    ASSERT_EQ(gates_passed(&race.gates[0]), 2);

    // Far off to the side, then put back: at gate 1 with a fresh path for
    // the section after it.
    bike_translate(bike, 300, 0, 0);
    put_back_on_course(0, bike);
    const AutopilotState &a = autopilot_states[0];
    EXPECT_TRUE(a.path.empty());
    EXPECT_EQ(a.sections_picked, plain_gates_passed(2));
    EXPECT_TRUE(a.launched);
    while (!race.over && sim_race.tick < limit)
        world_step();
    EXPECT_TRUE(race.gates[0].finished);
    EXPECT_EQ(gates_passed(&race.gates[0]), 4);
    EXPECT_EQ(off_course.put_backs, 1) << "it stayed on the course";
}

}  // namespace
