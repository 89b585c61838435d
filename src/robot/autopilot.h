// The autopilot: rides a robot's bike along riding lines, one set of
// controls per step, from the bike's state, the line store and the race.
#pragma once
#include <vector>

#include "robot/lines.h"

struct Bike;

// Per race, by slot (reset when the robot is placed).
struct AutopilotState {
    std::vector<LineSample> path;  // samples to ride, in order
    int target;                    // index of the next sample to reach
    int target_tick;               // when the target last advanced
    int recovery;                  // 3 after getting stuck, down by one per sample reached
    float start_timer;             // seconds; negative while a throttle blip runs
    int sections_picked;           // the next pick is for this section
    float last_throttle;
    int limit_tick;                // when the lean limit last capped the speed
    bool launched;                 // the start is over: riding alone from now on
    int blocked_ticks;             // recovering with the throttle on, or walking, and the bike not moving
    int back_up_until;             // backing up and swinging the front toward the target until then
};
extern AutopilotState autopilot_states[160];

void autopilot_reset(int slot);
// The robot's controls for this tick (before the bike's step).
void autopilot_step(int slot, Bike *bike);
// Whether the bike rides on its path: within 4 of the segment around its
// progress point at no more than 16/15 of the recorded speed.
bool autopilot_on_line(int slot, const Bike *bike);

// Helpers with their own tests.
// Speed control on the ground: throttle and brake for speed v and target u.
void speed_control(float v, float u, float *throttle, float *brake);
// Score of picking a line for plan type `type` in `set`: best/own chain cost.
float line_score(double best, double own);
// How well a line continues the path (match term of the pick).
float line_match(const std::vector<LineSample> &path, const float bike[3], const LineSlot &line);
