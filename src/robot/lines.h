// Riding lines: the per-section line sets of the loaded track, the lines
// files of the three skills, line statistics, the eviction choice, pruning,
// line costs, compatibility of consecutive lines and the three plans.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int LINE_SLOTS = 45;
constexpr int LINE_NO_TIME = 1000000;        // own and best times of an empty slot
constexpr int LINE_UNUSABLE = 1000000;       // cost of a line a plan cannot use
constexpr int LINE_UNREACHABLE = 100000000;  // chain totals from here on mean "no chain"
constexpr int LINE_PENALTY_STEPS = 640;      // five seconds: what a failure is worth
constexpr int LINE_COUNTER_MAX = 65535;
constexpr int LINE_SUM_MAX = 100000000;
constexpr int PLAN_TYPES = 3;                // 0..2 are plans; 3 is exploration
constexpr int PLAN_EXPLORE = 3;

// One recorded moment of a ride. Speed is stored negative when neither wheel
// touched the ground; lean is the frame's roll angle.
struct LineSample {
    float x, y, z, speed, lean;
};

struct LineSlot {
    std::vector<LineSample> samples;  // empty slot: none
    int own_time, own_time2;          // steps of the recording rider through this section, and the next too
    int runs;                         // successful robot runs
    int best_time, best_time2;
    int time_sum, time_sum2;
    int failures;
    int last_picked;                  // step of the last pick (not saved)
    int serial;                       // 0 for an empty slot
};

struct LineSet {
    LineSlot slots[LINE_SLOTS];
    // Bit y of follows[x]: slot y of the next set of the chain may follow slot x.
    uint64_t follows[LINE_SLOTS];
};

// Per track: sized by lines_clear when a race resets; the samples go at the
// next reset or when the track is released.
struct LineStore {
    int first;                    // F: sets of the first lap that are not repeated
    int lap;                      // L: sets of one lap
    std::vector<LineSet> sets;    // F + L
    int serial_counter;
    std::vector<int> plans[PLAN_TYPES];  // serial per set, 0 = no choice
    int skill_in_use;             // -1 when no file was read
    // Cheapest chain cost from every slot to its chain's end, by plan type
    // 0..3 (LINE_SLOTS per set), rebuilt when a line or its statistics change.
    std::vector<double> chain_cache[PLAN_TYPES + 1];
    bool chain_dirty[PLAN_TYPES + 1];
};
extern LineStore line_store;

// Per process: log verbosity of the line store and the autopilot (0 quiet).
extern int line_log_verbosity;

extern const char *const line_file_names[3];  // by skill

void empty_slot(LineSlot *slot);
// Frees every slot and sizes the store for F + L sets; plans become 0.
void lines_clear(LineStore *store, int first, int lap);
// Set serving race section s (first-lap sets, then the lap repeating).
int line_set_of_section(const LineStore *store, int section);
// Chain the set belongs to: [begin, end).
void line_chain_of_set(const LineStore *store, int set, int *begin, int *end);
// The line of `set` with samples and the fewest own steps, or null.
const LineSlot *fastest_line(const LineStore *store, int set);
// The slot holding the serial, or null; *set gets its set.
LineSlot *find_line(LineStore *store, int serial, int *set);

// Parses a lines file held in memory into the (cleared) store. False when
// the file does not belong to this store's sets (nothing is loaded then).
bool parse_lines(LineStore *store, const char *text, size_t size);
// The same, telling a whole file from one that breaks off (what was read
// before the break is kept) and from one that is not for this store;
// `problem` (may be null) gets the reason, with the line where it broke.
enum LinesStatus { LINES_WHOLE, LINES_DAMAGED, LINES_FOREIGN };
LinesStatus parse_lines_checked(LineStore *store, const char *text, size_t size, std::string *problem);
// Counters back into range after a load.
void normalise_counters(LineSlot *slot);
// The lines file text of the store.
std::string format_lines(const LineStore *store);
// Reads a data name into the cleared store; a missing file leaves it empty.
// A file that is there but unusable (empty, foreign, broken off) is
// reported and the data set's copy is read instead. Writes replace the file
// whole; false (reported) when it cannot be written.
bool read_lines_file(LineStore *store, const char *name);
// What the last read_lines_file found wrong (and what it did about it);
// empty when the file was whole or missing.
extern std::string lines_read_problem;
bool write_lines_file(const LineStore *store, const char *name);

// Expected cost (steps) of keeping slot k, as the eviction choice sees it.
int expected_cost(const LineSet &set, int k);
// The slot to give up for a newcomer, or -1.
int eviction_choice(const LineSet &set);
// Empties lines of crowded first-lap sets: crossing lines first.
void prune_first_lap(LineStore *store);

// Cost of a line for plan type 0..3.
int line_cost(const LineSlot &slot, int type);
bool lines_compatible(const LineSlot &x, const LineSlot &y);
// Recomputes the follows masks of `set` (against the next set of its chain)
// and of the set before it.
void refresh_follows(LineStore *store, int set);
// Cheapest chain cost from each slot of `set` to the end of its chain for
// plan type `type` (>= LINE_UNREACHABLE: no chain). `out` has LINE_SLOTS.
void chain_costs(const LineStore *store, int set, int type, double *out);
// chain_costs from the cache (rebuilt first when lines changed): what the
// autopilot asks at every pick.
void cached_chain_costs(LineStore *store, int set, int type, double *out);
// Lines or statistics changed: the cached chain costs are stale.
void invalidate_chain_costs(LineStore *store);
// Follows masks, the three plans and their log lines.
void compute_plans(LineStore *store);
// Frees, reads the skill's file of the track, prunes, computes the plans.
void lines_load_for_race(LineStore *store, const std::string &track_id, int skill, int first, int lap);

// --- learning ---

enum CandidateResult { CANDIDATE_CANCELED, CANDIDATE_DUPLICATE, CANDIDATE_TOO_SLOW, CANDIDATE_KEPT };
// Offers a recorded ride of section set `set` with its two times; logs the outcome.
CandidateResult offer_candidate(LineStore *store, int set, const std::vector<LineSample> &samples, bool spoiled,
                                int time, int time2);
// A robot run on the line: success adds to runs, times and sums; else a failure.
void credit_line(LineStore *store, int serial, bool success, int time, int time2);
