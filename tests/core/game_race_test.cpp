// The game's race hooks: whichever race starts (the first one, from the
// menus, a series event), the view follows that race's player.
#include "core/game_race.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/main_loop.h"
#include "race/race.h"
#include "race/race_fixtures.h"

namespace {

TEST(GameRace, EveryRaceStartFollowsItsPlayer)
{
    StripTrack strip(4);
    RaceWorld world;
    install_game_race();
    struct Case {
        int human;     // the player's slot in a field of stand-ins in slots 0..3
        int followed;  // what the view followed before the race
    };
    for (const Case &c : {Case{2, 0}, Case{3, 2}, Case{0, 3}}) {
        std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
        for (int s = 0; s < 4; s++)
            lineup[s] = s == c.human ? LINEUP_HUMAN : LINEUP_STAND_IN;
        loop_state.followed_slot = c.followed;
        requested_track_id = "strip";
        sim_race.tick = 11;
        ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 2, 1));
        EXPECT_EQ(loop_state.followed_slot, c.human) << "followed before: " << c.followed;
    }
    loop_state.followed_slot = 0;
}

}  // namespace
