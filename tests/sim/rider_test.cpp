// The rider's stability aids on a small bumpy ground: a steady small steer
// gives a steady turn whose lean stays inside the roll limit, the lean-rate
// control leans the bike toward the lean it asks for, and without the aids
// the same bike falls over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/engine.h"
#include "sim/rider.h"
#include "sim/setters.h"
#include "sim/sim_math.h"
#include "sim_fixtures.h"

namespace {

// 256 ft square of gentle swells (a few inches) over a flat base.
std::unique_ptr<Terrain> swell_terrain()
{
    return make_terrain(6, 2, [](float x, float z) { return 10 + 0.15f * sinf(x * 0.21f) * cosf(z * 0.17f); });
}

struct AidCase {
    const char *name;
    float steer;
    float direct_steering;  // 1: direct steering, 0: lean-rate control
    float roll_damping, leveling;
};

struct RideFigures {
    double max_lean;      // rad, largest |lean| after the first second
    double mean_lean;     // rad, over the last two seconds
    double mean_speed;    // ft/s, horizontal, over the last two seconds
    double mean_yaw_rate; // rad/s about +y, over the last two seconds
    bool crashed;
};

// Rolls the bike off at about 20 ft/s in second gear and holds the steer for six seconds.
RideFigures ride(const AidCase &c)
{
    WorldScope world(true);
    auto t = swell_terrain();
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    bike->setup.direct_steering = c.direct_steering;
    bike->setup.roll_damping = c.roll_damping;
    bike->setup.leveling = c.leveling;
    double x = 128, z = 220;
    place_bike(bike, x, terrain_height_at(t.get(), (float)x, (float)z), z);
    for (dBodyID b : bike->bodies)
        dBodySetLinearVel(b, 0, 0, -20);
    bike_set_gear(bike, 2);
    bike_set_clutch(bike, 1);
    RideFigures f = {0, 0, 0, 0, false};
    Bike *list[1] = {bike};
    int ticks = 6 * TICKS_PER_SECOND, samples = 0;
    for (int i = 0; i < ticks; i++) {
        // Hold about 20 ft/s: a little throttle below it.
        bike_set_throttle(bike, bike_speed_mph(bike) < 20 * 15.0 / 22 ? 0.3f : 0.0f);
        bike_set_steer(bike, c.steer);
        sim_tick(list, 1, t.get());
        sim_race.tick++;
        double lean = bike_lean_angle(bike);
        if (i >= TICKS_PER_SECOND)
            f.max_lean = fmax(f.max_lean, fabs(lean));
        if (i >= ticks - 2 * TICKS_PER_SECOND) {
            const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
            f.mean_lean += lean;
            f.mean_speed += hypot(v[0], v[2]);
            f.mean_yaw_rate += dBodyGetAngularVel(bike->bodies[BODY_FRAME])[1];
            samples++;
        }
        f.crashed |= bike->crash_timer > 0;
    }
    f.mean_lean /= samples;
    f.mean_speed /= samples;
    f.mean_yaw_rate /= samples;
    if (getenv("ZV_AIDS_TRACE"))
        printf("%s: max lean %.4f mean lean %.4f speed %.2f yaw rate %.4f crashed %d\n", c.name, f.max_lean,
               f.mean_lean, f.mean_speed, f.mean_yaw_rate, f.crashed);
    destroy_bike(bike);
    return f;
}

TEST(RiderAids, HoldTheBikeUprightAtSpeed)
{
    // Roll damping and leveling hold a bike ridden straight; without them it
    // falls past the roll limit onto its side.
    RideFigures aided = ride({"aids", 0, 1, 60, 20});
    EXPECT_FALSE(aided.crashed);
    EXPECT_LT(aided.max_lean, 0.02);
    EXPECT_NEAR(aided.mean_speed, 20, 1);
    RideFigures bare = ride({"no aids", 0, 1, 0, 0});
    EXPECT_GT(bare.max_lean, M_PI / 4);
}

TEST(RiderAids, LeanRateControlLeansAsAskedInsideTheRollLimit)
{
    const AidCase cases[] = {
        {"steer 0.05", 0.05f, 0, 60, 20},
        {"steer -0.1", -0.1f, 0, 60, 20},
        {"steer 0.2", 0.2f, 0, 60, 20},
    };
    double previous = 0;
    for (const AidCase &c : cases) {
        SCOPED_TRACE(c.name);
        RideFigures f = ride(c);
        EXPECT_FALSE(f.crashed);
        EXPECT_NEAR(f.mean_speed, 20, 1);
        double lean = fabs(f.mean_lean);
        // A steady lean against the steer, inside the roll limit.
        EXPECT_LT(f.mean_lean * c.steer, 0);
        EXPECT_LT(f.max_lean - lean, 0.02);
        EXPECT_LT(f.max_lean, M_PI / 4);
        // The lean the control asks for (steer x gain): the control rests
        // once the roll-rate error is inside its band, 0.125 rad/s at 2.5 per
        // rad of lean, so up to 0.05 rad short; leveling pulls back up to
        // 0.01 rad more, roll damping adds a little.
        double asked = fabs(c.steer) * lean_gain(f.mean_speed * f.mean_speed, 30, M_PI / 4, 4);
        EXPECT_GE(lean, asked - 0.125 / 2.5 - 0.01);
        EXPECT_LE(lean, asked + 0.1);
        EXPECT_GT(lean, previous);
        previous = lean;
        // A balanced turn toward the lean: tan(lean) = v w / g for thin tyres;
        // the tyres' width makes the bike lean somewhat further.
        double balanced = f.mean_speed * fabs(f.mean_yaw_rate) / 32;
        EXPECT_GT(f.mean_yaw_rate * f.mean_lean, 0);
        EXPECT_GE(tan(lean), balanced);
        EXPECT_LE(tan(lean), 1.25 * balanced);
    }
}

}  // namespace

namespace {

// The aids as the "Stability" 100 setup leaves them, arcade physics off.
void stability_100_aids(Bike *bike)
{
    bike_set_leveling(bike, 20);
    bike_set_roll_damping(bike, 80);
    bike_set_roll_limit_angle(bike, 35 * M_PI / 180);
    bike_set_roll_limit_factor(bike, 32);
    bike_set_steering_damping(bike, 45);
    bike_set_steering_strength(bike, 75);
    bike_set_max_steering_force(bike, 400);
    bike_set_direct_steering(bike, 0);
    bike_set_slow_damping_speed(bike, 40);
    bike_set_slow_damping_factor(bike, 2);
    bike_set_landing_damping_falloff(bike, 0.25);
    bike_set_landing_damping_factor(bike, 2);
    bike_set_full_lock_speed(bike, 10);
    bike_set_restricted_lock_speed(bike, 50);
    bike_set_restricted_lock_angle(bike, 5 * M_PI / 180);
    bike_set_max_dab_speed(bike, 20 * 22.0 / 15);
    bike_set_arcade(bike, 0);
}

// Rolling at `mph` on flat ground, the steering key held for six seconds:
// the largest lean and whether the bike went down.
void hold_steering_key(double mph, float steer, double *max_lean, bool *fell)
{
    WorldScope world;
    auto t = make_flat_terrain(1, 64);
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    stability_100_aids(bike);
    place_bike(bike, 64, 0, 64);
    double v = mph * 22 / 15;
    const BikeModel &m = bike->model;
    for (dBodyID b : bike->bodies)
        dBodySetLinearVel(b, 0, 0, -v);
    double front = -v / (m.front_tyre_major_radius + m.front_tyre_minor_radius);
    double rear = v / (m.rear_tyre_major_radius + m.rear_tyre_minor_radius);
    dBodySetAngularVel(bike->bodies[BODY_FRONT_WHEEL], front, 0, 0);
    dBodySetAngularVel(bike->bodies[BODY_REAR_WHEEL], -rear, 0, 0);
    for (float *ring : bike->rider_velocity_ring)
        ring[0] = 0, ring[1] = 0, ring[2] = (float)-v;
    // The lowest gear that turns the engine below three quarters of its shift point.
    int gear = 1;
    bike_set_gear(bike, gear);
    while (gear < 5 && rear * overall_ratio(bike) * RAD_S_TO_RPM > 0.75 * m.upshift_rpm)
        bike_set_gear(bike, ++gear);
    bike_set_clutch(bike, 1);
    bike->engine_speed = (float)(rear * overall_ratio(bike));
    Bike *list[1] = {bike};
    *max_lean = 0;
    *fell = false;
    for (int i = 0; i < 6 * TICKS_PER_SECOND; i++) {
        bike_set_throttle(bike, (float)clampd(0.3 + (mph - bike_speed_mph(bike)) * 0.2, 0, 1));
        bike_set_steer(bike, steer);
        sim_tick(list, 1, t.get());
        sim_race.tick++;
        *max_lean = fmax(*max_lean, fabs(bike_lean_angle(bike)));
        *fell |= bike->crash_timer > 0 || bike->crash_count > 0;
    }
    destroy_bike(bike);
}

// A held steering key leans the bike no further than the roll limit allows,
// at any speed; a big input must not ask for a lean no tyre can hold.
TEST(RiderAids, HeldSteeringKeyStaysInsideTheRollLimit)
{
    const double limit = 35 * M_PI / 180;
    for (double mph : {15.0, 30.0, 45.0})
        for (double steer : {0.1, 0.2, 0.5, 1.0}) {
            SCOPED_TRACE(testing::Message() << mph << " mph, steer " << steer);
            double max_lean;
            bool fell;
            hold_steering_key(mph, (float)steer, &max_lean, &fell);
            EXPECT_FALSE(fell);
            EXPECT_LT(max_lean, limit + 3 * M_PI / 180);
            if (steer >= 0.5) {
                EXPECT_GT(max_lean, limit - 5 * M_PI / 180);  // a big input does lean the bike well over
            }
        }
}

}  // namespace

namespace {

// The arcade yaw damper swings the tail back in line; riding straight ahead
// it must not brake the bike. Sliding sideways it pushes against the slide.
TEST(Arcade, YawDamperDampsTheSwingNotTheTravel)
{
    struct Case {
        const char *name;
        double vx, vz;       // frame velocity, heading -z
        double along, side;  // expected force components along -z and x
    };
    const Case cases[] = {
        {"straight at 60 mph", 0, -88, 0, 0},
        {"sliding right at 10 ft/s", 10, -88, 0, -2.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WorldScope world;
        Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        place_bike(bike, 64, 0, 64);
        set_velocity(bike, c.vx, 0, c.vz);
        for (dBodyID b : bike->bodies)
            dBodySetForce(b, 0, 0, 0), dBodySetTorque(b, 0, 0, 0);
        arcade_update(bike);
        const dReal *f = dBodyGetForce(bike->bodies[BODY_FRAME]);
        EXPECT_NEAR(-f[2], c.along, 1e-9);
        EXPECT_NEAR(f[0], c.side, 1e-9);
        destroy_bike(bike);
    }
}

}  // namespace
