// How the rider holds, steers, dabs and rights the bike.
#include "sim/rider.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/ground.h"
#include "sim/sim_math.h"
#include "track/surface.h"
#include "track/terrain.h"

// Rider body springs. Stiffnesses scale with the rider's mass relative to a
// 150-lb rider (slugs x 32/150).
constexpr double RIDER_MASS_SCALE = rounded(32.0 / 150, 8);
constexpr double RIDER_TRAVEL = 0.75;        // ft the rider moves fore, aft and down from the rest point
constexpr double RIDER_TRAVEL_UP = 0.5;      // ft above it
constexpr double RIDER_STOP_STIFFNESS = 2500;  // lb/ft and lb s/ft at the ends of travel

// Steering controller.
constexpr double AIR_CENTRING = 50;             // lb ft per rad of hinge angle, front wheel in the air
constexpr double ROLLING_WHEEL_RATE = M_PI / 4;  // rad/s of the front axle below which the aids rest
constexpr double LEAN_RATE_GAIN = 2.5;          // desired roll rate per rad of lean error
constexpr double LEAN_RATE_FURTHER = rounded(5 * M_PI / 4, 6);  // rad/s, deeper into the lean
constexpr double LEAN_RATE_BACK = rounded(25 * M_PI / 8, 6);    // rad/s, back toward upright
constexpr double LEAN_RATE_BAND = 0.125;        // rad/s of roll-rate error met at full strength
constexpr double STEER_TORQUE_GAIN = 1.5;
constexpr double RECOVER_STEER_LIMIT = 200;     // lb ft, torque cap right after a ram
constexpr int RECOVER_STEER_STEPS = 192;        // steps over which the cap lifts
// Arcade physics: the yaw damper's point behind the frame and its damping.
constexpr double ARCADE_YAW_ARM = 20;          // ft behind the frame centre
constexpr double ARCADE_YAW_DAMPING = 0.25;    // lb per ft/s of the point's swing
// The handlebars show the lock from 15 degrees of hinge angle, full at 30.
constexpr double LOCK_SHOWN_FROM = rounded(M_PI / 12, 7);
constexpr double LOCK_SHOWN_GAIN = rounded(12 / M_PI, 7);  // per rad, to full in 15 degrees

// Dabbing, holding and righting the bike.
constexpr double WALKING_SPEED = 5;  // ft/s: holding, backing up and realigning below it
constexpr double DAB_FREE_SPEED = 15;  // ft/s: above it a dab needs a lean
constexpr double DAB_LEAN_AT_SPEED = rounded(3 * M_PI / 16, 7);  // rad (33.75 degrees)
constexpr double REALIGN_LEAN_MIN = rounded(M_PI / 8, 7);        // rad (22.5 degrees)
constexpr double REALIGN_LEAN_MAX = rounded(7 * M_PI / 20, 7);   // rad (63 degrees)
constexpr double DAB_ROLL_RATE = rounded(M_PI / 8, 7);           // rad/s toward upright
constexpr double DAB_RATE_FADE_LEAN = rounded(M_PI / 16, 7);     // rad: the rate fades to 0 below it
constexpr double DAB_RATE_FADE_GAIN = rounded(16 / M_PI, 6);     // 1 / DAB_RATE_FADE_LEAN
constexpr double DAB_FORCE = 400;                                // lb at the frame point 4 ft up
constexpr double DAB_FORCE_FADE_LEAN = rounded(M_PI / 32, 7);    // rad: the force fades to 0 below it
constexpr double DAB_FORCE_FADE_GAIN = rounded(32 / M_PI, 6);    // 1 / DAB_FORCE_FADE_LEAN
constexpr double DAB_BLEND_RATE = 8;   // per second
constexpr double HOLDING_FORCE = 2000;  // lb
constexpr double REALIGN_TORQUE = 320;  // lb ft per slug of the bike
// The aids were tuned with these roundings; they hold to the last bit.
static_assert(RIDER_MASS_SCALE == 0.21333333 && LOCK_SHOWN_FROM == 0.2617994 && LOCK_SHOWN_GAIN == 3.8197186);
static_assert(LEAN_RATE_FURTHER == 3.926991 && LEAN_RATE_BACK == 9.817477);
static_assert(DAB_LEAN_AT_SPEED == 0.5890486 && REALIGN_LEAN_MIN == 0.3926991 && REALIGN_LEAN_MAX == 1.0995574);
static_assert(DAB_RATE_FADE_LEAN == 0.1963495 && DAB_RATE_FADE_GAIN == 5.092958);
static_assert(DAB_FORCE_FADE_LEAN == 0.0981748 && DAB_FORCE_FADE_GAIN == 10.185916);

double rider_fore_aft_target(double sit, double lean, double v)
{
    return clampd((0.5 * sit + 0.5) * v - lean, -RIDER_TRAVEL, RIDER_TRAVEL);
}

double rider_vertical_extension(double sit, double v)
{
    return v + 0.125 - 0.5 * sit;
}

static void spring_contact(Bike *bike, const double pos[3], const double normal[3], double depth, double k, double c)
{
    // ERP as the quotient h k / (h k + c), not h k x CFM as soft_contact_params
    // gives it: the two differ in the last bit, and a pure spring (c = 0) gets
    // exactly 1 here.
    double denominator = SIM_STEP * k + c;
    soft_contact_joint(bike->bodies[BODY_RIDER], bike->bodies[BODY_FRAME], pos, normal, depth, 0,
                       SIM_STEP * k / denominator, 1 / denominator, 0, nullptr);
}

void rider_springs(Bike *bike)
{
    const BikeModel &m = bike->model;
    double x[3], yf[3], zf[3];
    frame_axes(bike, x, yf, zf);
    const dReal *pp = dBodyGetPosition(bike->bodies[BODY_RIDER]);
    double p[3] = {pp[0], pp[1], pp[2]};
    double seat_local[3] = {m.rider_pos[0] - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1],
                            m.rider_pos[2] - m.frame_pos[2]};
    double rest[3], d[3];
    body_point_world(bike->bodies[BODY_FRAME], seat_local, rest);
    sub3(rest, p, d);
    double v = dot3(d, yf), u = dot3(d, zf);
    double mass = m.rider_mass * RIDER_MASS_SCALE;
    double t = rider_fore_aft_target(bike->sit, bike->lean, v);
    {
        double off = u - t, normal[3], k, c;
        scale3(zf, sign_of(off), normal);
        if (u >= -RIDER_TRAVEL && u <= RIDER_TRAVEL)
            k = (fabs(off) * 100 + 600 * bike->rider_forward_spring) * mass, c = 0;
        else
            k = c = RIDER_STOP_STIFFNESS * mass;
        if (k > 0)
            spring_contact(bike, p, normal, fabs(off), k, c);
    }
    {
        double e = rider_vertical_extension(bike->sit, v), normal[3], k, c;
        scale3(yf, sign_of(e), normal);
        if (v >= -RIDER_TRAVEL && v <= RIDER_TRAVEL_UP)
            k = 400 * bike->rider_vertical_spring * mass, c = 100 * bike->rider_vertical_damping * mass;
        else
            k = c = RIDER_STOP_STIFFNESS * mass;
        if (k + c > 0)
            spring_contact(bike, p, normal, fabs(e), k, c);
    }
    dJointID mount = bike->joints[JOINT_RIDER_MOUNT];
    dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
    dJointSetHinge2Param(mount, dParamSuspensionCFM, 1 / ((30 * bike->rider_forward_damping + 5) * mass));
}

void apply_steer_torque(Bike *bike, double tau)
{
    double axis[3];
    steering_axis_world(bike, axis);
    dBodyAddTorque(bike->bodies[BODY_FRONT_WHEEL], axis[0] * tau, axis[1] * tau, axis[2] * tau);
    dBodyAddTorque(bike->bodies[BODY_FRAME], -axis[0] * tau, -axis[1] * tau, -axis[2] * tau);
}

double front_drift_angle(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
    dVector3 local;
    dBodyVectorFromWorld(bike->bodies[BODY_STEER], v[0], v[1], v[2], local);
    double s[3];
    steering_axis_unit(bike->model, s);
    double a = local[0];
    double b = -s[2] * local[1] + s[1] * local[2];
    if (a * a + b * b > 1)
        return -atan2(a, -b);
    return 0;
}

double steering_lock_angle(const Bike *bike, double w, double grip)
{
    const BikeSetup &s = bike->setup;
    double q = fmax(1, w);
    double full = s.full_lock_speed;
    double restricted = fmax(full + 1, s.restricted_lock_speed);
    double lambda = clampd((1 / q - 1 / restricted) / (1 / full - 1 / restricted), 0, 1);
    double a = fmin(M_PI / 4, s.restricted_lock_angle / fmax(grip, 0.125));
    return a + (M_PI / 4 - a) * lambda;
}

double lean_gain(double speed2, double max_dab_speed, double roll_limit_angle, int power)
{
    double big = max_dab_speed * max_dab_speed;
    if (speed2 == 0)
        return 0;
    if (speed2 >= big)
        return 2 * M_PI;
    if (speed2 <= 225)
        return (1 - pow(1 - clampd(speed2 / big, 0, 1), power)) * roll_limit_angle;
    return roll_limit_angle + (2 * M_PI - roll_limit_angle) * clampd((speed2 - 225) / (big - 225), 0, 1);
}

static double frame_speed2(const Bike *bike)
{
    return body_speed2(bike->bodies[BODY_FRAME]);
}

static double roll_rate(const Bike *bike)
{
    const dReal *av = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
    dVector3 w;
    dBodyVectorFromWorld(bike->bodies[BODY_FRAME], av[0], av[1], av[2], w);
    return w[2];
}

static double front_wheel_speed(const Bike *bike)
{
    return ((double)bike->model.front_tyre_major_radius + bike->model.front_tyre_minor_radius) *
           dJointGetHingeAngleRate(bike->joints[JOINT_FRONT_AXLE]);
}

void steering_update(Bike *bike, const Terrain *terrain)
{
    bike->steer_lock_fraction = 0;
    if (bike_crashed(bike))
        return;
    const BikeSetup &s = bike->setup;
    const BikeModel &m = bike->model;
    double upper = s.max_steering_force, lower = -upper;
    double direct = s.steering_strength * bike->steer * s.direct_steering;
    double w = front_wheel_speed(bike);
    const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    const SurfaceType *surface = &terrain->surfaces[surface_at(terrain, (float)fp[0], (float)fp[2])];
    double lock = steering_lock_angle(bike, w, surface->friction[0]);
    double sigma = front_drift_angle(bike);
    double clearance = fp[1] - terrain_height_at(terrain, (float)fp[0], (float)fp[2]) - m.front_tyre_major_radius -
                       m.front_tyre_minor_radius;
    if (w > 1 && clearance < 0.5) {
        double big = lock + (M_PI / 4 - lock) * clampd(2 * clearance, 0, 1);
        double beta = 1.125 * big + 0.015;
        if (sigma > big)
            lower *= 1.25 * clampd((sigma - beta) / (big - beta), 0, 1) - 0.25;
        if (sigma < -big)
            upper *= 1.25 * clampd((sigma + beta) / (beta - big), 0, 1) - 0.25;
    }
    double lean = bike_lean_angle(bike);
    double hinge = dJointGetHingeAngle(bike->joints[JOINT_STEER]);
    double tau;
    if (bike->wheels[0].depth <= 0 || fabs(dJointGetHingeAngleRate(bike->joints[JOINT_FRONT_AXLE])) < ROLLING_WHEEL_RATE) {
        bike->landing_multiplier = s.landing_damping_factor;
        tau = -AIR_CENTRING * hinge;
        if (!(bike->options & OPTION_AIR_STEERING))
            direct = 0;
    } else {
        double wz = bike_roll_rate(bike);
        double roll = wz * s.roll_damping * bike->landing_multiplier;
        if (bike->landing_multiplier > 1 && s.landing_damping_falloff != 0)
            bike->landing_multiplier = (float)fmax(
                1, bike->landing_multiplier - (s.landing_damping_factor - 1) * SIM_STEP / s.landing_damping_falloff);
        double level = lean * s.leveling;
        double speed = sqrt(frame_speed2(bike));
        if (speed < s.slow_damping_speed) {
            double f = s.slow_damping_factor;
            double scale = f + (1 - f) * clampd(speed / s.slow_damping_speed, 0, 1);
            roll *= scale;
            level *= scale;
        }
        if (((wz > 0 && lean > 0) || (wz < 0 && lean < 0)) && fabs(lean) > s.roll_limit_angle)
            roll *= (fabs(lean) - s.roll_limit_angle) * s.roll_limit_factor + 1;
        tau = roll + level;
        if (s.direct_steering < 1) {
            double g = lean_gain(speed * speed, s.max_dab_speed, s.roll_limit_angle, 4);
            // The roll limit bounds the lean asked for: at speed the gain lets
            // a big input ask for more lean than any tyre holds.
            double asked = clampd(-bike->steer * g, -s.roll_limit_angle, s.roll_limit_angle);
            double e = (asked - lean) * LEAN_RATE_GAIN;
            bool further = (e > 0 && lean > 0) || (e < 0 && lean < 0);
            double limit = further ? LEAN_RATE_FURTHER : LEAN_RATE_BACK;
            e = clampd(e, -limit, limit);
            double delta = clampd(e - wz, -LEAN_RATE_BAND, LEAN_RATE_BAND);
            double x = clampd((wz - (e - delta)) * 4, -1, 1);
            double y = s.steering_strength * x;
            direct = (direct - y) * s.direct_steering + y;
        }
    }
    if (bike->recover_timer > 0) {
        double limit =
            RECOVER_STEER_LIMIT * clampd((RECOVER_STEER_STEPS - bike->recover_timer) / RECOVER_STEER_STEPS, 0, 1);
        tau = clampd(tau, -limit, limit);
    }
    double total = clampd((tau + direct) * STEER_TORQUE_GAIN, lower, upper);
    apply_steer_torque(bike, total);
    double k = clampd((w - 5) / 10, 0, 1);
    double lo = 0.25 * k * lock, hi = (0.625 * k + 0.125) * lock;
    double a, b;
    if (lean >= 0) {
        a = clampd((-sigma - lo) / (hi - lo), 0, 1);
        b = clampd((hinge - LOCK_SHOWN_FROM) * LOCK_SHOWN_GAIN, 0, 1);
    } else {
        a = clampd((sigma - lo) / (hi - lo), 0, 1);
        b = clampd((hinge + LOCK_SHOWN_FROM) * -LOCK_SHOWN_GAIN, 0, 1);
    }
    bike->steer_lock_fraction = (float)fmax(a, b);
}

void steering_damper(Bike *bike)
{
    // The damper sits between the bars and the frame: it damps the front's
    // rotation relative to the frame, not the turning of the whole bike.
    dBodyID wheel = bike->bodies[BODY_FRONT_WHEEL];
    const dReal *av = dBodyGetAngularVel(wheel);
    const dReal *fv = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
    const dReal *r = dBodyGetRotation(wheel);
    double w[3] = {av[0] - fv[0], av[1] - fv[1], av[2] - fv[2]}, axle[3] = {r[0], r[4], r[8]};
    double spin = dot3(w, axle);
    double t[3];
    for (int k = 0; k < 3; k++)
        t[k] = (spin * axle[k] - w[k]) * bike->setup.steering_damping;
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->bodies[BODY_FRAME], -t[0], -t[1], -t[2]);
}

static dJointID world_motor(Bike *bike, const double axis[3], double velocity, double max_torque)
{
    dJointID motor = dJointCreateAMotor(sim_world.world, sim_world.contact_group);
    dJointAttach(motor, bike->bodies[BODY_FRAME], 0);
    dJointSetAMotorMode(motor, dAMotorUser);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, axis[0], axis[1], axis[2]);
    dJointSetAMotorParam(motor, dParamVel, velocity);
    dJointSetAMotorParam(motor, dParamFMax, max_torque);
    return motor;
}

static double dead_band(double x, double band)
{
    if (x > band)
        return x - band;
    if (x < -band)
        return x + band;
    return 0;
}

void arcade_update(Bike *bike)
{
    const BikeSetup &s = bike->setup;
    double lean = bike_lean_angle(bike);
    double g = clampd((s.roll_damping - 40) * 0.025, 0, 1);
    double target = -M_PI / 4 * bike->steer;
    double rate = fmin(fabs(lean - target), 0.0625) * (1.5 - 0.5 * g) * 16;
    // The motor turns the frame about its forward axis, which lowers the
    // lean: a positive rate brings a lean above the target down to it.
    if (lean < target)
        rate = -rate;
    double x[3], y[3], z[3];
    frame_axes(bike, x, y, z);
    double forward[3] = {-z[0], -z[1], -z[2]};
    world_motor(bike, forward, rate, 1000);
    double goal = front_drift_angle(bike) - 0.5 * bike->steer;
    dJointID hinge = bike->joints[JOINT_STEER];
    double e = dead_band(clampd(goal - dJointGetHingeAngle(hinge), -0.25, 0.25), 1.0 / 32);
    double v = dead_band(8 * e - dJointGetHingeAngleRate(hinge), 1.0 / 2400);
    double h = clampd(v * 0.5, -2.0 / 3, 2.0 / 3);
    apply_steer_torque(bike, s.steering_strength * h);
    // Yaw damper on a point 20 ft behind the frame. It damps the tail's
    // swing, not the bike's travel: the velocity along the frame's forward
    // axis is left out, or it would be a drag growing with speed.
    dBodyID frame = bike->bodies[BODY_FRAME];
    dVector3 pv;
    dBodyGetRelPointVel(frame, 0, 0, 20, pv);
    double along = pv[0] * forward[0] + pv[1] * forward[1] + pv[2] * forward[2];
    double f[3];
    for (int k = 0; k < 3; k++)
        f[k] = -ARCADE_YAW_DAMPING * (pv[k] - along * forward[k]);
    dBodyAddForceAtRelPos(frame, f[0], f[1], f[2], 0, 0, ARCADE_YAW_ARM);
}

void holding_force(Bike *bike, double tx, double tz)
{
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    double dx = v[0] - tx, dz = v[2] - tz;
    double d2 = dx * dx + dz * dz;
    if (d2 < 0.0625)
        return;
    double d = sqrt(d2);
    double k = clampd((d - 0.25) * 0.8, 0, 1);
    double s = -(k * HOLDING_FORCE / d);
    dBodyAddForce(bike->bodies[BODY_FRAME], s * dx, 0, s * dz);
}

double backing_phase(int tick, int start_tick)
{
    double p = (1 - cos((tick & 127) * 2 * M_PI / 127)) / 2;
    int window_end = ((start_tick + 128 + 127) / 128) * 128;
    if (start_tick + 128 < 0)
        window_end = ((start_tick + 128) / 128) * 128;
    if (tick < window_end && (tick & (128 | 256)))
        p = 0;
    return p;
}

static double dab_speed_limit(const Bike *bike)
{
    double limit = bike->setup.max_dab_speed;
    if (bike->recover_timer <= -512)
        limit = fmax(limit, 75);
    return limit;
}

void rider_placement(Bike *bike, const Terrain *terrain, int tick)
{
    (void)terrain;
    double speed = sqrt(frame_speed2(bike));
    bool crashed = bike_crashed(bike);
    if (bike->back_up > 0 && speed < WALKING_SPEED) {
        double p = backing_phase(tick, sim_race.start_tick);
        bike->sit = crashed ? 0 : 1;
        double x[3], y[3], z[3];
        frame_axes(bike, x, y, z);
        double h[2] = {z[0], z[2]};
        holding_force(bike, 4 * p * h[0], 4 * p * h[1]);
        double up[3] = {0, 1, 0};
        world_motor(bike, up, -bike->steer * p * M_PI / 2, 2000);
        return;
    }
    if (!(bike->options & OPTION_DAB_WHEN_STOPPED))
        return;
    double limit = dab_speed_limit(bike);
    double lean = fabs(bike_lean_angle(bike));
    bool allowed = speed <= limit && (speed <= DAB_FREE_SPEED ||
                                      lean >= clampd((speed - DAB_FREE_SPEED) / DAB_FREE_SPEED, 0, 1) * M_PI / 4);
    if (bike->throttle != 0 && bike->clutch != 0 && !(speed < WALKING_SPEED || lean > M_PI / 16))
        allowed = false;
    if (!allowed)
        return;
    bike->sit = crashed ? 0 : (float)clampd(fmax(bike->sit, clampd((speed - limit) / (0 - limit), 0, 1)), 0, 1);
    if (speed < WALKING_SPEED && (bike->throttle == 0 || bike->clutch == 0) && bike->wheels[0].depth > 0 &&
        bike->wheels[1].depth > 0) {
        bike->front_brake = 1;
        bike->rear_brake = 1;
        holding_force(bike, 0, 0);
    }
}

static void realign(Bike *bike, const double target[3])
{
    double x[3], y[3], z[3];
    frame_axes(bike, x, y, z);
    double h[2] = {z[0], z[2]};
    double hl2 = h[0] * h[0] + h[1] * h[1];
    if (hl2 <= 1.0 / 1024)
        return;
    double hl = sqrt(hl2);
    h[0] /= hl, h[1] /= hl;
    const dReal *fp = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double d[2] = {target[0] - fp[0], target[2] - fp[2]};
    double a = d[0] * h[0] + d[1] * h[1];
    double b = h[1] * d[0] - h[0] * d[1];
    double speed = bike->recover_timer < 0 ? M_PI : M_PI / 2;
    double up[3] = {0, 1, 0};
    double mass = bike->total_mass;
    if (a < 0 && fabs(b) < -a / 4) {
        world_motor(bike, up, b < 0 ? speed : -speed, REALIGN_TORQUE * mass * 4 * fabs(b) / fabs(a));
    } else {
        world_motor(bike, up, b < 0 ? speed : -speed, REALIGN_TORQUE * mass);
        for (int wheel = 1; wheel >= 0; wheel--)
            if (bike->wheels[wheel].depth > 0)
                dBodyAddForce(bike->wheels[wheel].body, 0, 32 * mass, 0);
    }
}

void dab_support(Bike *bike, const Terrain *terrain)
{
    if (bike_crashed(bike)) {
        bike->dab_blend = (float)fmin(1, bike->dab_blend + DAB_BLEND_RATE * SIM_STEP);
        return;
    }
    if (bike->sit == 0)
        return;
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BODY_FRAME];
    if (bike->wheels[0].depth <= 0) {
        const dReal *rp = dBodyGetPosition(bike->bodies[BODY_RIDER]);
        double centre[3] = {rp[0], rp[1], rp[2]};
        GroundHit hit;
        if (!sphere_terrain(terrain, centre, m.rider_pos[1] + 1.0, &hit))
            return;
    }
    double speed2 = frame_speed2(bike), speed = sqrt(speed2);
    double limit = dab_speed_limit(bike);
    double lean = bike_lean_angle(bike);
    if (speed > limit)
        return;
    bool both = bike->wheels[0].depth > 0 && bike->wheels[1].depth > 0;
    if (speed > DAB_FREE_SPEED && !(both && fabs(lean) >= DAB_LEAN_AT_SPEED))
        return;
    bike->dab_blend = (float)fmin(1, bike->dab_blend + DAB_BLEND_RATE * SIM_STEP);
    if (bike->options2 & OPTION2_ARCADE)
        return;
    if (speed >= WALKING_SPEED && bike->recover_timer > 0)
        return;
    // A fallen bike past its first gate and not finished is stood up toward
    // the target the race hands over, instead of the dab torque.
    if (speed < WALKING_SPEED && fabs(lean) >= REALIGN_LEAN_MIN && fabs(lean) <= REALIGN_LEAN_MAX && sim_race.running &&
        !(sim_race.has_finished && sim_race.has_finished(bike)) && (bike->options & OPTION_REALIGN) &&
        bike->back_up <= 0.125) {
        double target[3];
        if (sim_race.realign_target && sim_race.realign_target(bike, target)) {
            realign(bike, target);
            return;
        }
    }
    double rho = lean >= 0 ? -DAB_ROLL_RATE : DAB_ROLL_RATE;
    if ((bike->options & OPTION_DAB_WHEN_STOPPED) && bike->recover_timer < 0)
        rho *= 3;
    if (fabs(lean) < DAB_RATE_FADE_LEAN)
        rho *= fabs(lean) * DAB_RATE_FADE_GAIN;
    double wz = roll_rate(bike);
    double t = 0;
    if (rho > 0 && rho > wz)
        t = -DAB_FORCE;
    else if (rho < 0 && rho < wz)
        t = DAB_FORCE;
    if (fabs(lean) < DAB_FORCE_FADE_LEAN)
        t *= fabs(lean) * DAB_FORCE_FADE_GAIN;
    if (bike->back_up < 0.125 || speed > WALKING_SPEED) {
        double big_a = lean_gain(speed2, limit, bike->setup.roll_limit_angle, 32) * 1.25;
        double steer = rho >= 0 ? -bike->steer : bike->steer;
        double c = clampd(2 * (steer - 0.5), 0, 1);
        double a = clampd((fabs(lean) - big_a) / 0.25, 0, 1);
        t *= a + (1 - a) * c;
        if (speed > WALKING_SPEED)
            t *= bike->steer_lock_fraction;
    }
    if (t != 0) {
        const dReal *r = dBodyGetRotation(frame);
        if (r[5] >= 0.707) {
            dBodyAddForceAtRelPos(frame, 0, 0.125 * fabs(t), 0, 0, 4, 0);
            dBodyAddRelForceAtRelPos(frame, t, 0, 0, 0, 4, 0);
        } else {
            dBodyAddForceAtRelPos(frame, 0, fabs(t), 0, 0, 4, 0);
        }
    }
}
