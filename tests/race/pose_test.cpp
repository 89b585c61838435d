// Bike state records: packing a bike and posing another from it, the
// decoding examples, velocities from two records, and garbage records.
#include "sim/bike_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "sim/bike.h"
#include "sim/sim_fixtures.h"

namespace {

struct PoseScope {
    std::unique_ptr<Terrain> terrain = make_flat_terrain(5, 2, 3);  // 128 ft square, ground at 3
    Bike *a = nullptr, *b = nullptr;
    PoseScope()
    {
        sim_world_destroy();
        EXPECT_TRUE(sim_world_create());
        a = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        b = create_bike("crf450(2013)", 1, "2", nullptr, nullptr, nullptr, nullptr);
        place_bike(a, 60, 3, 70);
        place_bike(b, 10, 3, 10);
        bike_deactivate(b);
    }
    ~PoseScope()
    {
        destroy_bike(a);
        destroy_bike(b);
        sim_world_destroy();
    }
};

void frame_position_of(const uint8_t *r, const Terrain *terrain, double p[3])
{
    p[0] = terrain->extent * state_fraction(r, 0, 3);
    p[1] = terrain->low_height + terrain->extent * state_fraction(r, 3, 3);
    p[2] = terrain->extent * state_fraction(r, 6, 3);
}

double distance(const dReal *p, const dReal *q)
{
    return sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
}

TEST(BikeState, PackedBikePosesAnotherWhereItWas)
{
    PoseScope w;
    // Ride a little: steering, suspension and wheels away from their rest.
    for (int t = 0; t < 200; t++) {
        bike_set_throttle(w.a, 0.6f);
        bike_set_clutch(w.a, 1);
        bike_set_steer(w.a, 0.3f);
        sim_race.tick = t;
        Bike *bikes[1] = {w.a};
        sim_tick(bikes, 1, w.terrain.get());
    }
    uint8_t record[BIKE_STATE_BYTES], again[BIKE_STATE_BYTES];
    pack_bike_state(w.a, w.terrain.get(), 1, record);
    EXPECT_EQ(record[18] & 1, 1);  // swingarm byte's low bit is always set
    EXPECT_EQ(record[19] & 1, 1);  // the mark bit
    pose_from_state(w.b, w.terrain.get(), record, 6);
    for (int i = 0; i < BIKE_BODIES; i++)
        EXPECT_LT(distance(dBodyGetPosition(w.a->bodies[i]), dBodyGetPosition(w.b->bodies[i])), 0.05) << "body " << i;
    // The frame within the 24-bit quantum of the 128 ft box.
    EXPECT_LT(distance(dBodyGetPosition(w.a->bodies[BODY_FRAME]), dBodyGetPosition(w.b->bodies[BODY_FRAME])), 128.0 / (1 << 23));
    EXPECT_EQ(w.b->gear, w.a->gear);
    EXPECT_NEAR(w.b->engine_speed, w.a->engine_speed, 32768 * M_PI / 30 / 65535 * 2);
    // Packing the posed bike gives the record back within one step of each field.
    pack_bike_state(w.b, w.terrain.get(), 1, again);
    for (int k = 0; k < BIKE_STATE_BYTES; k++)
        if (k != 2 && k != 5 && k != 8 && k != 10 && k != 12 && k != 14 && k != 16) {
            EXPECT_NEAR(again[k], record[k], 1) << "byte " << k;
        }
}

TEST(BikeState, DecodesTheDocumentedExamples)
{
    PoseScope w;
    uint8_t r[BIKE_STATE_BYTES] = {};
    // Upright quaternion (w = 1): 65535, then three zeros at 32767.
    r[9] = r[10] = 0xff;
    for (int at : {11, 13, 15, 28, 30, 32})
        r[at] = 0xff, r[at + 1] = 0x7f;
    r[26] = r[27] = 0xff;
    struct Case {
        uint8_t state;
        int crash_timer;
        float throttle;
    } const cases[] = {{0xF7, 128, 0}, {0x07, 1, 0}, {0xF3, 0, 1.0f}, {0x82, 0, 8 / 15.0f}};
    for (const Case &c : cases) {
        r[36] = c.state;
        pose_from_state(w.b, w.terrain.get(), r, 6);
        EXPECT_EQ(w.b->crash_timer, c.crash_timer) << (int)c.state;
        EXPECT_FLOAT_EQ(w.b->throttle, c.throttle) << (int)c.state;
    }
    // The top of the height field is the low height plus the extent.
    r[3] = r[4] = r[5] = 0xff;
    pose_from_state(w.b, w.terrain.get(), r, 6);
    EXPECT_NEAR(dBodyGetPosition(w.b->bodies[BODY_FRAME])[1], w.terrain->low_height + w.terrain->extent, 1e-9);
    // Fork byte 255: the lower fork at its model place below the head; 0: fork travel toward it.
    const BikeModel &m = w.b->model;
    double model_gap = sqrt(pow(m.fork_lower_pos[1] - m.steer_pos[1], 2) + pow(m.fork_lower_pos[2] - m.steer_pos[2], 2));
    for (int fork : {255, 0}) {
        r[19] = (uint8_t)fork;
        pose_from_state(w.b, w.terrain.get(), r, 6);
        double gap = distance(dBodyGetPosition(w.b->bodies[BODY_FORK_LOWER]), dBodyGetPosition(w.b->bodies[BODY_STEER]));
        EXPECT_NEAR(gap, fork == 255 ? model_gap : model_gap - m.fork_travel, 1e-6) << fork;
    }
}

TEST(BikeState, VelocitiesComeFromTwoRecordsAndSameRecordsGiveNone)
{
    PoseScope w;
    uint8_t a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES];
    pack_bike_state(w.a, w.terrain.get(), 0, a);
    bike_translate(w.a, 1, 0, 0);  // one foot in 4 ticks: 32 ft/s
    pack_bike_state(w.a, w.terrain.get(), 0, b);
    take_bike_state(w.b, w.terrain.get(), b, a, b, 4, 6);
    EXPECT_NEAR(dBodyGetLinearVel(w.b->bodies[BODY_FRAME])[0], 32, 0.01);
    take_bike_state(w.b, w.terrain.get(), a, a, a, 1, 6);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *v = dBodyGetLinearVel(w.b->bodies[i]), *o = dBodyGetAngularVel(w.b->bodies[i]);
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + o[0] * o[0] + o[1] * o[1] + o[2] * o[2], 0) << i;
    }
}

TEST(BikeState, CrashStartsAndEndsFromTheStateByte)
{
    PoseScope w;
    uint8_t riding[BIKE_STATE_BYTES], crashed[BIKE_STATE_BYTES];
    pack_bike_state(w.a, w.terrain.get(), 0, riding);
    memcpy(crashed, riding, sizeof crashed);
    crashed[36] = 0xF7;
    take_bike_state(w.b, w.terrain.get(), riding, riding, riding, 1, 6);
    EXPECT_EQ(w.b->crash_timer, 0);
    w.b->feet[0][0] = -999;
    take_bike_state(w.b, w.terrain.get(), crashed, crashed, crashed, 1, 6);
    EXPECT_EQ(w.b->crash_timer, 128);
    EXPECT_GT(w.b->feet[0][0], 0);  // placed at the crash's first tick
    EXPECT_EQ(dJointGetBody(w.b->joints[JOINT_RIDER_MOUNT], 0), nullptr);
    take_bike_state(w.b, w.terrain.get(), riding, riding, riding, 1, 6);
    EXPECT_EQ(w.b->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(w.b->joints[JOINT_RIDER_MOUNT], 0), w.b->bodies[BODY_RIDER]);
}

TEST(BikeState, GarbageRecordsPoseFiniteBikesAboveTheGround)
{
    PoseScope w;
    std::mt19937 random(5);
    for (int round = 0; round < 300; round++) {
        uint8_t x[BIKE_STATE_BYTES], a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES];
        for (int k = 0; k < BIKE_STATE_BYTES; k++)
            x[k] = (uint8_t)random(), a[k] = (uint8_t)random(), b[k] = (uint8_t)random();
        int version = 4 + round % 3;
        take_bike_state(w.b, w.terrain.get(), x, a, b, 1 + round % 8, version);
        ASSERT_TRUE(bike_state_finite(w.b)) << round;
        EXPECT_GE(w.b->gear, 0);
        EXPECT_LE(w.b->gear, 5);
    }
}

// Frame x of a record, decoded as posing decodes it.
double record_x(const uint8_t *r, const Terrain *terrain)
{
    return terrain->extent * state_fraction(r, 0, 3);
}

void set_record_x(uint8_t *r, const Terrain *terrain, double x)
{
    uint32_t v = (uint32_t)floor(x / terrain->extent * 16777215);
    r[0] = (uint8_t)v, r[1] = (uint8_t)(v >> 8), r[2] = (uint8_t)(v >> 16);
}

void rotate_back(Bike *bike, double angle)
{
    const double up[3] = {0, 1, 0};
    bike_rotate(bike, up, -angle);
}

// A simulated remote bike (physics level above 0.25) is pushed toward the
// record by a spring and damper whose gains grow as the level falls; at or
// below 0.25 it is posed.
TEST(BikeState, SimulatedRemoteBikeIsPulledTowardItsRecord)
{
    PoseScope w;
    struct Case {
        float level;
        double k, c;  // expected gains
        double offset_ft, speed, target_speed;
    } const cases[] = {
        {0.9f, 0, 0, 0.1, 0.5, 0},              // running free
        {0.75f, 0, 0, 0.1, 0.5, 0},              // the pull starts just below 0.75
        {0.6f, 3000, -300, 0.1, 0.5, 0},
        {0.5f, 5000, -500, 0.1, 0.5, 0},
        {0.4f, 14000, -500, 0.1, 0.5, 0},
        {0.3f, 23000, -500, 0.1, 0.5, 0},
        {0.4f, 14000, -500, 0.1, 0.5, 0.5},      // moving as the records move: no damping
        {0.4f, 14000, -500, -0.1, -2.0, 1.0},
        {0.3f, 23000, -500, 1.0, 0, 0},          // capped at 2500 lbf
    };
    const Terrain *terrain = w.terrain.get();
    uint8_t x[BIKE_STATE_BYTES], a[BIKE_STATE_BYTES], b[BIKE_STATE_BYTES];
    pack_bike_state(w.a, terrain, 0, x);
    x[17] = 255;   // full right lock recorded
    x[36] = 0xA3;  // riding in third gear at 10/15 throttle
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " offset " << c.offset_ft << " speed " << c.speed);
        // The records move along x at the target speed over 4 ticks.
        double target = dBodyGetPosition(w.a->bodies[BODY_FRAME])[0] + c.offset_ft;
        set_record_x(x, terrain, target);
        memcpy(a, x, sizeof a);
        memcpy(b, x, sizeof b);
        set_record_x(b, terrain, target + c.target_speed * 4 * SIM_STEP);
        double target_speed = (record_x(b, terrain) - record_x(a, terrain)) / (4 * SIM_STEP);
        w.a->physics_level = c.level;
        dBodyID frame = w.a->bodies[BODY_FRAME];
        dBodySetForce(frame, 0, 0, 0);
        dBodySetTorque(frame, 0, 0, 0);
        dBodySetLinearVel(frame, c.speed, 0, 0);
        dBodySetAngularVel(frame, 0, 0, 0);
        double before[3];
        memcpy(before, dBodyGetPosition(frame), sizeof before);
        take_bike_state(w.a, terrain, x, a, b, 4, 6);
        const dReal *force = dBodyGetForce(frame);
        double expect = c.k * (record_x(x, terrain) - before[0]) + c.c * (c.speed - target_speed);
        expect = fmax(-2500, fmin(2500, expect));
        EXPECT_NEAR(force[0], expect, 1e-6 + 1e-3 * fabs(expect));
        // y and z only feel the 24-bit quantum of the record.
        EXPECT_LT(fabs(force[1]) + fabs(force[2]), c.k * 3 * terrain->extent / 16777215 + 1e-9);
        // Not posed: the frame has not moved.
        EXPECT_EQ(dBodyGetPosition(frame)[0], before[0]);
        // Inputs read from the record.
        EXPECT_EQ(w.a->gear, 3);
        EXPECT_FLOAT_EQ(w.a->throttle, 10 / 15.0f);
        EXPECT_GT(w.a->steer, 0);
    }
    // A turn toward the record's orientation: the frame is 0.05 rad off about y.
    pack_bike_state(w.a, terrain, 0, x);
    const double up[3] = {0, 1, 0};
    bike_rotate(w.a, up, 0.05);
    w.a->physics_level = 0.4f;
    dBodyID frame = w.a->bodies[BODY_FRAME];
    dBodySetForce(frame, 0, 0, 0);
    dBodySetTorque(frame, 0, 0, 0);
    dBodySetAngularVel(frame, 0, 0.2, 0);
    take_bike_state(w.a, terrain, x, x, x, 1, 6);
    const dReal *torque = dBodyGetTorque(frame);
    EXPECT_NEAR(torque[1], 14000 * -0.05 - 500 * 0.2, 20);
    EXPECT_LT(fabs(torque[0]) + fabs(torque[2]), 20);
    // Lean from the recorded rider: seated gives none, half a foot lower
    // leans back by half that (sitting doubles it); a crash drops the rider
    // and the inputs, a riding record puts him back.
    rotate_back(w.a, 0.05);
    pack_bike_state(w.a, terrain, 0, x);
    x[36] = 0x21;
    take_bike_state(w.a, terrain, x, x, x, 1, 6);
    EXPECT_NEAR(w.a->lean, 0, 0.01);
    uint32_t dy = state_field(x, 22, 2) - (uint32_t)(0.5 / 32 * 65535);
    x[22] = (uint8_t)dy, x[23] = (uint8_t)(dy >> 8);
    take_bike_state(w.a, terrain, x, x, x, 1, 6);
    EXPECT_NEAR(w.a->lean, 0.25, 0.01);
    x[36] = 0x21 | STATE_DAB_BIT;
    take_bike_state(w.a, terrain, x, x, x, 1, 6);
    EXPECT_EQ(w.a->sit, 1);
    EXPECT_NEAR(w.a->lean, 0.5, 0.01);
    x[36] = 0xF7;
    w.a->feet[0][0] = -999;
    take_bike_state(w.a, terrain, x, x, x, 1, 6);
    EXPECT_EQ(w.a->crash_timer, 128);
    EXPECT_GT(w.a->feet[0][0], 0);
    EXPECT_EQ(w.a->throttle, 0);
    EXPECT_EQ(w.a->sit, 0);
    EXPECT_EQ(w.a->lean, 0);
    EXPECT_EQ(dJointGetBody(w.a->joints[JOINT_RIDER_MOUNT], 0), nullptr);
    x[36] = 0x21;
    take_bike_state(w.a, terrain, x, x, x, 1, 6);
    EXPECT_EQ(w.a->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(w.a->joints[JOINT_RIDER_MOUNT], 0), w.a->bodies[BODY_RIDER]);
    // At 0.25 the bike is posed from the record instead.
    w.a->physics_level = 0.25f;
    set_record_x(x, terrain, 50);
    take_bike_state(w.a, terrain, x, x, x, 1, 6);
    EXPECT_NEAR(dBodyGetPosition(frame)[0], 50, 1e-5);
    EXPECT_EQ(dBodyGetLinearVel(frame)[0], 0);
}

// Over a second of simulation a drifted bike held at a mid physics level
// comes back to where its records keep it; one running free does not.
TEST(BikeState, SimulatedRemoteBikeDriftsBackToItsRecords)
{
    double error[2];
    const float levels[2] = {0.4f, 0.9f};
    for (int run = 0; run < 2; run++) {
        PoseScope w;
        const Terrain *terrain = w.terrain.get();
        Bike *bikes[1] = {w.a};
        for (int t = 0; t < 64; t++) {  // settle on the ground
            sim_race.tick = t;
            sim_tick(bikes, 1, terrain);
        }
        uint8_t x[BIKE_STATE_BYTES];
        pack_bike_state(w.a, terrain, 0, x);
        double home[3];
        frame_position_of(x, terrain, home);
        bike_translate(w.a, 0.6, 0, 0);
        for (int t = 64; t < 192; t++) {
            sim_race.tick = t;
            w.a->physics_level = levels[run];
            take_bike_state(w.a, terrain, x, x, x, 1, 6);
            sim_tick(bikes, 1, terrain);
            ASSERT_TRUE(bike_state_finite(w.a)) << t;
        }
        error[run] = distance(dBodyGetPosition(w.a->bodies[BODY_FRAME]), home);
    }
    EXPECT_LT(error[0], 0.1);
    EXPECT_GT(error[1], 0.4);
}

}  // namespace
