// Robot riders in the race: the roster's riders in robot slots, riding-line
// learning per step, and the hooks that let the race call them.
#pragma once
#include <vector>

#include "robot/lines.h"

struct Bike;
struct RiderIdentity;

// Per process: set from the command line.
struct RobotSettings {
    bool practice;  // every robot rides as "tester"
    bool learn;     // lines are learned and saved
};
extern RobotSettings robot_settings;

// Per race, by slot: the recording of a rider's ride and the section clock.
struct LearnState {
    std::vector<LineSample> buffer[2];  // by section parity
    bool spoiled[2];
    int section_tick[4];                // tick the bike entered section s (ring s mod 4), -1 unknown
    int crash_count;                    // crashes seen so far
};
extern LearnState learn_states[160];
// Personality by slot (0: not under autopilot); per race.
extern int slot_personality[160];

// Installs the robot hooks into the race.
void robot_install();

// The hooks (also called directly by tests).
int robot_assign(int slot, int kind, int *cursor, RiderIdentity *rider);
void robot_placed(int slot, Bike *bike, int personality);
// Saves the learned lines (when learning); false when they could not be written.
bool robot_lines_write();
void robot_lines_read(int skill);
void robot_learn(int slot, Bike *bike, int passed_before);
// The bike was put back on the course: the autopilot starts afresh there.
void robot_put_back(int slot, Bike *bike);
// Where a fallen bike turns to: on the fastest line of its section, 4 points
// past the one nearest the bike; the next gate without lines.
bool robot_realign_target(const Bike *bike, double target[3]);
// Clears the learning state of every slot; section 0 begins at `start_tick`.
void reset_learning(int start_tick);

// The sample of a bike as the lines record it.
LineSample bike_sample(const Bike *bike);
