// Bike and rider drawing: parts on their bodies, skins and programs, the
// posed rider with the tilt toward the bars, plates and reflections.
#include "render/bike_draw.h"

#include <algorithm>
#include <cmath>

#include "data/model.h"
#include "render/model_draw.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "sim/bike.h"
#include "sim/sim_math.h"

// Read at draw time: `view` is handed to every reflection draw, and `reflections` and
// `env_texture` decide whether the reflection pass runs at all.
BikeDrawEnvironment bike_draw_environment;

namespace {

// A body's pose as drawn: position and row-major rotation.
struct Placement {
    // Only the translation part; the physics library's orientation is kept separately.
    double position[3];
    // Row-major 3x3: element (i, j) at i * 3 + j, so row i holds the world components of...
    // rather, row i maps local axes onto world axis i.
    double rotation[9];
};

// The physics library stores rotation as three rows padded to four entries; r[i * 4 + j] skips the
// padding so the result is a packed 3x3.
Placement body_placement(dBodyID body)
{
    Placement p;
    const dReal *x = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        p.position[i] = x[i];
        for (int j = 0; j < 3; j++)
            p.rotation[i * 3 + j] = r[i * 4 + j];
    }
    return p;
}

// world = position + R local
void to_world(const Placement &p, const double local[3], double out[3])
{
    // Each world component i is position[i] plus row i of R dotted with the local point.
    for (int i = 0; i < 3; i++)
        out[i] = p.position[i] + p.rotation[i * 3] * local[0] + p.rotation[i * 3 + 1] * local[1] +
                 p.rotation[i * 3 + 2] * local[2];
}

// local = R^T (world - position)
void to_local(const double position[3], const double rotation[9], const double world[3], double out[3])
{
    // Inverse of to_world: since R is a rotation its inverse is its transpose, so the offset is
    // projected on the columns of R.
    double d[3] = {world[0] - position[0], world[1] - position[1], world[2] - position[2]};
    // rotation[i], rotation[3 + i], rotation[6 + i] is column i, i.e. row i of the transpose.
    for (int i = 0; i < 3; i++)
        out[i] = rotation[i] * d[0] + rotation[3 + i] * d[1] + rotation[6 + i] * d[2];
}

// Builds the column-major 4x4 the fixed-function matrix stack expects: element (r, c) goes to c *
// 4 + r, the translation to 12..14, and the bottom row is 0 0 0 1.
void load_matrix_of(const double position[3], const double rotation[9], float m[16])
{
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++)
            m[c * 4 + r] = (float)rotation[r * 3 + c];
    m[3] = m[7] = m[11] = 0;
    m[12] = (float)position[0], m[13] = (float)position[1], m[14] = (float)position[2];
    m[15] = 1;
}

// Binds a skin's colour texture and maps and chooses its program.
void bind_skin(unsigned texture, unsigned normal_map, unsigned specular_map)
{
    // Without shaders or the multitexture entry point only the colour texture is bound and the
    // current program is left alone.
    if (!shaders_in_use || !gl_ext.ActiveTextureARB) {
        glBindTexture(GL_TEXTURE_2D, texture);
        return;
    }
    // A specular map is used only together with a normal map; a specular map on its own is unbound
    // and PROGRAM_LIT is chosen.
    bool both = normal_map && specular_map;
    gl_ext.ActiveTextureARB(GL_TEXTURE2_ARB);
    glBindTexture(GL_TEXTURE_2D, both ? specular_map : 0);
    gl_ext.ActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, normal_map);
    // Unit 0 is made active last so that later plain glBindTexture calls change the colour
    // texture, not a map unit.
    gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, texture);
    use_program(both ? PROGRAM_NORM_SPEC_LIT : normal_map ? PROGRAM_NORM_LIT : PROGRAM_LIT);
}

void bind_look_skin(const BikeLook &look, int skin)
{
    const SkinLook &s = look.skins[skin];
    bind_skin(s.texture, s.normal_map, s.specular_map);
}

void draw_placed(Model *model, const double position[3], const double rotation[9], const float eye[3],
                 const BoneData *bones, bool reflection)
{
    if (!model)
        return;  // it failed to load: the rest of the bike is still drawn
    float m[16];
    load_matrix_of(position, rotation, m);
    const float at[3] = {(float)position[0], (float)position[1], (float)position[2]};
    // Push and pop keep the part's transform from leaking into the next part drawn.
    glPushMatrix();
    glMultMatrixf(m);
    if (reflection)
        draw_model_reflections(model, at, eye, bike_draw_environment.view, bones);
    else
        draw_model(model, at, eye, bones);
    glPopMatrix();
}

} // namespace

// Example: BIKE_DRAW_FIRST_PERSON, not crashed, gives rider_body and first_person_body only;
// crashed adds the swingarm, rear wheel and their reflections. BIKE_DRAW_HIDDEN_RIDER draws no
// rider body; the head only comes with BIKE_DRAW_FULL.
BikeDrawParts bike_draw_parts(int mode, bool crashed)
{
    BikeDrawParts parts = {};
    bool own_view = mode == BIKE_DRAW_HIDDEN_RIDER || mode == BIKE_DRAW_FIRST_PERSON;
    parts.rider_body = mode != BIKE_DRAW_HIDDEN_RIDER;
    parts.first_person_body = mode == BIKE_DRAW_FIRST_PERSON;
    parts.head = mode == BIKE_DRAW_FULL;
    parts.swingarm_and_rear_wheel = !own_view || crashed;
    parts.reflect_fork_lower_and_wheels = !own_view || crashed;
    return parts;
}

// Linear ramp on the gap between hands and grips: 0.25 or less gives 1, 0.75 gives 0.5, 1.25 or
// more gives 0.
double hands_near_bars_factor(double distance)
{
    return std::clamp(1.25 - distance, 0.0, 1.0);
}

void rotate_about_point(double position[3], double rotation[9], const double pivot[3], const double axis[3],
                        double angle)
{
    // Rodrigues: Q = I cos + (1 - cos) a a^T + sin [a]x
    double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    // The axis must be unit length for the formula below to be a pure rotation; pose_rider
    // normalises it first.
    const double x = axis[0], y = axis[1], z = axis[2];
    const double q[9] = {t * x * x + c,     t * x * y - s * z, t * x * z + s * y,
                         t * x * y + s * z, t * y * y + c,     t * y * z - s * x,
                         t * x * z - s * y, t * y * z + s * x, t * z * z + c};
    // Q is applied on the left (r = Q R), so the turn is about a world-space axis, not one in the
    // body's own frame.
    double r[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r[i * 3 + j] = q[i * 3] * rotation[j] + q[i * 3 + 1] * rotation[3 + j] + q[i * 3 + 2] * rotation[6 + j];
    std::copy(r, r + 9, rotation);
    // The position turns about the pivot: p' = pivot + Q (p - pivot); the pivot itself stays put.
    double d[3] = {position[0] - pivot[0], position[1] - pivot[1], position[2] - pivot[2]};
    for (int i = 0; i < 3; i++)
        position[i] = pivot[i] + q[i * 3] * d[0] + q[i * 3 + 1] * d[1] + q[i * 3 + 2] * d[2];
}

void pose_rider(const Bike *bike, RiderDrawPose *pose)
{
    const BikeModel &m = bike->model;
    // The rider body is placed with its bars on the steer body, so hands and grips are compared
    // across the two bodies.
    Placement rider = body_placement(bike->bodies[BODY_RIDER]);
    Placement steer = body_placement(bike->bodies[BODY_STEER]);

    // Hands near the bars: the body turns about its left hip, hands toward grips.
    double hands_local[3] = {0, (m.hand_left[1] + m.hand_right[1]) / 2.0, (m.hand_left[2] + m.hand_right[2]) / 2.0};
    // Only the y and z midpoints of the pairs are kept; x is set to 0, the body's centre line.
    double grips_local[3] = {0, (m.grip_left[1] + m.grip_right[1]) / 2.0, (m.grip_left[2] + m.grip_right[2]) / 2.0};
    double hands[3], grips[3], hip[3], hip_local[3];
    copy3f(m.hip_left, hip_local);
    to_world(rider, hands_local, hands);
    to_world(steer, grips_local, grips);
    to_world(rider, hip_local, hip);
    double gap[3];
    sub3(grips, hands, gap);
    // Measured in world space between the two midpoints; a gap of 1.25 or more leaves the body
    // untilted.
    double k = hands_near_bars_factor(length3(gap));
    // Stays 0 when the hands are far from the bars or no axis exists, and the pose is then the
    // physics pose.
    pose->tilt = 0;
    if (k > 0) {
        double from[3], to[3], axis[3];
        sub3(hands, hip, from);
        sub3(grips, hip, to);
        cross3(from, to, axis);
        // atan2 of the cross length and the dot gives the angle between the vectors in 0..pi,
        // without acos losing precision near 0.
        double angle = std::atan2(length3(axis), dot3(from, to));
        // When hip, hands and grips are in line the cross product is about zero and gives no axis,
        // so no tilt is applied.
        if (normalise3(axis) > 1e-9) {
            // At most 37.5% of the way: k = 1 and an angle of 0.4 rad give a tilt of 0.15 rad.
            pose->tilt = 0.375 * k * angle;
            rotate_about_point(rider.position, rider.rotation, hip, axis, pose->tilt);
        }
    }
    copy3(rider.position, pose->position);
    std::copy(rider.rotation, rider.rotation + 9, pose->rotation);

    // Feet and grips in the drawn body's coordinates.
    double feet[2][3], grip[2][3];
    const float *grip_points[2] = {m.grip_left, m.grip_right};
    // Feet and grips are taken into the tilted frame, so the joints are solved for the body as
    // drawn, not as simulated.
    for (int s = 0; s < 2; s++) {
        double foot[3], g_local[3], g[3];
        copy3f(bike->feet[s], foot);
        to_local(rider.position, rider.rotation, foot, feet[s]);
        copy3f(grip_points[s], g_local);
        // Grip points are in the steer body's frame: to world first, then into the drawn rider
        // frame.
        to_world(steer, g_local, g);
        to_local(rider.position, rider.rotation, g, grip[s]);
    }
    rider_pose_joints(&m, feet, grip, pose->joints);
    rider_bone_pose(pose->joints, &pose->bones);
}

void draw_bike(Bike *bike, int mode, const float camera[3], float alpha)
{
    if (!bike)
        return;
    const BikeLook &look = bike->look;
    // A crash brings back the swingarm and rear wheel even in the rider's own views.
    bool crashed = bike->crash_timer > 0;
    BikeDrawParts parts = bike_draw_parts(mode, crashed);

    Placement body[BIKE_BODIES];
    for (int b = 0; b < BIKE_BODIES; b++)
        body[b] = body_placement(bike->bodies[b]);
    RiderDrawPose rider;
    pose_rider(bike, &rider);
    // The skinned rider body and the rider plate are drawn with these bones; the head is drawn
    // without.
    BoneData bones = rider_bone_data(&rider.bones);
    // The head is rigid on the drawn rider body.
    Placement drawn_rider;
    copy3(rider.position, drawn_rider.position);
    std::copy(rider.rotation, rider.rotation + 9, drawn_rider.rotation);
    double head_centre[3], head_position[3];
    copy3f(rider_skeleton.head_centre, head_centre);
    // The head follows the tilted rider position and rotation but not the bones.
    to_world(drawn_rider, head_centre, head_position);
    Model *body_model = parts.first_person_body ? look.parts[PART_RIDER_BODY_FP] : look.parts[PART_RIDER_BODY];

    // 1. The lit pass.
    glEnable(GL_LIGHTING);
    // Alpha in the material and blending on let the whole bike fade; GL_MODULATE multiplies the
    // lit colour by the texture.
    const GLfloat material[4] = {1, 1, 1, alpha};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    auto place = [&](int part, int b, const BoneData *bone_data, bool reflection) {
        draw_placed(look.parts[part], body[b].position, body[b].rotation, camera, bone_data, reflection);
    };

    // 2. Bike skin.
    bind_look_skin(look, SKIN_BIKE);
    place(PART_FRAME, BODY_FRAME, nullptr, false);
    place(PART_FORK_UPPER, BODY_STEER, nullptr, false);
    place(PART_FORK_LOWER, BODY_FORK_LOWER, nullptr, false);
    if (parts.swingarm_and_rear_wheel)
        place(PART_SWINGARM, BODY_SWINGARM, nullptr, false);
    // 3. Wheels.
    bind_look_skin(look, SKIN_WHEELS);
    place(PART_FRONT_WHEEL, BODY_FRONT_WHEEL, nullptr, false);
    if (parts.swingarm_and_rear_wheel)
        place(PART_REAR_WHEEL, BODY_REAR_WHEEL, nullptr, false);
    // 4. Rider body, skinned.
    if (parts.rider_body) {
        bind_look_skin(look, SKIN_RIDER_BODY);
        draw_placed(body_model, rider.position, rider.rotation, camera, &bones, false);
    }
    // 5. Head.
    if (parts.head) {
        bind_look_skin(look, SKIN_RIDER_HEAD);
        draw_placed(look.parts[PART_RIDER_HEAD], head_position, rider.rotation, camera, nullptr, false);
    }
    // 6. Plates.
    bind_skin(look.plate_texture, 0, 0);
    place(PART_FRONT_PLATE, BODY_STEER, nullptr, false);
    place(PART_SIDE_PLATES, BODY_FRAME, nullptr, false);
    if (parts.head)
        draw_placed(look.parts[PART_RIDER_PLATE], rider.position, rider.rotation, camera, &bones, false);

    // 7. Reflections, added on top.
    const BikeDrawEnvironment &env = bike_draw_environment;
    // The reflection pass runs only when at least one part's model has reflections.
    bool any = false;
    for (const Model *model : look.parts)
        any = any || model_has_reflections(model);
    if (env.reflections && env.env_texture && any) {
        glDisable(GL_LIGHTING);
        // Additive blending: the environment texture brightens the lit pass already drawn and is
        // never darkened by alpha.
        glBlendFunc(GL_ONE, GL_ONE);
        auto reflect = [&](int skin) {
            if (shaders_in_use && gl_ext.ActiveTextureARB) {
                // Skin -1 means no normal map: unit 1 is cleared and PROGRAM_ENV is chosen.
                unsigned normal_map = skin >= 0 ? look.skins[skin].normal_map : 0;
                gl_ext.ActiveTextureARB(GL_TEXTURE1_ARB);
                glBindTexture(GL_TEXTURE_2D, normal_map);
                gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
                use_program(normal_map ? PROGRAM_NORM_ENV : PROGRAM_ENV);
            }
            glBindTexture(GL_TEXTURE_2D, env.env_texture);
        };
        reflect(SKIN_BIKE);
        place(PART_FRAME, BODY_FRAME, nullptr, true);
        place(PART_FORK_UPPER, BODY_STEER, nullptr, true);
        // The fork lower is reflected only with the wheels, so in an own view that is not crashed
        // it is drawn lit but not reflected.
        if (parts.reflect_fork_lower_and_wheels) {
            place(PART_FORK_LOWER, BODY_FORK_LOWER, nullptr, true);
            place(PART_SWINGARM, BODY_SWINGARM, nullptr, true);
            reflect(SKIN_WHEELS);
            place(PART_FRONT_WHEEL, BODY_FRONT_WHEEL, nullptr, true);
            place(PART_REAR_WHEEL, BODY_REAR_WHEEL, nullptr, true);
        }
        if (parts.rider_body) {
            reflect(SKIN_RIDER_BODY);
            draw_placed(body_model, rider.position, rider.rotation, camera, &bones, true);
        }
        if (parts.head) {
            reflect(SKIN_RIDER_HEAD);
            draw_placed(look.parts[PART_RIDER_HEAD], head_position, rider.rotation, camera, nullptr, true);
        }
        reflect(-1);
        place(PART_FRONT_PLATE, BODY_STEER, nullptr, true);
        place(PART_SIDE_PLATES, BODY_FRAME, nullptr, true);
        if (parts.head)
            draw_placed(look.parts[PART_RIDER_PLATE], rider.position, rider.rotation, camera, &bones, true);
        // Alpha blending is restored for whatever is drawn after the bike.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }

    // 8. Maps unbound, fixed function back.
    if (shaders_in_use && gl_ext.ActiveTextureARB) {
        // Map units are cleared so later fixed-function drawing does not sample them, and unit 0
        // is left active.
        for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE1_ARB}) {
            gl_ext.ActiveTextureARB(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
        use_program(PROGRAM_FIXED);
    }
    // On return lighting is off and blending on, whatever the branch taken above.
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
}
