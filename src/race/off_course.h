// The off-course rule: a rider who has left the course far behind for a
// few seconds, or who reaches the edge of the terrain, is put back on the
// course as after a fall, at the last gate passed. Whatever was skipped on
// the way is the cutting rules' business.
#pragma once

#include "race/race.h"

// Farther than this from the course line, ft (the course is never wider
// than the starting straight, about 140 ft).
constexpr double OFF_COURSE_DISTANCE = 150;
// Ticks a rider may stay that far out before being put back (3 s).
constexpr int OFF_COURSE_TICKS = 3 * 128;
// A rider this near the terrain's border is put back at once, ft: the bike
// state record of demos and the network holds positions on the terrain's
// square only, and nothing is set up for riding beyond it.
constexpr double OFF_COURSE_BORDER = 32;

// Per track: the course line, through the middle of the starting positions
// and the checkpoints in the order of the first lap, then round the normal
// lap; empty without timing. Per race: the ticks each slot has spent far
// from it, and the count of riders put back (for runners and tests).
struct OffCourse {
    int ticks_out[MAX_SLOTS];
    long put_backs;
};
extern OffCourse off_course;

// After the track's gates are read (race_reset): rebuilds the course line.
void off_course_setup();
// Clears every slot's count and the put-back count (clear_race_record).
void off_course_reset();
// Horizontal distance from (x, z) to the course line; a very large value
// without one.
double course_line_distance(double x, double z);
// The rule for a locally simulated bike, after its step and gate check:
// true when it was put back this tick.
bool off_course_rule(int slot, Bike *bike);
// Puts the slot's bike back on the course now: standing at the last gate it
// passed (its starting place before the first), facing along the course,
// beside any bike already standing there.
void put_back_on_course(int slot, Bike *bike);
