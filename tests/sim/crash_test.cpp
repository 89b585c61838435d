// Crashes and the rider's feet: the impact and jolt tests, the countdown with
// its tethers and reel-in, the extra time table, the foot stepping onto its
// peg, re-seating, and the simulated feet on the ground.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/crash.h"
#include "sim_fixtures.h"

namespace {

Bike *new_bike()
{
    return create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
}

bool rider_mounted(const Bike *bike)
{
    return dJointGetBody(bike->joints[JOINT_RIDER_MOUNT], 0) == bike->bodies[BODY_RIDER];
}

}  // namespace

// The rider torn away from the frame: strictly above 31 ft/s, in any
// direction, and never while recover_timer is negative.
TEST(Crash, ImpactSpeed)
{
    struct Case {
        double rider[3], frame[3];
        float recover;
        bool crashes;
    } cases[] = {
        {{32, 0, 0}, {0, 0, 0}, 0, true},
        {{30, 0, 0}, {0, 0, 0}, 0, false},
        {{31, 0, 0}, {0, 0, 0}, 0, false},  // 961 is not above 961
        {{0, 31.05, 0}, {0, 0, 0}, 0, true},
        {{0, 0, -20}, {0, 0, 12}, 0, true},   // the frame stopped one way, the rider the other
        {{10, 10, 10}, {-9, -9, -9}, 0, true},  // 19 ft/s apart on each axis: 32.9 ft/s
        {{10, 10, 10}, {-7, -7, -7}, 0, false}, // 29.4 ft/s
        {{40, 0, 0}, {10, 0, 0}, 0, false},   // both moving: 30 ft/s apart
        {{32, 0, 0}, {0, 0, 0}, -300, false},  // just rammed
        {{32, 0, 0}, {0, 0, 0}, -1, false},
        {{32, 0, 0}, {0, 0, 0}, 5, true},      // at fault: crashes all the same
    };
    WorldScope world;
    auto t = make_flat_terrain();
    Bike *bike = new_bike();
    for (const Case &c : cases) {
        bike_reset(bike);
        set_velocity(bike, c.frame[0], c.frame[1], c.frame[2]);
        // The jolt test sees nothing: the ring holds the velocity of four
        // steps of free fall ago.
        for (auto &v : bike->rider_velocity_ring)
            v[0] = (float)c.rider[0], v[1] = (float)c.rider[1] + 1.0f, v[2] = (float)c.rider[2];
        dBodySetLinearVel(bike->bodies[BODY_RIDER], c.rider[0], c.rider[1], c.rider[2]);
        bike->recover_timer = c.recover;
        double rel2 = 0;
        for (int k = 0; k < 3; k++)
            rel2 += (c.rider[k] - c.frame[k]) * (c.rider[k] - c.frame[k]);
        EXPECT_EQ(crash_detection(bike, t.get(), 0), c.crashes) << sqrt(rel2);
        EXPECT_EQ(bike->crash_timer, c.crashes ? 512 : 0) << sqrt(rel2);
        EXPECT_EQ(rider_mounted(bike), !c.crashes) << sqrt(rel2);
        dJointGroupEmpty(sim_world.contact_group);
    }
    destroy_bike(bike);
}

// The jolt: the rider body's acceleration over four steps with gravity taken
// out, above 1376 ft/s^2. Free fall is no jolt; landing from 42 ft/s is
// exactly the limit.
TEST(Crash, Jolt)
{
    struct Case {
        double before[3], now[3];
        float recover;
        bool crashes;
    } cases[] = {
        {{0, 0, 0}, {44, 0, 0}, 0, true},
        {{0, 0, 0}, {42, 0, 0}, 0, false},
        {{0, -42, 0}, {0, 0, 0}, 0, false},  // (42 x 32 + 32)^2 = 1893376, not above
        {{0, -42.1, 0}, {0, 0, 0}, 0, true},
        {{0, -100, 0}, {0, -101, 0}, 0, false},  // four steps of free fall
        {{30, 0, 0}, {-30, 0, 0}, -300, false},
    };
    WorldScope world;
    auto t = make_flat_terrain();
    Bike *bike = new_bike();
    const int tick = 6;
    for (const Case &c : cases) {
        bike_reset(bike);
        // The whole bike moves together, so only the jolt can fire.
        set_velocity(bike, c.now[0], c.now[1], c.now[2]);
        for (auto &v : bike->rider_velocity_ring)
            v[0] = v[1] = v[2] = 999;
        float *old = bike->rider_velocity_ring[tick & 3];
        old[0] = (float)c.before[0], old[1] = (float)c.before[1], old[2] = (float)c.before[2];
        bike->recover_timer = c.recover;
        EXPECT_EQ(crash_detection(bike, t.get(), tick), c.crashes) << c.before[1] << " " << c.now[0];
        dJointGroupEmpty(sim_world.contact_group);
    }
    destroy_bike(bike);
}

// Crash time = 512 + the extra time for the crashes before this one (the
// last entry serves every crash past the 16th).
TEST(Crash, ExtraTimeByCrashCount)
{
    WorldScope world;
    auto t = make_flat_terrain();
    Bike *bike = new_bike();
    for (int i = 0; i < 16; i++)
        extra_crash_time[i] = 10 * (i + 1);
    for (int count = 0; count < 19; count++) {
        int expected = 512 + extra_crash_time[count < 15 ? count : 15];
        EXPECT_EQ(bike->crash_count, count);
        crash_start(bike, t.get());
        EXPECT_EQ(bike->crash_timer, expected) << count;
        EXPECT_EQ(bike->crash_count, count + 1);
        bike->crash_timer = 1;
        dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, 0);
        crash_handling(bike);
        dJointGroupEmpty(sim_world.contact_group);
        ASSERT_EQ(bike->crash_timer, 0);
        ASSERT_TRUE(rider_mounted(bike));
    }
    // A reset starts the count again: the second crash after it uses entry 1.
    bike_reset(bike);
    crash_start(bike, t.get());
    EXPECT_EQ(bike->crash_timer, 512 + 10);
    bike->crash_timer = 1;
    crash_handling(bike);
    dJointGroupEmpty(sim_world.contact_group);
    crash_start(bike, t.get());
    EXPECT_EQ(bike->crash_timer, 512 + 20);
    EXPECT_EQ(bike->crash_count, 2);
    dJointGroupEmpty(sim_world.contact_group);
    destroy_bike(bike);
}

// However long the rider slides (2 ft/s or more) the countdown waits; once he
// rests it runs the whole 512 steps plus the extra time, then seats him.
TEST(Crash, CountdownFrozenWhileSliding)
{
    struct Case {
        int extra;
        double slide_speed;
        int slide_steps;
    } cases[] = {{0, 3, 5000}, {0, 2, 700}, {100, 25, 2000}, {0, 1.99, 0}};
    WorldScope world;
    auto t = make_flat_terrain();
    Bike *bike = new_bike();
    for (const Case &c : cases) {
        bike_reset(bike);
        extra_crash_time[0] = c.extra;
        crash_start(bike, t.get());
        const int start = 512 + c.extra;
        for (int i = 0; i < c.slide_steps; i++) {
            dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, -c.slide_speed);
            crash_handling(bike);
            dJointGroupEmpty(sim_world.contact_group);
            ASSERT_EQ(bike->crash_timer, start) << c.slide_speed << " step " << i;
        }
        int steps = 0;
        while (bike->crash_timer > 0 && steps < 10000) {
            dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, c.slide_speed < 2 ? -c.slide_speed : -1.5);
            crash_handling(bike);
            dJointGroupEmpty(sim_world.contact_group);
            steps++;
        }
        EXPECT_EQ(steps, start) << c.slide_speed;
        EXPECT_TRUE(rider_mounted(bike));
    }
    destroy_bike(bike);
}

// Which tethers pull, by countdown, rider speed and how far the rider is
// from his seat: the hands while he moves (and the third tether while the
// server's extra time runs), the reel-in with its slack 5 x (t - 128)/384.
TEST(Crash, TethersAndReelInSlack)
{
    struct Case {
        int timer;
        double speed, away;  // ft/s; ft straight up from the seat
        int timer_after, joints;
    } cases[] = {
        {612, 3, 3, 612, 3},   // two hands and the hip-to-bars tether
        {512, 3, 3, 512, 3},
        {511, 3, 3, 511, 2},   // hands only: the reel-in slack is 4.99 ft
        {511, 3, 6, 511, 5},   // hands and the three reel-in tethers
        {511, 2, 6, 511, 5},   // 2 ft/s still counts as sliding
        {612, 1, 3, 611, 0},   // at rest during the extra time: nothing pulls
        {513, 1.99, 6, 512, 0},
        {512, 1, 6, 511, 3},   // slack 4.99 < 6
        {321, 1, 2.4, 320, 0},  // slack 2.5
        {321, 1, 2.6, 320, 3},
        {129, 1, 0.01, 128, 3},  // slack 0: pulled right into the seat
        {20, 0, 0.01, 19, 3},
    };
    WorldScope world;
    auto t = make_flat_terrain();
    Bike *bike = new_bike();
    const BikeModel &m = bike->model;
    for (const Case &c : cases) {
        bike_reset(bike);
        crash_start(bike, t.get());
        bike->crash_timer = c.timer;
        dBodySetPosition(bike->bodies[BODY_RIDER], m.rider_pos[0], m.rider_pos[1] + c.away, m.rider_pos[2]);
        dBodySetLinearVel(bike->bodies[BODY_RIDER], c.speed, 0, 0);
        crash_handling(bike);
        EXPECT_EQ(bike->crash_timer, c.timer_after) << c.timer << " " << c.speed << " " << c.away;
        EXPECT_EQ(contact_joints(bike->bodies[BODY_RIDER]), c.joints) << c.timer << " " << c.speed << " " << c.away;
        dJointGroupEmpty(sim_world.contact_group);
    }
    destroy_bike(bike);
}

// Late in the countdown the foot on the upper side heads for a point above
// its peg at 4 ft/s (slower when close); the other foot is left alone.
TEST(Crash, UpperFootStepsOntoPeg)
{
    struct Case {
        double roll;  // about the world z axis; negative tilts the bike toward +x
        int timer;
        int foot;     // -1: neither
    } cases[] = {{-0.4, 300, 0}, {0.4, 300, 1}, {-0.4, 321, -1}, {0.4, 320, 1}};
    WorldScope world;
    auto t = make_flat_terrain(5, 2, -20);
    Bike *bike = new_bike();
    const BikeModel &m = bike->model;
    const double axis_z[3] = {0, 0, 1};
    for (const Case &c : cases) {
        bike_reset(bike);
        bike_rotate(bike, axis_z, c.roll);
        crash_start(bike, t.get());
        bike->crash_timer = c.timer;
        dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, 0);
        for (int f = 0; f < 2; f++)
            for (int k = 0; k < 3; k++)
                bike->feet[f][k] = 10, bike->feet_velocity[f][k] = 7;
        crash_handling(bike);
        dJointGroupEmpty(sim_world.contact_group);
        for (int f = 0; f < 2; f++) {
            const float *peg = f == 0 ? m.peg_left : m.peg_right;
            dVector3 target;
            dBodyGetRelPointPos(bike->bodies[BODY_FRAME], peg[0], peg[1] + 3.0, peg[2] + 1.0, target);
            if (f != c.foot) {
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(bike->feet_velocity[f][k], 7) << c.roll << " foot " << f;
                continue;
            }
            double d[3] = {target[0] - 10, target[1] - 10, target[2] - 10};
            double len = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(bike->feet_velocity[f][k], 4 * d[k] / len, 1e-5) << c.roll << " foot " << f;
        }
    }
    // Close to the target the step slows: u = (T - foot) x 32 below unit length.
    bike_reset(bike);
    bike_rotate(bike, axis_z, 0.2);
    crash_start(bike, t.get());
    bike->crash_timer = 100;
    dVector3 target;
    dBodyGetRelPointPos(bike->bodies[BODY_FRAME], m.peg_right[0], m.peg_right[1] + 3.0, m.peg_right[2] + 1.0, target);
    for (int k = 0; k < 3; k++)
        bike->feet[1][k] = (float)target[k];
    bike->feet[1][0] -= 1.0f / 64;
    crash_handling(bike);
    dJointGroupEmpty(sim_world.contact_group);
    EXPECT_NEAR(bike->feet_velocity[1][0], 4 * 0.5, 1e-4);
    destroy_bike(bike);
}

// The crash starts with the feet at their pose, moving with the rider body;
// at its end the rider sits in his seat turned like the frame, mounted again.
TEST(Crash, StartAndSeat)
{
    WorldScope world;
    auto t = make_flat_terrain(5, 2, -20);
    Bike *bike = new_bike();
    const BikeModel &m = bike->model;
    double axis[3] = {0, 1, 0};
    bike_rotate(bike, axis, 0.7);
    bike_translate(bike, 5, 1, -3);
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 1, 2, 3);
    crash_start(bike, t.get());
    for (int f = 0; f < 2; f++) {
        const float *peg = f == 0 ? m.peg_left : m.peg_right;
        dVector3 at;
        dBodyGetRelPointPos(bike->bodies[BODY_FRAME], peg[0], peg[1], peg[2], at);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(bike->feet[f][k], at[k], 1e-5);
            EXPECT_NEAR(bike->feet_velocity[f][k], k + 1, 1e-5);
        }
    }
    dBodySetPosition(bike->bodies[BODY_RIDER], 20, 0, 20);
    dMatrix3 tumbled;
    dRFromAxisAndAngle(tumbled, 1, 0, 0, 2.5);
    dBodySetRotation(bike->bodies[BODY_RIDER], tumbled);
    dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, 0);
    bike->crash_timer = 1;
    crash_handling(bike);
    dJointGroupEmpty(sim_world.contact_group);
    EXPECT_EQ(bike->crash_timer, 0);
    EXPECT_TRUE(rider_mounted(bike));
    dVector3 seat;
    dBodyGetRelPointPos(bike->bodies[BODY_FRAME], m.rider_pos[0] - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1],
                        m.rider_pos[2] - m.frame_pos[2], seat);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    const dReal *rr = dBodyGetRotation(bike->bodies[BODY_RIDER]);
    const dReal *fr = dBodyGetRotation(bike->bodies[BODY_FRAME]);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(p[k], seat[k], 1e-9);
    for (int k = 0; k < 12; k++)
        EXPECT_NEAR(rr[k], fr[k], 1e-9);
    destroy_bike(bike);
}

// A crashed rider's foot falling below the ground ends at its height + 0.25
// with no velocity; one still above it keeps falling.
TEST(Crash, FootOnTheGround)
{
    struct Case {
        double slope;  // ground height = 1 + slope * x
        double above;  // start above the ground under x = 30
        float vy;
        bool lands;
    } cases[] = {
        {0, 0.1, -5, true},
        {0, 0.3, -10, true},  // moves 10/128 ft, below the quarter foot, within the step
        {0.25, 0.1, -2, true},
        {0, 1.0, 0, false},
    };
    WorldScope world;
    for (const Case &c : cases) {
        auto t = make_terrain(5, 2, [&](float x, float) { return 1 + (float)c.slope * x; });
        Bike *bike = new_bike();
        double ground = 1 + c.slope * 30;
        place_bike(bike, 30, ground, 30);
        dBodySetPosition(bike->bodies[BODY_RIDER], 30, ground + 3, 30.6);
        dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, 0);
        dJointAttach(bike->joints[JOINT_RIDER_MOUNT], 0, 0);
        bike->crash_timer = 400;
        for (int f = 0; f < 2; f++) {
            bike->feet[f][0] = 30 + (f ? 0.3f : -0.3f);
            bike->feet[f][1] = (float)(ground + c.above);
            bike->feet[f][2] = 31.2f;
            bike->feet_velocity[f][0] = bike->feet_velocity[f][2] = 0;
            bike->feet_velocity[f][1] = c.vy;
        }
        feet_update(bike, t.get());
        for (int f = 0; f < 2; f++) {
            double x = bike->feet[f][0];
            if (c.lands) {
                double expected = terrain_height_at(t.get(), (float)x, bike->feet[f][2]) + 0.25;
                EXPECT_FLOAT_EQ(bike->feet[f][1], (float)expected) << c.above << " foot " << f;
                for (int k = 0; k < 3; k++)
                    EXPECT_EQ(bike->feet_velocity[f][k], 0) << c.above << " foot " << f;
            } else {
                EXPECT_FLOAT_EQ(bike->feet[f][1], (float)(ground + c.above));
                EXPECT_NEAR(bike->feet_velocity[f][1], -32.0 / 128 * 0.9375, 1e-6);
            }
        }
        destroy_bike(bike);
    }
}
