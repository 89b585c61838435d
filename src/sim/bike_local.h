// Internals of the bike shared by the simulation's units: the per-step work
// that bike_step and sim_tick run in order, and the small helpers behind it.
// Other subsystems use bike.h.
#pragma once
#include <ode/ode.h>

#include "sim/bike.h"

struct Terrain;
struct CollisionShape;
struct WheelState;

enum BikeShape { SHAPE_FRAME, SHAPE_FORK_UPPER, SHAPE_FORK_LOWER, SHAPE_SWINGARM, SHAPE_RIDER, SHAPE_FRONT_WHEEL, SHAPE_REAR_WHEEL };

// Helpers shared by the bike's units.
void body_point_world(dBodyID body, const double local[3], double out[3]);
void frame_axes(const Bike *bike, double x[3], double y[3], double z[3]);
bool bike_crashed(const Bike *bike);
// Squared speed of a body's centre.
double body_speed2(dBodyID body);
// The steering axis in bike coordinates: steer_pos - fork_lower_pos, not
// unit (the head and fork joints take it as it is).
void steering_axis_local(const BikeModel &model, double axis[3]);
// The same scaled to unit length.
void steering_axis_unit(const BikeModel &model, double axis[3]);
// Unit steering axis in world coordinates (turned by the frame).
void steering_axis_world(const Bike *bike, double axis[3]);
// A contact joint for this step (in the contact group) between body a and
// body b (null: the world), soft with the given ERP and CFM. `extra_mode`
// adds ODE contact mode bits; `fdir` (or null) is the first friction direction.
dJointID soft_contact_joint(dBodyID a, dBodyID b, const double pos[3], const double normal[3], double depth,
                            double mu, double erp, double cfm, int extra_mode, const double *fdir);

// --- rider control and stability aids (rider.cpp) ---

// Per-step parts of bike_step.
void rider_springs(Bike *bike);
void steering_update(Bike *bike, const Terrain *terrain);
void arcade_update(Bike *bike);
void steering_damper(Bike *bike);
// Backing up, dab when stopped and holding (may overwrite sit and brakes for the step).
void rider_placement(Bike *bike, const Terrain *terrain, int tick);
void dab_support(Bike *bike, const Terrain *terrain);

// Horizontal force on the frame toward target horizontal velocity (tx, tz).
void holding_force(Bike *bike, double tx, double tz);
// Adds tau about the steering axis: to the front wheel, and its negative to the frame.
void apply_steer_torque(Bike *bike, double tau);
// Front wheel's slip angle seen from the steering body.
double front_drift_angle(const Bike *bike);

// --- suspension (suspension.cpp) ---

// The per-step motor updates (fork first).
void fork_update(Bike *bike);
void shock_update(Bike *bike);

// --- engine, drivetrain and brakes (engine.cpp) ---

// Per-step updates inside bike_step.
void auto_shift_update(Bike *bike, int tick);
void drive_update(Bike *bike);
void brakes_update(Bike *bike);

// --- crashes and feet (crash.cpp) ---

// One-sided spring (k 5000, c 500) pulling point a of body A and point b of
// body B together once they are more than `length` apart. B may be null (world).
void tether(dBodyID a_body, const double a_local[3], dBodyID b_body, const double b_local[3], double length);

// Detaches the rider, starts the crash countdown.
void crash_start(Bike *bike, const Terrain *terrain);
// Impact and jolt tests; starts a crash when either holds. True when it did.
bool crash_detection(Bike *bike, const Terrain *terrain, int tick);
// Tethers, countdown, reel-in and putting the rider back.
void crash_handling(Bike *bike);
// Places the rider body in its seat with the frame's rotation and attaches the mount.
void seat_rider(Bike *bike);

void feet_update(Bike *bike, const Terrain *terrain);

// --- ground contact (ground.cpp) ---

// Fills the wheel state and makes the tyre's contact joint. True when touching.
bool tyre_contact(const Terrain *terrain, WheelState *wheel, double friction_scale);
// One contact joint per touching sphere; true when any touched.
bool shape_contact(CollisionShape *shape, dBodyID body, const Terrain *terrain);
