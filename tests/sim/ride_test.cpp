// Riding faults found on the road: suspension stops on hard landings, the
// steering damper in a steady turn, a braked bike creeping, and the engines'
// pull up to their shift points.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/engine.h"
#include "sim/rider.h"
#include "sim/suspension.h"
#include "sim_fixtures.h"

namespace {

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

// A bike stopped on flat ground with both brakes held and the rider's foot
// down stays where it is: the brakes and tyres hold it by static friction.
TEST(Brakes, HeldBikeStaysPut)
{
    for (const char *model : {"crf450(2013)", "yz250f(2008)", "rs50yz"}) {
        SCOPED_TRACE(model);
        WorldScope world;
        auto terrain = make_flat_terrain(1, 64);
        Bike *bike = create_bike(model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        place_bike(bike, 64, 1, 64);
        bike->options |= OPTION_DAB_WHEN_STOPPED;
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        Bike *list[1] = {bike};
        for (int i = 0; i < 128 * 4; i++, sim_race.tick++)
            sim_tick(list, 1, terrain.get());
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        double x0 = p[0], z0 = p[2];
        for (int i = 0; i < 128 * 10; i++, sim_race.tick++)
            sim_tick(list, 1, terrain.get());
        EXPECT_LT(hypot(p[0] - x0, p[2] - z0), 0.05);
        EXPECT_EQ(bike->crash_timer, 0);
        destroy_bike(bike);
    }
}

// The hold is the brakes' own grip: on a slope a weak brake lets the bike
// roll away, a strong one keeps it where it stopped.
TEST(Brakes, HoldLetsGoBeyondTheBrakeTorque)
{
    struct Case {
        double torque;  // ft lb, front and rear
        bool rolls;
    };
    for (const Case &c : {Case{250, false}, Case{5, true}}) {
        SCOPED_TRACE(c.torque);
        WorldScope world;
        // Falling 0.25 ft per ft toward +z: the bike (heading -z) faces uphill.
        auto terrain = make_terrain(5, 4, [](float, float z) { return 40 - 0.25f * z; });
        Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        place_bike(bike, 64, terrain_height_at(terrain.get(), 64, 64) + 0.5, 64);
        set_braking_torque(bike, c.torque, c.torque);
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        Bike *list[1] = {bike};
        for (int i = 0; i < 128 * 2; i++, sim_race.tick++)
            sim_tick(list, 1, terrain.get());
        const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
        double z0 = p[2];
        for (int i = 0; i < 128 * 4; i++, sim_race.tick++)
            sim_tick(list, 1, terrain.get());
        if (c.rolls)
            EXPECT_GT(p[2] - z0, 2);
        else
            EXPECT_LT(fabs(p[2] - z0), 0.05);
        destroy_bike(bike);
    }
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

namespace {

// The damper sits between the bars and the frame: a bike turning as one body
// (as in a steady turn) feels no damper torque; bars turning against the
// frame do.
TEST(SteeringDamper, DampsOnlyRotationRelativeToTheFrame)
{
    WorldScope world;
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    for (dBodyID b : bike->bodies) {
        dBodySetAngularVel(b, 0, 0.5, 0);
        dBodySetTorque(b, 0, 0, 0);
    }
    // The front wheel also spins about its axle; the spin is never damped.
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -20, 0.5, 0);
    steering_damper(bike);
    const dReal *t = dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL]);
    EXPECT_NEAR(t[0], 0, 1e-9);
    EXPECT_NEAR(t[1], 0, 1e-9);
    EXPECT_NEAR(t[2], 0, 1e-9);

    dBodySetTorque(bike->bodies[BODY_FRONT_WHEEL], 0, 0, 0);
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -20, 1.5, 0);
    steering_damper(bike);
    t = dBodyGetTorque(bike->bodies[BODY_FRONT_WHEEL]);
    EXPECT_NEAR(t[1], -bike->setup.steering_damping * 1.0, 1e-6);
    destroy_bike(bike);
}

// With the creation defaults ("Direct Steering" 1) small steady inputs hold
// a turn: no fall, and over the last 4 of 20 s the lean neither wanders nor
// creeps inward (a turn that tightens a degree a second ends on the ground).
TEST(SteeringDamper, CreationDefaultsHoldASteadyTurn)
{
    for (double mph : {15.0, 30.0, 45.0}) {
        for (float steer : {0.02f, 0.05f, 0.08f}) {
            SCOPED_TRACE(testing::Message() << mph << " mph, steer " << steer);
            WorldScope world;
            auto terrain = make_flat_terrain(1, 64);
            Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
            place_bike(bike, 64, 0, 64);
            Bike *list[1] = {bike};
            double v = mph * 22 / 15;
            for (dBodyID b : bike->bodies)
                dBodySetLinearVel(b, 0, 0, -v);
            dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], -v / 1.1666667, 0, 0);
            dBodySetAngularVel(bike->bodies[BODY_REAR_WHEEL], -v / 1.0833333, 0, 0);
            for (float *ring : bike->rider_velocity_ring)
                ring[0] = 0, ring[1] = 0, ring[2] = (float)-v;
            bike_set_clutch(bike, 1);
            int gear = mph < 20 ? 1 : mph < 35 ? 2 : 3;
            bike_set_gear(bike, gear);
            bike->engine_speed = (float)(v / 1.0833333 * bike->model.gear_ratios[gear] * bike->model.primary_ratio *
                                         bike->final_drive);
            double lean_min = 10, lean_max = -10, early = 0, late = 0;
            int n = 0;
            for (int i = 0; i < 128 * 20; i++) {
                bike_set_throttle(bike, (float)(0.3 + (mph - bike_speed_mph(bike)) * 0.2));
                bike_set_steer(bike, steer);
                sim_tick(list, 1, terrain.get());
                sim_race.tick++;
                if (i >= 128 * 16) {
                    double lean = bike_lean_angle(bike);
                    lean_min = fmin(lean_min, lean);
                    lean_max = fmax(lean_max, lean);
                    (i < 128 * 18 ? early : late) += lean;
                    n++;
                }
            }
            EXPECT_EQ(bike->crash_count, 0);
            EXPECT_NEAR(bike_speed_mph(bike), mph, 2);
            EXPECT_GT(fabs(lean_min), 0.02);
            EXPECT_LT(fabs(lean_max), 1.0);
            EXPECT_LT(lean_max - lean_min, 3 * M_PI / 180);
            double drift = fabs(late - early) / (n / 2) / 2;  // rad per second
            EXPECT_LT(drift, 0.5 * M_PI / 180);
            destroy_bike(bike);
        }
    }
}

}  // namespace

namespace {

double power_at(const BikeModel &m, double rpm)
{
    return engine_curve_torque(&m, rpm, 1) * rpm;
}

// Generated open-throttle curves pull to the shift point: the power there is
// no lower than at the torque peak, and the curve reaches 0 only above it.
TEST(EngineCurves, PowerHoldsUpToTheShiftPoint)
{
    for (const BikeModel &m : bike_models) {
        int peak = 0;
        for (int k = 1; k < TORQUE_POINTS; k++)
            if (m.torque_open[k] > m.torque_open[peak])
                peak = k;
        double peak_rpm = peak * 500.0;
        EXPECT_GE(power_at(m, m.upshift_rpm), 0.95 * power_at(m, peak_rpm)) << m.name;
        EXPECT_GT(engine_curve_torque(&m, m.upshift_rpm, 1), 0) << m.name;
        // Torque falls steadily past the peak (no dips and rises back).
        for (int k = peak + 1; k < TORQUE_POINTS && m.torque_open[k] > 0; k++)
            EXPECT_LE(m.torque_open[k], m.torque_open[k - 1] + 0.6f) << m.name << " at " << k * 500;
    }
}

}  // namespace
