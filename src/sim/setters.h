// Setters of the bike's handling setup: rider-control and stability values,
// option flags and the rider coupling. Each clamps to its range; a value that
// is not a number leaves the setting as it was.
#pragma once

struct Bike;

void bike_set_leveling(Bike *bike, double value);            // 0..100
void bike_set_roll_damping(Bike *bike, double value);        // 0..100
void bike_set_roll_limit_angle(Bike *bike, double radians);  // 0..pi
void bike_set_roll_limit_factor(Bike *bike, double value);   // 0..64
void bike_set_steering_damping(Bike *bike, double value);    // 0..100
void bike_set_steering_strength(Bike *bike, double value);   // 0..100
void bike_set_max_steering_force(Bike *bike, double value);  // 0..1000
void bike_set_direct_steering(Bike *bike, double value);     // 0..1
void bike_set_slow_damping_speed(Bike *bike, double value);  // 0..100
void bike_set_slow_damping_factor(Bike *bike, double value); // 1..10
void bike_set_landing_damping_falloff(Bike *bike, double seconds);  // 0..0.5
void bike_set_landing_damping_factor(Bike *bike, double value);     // 1..3
void bike_set_full_lock_speed(Bike *bike, double value);            // 1..100
void bike_set_restricted_lock_speed(Bike *bike, double value);      // 1..100
void bike_set_restricted_lock_angle(Bike *bike, double radians);    // 0..pi/4
void bike_set_max_dab_speed(Bike *bike, double feet_per_second);    // 7..100

// Option flags (non-zero sets).
void bike_set_arcade(Bike *bike, int on);
void bike_set_front_antilock(Bike *bike, int on);
void bike_set_rear_antilock(Bike *bike, int on);
// Bit 0 stops wheelies (engine cut), bit 1 stops stoppies (front brake release).
void bike_set_stop_wheelies(Bike *bike, int flags);
void bike_set_auto_shift(Bike *bike, int on);
void bike_set_dab_when_stopped(Bike *bike, int on);
void bike_set_realign(Bike *bike, int on);

// Rider body coupling, each 0..1.
void bike_set_rider_springs(Bike *bike, double vertical_spring, double vertical_damping, double forward_spring,
                            double forward_damping);
