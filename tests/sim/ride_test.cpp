// Riding faults found on the road: suspension stops on hard landings, the
// steering damper in a steady turn, a braked bike creeping, and the engines'
// pull up to their shift points.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/engine.h"
#include "sim/suspension.h"
#include "sim_fixtures.h"

namespace {

struct WorldScope {
    WorldScope()
    {
        sim_world_destroy();
        EXPECT_TRUE(sim_world_create());
        sim_race = {0, 0, false, nullptr, nullptr};
    }
    ~WorldScope() { sim_world_destroy(); }
};

TEST(Suspension, AnticipatedStop)
{
    // Far from the stop, or slow enough not to reach it this step: the stop itself.
    EXPECT_DOUBLE_EQ(anticipated_stop(-0.5, -10, -1, 0.05), -1);
    EXPECT_DOUBLE_EQ(anticipated_stop(-0.9, -6.3, -1, 0.05), -1);
    EXPECT_DOUBLE_EQ(anticipated_stop(-0.94, 3, -1, 0.05), -1);
    // Would come near or pass it within the step: stopped where it is.
    EXPECT_DOUBLE_EQ(anticipated_stop(-0.9, -6.5, -1, 0.05), -0.9);
    EXPECT_DOUBLE_EQ(anticipated_stop(-0.96, 0, -1, 0.05), -0.96);
    // Already past: the stop pushes it back.
    EXPECT_DOUBLE_EQ(anticipated_stop(-1.02, -3, -1, 0.05), -1);
}

// Dropped from `ft` at `mph` on flat ground: the largest fork and swingarm
// travel as shares of their travel.
void drop(double ft, double mph, double *fork, double *swingarm)
{
    WorldScope world;
    auto terrain = make_flat_terrain(1, 64);
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    place_bike(bike, 64, ft, 64);
    double v = mph * 22 / 15;
    for (dBodyID b : bike->bodies)
        dBodySetLinearVel(b, 0, 0, -v);
    for (float *ring : bike->rider_velocity_ring)
        ring[0] = 0, ring[1] = 0, ring[2] = (float)-v;
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -v / 1.1666667, 0, 0);
    dBodySetAngularVel(bike->bodies[BODY_REAR_WHEEL], -v / 1.0833333, 0, 0);
    *fork = *swingarm = 0;
    Bike *list[1] = {bike};
    for (int i = 0; i < 128 * 3; i++) {
        sim_tick(list, 1, terrain.get());
        sim_race.tick++;
        *fork = fmax(*fork, -dJointGetSliderPosition(bike->joints[JOINT_FORK]) / bike->model.fork_travel);
        *swingarm = fmax(*swingarm, -dJointGetHingeAngle(bike->joints[JOINT_PIVOT]) / bike->model.swingarm_travel);
    }
    destroy_bike(bike);
}

TEST(Suspension, HardLandingStaysAtTheStops)
{
    double fork, swingarm;
    drop(10, 30, &fork, &swingarm);
    EXPECT_GT(fork, 0.9);  // it does bottom
    EXPECT_LE(fork, 1.05);
    EXPECT_LE(swingarm, 1.05);
}

}  // namespace
