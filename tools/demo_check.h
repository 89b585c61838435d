// The runner's check file, written beside a recorded demo: the exact frame
// positions at the recorded ticks, the order at the end and every lap time.
// A demo holds only quantised states, so playing it back alone cannot tell
// how far the replay strays from the race; with this file it can.
#pragma once
#include <string>

// Recording: opens "<demo>.check"; false when it cannot be created.
bool check_record_begin(const std::string &demo);
// After race_reset and after every world_step: the recorded riders' frame
// positions when the clock is on a recorded tick (every fourth).
void check_record_tick();
// At the end of the recording (its last states forced at this tick): the
// positions, the end tick, the order and the lap times. False on a write error.
bool check_record_end();

// Playback: reads "<demo>.check"; false (message printed) when missing or malformed.
bool check_play_begin(const std::string &demo);
// The clock at which the recorded race ended; playback runs one tick past it.
int check_end_tick();
// After every world_step: the distance of each replayed rider from its
// recorded position at the tick it was just posed for.
void check_play_tick();
// Prints per rider the largest and mean distance, then max_position_error_ft,
// the same over the positions a state record can hold with the count of
// those it cannot, finishing_order_equal and max_lap_time_error_s.
void check_play_report();
