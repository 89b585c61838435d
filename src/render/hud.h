// The heads-up display: the followed rider's pitboard and ticker, the results
// table with its penalty lines, the status lines, the TV running order, the
// suspension graph and the dashboard. The texts and the gauges' geometry are
// built by functions that touch no GL, so they are tested headless; draw_hud
// draws them.
#pragma once
#include <string>
#include <vector>

struct GateHistory;

// Gap in ticks between rider a and rider b, taken at the last gate both have
// passed: the difference of their last-gate ticks when both passed the same
// number of gates, else of the ticks at which each crossed gate
// min(passed) - 1. 0 when either tick is missing. Positive when a is behind.
double hud_gap_ticks(const GateHistory *a, int passed_a, double last_a, const GateHistory *b, int passed_b,
                     double last_b);

// "%d:%02d.%d" (tenths) or "%d:%02d.%03d" (thousandths) of a duration in seconds.
std::string hud_clock_tenths(double seconds);
std::string hud_clock_thousandths(double seconds);

// The pitboard of the followed slot: number, "L%d P%d" (or "P%d" in a time
// trial), the gap, the last and best laps when known.
struct Pitboard {
    std::string number;
    std::string place;
    std::string gap;
    std::string last;
    std::string best;
};
// False when the slot is not in the running order.
bool hud_pitboard(int slot, Pitboard *board);

// Riders just ahead of the followed slot: " %.5s (%.1f) " each.
std::string hud_ticker(int slot);

struct ResultsRow {
    int slot;
    std::string position, number, lap, gap, best, best_lap;
};
struct ResultsTable {
    std::string title;              // "Final Results" or "Unofficial Results"
    std::vector<ResultsRow> rows;
    std::string total_time;         // "Total Race Time: ..." once the race is over
    std::vector<std::string> penalties;  // "%3s penalized ..." lines
};
// The table as the race stands; shown when `followed` has finished or the race is over.
bool hud_results_visible(int followed);
void hud_results(ResultsTable *table);

// What the status lines show besides the race.
struct StatusInputs {
    bool show_fps, show_time, show_ping, show_stats, show_dab;
    int fps;
    bool connected;
    int ping_ms, offset_ms;
    // Per-frame counters of the scene and their running maxima: ground
    // polygons, model polygons, billboards, decals, texture and shader changes.
    int counters[6], maxima[6];
    bool dabbing;                   // the followed rider has a foot down
};
void hud_status_lines(const StatusInputs &in, std::vector<std::string> *lines);

// The TV overlay: "%d %3s name gap" rows in order, then "Lap %d".
void hud_tv_order(std::vector<std::string> *lines);

// The race length line of the suspension graph.
std::string hud_race_length();

// The suspension graph: the newest samples of the followed bike, six traces
// in the order of their names.
constexpr int GRAPH_SAMPLES = 256;
extern const char *const suspension_trace_names[6];
struct SuspensionGraph {
    float traces[6][GRAPH_SAMPLES];
    int next;   // where the next sample goes
    int count;  // samples held, at most GRAPH_SAMPLES
};
void suspension_graph_clear(SuspensionGraph *graph);
// Takes the six values of suspension_samples (fork travel, fork speed and
// its low-speed share, swingarm travel, shock speed and its share): the
// speeds are split into their low- and high-speed parts.
void suspension_graph_push(SuspensionGraph *graph, const float samples[6]);
// Trace k, oldest sample first; returns how many were written.
int suspension_graph_trace(const SuspensionGraph *graph, int k, float out[GRAPH_SAMPLES]);

// The followed bike's dashboard: tachometer and shifter, and the lean
// indicator when the rider asked for it.
struct Dashboard {
    bool show;
    double rpm;
    int gear;             // gear index, 0 = first
    bool lean_indicator;
    double lean;          // bike_lean_angle: negative leans right
    double roll_limit;    // radians; 0 draws no limit marks
};
struct Bike;
// The dashboard of `bike`: tachometer and shifter, the lean indicator as asked.
Dashboard hud_dashboard(const Bike *bike, bool lean_indicator);
// The needle's angle on the tachometer picture (radians, picture rows
// downward): 0 rpm at the lower left, 14,000 rpm at the lower right,
// clockwise over the top.
double hud_tach_angle(double rpm);
// Where the knob stands on the shifter picture, as fractions of its width
// and height: odd gears at the top, even ones below, in three columns.
void hud_shifter_knob(int gear, float *x, float *y);

// --- time trial ---------------------------------------------------------------

// The time trial's lap clock and its splits against the ghost, followed
// from frame to frame (the race keeps only the lap in progress: a lap's
// end resets the rider's gates in the tick it happens).
struct TrialClock {
    int lap_start = -1;    // tick at which the lap in progress left the line; -1 before the line
    int best_before = 0;   // best lap (ticks) before the lap in progress, 0 none
    int split = 0;         // rider minus ghost (ticks): negative is ahead
    int split_tick = -1;   // when the split became known; -1 none
    int split_gate = -1;   // the lap position it was taken at
};
constexpr double TRIAL_SPLIT_SHOWN_S = 3;  // a split stays this long after its gate

// What the clock reads from the race: the rider's and the ghost's gate
// histories (ghost null when there is none), first-lap and normal-lap gate
// counts, the race clock and the race's last and best laps (ticks, 0 none).
struct TrialInputs {
    const GateHistory *rider, *ghost;
    int first_lap, normal_lap;
    int tick;
    int last_lap, best_lap;
};
// Takes what happened since the last call: the lap start, a new split at
// the latest gate both rider and ghost passed (shown from the later
// crossing), and at the line the lap against the best lap before it.
void trial_clock_update(TrialClock *clock, const TrialInputs &in);

// Per race: the game's clock, updated by draw_hud while a time trial runs
// (and read by the status line's "Time - ").
extern TrialClock hud_trial_clock;

// The time trial's panel: the running lap time (0 until the line),
// "Last - " and "Best - " laps, and the split ("%+.2f" seconds, empty when
// none is shown now; split_sign -1 ahead, +1 behind, 0 level).
struct TrialPanel {
    std::string lap, last, best, split;
    int split_sign;
};
void trial_panel(const TrialClock &clock, const TrialInputs &in, TrialPanel *panel);
// The lap time in ticks of the lap in progress; 0 before the line.
int trial_lap_ticks(const TrialClock &clock, int tick);

// Draws everything that applies this frame; the overlay set-up and the font
// are the text code's. `followed` < 0 draws no pitboard.
struct HudView {
    int followed;
    bool tv_view;
    bool graph;
    const SuspensionGraph *graph_data;  // drawn with `graph` when there is one
    Dashboard dashboard;
    bool menu_shown;      // a menu page is up: only the status lines and messages
    StatusInputs status;
    int message_lines;
    std::string hint;     // one line for the player (the controls at the gate...), centred; "" for none
};
void draw_hud(const HudView &view);
