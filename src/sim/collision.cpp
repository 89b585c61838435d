// Bike-to-bike and object collision: sphere sets against sphere sets and tyre
// tori, contact joints or penalty forces, and the fault rules of a bump.
#include "sim/collision.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/ground.h"
#include "sim/shape.h"
#include "sim/sim_math.h"

namespace {

constexpr double RAM_SPEED2 = 25;       // (ft/s)^2: the bike run into moves at 5 ft/s or more
constexpr double RAMMER_SPEED2 = 100;   // (ft/s)^2: fault counts from 10 ft/s
constexpr float RAMMER_RECOVER = 256;   // steps of limited aids for the rider at fault
constexpr float RAMMED_RECOVER = -640;  // steps without crash tests for the rider hit
constexpr float HEAD_ON_RECOVER = 192;  // steps of limited aids for both in a head-on
constexpr double OBJECT_THROW_SPEED2 = 400;  // (ft/s)^2: a rider hitting an object at 20 ft/s comes off

// Where a part of a bike sits in its shapes and bodies.
struct PartSlot {
    int shape;  // BikeShape
    int body;   // BikeBody
    int part;   // HIT_* bit
};

// The parts a bike runs into others with, in the order they are tried.
const PartSlot hitting_parts[] = {
    {SHAPE_FRONT_WHEEL, BODY_FRONT_WHEEL, HIT_FRONT_WHEEL},
    {SHAPE_REAR_WHEEL, BODY_REAR_WHEEL, HIT_REAR_WHEEL},
    {SHAPE_FRAME, BODY_FRAME, HIT_FRAME},
    {SHAPE_FORK_UPPER, BODY_STEER, HIT_STEERING},
    {SHAPE_FORK_LOWER, BODY_FORK_LOWER, HIT_FORK_LOWER},
    {SHAPE_SWINGARM, BODY_SWINGARM, HIT_SWINGARM},
    {SHAPE_RIDER, BODY_RIDER, HIT_RIDER},
};

// The parts of the bike being hit other than its tyres (those are tori).
const PartSlot hit_parts[] = {
    {SHAPE_FRAME, BODY_FRAME, HIT_FRAME},
    {SHAPE_FORK_UPPER, BODY_STEER, HIT_STEERING},
    {SHAPE_FORK_LOWER, BODY_FORK_LOWER, HIT_FORK_LOWER},
    {SHAPE_SWINGARM, BODY_SWINGARM, HIT_SWINGARM},
    {SHAPE_RIDER, BODY_RIDER, HIT_RIDER},
};

void to_world(const dReal *rot, const double pos[3], const double local[3], double out[3])
{
    if (!rot) {
        add3(pos, local, out);
        return;
    }
    for (int k = 0; k < 3; k++)
        out[k] = rot[k * 4] * local[0] + rot[k * 4 + 1] * local[1] + rot[k * 4 + 2] * local[2] + pos[k];
}

void body_position(dBodyID body, double out[3])
{
    copy3(dBodyGetPosition(body), out);
}

// Culling by bounding spheres drops only what the exact tests would reject:
// this margin (ft) covers the rounding of the two ways of measuring.
constexpr double CULL_MARGIN = 1e-6;
// Spheres placed at once on the stack, per bike or per object shape.
constexpr int PLACED_MAX = 128;
constexpr int SHAPE_SLOTS = 7;

// A shape where its body is, and its sphere centres in world coordinates
// (3 per sphere) once they are first needed: made once per test instead of
// once per sphere pair. Without room for them they are made one by one.
struct PlacedShape {
    const CollisionShape *shape;
    double pos[3];
    const dReal *rot;
    double *room;            // 3 per sphere, or null
    bool placed;
};

// The parts of a bike by shape slot, and the room for their centres.
struct PlacedBike {
    PlacedShape parts[SHAPE_SLOTS];
    double store[3 * PLACED_MAX];
};

PlacedShape placed_shape(const CollisionShape *shape, const double pos[3], const dReal *rot, double *room,
                         int room_spheres)
{
    PlacedShape p = {shape, {pos[0], pos[1], pos[2]}, rot, nullptr, false};
    if (shape && (int)shape->spheres.size() <= room_spheres)
        p.room = room;
    return p;
}

// Sphere n of a placed shape in world coordinates.
const double *centre_of(PlacedShape &placed, size_t n, double scratch[3])
{
    if (!placed.room) {
        to_world(placed.rot, placed.pos, placed.shape->spheres[n].centre, scratch);
        return scratch;
    }
    if (!placed.placed) {
        for (size_t k = 0; k < placed.shape->spheres.size(); k++)
            to_world(placed.rot, placed.pos, placed.shape->spheres[k].centre, placed.room + 3 * k);
        placed.placed = true;
    }
    return placed.room + 3 * n;
}

bool body_moves(dBodyID body)
{
    return body && dBodyIsEnabled(body);
}

void point_velocity(dBodyID body, const double p[3], double out[3])
{
    if (!body) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    copy3(v, out);
}

double distance3(const double a[3], const double b[3])
{
    double d[3];
    sub3(a, b, d);
    return length3(d);
}

// |a - b| < reach, without a square root (false for NaN).
bool within(const double a[3], const double b[3], double reach)
{
    double d[3];
    sub3(a, b, d);
    return dot3(d, d) < reach * reach;
}

// One touch between body1 (the first sphere's) and body2 (the second's).
void apply_touch(ContactMode mode, dBodyID body1, dBodyID body2, const SphereTouch &t, double mu, double k, double c)
{
    if (mode == CONTACT_DETECT)
        return;
    if (mode == CONTACT_JOINT) {
        // A frozen bike is posed, not simulated: a joint would wake it, so
        // it stands as the static world.
        dBodyID j1 = body_moves(body1) ? body1 : nullptr, j2 = body_moves(body2) ? body2 : nullptr;
        if (!j1 && !j2)
            return;
        double erp, cfm;
        soft_contact_params(k, c, &erp, &cfm);
        // The normal points into the joint's first body: the second sphere's.
        soft_contact_joint(j2, j1, t.point, t.normal, t.depth, mu, erp, cfm, dContactApprox1, nullptr);
        return;
    }
    double v1[3], v2[3];
    point_velocity(body1, t.point, v1);
    point_velocity(body2, t.point, v2);
    double f = penalty_force(v1, v2, t.normal, t.depth, k, c);
    if (body_moves(body2))
        dBodyAddForceAtPos(body2, f * t.normal[0], f * t.normal[1], f * t.normal[2], t.point[0], t.point[1],
                           t.point[2]);
    if (body_moves(body1))
        dBodyAddForceAtPos(body1, -f * t.normal[0], -f * t.normal[1], -f * t.normal[2], t.point[0], t.point[1],
                           t.point[2]);
}

}  // namespace

bool beyond_reach(const double a[3], const double b[3], double reach)
{
    double d[3];
    sub3(a, b, d);
    double r = reach + CULL_MARGIN;
    return dot3(d, d) > r * r;
}

double bike_reach(const Bike *bike)
{
    double frame[3], reach = 0;
    body_position(bike->bodies[BODY_FRAME], frame);
    for (const PartSlot &p : hitting_parts) {
        double extent = 0;
        if (bike->shapes[p.shape])
            extent = bike->shapes[p.shape]->bounding_radius;
        if (p.body == BODY_FRONT_WHEEL || p.body == BODY_REAR_WHEEL) {
            const WheelState &w = bike->wheels[p.body == BODY_FRONT_WHEEL ? 0 : 1];
            extent = fmax(extent, (double)w.major_radius + w.minor_radius);
        }
        double at[3];
        body_position(bike->bodies[p.body], at);
        reach = fmax(reach, distance3(at, frame) + extent);
    }
    return reach;
}

namespace {

void place_bike(Bike *bike, PlacedBike *out)
{
    int used = 0;
    for (const PartSlot &p : hitting_parts) {
        const CollisionShape *shape = bike->shapes[p.shape];
        dBodyID body = bike->bodies[p.body];
        double pos[3];
        body_position(body, pos);
        PlacedShape &placed = out->parts[p.shape];
        placed = placed_shape(shape, pos, dBodyGetRotation(body), out->store + 3 * used, PLACED_MAX - used);
        if (placed.room)
            used += (int)shape->spheres.size();
    }
}

// One shape (placed) against every part of `other` (placed): its tyres as
// tori, its other parts by their shapes; see shape_against_bike.
int placed_against_bike(PlacedShape &a, dBodyID body, Bike *other, PlacedBike &b, ContactMode mode, bool online)
{
    const CollisionShape *shape = a.shape;
    const double *pos = a.pos;
    if (!shape || shape->spheres.empty())
        return 0;
    int bits = 0;
    for (int w = 0; w < 2; w++) {
        WheelState &wheel = other->wheels[w];
        dBodyID tyre = other->bodies[w == 0 ? BODY_FRONT_WHEEL : BODY_REAR_WHEEL];
        double wc[3];
        body_position(tyre, wc);
        double major = wheel.major_radius, minor = wheel.minor_radius;
        if (!within(pos, wc, shape->bounding_radius + major + minor))
            continue;
        const dReal *r = dBodyGetRotation(tyre);
        double axle[3] = {r[0], r[4], r[8]};
        for (size_t n = 0; n < shape->spheres.size(); n++) {
            const ShapeSphere &s = shape->spheres[n];
            double scratch[3];
            const double *c = centre_of(a, n, scratch);
            // Nowhere near the tube: farther from the wheel's centre than the
            // tyre's outer radius and the sphere's together.
            if (beyond_reach(c, wc, s.radius + major + minor))
                continue;
            SphereTouch t;
            if (!sphere_torus(c, s.radius, wc, axle, major, minor, &t))
                continue;
            bits |= w == 0 ? HIT_FRONT_WHEEL : HIT_REAR_WHEEL;
            apply_touch(mode, body, tyre, t, fmin(s.friction, TYRE_BUMP_FRICTION), fmin(s.stiffness, TYRE_BUMP_STIFFNESS),
                        fmin(s.damping, TYRE_BUMP_DAMPING));
            // Roost and ruts see a bump like ground under a tyre in the air.
            if (mode != CONTACT_DETECT && !(wheel.depth > 0)) {
                double v[3];
                point_velocity(tyre, t.point, v);
                for (int k = 0; k < 3; k++) {
                    wheel.point[k] = (float)t.point[k];
                    wheel.velocity[k] = (float)v[k];
                    wheel.normal[k] = (float)t.normal[k];
                }
                wheel.depth = (float)t.depth;
            }
        }
    }
    for (const PartSlot &p : hit_parts) {
        PlacedShape &o = b.parts[p.shape];
        const CollisionShape *os = o.shape;
        if (!os)
            continue;
        dBodyID ob = other->bodies[p.body];
        if (!within(pos, o.pos, shape->bounding_radius + os->bounding_radius))
            continue;
        ContactMode m = online && (p.part & (HIT_STEERING | HIT_FORK_LOWER)) ? CONTACT_DETECT : mode;
        for (size_t n1 = 0; n1 < shape->spheres.size(); n1++) {
            const ShapeSphere &s1 = shape->spheres[n1];
            double scratch1[3];
            const double *c1 = centre_of(a, n1, scratch1);
            // Out of reach of every sphere of the part.
            if (beyond_reach(c1, o.pos, s1.radius + os->bounding_radius))
                continue;
            for (size_t n2 = 0; n2 < os->spheres.size(); n2++) {
                const ShapeSphere &s2 = os->spheres[n2];
                double scratch2[3];
                const double *c2 = centre_of(o, n2, scratch2);
                SphereTouch t;
                if (!sphere_pair(c1, s1.radius, c2, s2.radius, &t))
                    continue;
                bits |= p.part;
                apply_touch(m, body, ob, t, fmin(s1.friction, s2.friction), fmin(s1.stiffness, s2.stiffness),
                            fmin(s1.damping, s2.damping));
            }
        }
    }
    return bits;
}

void raise_recover(Bike *bike, float value)
{
    bike->recover_timer = fmaxf(bike->recover_timer, value);
}

// The rider hit is protected from crashing; a rider already at fault keeps that.
void protect_rider(Bike *bike)
{
    if (bike->recover_timer <= 0)
        bike->recover_timer = fminf(bike->recover_timer, RAMMED_RECOVER);
}

void note_bump(Bike *bike, int tick)
{
    bike->last_collision_tick = tick;
    if (bike->first_collision_tick == -1)
        bike->first_collision_tick = tick;
    for (int &serial : bike->followed_serials)
        serial = 0;
}

}  // namespace

bool sphere_pair(const double p1[3], double r1, const double p2[3], double r2, SphereTouch *touch)
{
    double d[3];
    sub3(p2, p1, d);
    double distance = length3(d);
    if (!(distance < r1 + r2))
        return false;
    double n[3] = {0, 1, 0};
    if (distance > 0)
        scale3(d, 1 / distance, n);
    double depth = r1 + r2 - distance;
    copy3(n, touch->normal);
    for (int k = 0; k < 3; k++)
        touch->point[k] = p1[k] + n[k] * (r1 - depth / 2);
    touch->depth = depth;
    return true;
}

bool sphere_torus(const double centre[3], double radius, const double w[3], const double axle[3], double major,
                  double minor, SphereTouch *touch)
{
    double d[3], q[3];
    sub3(centre, w, d);
    double along = dot3(d, axle);
    for (int k = 0; k < 3; k++)
        q[k] = d[k] - along * axle[k];
    if (!(normalise3(q) > 1e-12)) {
        // On the axle every point of the core circle is as near; take a fixed one.
        double up[3] = {0, 1, 0}, side[3] = {1, 0, 0};
        cross3(axle, fabs(axle[1]) < 0.9 ? up : side, q);
        if (!(normalise3(q) > 0))
            return false;
    }
    double core[3];
    for (int k = 0; k < 3; k++)
        core[k] = w[k] + major * q[k];
    return sphere_pair(centre, radius, core, minor, touch);
}

double penalty_force(const double v1[3], const double v2[3], const double normal[3], double depth, double k,
                     double c)
{
    double f = (dot3(v1, normal) - dot3(v2, normal)) * c + depth * k;
    if (!std::isfinite(f))
        return 0;
    return clampd(f, -PENALTY_FORCE_LIMIT, PENALTY_FORCE_LIMIT);
}

int shape_against_bike(const CollisionShape *shape, dBodyID body, const double pos[3], const dReal *rot,
                       Bike *other, ContactMode mode, bool online)
{
    if (!shape || !other || shape->spheres.empty())
        return 0;
    PlacedBike b;
    place_bike(other, &b);
    double store[3 * PLACED_MAX];
    PlacedShape a = placed_shape(shape, pos, rot, store, PLACED_MAX);
    return placed_against_bike(a, body, other, b, mode, online);
}

int bike_pair(Bike *a, Bike *b, bool online, int tick)
{
    if (!a || !b || a == b)
        return 0;
    double fa[3], fb[3];
    body_position(a->bodies[BODY_FRAME], fa);
    body_position(b->bodies[BODY_FRAME], fb);
    if (!within(fa, fb, bike_reach(a) + bike_reach(b)))
        return 0;
    // A bike already bumped this tick is pushed by bounded forces rather
    // than by a further chain of joints.
    ContactMode mode =
        a->last_collision_tick == tick || b->last_collision_tick == tick ? CONTACT_PENALTY : CONTACT_JOINT;
    int a_touched = 0, b_touched = 0;
    // Both bikes' spheres placed once for the 7 x 7 part tests.
    PlacedBike placed_a, placed_b;
    place_bike(a, &placed_a);
    place_bike(b, &placed_b);
    for (const PartSlot &p : hitting_parts) {
        PlacedShape &part = placed_a.parts[p.shape];
        if (!part.shape)
            continue;
        bool a_fork = p.part & (HIT_STEERING | HIT_FORK_LOWER);
        int bits = placed_against_bike(part, a->bodies[p.body], b, placed_b, mode, online && !a_fork);
        if (bits) {
            a_touched |= p.part;
            b_touched |= bits;
        }
    }
    if (!b_touched)
        return 0;
    double va2 = body_speed2(a->bodies[BODY_FRAME]), vb2 = body_speed2(b->bodies[BODY_FRAME]);
    if (!(a_touched & b_touched & HIT_FRONT_END)) {
        if (!(a_touched & HIT_FRONT_END) && (b_touched & HIT_FRONT_END)) {
            // b ran into a.
            if (!bike_crashed(a) && va2 >= RAM_SPEED2) {
                if (vb2 >= RAMMER_SPEED2)
                    raise_recover(b, RAMMER_RECOVER);
                protect_rider(a);
            }
        } else if (a_touched & HIT_FRONT_END) {
            // a ran into b.
            if (!bike_crashed(b) && vb2 >= RAM_SPEED2) {
                if (va2 >= RAMMER_SPEED2)
                    raise_recover(a, RAMMER_RECOVER);
                protect_rider(b);
            }
        }
    } else {
        if (va2 >= RAMMER_SPEED2)
            raise_recover(a, HEAD_ON_RECOVER);
        if (vb2 >= RAMMER_SPEED2)
            raise_recover(b, HEAD_ON_RECOVER);
    }
    note_bump(a, tick);
    note_bump(b, tick);
    return b_touched;
}

int bike_against_object(Bike *bike, dBodyID object_body, const CollisionShape *shape, const double pos[3],
                        const dReal *rot, const Terrain *terrain)
{
    if (!bike)
        return 0;
    int bits = shape_against_bike(shape, object_body, pos, rot, bike, CONTACT_JOINT, false);
    if ((bits & HIT_RIDER) && !bike_crashed(bike) && bike->recover_timer >= 0) {
        const dReal *rv = dBodyGetLinearVel(bike->bodies[BODY_RIDER]);
        double rel[3] = {rv[0], rv[1], rv[2]};
        if (object_body) {
            const dReal *ov = dBodyGetLinearVel(object_body);
            rel[0] -= ov[0], rel[1] -= ov[1], rel[2] -= ov[2];
        }
        if (dot3(rel, rel) > OBJECT_THROW_SPEED2)
            crash_start(bike, terrain);
    }
    return bits;
}
