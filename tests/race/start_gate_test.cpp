// The starting gate holds the bikes: a rider at full throttle from the
// moment the bikes are placed waits behind the raised gate, upright, until
// it drops, and then rides away; a gate pressed by a bike falls on time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "race/race.h"
#include "race/race_fixtures.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

void full_throttle(int, Bike *bike)
{
    bike_set_throttle(bike, 1);
    bike_set_clutch(bike, 1);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    bike_set_steer(bike, 0);
}

// How far the front of the slot's front tyre is past its gate's hinge, ft,
// along the direction the bike faces at the start.
double past_gate_line(int slot)
{
    const StartPosition &start = track.gates.starts[(size_t)slot % track.gates.starts.size()];
    const Statue &gate = track.furniture.statues[(size_t)start.object];
    const Bike *bike = race.slots[slot].bike;
    const dReal *wheel = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    double forward[2] = {-sin(start.heading), -cos(start.heading)};
    double radius = bike->model.front_tyre_major_radius + bike->model.front_tyre_minor_radius;
    return (wheel[0] - gate.x) * forward[0] + (wheel[2] - gate.z) * forward[1] + radius;
}

double upright(const Bike *bike)
{
    double x[3], y[3], z[3];
    frame_axes(bike, x, y, z);
    return y[1];
}

TEST(StartingGate, HoldsAFullThrottleBikeUntilItDropsAndFallsWhilePressed)
{
    struct Case {
        const char *model;
        double away;  // ft past the gate line within 3 s of the drop
    } const cases[] = {
        {"crf450(2013)", 40}, {"yz250(2012)", 40}, {"kx250f(2013)", 40}, {"cr125", 40},
        // A 50 bogs with its clutch let out at once: it crawls over the fallen
        // gate and wanders off its line at walking pace.
        {"rs50yz", 1},
    };
    for (const Case &c : cases) {
        const char *model = c.model;
        SCOPED_TRACE(model);
        StripTrack strip(2);
        RaceWorld world;
        local_rider.model = model;
        std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
        lineup[0] = lineup[1] = LINEUP_STAND_IN;
        requested_track_id = "strip";
        sim_race.tick = 11;
        ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 2, 1));
        race_hooks.control = full_throttle;
        ASSERT_GT(past_gate_line(0), -6);
        double furthest = -1e9;
        long touches_before = -1;
        while (sim_race.tick < sim_race.start_tick) {
            world_step();
            for (int s = 0; s < 2; s++)
                furthest = std::max(furthest, past_gate_line(s));
            if (sim_race.tick == sim_race.start_tick - 128)
                touches_before = race.statue_touches;
        }
        // Pressed against the gate for the last second, not through it, and
        // standing: the rider waits with a foot down.
        EXPECT_LT(furthest, 0);
        EXPECT_GT(race.statue_touches, touches_before + 2 * 100);
        for (int s = 0; s < 2; s++) {
            const Bike *bike = race.slots[s].bike;
            EXPECT_EQ(bike->crash_count, 0) << s;
            EXPECT_GT(upright(bike), 0.9) << s;
        }
        // Flat an eighth of a second after the drop, though pressed all along.
        while (sim_race.tick <= sim_race.start_tick + 16)
            world_step();
        EXPECT_EQ(race.gate_state[0], 0);
        EXPECT_EQ(race.gate_state[1], 0);
        // And away over the fallen gate.
        double away[2] = {-1e9, -1e9};
        while (sim_race.tick < sim_race.start_tick + 3 * TICKS_PER_SECOND) {
            world_step();
            for (int s = 0; s < 2; s++)
                away[s] = std::max(away[s], past_gate_line(s));
        }
        for (int s = 0; s < 2; s++) {
            EXPECT_GT(away[s], c.away) << s;
            EXPECT_GT(upright(race.slots[s].bike), 0.9) << s;
            EXPECT_EQ(race.slots[s].bike->crash_count, 0) << s;
            EXPECT_EQ(race.slots[s].bike->nonfinite_resets, 0) << s;
        }
    }
}

}  // namespace
