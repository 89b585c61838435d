// Spectator cameras: the smoothed ground height that keeps them out of the
// terrain, the chase camera with its orbit, the aiming TV cameras with the
// free camera's dolly. No drawing: the poses go to the scene, which also
// holds the "Field Of View" (scene_settings).
#pragma once
#include "track/furniture.h"  // TrackCamera, the aiming camera's record

struct Terrain;
struct Bike;
struct LoopState;

// Per process: the camera items of the options menu (their defaults until
// the configuration file sets them).
struct CameraSettings {
    int rigid_chase = 0;             // "Rigid 3rd person camera"
    double chase_distance = 10;      // "3rd Person Distance"
    double chase_height = 5;         // "3rd Person Height"
    double chase_target[3] = {0, 2.52, 0.52};  // "--chase-center", chassis coordinates
};
extern CameraSettings camera_settings;

// A camera for the scene: position and rotation (row-major; column 0 right,
// 1 up, 2 backward: it looks along minus the third column).
struct CameraPose {
    double position[3];
    double matrix[9];
    double fov;
};

// Weighted mean of the terrain heights around (x, z): full weight inside
// `radius`, falling to 0 over one grid cell beyond it.
double terrain_mean_height(const Terrain *terrain, double x, double z, double radius);

// The chase camera from its inputs (headless, testable): T the target point
// in the world, A the horizontal heading (negative chassis third axis),
// v the chassis velocity. `local`: following the local player (else the
// orbit of `orbit_angle`, `orbit_distance`, `orbit_height`).
struct ChaseInputs {
    double target[3];
    double heading[3];
    double velocity[3];
    bool local;
    double orbit_angle, orbit_distance, orbit_height;
};
void chase_camera(const ChaseInputs &in, const CameraSettings &settings, double fov, const Terrain *terrain,
                  CameraPose *pose);

// The chase camera for a bike; `local` as above, the orbit from the loop.
void update_chase_camera(const Bike *bike, bool local, const LoopState *state, const Terrain *terrain,
                         CameraPose *pose);

// One tick of an aiming camera. `controls` are the loop's nine control
// values (steer and shift in manual mode); `automatic` follows the target.
// `switched`: the camera was just chosen, so it takes the target's angles.
void aim_camera(TrackCamera *camera, const float *controls, bool automatic, const double target[3],
                const double velocity[3], bool switched);

// The camera pose a TV or free camera draws from.
void aim_camera_pose(const TrackCamera &camera, CameraPose *pose);

// Per process: the TV view's free camera, its dolly and the automatic
// following flag. Following starts on: the TV view then works as a
// broadcast, the camera of the followed rider's gate turned on him; off
// (the sit/dab control toggles it), the chosen camera is aimed by hand and
// choice -1 is the free camera.
struct TvState {
    TrackCamera free_camera = {0, 0, 0, 0, 0, 0, 0, 90, 0};
    double dolly_speed = 0;
    bool automatic = true;
    int shown_camera = -2;  // the camera aimed last tick; a change means "switched"
    // The rider and the loop time of the last TV tick: entering the view, or
    // another rider, takes the camera afresh (it turns to him at once).
    int followed = -1;
    double last_tick_time = -1;
};
extern TvState tv_state;

// Inputs of one TV tick.
struct TvInputs {
    const float *controls;     // the nine control values
    bool toggle_automatic;     // control 6 rose through 0.5
    int passed;                // gates the followed bike has passed
    double target[3];          // its chassis position
    double velocity[3];        // zero while paused
    // Following the local player: the cameras follow him whatever the
    // flag says (his keys ride the bike, not the camera).
    bool broadcast;
};
// One tick of the TV view: while following, the camera of the gate the
// bike passed becomes the choice (also from -1, the loop's "automatic");
// the chosen camera (or the free one for -1) is aimed; throttle and front
// brake zoom a track camera in and out, or move the free camera's dolly.
// `choice` is the loop's TV camera choice and may change.
void tv_camera_tick(TvState *tv, int *choice, const TvInputs &in, const Terrain *terrain);
// The camera the TV view draws from now.
const TrackCamera *tv_current_camera(const TvState *tv, int choice);
