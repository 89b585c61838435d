// The robot roster: the 80 robot riders with their bikes and skins, the
// personalities that steer how the autopilot picks lines, and choosing the
// robot for a line-up slot from the race's shuffled order.
#pragma once

enum { ROSTER_SIZE = 80, PERSONALITY_COUNT = 5, PERSONALITY_TESTER = 4 };
// A line-up of more robots than the roster holds takes the order a second
// time; those riders get their plate number plus this, so that every
// number in the race stays distinct ("100" and up; plates are below 100).
constexpr int ROSTER_REUSE_NUMBER_BASE = 100;
constexpr int ROSTER_PASSES = 2;

struct Personality {
    const char *name;
    int plan_close;          // plan type while the gap is at most the threshold
    int plan_far;            // plan type otherwise
    float gap_threshold;     // seconds
    float delay_min, delay_max;  // reaction delay at the start, seconds
};
// Index 0 is "not under autopilot".
extern const Personality personalities[PERSONALITY_COUNT];

struct RosterEntry {
    const char *plate;
    const char *personality;
    const char *model;
    // Data names, null for the model's default.
    const char *body, *head, *bike, *wheels;
};
extern const RosterEntry roster[ROSTER_SIZE];

// Index of the named personality among entries 1..4; logs and gives 1 when
// there is none of that name.
int personality_lookup(const char *name);

// The roster entry for a robot slot of line-up kind `kind` (2, 3, 4 or
// 1000 + n), taken at `*cursor` of the shuffled `order` (moving a suitable
// entry there first), and advances the cursor. Past the end of the order it
// is taken again from its start (second pass, see ROSTER_REUSE_NUMBER_BASE);
// -1 after ROSTER_PASSES passes.
int pick_robot(int kind, int order[ROSTER_SIZE], int *cursor);
