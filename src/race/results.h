// The results file of a finished race and the best lap it reports.
#pragma once
#include <string>

#include "race/gates.h"

// Per process: where write_results writes, a data name ("@" = the home
// directory) or a path. The game keeps "@results.txt".
extern std::string results_file_name;

// The best lap from lap 2 on (smallest non-zero time, the earlier on a tie);
// 2 when two or more laps are completed but none after the first has a time;
// 0 with fewer than two laps.
int best_lap(const GateHistory *history, int start_tick);

// Laps completed with `passed` sequence positions of the loaded track: the
// "Laps" column, which counts a lap taken away by a penalty.
int laps_of_count(int passed);

// The file's bytes for the final order, stamped with `date` (seconds since 1970).
void format_results(std::string *out, long date);

// Writes the file beside its place and renames it over the old one, so a
// failed write keeps the previous results. False when nothing was written.
bool write_results();
