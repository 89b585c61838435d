// Spectator cameras: smoothed ground height, chase and orbit camera, the
// aiming TV cameras and the free camera's dolly.
#include "core/cameras.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/main_loop.h"
#include "render/scene.h"
#include "sim/bike.h"
#include "sim/sim_math.h"
#include "track/terrain.h"
#include "track/timing_gates.h"
#include "track/track.h"

// Read by update_chase_camera for the chase distance, height, target point and rigid flag.
CameraSettings camera_settings;
TvState tv_state;

namespace {

constexpr double PI = std::numbers::pi;

double wrap_angle(double a)
{
    // std::remainder keeps the angle within [-PI, PI]; for example, 3*PI/2 becomes -PI/2.
    return std::remainder(a, 2 * PI);
}

// Looking from `eye` at `target` with the world vertical as up.
void look_at(const double eye[3], const double target[3], double matrix[9])
{
    // back points from the target to the eye; when the eye sits on the target, it falls back to
    // +z.
    double back[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    if (normalise3(back) == 0)
        back[2] = 1;
    // (back z, 0, -back x) is level and at right angles to back, so the camera never rolls.
    double right[3] = {back[2], 0, -back[0]};
    if (normalise3(right) == 0)
        right[0] = 1;  // straight down or up: any level axis
    double up[3];
    cross3(back, right, up);
    // The columns of the matrix are the camera's right, up and back axes.
    for (int r = 0; r < 3; r++) {
        matrix[r * 3 + 0] = right[r];
        matrix[r * 3 + 1] = up[r];
        matrix[r * 3 + 2] = back[r];
    }
}

// Moves `rate` toward `wanted` by at most `step`.
double approach(double rate, double wanted, double step)
{
    // For example, rate 0, wanted 5 and step 0.1 give 0.1, so a rate reaches its target over
    // several ticks.
    double d = wanted - rate;
    return rate + std::clamp(d, -step, step);
}

bool same_sign(double a, double b)
{
    // Zero counts as neither sign, so a zero rate or error never gives a match.
    return (a > 0 && b > 0) || (a < 0 && b < 0);
}

} // namespace

// Returns a weighted mean of grid heights around (x, z). Points within radius have full weight,
// which then falls linearly to zero over one more spacing.
double terrain_mean_height(const Terrain *terrain, double x, double z, double radius)
{
    // A null terrain or an empty grid gives height 0.
    if (!terrain || terrain->grid_size < 1)
        return 0;
    double c = terrain->spacing;
    int last = terrain->grid_size - 1;
    auto index = [last](double v) { return std::clamp((int)v, 0, last); };
    // Indices far outside the grid are clamped before the conversion.
    auto grid = [c](double v) { return std::clamp(v / c, -1e9, 1e9); };
    // This is the box of grid indices that covers the circle, clamped to the grid.
    int i0 = index(std::floor(grid(x - radius))), i1 = index(std::ceil(grid(x + radius)));
    int j0 = index(std::floor(grid(z - radius))), j1 = index(std::ceil(grid(z + radius)));
    double sum = 0, weights = 0;
    const float *h = terrain->heights.data();
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            double dx = i * c - x, dz = j * c - z;
            double d = std::sqrt(dx * dx + dz * dz);
            // For example, with radius 10 and spacing 2, a point at d = 11 weighs (12 - 11) / 2 =
            // 0.5.
            double w = d < radius ? 1 : (d < radius + c ? (radius + c - d) / c : 0);
            sum += w * h[(size_t)j * (size_t)terrain->grid_size + (size_t)i];
            weights += w;
        }
    if (weights > 0)
        return sum / weights;
    // When no point has weight, as when the box was clamped away from (x, z), the height of its
    // first corner is used.
    return h[(size_t)j0 * (size_t)terrain->grid_size + (size_t)i0];
}

void chase_camera(const ChaseInputs &in, const CameraSettings &settings, double fov, const Terrain *terrain,
                  CameraPose *pose)
{
    const double *t = in.target;
    double eye[3];
    if (in.local) {
        double a[3] = {in.heading[0], 0, in.heading[2]};
        double d[3] = {a[0], 0, a[2]};
        if (!settings.rigid_chase) {
            double v[3] = {in.velocity[0], 0, in.velocity[2]};
            double s = length3(v);
            // At speed 30 or more, the camera trails the horizontal velocity. Below that, k blends
            // from heading to velocity, from 0 at speed 10 up to 1; for example, speed 20 gives k
            // = 0.5.
            if (s >= 30) {
                copy3(v, d);
            } else {
                double k = std::clamp((s - 10) * 0.05, 0.0, 1.0);
                for (int i = 0; i < 3; i++)
                    d[i] = a[i] + k * (v[i] - a[i]);
            }
        }
        if (normalise3(d) == 0)
            d[2] = -1;  // no heading at all: look north
        // The eye sits chase_distance behind the target along d, then chase_height above it.
        for (int i = 0; i < 3; i++)
            eye[i] = t[i] - d[i] * settings.chase_distance;
        eye[1] = t[1] + settings.chase_height;
    } else {
        // Orbit mode places the eye on a circle of orbit_distance around the target at
        // orbit_angle.
        double o[3] = {std::sin(in.orbit_angle), 0, std::cos(in.orbit_angle)};
        for (int i = 0; i < 3; i++)
            eye[i] = t[i] + o[i] * in.orbit_distance;
        eye[1] = t[1] + in.orbit_height;
    }
    // The eye is kept at least 5 above the mean ground within 10 of it, so it cannot sink below a
    // hill.
    if (terrain)
        eye[1] = std::max(eye[1], terrain_mean_height(terrain, eye[0], eye[2], 10) + 5);
    copy3(eye, pose->position);
    look_at(eye, t, pose->matrix);
    pose->fov = fov;
}

void update_chase_camera(const Bike *bike, bool local, const LoopState *state, const Terrain *terrain,
                         CameraPose *pose)
{
    dBodyID frame = bike_frame_body(bike);
    const double *c = camera_settings.chase_target;
    dVector3 t;
    // The chase target is a point given in the frame body's coordinates and turned into world
    // coordinates.
    dBodyGetRelPointPos(frame, c[0], c[1], c[2], t);
    const dReal *r = dBodyGetRotation(frame);
    const dReal *v = dBodyGetLinearVel(frame);
    ChaseInputs in = {};
    for (int i = 0; i < 3; i++) {
        in.target[i] = t[i];
        // ODE rotations are stored as rows of four, so r[i*4+2] is the body z axis. Its negation
        // is taken as the heading.
        in.heading[i] = -r[i * 4 + 2];
        in.velocity[i] = v[i];
    }
    in.local = local;
    in.orbit_angle = state->orbit_angle;
    in.orbit_distance = state->orbit_distance;
    in.orbit_height = state->orbit_height;
    chase_camera(in, camera_settings, scene_settings.field_of_view, terrain, pose);
}

void aim_camera(TrackCamera *cam, const float *controls, bool automatic, const double target[3],
                const double velocity[3], bool switched)
{
    // e, PI times a step, is the most that a turn rate may change in one tick.
    const double t = SIM_STEP, e = PI * t;
    double wanted_yaw_rate, wanted_pitch_rate, ref_yaw, ref_pitch;
    if (automatic) {
        double p[3] = {target[0], target[1], target[2]};
        // q is the target one step ahead. The angle change from p to q, divided by t, is the
        // target's turn rate as seen from the camera, clamped to ±2*PI.
        double q[3] = {target[0] + velocity[0] * t, target[1] + velocity[1] * t, target[2] + velocity[2] * t};
        auto yaw_to = [cam](const double *x) { return std::atan2(x[0] - cam->x, x[2] - cam->z); };
        auto pitch_to = [cam](const double *x) {
            double dx = x[0] - cam->x, dz = x[2] - cam->z;
            return std::atan2(x[1] - cam->y, std::sqrt(dx * dx + dz * dz));
        };
        double a0 = yaw_to(p);
        double r = std::clamp(wrap_angle(yaw_to(q) - a0) / t, -2 * PI, 2 * PI);
        // On a switch the reference jumps onto the target, so the error starts at zero; otherwise
        // the camera corrects from where it points.
        ref_yaw = switched ? a0 : cam->yaw;
        double error = std::clamp(wrap_angle(a0 - ref_yaw), -PI / 2, PI / 2);
        // The target's own turn rate is added only when it turns the same way as the error, so the
        // camera leads and never overshoots back.
        wanted_yaw_rate = error + (same_sign(r, error) ? r : 0);

        double p0 = pitch_to(p);
        double f = std::clamp((pitch_to(q) - p0) / t, -2 * PI, 2 * PI);
        ref_pitch = switched ? p0 : cam->pitch;
        double pitch_error = p0 - ref_pitch;
        wanted_pitch_rate = (same_sign(f, pitch_error) ? f : 0) + pitch_error * PI / 4;
        // A switched camera takes the wanted rates at once instead of ramping to them.
        if (switched) {
            cam->yaw_rate = (float)wanted_yaw_rate;
            cam->pitch_rate = (float)wanted_pitch_rate;
        }
        if (cam->framing > 0) {
            double dx = p[0] - cam->x, dy = p[1] - cam->y, dz = p[2] - cam->z;
            double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            double zoom = std::atan2((double)cam->framing, distance) * 114.59155902616465;
            if (switched) {
                cam->fov = (float)zoom;
            } else {
                double diff = zoom - cam->fov;
                // The field of view eases toward the zoom by a step that grows with the gap, so
                // large gaps close faster.
                double step = t * (2 * std::fabs(diff) + 1);
                cam->fov = (float)(cam->fov + std::clamp(diff, -step, step));
            }
        }
    } else {
        // Manual aiming turns the steer and shift controls into wanted turn rates.
        wanted_yaw_rate = controls[CONTROL_STEER] * 1.1780972450961724;
        wanted_pitch_rate = controls[CONTROL_SHIFT] * PI / 4;
        ref_yaw = cam->yaw;
        ref_pitch = cam->pitch;
    }
    cam->yaw_rate = (float)approach(cam->yaw_rate, wanted_yaw_rate, e);
    cam->pitch_rate = (float)approach(cam->pitch_rate, wanted_pitch_rate, e);
    // Yaw is wrapped and pitch is clamped to straight up or down, so neither one builds up without
    // bound.
    cam->yaw = (float)wrap_angle(ref_yaw + t * cam->yaw_rate);
    cam->pitch = (float)std::clamp(ref_pitch + t * cam->pitch_rate, -PI / 2, PI / 2);
}

void aim_camera_pose(const TrackCamera &cam, CameraPose *pose)
{
    pose->position[0] = cam.x, pose->position[1] = cam.y, pose->position[2] = cam.z;
    double cy = std::cos(cam.yaw), sy = std::sin(cam.yaw), cp = std::cos(cam.pitch), sp = std::sin(cam.pitch);
    // Looking along (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
    double back[3] = {-sy * cp, -sp, -cy * cp};
    double right[3] = {-cy, 0, sy};
    double up[3];
    cross3(back, right, up);
    for (int r = 0; r < 3; r++) {
        pose->matrix[r * 3 + 0] = right[r];
        pose->matrix[r * 3 + 1] = up[r];
        pose->matrix[r * 3 + 2] = back[r];
    }
    pose->fov = cam.fov;
}

void tv_camera_tick(TvState *tv, int *choice, const TvInputs &in, const Terrain *terrain)
{
    if (in.toggle_automatic)
        tv->automatic = !tv->automatic;
    std::vector<TrackCamera> &cameras = track.furniture.cameras;
    const GateTables &gates = track.gates;
    // A choice past the end moves to the last camera; with no cameras it becomes -1, the free
    // camera.
    if (*choice >= (int)cameras.size())
        *choice = (int)cameras.size() - 1;
    bool switched = false;
    bool automatic = tv->automatic || in.broadcast;
    if (automatic && gates.normal_lap > 0) {
        int n = in.passed;
        // Gate counts past the first lap fold into the repeating lap. For example, with first_lap
        // 10 and normal_lap 6, passed 17 gives 10 + 7 % 6 = 11. The normal_lap > 0 test guards the
        // modulo.
        if (n >= gates.first_lap)
            n = gates.first_lap + (n - gates.first_lap) % gates.normal_lap;
        int gate = gate_at_position(n);
        // camera_by_gate is indexed only for gates 0 to 255; others choose no camera.
        int camera = gate >= 0 && gate < 256 ? track.furniture.camera_by_gate[gate] : -1;
        if (camera >= 0 && camera < (int)cameras.size() && camera != *choice) {
            *choice = camera;
            switched = true;
        }
    }
    if (*choice != tv->shown_camera)
        switched = true;  // a digit key chose it, or it is the first tick shown
    tv->shown_camera = *choice;
    // A negative choice aims the free camera kept in tv.
    TrackCamera *camera = *choice >= 0 ? &cameras[(size_t)*choice] : &tv->free_camera;
    aim_camera(camera, in.controls, automatic, in.target, in.velocity, switched);

    const double t = SIM_STEP;
    // A track camera zooms by the throttle (in) and the front brake (out).
    if (*choice >= 0) {
        double fov = camera->fov;
        // Each tick, throttle narrows the view by a factor of 1 - t and the brake widens it. The
        // return skips the dolly, which only the free camera uses.
        if (in.controls[CONTROL_THROTTLE] > 0.5f)
            fov *= 1 - t;
        if (in.controls[CONTROL_FRONT_BRAKE] > 0.5f)
            fov /= 1 - t;
        camera->fov = (float)std::clamp(fov, 2.0, 120.0);
        return;
    }

    TrackCamera &free = tv->free_camera;
    if (in.controls[CONTROL_THROTTLE] > 0.5f)
        tv->dolly_speed = std::min(tv->dolly_speed + 80 * t, 100.0);
    if (in.controls[CONTROL_FRONT_BRAKE] > 0.5f)
        tv->dolly_speed = std::max(tv->dolly_speed - 80 * t, -100.0);
    double decay = 60 * t;
    tv->dolly_speed = tv->dolly_speed > 0 ? std::max(tv->dolly_speed - decay, 0.0)
                                          : std::min(tv->dolly_speed + decay, 0.0);
    // The free camera moves along its look direction, then is kept 2 above the mean ground.
    if (std::fabs(tv->dolly_speed) > 0.0001) {
        double step = tv->dolly_speed * t;
        free.x += (float)(std::sin(free.yaw) * std::cos(free.pitch) * step);
        free.y += (float)(std::sin(free.pitch) * step);
        free.z += (float)(std::cos(free.yaw) * std::cos(free.pitch) * step);
        if (terrain)
            free.y = (float)std::max((double)free.y, terrain_mean_height(terrain, free.x, free.z, 10) + 2);
    }
    // The free camera always uses the scene's field of view; only track cameras zoom.
    free.fov = (float)scene_settings.field_of_view;
}

const TrackCamera *tv_current_camera(const TvState *tv, int choice)
{
    const std::vector<TrackCamera> &cameras = track.furniture.cameras;
    // An out-of-range choice returns the free camera instead of indexing past the vector.
    if (choice >= 0 && choice < (int)cameras.size())
        return &cameras[(size_t)choice];
    return &tv->free_camera;
}
