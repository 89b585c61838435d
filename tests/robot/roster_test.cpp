// The roster tables, personality lookup and choosing robots for line-up kinds.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/random.h"
#include "race/race.h"
#include "robot/robot.h"
#include "robot/roster.h"

namespace {

// Nonzero when the entry's model string contains text anywhere; the tests use "125" and "250" to
// tell the two bike classes apart.
int model_holds(int entry, const char *text)
{
    return strstr(roster[entry].model, text) != nullptr;
}

// Identity order, so picks walk roster entries by index and every result can be predicted.
void ordered(int order[ROSTER_SIZE])
{
    for (int k = 0; k < ROSTER_SIZE; k++)
        order[k] = k;
}

TEST(Roster, PlatesRunTwentyToNinetyNineAndEveryPersonalityExists)
{
    for (int k = 0; k < ROSTER_SIZE; k++) {
        // Plates are consecutive from 20: entry 0 carries "20" and entry 35 carries "55".
        EXPECT_EQ(std::to_string(20 + k), roster[k].plate);
        int found = 0;
        // The search starts at personality 1, so a name matching entry 0 is never counted;
        // requiring exactly one match also rules out a name listed twice.
        for (int p = 1; p < PERSONALITY_COUNT; p++)
            found += strcmp(personalities[p].name, roster[k].personality) == 0;
        EXPECT_EQ(1, found) << roster[k].plate;
        EXPECT_TRUE(model_holds(k, "125") || model_holds(k, "250")) << roster[k].plate;
    }
    int count125 = 0;
    for (int k = 0; k < ROSTER_SIZE; k++)
        count125 += model_holds(k, "125");
    EXPECT_EQ(20, count125);
}

TEST(Roster, PersonalityLookupFallsBackToTheFirst)
{
    EXPECT_EQ(2, personality_lookup("tolvar"));
    EXPECT_EQ(4, personality_lookup("tester"));
    EXPECT_EQ(1, personality_lookup("empty"));  // entry 0 is never looked up
    EXPECT_EQ(1, personality_lookup("nobody"));
}

TEST(Roster, KindsTakeTheRightBikesAndTheTwentyFirst125TakesWhatIsThere)
{
    int order[ROSTER_SIZE];
    ordered(order);
    int cursor = 0;
    std::set<int> taken;
    // Kind 3 takes only 125 bikes and never the same entry twice.
    for (int k = 0; k < 3; k++) {
        int e = pick_robot(3, order, &cursor);
        EXPECT_TRUE(model_holds(e, "125"));
        taken.insert(e);
    }
    EXPECT_EQ(3u, taken.size());
    // Kind 4 searches from the end of the order.
    EXPECT_EQ(79, pick_robot(4, order, &cursor));
    // Four picks so far and the cursor is 4, so each of those picks moved it one step.
    EXPECT_EQ(4, cursor);
    // Seventeen more make twenty, every 125 counted in the first test.
    for (int k = 0; k < 17; k++)
        EXPECT_TRUE(model_holds(pick_robot(3, order, &cursor), "125"));
    // With the 125s used up, kind 3 takes whatever entry the cursor points at.
    int at = order[cursor];
    EXPECT_EQ(at, pick_robot(3, order, &cursor));  // no "125" left
    EXPECT_FALSE(model_holds(at, "125"));
    // The robot with plate 55, and plain robots in order.
    ordered(order);
    cursor = 0;
    // Kind 1055 asks for plate 55, which is entry 35 because plates start at 20.
    EXPECT_EQ(35, pick_robot(1055, order, &cursor));
    EXPECT_EQ(1, pick_robot(2, order, &cursor));
    // Past the roster the order is taken again, once.
    ordered(order);
    cursor = ROSTER_SIZE;
    // A cursor past the end wraps to order[0] and keeps counting upward.
    EXPECT_EQ(0, pick_robot(2, order, &cursor));
    EXPECT_EQ(ROSTER_SIZE + 1, cursor);
    cursor = ROSTER_SIZE * ROSTER_PASSES;
    EXPECT_EQ(-1, pick_robot(2, order, &cursor));
}

TEST(Roster, ShuffleDrawsFromTheSharedGenerator)
{
    int a[ROBOT_COUNT], b[ROBOT_COUNT];
    // Equal seeds give equal orders, so the shuffle draws only from the shared generator.
    shared_random_seed(1234);
    shuffle_robot_order(a);
    shared_random_seed(1234);
    shuffle_robot_order(b);
    EXPECT_EQ(0, memcmp(a, b, sizeof a));
    std::set<int> all(a, a + ROBOT_COUNT);
    EXPECT_EQ(80u, all.size());
}

// A line-up of 160 robots: the roster's 80, then the same riders again under
// numbers of their own, every number in the race distinct.
TEST(Roster, MoreRobotsThanTheRosterRideAgainUnderNewNumbers)
{
    for (int k = 0; k < ROBOT_COUNT; k++)
        race.robot_order[k] = k;
    std::set<std::string> numbers;
    int cursor = 0;
    for (int slot = 0; slot < MAX_SLOTS; slot++) {
        RiderIdentity rider;
        // Every slot up to MAX_SLOTS gets a rider; the positive result is a personality index, as
        // the practice test shows.
        ASSERT_GT(robot_assign(slot, 2, &cursor, &rider), 0) << slot;
        numbers.insert(rider.number);
        // Slot ROSTER_SIZE starts the second pass, so plate 20 rides again as "120".
        if (slot == ROSTER_SIZE) {
            EXPECT_EQ("120", rider.number);  // plate 20 again
            EXPECT_EQ("kx125", rider.model);
        }
    }
    EXPECT_EQ(numbers.size(), (size_t)MAX_SLOTS);
    RiderIdentity none;
    // The cursor is spent, so assignment fails with 0.
    EXPECT_EQ(0, robot_assign(0, 2, &cursor, &none));
}

TEST(Roster, PracticeMakesEveryRobotATester)
{
    for (int k = 0; k < ROBOT_COUNT; k++)
        race.robot_order[k] = k;
    RiderIdentity rider;
    int cursor = 0;
    robot_settings.practice = false;
    EXPECT_EQ(2, robot_assign(0, 2, &cursor, &rider));  // plate 20 is a tolvar
    EXPECT_EQ("Roborider", rider.name);
    EXPECT_EQ("20", rider.number);
    EXPECT_EQ("kx125", rider.model);
    robot_settings.practice = true;
    EXPECT_EQ(PERSONALITY_TESTER, robot_assign(1, 2, &cursor, &rider));
    // The setting is global; it is reset so later tests assign real personalities.
    robot_settings.practice = false;
}

}  // namespace
