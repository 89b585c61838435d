// Spectator cameras: the smoothed ground height, the chase camera's height
// and direction, and aiming TV cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/cameras.h"
#include "core/main_loop.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr double PI = std::numbers::pi;

// A 5 x 5 grid (exponent 1) of spacing `c` with heights h(i, j).
template <typename Height>
Terrain grid(float c, Height h)
{
    Terrain t{};
    EXPECT_TRUE(terrain_allocate(&t, 1, c, 0, 100));
    for (int j = 0; j < t.grid_size; j++)
        for (int i = 0; i < t.grid_size; i++)
            t.heights[(size_t)j * t.grid_size + i] = (float)h(i, j);
    return t;
}

TEST(TerrainMeanHeight, WeightsFallOverOneCellBeyondTheRadius)
{
    Terrain t = grid(2, [](int i, int j) { return i * 10 + j; });
    // Radius 2 around grid point (2, 2): the point and its four neighbours at
    // distance 2 = r get weight 1, the diagonals at 2.83 get (r + c - d) / c.
    const double diagonal = (2 + 2 - std::sqrt(8.0)) / 2;
    double sum = 22 + 12 + 32 + 21 + 23, weights = 5;
    for (int h : {11, 13, 31, 33})
        sum += diagonal * h, weights += diagonal;
    EXPECT_NEAR(terrain_mean_height(&t, 4, 4, 2), sum / weights, 1e-9);
    // Weights symmetric about a grid point: a plane's mean is its middle.
    EXPECT_NEAR(terrain_mean_height(&t, 4, 4, 0.5), 22, 1e-9);
    // Off the grid the indices are clamped to its edge.
    EXPECT_NEAR(terrain_mean_height(&t, -100, -100, 0.5), 0, 1e-9);
    EXPECT_NEAR(terrain_mean_height(&t, 1000, 1000, 0.5), 44, 1e-9);
    // No weight at all: the height at the clamped corner of the search square.
    EXPECT_NEAR(terrain_mean_height(&t, 4, 2, -2), t.heights[(size_t)2 * 5 + 3], 1e-9);
    free_terrain(&t);
}

ChaseInputs chase_inputs(const double target[3], const double heading[3], const double velocity[3])
{
    ChaseInputs in{};
    for (int k = 0; k < 3; k++)
        in.target[k] = target[k], in.heading[k] = heading[k], in.velocity[k] = velocity[k];
    in.local = true;
    return in;
}

TEST(ChaseCamera, StaysFiveAboveTheSmoothedGroundOverASteepBank)
{
    // A bank rising 3 ft per ft toward -z, behind a bike riding toward +z.
    Terrain t = grid(10, [](int, int j) { return (4 - j) * 30; });
    const double target[3] = {20, 32.52, 30}, heading[3] = {0, 0, 1}, stopped[3] = {0, 0, 0};
    CameraSettings settings;
    CameraPose pose;
    chase_camera(chase_inputs(target, heading, stopped), settings, 110, &t, &pose);
    double ground = terrain_mean_height(&t, pose.position[0], pose.position[2], 10);
    EXPECT_NEAR(pose.position[2], 20, 1e-9);          // 10 behind
    EXPECT_NEAR(pose.position[1], ground + 5, 1e-9);  // far above the bike's 5 ft
    EXPECT_GT(pose.position[1], target[1] + settings.chase_height);
    // It still looks at the target: the back axis points from it to the camera.
    double back[3] = {pose.position[0] - target[0], pose.position[1] - target[1], pose.position[2] - target[2]};
    double length = std::sqrt(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(pose.matrix[k * 3 + 2], back[k] / length, 1e-9);
    EXPECT_NEAR(pose.matrix[1 * 3 + 0], 0, 1e-12);  // the right axis is level
    free_terrain(&t);
}

TEST(ChaseCamera, DirectionBlendsHeadingAndTravelBySpeed)
{
    const double target[3] = {0, 10, 0}, heading[3] = {0, 0, -1};
    CameraSettings settings;
    struct Case {
        double speed;
        double weight;  // of the travel direction
    };
    // Sliding sideways (+x) while heading north (-z).
    for (Case c : {Case{5, 0}, Case{10, 0}, Case{20, 0.5}, Case{29.9, 0.995}, Case{30, 1}, Case{50, 1}}) {
        const double velocity[3] = {c.speed, 0, 0};
        CameraPose pose;
        chase_camera(chase_inputs(target, heading, velocity), settings, 110, nullptr, &pose);
        // Below 30 the direction is A + t (v - A) with v the velocity itself.
        double d[3] = {heading[0] + c.weight * (velocity[0] - heading[0]), 0,
                       heading[2] + c.weight * (velocity[2] - heading[2])};
        if (c.speed >= 30)
            d[0] = velocity[0], d[2] = 0;
        double length = std::hypot(d[0], d[2]);
        EXPECT_NEAR(pose.position[0], -d[0] / length * 10, 1e-9) << c.speed;
        EXPECT_NEAR(pose.position[2], -d[2] / length * 10, 1e-9) << c.speed;
        EXPECT_NEAR(pose.position[1], 15, 1e-9);
    }
    // At 20 the blend is halfway: A + (v - A) / 2.
    const double v20[3] = {20, 0, 0};
    CameraPose pose;
    chase_camera(chase_inputs(target, heading, v20), settings, 110, nullptr, &pose);
    EXPECT_NEAR(std::atan2(-pose.position[0], pose.position[2]), std::atan2(10.0, 0.5), 1e-9);
    // The rigid camera ignores the travel.
    settings.rigid_chase = 1;
    chase_camera(chase_inputs(target, heading, v20), settings, 110, nullptr, &pose);
    EXPECT_NEAR(pose.position[0], 0, 1e-12);
    EXPECT_NEAR(pose.position[2], 10, 1e-12);
}

TEST(ChaseCamera, OrbitsOtherRiders)
{
    const double target[3] = {0, 10, 0}, heading[3] = {0, 0, -1}, velocity[3] = {40, 0, 0};
    ChaseInputs in = chase_inputs(target, heading, velocity);
    in.local = false;
    in.orbit_angle = PI / 2, in.orbit_distance = 8, in.orbit_height = 3;
    CameraPose pose;
    chase_camera(in, CameraSettings{}, 90, nullptr, &pose);
    EXPECT_NEAR(pose.position[0], 8, 1e-9);
    EXPECT_NEAR(pose.position[1], 13, 1e-9);
    EXPECT_NEAR(pose.position[2], 0, 1e-9);
    EXPECT_EQ(pose.fov, 90);
}

TrackCamera camera_at(float x, float y, float z)
{
    return TrackCamera{x, y, z, 0.3f, -0.2f, 0.5f, -0.1f, 40, 0};
}

TEST(AimCamera, FreshlySwitchedPointsStraightAtTheBike)
{
    const float controls[CONTROL_COUNT] = {};
    const double target[3] = {30, 5, -40}, still[3] = {0, 0, 0};
    TrackCamera cam = camera_at(0, 25, 0);
    aim_camera(&cam, controls, true, target, still, true);
    EXPECT_NEAR(cam.yaw, std::atan2(30.0, -40.0), 1e-6);
    EXPECT_NEAR(cam.pitch, std::atan2(-20.0, 50.0), 1e-6);

    // A moving bike: the camera starts from the target angles and leads by one tick's turn.
    const double moving[3] = {0, 0, 60};
    TrackCamera lead = camera_at(0, 25, 0);
    aim_camera(&lead, controls, true, target, moving, true);
    EXPECT_NEAR(lead.yaw, std::atan2(30.0, -40.0), 2 * PI * SIM_STEP * SIM_STEP + 1e-6);

    // Not switched, it turns from where it pointed, at most pi per second faster each tick.
    TrackCamera slow = camera_at(0, 25, 0);
    slow.yaw_rate = 0;
    aim_camera(&slow, controls, true, target, still, false);
    EXPECT_NEAR(slow.yaw_rate, PI * SIM_STEP, 1e-6);
}

TEST(AimCamera, NoAutomaticZoomLeavesTheFieldOfView)
{
    const float controls[CONTROL_COUNT] = {};
    const double target[3] = {100, 0, 100}, velocity[3] = {10, 0, -5};
    for (bool switched : {true, false}) {
        TrackCamera cam = camera_at(0, 10, 0);
        for (int tick = 0; tick < 50; tick++)
            aim_camera(&cam, controls, true, target, velocity, switched && tick == 0);
        EXPECT_EQ(cam.fov, 40) << switched;
    }
    // With a framing size the zoom frames it: at once when switched.
    TrackCamera cam = camera_at(0, 0, 0);
    cam.framing = 10;
    const double ahead[3] = {0, 0, 100}, still[3] = {0, 0, 0};
    aim_camera(&cam, controls, true, ahead, still, true);
    EXPECT_NEAR(cam.fov, std::atan2(10.0, 100.0) * 114.59155902616465, 1e-4);
}

TEST(AimCamera, ManualSteersByTheControls)
{
    float controls[CONTROL_COUNT] = {};
    controls[CONTROL_STEER] = 1;
    const double target[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    TrackCamera cam = camera_at(0, 0, 0);
    cam.yaw_rate = 0, cam.pitch_rate = 0, cam.yaw = 0, cam.pitch = 0;
    for (int tick = 0; tick < 128; tick++)
        aim_camera(&cam, controls, false, target, still, false);
    // The rate climbs at pi per second to 1.178 rad/s, then holds.
    EXPECT_NEAR(cam.yaw_rate, 1.1780972450961724, 1e-5);
    EXPECT_GT(cam.yaw, 0.5);
    EXPECT_EQ(cam.pitch, 0);
}

TEST(TvCamera, ThrottleZoomsATrackCameraAndDrivesTheFreeCamera)
{
    track.furniture.cameras = {camera_at(0, 20, 0)};
    TvState tv;
    int choice = 0;
    float controls[CONTROL_COUNT] = {};
    controls[CONTROL_THROTTLE] = 1;
    TvInputs in{};
    in.controls = controls;
    in.target[2] = -50;
    tv_camera_tick(&tv, &choice, in, nullptr);
    EXPECT_NEAR(track.furniture.cameras[0].fov, 40 * (1 - SIM_STEP), 1e-4);  // zoomed in
    EXPECT_EQ(tv.dolly_speed, 0);
    // The free camera (choice -1) moves along where it looks instead: at
    // yaw 0, manual, along +z.
    choice = -1;
    tv.automatic = false;
    for (int tick = 0; tick < 64; tick++)
        tv_camera_tick(&tv, &choice, in, nullptr);
    EXPECT_GT(tv.dolly_speed, 0);
    EXPECT_GT(tv.free_camera.z, 0);
    EXPECT_NEAR(tv.free_camera.x, 0, 1e-6);
    track.furniture.cameras.clear();
}

// Two track cameras; gates 0 and 1 make the first lap, 2 and 3 the normal
// lap; camera 0 serves gates 0 and 2, camera 1 gates 1 and 3.
struct TwoCameraTrack {
    TwoCameraTrack()
    {
        track.furniture.cameras = {camera_at(0, 20, 0), camera_at(100, 20, 0)};
        for (int &camera : track.furniture.camera_by_gate)
            camera = -1;
        for (int g = 0; g < 4; g++)
            track.furniture.camera_by_gate[g] = g % 2;
        track.gates.sequence = {0, 1, 2, 3};
        track.gates.first_lap = 2;
        track.gates.normal_lap = 2;
    }
    ~TwoCameraTrack()
    {
        track.furniture.cameras.clear();
        track.gates.sequence.clear();
        track.gates.first_lap = track.gates.normal_lap = 0;
    }
};

TEST(TvCamera, FollowingTakesTheCameraOfTheGateAndOffTheFreeCameraIsSteered)
{
    TwoCameraTrack cameras;
    const float none[CONTROL_COUNT] = {};
    TvInputs in{};
    in.controls = none;
    in.target[0] = 50, in.target[2] = -30;
    struct Case {
        bool following, broadcast;
        int choice, passed;
        int expected;  // the choice after the tick
    } const cases[] = {
        {true, false, -1, 1, 1},   // "automatic": the camera of the gate ahead
        {true, false, -1, 4, 0},   // laps wrap onto the normal lap's gates
        {true, false, 0, 3, 1},    // a camera chosen by hand is left at the next gate
        {false, false, -1, 1, -1}, // not following: the free camera stays
        {false, false, 0, 3, 0},
        {false, true, -1, 1, 1},   // the player's own TV view follows whatever the flag says
    };
    for (const Case &c : cases) {
        TvState tv;
        EXPECT_TRUE(tv.automatic);  // a fresh TV view follows
        tv.automatic = c.following;
        int choice = c.choice;
        in.passed = c.passed;
        in.broadcast = c.broadcast;
        tv_camera_tick(&tv, &choice, in, nullptr);
        EXPECT_EQ(choice, c.expected) << c.following << c.broadcast << " " << c.choice << " " << c.passed;
        // A followed target is looked at straight away on the camera just taken.
        if (c.expected >= 0 && (c.following || c.broadcast)) {
            const TrackCamera &cam = track.furniture.cameras[(size_t)c.expected];
            EXPECT_NEAR(cam.yaw, std::atan2(50.0 - cam.x, -30.0 - cam.z), 1e-5);
        }
    }
}

}  // namespace
