// Riding a points series: starting its next event through race_reset and
// recording the event in progress into the standings.
#pragma once

// The race start the series uses (race_reset; tests put their own here).
extern bool (*series_race_reset)(const int *lineup, bool playback, int record_mode, int length_ticks, int laps,
                                 int robot_skill);
// Leaves the server at once when connected (null: never connected).
extern void (*series_leave_server)();

// Starts the next event of series `index`: its line-up, its track as the
// "Track" setting, race_reset; when `entering`, marks it in progress so
// that its result is recorded. False when the series is over (or there is
// no such series).
bool start_series_event(int index, bool entering);

// Records the event in progress from the race's order: the final order once
// the race is over, else the live order (an abandoned event). Nothing when
// no event is in progress; an event that is no longer the next one (after
// "Reset Points") only clears the marks. Writes the standings file.
void record_series_event();

// Installs record_series_event as the race's series hook.
void series_play_install();
