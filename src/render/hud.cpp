// The heads-up display: texts built from the race, then drawn over the view.
#include "render/hud.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/message_log.h"
#include "platform/tick.h"
#include "race/gates.h"
#include "race/race.h"
#include "race/results.h"
#include "render/font.h"
#include "render/text.h"
#include "render/texture.h"
#include "render/widgets.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

constexpr double TICKER_LEAD_S = 3;     // riders at most this far ahead at the followed rider's gate
constexpr double TICKER_RECENT_S = 15;  // ... who crossed their own latest gate since
constexpr float HUD_LINES = 30;         // text lines that fill the window height
constexpr float PITBOARD_SCALE = 0.6227179039811686f;

// The attribute lets the compiler check each call's arguments against its format string; vsnprintf
// cuts the text at 255 characters and always ends it, so a longer result comes back shortened.
std::string format(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *f, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, f);
    vsnprintf(buffer, sizeof buffer, f, args);
    va_end(args);
    return buffer;
}

// Tick of the latest gate the history has passed (index passed - 1), or 0 when it has passed none,
// which the callers treat as no crossing.
int last_gate_tick(const GateHistory &h)
{
    return h.passed > 0 ? gate_tick(&h, h.passed - 1) : 0;
}

// Position of the slot in the running order, -1 when it is not there.
int order_position(int slot)
{
    // Linear scan of the current running order, so the cost grows with order_count; the first
    // matching entry wins.
    for (int i = 0; i < race.order_count; i++)
        if (race.order[i].slot == slot)
            return i;
    return -1;
}

// The slot is not range checked here; callers pass slots taken from the order or already checked.
const std::string &number_of(int slot)
{
    return race.slots[slot].rider.number;
}

// Gap in ticks between two running-order entries, worked out from their gate histories together
// with each entry's own passed count and tick.
double entry_gap(const OrderEntry &a, const OrderEntry &b)
{
    return hud_gap_ticks(&race.gates[a.slot], a.passed, a.tick, &race.gates[b.slot], b.passed, b.tick);
}

}  // namespace

// Same passed count: the entries' own ticks are compared. Otherwise both are compared at the
// latest gate both passed. For example, with 5 and 7 gates passed the comparison is at gate index
// 4: ta - tb. Any tick below 1 counts as unknown and gives 0, as does a rider with no gate. A
// positive result means a reached the point later than b.
double hud_gap_ticks(const GateHistory *a, int passed_a, double last_a, const GateHistory *b, int passed_b,
                     double last_b)
{
    if (passed_a == passed_b)
        return last_a < 1 || last_b < 1 ? 0 : last_a - last_b;
    int gate = std::min(passed_a, passed_b) - 1;
    if (gate < 0)
        return 0;
    int ta = gate_tick(a, gate), tb = gate_tick(b, gate);
    return ta < 1 || tb < 1 ? 0 : (double)ta - tb;
}

// Negative times show as zero and tenths are truncated, not rounded: 83.47 s gives 834 tenths,
// shown "1:23.4". Minutes have no upper bound.
std::string hud_clock_tenths(double seconds)
{
    long tenths = (long)(std::max(0.0, seconds) * 10);
    return format("%ld:%02ld.%ld", tenths / 600, tenths / 10 % 60, tenths % 10);
}

// Rounds to the nearest millisecond: 83.4567 s gives 83457 ms, shown "1:23.457".
std::string hud_clock_thousandths(double seconds)
{
    long ms = (long)(std::max(0.0, seconds) * 1000 + 0.5);
    return format("%ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
}

// Fills the board for a slot and returns false, leaving it untouched, when the slot is not in the
// running order. Lap and place are one-based, and time trials show only the place.
bool hud_pitboard(int slot, Pitboard *board)
{
    int position = order_position(slot);
    if (position < 0)
        return false;
    const GateHistory &h = race.gates[slot];
    board->number = number_of(slot);
    if (race.time_trial)
        board->place = format("P%d", position + 1);
    else
        board->place = format("L%d P%d", lap_of(&h, nullptr) + 1, position + 1);
    // The rider ahead, or for the leader the second.
    double gap = 0;
    // A rider is compared with the one ahead, so the gap is positive when behind. The leader is
    // compared with second place, giving a negative gap. A lone rider gets -1 here and its gap
    // stays 0.
    int other = position > 0 ? position - 1 : (race.order_count > 1 ? 1 : -1);
    if (other >= 0)
        gap = entry_gap(race.order[position], race.order[other]);
    // Signed seconds with one decimal, with a space after it.
    board->gap = format("%+.1f ", gap / TICKS_PER_SECOND);
    double last = 0, best = 0;
    // Time trials use the race-wide last and best lap ticks. Races take them from the rider's own
    // gate history. A time that is not positive leaves its line empty.
    if (race.time_trial) {
        last = race.last_lap_ticks / (double)TICKS_PER_SECOND;
        best = race.best_lap_ticks / (double)TICKS_PER_SECOND;
    } else {
        last = lap_time(&h, lap_of(&h, nullptr), sim_race.start_tick);
        best = lap_time(&h, best_lap(&h, sim_race.start_tick), sim_race.start_tick);
    }
    board->last = last > 0 ? "Last - " + hud_clock_tenths(last) + " " : "";
    board->best = best > 0 ? "Best - " + hud_clock_tenths(best) : "";
    return true;
}

// Lists the riders ahead in the order whose crossing of the followed rider's latest gate came at
// most TICKER_LEAD_S before it, and who have crossed a gate of their own within TICKER_RECENT_S
// after that moment. The result is empty for the leader, for a slot outside the order (position
// -1), and before the first gate.
std::string hud_ticker(int slot)
{
    int position = order_position(slot);
    const GateHistory &h = race.gates[slot];
    if (position <= 0 || h.passed <= 0)
        return "";
    int gate = h.passed - 1;
    int crossed = gate_tick(&h, gate);
    if (crossed < 1)
        return "";
    std::string text;
    for (int i = 0; i < position; i++) {
        const GateHistory &other = race.gates[race.order[i].slot];
        // This rider has not yet passed gate index `gate`, so no lead can be measured there.
        if (other.passed <= gate)
            continue;
        int t = gate_tick(&other, gate);
        // Ahead in the order but through this gate later (it skipped one): not a lead.
        if (t < 1 || t > crossed || crossed - t > TICKER_LEAD_S * TICKS_PER_SECOND)
            continue;
        // Drops riders whose latest gate came long after the followed rider's crossing, because
        // they are too far ahead to be news.
        if (last_gate_tick(other) - crossed > TICKER_RECENT_S * TICKS_PER_SECOND)
            continue;
        // Each entry shows the number, cut to five characters, and the lead in seconds.
        text += format(" %.5s (%.1f) ", number_of(race.order[i].slot).c_str(),
                       (crossed - t) / (double)TICKS_PER_SECOND);
    }
    return text;
}

bool hud_results_visible(int followed)
{
    // Results show once the race is over, or as soon as the followed rider has finished; an
    // out-of-range followed slot checks only race.over.
    return race.over || (followed >= 0 && followed < MAX_SLOTS && race.gates[followed].finished);
}

// Before the race is over, only finished riders from the live order appear, with their live
// positions. Afterwards the final order is used and penalty lines follow. Each gap is measured to
// the previous listed row, not to the winner.
void hud_results(ResultsTable *table)
{
    table->rows.clear();
    table->penalties.clear();
    table->total_time.clear();
    bool over = race.over;
    table->title = over ? "Final Results" : "Unofficial Results";
    const OrderEntry *order = over ? race.final_order : race.order;
    int count = over ? race.final_count : race.order_count;
    const GateHistory *previous = nullptr;
    // These pointers follow the last row pushed, so riders skipped as unfinished are not used for
    // the next gap.
    const OrderEntry *previous_entry = nullptr;
    for (int i = 0; i < count; i++) {
        const OrderEntry &e = order[i];
        const GateHistory &h = race.gates[e.slot];
        if (!over && !h.finished)
            continue;
        ResultsRow row;
        row.slot = e.slot;
        row.position = format("%d", i + 1);
        row.number = format("%3s", number_of(e.slot).c_str());
        row.lap = format("L%d", laps_of_count(e.passed));
        double gap = 0;
        if (previous_entry) {
            // Positive when this row reached the latest gate both have passed later than the row
            // above it.
            gap = hud_gap_ticks(&h, e.passed, e.tick, previous, previous_entry->passed, previous_entry->tick);
            // At an earlier gate the entries' own ticks do not apply: the cutting time still counts.
            if (over && e.passed != previous_entry->passed)
                gap += (race.penalty[e.slot] - race.penalty[previous_entry->slot]) * TICKS_PER_SECOND;
        }
        // Seconds with three decimals in a seven-character field; the first row keeps 0.
        row.gap = format("%7.3f", gap / TICKS_PER_SECOND);
        int lap = best_lap(&h, sim_race.start_tick);
        double best = lap_time(&h, lap, sim_race.start_tick);
        // A rider with no timed lap leaves the best time and lap cells empty.
        if (best > 0) {
            row.best = hud_clock_thousandths(best);
            row.best_lap = format("(%d)", lap);
        }
        table->rows.push_back(row);
        previous = &h;
        previous_entry = &e;
    }
    if (!over)
        return;
    // Winner's tick less the start tick, in seconds.
    if (count > 0)
        table->total_time =
            "Total Race Time: " + hud_clock_thousandths((order[0].tick - sim_race.start_tick) / TICKS_PER_SECOND);
    const GateTables &t = track.gates;
    for (int i = 0; i < count; i++) {
        const OrderEntry &e = order[i];
        const GateHistory &h = race.gates[e.slot];
        // An entry whose order tick lies more than half a tick past its last real crossing had
        // time added, so it is listed as penalized.
        if (!(e.tick > last_gate_tick(h) + 0.5))
            continue;
        std::string line = format("%3s penalized ", number_of(e.slot).c_str());
        // Gates passed beyond those the entry is ranked on, in whole laps. For example, 25 passed,
        // 15 ranked and 10 gates per lap give "1 lap".
        int laps = t.normal_lap > 0 ? (h.passed - e.passed) / t.normal_lap : 0;
        if (laps > 0)
            line += format("%d %s ", laps, laps == 1 ? "lap" : "laps");
        line += format("%.2f seconds for cutting track", race.penalty[e.slot]);
        table->penalties.push_back(line);
    }
}

// Shared state: draw_hud updates it each frame of a time trial and resets it otherwise;
// hud_status_lines and draw_trial_panel read it.
TrialClock hud_trial_clock;

// Without a rider, or with a lap count below 1, the clock resets to its defaults. start is the
// rider's tick at gate index F - 1 once that gate is passed, and -1 before it.
void trial_clock_update(TrialClock *c, const TrialInputs &in)
{
    const int F = in.first_lap, N = in.normal_lap;
    if (!in.rider || F < 1 || N < 1) {
        *c = TrialClock{};
        return;
    }
    const GateHistory *rider = in.rider;
    int start = rider->passed >= F ? gate_tick(rider, F - 1) : -1;
    // Runs only when the start tick changes, which means a restart or a newly begun lap.
    // split_gate is reset here so the new lap's gates can show splits again.
    if (start != c->lap_start) {
        if (start < 0) {
            // Back behind the line: the attempt was restarted.
            c->split_tick = -1;
        } else if (c->lap_start >= 0 && start > c->lap_start && in.last_lap > 0 && c->best_before > 0) {
            // A lap ended at the line: against the best lap before it (the ghost's).
            c->split = in.last_lap - c->best_before;
            c->split_tick = start;
        }
        c->lap_start = start;
        c->split_gate = -1;
    }
    // The latest gate of this lap that both have passed; the split shows
    // from the later of the two crossings.
    if (start >= 0 && in.ghost) {
        // q is the latest gate both have passed. Only gates after the start gate and before the
        // line count: with F = 2 and N = 10, q runs from 2 to 10. The split is the rider's time
        // since its own start less the ghost's, so it is negative when the rider is ahead.
        // split_gate stops the same gate from restarting the display.
        int q = std::min(rider->passed, in.ghost->passed) - 1;
        int tr = gate_tick(rider, q), tg = gate_tick(in.ghost, q), ghost_start = gate_tick(in.ghost, F - 1);
        if (q >= F && q <= F + N - 2 && q != c->split_gate && tr >= 0 && tg >= 0 && ghost_start >= 0) {
            c->split = (tr - start) - (tg - ghost_start);
            c->split_tick = std::max(tr, tg);
            c->split_gate = q;
        }
    }
    // Stored last so that the next lap end compares with the best as it stood before that lap.
    c->best_before = in.best_lap;
}

int trial_lap_ticks(const TrialClock &c, int tick)
{
    // Ticks since the lap started; 0 before the first start and at or before the start tick.
    return c.lap_start >= 0 && tick > c.lap_start ? tick - c.lap_start : 0;
}

void trial_panel(const TrialClock &c, const TrialInputs &in, TrialPanel *panel)
{
    panel->lap = hud_clock_tenths(trial_lap_ticks(c, in.tick) / (double)TICKS_PER_SECOND);
    panel->last = in.last_lap > 0 ? "Last - " + hud_clock_thousandths(in.last_lap / (double)TICKS_PER_SECOND) : "";
    panel->best = in.best_lap > 0 ? "Best - " + hud_clock_thousandths(in.best_lap / (double)TICKS_PER_SECOND) : "";
    panel->split.clear();
    panel->split_sign = 0;
    // The split shows from its tick for TRIAL_SPLIT_SHOWN_S seconds only. The sign picks the
    // colour: -1 means ahead of the ghost.
    if (c.split_tick >= 0 && in.tick >= c.split_tick &&
        in.tick - c.split_tick < TRIAL_SPLIT_SHOWN_S * TICKS_PER_SECOND) {
        panel->split = format("%+.2f", c.split / (double)TICKS_PER_SECOND);
        panel->split_sign = c.split < 0 ? -1 : c.split > 0 ? 1 : 0;
    }
}

// Line order: FPS, Time, Ping (only when connected), the six statistics counters, then Dabbing.
// The counters and maxima must hold at least six values each.
void hud_status_lines(const StatusInputs &in, std::vector<std::string> *lines)
{
    lines->clear();
    if (in.show_fps)
        lines->push_back(format("FPS - %d", in.fps));
    // A time trial's clock started long before the gate dropped: its time is the lap's.
    double seconds = race.time_trial ? trial_lap_ticks(hud_trial_clock, sim_race.tick) / (double)TICKS_PER_SECOND
                                     : (sim_race.tick - sim_race.start_tick) / (double)TICKS_PER_SECOND;
    if (in.show_time)
        lines->push_back("Time - " + hud_clock_tenths(seconds) + " ");
    if (in.connected && in.show_ping)
        lines->push_back(format("Ping - %dms (%dms offset)", in.ping_ms, in.offset_ms));
    if (in.show_stats) {
        static const char *const names[6] = {"Ground polygons", "Model polygons",   "Billboards",
                                             "Decals",          "Texture Changes", "Shader Changes"};
        // Each statistic shows its current value and its maximum.
        for (int k = 0; k < 6; k++)
            lines->push_back(format("%s - %d max=%d", names[k], in.counters[k], in.maxima[k]));
    }
    if (in.show_dab && in.dabbing)
        lines->push_back("Dabbing!");
}

// One line per order entry: position, number padded to three characters, the name when there is
// one, and the gap to the leader, which only appears when positive. A last line gives the leader's
// one-based lap. There are no lines when the order is empty.
void hud_tv_order(std::vector<std::string> *lines)
{
    lines->clear();
    if (race.order_count <= 0)
        return;
    const OrderEntry &leader = race.order[0];
    for (int i = 0; i < race.order_count; i++) {
        const OrderEntry &e = race.order[i];
        const RiderIdentity &rider = race.slots[e.slot].rider;
        std::string line = format("%d %3s", i + 1, rider.number.c_str());
        if (!rider.name.empty())
            line += " " + rider.name;
        double gap = entry_gap(e, leader);
        if (gap > 0)
            line += format(" %7.3f", gap / TICKS_PER_SECOND);
        lines->push_back(line);
    }
    lines->push_back(format("Lap %d", lap_of(&race.gates[leader.slot], nullptr) + 1));
}

std::string hud_race_length()
{
    // Minutes are truncated. With neither a length nor laps set, the result is "0 laps".
    int minutes = (int)(race.length_ticks / TICKS_PER_SECOND / 60);
    if (race.length_ticks > 0 && race.laps > 0)
        return format("%d minutes + %d laps", minutes, race.laps);
    if (race.length_ticks > 0)
        return format("%d minutes", minutes);
    return format("%d laps", race.laps);
}

// The order matches the values built in suspension_graph_push, and positions are at indices 1 and
// 4.
const char *const suspension_trace_names[6] = {" Fork Speed (Low)",  "Fork Position",     "Fork Speed (High)",
                                               "Shock Speed (Low)", "Swingarm Position", "Shock Speed (High)"};

void suspension_graph_clear(SuspensionGraph *graph)
{
    *graph = SuspensionGraph{};
}

void suspension_graph_push(SuspensionGraph *graph, const float s[6])
{
    // Trace 0 is s[1] * s[2] and trace 2 is s[1] * (1 - s[2]), with s[0] between them. The same
    // pattern applies to s[3], s[4] and s[5] for traces 3 to 5.
    const float values[6] = {s[1] * s[2], s[0], s[1] * (1 - s[2]), s[4] * s[5], s[3], s[4] * (1 - s[5])};
    // A ring buffer: an out-of-range write index restarts at 0, non-finite values are stored as 0,
    // and count stops growing at GRAPH_SAMPLES.
    int at = graph->next >= 0 && graph->next < GRAPH_SAMPLES ? graph->next : 0;
    for (int k = 0; k < 6; k++)
        graph->traces[k][at] = std::isfinite(values[k]) ? values[k] : 0;
    graph->next = (at + 1) % GRAPH_SAMPLES;
    graph->count = std::min(std::max(graph->count, 0) + 1, GRAPH_SAMPLES);
}

int suspension_graph_trace(const SuspensionGraph *graph, int k, float out[GRAPH_SAMPLES])
{
    if (k < 0 || k >= 6)
        return 0;
    // next points just past the newest sample, so the oldest is n places back. The double modulo
    // keeps the index non-negative: with next 2 and n 5, first is GRAPH_SAMPLES - 3. The copy runs
    // oldest first, and an invalid trace index copies nothing.
    int n = std::clamp(graph->count, 0, GRAPH_SAMPLES);
    int first = ((graph->next - n) % GRAPH_SAMPLES + GRAPH_SAMPLES) % GRAPH_SAMPLES;
    for (int i = 0; i < n; i++)
        out[i] = graph->traces[k][(first + i) % GRAPH_SAMPLES];
    return n;
}

namespace {
constexpr double TACH_FULL_RPM = 14000;  // the dial's last mark
}

Dashboard hud_dashboard(const Bike *bike, bool lean_indicator)
{
    // A null bike gives a dashboard with nothing shown, not even the lean indicator.
    Dashboard d = {};
    if (!bike)
        return d;
    d.show = true;
    d.rpm = bike_rpm(bike);
    d.gear = bike_gear(bike);
    d.lean_indicator = lean_indicator;
    d.lean = bike_lean_angle(bike);
    d.roll_limit = bike->setup.roll_limit_angle;
    return d;
}

double hud_tach_angle(double rpm)
{
    // The needle sweeps 270 degrees: 0 rpm gives 0.75 pi, 7000 gives 1.5 pi, and 14000 or more
    // gives 2.25 pi. Non-finite rpm reads as 0.
    double share = std::isfinite(rpm) ? std::clamp(rpm / TACH_FULL_RPM, 0.0, 1.0) : 0;
    return M_PI * (0.75 + 1.5 * share);
}

void hud_shifter_knob(int gear, float *x, float *y)
{
    // The picture's gates: columns at 26, 64 and 102 of 128 pixels, the
    // knob at the top or bottom end of its column.
    int g = std::clamp(gear, 0, 5);
    *x = (26 + 38 * (g / 2)) / 128.0f;
    *y = (g % 2 == 0 ? 30 : 98) / 128.0f;
}

// --- drawing ------------------------------------------------------------------

namespace {

// Text at the start of line `row` (0 = top), `x` units in.
void text_at(float x, float row, float scale, const float colour[4], const std::string &text)
{
    if (text.empty())
        return;
    glPushMatrix();
    // Overlay y grows upward, so rows are negated; the scale applies about the text's start.
    glTranslatef(x, -row, 0);
    glScalef(scale, scale, 1);
    draw_text_shadowed(colour[0], colour[1], colour[2], colour[3], text.c_str());
    glPopMatrix();
}

float overlay_width()
{
    // Width in line units from the view's aspect; a degenerate view falls back to 4:3, which is 40
    // units.
    return overlay_view.hy > 0 ? HUD_LINES * overlay_view.hx / overlay_view.hy : HUD_LINES * 4 / 3;
}

// A picture of the HUD's own (looked up again whenever the texture cache let
// it go: a new track purges it) on the quad from (x0, top) to (x1, bottom),
// showing its texture rows v0 to v1.
void draw_picture(unsigned *texture, const char *name, float x0, float top, float x1, float bottom, float v0 = 0,
                  float v1 = 1)
{
    if (!*texture || !texture_name(*texture))
        *texture = load_texture(name);
    if (!*texture) {
        fill_rect(0.1f, 0.1f, 0.1f, 0.7f, x0, top, x1, bottom);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    // Texture row v0 maps to the top edge and v1 to the bottom.
    glTexCoord2f(0, v0), glVertex2f(x0, top);
    glTexCoord2f(0, v1), glVertex2f(x0, bottom);
    glTexCoord2f(1, v1), glVertex2f(x1, bottom);
    glTexCoord2f(1, v0), glVertex2f(x1, top);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

void draw_pitboard(int slot)
{
    Pitboard board;
    if (!hud_pitboard(slot, &board))
        return;
    // The board is sized in overlay lines, which follow the view's vertical
    // extent; its texture is the middle rows of the pitboard image.
    static unsigned texture = 0;
    // 30 lines times the scale times 0.46 gives a board about 8.6 units high and 9.5 wide, its
    // right edge half a unit from the window's edge.
    float height = HUD_LINES * PITBOARD_SCALE * 0.46f, width = height * 1.1f;
    float x1 = overlay_width() - 0.5f, x0 = x1 - width, top = 0.6f, bottom = top - height;
    draw_picture(&texture, "@pitboard.png", x0, top, x1, bottom, 0.1875f, 0.875f);
    const float white[4] = {1, 1, 1, 1}, yellow[4] = {1, 0.9f, 0.3f, 1};
    // Rows from the board's top edge (a row's text stands on its line).
    float left = x0 + width * 0.08f, row = 1 - top;
    text_at(left, row += 1.9f, 1.8f, yellow, board.number);
    text_at(left, row += 1.4f, 1.1f, white, board.place);
    text_at(left, row += 1.3f, 1.1f, white, board.gap);
    text_at(left, row += 1.1f, 0.8f, white, board.last);
    text_at(left, row += 0.9f, 0.8f, white, board.best);
    std::string ticker = hud_ticker(slot);
    if (!ticker.empty()) {
        // The band starts 1.1 rows below the board's bottom, about row 10.1.
        float band = 1 - bottom + 1.1f;
        fill_rect(0, 0, 0, 0.4f, x0, -band + 1, x1, -band - 0.15f);
        text_at(x0 + 0.2f, band, 0.8f, white, ticker);
    }
}

// The inputs of the time trial's clock: the rider in slot 0, the ghost in slot 1.
TrialInputs trial_inputs()
{
    TrialInputs in = {};
    // A missing rider bike makes trial_clock_update reset the clock.
    in.rider = race.slots[0].bike ? &race.gates[0] : nullptr;
    in.ghost = race.slots[1].bike ? &race.gates[1] : nullptr;
    in.first_lap = track.gates.first_lap;
    in.normal_lap = track.gates.normal_lap;
    in.tick = sim_race.tick;
    in.last_lap = race.last_lap_ticks;
    in.best_lap = race.best_lap_ticks;
    return in;
}

// Top centre: the lap time large, the last and best laps under it, then
// the split against the ghost (green ahead, red behind) for a while after
// each gate.
void draw_trial_panel()
{
    TrialPanel panel;
    trial_panel(hud_trial_clock, trial_inputs(), &panel);
    const float white[4] = {1, 1, 1, 1}, grey[4] = {0.85f, 0.85f, 0.85f, 1};
    const float ahead[4] = {0.35f, 1, 0.35f, 1}, behind[4] = {1, 0.35f, 0.3f, 1};
    // A panel 11 units wide, centred. Text drawn scaled takes its centring bounds in scaled units,
    // hence each division by the scale.
    float width = overlay_width(), x0 = width / 2 - 5.5f, x1 = width / 2 + 5.5f;
    float bottom = panel.split.empty() ? 3.3f : 5.0f;
    fill_rect(0, 0, 0, 0.45f, x0, 0.9f, x1, -bottom);
    glPushMatrix();
    glTranslatef(0, -1.9f, 0);
    glScalef(2, 2, 1);
    draw_text_centred_shadowed(white[0], white[1], white[2], white[3], x0 / 2, x1 / 2, panel.lap.c_str());
    glPopMatrix();
    // Three spaces separate the two texts only when both are present.
    std::string laps = panel.last + (panel.last.empty() || panel.best.empty() ? "" : "   ") + panel.best;
    if (!laps.empty()) {
        glPushMatrix();
        glTranslatef(0, -2.9f, 0);
        glScalef(0.7f, 0.7f, 1);
        draw_text_centred_shadowed(grey[0], grey[1], grey[2], grey[3], x0 / 0.7f, x1 / 0.7f, laps.c_str());
        glPopMatrix();
    }
    if (!panel.split.empty()) {
        // Green when ahead (negative split), red when behind, white when level.
        const float *c = panel.split_sign < 0 ? ahead : panel.split_sign > 0 ? behind : white;
        glPushMatrix();
        glTranslatef(0, -4.6f, 0);
        glScalef(1.5f, 1.5f, 1);
        draw_text_centred_shadowed(c[0], c[1], c[2], c[3], x0 / 1.5f, x1 / 1.5f, panel.split.c_str());
        glPopMatrix();
    }
}

void draw_results()
{
    ResultsTable table;
    hud_results(&table);
    const float white[4] = {1, 1, 1, 1}, grey[4] = {0.75f, 0.75f, 0.75f, 1}, red[4] = {1, 0.25f, 0.25f, 1};
    float width = overlay_width(), x = width / 2 - 10, row = 3;
    // A dark panel under the whole table keeps it readable over any view.
    float bottom = row + 2.2f + 0.6f * (float)table.rows.size() + 1 + 0.6f * (float)table.penalties.size();
    fill_rect(0, 0, 0, 0.5f, x - 0.6f, -row + 1.4f, x + 19.5f, -bottom - 0.3f);
    text_at(x, row, 1, white, table.title);
    row += 1.5f;
    static const char *const heads[6] = {"Pos.", "No.", "Lap", "Gap", "Best Time", "BLap"};
    // Column starts in half units, matching the 0.5 text scale.
    static const float stops[6] = {0, 4, 8, 12.5f, 23, 33};
    for (int k = 0; k < 6; k++)
        text_at(x + stops[k] * 0.5f, row, 0.5f, white, heads[k]);
    row += 0.7f;
    for (size_t i = 0; i < table.rows.size(); i++) {
        const ResultsRow &r = table.rows[i];
        // Every other row gets a faint light stripe.
        if (i % 2 == 0)
            fill_rect(1, 1, 1, 0.15f, x - 0.2f, -row + 0.6f, x + 18.5f, -row - 0.05f);
        // The followed rider's row is white; others are grey.
        const float *c = r.slot == race.followed_slot ? white : grey;
        const std::string *cells[6] = {&r.position, &r.number, &r.lap, &r.gap, &r.best, &r.best_lap};
        for (int k = 0; k < 6; k++)
            text_at(x + stops[k] * 0.5f, row, 0.5f, c, *cells[k]);
        row += 0.6f;
    }
    row += 0.4f;
    text_at(x, row, 0.5f, white, table.total_time);
    for (const std::string &line : table.penalties) {
        row += 0.6f;
        text_at(x, row, 0.5f, red, line);
    }
}

// Pairs with end_lines, which resets the width and blending but leaves the colour as set.
void begin_lines(float r, float g, float b, float a, float width)
{
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(width);
    glColor4f(r, g, b, a);
}

void end_lines()
{
    glLineWidth(1);
    glDisable(GL_BLEND);
}

// Tachometer and shifter in the lower right corner, the lean indicator at
// the bottom in the middle.
void draw_dashboard(const Dashboard &d)
{
    // About 28.6 units down from the top and 0.4 in from the right edge.
    const float bottom = 1 - HUD_LINES + 0.4f, right = overlay_width() - 0.4f;
    if (d.show) {
        static unsigned tach = 0, shifter = 0;
        const float size = 6.5f, x0 = right - size, top = bottom + size;
        draw_picture(&tach, "!@tach.png", x0, top, right, bottom);
        // Picture rows run down the screen: y on screen is the row negated.
        double a = hud_tach_angle(d.rpm), cx = x0 + size / 2, cy = bottom + size / 2;
        begin_lines(1, 0.35f, 0.1f, 1, 3);
        glBegin(GL_LINES);
        glVertex2f((float)cx, (float)cy);
        glVertex2f((float)(cx + std::cos(a) * size * 0.42), (float)(cy - std::sin(a) * size * 0.42));
        glEnd();
        end_lines();
        const float s = 3.2f, sx1 = x0 - 0.3f, sx0 = sx1 - s;
        draw_picture(&shifter, "!@shifter.png", sx0, bottom + s, sx1, bottom);
        float kx, ky;
        hud_shifter_knob(d.gear, &kx, &ky);
        // The knob's row counts down from the picture's top, so it is subtracted from the top
        // edge.
        float px = sx0 + kx * s, py = bottom + s - ky * s, r = s * 0.07f;
        fill_rect(1, 0.75f, 0.15f, 1, px - r, py + r, px + r, py - r);
    }
    if (d.lean_indicator) {
        // A half dial: ticks every 15 degrees, red ones at the roll limit,
        // and a needle standing the way the bike leans.
        const float radius = 2.6f, cx = overlay_width() / 2, cy = bottom + 0.2f;
        begin_lines(1, 1, 1, 0.8f, 2);
        glBegin(GL_LINES);
        for (int k = -4; k <= 4; k++) {
            // Nine ticks 15 degrees apart, from -60 to 60. Sine gives x and cosine gives y, so 0
            // points straight up. The middle tick is longer.
            double a = k * M_PI / 12;
            float inner = k == 0 ? 0.75f : 0.85f;
            glVertex2f(cx + (float)std::sin(a) * radius * inner, cy + (float)std::cos(a) * radius * inner);
            glVertex2f(cx + (float)std::sin(a) * radius, cy + (float)std::cos(a) * radius);
        }
        // Limit marks appear only for a limit between 0 and 90 degrees. The colour change inside
        // glBegin applies to the vertices after it.
        if (d.roll_limit > 0 && d.roll_limit < M_PI / 2) {
            glColor4f(1, 0.25f, 0.25f, 1);
            for (int side : {-1, 1}) {
                double a = side * d.roll_limit;
                glVertex2f(cx + (float)std::sin(a) * radius * 0.7f, cy + (float)std::cos(a) * radius * 0.7f);
                glVertex2f(cx + (float)std::sin(a) * radius * 1.1f, cy + (float)std::cos(a) * radius * 1.1f);
            }
        }
        glEnd();
        // Negated and clamped to plus or minus 90 degrees; a non-finite lean stands the needle
        // upright.
        double lean = std::isfinite(d.lean) ? std::clamp(-d.lean, -M_PI / 2, M_PI / 2) : 0;
        begin_lines(1, 0.85f, 0.2f, 1, 3);
        glBegin(GL_LINES);
        glVertex2f(cx, cy);
        glVertex2f(cx + (float)std::sin(lean) * radius * 0.95f, cy + (float)std::cos(lean) * radius * 0.95f);
        glEnd();
        end_lines();
    }
}

// Six bands up the left side: positions from 0 to 1, speeds within +-8 ft/s.
void draw_suspension_graph(const SuspensionGraph &graph)
{
    const float white[4] = {1, 1, 1, 1};
    // Traces are at most 14 units wide, or 40% of the overlay when that is less.
    const float band = 1.6f, x0 = 0.4f, width = std::min(14.0f, overlay_width() * 0.4f);
    // Bands stack downward from about -17.4, trace 0 at the top.
    float top = 1 - HUD_LINES + 2 + 6 * band;
    float trace[GRAPH_SAMPLES];
    for (int k = 0; k < 6; k++) {
        float y1 = top - k * band, y0 = y1 - band + 0.15f;
        fill_rect(0, 0, 0, 0.35f, x0, y1, x0 + width, y0);
        bool position = k == 1 || k == 4;
        int n = suspension_graph_trace(&graph, k, trace);
        begin_lines(0.4f, 1, 0.4f, 1, 1.5f);
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < n; i++) {
            // A speed of 4 maps to 0.75 of the band's height; positions are only clamped.
            float v = position ? std::clamp(trace[i], 0.0f, 1.0f) : std::clamp(trace[i] / 16 + 0.5f, 0.0f, 1.0f);
            // The newest sample is always at the right edge; a part-filled graph starts further
            // right.
            glVertex2f(x0 + width * (float)(GRAPH_SAMPLES - n + i) / (GRAPH_SAMPLES - 1), y0 + v * (y1 - y0));
        }
        glEnd();
        end_lines();
        // The label's row is taken from the band's top edge.
        text_at(x0 + 0.2f, 0.55f - y1, 0.5f, white, suspension_trace_names[k]);
    }
}

// The player's hint: one line centred below the middle of the picture on a
// dark band, made smaller when the window is too narrow for it.
void draw_hint(const std::string &hint)
{
    const float row = HUD_LINES * 0.64f;
    float width = text_width(hint.c_str());
    if (hint.empty() || !(width > 0))
        return;
    float room = overlay_width() - 2;
    // Text at most 0.8 scale, shrunk to fit one unit in from each side.
    float scale = std::min(0.8f, room / width), shown = width * scale;
    float x = (overlay_width() - shown) / 2;
    fill_rect(0, 0, 0, 0.45f, x - 0.6f, 1 - row + 0.1f, x + shown + 0.6f, 1 - row - scale - 0.2f);
    const float white[4] = {1, 1, 1, 1};
    // The start row moves up by 1 - scale so the shrunken text stays inside its band.
    text_at(x, row - (1 - scale), scale, white, hint);
}

}  // namespace

void draw_hud(const HudView &view)
{
    // The projection is pushed here and popped on both ways out, and depth testing is restored on
    // both.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    begin_text_overlay(HUD_LINES);
    const float white[4] = {1, 1, 1, 1};
    // Updated before the status lines because a time trial's Time line reads this clock.
    if (race.time_trial)
        trial_clock_update(&hud_trial_clock, trial_inputs());
    else
        hud_trial_clock = TrialClock{};
    std::vector<std::string> lines;
    hud_status_lines(view.status, &lines);
    float row = 0;
    for (const std::string &line : lines)
        text_at(0.3f, row++, 0.8f, white, line);
    // Messages stay for their two seconds on the platform clock, paused or not.
    const char *messages[MESSAGE_LOG_LINES];
    // At most MESSAGE_LOG_LINES messages, each placed on the next row below the status lines.
    int shown = visible_messages(message_log, message_clock(), view.message_lines, messages, MESSAGE_LOG_LINES);
    for (int k = 0; k < shown; k++)
        text_at(0.3f, row++, 0.8f, white, messages[k]);
    // With the menu up, only the status lines and messages are drawn.
    if (view.menu_shown) {
        end_overlay();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_DEPTH_TEST);
        return;
    }
    if (view.tv_view) {
        hud_tv_order(&lines);
        // The TV order starts one line below the messages.
        float r = row + 1;
        for (const std::string &line : lines)
            text_at(0.3f, r++, 0.7f, white, line);
    }
    if (view.followed >= 0 && !view.tv_view) {
        draw_pitboard(view.followed);
        draw_dashboard(view.dashboard);
    }
    if (race.time_trial)
        draw_trial_panel();
    draw_hint(view.hint);
    if (view.graph && view.graph_data)
        draw_suspension_graph(*view.graph_data);
    // Drawn after the pitboard, panels and graph so it lies over them.
    if (hud_results_visible(view.followed))
        draw_results();
    // The race length shows with the graph, near the bottom left.
    if (view.graph)
        text_at(0.3f, HUD_LINES - 1.5f, 0.7f, white, hud_race_length());
    end_overlay();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_DEPTH_TEST);
}
