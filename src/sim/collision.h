// Bikes against bikes and against solid track objects: sphere sets and tyre
// tori in contact, the three contact laws, and who was at fault in a bump.
#pragma once
#include <ode/ode.h>

struct Bike;
struct CollisionShape;
struct Terrain;

// Parts of a bike, as the bits of what a shape touched.
enum {
    HIT_FRAME = 1 << 0,
    HIT_FRONT_WHEEL = 1 << 1,
    HIT_REAR_WHEEL = 1 << 2,
    HIT_STEERING = 1 << 3,   // bars, clamps, upper fork
    HIT_FORK_LOWER = 1 << 4,
    HIT_SWINGARM = 1 << 5,
    HIT_RIDER = 1 << 6,
};
// What a bike runs into others with.
constexpr int HIT_FRONT_END = HIT_FRONT_WHEEL | HIT_FORK_LOWER;

enum ContactMode {
    CONTACT_JOINT,    // a soft contact joint between the bodies
    CONTACT_PENALTY,  // a clamped spring force on both bodies, for bikes already in a pile
    CONTACT_DETECT,   // touches are reported, nothing is applied
};

// A tyre meeting a bike's sphere is a torus with these values.
constexpr double TYRE_BUMP_FRICTION = 1;
constexpr double TYRE_BUMP_STIFFNESS = 25000;  // lb/ft
constexpr double TYRE_BUMP_DAMPING = 2500;     // lb s/ft
constexpr double PENALTY_FORCE_LIMIT = 1000;   // lb

struct SphereTouch {
    double point[3];   // middle of the overlap
    double normal[3];  // unit, from the first sphere toward the second
    double depth;      // > 0
};

// Two spheres overlap: true with the touch filled in. Coincident centres
// push apart along +y rather than along an undefined direction.
bool sphere_pair(const double p1[3], double r1, const double p2[3], double r2, SphereTouch *touch);
// A sphere against a torus (centre, unit axle, core radius R, tube radius r):
// the tube nearest the sphere is taken as a sphere on the core circle. The
// normal points from the sphere toward the torus.
bool sphere_torus(const double centre[3], double radius, const double torus_centre[3], const double axle[3],
                  double major, double minor, SphereTouch *touch);
// The penalty force (lb, along the normal, pushing the second body away
// from the first): closing speed x c + depth x k, clamped to +-1000.
double penalty_force(const double v1[3], const double v2[3], const double normal[3], double depth, double k,
                     double c);

// One shape (on `body`, which may be null for a fixed object) at `pos` with
// rotation `rot` (ODE 3x4 layout; null: none) against every part of `other`:
// its tyres as tori, its other parts by their shapes. With `online`, the
// other bike's steering and lower fork only detect. A tyre without ground
// contact of its own this tick takes the first touch into its WheelState
// (not in detection mode). Returns the HIT_* bits of `other` touched.
int shape_against_bike(const CollisionShape *shape, dBodyID body, const double pos[3], const dReal *rot,
                       Bike *other, ContactMode mode, bool online);

// How far any part of the bike (its tyres included) reaches from its
// frame's centre: two bikes farther apart than their reaches together
// cannot touch.
double bike_reach(const Bike *bike);
// True when a and b are surely farther apart than `reach` (a small margin
// covers rounding): culling with it never drops a touch. False for NaN.
bool beyond_reach(const double a[3], const double b[3], double reach);

// Bike a's parts against bike b at race tick `tick`: joints, or penalty
// forces when either bike already bumped another bike in this tick. Sets the
// fault timers (a rammer's aids are limited, the rammed rider cannot crash
// for a while), the last- and first-collision ticks and clears the robot's
// followed lines. Returns the bits of b touched. Called once per pair per
// tick, before the world step; the caller activates a remote bike touched.
int bike_pair(Bike *a, Bike *b, bool online, int tick);

// A solid track object (its body, or null for a fixed one; its shape at
// `pos`, `rot` as above) against a bike, in joint mode. A rider hit at more
// than 20 ft/s relative to the object comes off. Returns the bike's bits.
int bike_against_object(Bike *bike, dBodyID object_body, const CollisionShape *shape, const double pos[3],
                        const dReal *rot, const Terrain *terrain);
