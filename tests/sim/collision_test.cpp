// Bikes bumping bikes and track objects: sphere and tyre geometry, the three
// contact modes, the fault rules of a bump, riders knocked off by objects,
// and two bikes ridden into each other on a small terrain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/collision.h"
#include "sim/ground.h"
#include "sim/shape.h"
#include "sim_fixtures.h"

namespace {

CollisionShape shape_from(const std::string &text)
{
    CollisionShape shape;
    EXPECT_TRUE(parse_shape_text(text.data(), text.size(), &shape)) << text;
    return shape;
}

// A tyre's own shape: eight balls of the tube around the rim.
std::string rim_shape(double major, double minor)
{
    std::string text = "8\n";
    for (int i = 0; i < 8; i++) {
        char line[128];
        snprintf(line, sizeof line, "0 %.6f %.6f %.6f 0.6 10000 1000\n", major * cos(i * M_PI / 4),
                 major * sin(i * M_PI / 4), minor);
        text += line;
    }
    return text;
}

Bike *new_bike()
{
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    attach_test_shapes(bike);
    for (int w = 0; w < 2; w++) {
        CollisionShape rim = shape_from(rim_shape(bike->wheels[w].major_radius, bike->wheels[w].minor_radius));
        int slot = w == 0 ? SHAPE_FRONT_WHEEL : SHAPE_REAR_WHEEL;
        free_shape(bike->shapes[slot]);
        bike->shapes[slot] = copy_shape(&rim);
    }
    return bike;
}

// A reset bike turned to head -z (forward) or +z, then moved.
void place(Bike *bike, bool forward, double x, double y, double z)
{
    bike_reset(bike);
    if (!forward) {
        double up[3] = {0, 1, 0};
        bike_rotate(bike, up, M_PI);
    }
    bike_translate(bike, x, y, z);
}

double force_size(dBodyID body)
{
    const dReal *f = dBodyGetForce(body);
    return sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
}

const double *position(const Bike *bike, int body)
{
    return dBodyGetPosition(bike->bodies[body]);
}

// A free ball with a one-sphere shape, to prod a bike's parts with.
struct Probe {
    dBodyID body;
    CollisionShape shape;
    Probe(double radius, double k, double c)
    {
        body = dBodyCreate(sim_world.world);
        dMass m;
        dMassSetSphereTotal(&m, 1, radius);
        dBodySetMass(body, &m);
        char text[128];
        snprintf(text, sizeof text, "1\n0 0 0 %f 0.4 %f %f\n", radius, k, c);
        shape = shape_from(text);
    }
    ~Probe() { dBodyDestroy(body); }
    int touch(Bike *bike, const double at[3], ContactMode mode, bool online)
    {
        dBodySetPosition(body, at[0], at[1], at[2]);
        return shape_against_bike(&shape, body, at, dBodyGetRotation(body), bike, mode, online);
    }
};

}  // namespace

TEST(Collision, SpherePairGeometry)
{
    SphereTouch t;
    double p1[3] = {0, 0, 0}, p2[3] = {0, 0, 1.5};
    ASSERT_TRUE(sphere_pair(p1, 1, p2, 0.75, &t));
    EXPECT_DOUBLE_EQ(t.depth, 0.25);
    EXPECT_DOUBLE_EQ(t.normal[2], 1);
    EXPECT_DOUBLE_EQ(t.point[2], 0.875);  // the middle of the overlap
    double p3[3] = {0, 0, 1.75};
    EXPECT_FALSE(sphere_pair(p1, 1, p3, 0.75, &t));  // just touching is no contact
    ASSERT_TRUE(sphere_pair(p1, 1, p1, 0.5, &t));    // coincident: pushed apart upward, not NaN
    EXPECT_DOUBLE_EQ(t.normal[1], 1);
    EXPECT_DOUBLE_EQ(t.depth, 1.5);
    double bad[3] = {NAN, 0, 0};
    EXPECT_FALSE(sphere_pair(p1, 1, bad, 1, &t));

    // A ball in the wheel's plane meets the tube at the nearest rim point;
    // one on the axle still gets a finite touch.
    double w[3] = {0, 1, 0}, axle[3] = {1, 0, 0};
    double ball[3] = {0, 1, -1.6};
    ASSERT_TRUE(sphere_torus(ball, 0.5, w, axle, 1, 0.25, &t));
    EXPECT_NEAR(t.depth, 0.5 + 0.25 - 0.6, 1e-12);
    EXPECT_NEAR(t.normal[2], 1, 1e-12);  // from the ball toward the tyre
    double hub[3] = {0.3, 1, 0};
    ASSERT_TRUE(sphere_torus(hub, 0.9, w, axle, 1, 0.25, &t));
    EXPECT_TRUE(std::isfinite(t.normal[0] + t.normal[1] + t.normal[2]));
    EXPECT_NEAR(t.depth, 1.15 - sqrt(1 + 0.09), 1e-12);
}

// Penalty force = clamp(closing speed x c + depth x k, +-1000), pushing the
// bodies apart at the touch.
TEST(Collision, PenaltyForce)
{
    struct Case {
        double gap;         // probe centre to frame centre along x (radii 0.5 + 0.6)
        double probe_vx;    // the probe sits on +x: negative closes
        double expected;    // force on the frame along -x
    } cases[] = {
        {1.0, 0, 250},      // 0.1 ft x 2500 lb/ft
        {0.1, 0, 1000},     // 1 ft would be 2500: capped
        {1.0, -0.2, 300},   // closing at 0.2 ft/s x 250
        {1.0, 2, -250},     // separating fast: the damper holds on
        {0.6, 9, -1000},
    };
    for (const Case &c : cases) {
        WorldScope world;
        Bike *bike = new_bike();
        Probe probe(0.5, 9999, 999);  // the smaller values of the pair count
        const double *f = position(bike, BODY_FRAME);
        double at[3] = {f[0] + c.gap, f[1], f[2]};
        dBodySetLinearVel(probe.body, c.probe_vx, 0, 0);
        EXPECT_EQ(probe.touch(bike, at, CONTACT_PENALTY, false), HIT_FRAME) << c.gap;
        const dReal *ff = dBodyGetForce(bike->bodies[BODY_FRAME]);
        const dReal *pf = dBodyGetForce(probe.body);
        EXPECT_NEAR(ff[0], -c.expected, 1e-9) << c.gap << " " << c.probe_vx;
        EXPECT_NEAR(pf[0], c.expected, 1e-9) << c.gap << " " << c.probe_vx;
        EXPECT_NEAR(ff[1], 0, 1e-9);
        EXPECT_EQ(contact_joints(bike->bodies[BODY_FRAME]), 0);
        destroy_bike(bike);
    }
    double n[3] = {0, 0, 1}, still[3] = {0, 0, 0};
    EXPECT_DOUBLE_EQ(penalty_force(still, still, n, 0.1, 2500, 250), 250);
    EXPECT_DOUBLE_EQ(penalty_force(still, still, n, 1, 2500, 250), 1000);
    double nan_v[3] = {NAN, 0, 0};
    EXPECT_EQ(penalty_force(nan_v, still, n, 0.1, 2500, 250), 0);
}

// Joint mode pushes the two bodies apart through the solver; detection only
// applies nothing; online the other bike's steering and lower fork only detect.
TEST(Collision, ContactModes)
{
    struct Case {
        ContactMode mode;
        bool online;
        int joints;
        bool force;
    } cases[] = {
        {CONTACT_JOINT, false, 1, false},
        {CONTACT_PENALTY, false, 0, true},
        {CONTACT_DETECT, false, 0, false},
        {CONTACT_JOINT, true, 0, false},
        {CONTACT_PENALTY, true, 0, false},
    };
    for (const Case &c : cases) {
        WorldScope world;
        Bike *bike = new_bike();
        Probe probe(0.5, 2500, 250);
        const double *s = position(bike, BODY_STEER);
        double at[3] = {s[0] + 0.7, s[1], s[2]};
        EXPECT_EQ(probe.touch(bike, at, c.mode, c.online), HIT_STEERING) << c.mode << c.online;
        EXPECT_EQ(contact_joints(bike->bodies[BODY_STEER]), c.joints) << c.mode << c.online;
        EXPECT_EQ(force_size(bike->bodies[BODY_STEER]) > 0, c.force) << c.mode << c.online;
        destroy_bike(bike);
    }
    // Online, the frame is still solid.
    WorldScope world;
    Bike *bike = new_bike();
    Probe probe(0.5, 2500, 250);
    const double *f = position(bike, BODY_FRAME);
    double at[3] = {f[0] + 1.0, f[1], f[2]};
    EXPECT_EQ(probe.touch(bike, at, CONTACT_JOINT, true), HIT_FRAME);
    EXPECT_EQ(contact_joints(bike->bodies[BODY_FRAME]), 1);
    // The joint pushes the probe out along +x and the frame along -x.
    dWorldQuickStep(sim_world.world, SIM_STEP);
    dJointGroupEmpty(sim_world.contact_group);
    EXPECT_GT(dBodyGetLinearVel(probe.body)[0], 0);
    EXPECT_LT(dBodyGetLinearVel(bike->bodies[BODY_FRAME])[0], 0);
    destroy_bike(bike);
}

// A tyre in the air takes the first bump into its wheel state (roost and
// ruts see it); ground contact of its own and detection leave it alone.
TEST(Collision, BumpIntoWheelState)
{
    struct Case {
        float ground_depth;
        ContactMode mode;
        bool written;
    } cases[] = {
        {0, CONTACT_JOINT, true},
        {0, CONTACT_PENALTY, true},
        {0, CONTACT_DETECT, false},
        {0.05f, CONTACT_JOINT, false},
    };
    for (const Case &c : cases) {
        WorldScope world;
        Bike *bike = new_bike();
        WheelState &wheel = bike->wheels[0];
        wheel.depth = c.ground_depth;
        wheel.normal[0] = wheel.normal[1] = wheel.normal[2] = 0;
        dBodySetLinearVel(bike->bodies[BODY_FRONT_WHEEL], 0, 0, -3);
        Probe probe(0.5, 2500, 250);
        const double *w = position(bike, BODY_FRONT_WHEEL);
        // Straight ahead of the tyre, 0.1 ft into its tread.
        double at[3] = {w[0], w[1], w[2] - (wheel.major_radius + wheel.minor_radius + 0.4)};
        EXPECT_EQ(probe.touch(bike, at, c.mode, false), HIT_FRONT_WHEEL);
        if (c.written) {
            EXPECT_NEAR(wheel.depth, 0.1, 1e-5);
            EXPECT_NEAR(wheel.normal[2], 1, 1e-6);  // toward the tyre
            EXPECT_NEAR(wheel.velocity[2], -3, 1e-6);
            EXPECT_NEAR(wheel.point[2], w[2] - wheel.major_radius - wheel.minor_radius + 0.05, 1e-5);
        } else {
            EXPECT_EQ(wheel.depth, c.ground_depth);
            EXPECT_EQ(wheel.normal[2], 0);
        }
        destroy_bike(bike);
    }
}

// Who was at fault: a head-on gives both riders 192 steps of limited aids;
// the rammer gets 256 and the rider rammed -640 (no crashing) unless his own
// timer is positive. Either bike may be the first of the pair.
TEST(Collision, FaultRules)
{
    enum Layout { HEAD_ON, REAR_END };
    struct Case {
        const char *name;
        Layout layout;
        bool rammer_first;  // rear end: the rammer is bike a of the pair
        double speed_a, speed_b;  // ft/s; in a rear end a is the rammer
        float timer_a, timer_b;
        bool b_crashed;
        float expect_a, expect_b;
    } cases[] = {
        {"head-on at 15", HEAD_ON, true, 15, 15, 0, 0, false, 192, 192},
        {"head-on, one slow", HEAD_ON, true, 15, 8, 0, -50, false, 192, -50},
        {"head-on keeps more", HEAD_ON, true, 15, 15, 300, 100, false, 300, 192},
        {"rear end", REAR_END, true, 12, 6, 0, 0, false, 256, -640},
        {"rear end, pair reversed", REAR_END, false, 12, 6, 0, 0, false, 256, -640},
        {"rammed keeps a positive timer", REAR_END, true, 12, 6, 0, 100, false, 256, 100},
        {"rammed stays lower", REAR_END, false, 12, 6, 0, -700, false, 256, -700},
        {"slow rammer", REAR_END, true, 8, 6, 0, 0, false, 0, -640},
        {"rammed nearly stopped", REAR_END, true, 12, 4.9, 0, 0, false, 0, 0},
        {"rammed already down", REAR_END, false, 12, 6, 0, 0, true, 0, 0},
    };
    for (const Case &c : cases) {
        WorldScope world;
        Bike *a = new_bike(), *b = new_bike();
        if (c.layout == HEAD_ON) {
            // Front axles 2.22 ft apart: the tyres' treads overlap.
            place(a, true, 0, 0, 0);
            place(b, false, 0, 0, 0);
            set_velocity(a, 0, 0, -c.speed_a);
            set_velocity(b, 0, 0, c.speed_b);
        } else {
            // a's front axle 2 ft behind b's rear axle.
            place(a, true, 0, 0, 0);
            place(b, true, 0, 0, -6.89);
            set_velocity(a, 0, 0, -c.speed_a);
            set_velocity(b, 0, 0, -c.speed_b);
        }
        a->recover_timer = c.timer_a;
        b->recover_timer = c.timer_b;
        if (c.b_crashed)
            b->crash_timer = 100;
        b->followed_serials[2] = 17;
        bool first = c.layout == HEAD_ON || c.rammer_first;
        int bits = first ? bike_pair(a, b, false, 40) : bike_pair(b, a, false, 40);
        int expected_bits = c.layout == HEAD_ON ? HIT_FRONT_WHEEL : (first ? HIT_REAR_WHEEL : HIT_FRONT_WHEEL);
        EXPECT_EQ(bits, expected_bits) << c.name;
        EXPECT_EQ(a->recover_timer, c.expect_a) << c.name;
        EXPECT_EQ(b->recover_timer, c.expect_b) << c.name;
        EXPECT_EQ(a->last_collision_tick, 40) << c.name;
        EXPECT_EQ(b->last_collision_tick, 40) << c.name;
        EXPECT_EQ(b->first_collision_tick, 40) << c.name;
        EXPECT_EQ(b->followed_serials[2], 0) << c.name;
        dJointGroupEmpty(sim_world.contact_group);
        destroy_bike(a);
        destroy_bike(b);
    }
}

// Bikes apart: nothing is touched or changed; the first collision tick stays
// at the first bump.
TEST(Collision, TicksOfBumps)
{
    WorldScope world;
    Bike *a = new_bike(), *b = new_bike();
    EXPECT_EQ(a->last_collision_tick, -1);
    EXPECT_EQ(a->first_collision_tick, -1);
    place(a, true, 0, 0, 0);
    place(b, true, 3, 0, 0);  // side by side, 3 ft apart: the shapes miss
    set_velocity(a, 0, 0, -15);
    EXPECT_EQ(bike_pair(a, b, false, 7), 0);
    EXPECT_EQ(a->last_collision_tick, -1);
    EXPECT_EQ(bike_pair(a, a, false, 7), 0);
    place(b, false, 0, 0, 0);
    set_velocity(a, 0, 0, -15);
    EXPECT_NE(bike_pair(a, b, false, 7), 0);
    EXPECT_NE(bike_pair(a, b, false, 9), 0);
    EXPECT_EQ(a->first_collision_tick, 7);
    EXPECT_EQ(a->last_collision_tick, 9);
    bike_reset(a);
    EXPECT_EQ(a->first_collision_tick, -1);
    EXPECT_EQ(a->last_collision_tick, -1);
    dJointGroupEmpty(sim_world.contact_group);
    destroy_bike(a);
    destroy_bike(b);
}

// Three bikes in a pile: the first pair tested gets joints; every later pair
// in the same tick that involves either of them gets penalty forces; the
// next tick starts afresh.
TEST(Collision, PileUsesPenaltyForces)
{
    WorldScope world;
    Bike *a = new_bike(), *b = new_bike(), *c = new_bike();
    place(a, true, 0, 0, 0);
    place(b, false, 0, 0, 0);     // head-on at a's front
    place(c, true, 0, 0, 6.89);   // ramming a's rear
    set_velocity(a, 0, 0, -1);
    set_velocity(b, 0, 0, 1);
    set_velocity(c, 0, 0, -10);
    EXPECT_EQ(bike_pair(a, b, false, 100), HIT_FRONT_WHEEL);
    EXPECT_GT(contact_joints(b->bodies[BODY_FRONT_WHEEL]), 0);
    EXPECT_GT(contact_joints(a->bodies[BODY_FRONT_WHEEL]), 0);
    int a_rear_joints = contact_joints(a->bodies[BODY_REAR_WHEEL]);
    EXPECT_EQ(bike_pair(c, a, false, 100), HIT_REAR_WHEEL);
    EXPECT_EQ(contact_joints(c->bodies[BODY_FRONT_WHEEL]), 0);
    EXPECT_EQ(contact_joints(a->bodies[BODY_REAR_WHEEL]), a_rear_joints);
    EXPECT_GT(force_size(c->bodies[BODY_FRONT_WHEEL]), 0);
    EXPECT_GT(force_size(a->bodies[BODY_REAR_WHEEL]), 0);
    EXPECT_EQ(bike_pair(b, c, false, 100), 0);
    dWorldQuickStep(sim_world.world, SIM_STEP);
    dJointGroupEmpty(sim_world.contact_group);

    // The next tick: c against a is the first pair again.
    place(a, true, 0, 0, 0);
    place(c, true, 0, 0, 6.89);
    set_velocity(c, 0, 0, -10);
    EXPECT_EQ(bike_pair(c, a, false, 101), HIT_REAR_WHEEL);
    EXPECT_GT(contact_joints(c->bodies[BODY_FRONT_WHEEL]), 0);
    dJointGroupEmpty(sim_world.contact_group);
    destroy_bike(a);
    destroy_bike(b);
    destroy_bike(c);
}

// A rider hitting a track object faster than 20 ft/s (relative to it) comes
// off, unless just rammed or already down.
TEST(Collision, ObjectThrowsRiderOff)
{
    struct Case {
        double rider_vz, object_vz;
        bool has_body;
        float recover;
        bool already_down;
        bool crashes;
    } cases[] = {
        {-21, 0, false, 0, false, true},
        {-19, 0, false, 0, false, false},
        {-21, 0, false, -1, false, false},
        {-21, 0, false, 50, false, true},
        {-21, -15, true, 0, false, false},  // moving with the object
        {-21, 15, true, 0, false, true},    // meeting it: 36 ft/s
        {-21, 0, false, 0, true, false},
    };
    WorldScope world;
    auto t = make_flat_terrain(5, 2, -10);
    CollisionShape ball = shape_from("1\n0 0 0 0.5 0.8 4000 400\n");
    for (const Case &c : cases) {
        Bike *bike = new_bike();
        const double *r = position(bike, BODY_RIDER);
        double at[3] = {r[0], r[1], r[2] - 1.3};  // 0.1 ft into the rider's chest
        dBodyID object = nullptr;
        if (c.has_body) {
            object = dBodyCreate(sim_world.world);
            dBodySetPosition(object, at[0], at[1], at[2]);
            dBodySetLinearVel(object, 0, 0, c.object_vz);
        }
        dBodySetLinearVel(bike->bodies[BODY_RIDER], 0, 0, c.rider_vz);
        bike->recover_timer = c.recover;
        if (c.already_down)
            crash_start(bike, t.get());
        int count = bike->crash_count;
        EXPECT_EQ(bike_against_object(bike, object, &ball, at, nullptr, t.get()), HIT_RIDER) << c.rider_vz;
        EXPECT_EQ(contact_joints(bike->bodies[BODY_RIDER]), 1);
        EXPECT_EQ(bike->crash_count, count + (c.crashes ? 1 : 0)) << c.rider_vz << " " << c.object_vz;
        EXPECT_EQ(bike_crashed(bike), c.crashes || c.already_down);
        dJointGroupEmpty(sim_world.contact_group);
        if (object)
            dBodyDestroy(object);
        destroy_bike(bike);
    }
}

namespace {

// One tick of the world with bike pairs and objects, in the order the race
// runs them: terrain contacts, objects, pairs, world step, bike steps.
struct Obstacle {
    const CollisionShape *shape;
    double pos[3];
};

void world_tick(Bike *const *bikes, int count, const Terrain *t, const Obstacle *objects, int object_count)
{
    for (int i = 0; i < count; i++)
        bike_terrain_collision(bikes[i], t);
    for (int i = 0; i < count; i++)
        for (int o = 0; o < object_count; o++)
            bike_against_object(bikes[i], nullptr, objects[o].shape, objects[o].pos, nullptr, t);
    for (int i = 0; i < count; i++)
        for (int j = i + 1; j < count; j++)
            bike_pair(bikes[i], bikes[j], false, sim_race.tick);
    dWorldQuickStep(sim_world.world, SIM_STEP);
    dJointGroupEmpty(sim_world.contact_group);
    for (int i = 0; i < count; i++)
        bike_step(bikes[i], t);
    sim_race.tick++;
}

bool above_ground(const Bike *bike, double ground)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        double extent = i == BODY_FRONT_WHEEL || i == BODY_REAR_WHEEL ? 1.17 : 1.0;
        if (!(position(bike, i)[1] > ground - extent))
            return false;
    }
    return true;
}

}  // namespace

// Two bikes ridden into each other head-on on a small terrain: they stop
// against each other, do not pass through, and nothing goes non-finite.
TEST(Collision, HeadOnRideStaysSolid)
{
    WorldScope world;
    auto t = make_flat_terrain(5, 2, 0);
    Bike *a = new_bike(), *b = new_bike();
    place(a, true, 64, 0, 68);
    place(b, false, 64, 0, 60);
    Bike *bikes[2] = {a, b};
    for (Bike *bike : bikes) {
        bike_set_clutch(bike, 1);
        bike_shift(bike, 1);
    }
    set_velocity(a, 0, 0, -20);
    set_velocity(b, 0, 0, 20);
    bool touched = false;
    float most_limited = 0;
    for (int i = 0; i < 128 * 4; i++) {
        for (Bike *bike : bikes)
            bike_set_throttle(bike, 0.5f);
        world_tick(bikes, 2, t.get(), nullptr, 0);
        ASSERT_TRUE(bike_state_finite(a)) << i;
        ASSERT_TRUE(bike_state_finite(b)) << i;
        ASSERT_TRUE(above_ground(a, 0) && above_ground(b, 0)) << i;
        // a rides toward -z from the +z side: while the front wheels are in
        // line its front stays ahead of b's (once a rider is down they may
        // end up side by side, a wheel's width or more apart).
        double dx = position(a, BODY_FRONT_WHEEL)[0] - position(b, BODY_FRONT_WHEEL)[0];
        if (fabs(dx) < 0.5) {
            ASSERT_GT(position(a, BODY_FRONT_WHEEL)[2], position(b, BODY_FRONT_WHEEL)[2]) << i;
        }
        ASSERT_GT(position(a, BODY_FRAME)[2] - position(b, BODY_FRAME)[2], 2.0) << i;
        touched = touched || a->last_collision_tick >= 0;
        most_limited = fmaxf(most_limited, fminf(a->recover_timer, b->recover_timer));
    }
    EXPECT_TRUE(touched);
    EXPECT_EQ(a->nonfinite_resets + b->nonfinite_resets, 0);
    // The front wheels met: both riders' aids were limited (192 steps,
    // less the one that passed in the bike step).
    EXPECT_EQ(a->first_collision_tick, b->first_collision_tick);
    EXPECT_EQ(most_limited, 191);
    destroy_bike(a);
    destroy_bike(b);
}

// A bike ridden at speed under a beam at the rider's chest height: the bike
// passes below, the rider is knocked off in front of the beam and, dragged
// by the bars, slides under it but never through it.
TEST(Collision, RiderKnockedOffByFixedObject)
{
    WorldScope world;
    auto t = make_flat_terrain(5, 2, 0);
    std::string text = "9\n";
    for (int i = -4; i <= 4; i++)
        text += std::to_string(i * 0.5) + " 0 0 0.5 0.8 4000 400\n";
    CollisionShape beam = shape_from(text);
    Bike *bike = new_bike();
    place(bike, true, 64, 0, 80);
    set_velocity(bike, 0, 0, -30);
    const double beam_y = position(bike, BODY_RIDER)[1], beam_z = 60;
    Obstacle objects[1] = {{&beam, {64, beam_y, beam_z}}};
    Bike *bikes[1] = {bike};
    double nearest = 1e9, crash_z = 0;
    for (int i = 0; i < 256; i++) {
        world_tick(bikes, 1, t.get(), objects, 1);
        ASSERT_TRUE(bike_state_finite(bike)) << i;
        const double *r = position(bike, BODY_RIDER);
        if (bike->crash_count > 0 && crash_z == 0)
            crash_z = r[2];
        nearest = fmin(nearest, hypot(r[1] - beam_y, r[2] - beam_z));
    }
    EXPECT_EQ(bike->crash_count, 1);
    EXPECT_GT(crash_z, beam_z + 1);
    // Rider ball 0.9 and beam ball 0.5: a little give, no passing through.
    EXPECT_GT(nearest, 1.1);
    EXPECT_LT(position(bike, BODY_FRAME)[2], beam_z);  // the bike went on below
    destroy_bike(bike);
}

namespace {

// What a shape touches of a bike found the slow way: every sphere against
// every sphere of every part, every sphere against both tyres.
int touches_by_brute_force(const CollisionShape &shape, const double pos[3], const dReal *rot, const Bike *bike)
{
    auto world = [](const dReal *r, const double *p, const double *local, double *out) {
        for (int k = 0; k < 3; k++)
            out[k] = r[k * 4] * local[0] + r[k * 4 + 1] * local[1] + r[k * 4 + 2] * local[2] + p[k];
    };
    static const struct {
        int shape, body, bit;
    } parts[] = {{SHAPE_FRAME, BODY_FRAME, HIT_FRAME},
                 {SHAPE_FORK_UPPER, BODY_STEER, HIT_STEERING},
                 {SHAPE_FORK_LOWER, BODY_FORK_LOWER, HIT_FORK_LOWER},
                 {SHAPE_SWINGARM, BODY_SWINGARM, HIT_SWINGARM},
                 {SHAPE_RIDER, BODY_RIDER, HIT_RIDER}};
    int bits = 0;
    for (const ShapeSphere &s : shape.spheres) {
        double c[3];
        world(rot, pos, s.centre, c);
        SphereTouch t;
        for (int w = 0; w < 2; w++) {
            dBodyID tyre = bike->bodies[w == 0 ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL];
            const dReal *r = dBodyGetRotation(tyre);
            double wc[3] = {dBodyGetPosition(tyre)[0], dBodyGetPosition(tyre)[1], dBodyGetPosition(tyre)[2]};
            double axle[3] = {r[0], r[4], r[8]};
            if (sphere_torus(c, s.radius, wc, axle, bike->wheels[w].major_radius, bike->wheels[w].minor_radius, &t))
                bits |= w == 0 ? HIT_FRONT_WHEEL : HIT_REAR_WHEEL;
        }
        for (const auto &p : parts) {
            const CollisionShape *other = bike->shapes[p.shape];
            dBodyID body = bike->bodies[p.body];
            double at[3] = {dBodyGetPosition(body)[0], dBodyGetPosition(body)[1], dBodyGetPosition(body)[2]};
            for (const ShapeSphere &o : other->spheres) {
                double oc[3];
                world(dBodyGetRotation(body), at, o.centre, oc);
                if (sphere_pair(c, s.radius, oc, o.radius, &t))
                    bits |= p.bit;
            }
        }
    }
    return bits;
}

}  // namespace

// The tests skip what cannot touch, bike by bike (its reach), part by part
// and sphere by sphere: over many random meetings of two bikes, and of a
// bike with a wide object of many spheres, they find every touch the slow
// way finds and no other.
TEST(Collision, CullingNeverLosesATouch)
{
    WorldScope world;
    Bike *a = new_bike(), *b = new_bike();
    std::string plate = "36\n";
    for (int k = 0; k < 6; k++)
        for (int row = 0; row < 6; row++) {
            char line[96];
            snprintf(line, sizeof line, "%.2f -0.48 %.2f 0.6 0.5 20000 2000\n", -1.25 + 0.5 * k, 0.45 + 0.56 * row);
            plate += line;
        }
    CollisionShape object = shape_from(plate);
    uint32_t seed = 12345;
    auto uniform = [&seed](double lo, double hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (seed >> 8) / 16777216.0;
    };
    int meetings = 0, bikes_touching = 0, object_touching = 0, culled = 0;
    for (int n = 0; n < 1500; n++) {
        place(a, true, 0, 1, 0);
        place(b, uniform(0, 1) < 0.5, uniform(-5, 5), uniform(0, 2.5), uniform(-7, 7));
        double axis[3] = {uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        if (n % 3 == 0)
            bike_rotate(b, axis, uniform(-1.5, 1.5));  // fallen, or tumbling
        // Every part of b, as the object it is for a: found alike.
        static const int slots[] = {SHAPE_FRAME, SHAPE_FORK_UPPER, SHAPE_FORK_LOWER, SHAPE_SWINGARM, SHAPE_RIDER,
                                    SHAPE_FRONT_WHEEL, SHAPE_REAR_WHEEL};
        static const int bodies[] = {BODY_FRAME, BODY_STEER, BODY_FORK_LOWER, BODY_SWINGARM, BODY_RIDER,
                                     BODY_FRONT_WHEEL, BODY_REAR_WHEEL};
        int bits = 0;
        for (int p = 0; p < 7; p++) {
            dBodyID body = b->bodies[bodies[p]];
            double at[3] = {position(b, bodies[p])[0], position(b, bodies[p])[1], position(b, bodies[p])[2]};
            const dReal *rot = dBodyGetRotation(body);
            int fast = shape_against_bike(b->shapes[slots[p]], body, at, rot, a, CONTACT_DETECT, false);
            ASSERT_EQ(fast, touches_by_brute_force(*b->shapes[slots[p]], at, rot, a)) << n << " part " << p;
            bits |= fast;
        }
        meetings++;
        bikes_touching += bits != 0;
        double fa[3] = {position(a, BODY_FRAME)[0], position(a, BODY_FRAME)[1], position(a, BODY_FRAME)[2]};
        double fb[3] = {position(b, BODY_FRAME)[0], position(b, BODY_FRAME)[1], position(b, BODY_FRAME)[2]};
        if (beyond_reach(fa, fb, bike_reach(a) + bike_reach(b))) {
            culled++;
            EXPECT_EQ(bits, 0) << n;
        }
        // The object: turned about the vertical, anywhere around the bike.
        double at[3] = {uniform(-4, 4), uniform(-0.5, 2), uniform(-5, 5)};
        dMatrix3 rot;
        dRFromAxisAndAngle(rot, 0, 1, 0, uniform(-3.2, 3.2));
        int fast = shape_against_bike(&object, nullptr, at, rot, a, CONTACT_DETECT, false);
        ASSERT_EQ(fast, touches_by_brute_force(object, at, rot, a)) << n << " object";
        object_touching += fast != 0;
    }
    // The cases cover touching, near and far meetings.
    EXPECT_GT(bikes_touching, meetings / 10);
    EXPECT_GT(object_touching, meetings / 10);
    EXPECT_GT(culled, meetings / 10);
    EXPECT_LT(culled, meetings * 9 / 10);
    destroy_bike(a);
    destroy_bike(b);
}
