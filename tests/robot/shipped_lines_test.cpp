// The shipped riding lines carry robots round a shipped track: four robots
// on rabbithill's expert lines all finish a lap, none stuck for 40 s.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "race/race.h"
#include "race/race_fixtures.h"
#include "robot/autopilot.h"
#include "robot/robot.h"
#include "track/track.h"

namespace {

TEST(ShippedLines, RobotsFinishALapOfRabbithill)
{
    StripTrack home;  // an empty home: the lines come from the data set
    RaceWorld world;
    robot_install();
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    for (int s = 0; s < 4; s++)
        lineup[s] = LINEUP_ROBOT;
    requested_track_id = "rabbithill";
    sim_race.tick = 3;
    ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 1, 2));
    int sets_with_lines = 0;
    for (const LineSet &set : line_store.sets)
        sets_with_lines += std::any_of(set.slots, set.slots + LINE_SLOTS,
                                       [](const LineSlot &s) { return !s.samples.empty(); });
    EXPECT_EQ((int)line_store.sets.size(), sets_with_lines);
    int longest_still = 0;
    int limit = sim_race.start_tick + 600 * TICKS_PER_SECOND;
    while (!race.over && sim_race.tick < limit) {
        world_step();
        for (int s = 0; s < 4; s++)
            if (!race.gates[s].finished)
                longest_still = std::max(
                    longest_still, sim_race.tick - std::max(autopilot_states[s].target_tick, sim_race.start_tick));
    }
    for (int s = 0; s < 4; s++)
        EXPECT_TRUE(race.gates[s].finished) << s;
    EXPECT_LE(longest_still, 40 * TICKS_PER_SECOND);
}

}  // namespace
