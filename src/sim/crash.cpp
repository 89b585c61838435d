// The crash countdown with its tethers, and the two simulated feet.
#include "sim/crash.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/ground.h"
#include "sim/sim_math.h"
#include "track/terrain.h"

constexpr double IMPACT_SPEED2 = 961;           // (ft/s)^2: the rider torn off at 31 ft/s
constexpr double JOLT_ACCELERATION2 = 1893376;  // (ft/s^2)^2: 1376 ft/s^2
constexpr double JOLT_SCALE = 32;               // the velocity change over four steps, per second
constexpr double GRAVITY = 32;                  // ft/s^2
constexpr int CRASH_STEPS = 512;                // countdown once the rider has come to rest (4 s)
constexpr int REEL_IN_STEPS = 384;              // steps over which the tethers pull the rider back
constexpr int LEGS_DOWN_STEPS = 128;            // last steps of the countdown, legs back to the pegs
constexpr int PEG_STEP_STEPS = 319;             // from here on a foot steps onto its peg
constexpr double TETHER_STIFFNESS = 5000;       // lb/ft
constexpr double TETHER_DAMPING = 500;          // lb s/ft
constexpr double ARM_REACH = 0.875;             // share of the arm's length the hands may stray
constexpr double REST_SPEED2 = 4;               // (ft/s)^2: the rider has come to rest below 2 ft/s
constexpr double REEL_IN_SLACK = 5;             // ft
constexpr double FOOT_ABOVE_GROUND = 0.25;      // ft, a simulated foot on the ground
constexpr double DAB_ABOVE_GROUND = 0.125;      // ft, a dabbing foot
constexpr double FOOT_DAMPING = 0.9375;         // velocity kept per step
constexpr double FEET_BLEND_RATE = 4;           // dab blend lost per second

// Adds a one-sided soft joint only when the two points are farther apart than `length`, so the
// tether is slack inside that range and pulls only on the stretch beyond it. The `!(distance >
// length)` form also skips a NaN distance.
void tether(dBodyID a_body, const double a_local[3], dBodyID b_body, const double b_local[3], double length)
{
    double a[3], b[3], d[3];
    body_point_world(a_body, a_local, a);
    body_point_world(b_body, b_local, b);
    sub3(b, a, d);
    double distance = length3(d);
    if (!(distance > length))
        return;
    double erp, cfm, normal[3];
    soft_contact_params(TETHER_STIFFNESS, TETHER_DAMPING, &erp, &cfm);
    for (int i = 0; i < 3; i++)
        normal[i] = d[i] / distance;
    soft_contact_joint(a_body, b_body, a, normal, distance - length, 0, erp, cfm, 0, nullptr);
}

// Frees the rider from the bike and seeds the simulated feet with their posed positions and the
// rider's velocity at those points, so feet_update continues from where the feet were drawn.
// feet_pose runs before crash_timer is set; with the timer set, it would blend toward the stale
// stored feet.
void crash_start(Bike *bike, const Terrain *terrain)
{
    dJointAttach(bike->joints[JOINT_RIDER_MOUNT], 0, 0);
    double left[3], right[3], weights[2];
    feet_pose(bike, terrain, left, right, weights);
    dBodyID rider = bike->bodies[BODY_RIDER];
    const double *feet[2] = {left, right};
    for (int f = 0; f < 2; f++) {
        dVector3 v;
        dBodyGetPointVel(rider, feet[f][0], feet[f][1], feet[f][2], v);
        for (int k = 0; k < 3; k++) {
            bike->feet[f][k] = (float)feet[f][k];
            bike->feet_velocity[f][k] = (float)v[k];
        }
    }
    // crash_count indexes extra_crash_time clamped to 0..15, so every crash past the sixteenth
    // reuses the last entry. The count is raised after the lookup.
    int count = bike->crash_count < 0 ? 0 : (bike->crash_count > 15 ? 15 : bike->crash_count);
    bike->crash_timer = CRASH_STEPS + extra_crash_time[count];
    bike->crash_count++;
}

bool crash_detection(Bike *bike, const Terrain *terrain, int tick)
{
    if (bike->crash_timer != 0 || bike->recover_timer < 0)
        return false;
    dBodyID rider = bike->bodies[BODY_RIDER];
    const dReal *p = dBodyGetPosition(rider);
    const dReal *v = dBodyGetLinearVel(rider);
    dVector3 fv;
    dBodyGetPointVel(bike->bodies[BODY_FRAME], p[0], p[1], p[2], fv);
    // Impact compares the rider's speed relative to the frame's velocity at the rider's position,
    // squared. At 30 ft/s (900) the rider stays on; at 32 ft/s (1024) the crash starts.
    double rel[3] = {v[0] - fv[0], v[1] - fv[1], v[2] - fv[2]};
    bool impact = dot3(rel, rel) > IMPACT_SPEED2;
    // The slot for tick & 3 is read as the velocity four steps back, per JOLT_SCALE. Adding
    // GRAVITY to y cancels free fall: a falling rider scores (-32 + 32) = 0 there, so only a real
    // jolt above 1376 ft/s^2 counts.
    const float *old = bike->rider_velocity_ring[tick & 3];
    double jolt[3] = {(v[0] - old[0]) * JOLT_SCALE, (v[1] - old[1]) * JOLT_SCALE + GRAVITY,
                      (v[2] - old[2]) * JOLT_SCALE};
    bool jolted = dot3(jolt, jolt) > JOLT_ACCELERATION2;
    if (impact || jolted) {
        crash_start(bike, terrain);
        return true;
    }
    return false;
}

// Moves the rider body to the model's seat offset with the frame's rotation, then reattaches the
// hinge2 mount. Anchor and axes are set after dJointAttach because ODE takes them relative to the
// attached bodies; lo and hi stops of 0 lock the first axis.
void seat_rider(Bike *bike)
{
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    dVector3 seat;
    dBodyGetRelPointPos(frame, m.rider_pos[0] - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1],
                        m.rider_pos[2] - m.frame_pos[2], seat);
    dBodySetPosition(rider, seat[0], seat[1], seat[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dJointID mount = bike->joints[JOINT_RIDER_MOUNT];
    dJointAttach(mount, rider, frame);
    dVector3 anchor, axis1, axis2;
    dBodyGetRelPointPos(frame, 0 - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1], -50 - m.frame_pos[2], anchor);
    dBodyVectorToWorld(frame, 0, 1, 1, axis1);
    dBodyVectorToWorld(frame, 1, 0, 0, axis2);
    dJointSetHinge2Anchor(mount, anchor[0], anchor[1], anchor[2]);
    dJointSetHinge2Axes(mount, axis1, axis2);
    dJointSetHinge2Param(mount, dParamLoStop, 0);
    dJointSetHinge2Param(mount, dParamHiStop, 0);
}

void crash_handling(Bike *bike)
{
    if (bike->crash_timer <= 0)
        return;
    const BikeModel &m = bike->model;
    dBodyID rider = bike->bodies[BODY_RIDER], steer = bike->bodies[BODY_STEER], frame = bike->bodies[BODY_FRAME];
    // The countdown only runs while the rider is slower than 2 ft/s, so a tumbling rider pauses
    // it. Meanwhile each hand is tethered to its grip with 87.5% of the arm's length as slack.
    if (body_speed2(rider) >= REST_SPEED2) {
        double arm = ARM_REACH * (m.upper_arm + m.forearm);
        double hand[3], grip[3];
        copy3f(m.hand_left, hand);
        copy3f(m.grip_left, grip);
        tether(rider, hand, steer, grip, arm);
        copy3f(m.hand_right, hand);
        copy3f(m.grip_right, grip);
        tether(rider, hand, steer, grip, arm);
        if (bike->crash_timer >= CRASH_STEPS) {
            double hip[3] = {0, m.hip_right[1], m.hip_right[2]};
            double bar[3] = {0, m.grip_right[1], m.grip_right[2] + 10.0};
            tether(rider, hip, steer, bar, 8);
        }
    } else {
        bike->crash_timer--;
    }
    if (bike->crash_timer < CRASH_STEPS) {
        // The reel-in slack falls linearly from 5 ft at timer 512 to 0 at timer 128 (2.5 ft at
        // 320). It then stays 0 for the last LEGS_DOWN_STEPS.
        double slack = REEL_IN_SLACK * clampd((bike->crash_timer - LEGS_DOWN_STEPS) / (double)REEL_IN_STEPS, 0, 1);
        double seat[3] = {m.rider_pos[0] - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1],
                          m.rider_pos[2] - m.frame_pos[2]};
        double centre[3] = {0, 0, 0};
        tether(frame, seat, rider, centre, slack);
        // Two more tethers sit 5 to each side and 10 up from the seat, joined to the same offsets
        // on the rider. They keep the rider from turning about the single seat tether.
        for (int side = -1; side <= 1; side += 2) {
            double offset[3] = {5.0 * side, 10, 0};
            double fp[3];
            add3(seat, offset, fp);
            tether(frame, fp, rider, offset, slack);
        }
    }
    // One foot walks to a point above its peg: negative lean picks the left foot. Its velocity is
    // 4 ft/s toward the target and drops in proportion within 1/32 ft. At 0.01 ft away, u is 0.32
    // and the speed is 1.28 ft/s.
    if (bike->crash_timer <= PEG_STEP_STEPS && bike->crash_timer > 0) {
        int f = bike_lean_angle(bike) < 0 ? 0 : 1;
        const float *peg = f == 0 ? m.peg_left : m.peg_right;
        double local[3] = {peg[0], peg[1] + 3.0, peg[2] + 1.0}, target[3];
        body_point_world(frame, local, target);
        double u[3];
        for (int k = 0; k < 3; k++)
            u[k] = (target[k] - bike->feet[f][k]) * 32;
        double l = length3(u);
        if (l > 1)
            scale3(u, 1 / l, u);
        for (int k = 0; k < 3; k++)
            bike->feet_velocity[f][k] = (float)(4 * u[k]);
    }
    // The timer may reach 0 in this same call. It is then clamped, and the rider is reseated at
    // once.
    if (bike->crash_timer <= 0) {
        bike->crash_timer = 0;
        seat_rider(bike);
    }
}

void feet_pose(const Bike *bike, const Terrain *terrain, double left[3], double right[3], double weights[2])
{
    const BikeModel &m = bike->model;
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    double pl[3], pr[3];
    copy3f(m.peg_left, pl);
    copy3f(m.peg_right, pr);
    int t = bike->crash_timer;
    // During a crash the pegs are drawn out by ramps of f = t/128. From t = 128 upward they move
    // 0.5 outward, 1.75 up and 1 along z. At t = 32 (f 0.25) they move only 0.875 up and 0.33
    // along z.
    if (t > 0) {
        double f = clampd(t, 1, LEGS_DOWN_STEPS) / LEGS_DOWN_STEPS;
        double a = 0.5 * clampd(2 * f - 1, 0, 1), b = clampd(2 * f, 0, 1), e = clampd(1.3333334 * f, 0, 1);
        pl[0] -= a, pl[1] += 1.75 * b, pl[2] += e;
        pr[0] += a, pr[1] += 1.75 * b, pr[2] += e;
    }
    double peg_world[2][3];
    body_point_world(frame, pl, peg_world[0]);
    body_point_world(frame, pr, peg_world[1]);
    copy3(peg_world[0], left);
    copy3(peg_world[1], right);
    weights[0] = weights[1] = 0;
    double blend = bike->dab_blend;
    // k is the lean as a share of 45 degrees, and s is the forward speed as a share of 15 ft/s.
    // The dab offset therefore runs from 0.625k behind at rest to 2.5k ahead at 15 ft/s.
    if (blend != 0 && t < LEGS_DOWN_STEPS && terrain) {
        double hl[3], hr[3], hip_l[3], hip_r[3], d[3];
        copy3f(m.hip_left, hl);
        copy3f(m.hip_right, hr);
        body_point_world(rider, hl, hip_l);
        body_point_world(rider, hr, hip_r);
        sub3(hip_r, hip_l, d);
        double x[3], y[3], z[3];
        frame_axes(bike, x, y, z);
        double fwd[3] = {-z[0], -z[1], -z[2]};
        double lean = bike_lean_angle(bike);
        double k = clampd(fabs(lean) * 4 / M_PI, 0, 1);
        const dReal *fv = dBodyGetLinearVel(frame);
        double vel[3] = {fv[0], fv[1], fv[2]};
        double s = clampd(dot3(fwd, vel) / 15, 0, 1);
        double o[3];
        scale3(fwd, (1.25 * s - 0.25) * k * 2.5, o);
        // A lean between -0.1 and 0.1 plants both feet; 0.1 or more plants only the left foot, and
        // -0.1 or less only the right. The left target lies half the hip span outside the left hip
        // at k = 0 and under the hip at k = 1.
        if (lean > -0.1) {
            double g[3];
            for (int i = 0; i < 3; i++)
                g[i] = hip_l[i] + d[i] * (0.5 * k - 0.5) + o[i];
            g[1] = terrain_height_at(terrain, (float)g[0], (float)g[2]) + DAB_ABOVE_GROUND;
            for (int i = 0; i < 3; i++)
                left[i] = peg_world[0][i] + (g[i] - peg_world[0][i]) * blend;
            weights[0] = blend;
        }
        if (lean < 0.1) {
            double g[3];
            for (int i = 0; i < 3; i++)
                g[i] = hip_r[i] + d[i] * (0.5 - 0.5 * k) + o[i];
            g[1] = terrain_height_at(terrain, (float)g[0], (float)g[2]) + DAB_ABOVE_GROUND;
            for (int i = 0; i < 3; i++)
                right[i] = peg_world[1][i] + (g[i] - peg_world[1][i]) * blend;
            weights[1] = blend;
        }
    }
    // The simulated feet take over during a crash. c is 1 for t of 128 or more, 0.5 at t = 96 and
    // 1/128 at t of 64 or less, and both weights are 1.
    if (t > 0) {
        double c = clampd(2.0 * t - LEGS_DOWN_STEPS, 1, LEGS_DOWN_STEPS) / LEGS_DOWN_STEPS;
        for (int i = 0; i < 3; i++) {
            left[i] += (bike->feet[0][i] - left[i]) * c;
            right[i] += (bike->feet[1][i] - right[i]) * c;
        }
        weights[0] = weights[1] = 1;
    }
}

void feet_update(Bike *bike, const Terrain *terrain)
{
    bike->dab_blend = (float)fmax(0, bike->dab_blend - FEET_BLEND_RATE * SIM_STEP);
    dBodyID rider = bike->bodies[BODY_RIDER];
    // Outside a crash the stored feet just follow feet_pose and the rider's point velocity, ready
    // for a crash to start from them.
    if (bike->crash_timer <= 0) {
        double pose[2][3], weights[2];
        feet_pose(bike, terrain, pose[0], pose[1], weights);
        for (int f = 0; f < 2; f++) {
            dVector3 v;
            dBodyGetPointVel(rider, pose[f][0], pose[f][1], pose[f][2], v);
            for (int k = 0; k < 3; k++) {
                bike->feet[f][k] = (float)pose[f][k];
                bike->feet_velocity[f][k] = (float)v[k];
            }
        }
        return;
    }
    const BikeModel &m = bike->model;
    double x[3], y[3], z[3];
    frame_axes(bike, x, y, z);
    double down[3] = {-y[0], -y[1], -y[2]};
    double leg = m.thigh + m.shin;
    // Each foot is a point moved by its old velocity and then given gravity. On touching the
    // ground it stops dead 0.25 ft above the terrain, and it keeps 0.9375 of its velocity per
    // step.
    for (int f = 0; f < 2; f++) {
        double p[3], v[3];
        copy3f(bike->feet[f], p);
        copy3f(bike->feet_velocity[f], v);
        for (int k = 0; k < 3; k++)
            p[k] += v[k] * SIM_STEP;
        v[1] -= GRAVITY * SIM_STEP;
        if (terrain) {
            double ground = terrain_height_at(terrain, (float)p[0], (float)p[2]) + FOOT_ABOVE_GROUND;
            if (p[1] < ground) {
                p[1] = ground;
                v[0] = v[1] = v[2] = 0;
            }
        }
        scale3(v, FOOT_DAMPING, v);
        double hip_local[3], hip[3];
        copy3f(f == 0 ? m.hip_left : m.hip_right, hip_local);
        body_point_world(rider, hip_local, hip);
        double d[3];
        sub3(p, hip, d);
        double dist = length3(d);
        // A foot farther than thigh plus shin from its hip is put back on that sphere. Its
        // velocity along the leg becomes the rider's there, so the hip drags it without a bounce.
        if (dist > leg) {
            double along[3];
            scale3(d, 1 / dist, along);
            for (int k = 0; k < 3; k++)
                p[k] = hip[k] + along[k] * leg;
            dVector3 rv;
            dBodyGetPointVel(rider, p[0], p[1], p[2], rv);
            double body_v[3] = {rv[0], rv[1], rv[2]};
            double dv = dot3(body_v, along) - dot3(v, along);
            for (int k = 0; k < 3; k++)
                v[k] += dv * along[k];
        }
        // The foot is kept at least one unit below the hip along the frame's down axis. A foot
        // above the plane through hip + down is moved onto it, with its downward velocity matched
        // to the rider's.
        double plane[3], rel[3];
        add3(hip, down, plane);
        sub3(p, plane, rel);
        double side = dot3(rel, down);
        if (side < 0) {
            for (int k = 0; k < 3; k++)
                p[k] -= side * down[k];
            dVector3 rv;
            dBodyGetPointVel(rider, p[0], p[1], p[2], rv);
            double body_v[3] = {rv[0], rv[1], rv[2]};
            double dv = dot3(body_v, down) - dot3(v, down);
            for (int k = 0; k < 3; k++)
                v[k] += dv * down[k];
        }
        for (int k = 0; k < 3; k++) {
            bike->feet[f][k] = (float)p[k];
            bike->feet_velocity[f][k] = (float)v[k];
        }
    }
}
