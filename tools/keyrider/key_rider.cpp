// The key-pressing rider: aims at the next gate, throttles or brakes toward a
// speed the turn ahead allows, and steers with the left and right keys.
#include "key_rider.h"

#include <cmath>

#include "race/gates.h"
#include "track/track.h"
#include "sim/bike.h"

namespace {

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

// Heading (about +y, 0 toward -z) from the bike to a point.
double bearing(double dx, double dz)
{
    return atan2(-dx, -dz);
}

}  // namespace

void key_rider_reset(KeyRider *r)
{
    for (int k = 0; k < KEY_COUNT; k++) {
        r->down[k] = false;
        r->held[k] = KEY_HOLD_TICKS;
    }
    r->stuck_ticks = 0;
}

void key_rider_tick(KeyRider *r, Bike *bike, const Terrain *terrain, const GateHistory *history)
{
    (void)terrain;
    for (int k = 0; k < KEY_COUNT; k++)
        r->held[k]++;
    const dReal *rot = dBodyGetRotation(bike_frame_body(bike));
    double z[3] = {rot[2], rot[6], rot[10]};
    const dReal *p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const dReal *v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    double speed = hypot(v[0], v[2]);
    double heading = bearing(-z[0], -z[2]);  // the frame's -z axis points forward

    int c = gate_at_position(history->passed);
    int c2 = gate_at_position(history->passed + 1);
    double error = 0, turn_ahead = 0, distance = 1e9;
    if (c >= 0) {
        const Checkpoint &g = track.gates.checkpoints[c];
        double dx = g.x - p[0], dz = g.z - p[2];
        distance = hypot(dx, dz);
        error = wrap(bearing(dx, dz) - heading);
        if (c2 >= 0) {
            const Checkpoint &g2 = track.gates.checkpoints[c2];
            turn_ahead = wrap(bearing(g2.x - g.x, g2.z - g.z) - bearing(dx, dz));
        }
    }
    // Slower for a sharp correction now or a sharp turn just ahead.
    double now = fabs(error), ahead = distance < 60 ? fabs(turn_ahead) : 0;
    double sharp = fmax(now, ahead);
    double target_mph = sharp > 1.2 ? 12 : (sharp > 0.7 ? 18 : (sharp > 0.35 ? 26 : 40));
    double mph = speed * 15 / 22;
    bool crashed = bike->crash_timer > 0;
    press(r, KEY_THROTTLE, !crashed && mph < target_mph);
    bool brake = !crashed && mph > target_mph + 4;
    press(r, KEY_FRONT_BRAKE, brake);
    press(r, KEY_REAR_BRAKE, brake);
    // Positive error: the gate lies to the left. Steering +1 turns right.
    double dead = 0.08;
    press(r, KEY_LEFT, !crashed && error > dead);
    press(r, KEY_RIGHT, !crashed && error < -dead);

    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, r->down[KEY_THROTTLE] ? 1 : 0);
    bike_set_front_brake(bike, r->down[KEY_FRONT_BRAKE] ? 1 : 0);
    bike_set_rear_brake(bike, r->down[KEY_REAR_BRAKE] ? 1 : 0);
    bike_set_steer(bike, (r->down[KEY_RIGHT] ? 1.0f : 0.0f) - (r->down[KEY_LEFT] ? 1.0f : 0.0f));
    r->stuck_ticks = speed < 2 ? r->stuck_ticks + 1 : 0;
}
