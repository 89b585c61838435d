// Ruts: the erosion trail of each bike and the dirt it moves.
#include "sim/ruts.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/sim_math.h"
#include "track/surface.h"
#include "track/terrain.h"

namespace {

constexpr int APPLIED_PER_TICK = 4;
constexpr double NEAR_FRAME2 = 100;        // ft^2: ground within 10 ft of the bike waits
constexpr double SMALLEST_FORCE2 = 0.0009765625;
constexpr double DEPTH_PER_RATE = 1.0 / 2048;

// 0..1 of the way from `lower` to `upper`; a step where the two meet.
double ramp(double x, double lower, double upper)
{
    if (upper != lower)
        return clampd((x - lower) / (upper - lower), 0, 1);
    return x > lower ? 1 : 0;
}

void record(ErosionTrail *trail, const WheelState &w, const Terrain *terrain)
{
    if (!(w.depth > 0) || (trail->write + 1) % EROSION_TRAIL == trail->read)
        return;
    const SurfaceType &e = terrain->surfaces[surface_at(terrain, w.point[0], w.point[2])];
    const dReal *v = dBodyGetLinearVel(w.body);
    double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    double f = ramp(speed, e.erode_off_speed, e.erode_on_speed);
    double fx = f * w.feedback.f1[0], fz = f * w.feedback.f1[2];
    float *entry = trail->entries[trail->write];
    entry[0] = w.point[0], entry[1] = w.point[2], entry[2] = (float)fx, entry[3] = (float)fz;
    double m2 = fx * fx + fz * fz;
    if (m2 > (double)e.erode_lower * e.erode_lower && m2 > SMALLEST_FORCE2)
        trail->write = (trail->write + 1) % EROSION_TRAIL;
}

}  // namespace

void clear_erosion_trail(ErosionTrail *trail)
{
    trail->read = trail->write = 0;
}

void erode_ground(Bike *bike, Terrain *terrain, float rate)
{
    if (!(rate > 0) || !terrain)
        return;
    ErosionTrail *trail = &bike->erosion;
    record(trail, bike->wheels[0], terrain);
    record(trail, bike->wheels[1], terrain);
    const dReal *frame = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    for (int n = 0; n < APPLIED_PER_TICK && trail->read != trail->write; n++) {
        const float *entry = trail->entries[trail->read];
        float x = entry[0], z = entry[1];
        double dx = x - frame[0], dz = z - frame[2];
        // The wheels may still be on it: it waits until the bike has moved on.
        if (dx * dx + dz * dz < NEAR_FRAME2)
            break;
        trail->read = (trail->read + 1) % EROSION_TRAIL;
        const SurfaceType &e = terrain->surfaces[surface_at(terrain, x, z)];
        double fx = entry[2], fz = entry[3], m = sqrt(fx * fx + fz * fz);
        if (!(m > 0))
            continue;
        double g = ramp(m, e.erode_lower, e.erode_upper) * e.erode_displacement;
        float tx = (float)(x - g * fx / m), tz = (float)(z - g * fz / m);
        // No dirt is pushed up a slope steeper than the surface allows.
        if (terrain_height_at(terrain, tx, tz) - terrain_height_at(terrain, x, z) > g * e.erode_max_slope)
            continue;
        float amount = (float)(rate * DEPTH_PER_RATE * e.erode_depth);
        terrain_stamp(terrain, x, z, e.erode_radius, -amount);
        terrain_stamp(terrain, tx, tz, e.erode_radius, amount);
    }
}
