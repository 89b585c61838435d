// The race as the game's main loop sees it: the first race at start-up,
// the loop's hooks into the race layer (the tick, the slots, the running
// order, the TV cameras) and the local rider's inputs on the bike.
#pragma once
#include "core/main_loop.h"

// Per process: the line-up and settings of the race running now, for the
// fast-forward restarts.
struct GameRace {
    int lineup[160];
    int length_ticks;
    int laps;
    int robot_skill;     // "Robot Skill": 0 novice
};
extern GameRace game_race;

// Start-up steps 21 and 22: the demo given on the command line (its track
// becomes the start track), then the line-up (a robot in slot 0 without a
// demo) and race_reset on the start track. False when no race could start
// (the game then shows the title view).
bool start_first_race(const char *start_track, const char *demo_file);

// Installs the local rider's controls into the race (race_hooks.control).
void install_game_race();

// The loop's hooks that reach the race layer, the cameras and the drawing.
void set_race_hooks(LoopHooks *hooks);

// Whether the slot holds the local human's bike.
bool race_slot_is_local(int slot);
// The followed slot's bike, or null.
struct Bike *followed_bike(const LoopState *state);
