// The engine as one rotating inertia coupled to the rear wheel through the
// gearbox and a torsional spring-damper; brakes as axle-hinge motors.
#include "sim/engine.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/bike_local.h"
#include "sim/sim_math.h"

// The curves have 50 entries, one per 500 rpm. 7250 rpm blends entries 14 and 15 half and half;
// 24500 rpm or more reads entry 49, and negative rpm reads entry 0. Throttle 0 gives the closed
// curve and 1 the open one.
double engine_curve_torque(const BikeModel *m, double rpm, double throttle)
{
    double f = clampd(rpm * 0.002, 0, 49);
    int i = (int)floor(f);
    double w = f - i;
    int i0 = i < 0 ? 0 : (i > 49 ? 49 : i);
    int i1 = i + 1 > 49 ? 49 : i + 1;
    double closed = m->torque_closed[i0] + ((double)m->torque_closed[i1] - m->torque_closed[i0]) * w;
    double open = m->torque_open[i0] + ((double)m->torque_open[i1] - m->torque_open[i0]) * w;
    return closed + (open - closed) * throttle;
}

double engine_torque(const Bike *bike)
{
    double t = engine_curve_torque(&bike->model, bike->engine_speed * RAD_S_TO_RPM, bike->throttle);
    // With the front tyre off the ground, the rear on it and positive torque, the drive is cut
    // unless the frame spins below -0.03125 rad/s about its own x axis.
    if ((bike->options & OPTION_STOP_WHEELIES) && bike->wheels[0].depth <= 0 && bike->wheels[1].depth > 0 && t > 0) {
        dVector3 w;
        const dReal *av = dBodyGetAngularVel(bike->bodies[BODY_FRAME]);
        dBodyVectorFromWorld(bike->bodies[BODY_FRAME], av[0], av[1], av[2], w);
        if (w[0] > -0.03125)
            t = 0;
    }
    return t;
}

double auto_clutch_engagement(double rpm, double auto_rpm, double clutch_input)
{
    // Engagement ramps over the 2000 rpm above the set rpm and never exceeds the rider's input.
    // With 1500 set, 2500 rpm gives at most 0.5.
    if (rpm <= auto_rpm + 2000)
        return fmin(clampd((rpm - auto_rpm) / 2000, 0, 1), clutch_input);
    return clutch_input;
}

int step_gear(const BikeModel *m, int gear, int delta)
{
    int g = gear + delta;
    g = g < 0 ? 0 : (g > 5 ? 5 : g);
    // Gear 0 is never skipped, so the loop always ends.
    while (g > 0 && m->gear_ratios[g] <= 0)
        g--;
    return g;
}

double overall_ratio(const Bike *bike)
{
    return (double)bike->model.gear_ratios[bike->gear] * bike->model.primary_ratio * bike->final_drive;
}

void set_sprockets(Bike *bike, double countershaft_offset, double rear_offset)
{
    // Offsets are clamped, added, then floored. 13 teeth + 1.6 gives 14, and an offset of -2.5
    // clamps to -2, giving 11.
    double cs = fmax(3, floor(bike->model.countershaft_teeth + clampd(countershaft_offset, -2, 2)));
    double rear = fmax(3, floor(bike->model.rear_sprocket_teeth + clampd(rear_offset, -2, 2)));
    bike->final_drive = (float)(rear / cs);
}

void set_auto_clutch_rpm(Bike *bike, double rpm)
{
    bike->setup.auto_clutch_rpm = (float)clampd(rpm, 0, 5000);
}

void set_braking_torque(Bike *bike, double front, double rear)
{
    bike->setup.front_braking_torque = (float)clampd(front, 0, 500);
    bike->setup.rear_braking_torque = (float)clampd(rear, 0, 500);
}

static double contact_speed_squared(const WheelState &w)
{
    return (double)w.velocity[0] * w.velocity[0] + (double)w.velocity[1] * w.velocity[1] +
           (double)w.velocity[2] * w.velocity[2];
}

void auto_shift_update(Bike *bike, int tick)
{
    if (!(bike->options & OPTION_AUTO_SHIFT))
        return;
    const WheelState &rear = bike->wheels[1];
    // Shifts only on every 32nd tick, with the pivot angle below -0.01 and the rear tyre off the
    // ground or its contact under 2 ft/s. The rpm is the rear axle's rate through the current
    // ratio.
    if (!(dJointGetHingeAngle(bike->joints[JOINT_PIVOT]) < -0.01 && tick % 32 == 0 &&
          (rear.depth <= 0 || contact_speed_squared(rear) <= 4)))
        return;
    double wheel_rpm = dJointGetHingeAngleRate(bike->joints[JOINT_REAR_AXLE]) * overall_ratio(bike) * RAD_S_TO_RPM;
    if (wheel_rpm < bike->model.downshift_rpm)
        bike->gear = step_gear(&bike->model, bike->gear, -1);
    else if (wheel_rpm > bike->model.upshift_rpm)
        bike->gear = step_gear(&bike->model, bike->gear, +1);
}

static double wrap_angle(double a)
{
    while (a > M_PI)
        a -= 2 * M_PI;
    while (a < -M_PI)
        a += 2 * M_PI;
    return a;
}

void drive_update(Bike *bike)
{
    const BikeModel &m = bike->model;
    double ratio = overall_ratio(bike);
    double omega = bike->engine_speed;
    double theta = bike->crank_angle;
    double te = engine_torque(bike);
    dJointID axle = bike->joints[JOINT_REAR_AXLE];
    double phi = dJointGetHingeAngle(axle);
    double rate = dJointGetHingeAngleRate(axle);
    // Crank and axle angles act as a wound torsional spring. twist is their wrapped difference,
    // and the damper term is the clamped speed mismatch.
    double twist = wrap_angle(theta - phi);
    double rpm = omega * RAD_S_TO_RPM;
    double c = auto_clutch_engagement(rpm, bike->setup.auto_clutch_rpm, bike->clutch);
    double damper = clampd((omega - rate * ratio) * m.clutch_damping, -500, 500);
    double t = m.clutch_stiffness * twist + damper;
    // Torque driving the engine backward skips the auto-clutch ramp and uses the raw clutch input.
    if (t < 0)
        c = bike->clutch;
    t = clampd(t, -1e6, 1e6);
    // The wind-up is held within c x 45 degrees by moving the crank angle; at c = 0 the crank
    // snaps to the axle. The torque passed goes as c squared, so half engagement passes a quarter.
    // It acts oppositely on wheel and frame, and only transmitted / ratio slows the engine.
    double give = c * M_PI / 4;
    if (twist > give)
        theta = phi + give;
    else if (twist < -give)
        theta = phi - give;
    double transmitted = c * c * t;
    dBodyAddRelTorque(bike->bodies[BODY_REAR_WHEEL], -transmitted, 0, 0);
    dBodyAddRelTorque(bike->bodies[BODY_FRAME], transmitted, 0, 0);
    omega += SIM_STEP * (te - transmitted / ratio) / bike->engine_inertia;
    theta = wrap_angle(theta + SIM_STEP * omega / ratio);
    bike->engine_speed = (float)omega;
    bike->crank_angle = (float)theta;
}

// Brake hold: the brakes are axle motors toward zero speed, and the
// iterative solver leaves them a small steady slip under load, so a parked
// bike walked (about 0.05 ft/s). Once a braked wheel has stopped, its motor
// aims back at the angle where it stopped; the torque stays the brake's, so
// a load beyond it still turns the wheel, and the hold lets go.
constexpr double BRAKE_HOLD_SPEED = 0.5;   // rad/s of axle rate below which a braked wheel is held
constexpr double BRAKE_HOLD_GAIN = 25.6;   // 1/s: target axle rate per rad off the held angle (ERP 0.2)
constexpr double BRAKE_HOLD_SLIP = 0.25;   // rad off the held angle at which the hold lets go

static void brake_motor(Bike *bike, int wheel, dJointID axle, double torque)
{
    // A target of 0 makes the motor a plain brake. While holding, a held angle 0.1 rad ahead gives
    // a target of 2.56 rad/s back to it. Past 0.25 rad the hold lets go, and the next step under
    // 0.5 rad/s holds again at the new angle.
    double target = 0;
    bool &holding = bike->brake_holding[wheel];
    double angle = dJointGetHingeAngle(axle);
    if (torque <= 0) {
        holding = false;
    } else if (holding) {
        double off = wrap_angle(bike->brake_hold_angle[wheel] - angle);
        if (fabs(off) > BRAKE_HOLD_SLIP)
            holding = false;
        else
            target = off * BRAKE_HOLD_GAIN;
    } else if (fabs(dJointGetHingeAngleRate(axle)) < BRAKE_HOLD_SPEED) {
        holding = true;
        bike->brake_hold_angle[wheel] = (float)angle;
    }
    dJointSetHingeParam(axle, dParamVel, target);
    dJointSetHingeParam(axle, dParamFMax, torque);
    // held is set only for a wheel that also touches the ground.
    bike->wheels[wheel].held = holding && bike->wheels[wheel].depth > 0;
}

void brakes_update(Bike *bike)
{
    const WheelState &front = bike->wheels[0];
    const WheelState &rear = bike->wheels[1];
    double tf = bike->setup.front_braking_torque * bike->front_brake;
    // Antilock cuts the whole brake while that tyre's contact speed exceeds 2 ft/s (squared, 4).
    if ((bike->options & OPTION_FRONT_ANTILOCK) && front.depth > 0 && contact_speed_squared(front) > 4)
        tf = 0;
    // Stop-stoppies drops the front brake while the front tyre is the only one down.
    if ((bike->options & OPTION_STOP_STOPPIES) && front.depth > 0 && rear.depth <= 0)
        tf = 0;
    brake_motor(bike, 0, bike->joints[JOINT_FRONT_AXLE], tf);
    double tr = bike->setup.rear_braking_torque * bike->rear_brake;
    if ((bike->options & OPTION_REAR_ANTILOCK) && rear.depth > 0 && contact_speed_squared(rear) > 4)
        tr = 0;
    brake_motor(bike, 1, bike->joints[JOINT_REAR_AXLE], tr);
}
