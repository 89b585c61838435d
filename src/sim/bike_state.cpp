// Packing a bike into its 39-byte state record and posing a bike from records.
#include "sim/bike_state.h"

#include <cmath>
#include <cstring>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/crash.h"
#include "sim/sim_math.h"
#include "track/terrain.h"

// Starts all zero; state_mark_bit reads it most significant bit first, one bit per record index,
// and pack_bike_state stores that bit in byte 19.
uint8_t state_mark[20] = {};

namespace {

// This is 30/π, turning rad/s into rpm; reading the record back multiplies by π/30 to undo it.
constexpr double RAD_S_TO_PACKED_RPM = 9.549296585513721;
constexpr double RPM_RANGE = 32768;
constexpr double RIDER_REACH = 16;  // ft each way of the rider's offset from the frame

// Writes little-endian, low byte first, and drops bits above 8n: value 0x123456 with n = 3 gives
// bytes 56 34 12.
void put_field(uint8_t *record, int at, int n, uint32_t value)
{
    for (int k = 0; k < n; k++)
        record[at + k] = (uint8_t)(value >> (8 * k));
}

// Four or more bytes are special-cased because shifting a 32-bit 1 by 32 is undefined. For
// example, n = 2 gives 65535.
uint32_t field_max(int n)
{
    return n >= 4 ? 0xffffffffu : (1u << (8 * n)) - 1;
}

// floor(u * max) of a fraction clamped to 0..1; NaN counts as 0.
uint32_t quantise(double u, int n)
{
    if (!(u > 0))
        return 0;
    if (u >= 1)
        return field_max(n);
    // Flooring means only u >= 1 reaches the top code: u = 0.5 with n = 1 gives floor(127.5) =
    // 127.
    return (uint32_t)floor(u * field_max(n));
}

// Fills 8 bytes from `at`, 2 per component, each mapped from -1..1 to 0..1. A component of 1 gives
// 65535 and 0 gives 32767.
void put_quaternion(uint8_t *record, int at, const dReal *q)
{
    for (int k = 0; k < 4; k++)
        put_field(record, at + 2 * k, 2, quantise((clampd(q[k], -1, 1) + 1) * 0.5, 2));
}

// (w, x, y, z), normalised; a zero quaternion reads as no rotation.
void get_quaternion(const uint8_t *record, int at, dQuaternion q)
{
    double length2 = 0;
    for (int k = 0; k < 4; k++) {
        // Decoding does not return exact values: code 32767 reads as -1/65535, not 0. The
        // renormalisation below absorbs that drift.
        q[k] = 2 * state_fraction(record, at + 2 * k, 2) - 1;
        length2 += q[k] * q[k];
    }
    if (!(length2 > 1e-12)) {
        q[0] = 1, q[1] = q[2] = q[3] = 0;
        return;
    }
    double inverse = 1 / sqrt(length2);
    for (int k = 0; k < 4; k++)
        q[k] *= inverse;
}

void body_point(dBodyID body, double x, double y, double z, dVector3 out)
{
    dBodyGetRelPointPos(body, x, y, z, out);
}

// Sets only position and orientation; velocities are left as they were.
void set_pose(dBodyID body, const dReal *p, const dQuaternion q)
{
    dBodySetPosition(body, p[0], p[1], p[2]);
    dBodySetQuaternion(body, q);
}

// q = a * (rotation about axis by angle)
void turned(const dReal *a, double x, double y, double z, double angle, dQuaternion q)
{
    dQuaternion r;
    dQFromAxisAndAngle(r, x, y, z, angle);
    // Multiplying on the right applies the turn in a's own axes, so (x, y, z) is an axis of the
    // body, not of the world.
    dQMultiply0(q, a, r);
}

// Gear from the state byte's low bits: the next existing gear at or below.
int recorded_gear(const BikeModel &m, int bits)
{
    // Bits above the top gear are clamped to it. The loop never goes below gear 0, so gear 0 comes
    // back even with a zero ratio. For example, bits 5 with ratio[5] = 0 and ratio[4] > 0 give
    // gear 4.
    int gear = bits < GEAR_COUNT - 1 ? bits : GEAR_COUNT - 1;
    while (gear > 0 && !(m.gear_ratios[gear] > 0))
        gear--;
    return gear;
}

// Puts the rider back on the bike with the mount taking the seated pose as
// its rest, leaving the rider body where it was.
void remount_keeping_pose(Bike *bike)
{
    dBodyID rider = bike->bodies[BODY_RIDER];
    dVector3 p;
    dQuaternion q;
    // The pose is copied out before seat_rider so it can be put back afterwards.
    memcpy(p, dBodyGetPosition(rider), sizeof(dReal) * 3);
    memcpy(q, dBodyGetQuaternion(rider), sizeof q);
    seat_rider(bike);
    set_pose(rider, p, q);
}

int crash_timer_of(int s)
{
    // Maps the high nibble 0..15 to a countdown of 1..128: 0 gives 1 and 15 gives 15*127/15 + 1 =
    // 128.
    return (s / 16) * 127 / 15 + 1;
}

// The feet as at a crash start: at their pose, moving with the rider body.
void feet_at_crash_start(Bike *bike, const Terrain *terrain)
{
    int timer = bike->crash_timer;
    // Zeroing the timer around feet_pose takes the feet pose as when riding; the timer is restored
    // at the end.
    bike->crash_timer = 0;
    double feet[2][3], weights[2];
    feet_pose(bike, terrain, feet[0], feet[1], weights);
    for (int f = 0; f < 2; f++) {
        dVector3 v;
        // This is the velocity of the foot point as if it were fixed to the rider body.
        dBodyGetPointVel(bike->bodies[BODY_RIDER], feet[f][0], feet[f][1], feet[f][2], v);
        for (int k = 0; k < 3; k++) {
            bike->feet[f][k] = (float)feet[f][k];
            bike->feet_velocity[f][k] = (float)v[k];
        }
    }
    bike->crash_timer = timer;
}

// The state byte: crashed (rider detached, the countdown it carries) or
// riding (rider back on, gear and throttle). With a terrain, a crash that
// starts here starts the feet as a crash start would.
void apply_state_byte(Bike *bike, const Terrain *terrain, int s)
{
    // The low three bits equal to 7 mean crashed; 0..6 are gears, and bit 3 is the dab bit. For
    // example, 0xA3 is gear 3, no dab, throttle 10/15.
    if ((s & 7) == STATE_CRASHED) {
        // Feet are placed only when a crash begins here, meaning the timer was 0 and a terrain was
        // given. pose_from_state passes no terrain, so take_bike_state does this itself.
        if (terrain && bike->crash_timer == 0)
            feet_at_crash_start(bike, terrain);
        // Detaching the mount joint frees the rider body from the frame.
        dJointAttach(bike->joints[JOINT_RIDER_MOUNT], 0, 0);
        bike->throttle = 0;
        bike->crash_timer = crash_timer_of(s);
    } else {
        // Coming out of a crash reseats the rider without moving the rider body.
        if (bike->crash_timer > 0)
            remount_keeping_pose(bike);
        bike->crash_timer = 0;
        bike->gear = recorded_gear(bike->model, s & 7);
        bike->throttle = (float)clampd((s / 16) / 15.0, 0, 1);
    }
}

// Rotation vector (world) taking orientation a to b: unit axis times an angle in 0..pi.
void rotation_between(const dReal *a, const dReal *b, double out[3])
{
    // For the unit quaternion a, the conjugate is its inverse, so r = b·a⁻¹ is the world-frame
    // turn from a to b.
    dQuaternion conj = {a[0], -a[1], -a[2], -a[3]}, r;
    dQMultiply0(r, b, conj);
    // q and -q are the same rotation; taking w >= 0 keeps the angle within 0..π.
    if (r[0] < 0)
        for (double &c : r)
            c = -c;
    double s = sqrt(r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    if (!(s > 1e-12)) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // For example, r = (cos 0.5, sin 0.5·axis) gives angle 1 rad along that axis.
    double angle = 2 * atan2(s, r[0]);
    for (int k = 0; k < 3; k++)
        out[k] = r[k + 1] / s * angle;
}

void frame_position(const uint8_t *record, const Terrain *terrain, double p[3])
{
    // Each coordinate is 3 bytes over the terrain extent, with y measured up from the low height.
    // For example, with extent 1000, code 8388607 gives about 500.
    double e = terrain->extent, low = terrain->low_height;
    p[0] = e * state_fraction(record, 0, 3);
    p[1] = low + e * state_fraction(record, 3, 3);
    p[2] = e * state_fraction(record, 6, 3);
}

// Shortens v to length cap while keeping its direction; shorter vectors are untouched.
void cap_length(double v[3], double cap)
{
    double l = length3(v);
    if (l > cap)
        scale3(v, cap / l, v);
}

// A simulated remote bike is pulled toward the record by forces and driven
// by inputs read from it, so that a collision has a physical answer.
void correct_toward(Bike *bike, const Terrain *terrain, const uint8_t *x, const uint8_t *a, const uint8_t *b, int n,
                    int version)
{
    const BikeModel &m = bike->model;
    double level = bike->physics_level, k, c;
    // The gains follow the physics level. Above 0.75 there is no pull. From 0.75 down to 0.5, k
    // ramps from 0 to 5000 (0.625 gives k 2500, c -250). Below 0.5, k ramps from 5000 toward 50000
    // with c fixed at -500.
    if (level > 0.75) {
        k = c = 0;
    } else if (level > 0.5) {
        double q = clampd(4 * (0.75 - level), 0, 1);
        k = 5000 * q, c = -500 * q;
    } else {
        double q = clampd(2 * (0.5 - level), 0, 1);
        k = 5000 + 45000 * q, c = -500;
    }
    double px[3], pa[3], pb[3], vt[3];
    frame_position(x, terrain, px);
    frame_position(a, terrain, pa);
    frame_position(b, terrain, pb);
    // n below 1 counts as one tick, so the division cannot be by zero.
    int ticks = n >= 1 ? n : 1;
    for (int i = 0; i < 3; i++)
        vt[i] = (pb[i] - pa[i]) / (ticks * SIM_STEP);
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal *p = dBodyGetPosition(frame), *v = dBodyGetLinearVel(frame), *w = dBodyGetAngularVel(frame);
    double force[3], torque[3], phi[3];
    for (int i = 0; i < 3; i++)
        force[i] = k * (px[i] - p[i]) + c * (v[i] - vt[i]);
    cap_length(force, 2500);
    dBodyAddForce(frame, force[0], force[1], force[2]);
    dQuaternion qx;
    get_quaternion(x, 9, qx);
    // phi is the world rotation vector from the current frame orientation to the recorded one; it
    // drives the torque the way the position error drives the force.
    rotation_between(dBodyGetQuaternion(frame), qx, phi);
    for (int i = 0; i < 3; i++)
        torque[i] = k * phi[i] + c * w[i];
    cap_length(torque, 2500);
    dBodyAddTorque(frame, torque[0], torque[1], torque[2]);

    // Byte 17 maps back to -π/4..π/4: 0 gives -π/4 and 255 gives π/4.
    double steer = state_fraction(x, 17, 1) * M_PI / 2 - M_PI / 4;
    dJointID head = bike->joints[JOINT_STEER];
    // The steering input is a quarter of the angle error minus the hinge rate, clamped to ±1. For
    // example, an error of 0.4 rad at rate 0 gives 0.1.
    bike->steer = (float)clampd(0.25 * (steer - dJointGetHingeAngle(head) - dJointGetHingeAngleRate(head)), -1, 1);

    int tail = state_tail_offset(version);
    int s = x[tail + 2];
    apply_state_byte(bike, terrain, s);
    bool crashed = bike->crash_timer > 0;
    // Sitting follows the dab bit, and only while riding.
    bike->sit = !crashed && (s & STATE_DAB_BIT) ? 1.0f : 0.0f;
    bike->lean = 0;
    // Version 4 records hold no rider offset, so lean stays 0 for them.
    if (!crashed && version >= 5) {
        double d[3], axes[3][3];
        for (int i = 0; i < 3; i++)
            d[i] = RIDER_REACH * 2 * state_fraction(x, 20 + 2 * i, 2) - RIDER_REACH;
        dMatrix3 r;
        dQtoR(qx, r);
        // The ODE dMatrix3 rows are padded to 4, so column col read down the rows is the frame's
        // local axis col in world terms.
        for (int col = 0; col < 3; col++)
            for (int row = 0; row < 3; row++)
                axes[col][row] = r[row * 4 + col];
        // Lean is how far the recorded rider offset falls short of the model's rest offset along
        // the frame's y and z axes. The y part is halved unless sitting.
        double lean = ((m.rider_pos[1] - m.frame_pos[1]) - dot3(d, axes[1])) * (0.5 + 0.5 * bike->sit) -
                      ((m.rider_pos[2] - m.frame_pos[2]) - dot3(d, axes[2]));
        bike->lean = (float)clampd(lean, -1, 1);
    }
    // The 2-byte fraction of 32768 rpm is converted to rad/s.
    bike->engine_speed = (float)(state_fraction(x, tail + 3, 2) * RPM_RANGE * M_PI / 30);
}

}  // namespace

int state_mark_bit(int index)
{
    // The double modulo wraps negative indices too: -1 becomes bit 159, which is the lowest bit of
    // byte 19.
    int bit = ((index % STATE_MARK_BITS) + STATE_MARK_BITS) % STATE_MARK_BITS;
    return (state_mark[bit / 8] >> (7 - bit % 8)) & 1;
}

// Reverses put_field, reading little-endian; n is at most 4.
uint32_t state_field(const uint8_t *record, int at, int n)
{
    uint32_t value = 0;
    for (int k = 0; k < n; k++)
        value |= (uint32_t)record[at + k] << (8 * k);
    return value;
}

// Returns a value in 0..1 of the field's full range; for example, 255 in one byte gives 1.
double state_fraction(const uint8_t *record, int at, int n)
{
    return state_field(record, at, n) / (double)field_max(n);
}

int state_tail_offset(int version)
{
    // Any version other than 4 uses offset 34.
    return version == 4 ? 21 : 34;
}

void pack_bike_state(const Bike *bike, const Terrain *terrain, int mark_bit, uint8_t out[BIKE_STATE_BYTES])
{
    const BikeModel &m = bike->model;
    // Without a terrain, the box is 0..1 from height 0, so positions are clamped into it.
    double e = terrain ? terrain->extent : 1, low = terrain ? terrain->low_height : 0;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    const dReal *p = dBodyGetPosition(frame);
    // For example, with extent 1000 and x = 250, this stores floor(0.25·16777215) = 4194303.
    put_field(out, 0, 3, quantise(clampd(p[0], 0, e) / e, 3));
    put_field(out, 3, 3, quantise((clampd(p[1], low, low + e) - low) / e, 3));
    put_field(out, 6, 3, quantise(clampd(p[2], 0, e) / e, 3));
    put_quaternion(out, 9, dBodyGetQuaternion(frame));
    double steer = dJointGetHingeAngle(bike->joints[JOINT_STEER]);
    out[17] = (uint8_t)quantise((clampd(steer, -M_PI / 4, M_PI / 4) + M_PI / 4) * 2 / M_PI, 1);
    // A zero or negative travel is replaced by 1 so the division below stays defined; the same
    // holds for the fork below.
    double t = m.swingarm_travel > 0 ? m.swingarm_travel : 1;
    double arm = dJointGetHingeAngle(bike->joints[JOINT_PIVOT]);
    // Setting bit 0 makes byte 18 always odd, so the stored swingarm value is never exactly the
    // full-travel code 0.
    out[18] = (uint8_t)(quantise((clampd(arm, -t, 0) + t) / t, 1) | 1);
    double l = m.fork_travel > 0 ? m.fork_travel : 1;
    double fork = dJointGetSliderPosition(bike->joints[JOINT_FORK]);
    // Bit 0 of byte 19 carries the mark bit instead of fork data. Reading the fork back therefore
    // includes it, an error of at most 1/255 of the travel.
    out[19] = (uint8_t)((quantise((clampd(fork, -l, 0) + l) / l, 1) & ~1u) | (mark_bit & 1));
    const dReal *rp = dBodyGetPosition(rider);
    // The rider is stored as a world offset from the frame, clamped to ±16 ft per axis.
    for (int k = 0; k < 3; k++)
        put_field(out, 20 + 2 * k, 2, quantise((clampd(rp[k] - p[k], -RIDER_REACH, RIDER_REACH) + RIDER_REACH) / (2 * RIDER_REACH), 2));
    put_quaternion(out, 26, dBodyGetQuaternion(rider));
    double front = dJointGetHingeAngle(bike->joints[JOINT_FRONT_AXLE]);
    double rear = dJointGetHingeAngle(bike->joints[JOINT_REAR_AXLE]);
    // Wheel angles map from -π..π to one byte each; angles outside that range clamp at the ends.
    out[34] = (uint8_t)quantise((front + M_PI) / (2 * M_PI), 1);
    out[35] = (uint8_t)quantise((rear + M_PI) / (2 * M_PI), 1);
    int state;
    if (bike->crash_timer > 0) {
        // Reverses crash_timer_of approximately: timer 128 gives 15 and timer 1 gives 0, capped at
        // 15.
        int level = (bike->crash_timer * 15 - 15) / 127;
        state = STATE_CRASHED | (level < 15 ? level : 15) << 4;
    } else {
        // Gears are clamped to 0..6 so a riding byte never reads as 7, which means crashed.
        int gear = bike->gear < 0 ? 0 : (bike->gear > 6 ? 6 : bike->gear);
        // Throttle is truncated to 0..15 and a non-finite value stores 0; for example, 0.5 gives
        // 7.
        double throttle = std::isfinite(bike->throttle) ? trunc(bike->throttle * 15) : 0;
        state = gear | (bike->dab_blend > 0 ? STATE_DAB_BIT : 0) | (int)clampd(throttle, 0, 15) << 4;
    }
    out[36] = (uint8_t)state;
    double rpm = bike->engine_speed * RAD_S_TO_PACKED_RPM;
    put_field(out, 37, 2, quantise(clampd(rpm, 0, RPM_RANGE) / RPM_RANGE, 2));
}

void pose_from_state(Bike *bike, const Terrain *terrain, const uint8_t *r, int version)
{
    // With no terrain the record's box is unknown, so nothing is posed.
    if (!terrain)
        return;
    const BikeModel &m = bike->model;
    dBodyID *b = bike->bodies;
    // 1. The frame.
    double fp[3];
    frame_position(r, terrain, fp);
    dVector3 p = {fp[0], fp[1], fp[2], 0};
    dQuaternion qf;
    get_quaternion(r, 9, qf);
    set_pose(b[BODY_FRAME], p, qf);
    // 2. The steering head about its axis.
    double axis[3];
    steering_axis_unit(m, axis);
    double steer = state_fraction(r, 17, 1) * M_PI / 2 - M_PI / 4;
    dQuaternion q;
    // The steering body's origin is the head point carried with the frame.
    body_point(b[BODY_FRAME], m.steer_pos[0] - m.frame_pos[0], m.steer_pos[1] - m.frame_pos[1],
               m.steer_pos[2] - m.frame_pos[2], p);
    turned(qf, axis[0], axis[1], axis[2], steer, q);
    set_pose(b[BODY_STEER], p, q);
    // 3. The swingarm about its pivot.
    double t = m.swingarm_travel;
    // The angle runs from -t at code 0 to 0 at code 255.
    double arm = t * state_fraction(r, 18, 1) - t;
    double dy = m.swingarm_pos[1] - m.swingarm_pivot[1], dz = m.swingarm_pos[2] - m.swingarm_pivot[2];
    // The pivot-to-swingarm offset is turned about x by the arm angle in the y-z plane, then taken
    // relative to the frame.
    double o[3] = {m.swingarm_pos[0] - m.frame_pos[0],
                   m.swingarm_pivot[1] + dy * cos(arm) - dz * sin(arm) - m.frame_pos[1],
                   m.swingarm_pivot[2] + dy * sin(arm) + dz * cos(arm) - m.frame_pos[2]};
    body_point(b[BODY_FRAME], o[0], o[1], o[2], p);
    turned(qf, 1, 0, 0, arm, q);
    set_pose(b[BODY_SWINGARM], p, q);
    // 4. The lower fork slides along the fork toward the head.
    double f = m.fork_travel * state_fraction(r, 19, 1) - m.fork_travel;
    double slide[3] = {m.fork_lower_pos[0] - (double)m.steer_pos[0], m.fork_lower_pos[1] - (double)m.steer_pos[1],
                       m.fork_lower_pos[2] - (double)m.steer_pos[2]};
    normalise3(slide);
    body_point(b[BODY_STEER], m.fork_lower_pos[0] + f * slide[0] - m.steer_pos[0],
               m.fork_lower_pos[1] + f * slide[1] - m.steer_pos[1], m.fork_lower_pos[2] + f * slide[2] - m.steer_pos[2],
               p);
    set_pose(b[BODY_FORK_LOWER], p, dBodyGetQuaternion(b[BODY_STEER]));
    // 5. The rider.
    if (version == 4) {
        double dir[3];
        copy3f(m.rider_slide_dir, dir);
        normalise3(dir);
        // Version 4 stores one byte placing the rider between the slide limits, with the rider
        // oriented like the frame.
        double s = m.rider_slide_min + (m.rider_slide_max - m.rider_slide_min) * state_fraction(r, 20, 1);
        body_point(b[BODY_FRAME], m.rider_pos[0] + s * dir[0] - m.frame_pos[0],
                   m.rider_pos[1] + s * dir[1] - m.frame_pos[1], m.rider_pos[2] + s * dir[2] - m.frame_pos[2], p);
        set_pose(b[BODY_RIDER], p, qf);
    } else {
        for (int k = 0; k < 3; k++)
            p[k] = fp[k] + 2 * RIDER_REACH * state_fraction(r, 20 + 2 * k, 2) - RIDER_REACH;
        get_quaternion(r, 26, q);
        set_pose(b[BODY_RIDER], p, q);
    }
    // 6, 7. The wheels turn about their axles.
    int tail = state_tail_offset(version);
    double front = state_fraction(r, tail, 1) * 2 * M_PI - M_PI;
    double rear = state_fraction(r, tail + 1, 1) * 2 * M_PI - M_PI;
    body_point(b[BODY_FORK_LOWER], m.front_wheel_pos[0] - m.fork_lower_pos[0],
               m.front_wheel_pos[1] - m.fork_lower_pos[1], m.front_wheel_pos[2] - m.fork_lower_pos[2], p);
    // Each wheel turns about -x of the body that carries it: the lower fork for the front wheel
    // and the swingarm for the rear.
    turned(dBodyGetQuaternion(b[BODY_FORK_LOWER]), -1, 0, 0, front, q);
    set_pose(b[BODY_FRONT_WHEEL], p, q);
    body_point(b[BODY_SWINGARM], m.rear_wheel_pos[0] - m.swingarm_pos[0], m.rear_wheel_pos[1] - m.swingarm_pos[1],
               m.rear_wheel_pos[2] - m.swingarm_pos[2], p);
    turned(dBodyGetQuaternion(b[BODY_SWINGARM]), -1, 0, 0, rear, q);
    set_pose(b[BODY_REAR_WHEEL], p, q);
    // 8. Riding or crashed.
    int s = r[tail + 2];
    // Passing no terrain skips the feet placement; take_bike_state handles it after the final
    // pose.
    apply_state_byte(bike, nullptr, s);
    // 9. The engine.
    bike->engine_speed = (float)(state_fraction(r, tail + 3, 2) * RPM_RANGE * M_PI / 30);
}

void take_bike_state(Bike *bike, const Terrain *terrain, const uint8_t *x, const uint8_t *a, const uint8_t *b, int n,
                     int version)
{
    if (!terrain)
        return;
    // Above level 0.25 the bike stays simulated and is only pushed by forces.
    if (bike->physics_level > 0.25f) {
        correct_toward(bike, terrain, x, a, b, n, version);
        return;
    }
    // The timer is saved before any posing, because each pose_from_state rewrites it from its
    // record's state byte.
    int timer = bike->crash_timer;
    // The bike is posed at a, then b, to measure motion, and at x last so the bodies end up at x.
    pose_from_state(bike, terrain, a, version);
    dVector3 pa[BIKE_BODIES];
    dQuaternion qa[BIKE_BODIES];
    for (int i = 0; i < BIKE_BODIES; i++) {
        memcpy(pa[i], dBodyGetPosition(bike->bodies[i]), sizeof(dReal) * 3);
        memcpy(qa[i], dBodyGetQuaternion(bike->bodies[i]), sizeof qa[i]);
    }
    pose_from_state(bike, terrain, b, version);
    // Here n of 0 or 1 both count as one tick.
    double dt = (n >= 2 ? n : 1) * SIM_STEP;
    double v[BIKE_BODIES][3], w[BIKE_BODIES][3];
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        for (int k = 0; k < 3; k++)
            v[i][k] = (p[k] - pa[i][k]) / dt;
        // Angular velocity is the rotation vector from the a pose to the b pose divided by dt.
        rotation_between(qa[i], dBodyGetQuaternion(bike->bodies[i]), w[i]);
        scale3(w[i], 1 / dt, w[i]);
    }
    pose_from_state(bike, terrain, x, version);
    for (int i = 0; i < BIKE_BODIES; i++) {
        dBodySetLinearVel(bike->bodies[i], v[i][0], v[i][1], v[i][2]);
        dBodySetAngularVel(bike->bodies[i], w[i][0], w[i][1], w[i][2]);
    }
    // Lifted out of the ground at the rear tyre.
    const BikeModel &m = bike->model;
    dVector3 down, rear;
    // The lowest point of the rear tyre is taken along the frame's local down, major radius below
    // the wheel centre.
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], 0, -1, 0, down);
    const dReal *wp = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
    for (int k = 0; k < 3; k++)
        rear[k] = wp[k] + down[k] * m.rear_tyre_major_radius;
    double h = terrain_height_at(terrain, (float)rear[0], (float)rear[2]);
    // If the ground is higher there, the whole bike is lifted by the difference: h 10.3 against 10
    // lifts it 0.3.
    if (h > rear[1])
        bike_translate(bike, 0, h - rear[1], 0);
    // A crash that began with this record gets its feet placed now that the bike is at x.
    if (timer == 0 && bike->crash_timer > 0)
        feet_at_crash_start(bike, terrain);
    int s = x[state_tail_offset(version) + 2];
    // Crashing or dabbing raises dab_blend by 8·SIM_STEP per call, up to 1; nothing here lowers
    // it.
    if ((s & 7) == STATE_CRASHED || (s & STATE_DAB_BIT))
        bike->dab_blend = (float)fmin(1, bike->dab_blend + 8 * SIM_STEP);
}
