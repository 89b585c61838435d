// The race record: the 160 bike slots with their bikes, controllers and gate
// histories, the race clock's settings, the running order and the rules
// (race length, finishing, cutting penalties, false starts, time trials);
// race_reset and world_step run the race.
#pragma once
#include <string>
#include <vector>

#include "race/gates.h"

struct Bike;

enum {
    MAX_SLOTS = 160,
    LAPS_UNDETERMINED = 1000000,
    ROBOT_COUNT = 80,
    TIME_TRIAL_START_TICK = 300 * 128,  // a time trial's clock starts long after the gate dropped
    STATUE_REACH = 6,                   // half-side of the square searched for statues around a bike
};

// Line-up kinds, one per slot.
enum LineupKind {
    LINEUP_EMPTY = 0,
    LINEUP_HUMAN = 1,
    LINEUP_ROBOT = 2,
    LINEUP_ROBOT_125 = 3,
    LINEUP_ROBOT_250 = 4,
    LINEUP_SERVER = 5,
    // A stand-in rider driven by the installed controller hook (the headless
    // runner's key rider); raced like a robot, never "the" human.
    LINEUP_STAND_IN = 6,
    LINEUP_ROBOT_NUMBER = 1000,  // + n: the robot numbered n
};

// Who sets a slot's controls.
enum ControllerKind {
    CONTROL_HUMAN = 0,     // the local rider
    CONTROL_REPLAY = 1,    // moved from its state history (replayed or remote)
    CONTROL_ROBOT = 2,     // the autopilot
    CONTROL_STAND_IN = 3,  // the controller hook, like a human but not followed by default
};

struct RiderIdentity {
    std::string model;       // bike model name
    std::string number;      // up to 3 characters
    std::string name;
    std::string gear, bike_graphics, wheel_graphics, helmet;  // skins; empty = the model's
};

struct RaceSlot {
    Bike *bike;              // null when the slot is empty
    int controller;          // ControllerKind
    RiderIdentity rider;
};

// One entry of the running order.
struct OrderEntry {
    int slot;
    int passed;              // gates passed n
    double tick;             // tick of the last gate passed (0 when none); final order: penalty included
};

// Per race: cleared by race_reset (clear_race_record).
struct RaceRecord {
    int total_laps;                  // L, the lap count that finishes the race
    GateHistory gates[MAX_SLOTS];    // by slot
    RaceSlot slots[MAX_SLOTS];
    int length_ticks;                // 0 = laps only
    int laps;                        // the laps setting
    int half_race_lap;               // LAPS_UNDETERMINED until half distance
    int five_seconds;                // in ticks, for the robot riders
    bool time_trial;
    bool online;                     // the line-up came from a server
    int robot_skill;                 // 0 novice, 1 amateur, 2 expert
    int followed_slot;               // -1 when none
    int robot_order[ROBOT_COUNT];    // permutation of the roster, redrawn by race_reset

    OrderEntry order[MAX_SLOTS];     // running order
    int order_count;
    OrderEntry final_order[MAX_SLOTS];  // after penalties; valid once `over`
    int final_count;
    bool over;                       // final results exist; the order is frozen
    bool results_written;
    float penalty[MAX_SLOTS];        // seconds added for cutting, by slot

    float gate_state[MAX_START_POSITIONS];           // starting gates: 1 up, 0 flat, by starting position

    int best_lap_ticks, last_lap_ticks;  // time trial, 0 = none
    int trial_laps[2];               // laps of slots 0 and 1 before this tick's step

    float human_start[3];            // false start: the local rider's starting position
    int hold_ticks;                  // false-start penalty still to serve

    // Touches counted by world_step (figures for runners and tests).
    long pair_touches, statue_touches;
};
extern RaceRecord race;

// Per process: what the race hands to the rest of the game. Null hooks do
// nothing; the game installs its drawing and inputs, the runner its riders.
struct RaceHooks {
    // Shows a text such as "Resetting..." on a cleared screen.
    void (*screen_text)(const char *text);
    // Sets the controls of a human or stand-in slot for this tick.
    void (*control)(int slot, Bike *bike);
    // Applies the rider's bike setup to the followed human's bike.
    void (*apply_setup)(Bike *bike);
    // Records the points-series event in progress (first thing in
    // race_reset, and once the race is over).
    void (*record_series)();
    // After every bike has stepped: the engine sounds follow the engines
    // tick by tick, so a recording or a fast run never outruns them.
    void (*engine_sounds)();
    // At the end of race_reset, the followed slot chosen (-1 for none): the
    // game puts its free camera above that bike.
    void (*race_started)(int followed_slot);
};
extern RaceHooks race_hooks;

// Per process: the robot riders, installed by the robot layer above the race
// (robot_install). Null hooks: robot line-up kinds leave their slots empty.
struct RobotHooks {
    // The roster entry for a robot slot of line-up kind `kind`, taken from the
    // race's robot order at *cursor: fills the rider, returns its personality
    // (> 0), or 0 when there is none.
    int (*assign)(int slot, int kind, int *cursor, RiderIdentity *rider);
    // The robot's bike stands on its starting place: settings and autopilot state.
    void (*placed)(int slot, Bike *bike, int personality);
    // Before the slots are freed: the riding lines in use are saved when learning.
    void (*lines_write)();
    // After the track is loaded: the lines of the skill are read and analysed.
    void (*lines_read)(int skill);
    // A robot's controls for this tick, before its step.
    void (*drive)(int slot, Bike *bike);
    // After the slot's gate check: riding-line learning (gates passed before the check).
    void (*learn)(int slot, Bike *bike, int passed_before);
    // The robot's bike was just put back on the course (off_course.h): its
    // way on starts from where it stands.
    void (*put_back)(int slot, Bike *bike);
};
extern RobotHooks robot_hooks;

// Per process: the local rider's menu items (number, name, bike, graphics);
// humans and stand-ins ride with them.
extern RiderIdentity local_rider;

// Releases every slot's bike, empties every gate history and slot, leaves
// the lap count undetermined, starts the simulation's race view at tick 0
// (not running) and installs the finishing and realign hooks in it. Call it
// while the dynamics world that made the bikes still exists.
void clear_race_record();
// Destroys the bikes of slots first..159 and empties them.
void release_slots(int first);

// The slot's history; null for a slot outside 0..159.
GateHistory *slot_gates(int slot);

// Finishing: once the leader has passed the race's final position, a bike
// that completes a lap at or after that tick has finished; a bike that
// completes the last lap itself finishes too. The flag is kept in the
// slot's history until its gate count is set back.
bool has_finished(const Bike *bike);
// Where a fallen bike should turn to: the next gate of its history. False
// before its first gate (or without timing).
bool race_realign_target(const Bike *bike, double target[3]);

// The per-tick gate test for one locally simulated bike at its chassis
// position and the race clock; a completed lap applies the finishing rule.
// Returns check_gates' result.
int race_check_gates(const Bike *bike);

// --- setup (race_reset.cpp) ---

// Starts a race: line-up of 160 kinds, or null for a time trial. The track
// is requested_track_id; the random generator is seeded with the current
// race clock. False when the track failed to load (nothing is loaded then).
bool race_reset(const int *lineup, bool playback, int record_mode, int length_ticks, int laps, int robot_skill);
// Draws the robot order from the shared generator.
void shuffle_robot_order(int order[ROBOT_COUNT]);
// Starting gates up (state 1) or flat (0), statues tilted to match. A time
// trial starts long after its gate dropped: its gates lie flat.
void raise_starting_gates();
void lower_starting_gates();
// Where slot `slot` lines up: starting position slot mod G, rows behind it
// (a row across the middle of the terrain without starting positions).
void starting_place(int slot, double *x, double *z, double *heading);
// Puts a reset bike at (x, z) facing `heading` on the terrain, lifted by
// 0.25 until it no longer touches the ground.
void place_bike_on_ground(Bike *bike, double x, double z, double heading);
void restart_time_trial_attempt();
// Time trial: the track's "fastlap.zvdemo" replayed from now as the ghost in
// slots 1..., its riders on the line (gates passed F - 1). False when the
// track has no fastest lap yet or its file cannot be played.
bool open_time_trial_ghost();

// --- the tick (world_step.cpp) ---

void world_step();
// Statue indices near (x, z): the statue grid cells covered by the square of
// half-side `half`, one ascending list without repeats. `out` is reused.
void statues_near(float x, float z, float half, std::vector<int> *out);
// Starting gates for this tick: falling once the gate dropped, statues tilted.
void starting_gates_step();
// Online, the local human before the start and while a false-start penalty runs.
void false_start_rule(Bike *bike);
// Offline, a human or stand-in before the start: held by the raised gate, it
// waits with its feet down (no penalty: a jump start cannot happen).
void wait_at_gate(Bike *bike);

// --- running order and rules (running_order.cpp) ---

// Rebuilds and sorts the running order, updates the race length, and once
// everyone has finished applies the penalties and writes the results.
void update_running_order();
// The running-order comparison: more gates, earlier tick, lower slot.
bool order_before(const OrderEntry &a, const OrderEntry &b);
// Cutting penalty (seconds) of the slot's history, the others' histories
// giving the expected times.
float cutting_penalty(int slot);
// Applies the cutting penalties to the running order into the final order.
void apply_penalties();
