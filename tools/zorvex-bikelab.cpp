// zorvex-bikelab: the ride laboratory. Rides one bike model on a flat test
// ground or a track's terrain, in its creation defaults or a bike setup, and
// prints the figures as name=value. Without --ride it runs the standard rides
// (0-60 and top speed, 60-0 braking, a held 30 mph circle).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "data/stream.h"
#include "keyrider/key_rider.h"
#include "race/gates.h"
#include "track/track.h"
#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/engine.h"
#include "track/surface.h"
#include "track/terrain.h"
#include "ui/bike_setup.h"

namespace {

// Converts mph to ft/s, the unit the figures are measured in: 60 mph * 22/15 = 88 ft/s, and a
// speed in ft/s is divided by MPH to print it in mph.
const double MPH = 22.0 / 15.0;  // ft/s per mph

// The settings every ride starts from. main fills it once, and each ride builds a fresh bike from
// it through start_ride.
struct Lab {
    // Set by main to the loaded track terrain or the flat test ground, and passed to every
    // sim_tick.
    Terrain *terrain;
    double start[3];
    double heading;  // about +y; 0 rides toward -z
    std::string model;
    bool auto_shift;
    bool use_setup;  // apply `setup` to each bike; else the creation defaults
    BikeSetupItems setup;
};

// --trace: the rider's state (lap) or the lean (turn) to standard error twice a second.
bool lap_trace = false;

// One bike's run. `crashed` stays true from the first tick with a crash or a non-finite reset.
// `crashes` counts each change from upright to crashed. `seconds` is reset to 0 by settle.
struct Ride {
    Bike *bike;
    bool crashed;
    int crashes;
    double seconds;
};

// Each ride gets its own dynamics world and race state, so nothing from an earlier ride's bodies
// carries over.
Ride start_ride(Lab &lab)
{
    sim_world_destroy();
    sim_world_create();
    sim_race = {0, 0, true, nullptr, nullptr};
    Ride ride = {create_bike(lab.model.c_str(), 0, "1", nullptr, nullptr, nullptr, nullptr), false, 0, 0};
    // Setup items are applied after the reset, so the reset does not bring back the creation
    // defaults over them.
    bike_reset(ride.bike);
    if (lab.use_setup)
        apply_setup(&lab.setup, ride.bike, 0);
    // The heading is applied before the bike is moved to the start. A heading of 0 rides toward
    // -z.
    const double up[3] = {0, 1, 0};
    bike_rotate(ride.bike, up, lab.heading);
    bike_translate(ride.bike, lab.start[0], lab.start[1], lab.start[2]);
    if (lab.auto_shift)
        ride.bike->options |= OPTION_AUTO_SHIFT;
    return ride;
}

// One simulation step of the lone bike, with the race tick and the ride clock kept in step so that
// time-based code sees the right tick.
void tick(const Lab &lab, Ride &ride)
{
    // Taken before the step, so a crash is counted only on the tick it begins.
    bool was_crashed = bike_crashed(ride.bike);
    Bike *list[1] = {ride.bike};
    sim_tick(list, 1, lab.terrain);
    sim_race.tick++;
    ride.seconds += SIM_STEP;
    if (bike_crashed(ride.bike) && !was_crashed)
        ride.crashes++;
    if (ride.bike->crash_timer > 0 || ride.bike->nonfinite_resets > 0)
        ride.crashed = true;
}

// One second of ticks lets the bike sink into its sag before anything is measured. The clock is
// then zeroed, so every timing starts from a settled bike.
void settle(const Lab &lab, Ride &ride)
{
    for (int i = 0; i < TICKS_PER_SECOND; i++)  // into the sag
        tick(lab, ride);
    ride.seconds = 0;
}

void end_ride(Ride &ride)
{
    destroy_bike(ride.bike);
    ride.bike = nullptr;
}

bool auto_shifting(const Ride &ride)
{
    return (ride.bike->options & OPTION_AUTO_SHIFT) != 0;
}

// Full throttle until `until_mph` or `max_seconds`.
void accelerate(const Lab &lab, Ride &ride, double until_mph, double max_seconds)
{
    Bike *b = ride.bike;
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);
    // Manual shifting at the upshift point unless the automatic shifting runs.
    while (ride.seconds < max_seconds && !ride.crashed) {
        tick(lab, ride);
        // Without automatic shifting, the shift input is cleared on every tick and set to an
        // upshift only while the rpm is above the model's upshift point.
        if (!auto_shifting(ride)) {
            bike_shift(b, 0);
            if (bike_rpm(b) > b->model.upshift_rpm)
                bike_shift(b, 1);
        }
        if (bike_speed_mph(b) >= until_mph)
            break;
    }
}

// Holds `mph` with the throttle (a lab controller, not a keyboard rider).
void hold_speed(Bike *b, double mph)
{
    double v = bike_speed_mph(b);
    bike_set_clutch(b, 1);
    bike_set_throttle(b, (float)(0.3 + (mph - v) * 0.2));
}

// Top speed from the gearing. The top gear is the last one with a positive ratio, or gear 0 if
// none has one. The wheel's rad/s is the engine limit divided through RAD_S_TO_RPM and the overall
// ratio, times the rear tyre's outer radius for ft/s.
double predicted_top_speed_mph(const BikeModel *m)
{
    int top = 0;
    for (int g = 0; g < GEAR_COUNT; g++)
        if (m->gear_ratios[g] > 0)
            top = g;
    // Tooth counts are floored and held at 3 or more. For example, 48 rear teeth over 13 gives
    // 3.69.
    double final_drive = fmax(3, floor(m->rear_sprocket_teeth)) / fmax(3, floor(m->countershaft_teeth));
    double ratio = m->gear_ratios[top] * m->primary_ratio * final_drive;
    // The engine stops pulling where its open-throttle curve first falls to
    // zero at or above the redline: that, not the redline, limits the revs.
    double limit = m->redline_rpm;
    // The open-throttle torque points are 500 rpm apart. The zero crossing is interpolated
    // linearly: with k=24, t0=2 and t1=-2, it lands at 12000 + 500*2/4 = 12250 rpm.
    for (int k = 0; k + 1 < TORQUE_POINTS; k++) {
        double r0 = k * 500.0, r1 = r0 + 500, t0 = m->torque_open[k], t1 = m->torque_open[k + 1];
        if (r1 >= m->redline_rpm && t0 > 0 && t1 <= 0) {
            limit = fmax(m->redline_rpm, r0 + 500 * t0 / (t0 - t1));
            break;
        }
    }
    double wheel = limit / RAD_S_TO_RPM / ratio;
    return wheel * (m->rear_tyre_major_radius + m->rear_tyre_minor_radius) / MPH;
}

// The grid is 4 by 4, its surface slots are set to the default type, and only the first is marked
// in use.
bool flat_test_ground(Terrain *t)
{
    // Heights continue outward from the edges, so a small grid is flat everywhere.
    if (!terrain_allocate(t, 4, 4, 0, 0))
        return false;
    for (SurfaceType &s : t->surfaces)
        default_surface_type(&s);
    t->surface_count = 1;
    return true;
}

// --- rides ---------------------------------------------------------------------

// 0-60 mph, then on to the top speed.
bool ride_accel(Lab &lab, bool print)
{
    // Fetched before the ride for the predicted figure printed at the end.
    const BikeModel *model = find_bike_model(lab.model.c_str());
    Ride ride = start_ride(lab);
    settle(lab, ride);
    // Up to 30 s on the ride clock. If 60 mph is not reached, zero_to_60 prints as -1.
    accelerate(lab, ride, 60, 30);
    double zero_to_60 = bike_speed_mph(ride.bike) >= 60 ? ride.seconds : -1;
    double top = 0, last_gain_time = ride.seconds;
    // The top-speed phase runs about a tick at a time. It stops on a crash, at 90 s, or once 5 s
    // pass without a gain of more than 0.05 mph, so small noise does not keep it going.
    while (!ride.crashed && ride.seconds < 90 && ride.seconds - last_gain_time < 5) {
        accelerate(lab, ride, 1e9, ride.seconds + SIM_STEP);
        double v = bike_speed_mph(ride.bike);
        if (v > top + 0.05) {
            top = v;
            last_gain_time = ride.seconds;
        }
    }
    bool crashed = ride.crashed;
    end_ride(ride);
    printf("zero_to_60_mph_s=%.3f\n", zero_to_60);
    printf("top_speed_mph=%.2f\n", top);
    printf("predicted_top_speed_mph=%.2f\n", predicted_top_speed_mph(model));
    if (print)
        printf("crashed=%d\n", crashed ? 1 : 0);
    return crashed;
}

// From 60 mph, both brakes and the clutch pulled; then held still 10 s.
bool ride_brake(Lab &lab, bool print)
{
    Ride ride = start_ride(lab);
    settle(lab, ride);
    accelerate(lab, ride, 60, 40);
    double brake_s = -1, brake_ft = -1, creep_ft = -1;
    // Braking is measured only when the bike reached 60 mph upright. Otherwise all three figures
    // print as -1.
    if (!ride.crashed && bike_speed_mph(ride.bike) >= 60) {
        Bike *b = ride.bike;
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        double x0 = p[0], z0 = p[2], t0 = ride.seconds;
        bike_set_throttle(b, 0);
        bike_set_clutch(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        // Braking stops at 0.1 mph, at 30 s or on a crash. Time and distance are counted only when
        // the bike actually came to rest.
        while (!ride.crashed && ride.seconds - t0 < 30 && bike_speed_mph(b) > 0.1)
            tick(lab, ride);
        if (bike_speed_mph(b) <= 0.1) {
            p = dBodyGetPosition(b->bodies[BODY_FRAME]);
            brake_s = ride.seconds - t0;
            brake_ft = hypot(p[0] - x0, p[2] - z0);
            // The creep figure is taken only in the printed ride. After 256 ticks of settling, the
            // distance covered over the next 1280 ticks is taken; the printed name calls that span
            // 10 s.
            if (print) {
                for (int i = 0; i < 256; i++)
                    tick(lab, ride);
                double x1 = p[0], z1 = p[2];
                for (int i = 0; i < 1280; i++)
                    tick(lab, ride);
                creep_ft = hypot(p[0] - x1, p[2] - z1);
            }
        }
    }
    bool crashed = ride.crashed;
    end_ride(ride);
    printf("brake_60_to_0_s=%.3f\n", brake_s);
    printf("brake_60_to_0_ft=%.1f\n", brake_ft);
    if (print) {
        printf("held_creep_ft_in_10s=%.4f\n", creep_ft);
        printf("crashed=%d\n", crashed ? 1 : 0);
    }
    return crashed;
}

// The standard circle: the rider holds a lean of 0.35 rad at 30 mph.
bool ride_circle(Lab &lab)
{
    Ride ride = start_ride(lab);
    settle(lab, ride);
    accelerate(lab, ride, 30, 30);
    double radius = -1;
    Bike *b = ride.bike;
    double yaw_sum = 0, speed_sum = 0;
    int samples = 0;
    double t0 = ride.seconds;
    while (!ride.crashed && ride.seconds - t0 < 12) {
        hold_speed(b, 30);
        // The lean target ramps from 0 to -0.35 rad over the first 2 s, so it is -0.175 at 1 s.
        // Steering pushes the lean toward the target.
        double target = -0.35 * fmin(1, (ride.seconds - t0) / 2);
        bike_set_steer(b, (float)(0.1 + 3 * (bike_lean_angle(b) - target)));
        tick(lab, ride);
        // Only the last 4 of the 12 s are sampled, after the turn has had time to settle.
        if (ride.seconds - t0 > 8) {
            const dReal *w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
            const dReal *lv = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
            yaw_sum += w[1];
            speed_sum += hypot(lv[0], lv[2]);
            samples++;
        }
    }
    // Both sums cover the same samples, so their ratio is mean speed over mean yaw rate: 44 ft/s
    // at 0.5 rad/s gives an 88 ft radius. A yaw that is near zero leaves the radius at -1.
    if (samples && fabs(yaw_sum) > 1e-9)
        radius = fabs(speed_sum / yaw_sum);
    printf("turn_speed_mph=%.2f\n", samples ? speed_sum / samples / MPH : 0.0);
    printf("turn_radius_ft_at_30mph=%.1f\n", radius);
    bool crashed = ride.crashed;
    end_ride(ride);
    return crashed;
}

// A held steering input at a held speed: the settled lean and radius against
// the lean that physics asks for, atan(v^2 / (g r)).
// Seconds the input is held (--seconds); the figures come from the last 4.
double turn_seconds = 12;

// Figures come from the last 4 s of the held input. Lean extremes bound the spread, and the two 2
// s halves give the drift.
void ride_turn(Lab &lab, double mph, double steer)
{
    Ride ride = start_ride(lab);
    settle(lab, ride);
    Bike *b = ride.bike;
    accelerate(lab, ride, mph, 30);
    double t0 = ride.seconds;
    // Ride straight a moment at the speed, then hold the input 12 s.
    while (!ride.crashed && ride.seconds - t0 < 1) {
        hold_speed(b, mph);
        bike_set_steer(b, 0);
        tick(lab, ride);
    }
    double lean_sum = 0, yaw_sum = 0, speed_sum = 0, max_lean = 0, lean_min = 1e9, lean_max = -1e9;
    double early_sum = 0, late_sum = 0;
    int early_samples = 0, late_samples = 0;
    int samples = 0;
    bool fell = ride.crashed;
    t0 = ride.seconds;
    // `turn_seconds` is at least 5 when set by --seconds.
    while (!ride.crashed && ride.seconds - t0 < turn_seconds) {
        hold_speed(b, mph);
        bike_set_steer(b, (float)steer);
        tick(lab, ride);
        double lean = bike_lean_angle(b);
        if (lap_trace && sim_race.tick % 64 == 0)
            fprintf(stderr, "t=%.1f lean_deg=%.2f mph=%.1f yaw=%.3f roll_rate=%.3f hinge_deg=%.2f\n", ride.seconds - t0,
                    lean * 180 / M_PI, bike_speed_mph(b), dBodyGetAngularVel(b->bodies[BODY_FRAME])[1],
                    bike_roll_rate(b), dJointGetHingeAngle(b->joints[JOINT_STEER]) * 180 / M_PI);
        max_lean = fmax(max_lean, fabs(lean));
        // A lean past 1.3 rad, about 74 degrees, counts as a fall even without a crash.
        if (fabs(lean) > 1.3)
            fell = true;
        // For the default 12 s, seconds 8 to 10 feed the early mean and 10 to 12 the late one.
        if (ride.seconds - t0 > turn_seconds - 4) {
            const dReal *w = dBodyGetAngularVel(b->bodies[BODY_FRAME]);
            const dReal *lv = dBodyGetLinearVel(b->bodies[BODY_FRAME]);
            lean_sum += lean;
            if (ride.seconds - t0 > turn_seconds - 2)
                late_sum += lean, late_samples++;
            else
                early_sum += lean, early_samples++;
            lean_min = fmin(lean_min, lean);
            lean_max = fmax(lean_max, lean);
            yaw_sum += w[1];
            speed_sum += hypot(lv[0], lv[2]);
            samples++;
        }
    }
    fell = fell || ride.crashed;
    double lean = samples ? lean_sum / samples : 0;
    double speed = samples ? speed_sum / samples : 0;
    double radius = samples && fabs(yaw_sum) > 1e-9 ? fabs(speed_sum / yaw_sum) : -1;
    // With g = 32 ft/s², 44 ft/s on a 121 ft radius gives atan(1936/3872) = atan(0.5), or 26.6
    // degrees.
    double predicted = radius > 0 ? atan(speed * speed / (32 * radius)) : 0;
    // Steady: no fall, the lean stayed within a 3-degree band over the last
    // 4 s, and its mean moved less than 0.5 degrees a second between the two
    // halves of that span (a slowly tightening turn is not steady).
    double spread = samples ? (lean_max - lean_min) * 180 / M_PI : 0;
    // The centres of the two halves are 2 s apart, so the difference of their means divided by 2
    // is a rate in degrees per second.
    double drift = early_samples && late_samples
                       ? fabs(late_sum / late_samples - early_sum / early_samples) * 180 / M_PI / 2
                       : 0;
    bool steady = !fell && samples && spread < 3 && drift < 0.5;
    printf("turn_mph=%.2f\n", speed / MPH);
    printf("turn_steer=%.3f\n", steer);
    printf("settled_lean_deg=%.2f\n", fabs(lean) * 180 / M_PI);
    printf("turn_radius_ft=%.1f\n", radius);
    printf("predicted_lean_deg=%.2f\n", predicted * 180 / M_PI);
    printf("max_lean_deg=%.2f\n", max_lean * 180 / M_PI);
    printf("lean_spread_deg=%.2f\n", spread);
    printf("lean_drift_deg_per_s=%.2f\n", drift);
    printf("steady=%d\n", steady ? 1 : 0);
    printf("fell=%d\n", fell ? 1 : 0);
    end_ride(ride);
}

// A drop from `ft` above flat ground at `mph`: the largest suspension travel
// as a share of its travel (1 = at the stop).
void ride_drop(Lab &lab, double ft, double mph)
{
    // No settle here: the bike starts in the air and the clock starts at the drop.
    Ride ride = start_ride(lab);
    Bike *b = ride.bike;
    double v = mph * MPH;
    bike_translate(b, 0, ft, 0);
    double heading = lab.heading;
    // Every body is given the ride's velocity along the heading. A heading of 0 gives vx = 0 and
    // vz = -v.
    double vx = -sin(heading) * v, vz = -cos(heading) * v;
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetLinearVel(b->bodies[i], vx, 0, vz);
    // The rider has been moving so: no jolt from the start itself.
    for (float *ring : b->rider_velocity_ring)
        ring[0] = (float)vx, ring[1] = 0, ring[2] = (float)vz;
    // Wheels rolling at the speed they land with.
    double xa[3], ya[3], za[3];
    frame_axes(b, xa, ya, za);
    const BikeModel &m = b->model;
    // Spin about the frame's x axis at -v over the tyre's outer radius, matching the ground speed
    // on landing.
    double wf = -v / (m.front_tyre_major_radius + m.front_tyre_minor_radius);
    double wr = -v / (m.rear_tyre_major_radius + m.rear_tyre_minor_radius);
    dBodySetAngularVel(b->bodies[BODY_FRONT_WHEEL], xa[0] * wf, xa[1] * wf, xa[2] * wf);
    dBodySetAngularVel(b->bodies[BODY_REAR_WHEEL], xa[0] * wr, xa[1] * wr, xa[2] * wr);
    double fork = 0, swingarm = 0;
    // A fall from `ft` takes sqrt(2 ft/32) = sqrt(ft/16) s. A 16 ft drop lands after 1 s, and the
    // run goes on to 5 s so the suspension can rebound.
    while (ride.seconds < 4 + sqrt(ft / 16)) {
        hold_speed(b, mph);
        tick(lab, ride);
        // Compression is read as the negated slider position and pivot angle, each divided by the
        // model's travel, so 1 means full travel.
        fork = fmax(fork, -dJointGetSliderPosition(b->joints[JOINT_FORK]) / m.fork_travel);
        swingarm = fmax(swingarm, -dJointGetHingeAngle(b->joints[JOINT_PIVOT]) / m.swingarm_travel);
    }
    printf("drop_ft=%.2f\n", ft);
    printf("drop_mph=%.2f\n", mph);
    printf("max_fork_travel_ratio=%.3f\n", fork);
    printf("max_swingarm_travel_ratio=%.3f\n", swingarm);
    printf("crashed=%d\n", ride.crashed ? 1 : 0);
    end_ride(ride);
}

// Laps of the track's gates by the key-pressing rider.
bool realign_toward_history(const Bike *, double target[3]);
// The gate history of the lap ride. The realign hook reads it, since that hook is given only the
// bike.
GateHistory lap_history;

// Gives the realigned bike the position of the checkpoint that gate_at_position finds for the
// number of gates passed. It returns false, with no target, when that lookup is negative.
bool realign_toward_history(const Bike *, double target[3])
{
    int c = gate_at_position(lap_history.passed);
    if (c < 0)
        return false;
    const Checkpoint &g = track.gates.checkpoints[c];
    target[0] = g.x, target[1] = g.y, target[2] = g.z;
    return true;
}

// --lap-limit: seconds allowed per lap before the ride is given up.
double lap_seconds_limit = 240;

// The return value is the exit status: 1 when the track has no gates or no normal lap. A ride that
// does not finish still returns 0.
int ride_laps(Lab &lab, int laps)
{
    if (track.gates.checkpoints.empty() || track.gates.normal_lap <= 0) {
        fprintf(stderr, "zorvex-bikelab: the track has no timing gates\n");
        return 1;
    }
    Ride ride = start_ride(lab);
    // Installed after start_ride, because start_ride resets the race state.
    sim_race.realign_target = realign_toward_history;
    reset_gate_history(&lap_history);
    KeyRider rider;
    key_rider_reset(&rider);
    Bike *b = ride.bike;
    settle(lab, ride);
    // Set after settling, so lap times count from the settled bike.
    sim_race.start_tick = sim_race.tick;
    int done = 0;
    // The overall time limit is the per-lap limit times the laps, so 3 laps at 240 s allow 720 s.
    double limit = lap_seconds_limit * laps;
    while (ride.seconds < limit && done < laps) {
        key_rider_tick(&rider, b, lab.terrain, &lap_history);
        tick(lab, ride);
        const dReal *p = dBodyGetPosition(b->bodies[BODY_FRAME]);
        check_gates(&lap_history, (float)p[0], (float)p[1], (float)p[2], sim_race.tick);
        // `done` is recomputed from the history after each tick and ends the loop once it reaches
        // `laps`.
        done = lap_of(&lap_history, nullptr);
        if (lap_trace && sim_race.tick % 64 == 0) {
            int c = gate_at_position(lap_history.passed);
            const Checkpoint &g = track.gates.checkpoints[c];
            fprintf(stderr, "t=%.1f pos=%.0f,%.1f,%.0f mph=%.1f gate=%d(%d) at %.0f,%.0f r=%.0f d=%.0f lean=%.2f crash=%d keys=%d%d%d%d%d%d want=%.0f/%.2f hinge=%.2f depth=%.2f,%.2f sit=%.2f steer=%.1f rec=%.0f\n",
                    ride.seconds, p[0], p[1], p[2], bike_speed_mph(b), lap_history.passed, c, g.x, g.z, g.radius,
                    hypot(g.x - p[0], g.z - p[2]), bike_lean_angle(b), b->crash_timer, rider.down[0], rider.down[1],
                    rider.down[2], rider.down[3], rider.down[4], rider.down[5], rider.target_mph, rider.wanted_lean, dJointGetHingeAngle(b->joints[JOINT_STEER]), b->wheels[0].depth, b->wheels[1].depth, b->sit, b->steer, b->recover_timer);
        }
    }
    // A lap that was not completed prints -1.
    for (int k = 1; k <= laps; k++)
        printf("lap_%d_s=%.2f\n", k, k <= done ? lap_time(&lap_history, k, sim_race.start_tick) : -1.0);
    printf("laps_completed=%d\n", done);
    printf("gates_passed=%d\n", lap_history.passed);
    printf("crashes=%d\n", ride.crashes);
    printf("finished=%d\n", done >= laps ? 1 : 0);
    end_ride(ride);
    return 0;
}

// Each line is split at its first '=', and trailing newline and carriage-return characters are cut
// from the value. Lines without '=' are skipped. Only a file that cannot be opened gives false.
bool read_setup_file(BikeSetupItems *setup, const char *path)
{
    DataStream *s = stream_open(path, "r");
    if (!s)
        return false;
    char line[1024];
    while (stream_gets(s, line, sizeof line)) {
        char *eq = strchr(line, '=');
        if (!eq)
            continue;
        *eq = 0;
        char *value = eq + 1;
        size_t n = strlen(value);
        while (n && (value[n - 1] == '\n' || value[n - 1] == '\r'))
            value[--n] = 0;
        read_setup_key(setup, line, value);
    }
    stream_close(s);
    return true;
}

void usage()
{
    fprintf(stderr,
            "usage: zorvex-bikelab [--track DIR] [--bike NAME] [--auto-shift] [--setup FILE] [--stability N]\n"
            "                      [--arcade yes|no] [--ride accel|brake|turn|drop|lap] [--mph V] [--steer S]\n"
            "                      [--ft H] [--laps N] [--seconds S] [--lap-limit S] [--trace]\n");
}

}  // namespace

int main(int argc, char **argv)
{
    // Lab is kept on the heap and owned for the whole run.
    auto lab_owner = std::make_unique<Lab>();
    Lab &lab = *lab_owner;
    lab.terrain = nullptr;
    lab.start[0] = lab.start[1] = lab.start[2] = 0;
    lab.heading = 0;
    lab.model = "crf450(2013)";
    lab.auto_shift = false;
    lab.use_setup = false;
    bike_setup_defaults(&lab.setup);
    const char *track_arg = nullptr, *setup_file = nullptr, *ride = nullptr;
    int stability = -1, arcade = -1, laps = 3;
    double mph = 30, steer = 0.05, ft = 10;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // Options that take a value match only when a value follows. Otherwise they fall through
        // to the usage error.
        bool has = i + 1 < argc;
        if (!strcmp(a, "--track") && has)
            track_arg = argv[++i];
        else if (!strcmp(a, "--bike") && has) {
            // The game rides a stand-in for an unknown model; a lab measuring the wrong bike would mislead.
            bool fell_back = false;
            // The name is checked before it is taken. Exit status 2 is shared with the other
            // argument errors.
            lookup_bike_model(argv[i + 1], &fell_back);
            if (fell_back) {
                fprintf(stderr, "zorvex-bikelab: there is no bike model '%s'\n", argv[i + 1]);
                return 2;
            }
            lab.model = argv[++i];
        }
        else if (!strcmp(a, "--auto-shift"))
            lab.auto_shift = true;
        else if (!strcmp(a, "--setup") && has)
            setup_file = argv[++i];
        else if (!strcmp(a, "--stability") && has)
            stability = atoi(argv[++i]);
        else if (!strcmp(a, "--arcade") && has) {
            const char *v = argv[++i];
            if (strcmp(v, "yes") && strcmp(v, "no")) {
                usage();
                return 2;
            }
            // `arcade` stays -1 unless --arcade was given, so an unset option never changes the
            // setup.
            arcade = !strcmp(v, "yes");
        } else if (!strcmp(a, "--ride") && has)
            ride = argv[++i];
        else if (!strcmp(a, "--mph") && has)
            mph = atof(argv[++i]);
        else if (!strcmp(a, "--steer") && has)
            steer = atof(argv[++i]);
        else if (!strcmp(a, "--ft") && has)
            ft = atof(argv[++i]);
        else if (!strcmp(a, "--laps") && has)
            laps = atoi(argv[++i]);
        else if (!strcmp(a, "--seconds") && has)
            turn_seconds = fmax(5, atof(argv[++i]));
        else if (!strcmp(a, "--lap-limit") && has)
            lap_seconds_limit = fmax(10, atof(argv[++i]));
        else if (!strcmp(a, "--trace"))
            lap_trace = true;
        else {
            usage();
            return 2;
        }
    }
    // The ride name is checked before any loading, so a typo fails without building terrain.
    if (ride && strcmp(ride, "accel") && strcmp(ride, "brake") && strcmp(ride, "turn") && strcmp(ride, "drop") &&
        strcmp(ride, "lap")) {
        usage();
        return 2;
    }
    // A setup as at start-up: the items' defaults, the Stability rule, then
    // the file and the options over them.
    if (setup_file || stability >= 0 || arcade >= 0) {
        lab.use_setup = true;
        // The Stability rule is applied with the default stability, then the file, --stability and
        // --arcade override it in that order.
        apply_stability(&lab.setup, (int)lab.setup.numbers[SETUP_STABILITY]);
        if (setup_file && !read_setup_file(&lab.setup, setup_file)) {
            fprintf(stderr, "zorvex-bikelab: cannot read the setup %s\n", setup_file);
            return 1;
        }
        if (stability >= 0) {
            char value[32];
            snprintf(value, sizeof value, "%d", stability);
            read_setup_key(&lab.setup, "stability", value);
        }
        if (arcade >= 0)
            read_setup_key(&lab.setup, "arcade", arcade ? "Yes" : "No");
    }
    auto terrain = std::make_unique<Terrain>();
    if (track_arg) {
        // A directory on disk, else a track of the data set ("rabbithill").
        struct stat info;
        std::string path = track_arg;
        // A name that is not an existing directory is looked up in the data set through the '@'
        // prefix, and a trailing '/' is added before the file names are appended.
        if (path[0] != '@' && (stat(track_arg, &info) != 0 || !S_ISDIR(info.st_mode)))
            path = "@" + path;
        if (path.back() != '/')
            path += '/';
        if (!load_terrain(terrain.get(), path.c_str(), TEXTURE_METHOD_COPY)) {
            fprintf(stderr, "zorvex-bikelab: cannot load the terrain of %s\n", track_arg);
            return 1;
        }
        // On the first starting position with its heading; a track without
        // gates is ridden from its centre toward -z.
        double centre = terrain->extent / 2;
        lab.start[0] = centre, lab.start[2] = centre;
        // The timing gates must be read before the start positions are checked. The lap ride also
        // uses these gates.
        read_timing_gates((path + "timing_gates").c_str());
        if (!track.gates.starts.empty()) {
            const StartPosition &s = track.gates.starts[0];
            lab.start[0] = s.x, lab.start[2] = s.z;
            lab.heading = s.heading;
        }
        // The bike starts on the ground at the start point.
        lab.start[1] = terrain_height_at(terrain.get(), (float)lab.start[0], (float)lab.start[2]);
    } else if (!flat_test_ground(terrain.get())) {
        fprintf(stderr, "zorvex-bikelab: cannot make the test ground\n");
        return 1;
    }
    lab.terrain = terrain.get();
    if (!sim_world_create()) {
        fprintf(stderr, "zorvex-bikelab: cannot create the dynamics world\n");
        return 1;
    }
    const BikeModel *model = find_bike_model(lab.model.c_str());
    // The model's own name replaces the requested one for the printed `bike=` line and every ride.
    lab.model = model->name;
    printf("bike=%s\n", model->name);
    int status = 0;
    // With no --ride, the accel, brake and circle rides run in turn, each in a new world, and
    // their crash flags are combined.
    if (!ride) {
        bool crashed_accel = ride_accel(lab, false);
        bool crashed_brake = ride_brake(lab, false);
        bool crashed_turn = ride_circle(lab);
        printf("crashed_zero_to_60=%d\n", crashed_accel ? 1 : 0);
        printf("crashed_brake=%d\n", crashed_brake ? 1 : 0);
        printf("crashed_turn=%d\n", crashed_turn ? 1 : 0);
        printf("crashed=%d\n", (crashed_accel || crashed_brake || crashed_turn) ? 1 : 0);
    } else if (!strcmp(ride, "accel")) {
        ride_accel(lab, true);
    } else if (!strcmp(ride, "brake")) {
        ride_brake(lab, true);
    } else if (!strcmp(ride, "turn")) {
        ride_turn(lab, mph, steer);
    } else if (!strcmp(ride, "drop")) {
        ride_drop(lab, ft, mph);
    } else {
        // The lap ride on the flat ground has no gates, so it is refused with status 2.
        if (!track_arg) {
            fprintf(stderr, "zorvex-bikelab: the lap ride needs --track\n");
            status = 2;
        } else {
            status = ride_laps(lab, laps);
        }
    }
    // Each ride builds its own world in start_ride, so this removes whichever world is left.
    sim_world_destroy();
    return status;
}
