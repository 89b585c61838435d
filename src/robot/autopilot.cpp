// The autopilot: picking lines into the path, the start, riding the path,
// speed control, the air, getting stuck and recovering.
#include "robot/autopilot.h"

#include <cmath>
#include <cstdio>

#include "platform/log.h"
#include "platform/random.h"
#include "race/race.h"
#include "robot/robot.h"
#include "robot/roster.h"
#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/setters.h"
#include "track/surface.h"
#include "track/terrain.h"
#include "track/track.h"

AutopilotState autopilot_states[160];

namespace {

constexpr float PI = 3.14159265358979f;

float clampf(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

float uniform()
{
    return (float)(shared_random_next() / 4294967296.0);
}

float race_seconds()
{
    return (float)sim_race.tick / TICKS_PER_SECOND;
}

// The path point at fractional index p (clamped to the path).
LineSample path_at(const std::vector<LineSample> &path, float p)
{
    int n = (int)path.size();
    if (p <= 0)
        return path[0];
    if (p >= n - 1)
        return path[n - 1];
    int i = (int)p;
    float f = p - i;
    const LineSample &a = path[i], &b = path[i + 1];
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f,
            fabsf(a.speed) + (fabsf(b.speed) - fabsf(a.speed)) * f, a.lean + (b.lean - a.lean) * f};
}

// Look-ahead tuning: seconds of travel and a fixed distance (ft), and how far
// the aim point is pushed off the circle the bike rides now.
constexpr float LOOK_AHEAD_S = 1.0f;
constexpr float LOOK_AHEAD_MIN = 8;
constexpr float FRONT_BRAKE_LEAN = 0.6f;  // rad: no front brake from this lean on

// The fractional index at or after `from` whose point lies at least
// `distance` along the path from `from` (the path's end at most).
float further_along(const std::vector<LineSample> &path, float from, float distance)
{
    int n = (int)path.size();
    if (from >= n - 1)
        return (float)(n - 1);
    LineSample here = path_at(path, from);
    float cur = from, px = here.x, pz = here.z, left = distance;
    for (int k = (int)from + 1; k < n; k++) {
        float dx = path[k].x - px, dz = path[k].z - pz, len = sqrtf(dx * dx + dz * dz);
        if (len >= left)
            return cur + (k - cur) * (len > 0 ? left / len : 0);
        left -= len;
        cur = (float)k, px = path[k].x, pz = path[k].z;
    }
    return (float)(n - 1);
}

// Circle through three points in the x-z plane; false when nearly straight.
bool circle_xz(const LineSample &a, const LineSample &b, const LineSample &c, double *cx, double *cz, double *r)
{
    double bx = b.x - a.x, bz = b.z - a.z, qx = c.x - a.x, qz = c.z - a.z;
    double det = 2 * (bx * qz - bz * qx);
    double span = sqrt(bx * bx + bz * bz) * sqrt(qx * qx + qz * qz);
    if (span == 0 || fabs(det) <= 1e-6 * span) {
        double dx = c.x - b.x, dz = c.z - b.z, len = sqrt(dx * dx + dz * dz);
        if (len == 0)
            dx = 1, dz = 0, len = 1;
        *cx = c.x - dz / len * 1000000.0, *cz = c.z + dx / len * 1000000.0;
    } else {
        double b2 = bx * bx + bz * bz, q2 = qx * qx + qz * qz;
        *cx = a.x + (qz * b2 - bz * q2) / det;
        *cz = a.z + (bx * q2 - qx * b2) / det;
    }
    *r = hypot(c.x - *cx, c.z - *cz);
    return true;
}

struct Frame {
    double pos[3], vel[3], ax[3], ay[3], az[3];  // az points to the rear
    double speed;
};

Frame frame_of(const Bike *bike)
{
    Frame f;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    for (int k = 0; k < 3; k++)
        f.pos[k] = p[k], f.vel[k] = v[k];
    frame_axes(bike, f.ax, f.ay, f.az);
    f.speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return f;
}

// Forward distance of a point from the frame (along -z, in x-z).
double forward_of(const Frame &f, double x, double z)
{
    return -((x - f.pos[0]) * f.az[0] + (z - f.pos[2]) * f.az[2]);
}

void hold(Bike *bike, float throttle)
{
    bike_set_sit(bike, bike->crash_timer > 0 ? 0 : 1);
    bike_set_auto_shift(bike, 0);
    bool second = bike->model.gear_ratios[1] > 0;
    bike_set_gear(bike, second ? 1 : 0);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 1);
    bike_set_rear_brake(bike, 1);
    bike_set_steer(bike, 0);
    bike_set_throttle(bike, bike->crash_timer > 0 ? 0 : throttle);
}

float clutch_for_gear(const Bike *bike)
{
    if (bike->gear > 0)
        return 1;
    return clampf((bike_rpm(bike) - (bike->model.downshift_rpm - 1000)) / 1000, 0, 1);
}

// The plan type the personality asks for now.
int plan_type(int slot, const Personality &who)
{
    float gap = 0;
    if (race.order_count > 1) {
        const GateHistory &me = race.gates[slot];
        const GateHistory &leader = race.gates[race.order[0].slot];
        int last = me.passed - 1;
        if (last >= 0 && lap_of(&me, nullptr) == lap_of(&leader, nullptr)) {
            int a = gate_tick(&me, last), b = gate_tick(&leader, last);
            if (a >= 0 && b >= 0)
                gap = (float)(a - b) / TICKS_PER_SECOND;
        }
    }
    return who.gap_threshold >= gap ? who.plan_close : who.plan_far;
}

constexpr int MAX_SKIPPED_SECTIONS = 3;
constexpr int WALK_AFTER_TICKS = 19 * TICKS_PER_SECOND;  // stuck this long, the rider walks the bike
constexpr double WALK_PUSH = 1500;  // lb: the rider's push when walking the bike (see walk)
constexpr double WALK_TURN_RATE = PI / 2;   // rad/s: the fastest the rider turns a walked bike
constexpr double WALK_TURN_TORQUE = 2000;   // lb ft
constexpr double WALK_TURN_GAIN = 2000;     // lb ft per rad/s of turn rate missing
constexpr double WALK_STALL_SPEED = 1;      // ft/s: slower than this, a walked bike is not moving
constexpr int WALK_STALL_TICKS = 256;       // two seconds of that: back it up and try again

// Recovering and stuck long enough that the rider walks the bike.
bool walking(const AutopilotState &a)
{
    return a.recovery > 0 && sim_race.tick - a.target_tick > WALK_AFTER_TICKS;
}

bool set_has_lines(const LineSet &set)
{
    for (const LineSlot &s : set.slots)
        if (!s.samples.empty())
            return true;
    return false;
}

// Appends the next section's line to the path.
void pick_line(int slot, AutopilotState &a, const Frame &f)
{
    LineStore *store = &line_store;
    int section = a.sections_picked;
    int set_index = line_set_of_section(store, section);
    if (set_index < 0)
        return;
    // A section nobody has taught yet is bridged to the next taught one (a
    // few sections at most), rather than stopping the robot for the race.
    Bike *b = race.slots[slot].bike;
    int skip = 0;
    for (; skip <= MAX_SKIPPED_SECTIONS; skip++) {
        set_index = line_set_of_section(store, section + skip);
        if (set_index >= 0 && set_has_lines(store->sets[set_index]))
            break;
    }
    if (skip > MAX_SKIPPED_SECTIONS)
        return;
    for (int k = 0; k < skip; k++)
        b->followed_serials[(section + k) & 3] = 0;
    section += skip;
    a.sections_picked += skip;
    LineSet &set = store->sets[set_index];
    const Personality &who = personalities[slot_personality[slot]];
    int type = plan_type(slot, who);
    double costs[LINE_SLOTS];
    cached_chain_costs(store, set_index, type, costs);
    double best = LINE_UNREACHABLE;
    for (int k = 0; k < LINE_SLOTS; k++)
        if (!set.slots[k].samples.empty() && costs[k] < best)
            best = costs[k];
    float now = race_seconds();
    float weight = clampf((now - 40) / 20, 0, 1);
    float bike[3] = {(float)f.pos[0], (float)f.pos[1], (float)f.pos[2]};
    int chosen = -1;
    float chosen_total = 0, chosen_score = 0, chosen_match = 0, chosen_since = 0;
    for (int k = 0; k < LINE_SLOTS; k++) {
        LineSlot &line = set.slots[k];
        if (line.samples.empty())
            continue;
        float score = line_score(best, costs[k]);
        if (type < PLAN_TYPES && line.serial == store->plans[type][set_index])
            score += weight * (1 - score);
        if (set_index == 0)
            score = 0.8f + 0.2f * score;
        float match = line_match(a.path, bike, line);
        float since = (float)(sim_race.tick - line.last_picked) / TICKS_PER_SECOND;
        float total = match + clampf(since / 3, 0, 1) * score;
        if (chosen < 0 || total > chosen_total)
            chosen = k, chosen_total = total, chosen_score = score, chosen_match = match, chosen_since = since;
    }
    if (line_log_verbosity)
        vark_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen, chosen_score, chosen_match,
                 chosen_since);
    LineSlot &line = set.slots[chosen];
    const LineSample &end = line.samples.back();
    for (LineSlot &other : set.slots) {
        if (other.samples.empty())
            continue;
        const LineSample &e = other.samples.back();
        float dx = e.x - end.x, dy = e.y - end.y, dz = e.z - end.z;
        if (&other == &line || dx * dx + dy * dy + dz * dz <= 9)
            other.last_picked = sim_race.tick;
    }
    b->followed_serials[section & 3] = line.serial;
    a.sections_picked++;
    if (a.target >= 31) {
        int drop = a.target - 30;
        a.path.erase(a.path.begin(), a.path.begin() + drop);
        a.target -= drop;
    }
    bool was_empty = a.path.empty();
    if (was_empty) {
        for (int k = 0; k < 5; k++)
            a.path.push_back(line.samples[0]);
        // The junction runs from the bike: the first target is where it
        // stands, not the line's start, which may lie far across the gate.
        a.path[0].x = (float)f.pos[0], a.path[0].y = (float)f.pos[1], a.path[0].z = (float)f.pos[2];
    }
    int first = (int)a.path.size();
    a.path.insert(a.path.end(), line.samples.begin(), line.samples.end());
    // Smooth the junction with a cubic Hermite curve.
    int bi = first, ai = std::max(first - 5, a.target);
    if (ai >= bi || bi + 1 >= (int)a.path.size())
        return;
    LineSample A = a.path[ai], B = a.path[bi];
    if (A.speed < 0 || B.speed < 0)
        return;
    float span = (float)(bi - ai);
    float ta[3], tb[3], pa[3];
    if (ai == 0) {
        pa[0] = (float)f.pos[0], pa[1] = (float)f.pos[1], pa[2] = (float)f.pos[2];
        for (int k = 0; k < 3; k++)
            ta[k] = (float)(-f.az[k] * 7.5 * bi);
    } else {
        const LineSample &P = a.path[ai - 1];
        pa[0] = A.x, pa[1] = A.y, pa[2] = A.z;
        ta[0] = (A.x - P.x) * span, ta[1] = (A.y - P.y) * span, ta[2] = (A.z - P.z) * span;
    }
    const LineSample &N = a.path[bi + 1];
    tb[0] = (N.x - B.x) * span, tb[1] = (N.y - B.y) * span, tb[2] = (N.z - B.z) * span;
    float pb[3] = {B.x, B.y, B.z};
    for (int i = ai + 1; i < bi; i++) {
        float t = (i - ai) / span, t2 = t * t, t3 = t2 * t;
        float h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2, h11 = t3 - t2;
        LineSample &s = a.path[i];
        float out[3];
        for (int k = 0; k < 3; k++)
            out[k] = h00 * pa[k] + h10 * ta[k] + h01 * pb[k] + h11 * tb[k];
        float speed = fabsf(A.speed) + (fabsf(B.speed) - fabsf(A.speed)) * t;
        s.x = out[0], s.y = out[1], s.z = out[2];
        s.speed = std::min(speed, fabsf(s.speed));
        s.lean = A.lean + (B.lean - A.lean) * t;
    }
}

enum StartPhase { START_OVER, START_HOLDING, START_LAUNCH };

// Start sequence: holding at the gate, or launching (riding steers then), or over.
StartPhase start_sequence(int slot, AutopilotState &a, Bike *bike, float *launch)
{
    float now = race_seconds();
    float start = (float)sim_race.start_tick / TICKS_PER_SECOND;
    if (now >= start + 5 || a.launched)
        return START_OVER;
    // Waiting at the gate is not being stuck.
    a.target_tick = sim_race.tick;
    bool crashed = bike->crash_timer > 0;
    if (a.start_timer == 0)
        a.start_timer = 2 * uniform();
    if (now < 5) {
        if (a.start_timer > 0) {
            hold(bike, 0);
            if (now >= a.start_timer)
                a.start_timer = -(now + 0.25f + 0.5f * uniform());
        } else {
            hold(bike, crashed ? 0 : 1);
            if (now >= -a.start_timer)
                a.start_timer = std::min(now + 2 + 0.5f * uniform(), 5.0f);
        }
        return START_HOLDING;
    }
    if (a.start_timer <= 5)
        a.start_timer = 5.125f + 0.375f * uniform();
    if (a.start_timer < start) {
        hold(bike, 0);
        if (now >= a.start_timer) {
            const Personality &who = personalities[slot_personality[slot]];
            a.start_timer = start + who.delay_min + (who.delay_max - who.delay_min) * uniform();
        }
        return START_HOLDING;
    }
    if (now < a.start_timer) {
        hold(bike, 1);
        return START_HOLDING;
    }
    float e = 4 * (now - a.start_timer);
    if (e > 8) {
        a.launched = true;
        return START_OVER;
    }
    *launch = e;
    return START_LAUNCH;
}

// The launch's controls over what riding chose; riding takes over for good
// once the bike is up to the path's speed.
void launch_controls(AutopilotState &a, Bike *bike, float e, float path_speed)
{
    bool crashed = bike->crash_timer > 0;
    float v = (float)(bike_speed_mph(bike) * 22 / 15);
    if (e >= 1 && v >= path_speed) {
        a.launched = true;
        return;
    }
    bike_set_clutch(bike, clampf(e, 0, 1));
    bike_set_sit(bike, clampf(1 - e, 0, 1));
    bike_set_throttle(bike, crashed ? 0 : 1);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    if (e < 0.75f) {
        bike_set_auto_shift(bike, 0);
        bike_set_gear(bike, bike->model.gear_ratios[1] > 0 ? 1 : 0);
    } else {
        bike_set_auto_shift(bike, 1);
    }
    a.last_throttle = crashed ? 0 : 1;
}

// Reaching samples and the progress point along the path.
float progress(AutopilotState &a, const Frame &f)
{
    int i = a.target - 1;
    if (i < 0)
        return 0;
    while (i > 0 && forward_of(f, a.path[i].x, a.path[i].z) > 0)
        i--;
    if (i + 1 >= (int)a.path.size())
        return (float)i;
    double d0 = forward_of(f, a.path[i].x, a.path[i].z), d1 = forward_of(f, a.path[i + 1].x, a.path[i + 1].z);
    float frac = d1 != d0 ? (float)clampf((float)(-d0 / (d1 - d0)), 0, 1) : 0;
    return i + frac;
}

void reach_samples(AutopilotState &a, const Frame &f)
{
    while (a.target < (int)a.path.size()) {
        const LineSample &t = a.path[a.target];
        float radius = a.recovery == 3 ? 30.0f : 60.0f;
        double dx = t.x - f.pos[0], dz = t.z - f.pos[2];
        double d = sqrt(dx * dx + dz * dz);
        if (d >= radius)
            return;
        // Walking, the bike's heading says nothing about where it goes: a
        // bike walked up to a target on a line that runs the other way
        // (after the 40-s jump to another sample) would stand beside it.
        if (d > 4 && a.target > 0 && !walking(a)) {
            const LineSample &p = a.path[a.target - 1];
            double sx = t.x - p.x, sz = t.z - p.z;
            if (sx * sx + sz * sz > 1 && -(sx * f.az[0] + sz * f.az[2]) < 0)
                return;
        }
        a.target++;
        a.target_tick = sim_race.tick;
        if (a.recovery > 0)
            a.recovery--;
        if (a.target >= (int)a.path.size()) {
            a.path.clear();
            a.target = 0;
            return;
        }
        if (d > 4)
            return;
    }
}

void in_air(Bike *bike, float throttle_if_diving)
{
    double w[3];
    const dReal *av = dBodyGetAngularVel(bike_frame_body(bike));
    dBodyVectorFromWorld(bike_frame_body(bike), av[0], av[1], av[2], w);
    double pitch = w[0];
    const dReal *front = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    const dReal *rear = dBodyGetPosition(bike->bodies[BODY_REAR_WHEEL]);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    bike_set_clutch(bike, 1);
    if ((rear[1] >= front[1] || pitch >= 0) && pitch >= -PI / 4) {
        bike_set_throttle(bike, 0);
        if (rear[1] > front[1] + 1 && pitch >= -PI / 8) {
            bike_set_clutch(bike, 0);
            bike_set_rear_brake(bike, 1);
        } else {
            bike_set_clutch(bike, 0.125f);
        }
    } else {
        bike_set_throttle(bike, throttle_if_diving);
        bike_set_clutch(bike, 0.125f);
    }
}

// A bike's footprint on the ground: 4 wide, from 4 behind its frame to
// 4 + its speed ahead along its direction of travel. Corners in x-z: rear
// left, front left, front right, rear right.
struct Footprint {
    double x[4], z[4];
    double dir[2];  // unit direction of travel
};

Footprint footprint_of(const Bike *bike)
{
    Footprint fp;
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    double speed = hypot(v[0], v[2]);
    if (speed > 1e-3) {
        fp.dir[0] = v[0] / speed, fp.dir[1] = v[2] / speed;
    } else {
        double ax[3], ay[3], az[3];
        frame_axes(bike, ax, ay, az);
        double len = hypot(az[0], az[2]);
        fp.dir[0] = len > 1e-9 ? -az[0] / len : 0, fp.dir[1] = len > 1e-9 ? -az[2] / len : -1;
    }
    double rx = -fp.dir[1], rz = fp.dir[0];  // to the right
    double back = -4, front = 4 + sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double along[4] = {back, front, front, back}, across[4] = {-2, -2, 2, 2};
    for (int k = 0; k < 4; k++) {
        fp.x[k] = p[0] + fp.dir[0] * along[k] + rx * across[k];
        fp.z[k] = p[2] + fp.dir[1] * along[k] + rz * across[k];
    }
    return fp;
}

bool crossing(double ax, double az, double bx, double bz, double cx, double cz, double dx, double dz)
{
    auto side = [](double px, double pz, double qx, double qz, double rx, double rz) {
        return (qx - px) * (rz - pz) - (qz - pz) * (rx - px);
    };
    double d1 = side(cx, cz, dx, dz, ax, az), d2 = side(cx, cz, dx, dz, bx, bz);
    double d3 = side(ax, az, bx, bz, cx, cz), d4 = side(ax, az, bx, bz, dx, dz);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Edge k runs from corner k to corner k+1: left side, front, right side, rear.
bool footprints_meet(const Footprint &a, const Footprint &b)
{
    for (int k = 0; k < 4; k++) {
        int j = (k + 1) & 3;
        if (crossing(a.x[k], a.z[k], a.x[j], a.z[j], b.x[k], b.z[k], b.x[j], b.z[j]))
            return true;
    }
    return false;
}

// The target speed after slowing for the nearest bike in the way; `turn` is
// the robot's current turning radius (0 upright). May clear the followed
// serials: a section ridden behind someone says nothing about its line.
float avoid_bikes(int slot, Bike *bike, const Frame &f, double turn, float target)
{
    Footprint me = footprint_of(bike);
    int nearest = -1;
    double nearest_d2 = 0;
    for (int s = 0; s < MAX_SLOTS; s++) {
        const Bike *other = race.slots[s].bike;
        if (s == slot || !other)
            continue;
        const dReal *op = dBodyGetPosition(bike_frame_body(other));
        double dx = op[0] - f.pos[0], dz = op[2] - f.pos[2], d2 = dx * dx + dz * dz;
        if (nearest >= 0 && d2 >= nearest_d2)
            continue;
        // Footprints reach 4 + speed ahead and 4 behind: far bikes cannot meet this one.
        const dReal *ov = dBodyGetLinearVel(bike_frame_body(other));
        double reach = 12 + f.speed + sqrt(ov[0] * ov[0] + ov[1] * ov[1] + ov[2] * ov[2]);
        if (d2 > reach * reach)
            continue;
        Footprint them = footprint_of(other);
        if (!footprints_meet(me, them))
            continue;
        double mine = dx * me.dir[0] + dz * me.dir[1], theirs = -dx * them.dir[0] - dz * them.dir[1];
        if (mine <= theirs)
            continue;
        nearest = s, nearest_d2 = d2;
    }
    if (nearest < 0)
        return target;
    const Bike *other = race.slots[nearest].bike;
    const dReal *op = dBodyGetPosition(bike_frame_body(other));
    const dReal *ov = dBodyGetLinearVel(bike_frame_body(other));
    // The other bike's speed along the robot's turning circle.
    double ux, uz;
    if (turn != 0 && fabs(turn) < 1e6) {
        double cx = f.pos[0] + f.ax[0] * turn, cz = f.pos[2] + f.ax[2] * turn;
        ux = op[0] - cx, uz = op[2] - cz;
    } else {
        ux = f.ax[0], uz = f.ax[2];
    }
    double ul = hypot(ux, uz);
    double vx = ov[0], vz = ov[2];
    if (ul > 1e-9) {
        double radial = (vx * ux + vz * uz) / ul;
        vx -= radial * ux / ul, vz -= radial * uz / ul;
    }
    float vo = vx * me.dir[0] + vz * me.dir[1] > 0 ? (float)hypot(vx, vz) : 0;
    float t = std::min(race_seconds(), 100.0f);
    float q = clampf((t - 3) / 2, 0, 1) * clampf((120 - t) / 100, 0, 1);
    float safety = 12 + 8 * q;
    float d = (float)sqrt(nearest_d2), v = (float)f.speed;
    if (d < safety)
        return std::min(target, (1 - 0.25f * q) * vo);
    if (vo < target) {
        float tau = (v - vo) / 5;
        float y = (v * tau - 2.5f * tau * tau) - (vo * tau + d);
        if (y > -safety) {
            target += (vo - target) * clampf((y + safety) / 3, 0, 1);
            for (int &serial : bike->followed_serials)
                serial = 0;
        }
    }
    return target;
}

float dead_band(float x, float band)
{
    return x > band ? x - band : (x < -band ? x + band : 0);
}

// Steering command that drives the bars toward angle `goal`.
float hinge_command(const Bike *bike, float goal)
{
    dJointID hinge = bike->joints[JOINT_STEER];
    float e = dead_band(clampf(goal - (float)dJointGetHingeAngle(hinge), -0.25f, 0.25f), 1.0f / 32);
    float v = dead_band(8 * e - (float)dJointGetHingeAngleRate(hinge), 1.0f / 2400);
    return clampf(v * 0.5f, -2.0f / 3, 2.0f / 3);
}

float contact_speed(const WheelState &w)
{
    return sqrtf(w.velocity[0] * w.velocity[0] + w.velocity[1] * w.velocity[1] + w.velocity[2] * w.velocity[2]);
}

// Rides the path for this step; gives the path's speed at the bike.
float ride(int slot, AutopilotState &a, Bike *bike, const Frame &f)
{
    float p = progress(a, f);
    int i = (int)p;
    float v = (float)f.speed;
    double lean = bike_lean_angle(bike);
    double w[3];
    const dReal *av = dBodyGetAngularVel(bike_frame_body(bike));
    dBodyVectorFromWorld(bike_frame_body(bike), av[0], av[1], av[2], w);
    double roll_rate = w[2];
    bool crashed = bike->crash_timer > 0;
    // Target speed and the next take-off.
    float target = path_at(a.path, p).speed;
    const float path_speed = target;
    float t_jump = 1000000;
    int jump = -1;
    for (int k = i; k + 1 < (int)a.path.size() && k < i + 20; k++)
        if (a.path[k].speed < 0 && a.path[k + 1].speed < 0) {
            jump = k;
            LineSample here = path_at(a.path, p);
            float dist = hypotf(a.path[k].x - here.x, a.path[k].z - here.z);
            t_jump = 0.25f * (k - p) + (v > 0.1f ? dist / v : 1000000);
            break;
        }
    // Look-ahead point.
    bool past_first_gate = race.gates[slot].passed > 0;
    // Samples straight ahead: a straight path lets the robot look further and steer gentler.
    int straight = 0;
    for (int k = i + 1; k < (int)a.path.size() && straight < 6; k++) {
        double h = forward_of(f, a.path[k].x, a.path[k].z);
        double sd = (a.path[k].x - f.pos[0]) * f.ax[0] + (a.path[k].z - f.pos[2]) * f.ax[2];
        if (h <= 0 || fabs(sd) > h / 8)
            break;
        straight++;
    }
    float reach = past_first_gate ? (straight > 4 && fabs(lean) < PI / 8 ? 3.0f : 2.0f) : 4.0f;
    // A look-ahead of a few samples is short at speed: the lean lags the
    // steering by a fraction of a second, and aiming closer than the bike
    // travels in that time turns path following into a growing weave.
    float look = LOOK_AHEAD_S * v + LOOK_AHEAD_MIN;
    float ahead_index = std::max(p + reach, further_along(a.path, p, look));
    LineSample T = path_at(a.path, ahead_index);
    int n = (int)a.path.size();
    if (ahead_index >= n - 1 && n >= 2) {
        // The path ends before the look-ahead: aim on along its last step
        // rather than at its end, which would pull ever harder as it nears.
        const LineSample &u = a.path[n - 2], &w2 = a.path[n - 1];
        float dx = w2.x - u.x, dz = w2.z - u.z, len = sqrtf(dx * dx + dz * dz);
        float left = look - hypotf(w2.x - (float)f.pos[0], w2.z - (float)f.pos[2]);
        if (len > 1e-3f && left > 0)
            T.x += dx / len * left, T.z += dz / len * left;
    }
    if (past_first_gate && t_jump < 2 && jump >= 0 && jump + 3 < (int)a.path.size() && i + 3 < (int)a.path.size()) {
        float wj = clampf(2 * (2 - t_jump), 0, 1);
        LineSample s3 = path_at(a.path, std::max(ahead_index, (float)(i + 3)));
        const LineSample &j0 = a.path[jump], &j3 = a.path[jump + 3];
        T.x = s3.x + wj * ((float)f.pos[0] + (j3.x - j0.x) - s3.x);
        T.z = s3.z + wj * ((float)f.pos[2] + (j3.z - j0.z) - s3.z);
    }
    // Load: the ground's push on both tyres against the bike's weight.
    double load = 0;
    for (const WheelState &wheel : bike->wheels)
        if (wheel.depth > 0)
            load += wheel.feedback.f1[1];
    load /= 32 * bike->total_mass;
    double g1 = std::max(1.0, load - 1);
    double turn = fabs(tan(lean)) > 1e-6 ? -(double)v * v / (32 * g1 * tan(lean)) : 0;
    target = avoid_bikes(slot, bike, f, turn, target);
    // Required lean toward the circle through T that touches the heading.
    // (Pushing T off the circle the bike rides now, to anticipate a turn
    // under way, made the lean weave on these bikes: T is aimed at as it is.)
    double side = (T.x - f.pos[0]) * f.ax[0] + (T.z - f.pos[2]) * f.ax[2];
    double ahead = forward_of(f, T.x, T.z);
    double r;
    if (ahead <= 0) {
        r = side >= 0 ? 10 : -10;
    } else {
        double fs = fabs(side) < 1e-6 ? (side < 0 ? -1e-6 : 1e-6) : side;
        r = (fs * fs + ahead * ahead) / (2 * fs);
    }
    double desired = atan2(-(double)v * v / r, 32.0 * g1);
    // Lean limit from the camber and grip ahead and under the front wheel.
    double unlimited = desired;
    for (int k = 4; k >= -1; k--) {
        float px, pz;
        if (k >= 0) {
            const LineSample &s = a.path[std::min(i + k, (int)a.path.size() - 1)];
            px = s.x, pz = s.z;
        } else {
            const dReal *wp = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
            const dReal *wv = dBodyGetLinearVel(bike->bodies[BODY_FRONT_WHEEL]);
            px = (float)(wp[0] + 0.25 * wv[0]), pz = (float)(wp[2] + 0.25 * wv[2]);
        }
        float n[3];
        terrain_normal_at(track.terrain, px, pz, n);
        double nx = n[0] * f.ax[0] + n[1] * f.ax[1] + n[2] * f.ax[2];
        double ny = n[0] * f.ay[0] + n[1] * f.ay[1] + n[2] * f.ay[2];
        double camber = atan2(nx, ny);
        double mu = track.terrain->surfaces[surface_at(track.terrain, px, pz)].friction[0];
        double m = std::min(atan(mu), 1.1780972);
        desired = std::max((lean - camber) - m, std::min((lean - camber) + m, desired));
    }
    if (desired != unlimited) {
        target = std::min(target, (float)sqrt(tan(fabs(desired)) * g1 * fabs(r) * 32));
        a.limit_tick = sim_race.tick;
    }
    if (v < 7.5f)
        desired = 0;
    else if (v < 10)
        desired *= (v - 7.5f) * 0.4f;
    if (t_jump < 3) {
        float wj = clampf((3 - t_jump) / 2, 0, 1);
        target = target + wj * (std::max(v, fabsf(jump >= 0 ? a.path[jump].speed : v) + 2) - target);
        double lim = PI / 2 - 1.3744469 * wj;
        desired = std::max(-lim, std::min(lim, desired));
    }
    // Roll-rate target and steering.
    double gain = 4, limit = PI / g1;
    if (past_first_gate) {
        double calm = std::min(1.0, (20 - straight) / 17.0);
        gain *= calm, limit *= calm;
    }
    if (t_jump < 3)
        limit += clampf((3 - t_jump) / 3, 0, 1) * (PI / 8 - limit);
    double c = (desired - lean) * gain;
    if ((c >= 0) != (lean >= 0))
        limit *= 2;
    double e = std::max(-limit, std::min(limit, c));
    bike_set_full_lock_speed(bike, 1);
    bike_set_restricted_lock_speed(bike, 50);
    bike_set_restricted_lock_angle(bike, (1 + 4 * std::min(fabs(e) / PI, 1.0)) * PI / 180);
    double delta = std::max(-0.125, std::min(0.125, e - roll_rate));
    double steer = 4 * (roll_rate - (e - delta));
    // A sliding front wheel is steered along its own motion.
    const WheelState &front = bike->wheels[0];
    float drift = hinge_command(bike, (float)front_drift_angle(bike));
    if (!(front.depth > 0))
        steer = drift;
    else
        steer = drift + clampf((4 - contact_speed(front)) / 4, 0, 1) * (steer - drift);
    if (bike->options2 & OPTION2_ARCADE)
        steer = -desired * 4 / PI;  // arcade physics leans the bike to what the bars ask
    bike_set_steer(bike, (float)std::max(-1.0, std::min(1.0, steer)));
    bike_set_sit(bike, 0);
    if (!(bike->wheels[1].depth > 0)) {
        in_air(bike, crashed ? 0 : 1);
        a.last_throttle = bike->throttle;
        return path_speed;
    }
    float throttle, brake;
    speed_control(v, target, &throttle, &brake);
    // Traction: less throttle while the front wheel slides.
    float traction = front.depth > 0 ? clampf((16 - contact_speed(front)) / 16, 0, 1) : 1;
    float fade = clampf((v - 7.5f) * 0.4f, 0, 1);
    traction = 1 + fade * (traction - 1);
    if (t_jump < 3)
        traction += clampf((3 - t_jump) / 2, 0, 1) * (1 - traction);
    throttle *= traction;
    bool limited = sim_race.tick - a.limit_tick < TICKS_PER_SECOND / 8;
    if (!limited && throttle > a.last_throttle + 0.03125f)
        throttle = a.last_throttle + 0.03125f;
    if (crashed)
        throttle = 0;
    bike_set_throttle(bike, throttle);
    // A front wheel braked hard in a lean washes out: its share fades with the lean.
    bike_set_front_brake(bike, brake * clampf(1 - (float)fabs(lean) / FRONT_BRAKE_LEAN, 0, 1));
    bike_set_rear_brake(bike, brake);
    bike_set_clutch(bike, clutch_for_gear(bike));
    a.last_throttle = throttle;
    return path_speed;
}

constexpr int BLOCKED_TICKS = 128;   // a second against something with the throttle on
constexpr int BACK_UP_TICKS = 192;   // the longest back-up
constexpr float BLOCKED_SPEED = 2;   // ft/s

// Backs the bike up until back_up_until, swinging its front toward the
// target `off` radians off its heading; false when not backing up.
bool backing_up(AutopilotState &a, Bike *bike, double off)
{
    if (sim_race.tick >= a.back_up_until)
        return false;
    if (fabs(off) < 0.3 && a.back_up_until - sim_race.tick < BACK_UP_TICKS / 2) {
        a.back_up_until = sim_race.tick;
        return false;
    }
    bike_set_back_up(bike, 1);
    bike_set_steer(bike, clampf((float)(off / (PI / 4)), -1, 1));
    bike_set_sit(bike, 1);
    bike_set_throttle(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    a.last_throttle = 0;
    return true;
}

void recovery_ride(AutopilotState &a, Bike *bike, const Frame &f)
{
    const LineSample &t = a.path[a.target];
    double x = (t.x - f.pos[0]) * f.ax[0] + (t.z - f.pos[2]) * f.ax[2];
    double z = (t.x - f.pos[0]) * f.az[0] + (t.z - f.pos[2]) * f.az[2];
    float v = (float)f.speed;
    // Against a berm, a bike or a face the throttle only digs in, and a
    // target behind cannot be ridden round at walking pace: the rider backs
    // the bike up, swinging its front toward the target, as a rider would.
    double off = atan2(x, -z);
    a.blocked_ticks = v < BLOCKED_SPEED && a.last_throttle > 0 ? a.blocked_ticks + 1 : 0;
    if (sim_race.tick >= a.back_up_until && (a.blocked_ticks > BLOCKED_TICKS || (v < 3 && fabs(off) > 2.2))) {
        a.back_up_until = sim_race.tick + BACK_UP_TICKS;
        a.blocked_ticks = 0;
    }
    if (backing_up(a, bike, off))
        return;
    double lean = bike_lean_angle(bike);
    double w[3];
    const dReal *av = dBodyGetAngularVel(bike_frame_body(bike));
    dBodyVectorFromWorld(bike_frame_body(bike), av[0], av[1], av[2], w);
    float lr = 0.5f, target = 15, sit = 0;
    if (v < 10) {
        lr = 1.0f / 6, sit = 1;
        if (fabs(lean) > 1.0 / 6)
            target = 5;
    } else if (v < 20) {
        lr = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
    }
    double d;
    if (fabs(x) <= -z)
        d = std::max(-(double)lr, std::min((double)lr, 0.5 * x / z));
    else
        d = x >= 0 ? -lr : lr;
    if (-z < 4 * fabs(x))
        a.recovery = 3;
    double e = std::max(-4.0, std::min(4.0, (d - lean) * 4));
    double steer = 2 * (w[2] - e);
    if (bike->options2 & OPTION2_ARCADE) {
        // Arcade physics leans the bike to what the bars ask. Slow, the
        // small lean allowed would turn the bars a few degrees and circle
        // the bike wide round its target; it turns them toward the target
        // instead, to the lock from 45 degrees off.
        steer = -d * 4 / PI;
        if (v < 10)
            steer = clampf((float)(atan2(x, -z) / (PI / 4)), -1, 1);
    }
    bike_set_steer(bike, (float)std::max(-1.0, std::min(1.0, steer)));
    bike_set_sit(bike, sit);
    float throttle, brake;
    speed_control(v, target, &throttle, &brake);
    bike_set_throttle(bike, bike->crash_timer > 0 ? 0 : throttle);
    bike_set_front_brake(bike, brake);
    bike_set_rear_brake(bike, brake);
    bike_set_clutch(bike, clutch_for_gear(bike));
    a.last_throttle = throttle;
}

// Walking the bike toward the target: the rider pushes it along at walking
// pace, carrying half its weight, with the bars centred. With a push of
// 500 lb, three of four robots in a sanddunes race stood for the whole 21 s
// with a front wheel against a steep sand face.
void walk(AutopilotState &a, Bike *bike)
{
    const LineSample &t = a.path[a.target];
    const dReal *fw = dBodyGetPosition(bike->bodies[BODY_FRONT_WHEEL]);
    double dx = t.x - fw[0], dz = t.z - fw[2], len = sqrt(dx * dx + dz * dz);
    double tx = len > 1e-6 ? 5 * dx / len : 0, tz = len > 1e-6 ? 5 * dz / len : 0;
    dBodyID frame = bike_frame_body(bike);
    const dReal *v = dBodyGetLinearVel(frame);
    double ax[3], ay[3], az[3];
    frame_axes(bike, ax, ay, az);
    double fx = -az[0], fz = -az[2];
    double off = atan2(fz * dx - fx * dz, fx * dx + fz * dz);
    // A front wheel against a face too steep to push it up: the rider pulls
    // the bike back a little, turned, and tries again.
    a.blocked_ticks = hypot(v[0], v[2]) < WALK_STALL_SPEED ? a.blocked_ticks + 1 : 0;
    if (a.blocked_ticks > WALK_STALL_TICKS && sim_race.tick >= a.back_up_until) {
        a.back_up_until = sim_race.tick + BACK_UP_TICKS;
        a.blocked_ticks = 0;
    }
    if (backing_up(a, bike, off))
        return;
    double ex = v[0] - tx, ez = v[2] - tz, d2 = ex * ex + ez * ez;
    if (d2 >= 0.0625) {
        double d = sqrt(d2), k = clampf((float)((d - 0.25) * 0.8), 0, 1);
        double push = -(k * WALK_PUSH / d);
        dBodyAddForce(frame, push * ex, 0, push * ez);
    }
    dBodyAddForce(frame, 0, 16 * bike->total_mass, 0);
    // A rider walking a bike turns it toward where it goes: pushed sideways,
    // the tyres grip and a bike against a face does not move at all.
    double want = std::max(-WALK_TURN_RATE, std::min(WALK_TURN_RATE, 2 * off));
    double yaw_rate = dBodyGetAngularVel(frame)[1];
    double torque = std::max(-WALK_TURN_TORQUE, std::min(WALK_TURN_TORQUE, WALK_TURN_GAIN * (want - yaw_rate)));
    dBodyAddTorque(frame, 0, torque, 0);
    dJointID steer = bike->joints[JOINT_STEER];
    double bars = dJointGetHingeAngle(steer) + dJointGetHingeAngleRate(steer);
    bike_set_steer(bike, clampf((float)(-bars / 4), -1, 1));
    bike_set_sit(bike, bike->crash_timer > 0 ? 0 : 1);
    bike_set_throttle(bike, 0);
    bike_set_clutch(bike, 0);
    bike_set_front_brake(bike, 0);
    bike_set_rear_brake(bike, 0);
    a.last_throttle = 0;
}

}  // namespace

void speed_control(float v, float u, float *throttle, float *brake)
{
    if (v < u - 1)
        *throttle = 1, *brake = 0;
    else if (v < u)
        *throttle = u - v, *brake = 0;
    else
        *throttle = 0, *brake = std::min(v - u, 1.0f);
}

float line_score(double best, double own)
{
    if (own < 1)
        return 1;
    return (float)(best / own);
}

float line_match(const std::vector<LineSample> &path, const float bike[3], const LineSlot &line)
{
    if (path.size() < 3) {
        if (line.samples.empty())
            return 0;
        const LineSample &s = line.samples[0];
        float d = sqrtf((s.x - bike[0]) * (s.x - bike[0]) + (s.y - bike[1]) * (s.y - bike[1]) +
                        (s.z - bike[2]) * (s.z - bike[2]));
        float a = clampf((100 - d) / 96, 0, 1);
        return 10 * a * a * a;
    }
    if (line.samples.size() < 2)
        return 0;
    size_t n = path.size();
    double cx, cz, r;
    circle_xz(path[n - 3], path[n - 2], path[n - 1], &cx, &cz, &r);
    double d1 = hypot(line.samples[0].x - cx, line.samples[0].z - cz);
    double d2 = hypot(line.samples[1].x - cx, line.samples[1].z - cz);
    float s = clampf((fabsf(line.samples[0].speed) + 15 - fabsf(path[n - 1].speed)) * 0.2f, 0, 1);
    float g = clampf((float)(5 - fabs(r - d1)) * 2 / 7, 0, 1) * clampf((float)(3 - fabs(d2 - d1)) * 0.5f, 0, 1);
    return s * g * g * g;
}

void autopilot_reset(int slot)
{
    if (slot < 0 || slot >= 160)
        return;
    AutopilotState &a = autopilot_states[slot];
    a.path.clear();
    a.path.reserve(512);
    a.target = 0;
    a.target_tick = 0;
    a.recovery = 0;
    a.start_timer = 0;
    a.sections_picked = 0;
    a.last_throttle = 0;
    a.limit_tick = -1000000;
    a.launched = false;
    a.blocked_ticks = 0;
    a.back_up_until = 0;
}

bool autopilot_on_line(int slot, const Bike *bike)
{
    if (slot < 0 || slot >= 160)
        return false;
    AutopilotState &a = autopilot_states[slot];
    if (a.path.size() < 2)
        return false;
    Frame f = frame_of(bike);
    float p = progress(a, f);
    int i = std::min((int)p, (int)a.path.size() - 2);
    const LineSample &s0 = a.path[i], &s1 = a.path[i + 1];
    double sx = s1.x - s0.x, sy = s1.y - s0.y, sz = s1.z - s0.z;
    double len2 = sx * sx + sy * sy + sz * sz;
    double t = len2 > 0 ? ((f.pos[0] - s0.x) * sx + (f.pos[1] - s0.y) * sy + (f.pos[2] - s0.z) * sz) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    double dx = f.pos[0] - (s0.x + t * sx), dy = f.pos[1] - (s0.y + t * sy), dz = f.pos[2] - (s0.z + t * sz);
    double d = sqrt(dx * dx + dy * dy + dz * dz);
    double need = f.speed * 15 / 16;
    return d <= 4 && (fabs(s0.speed) >= need || fabs(s1.speed) >= need);
}

void autopilot_step(int slot, Bike *bike)
{
    if (slot < 0 || slot >= 160 || slot_personality[slot] <= 0)
        return;
    AutopilotState &a = autopilot_states[slot];
    bike_set_stop_wheelies(bike, 3);
    bike_set_front_antilock(bike, 1);
    bike_set_rear_antilock(bike, 1);
    bike_set_auto_shift(bike, 1);
    bike_set_back_up(bike, 0);
    Frame f = frame_of(bike);
    reach_samples(a, f);
    if (a.target + 10 >= (int)a.path.size())
        pick_line(slot, a, f);
    float launch = 0;
    StartPhase phase = start_sequence(slot, a, bike, &launch);
    if (phase == START_HOLDING)
        return;
    if (a.target >= (int)a.path.size()) {
        bike_set_throttle(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_steer(bike, 0);
        bike_set_sit(bike, 1);
        return;
    }
    int since = sim_race.tick - a.target_tick;
    if (a.recovery == 0 && since > 3 * TICKS_PER_SECOND) {
        a.recovery = 3;
        return;
    }
    if (a.recovery > 0) {
        if (since > 40 * TICKS_PER_SECOND) {
            a.recovery = 3;
            a.target = sim_race.tick % (int)a.path.size();
            a.target_tick = sim_race.tick;
            return;
        }
        if (walking(a))
            walk(a, bike);
        else
            recovery_ride(a, bike, f);
        return;
    }
    float path_speed = ride(slot, a, bike, f);
    if (phase == START_LAUNCH)
        launch_controls(a, bike, launch, path_speed);
}
