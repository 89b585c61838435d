// The race as the game's main loop sees it: the first race at start-up,
// the loop's hooks into the race layer (the tick, the slots, the running
// order, the TV cameras) and the local rider's inputs on the bike.
#pragma once
#include <string>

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

// The modes of the "Playback Mode" item.
enum PlaybackMode { PLAYBACK_ONLY = 0, PLAYBACK_RACE_AGAINST = 1 };

// What a playback starts from; the command line and the Playback page both
// start through start_playback.
struct PlaybackStart {
    const char *file;   // a data name ("@demos/x.zvdemo") or a path
    int mode;           // PlaybackMode
    int human_slot;     // Race Against: where the human lines up
    int record;         // Race Against: the record mode ("Record Demo")
    int robot_skill;
};

// Starts a race that plays the demo: every recorded rider replayed from
// its states (slots in header order), the view following the first of
// them in chase view; with Race Against the local rider also lines up and
// is followed. The race runs 10 laps until the demo's header says
// otherwise. A demo that cannot be played is said with post_message; the
// race then runs on the track already requested, without replayed riders.
// False when no track could be loaded.
bool start_playback(const PlaybackStart &start);

// The Playback page's entry: a demo of the list (a data name without "@")
// started with the menus' "Playback Mode", gates and "Record Demo". A
// recording in progress of that very file is finished first, so the demo
// plays under the name it was saved as.
void play_menu_demo(const char *data_name, int mode);

// The name a race recording is saved under when the player named none:
// "<date>_<time>_<track>.zvdemo" in the demos directory, one not taken yet.
std::string recording_save_name(const struct tm &when, const std::string &track);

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
