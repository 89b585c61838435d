// The off-course rule on the strip: the course line's distance, a rider far
// off for the set time put back at the last gate passed, a shorter
// excursion left alone, the terrain's border, and a rider who rides
// straight on for 20 s kept on the terrain.
#include "race/off_course.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/race_fixtures.h"
#include "sim/bike.h"
#include "sim/setters.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// The strip (1024 ft square, starting positions at z = 950, gates 0..3 at
// z = 953, 951, 949, 947 on x = 512) with one stand-in in slot 0.
struct StripRace {
    StripTrack strip{2};
    RaceWorld world;
    Bike *bike = nullptr;
    StripRace()
    {
        std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
        lineup[0] = LINEUP_STAND_IN;
        requested_track_id = "strip";
        sim_race.tick = 1;
        EXPECT_TRUE(race_reset(lineup.data(), false, 0, 0, 2, 1));
        bike = race.slots[0].bike;
    }
};

const dReal *frame_position(const Bike *bike)
{
    return dBodyGetPosition(bike_frame_body(bike));
}

void move_to(Bike *bike, double x, double z)
{
    const dReal *p = frame_position(bike);
    bike_translate(bike, x - p[0], 0, z - p[2]);
}

TEST(OffCourse, DistanceToTheLineThroughTheStartAndTheGates)
{
    StripRace r;
    // The line runs from the middle of the starting positions (512, 950)
    // through the gates on x = 512 down to z = 947 and round the normal lap.
    const struct {
        double x, z, distance;
    } cases[] = {
        {512, 950, 0}, {512, 948, 0}, {612, 949, 100}, {362, 947, 150}, {512, 797, 150}, {512, 1003, 50},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(course_line_distance(c.x, c.z), c.distance, 1e-3) << c.x << ", " << c.z;
}

// A rider far off for the set time is put back; one tick less is not, and
// coming back to the course starts the count again.
TEST(OffCourse, FarForTheSetTimeIsPutBackAShorterExcursionIsNot)
{
    StripRace r;
    ASSERT_NE(r.bike, nullptr);
    // Through all four gates: the last passed, position 3, is gate 3 at z = 947.
    for (int z : {953, 951, 949, 947})
        check_gates(&race.gates[0], 512, 2, (float)(z - 0.5), sim_race.tick);
    ASSERT_EQ(gates_passed(&race.gates[0]), 4);
    const double far_x = 512, far_z = 947 - OFF_COURSE_DISTANCE - 20;

    move_to(r.bike, far_x, far_z);
    for (int k = 0; k < OFF_COURSE_TICKS - 1; k++)
        ASSERT_FALSE(off_course_rule(0, r.bike)) << k;
    // Back on the course for a tick: the count starts again.
    move_to(r.bike, 512, 900);
    EXPECT_FALSE(off_course_rule(0, r.bike));
    EXPECT_EQ(off_course.ticks_out[0], 0);
    move_to(r.bike, far_x, far_z);
    for (int k = 0; k < OFF_COURSE_TICKS - 1; k++)
        ASSERT_FALSE(off_course_rule(0, r.bike)) << k;
    EXPECT_EQ(off_course.put_backs, 0);

    // The full time: back at gate 3, facing down the course (-z, the frame
    // behind the placing point), standing still.
    bike_set_throttle(r.bike, 1);
    EXPECT_TRUE(off_course_rule(0, r.bike));
    const dReal *p = frame_position(r.bike);
    EXPECT_NEAR(p[0], 512, 1e-3);
    EXPECT_NEAR(p[2], 947 + r.bike->model.frame_pos[2], 1e-3);
    EXPECT_NEAR(p[1], terrain_height_at(track.terrain, 512, 947), 3);
    const dReal *v = dBodyGetLinearVel(bike_frame_body(r.bike));
    EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0);
    EXPECT_EQ(r.bike->throttle, 0);
    EXPECT_EQ(r.bike->crash_count, 1);  // as after a fall
    EXPECT_EQ(gates_passed(&race.gates[0]), 4);
    EXPECT_EQ(off_course.ticks_out[0], 0);
    EXPECT_EQ(off_course.put_backs, 1);
}

// Before the first gate a rider goes back to its starting place; a rider
// put back where another bike stands goes beside it.
TEST(OffCourse, BeforeTheFirstGateBackToTheStartBesideAnyoneStandingThere)
{
    StripTrack strip(2);
    RaceWorld world;
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = lineup[2] = LINEUP_STAND_IN;  // slot 2 lines up 10 ft behind slot 0
    requested_track_id = "strip";
    sim_race.tick = 1;
    ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 2, 1));
    Bike *first = race.slots[0].bike, *second = race.slots[2].bike;
    double start[2][3];
    for (int k = 0; k < 3; k++)
        start[0][k] = frame_position(first)[k], start[1][k] = frame_position(second)[k];

    move_to(first, 100, 300);
    put_back_on_course(0, first);
    EXPECT_NEAR(frame_position(first)[0], start[0][0], 1e-3);
    EXPECT_NEAR(frame_position(first)[2], start[0][2], 1e-3);

    // Slot 0's bike on slot 2's starting place: slot 2 stands 4 ft beside it.
    move_to(second, 100, 300);
    move_to(first, start[1][0], start[1][2]);
    put_back_on_course(2, second);
    const dReal *p = frame_position(second);
    EXPECT_NEAR(std::hypot(p[0] - start[1][0], p[2] - start[1][2]), 4, 1e-3);
    EXPECT_NEAR(p[2], start[1][2], 1e-3) << "across the course, not along it";
}

// Near the terrain's border a rider is put back at once: the bike state
// record holds positions on the terrain's square only.
TEST(OffCourse, AtTheBorderAtOnce)
{
    StripRace r;
    float e = track.terrain->extent;
    const struct {
        double x, z;
        bool put_back;
    } cases[] = {
        {512, e - OFF_COURSE_BORDER - 1, false}, {512, e - OFF_COURSE_BORDER + 1, true},
        {OFF_COURSE_BORDER - 1, 900, true},      {e + 50, 900, true},
        {512, -10, true},
    };
    for (const auto &c : cases) {
        move_to(r.bike, c.x, c.z);
        off_course.ticks_out[0] = 0;
        EXPECT_EQ(off_course_rule(0, r.bike), c.put_back) << c.x << ", " << c.z;
    }
}

void straight_on(int, Bike *bike)
{
    bike_set_auto_shift(bike, 1);
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, 0.5f);
    bike_set_steer(bike, (float)(3 * bike_lean_angle(bike)));
}

// Throttle held straight on past the course for 20 s: the rider leaves the
// course, is put back at the last gate, leaves again; the bike never leaves
// the terrain's square nor drops below its ground.
TEST(OffCourse, RidingStraightOnIsPutBackAndStaysOnTheTerrain)
{
    StripRace r;
    race_hooks.control = straight_on;
    float e = track.terrain->extent;
    double farthest = 0;
    int last_put_back = -1;
    long put_backs = 0;
    for (int t = 0; t < sim_race.start_tick + 20 * 128; t++) {
        world_step();
        const dReal *p = frame_position(r.bike);
        ASSERT_TRUE(p[0] >= 0 && p[2] >= 0 && p[0] <= e && p[2] <= e) << p[0] << ", " << p[2];
        EXPECT_GT(p[1], terrain_height_at(track.terrain, (float)p[0], (float)p[2]) - 1);
        farthest = std::fmax(farthest, course_line_distance(p[0], p[2]));
        if (off_course.put_backs != put_backs) {
            put_backs = off_course.put_backs;
            last_put_back = sim_race.tick;
            int gate = gate_at_position(gates_passed(&race.gates[0]) - 1);
            ASSERT_GE(gate, 0);
            EXPECT_NEAR(p[0], track.gates.checkpoints[gate].x, 1e-3);
            EXPECT_NEAR(p[2], track.gates.checkpoints[gate].z + r.bike->model.frame_pos[2], 1e-3);
        }
    }
    EXPECT_GE(put_backs, 1);
    EXPECT_GT(last_put_back, 0);
    EXPECT_GT(farthest, OFF_COURSE_DISTANCE);
}

}  // namespace
