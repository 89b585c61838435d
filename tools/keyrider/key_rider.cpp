// The key-pressing rider: follows the line through the upcoming gates by
// aiming at a point ahead on it, leans the bike with the left and right keys
// toward the lean that point asks for, picks a speed from the curvature of
// the gate line ahead (braking before the turns, easing off before jump
// faces), and walks the bike back and round when it is stuck.
#include "key_rider.h"

#include <cmath>

#include "race/gates.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr double GRAVITY = 32;            // ft/s^2
constexpr double MPH = 22.0 / 15.0;       // ft/s per mph
constexpr int PATH_POINTS = 16;           // gate centres looked at ahead
constexpr double TURN_LEAN = 0.4;         // rad: turn speeds are chosen for this lean
constexpr double MAX_WANTED_LEAN = 0.6;   // rad
constexpr double PLANNED_BRAKING = 8;     // ft/s^2 of deceleration planned before a turn
constexpr double TOP_MPH = 40;
constexpr double TURN_LEAN_NO_ARCADE = 0.25;
constexpr double TOP_MPH_NO_ARCADE = 22;
constexpr double JUMP_MPH = 20;           // toward a jump face
constexpr double JUMP_STRAIGHT_FT = 40;   // ridden upright from this far before a face
constexpr double JUMP_ROLL_FT = 24;       // crossed up this close to a face: roll over it
constexpr double LOOK_MIN_FT = 16;
constexpr double LOOK_SECONDS = 0.8;
constexpr double LEAN_BAND = 0.04;        // rad of lean error left alone
constexpr double LEAN_LEAD_S = 0.08;      // the lean is judged this far ahead
constexpr double TIGHT_TURN_FT = 25;      // radius of the turn back toward the line
constexpr int STUCK_TICKS = 256;          // slower than walking pace this long: stuck
constexpr int RECOVER_TICKS = 384;
constexpr double FRONT_BRAKE_LEAN = 0.1;  // rad
constexpr double OPPOSITE_KEY_LEAN = 0.12; // rad of lean the other way under which a key is pressed

// Changes a key only when it has been held long enough.
void press(KeyRider *r, int key, bool down)
{
    if (r->down[key] != down && r->held[key] >= KEY_HOLD_TICKS) {
        r->down[key] = down;
        r->held[key] = 0;
    }
}

double wrap(double a)
{
    while (a > M_PI)
        a -= 2 * M_PI;
    while (a < -M_PI)
        a += 2 * M_PI;
    return a;
}

// Heading (about +y, 0 toward -z, positive to the left) from the bike to a point.
double bearing(double dx, double dz)
{
    return atan2(-dx, -dz);
}

double clampd(double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The gate line: the last gate passed (or the bike), then the next gates.
struct GateLine {
    double x[PATH_POINTS], z[PATH_POINTS];
    int n;
};

void gate_line(const GateHistory *history, double px, double pz, GateLine *line)
{
    line->n = 0;
    int first = history->passed - 1;
    int c = first >= 0 ? gate_at_position(first) : -1;
    if (c >= 0) {
        line->x[0] = track.gates.checkpoints[c].x, line->z[0] = track.gates.checkpoints[c].z;
    } else {
        line->x[0] = px, line->z[0] = pz;
    }
    line->n = 1;
    for (int k = 0; line->n < PATH_POINTS; k++) {
        c = gate_at_position(history->passed + k);
        if (c < 0)
            break;
        line->x[line->n] = track.gates.checkpoints[c].x;
        line->z[line->n] = track.gates.checkpoints[c].z;
        line->n++;
    }
}

double segment_length(const GateLine &l, int i)
{
    return hypot(l.x[i + 1] - l.x[i], l.z[i + 1] - l.z[i]);
}

// The nearest point of the first segments (a missed gate is left behind as
// the timing allows): segment index and the share along it.
void locate(const GateLine &l, double px, double pz, int *seg, double *t)
{
    double best = 1e30;
    *seg = 0, *t = 0;
    for (int i = 0; i + 1 < l.n && i < 3; i++) {
        double ax = l.x[i], az = l.z[i], dx = l.x[i + 1] - ax, dz = l.z[i + 1] - az;
        double len2 = dx * dx + dz * dz;
        double u = len2 > 1e-9 ? clampd(((px - ax) * dx + (pz - az) * dz) / len2, 0, 1) : 0;
        double ex = ax + u * dx - px, ez = az + u * dz - pz;
        double d2 = ex * ex + ez * ez;
        if (d2 < best - 1e-9) {
            best = d2;
            *seg = i, *t = u;
        }
    }
}

// The point `ahead` ft further along the line from (seg, t).
void point_along(const GateLine &l, int seg, double t, double ahead, double *x, double *z)
{
    double left = ahead + t * segment_length(l, seg);
    for (int i = seg; i + 1 < l.n; i++) {
        double len = segment_length(l, i);
        if (left <= len || i + 2 == l.n) {
            double u = len > 1e-9 ? fmin(left / len, 1.0) : 1;
            *x = l.x[i] + u * (l.x[i + 1] - l.x[i]);
            *z = l.z[i] + u * (l.z[i + 1] - l.z[i]);
            return;
        }
        left -= len;
    }
    *x = l.x[l.n - 1], *z = l.z[l.n - 1];
}

// The fastest speed (ft/s) that still makes every turn of the line ahead,
// braking at the planned rate from here.
double line_speed(const GateLine &l, int seg, double t, double turn_lean)
{
    double best = TOP_MPH * MPH;
    double to_vertex = (1 - t) * segment_length(l, seg);  // along the line to vertex seg + 1
    for (int i = seg + 1; i + 1 < l.n; i++) {
        double a = bearing(l.x[i] - l.x[i - 1], l.z[i] - l.z[i - 1]);
        double b = bearing(l.x[i + 1] - l.x[i], l.z[i + 1] - l.z[i]);
        double turn = fabs(wrap(b - a));
        double arc = 0.5 * (segment_length(l, i - 1) + segment_length(l, i));
        double radius = arc / fmax(turn, 1e-3);
        double v = sqrt(GRAVITY * radius * tan(turn_lean));
        best = fmin(best, sqrt(v * v + 2 * PLANNED_BRAKING * to_vertex));
        to_vertex += segment_length(l, i);
    }
    return best;
}

// How far ahead along the line the ground rises into a jump face (steeply,
// within `reach` ft); -1 when it does not.
double jump_face(const GateLine &l, int seg, double t, const Terrain *terrain, double px, double pz, double reach)
{
    if (!terrain)
        return -1;
    double h0 = terrain_height_at(terrain, (float)px, (float)pz);
    double previous = h0;
    for (double d = 4; d <= reach; d += 4) {
        double x, z;
        point_along(l, seg, t, d, &x, &z);
        double h = terrain_height_at(terrain, (float)x, (float)z);
        if (h - previous > 1.6 || h - h0 > 3.5)
            return d;
        previous = h;
    }
    return -1;
}

}  // namespace

void key_rider_reset(KeyRider *r)
{
    for (int k = 0; k < KEY_COUNT; k++) {
        r->down[k] = false;
        r->held[k] = KEY_HOLD_TICKS;
    }
    r->stuck_ticks = 0;
    r->recover_ticks = 0;
    r->air_ticks = 0;
    r->last_lean = 0;
    r->target_mph = 0;
    r->wanted_lean = 0;
    r->pace = 1;
    r->offset = 0;
}

void key_rider_tick(KeyRider *r, Bike *bike, const Terrain *terrain, const GateHistory *history)
{
    for (int k = 0; k < KEY_COUNT; k++)
        r->held[k]++;
    double xa[3], ya[3], za[3];
    frame_axes(bike, xa, ya, za);
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    double speed = hypot(v[0], v[2]);
    double heading = bearing(-za[0], -za[2]);  // the frame's -z axis points forward
    double lean = bike_lean_angle(bike);
    double lean_rate = (lean - r->last_lean) * TICKS_PER_SECOND;
    r->last_lean = lean;
    bool crashed = bike->crash_timer > 0;
    bool airborne = bike->wheels[0].depth <= 0 && bike->wheels[1].depth <= 0;
    r->air_ticks = airborne ? r->air_ticks + 1 : 0;

    GateLine line;
    gate_line(history, p[0], p[2], &line);
    int seg;
    double t;
    locate(line, p[0], p[2], &seg, &t);
    double look = fmax(LOOK_MIN_FT, LOOK_SECONDS * speed);
    double tx, tz;
    point_along(line, seg, t, look, &tx, &tz);
    if (r->offset != 0) {
        // Ride beside the gate line: the point ahead moved across the line's direction there.
        double ax, az;
        point_along(line, seg, t, look + 4, &ax, &az);
        double dxl = ax - tx, dzl = az - tz, len = hypot(dxl, dzl);
        if (len > 1e-6)
            tx += -dzl / len * r->offset, tz += dxl / len * r->offset;
    }
    double dx = tx - p[0], dz = tz - p[2];
    double aim = wrap(bearing(dx, dz) - heading);  // > 0: the point lies to the left

    // Speed: what the turns ahead allow, slow while pointing well off the
    // line, eased off toward a jump face.
    // Without arcade physics the lean-rate control is quick to throw the
    // bars: turns are taken shallower and the straights slower.
    bool arcade = (bike->options2 & OPTION2_ARCADE) != 0;
    double target = line_speed(line, seg, t, arcade ? TURN_LEAN : TURN_LEAN_NO_ARCADE);
    if (!arcade)
        target = fmin(target, TOP_MPH_NO_ARCADE * MPH);
    target *= r->pace;
    double face = jump_face(line, seg, t, terrain, p[0], p[2], 48);
    if (face >= 0)
        target = fmin(target, JUMP_MPH * MPH);
    // Close to a face and not lined up or not upright: roll over it slowly
    // rather than take off crossed up.
    if (face >= 0 && face < JUMP_ROLL_FT && (fabs(aim) > 0.35 || fabs(lean) > 0.2))
        target = fmin(target, 8 * MPH);

    // Lean: pure pursuit of the look-ahead point, the curvature turned into
    // the balanced lean at this speed (a little speed assumed when slow).
    double distance = fmax(hypot(dx, dz), 1.0);
    // Pointing well off it (after a fall or a wide exit) asks for a tight
    // turn toward its side however far the point is.
    double curvature = 2 * (fabs(aim) < M_PI / 2 ? sin(aim) : (aim > 0 ? 1 : -1)) / distance;
    if (fabs(aim) > 0.4)
        curvature = copysign(fmax(fabs(curvature), fmin(fabs(aim), 1.2) / 1.2 / TIGHT_TURN_FT), aim);
    double u = fmax(speed, 12);
    // No faster than the turn onto the point ahead allows.
    if (fabs(aim) > 1.0)
        target = fmin(target, 10 * MPH);
    else if (fabs(aim) > 0.5)
        target = fmin(target, 18 * MPH);
    r->target_mph = target / MPH;
    // Slow, a deep lean only drops the bike: the lean allowed grows with speed.
    double most = MAX_WANTED_LEAN * clampd((speed - 3) / 20, 0.25, 1);
    r->wanted_lean = clampd(atan(u * u * curvature / GRAVITY), -most, most);
    // Up a jump face upright: a bike that leaves the ground leaning lands leaning.
    if (face >= 0 && face < JUMP_STRAIGHT_FT && fabs(aim) < 0.6)
        r->wanted_lean = 0;

    bool trying = r->down[KEY_THROTTLE] && !crashed && !airborne;
    r->stuck_ticks = trying && speed < 2 ? r->stuck_ticks + 1 : 0;
    if (!crashed && r->recover_ticks == 0 && (r->stuck_ticks > STUCK_TICKS || (speed < 3 && fabs(aim) > 2.2))) {
        r->recover_ticks = RECOVER_TICKS;
        r->stuck_ticks = 0;
    }
    if (crashed)
        r->recover_ticks = 0;

    bool throttle = false, front = false, rear = false, left = false, right = false, back = false;
    if (crashed) {
        // Everything let go until the bike is back up.
    } else if (r->recover_ticks > 0) {
        // Walk the bike back, turning its front toward the line (backing up,
        // the right key swings the front to the right).
        r->recover_ticks--;
        back = true;
        left = aim > 0.15;
        right = aim < -0.15;
        if (fabs(aim) < 0.3 && r->recover_ticks < RECOVER_TICKS / 2)
            r->recover_ticks = 0;
    } else if (airborne) {
        // Off the throttle in the air; the bars do nothing there.
    } else {
        double mph = speed / MPH, want = target / MPH;
        // Off the throttle while the front wheel is up (a wheelie steers nothing).
        bool wheelie = bike->wheels[0].depth <= 0 && bike->wheels[1].depth > 0;
        throttle = mph < want - 0.5 && !wheelie;
        rear = mph > want + 2;
        // The front brake only upright: locked in a lean it lowsides.
        front = mph > want + 5 && fabs(lean) < FRONT_BRAKE_LEAN && fabs(aim) < 0.25;
        double predicted = lean + lean_rate * LEAN_LEAD_S;
        double error = r->wanted_lean - predicted;
        // Either key asks for a full lean its way and none asks for upright:
        // while the bike leans the other way, letting go stands it up; the
        // opposite key would throw the bars to the lock.
        left = error > LEAN_BAND && lean > -OPPOSITE_KEY_LEAN;
        right = error < -LEAN_BAND && lean < OPPOSITE_KEY_LEAN;
    }
    press(r, KEY_THROTTLE, throttle);
    press(r, KEY_FRONT_BRAKE, front);
    press(r, KEY_REAR_BRAKE, rear);
    press(r, KEY_LEFT, left);
    press(r, KEY_RIGHT, right);
    press(r, KEY_BACK_UP, back);

    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, r->down[KEY_THROTTLE] ? 1 : 0);
    bike_set_front_brake(bike, r->down[KEY_FRONT_BRAKE] ? 1 : 0);
    bike_set_rear_brake(bike, r->down[KEY_REAR_BRAKE] ? 1 : 0);
    bike_set_steer(bike, (r->down[KEY_RIGHT] ? 1.0f : 0.0f) - (r->down[KEY_LEFT] ? 1.0f : 0.0f));
    bike_set_back_up(bike, r->down[KEY_BACK_UP] ? 1 : 0);
}

void key_rider_race_tick(KeyRider *rider, int slot, Bike *bike)
{
    if (sim_race.tick < sim_race.start_tick) {
        bike_set_clutch(bike, 1);
        bike_set_throttle(bike, 0);
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_steer(bike, 0);
        return;
    }
    key_rider_tick(rider, bike, track.terrain, &race.gates[slot]);
}
