// The handling setters: clamped values into the bike's setup and option flags.
#include "sim/setters.h"

#include <cmath>

#include "sim/bike.h"
#include "sim/sim_math.h"

// Writes `value` clamped to lo..hi as a float. A NaN would pass through clampd unchanged, since
// both of its comparisons are false, so it is turned away here and the field keeps its old value.
// An infinity clamps to the nearer bound.
static void set_clamped(float *field, double value, double lo, double hi)
{
    if (std::isnan(value))
        return;
    *field = (float)clampd(value, lo, hi);
}

void bike_set_leveling(Bike *bike, double v)
{
    set_clamped(&bike->setup.leveling, v, 0, 100);
}
void bike_set_roll_damping(Bike *bike, double v)
{
    set_clamped(&bike->setup.roll_damping, v, 0, 100);
}
void bike_set_roll_limit_angle(Bike *bike, double v)
{
    set_clamped(&bike->setup.roll_limit_angle, v, 0, M_PI);
}
void bike_set_roll_limit_factor(Bike *bike, double v)
{
    set_clamped(&bike->setup.roll_limit_factor, v, 0, 64);
}
void bike_set_steering_damping(Bike *bike, double v)
{
    set_clamped(&bike->setup.steering_damping, v, 0, 100);
}
void bike_set_steering_strength(Bike *bike, double v)
{
    set_clamped(&bike->setup.steering_strength, v, 0, 100);
}
void bike_set_max_steering_force(Bike *bike, double v)
{
    set_clamped(&bike->setup.max_steering_force, v, 0, 1000);
}
void bike_set_direct_steering(Bike *bike, double v)
{
    set_clamped(&bike->setup.direct_steering, v, 0, 1);
}
void bike_set_slow_damping_speed(Bike *bike, double v)
{
    set_clamped(&bike->setup.slow_damping_speed, v, 0, 100);
}
void bike_set_slow_damping_factor(Bike *bike, double v)
{
    // The floor is 1, so asking for 0.5 stores 1.
    set_clamped(&bike->setup.slow_damping_factor, v, 1, 10);
}
void bike_set_landing_damping_falloff(Bike *bike, double v)
{
    set_clamped(&bike->setup.landing_damping_falloff, v, 0, 0.5);
}
void bike_set_landing_damping_factor(Bike *bike, double v)
{
    set_clamped(&bike->setup.landing_damping_factor, v, 1, 3);
}
void bike_set_full_lock_speed(Bike *bike, double v)
{
    set_clamped(&bike->setup.full_lock_speed, v, 1, 100);
}
void bike_set_restricted_lock_speed(Bike *bike, double v)
{
    set_clamped(&bike->setup.restricted_lock_speed, v, 1, 100);
}
void bike_set_restricted_lock_angle(Bike *bike, double v)
{
    set_clamped(&bike->setup.restricted_lock_angle, v, 0, M_PI / 4);
}
void bike_set_max_dab_speed(Bike *bike, double v)
{
    // The lower bound is 7, not 0: asking for 3 stores 7.
    set_clamped(&bike->setup.max_dab_speed, v, 7, 100);
}

// A non-zero `on` sets the bits of the mask `bit` and zero clears them. Every other bit of
// `*flags` is kept as it was.
static void set_flag(uint8_t *flags, int bit, int on)
{
    *flags = (uint8_t)(on ? (*flags | bit) : (*flags & ~bit));
}

void bike_set_arcade(Bike *bike, int on)
{
    set_flag(&bike->options2, OPTION2_ARCADE, on);
}
void bike_set_front_antilock(Bike *bike, int on)
{
    set_flag(&bike->options, OPTION_FRONT_ANTILOCK, on);
}
void bike_set_rear_antilock(Bike *bike, int on)
{
    set_flag(&bike->options, OPTION_REAR_ANTILOCK, on);
}
void bike_set_stop_wheelies(Bike *bike, int flags)
{
    // The two bits are handled on their own. A value of 3 enables both cuts, 2 enables only the
    // stoppie cut and clears the wheelie cut, and 0 clears both.
    set_flag(&bike->options, OPTION_STOP_WHEELIES, flags & 1);
    set_flag(&bike->options, OPTION_STOP_STOPPIES, flags & 2);
}
void bike_set_auto_shift(Bike *bike, int on)
{
    set_flag(&bike->options, OPTION_AUTO_SHIFT, on);
}
void bike_set_dab_when_stopped(Bike *bike, int on)
{
    set_flag(&bike->options, OPTION_DAB_WHEN_STOPPED, on);
}
void bike_set_realign(Bike *bike, int on)
{
    set_flag(&bike->options, OPTION_REALIGN, on);
}

void bike_set_rider_springs(Bike *bike, double vertical_spring, double vertical_damping, double forward_spring,
                            double forward_damping)
{
    // Each of the four values is clamped separately, so a NaN in one argument leaves only that
    // field unchanged.
    set_clamped(&bike->rider_vertical_spring, vertical_spring, 0, 1);
    set_clamped(&bike->rider_vertical_damping, vertical_damping, 0, 1);
    set_clamped(&bike->rider_forward_spring, forward_spring, 0, 1);
    set_clamped(&bike->rider_forward_damping, forward_damping, 0, 1);
}
