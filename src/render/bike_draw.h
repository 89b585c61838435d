// Drawing one bike with its rider: the part models on their bodies, the
// skins with their normal and specular maps, the skinned rider posed from
// the bike's geometry, the number plates and the additive reflection pass.
#pragma once
#include "sim/rider_skeleton.h"

struct Bike;
struct BikeModel;

// Drawing modes (the scene gives one per bike).
enum BikeDrawMode {
    BIKE_DRAW_FULL = 0,          // every bike but the one seen from its rider's eyes
    BIKE_DRAW_HIDDEN_RIDER = 1,  // from the rider's eyes, "Hide 1st Person Rider" Yes
    BIKE_DRAW_FIRST_PERSON = 2,  // from the rider's eyes, the first-person body
};

// Which parts a mode draws (headless: the table the drawing follows).
struct BikeDrawParts {
    bool rider_body;       // the full or first-person rider body
    bool first_person_body;
    bool head;             // head and rider plate
    bool swingarm_and_rear_wheel;
    bool reflect_fork_lower_and_wheels;  // in the reflection pass
};
BikeDrawParts bike_draw_parts(int mode, bool crashed);

// The rider as drawn: where the rider body is drawn (its dynamics pose,
// tilted toward the bars when the hands are near them) and its bones.
struct RiderDrawPose {
    double position[3];
    double rotation[9];      // row-major, columns are the body's axes
    double tilt;             // radians the body was turned toward the bars
    double joints[RIDER_JOINT_COUNT][3];  // rider-body coordinates
    RiderBonePose bones;
};

// 0..1: how strongly the body leans toward the bars when the hands' centre
// lies `distance` ft from the grips' centre (clamp(1.25 - distance, 0, 1)).
double hands_near_bars_factor(double distance);
// Turns a body (position, row-major rotation) about the world point `pivot`
// by `angle` radians about the unit `axis`; the pivot stays where it is.
void rotate_about_point(double position[3], double rotation[9], const double pivot[3], const double axis[3],
                        double angle);

// The rider's drawing pose from a bike's dynamics state.
void pose_rider(const Bike *bike, RiderDrawPose *pose);

// Per frame: what the reflection pass needs from the scene.
struct BikeDrawEnvironment {
    unsigned env_texture = 0;    // the sky's environment map; 0 skips reflections
    float view[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // camera rotation, rows x, y, z
    bool reflections = true;     // "Enable Reflections"
};
extern BikeDrawEnvironment bike_draw_environment;

// Draws the bike and its rider in the current GL state with `alpha` as the
// material alpha (ghosts fade); leaves lighting off and blending on.
void draw_bike(Bike *bike, int mode, const float camera[3], float alpha);
