// The heads-up display's texts, built from a race set up by hand: the
// pitboard and its gap arithmetic, the ticker, the results table with its
// penalty lines, the status lines, the TV order and the race length; the
// suspension graph's ring and the dashboard gauges' geometry.
#include "render/hud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/tick.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

// Three riders on a track of first lap F = 2 and laps of N = 3 gates, started
// at tick 100. Slot 0 ("7") has done three laps, slot 1 ("12") two, slot 2
// ("3") has passed one gate only.
struct HudRace {
    HudRace()
    {
        clear_race_record();
        track.gates.first_lap = 2;
        track.gates.normal_lap = 3;
        sim_race.start_tick = 100;
        sim_race.tick = 2000;
        ride(0, "7", "Alice", {200, 300, 400, 500, 600, 700, 800, 880});
        ride(1, "12", "Bob", {210, 310, 420, 520, 640, 760});
        ride(2, "3", "", {150});
        race.order[0] = {0, 8, 880};
        race.order[1] = {1, 6, 760};
        race.order[2] = {2, 1, 150};
        race.order_count = 3;
    }
    ~HudRace()
    {
        clear_race_record();
        track.gates.first_lap = track.gates.normal_lap = 0;
        sim_race = {0, 0, false, nullptr, nullptr};
    }
    static void ride(int slot, const char *number, const char *name, std::vector<int> ticks)
    {
        race.slots[slot].rider.number = number;
        race.slots[slot].rider.name = name;
        race.gates[slot].ticks = ticks;
        race.gates[slot].passed = (int)ticks.size();
    }
};

TEST(Hud, PitboardLapPlaceGapAndLaps)
{
    HudRace r;
    struct Case {
        int slot;
        const char *place, *gap, *last, *best;
    };
    const Case cases[] = {
        // Behind by 60 ticks at gate 5, the last gate both passed.
        {1, "L3 P2", "+0.5 ", "Last - 0:02.5 ", "Best - 0:02.5"},
        // The leader's gap is to the second.
        {0, "L4 P1", "-0.5 ", "Last - 0:02.1 ", "Best - 0:02.1"},
        // Short of the first lap: lap 0, shown as L1; no lap times to show.
        // At gate 0, the only one it passed, it was 60 ticks ahead of slot 1.
        {2, "L1 P3", "-0.5 ", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.slot);
        Pitboard b;
        ASSERT_TRUE(hud_pitboard(c.slot, &b));
        EXPECT_EQ(b.number, race.slots[c.slot].rider.number);
        EXPECT_EQ(b.place, c.place);
        EXPECT_EQ(b.gap, c.gap);
        EXPECT_EQ(b.last, c.last);
        EXPECT_EQ(b.best, c.best);
    }
    Pitboard none;
    EXPECT_FALSE(hud_pitboard(5, &none));
}

TEST(Hud, GapIsTakenAtTheLastGateBothPassed)
{
    HudRace r;
    const GateHistory *a = &race.gates[0], *b = &race.gates[1];
    EXPECT_EQ(hud_gap_ticks(b, 6, 760, a, 8, 880), 760 - 700);  // gate 5
    EXPECT_EQ(hud_gap_ticks(a, 8, 880, a, 8, 880), 0);
    EXPECT_EQ(hud_gap_ticks(b, 6, 760, a, 6, 700), 60);          // same count: last ticks
    EXPECT_EQ(hud_gap_ticks(b, 6, 0, a, 6, 700), 0);             // a missing tick gives no gap
    race.gates[0].ticks[5] = -1;                                 // skipped by the other rider
    EXPECT_EQ(hud_gap_ticks(b, 6, 760, a, 8, 880), 0);
}

TEST(Hud, OneRiderAloneHasNoGap)
{
    HudRace r;
    race.order_count = 1;
    Pitboard b;
    ASSERT_TRUE(hud_pitboard(0, &b));
    EXPECT_EQ(b.gap, "+0.0 ");
}

TEST(Hud, TickerShowsRidersJustAhead)
{
    struct Case {
        const char *name;
        int ahead_at_gate5;  // the leader's tick at the follower's latest gate
        int ahead_latest;    // the leader's latest gate tick
        const char *ticker;
    };
    const Case cases[] = {
        {"0.47 s ahead", 700, 880, " 7 (0.5) "},
        {"more than 3 s ahead", 760 - 3 * 128 - 1, 880, ""},
        {"ahead, but long gone", 700, 760 + 15 * 128 + 1, ""},
        {"ahead in the order, through the gate later", 800, 880, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HudRace r;
        race.gates[0].ticks[5] = c.ahead_at_gate5;
        race.gates[0].ticks[7] = c.ahead_latest;
        EXPECT_EQ(hud_ticker(1), c.ticker);
    }
    HudRace r;
    EXPECT_EQ(hud_ticker(0), "");  // nobody ahead of the leader
}

TEST(Hud, ResultsTableRowsTotalTimeAndPenalties)
{
    struct Case {
        const char *name;
        int lost_laps;  // taken from the second rider for cutting
        const char *penalty;
    };
    const Case cases[] = {
        {"seconds only", 0, " 12 penalized 2.50 seconds for cutting track"},
        {"a lap taken away", 1, " 12 penalized 1 lap 2.50 seconds for cutting track"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HudRace r;
        race.over = true;
        race.final_order[0] = race.order[0];
        race.final_order[1] = {1, 6 - 3 * c.lost_laps, 760 + 2.5 * TICKS_PER_SECOND};
        race.final_order[2] = race.order[2];
        race.final_count = 3;
        race.penalty[1] = 2.5f;
        ResultsTable t;
        hud_results(&t);
        EXPECT_EQ(t.title, "Final Results");
        ASSERT_EQ(t.rows.size(), 3u);
        const ResultsRow &first = t.rows[0], &second = t.rows[1], &third = t.rows[2];
        EXPECT_EQ(first.position, "1");
        EXPECT_EQ(first.number, "  7");
        EXPECT_EQ(first.lap, "L3");
        EXPECT_EQ(first.gap, "  0.000");
        EXPECT_EQ(first.best, "0:02.188");  // lap 3: 280 ticks
        EXPECT_EQ(first.best_lap, "(3)");
        EXPECT_EQ(second.number, " 12");
        EXPECT_EQ(second.lap, c.lost_laps ? "L1" : "L2");
        EXPECT_EQ(second.best, "0:02.578");
        EXPECT_EQ(second.best_lap, "(2)");
        if (!c.lost_laps) {
            EXPECT_EQ(second.gap, "  2.969");  // 60 ticks behind at gate 5, and 2.5 s for cutting
        }
        EXPECT_EQ(third.lap, "L0");
        EXPECT_EQ(third.best, "");              // no lap after the first: nothing shown
        EXPECT_EQ(t.total_time, "Total Race Time: 0:06.094");
        ASSERT_EQ(t.penalties.size(), 1u);
        EXPECT_EQ(t.penalties[0], c.penalty);
    }
}

TEST(Hud, UnofficialResultsListOnlyFinishers)
{
    HudRace r;
    race.gates[0].finished = 1;
    EXPECT_TRUE(hud_results_visible(0));
    EXPECT_FALSE(hud_results_visible(1));
    ResultsTable t;
    hud_results(&t);
    EXPECT_EQ(t.title, "Unofficial Results");
    ASSERT_EQ(t.rows.size(), 1u);
    EXPECT_EQ(t.rows[0].slot, 0);
    EXPECT_TRUE(t.total_time.empty());
    EXPECT_TRUE(t.penalties.empty());
}

TEST(Hud, StatusLines)
{
    HudRace r;
    StatusInputs in = {};
    in.show_fps = in.show_time = in.show_ping = in.show_dab = true;
    in.fps = 59;
    in.dabbing = true;
    sim_race.tick = 100 + 1000;
    std::vector<std::string> lines;
    hud_status_lines(in, &lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"FPS - 59", "Time - 0:07.8 ", "Dabbing!"}));
    // Before the start the clock shows 0; connected, the ping shows; the
    // statistics come with their maxima.
    sim_race.tick = 50;
    in.connected = true;
    in.ping_ms = 80, in.offset_ms = -3;
    in.show_stats = true;
    in.dabbing = false;
    in.counters[0] = 1200, in.maxima[0] = 1500;
    hud_status_lines(in, &lines);
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[1], "Time - 0:00.0 ");
    EXPECT_EQ(lines[2], "Ping - 80ms (-3ms offset)");
    EXPECT_EQ(lines[3], "Ground polygons - 1200 max=1500");
    EXPECT_EQ(lines[8], "Shader Changes - 0 max=0");
}

TEST(Hud, TvOrderAndRaceLength)
{
    HudRace r;
    std::vector<std::string> lines;
    hud_tv_order(&lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"1   7 Alice", "2  12 Bob   0.469", "3   3", "Lap 4"}));
    struct Case {
        int ticks, laps;
        const char *text;
    };
    for (const Case &c : {Case{5 * 60 * 128, 2, "5 minutes + 2 laps"}, Case{10 * 60 * 128, 0, "10 minutes"},
                          Case{0, 3, "3 laps"}}) {
        race.length_ticks = c.ticks;
        race.laps = c.laps;
        EXPECT_EQ(hud_race_length(), c.text);
    }
}

// Samples in the order suspension_samples gives them: fork travel, fork
// speed, its low-speed share, swingarm travel, shock speed, its share.
TEST(SuspensionGraph, SpeedsSplitIntoLowAndHighPartsAndTheRingKeepsTheNewest)
{
    static SuspensionGraph graph;
    suspension_graph_clear(&graph);
    float trace[GRAPH_SAMPLES];
    EXPECT_EQ(suspension_graph_trace(&graph, 0, trace), 0);

    const float first[6] = {0.25f, 4, 0.75f, 0.5f, -2, 0.5f};
    suspension_graph_push(&graph, first);
    const float expected[6] = {3, 0.25f, 1, -1, 0.5f, -1};
    for (int k = 0; k < 6; k++) {
        ASSERT_EQ(suspension_graph_trace(&graph, k, trace), 1) << k;
        EXPECT_FLOAT_EQ(trace[0], expected[k]) << suspension_trace_names[k];
    }
    EXPECT_STREQ(suspension_trace_names[0], " Fork Speed (Low)");
    EXPECT_STREQ(suspension_trace_names[4], "Swingarm Position");

    // Past the ring's length the oldest go first; the trace stays in order.
    for (int i = 1; i < GRAPH_SAMPLES + 10; i++) {
        const float s[6] = {(float)i, 0, 0, 0, 0, 0};
        suspension_graph_push(&graph, s);
    }
    ASSERT_EQ(suspension_graph_trace(&graph, 1, trace), GRAPH_SAMPLES);
    EXPECT_EQ(trace[0], 10.0f);
    EXPECT_EQ(trace[GRAPH_SAMPLES - 1], (float)(GRAPH_SAMPLES + 9));
    for (int i = 1; i < GRAPH_SAMPLES; i++)
        ASSERT_EQ(trace[i], trace[i - 1] + 1) << i;

    // A sample that is not a number is drawn as 0; no trace beyond the six.
    const float bad[6] = {NAN, INFINITY, 0.5f, 0, 0, 0};
    suspension_graph_push(&graph, bad);
    suspension_graph_trace(&graph, 0, trace);
    EXPECT_EQ(trace[GRAPH_SAMPLES - 1], 0.0f);
    suspension_graph_trace(&graph, 1, trace);
    EXPECT_EQ(trace[GRAPH_SAMPLES - 1], 0.0f);
    EXPECT_EQ(suspension_graph_trace(&graph, 6, trace), 0);
    EXPECT_EQ(suspension_graph_trace(&graph, -1, trace), 0);
}

TEST(Dashboard, TachNeedleAndShifterKnob)
{
    // Picture rows run downward: 0.75 pi points to the lower left, 1.5 pi
    // straight up, 2.25 pi to the lower right.
    struct Case {
        double rpm, angle;
    };
    for (const Case &c : {Case{0, 0.75 * M_PI}, Case{7000, 1.5 * M_PI}, Case{14000, 2.25 * M_PI},
                          Case{20000, 2.25 * M_PI}, Case{-50, 0.75 * M_PI}, Case{NAN, 0.75 * M_PI}})
        EXPECT_NEAR(hud_tach_angle(c.rpm), c.angle, 1e-12) << c.rpm;

    // The shifter picture's pattern: 1 3 5 above, 2 4 6 below.
    struct Knob {
        int gear;
        float x, y;
    };
    for (const Knob &k : {Knob{0, 26, 30}, Knob{1, 26, 98}, Knob{2, 64, 30}, Knob{3, 64, 98}, Knob{4, 102, 30},
                          Knob{5, 102, 98}, Knob{9, 102, 98}, Knob{-1, 26, 30}}) {
        float x, y;
        hud_shifter_knob(k.gear, &x, &y);
        EXPECT_FLOAT_EQ(x * 128, k.x) << k.gear;
        EXPECT_FLOAT_EQ(y * 128, k.y) << k.gear;
    }
}

// A time trial on the track of F = 2, N = 3: the line is position 1, a lap
// passes positions 2 and 3 and ends at position 4, the next line. The rider
// and the ghost are driven through it step by step, the clock updated at
// each step as the HUD does every frame.
struct Trial {
    GateHistory rider{}, ghost{};
    TrialClock clock;
    TrialInputs in{};
    Trial()
    {
        in.rider = &rider, in.ghost = &ghost;
        in.first_lap = 2, in.normal_lap = 3;
    }
    static void passes(GateHistory *h, int position, int tick)
    {
        h->ticks.resize((size_t)position + 1, -1);
        h->ticks[(size_t)position] = tick;
        h->passed = position + 1;
    }
    TrialPanel at(int tick)
    {
        in.tick = tick;
        trial_clock_update(&clock, in);
        TrialPanel panel;
        trial_panel(clock, in, &panel);
        return panel;
    }
};

TEST(TrialClock, LapFromZeroAtTheLineSplitsAgainstTheGhostAndTheLapAtTheLine)
{
    Trial t;
    t.in.best_lap = 1000;  // the ghost's lap
    Trial::passes(&t.rider, 0, 950);
    TrialPanel p = t.at(1000);  // behind the line: the clock waits at zero
    EXPECT_EQ(p.lap, "0:00.0");
    EXPECT_EQ(p.split, "");
    EXPECT_EQ(p.best, "Best - 0:07.813");
    EXPECT_EQ(p.last, "");

    Trial::passes(&t.rider, 1, 1100);  // the line, and the ghost starts with it
    Trial::passes(&t.ghost, 1, 1100);
    EXPECT_EQ(t.at(1100).lap, "0:00.0");
    EXPECT_EQ(t.at(1164).lap, "0:00.5");

    // Gate 2: the ghost was there 50 ticks sooner.
    Trial::passes(&t.ghost, 2, 1250);
    EXPECT_EQ(t.at(1290).split, "");  // the rider is not there yet
    Trial::passes(&t.rider, 2, 1300);
    p = t.at(1310);
    EXPECT_EQ(p.split, "+0.39");
    EXPECT_EQ(p.split_sign, 1);
    EXPECT_EQ(t.at(1300 + 3 * 128 - 1).split, "+0.39");
    EXPECT_EQ(t.at(1300 + 3 * 128).split, "");  // shown for three seconds

    // Gate 3: the rider ahead; the split shows when the ghost gets there.
    Trial::passes(&t.rider, 3, 1700);
    EXPECT_EQ(t.at(1750).split, "");
    Trial::passes(&t.ghost, 3, 1780);
    p = t.at(1785);
    EXPECT_EQ(p.split, "-0.62");
    EXPECT_EQ(p.split_sign, -1);

    // The line: the race starts the next lap there at once and keeps the
    // last lap; the split is the lap against the best one before it.
    t.rider.ticks.resize(1);
    Trial::passes(&t.rider, 1, 2000);
    t.ghost = GateHistory{};
    Trial::passes(&t.ghost, 0, -1);
    t.in.last_lap = 900, t.in.best_lap = 900;
    p = t.at(2002);
    EXPECT_EQ(p.lap, "0:00.0");
    EXPECT_EQ(p.split, "-0.78");
    EXPECT_EQ(p.last, "Last - 0:07.031");
    EXPECT_EQ(p.best, "Best - 0:07.031");
    EXPECT_EQ(t.at(2064).lap, "0:00.5");

    // Backing up restarts the attempt behind the line: no clock, no split.
    t.rider.ticks.resize(1);
    t.rider.passed = 0;
    p = t.at(2100);
    EXPECT_EQ(p.lap, "0:00.0");
    EXPECT_EQ(p.split, "");
}

TEST(TrialClock, WithoutAGhostOrABestLapThereIsNoSplit)
{
    Trial t;
    t.in.ghost = nullptr;
    Trial::passes(&t.rider, 1, 100);
    Trial::passes(&t.rider, 2, 200);
    EXPECT_EQ(t.at(210).split, "");
    // The first lap ends: nothing to compare it with.
    t.rider.ticks.resize(1);
    Trial::passes(&t.rider, 1, 500);
    t.in.last_lap = t.in.best_lap = 400;
    TrialPanel p = t.at(501);
    EXPECT_EQ(p.split, "");
    EXPECT_EQ(p.last, "Last - 0:03.125");
    EXPECT_EQ(p.lap, "0:00.0");
}

TEST(TrialClock, TheTimeLineShowsTheLapInATimeTrial)
{
    HudRace r;
    race.time_trial = true;
    hud_trial_clock = TrialClock{};
    hud_trial_clock.lap_start = 40000;
    sim_race.tick = 40000 + 640;
    StatusInputs in = {};
    in.show_time = true;
    std::vector<std::string> lines;
    hud_status_lines(in, &lines);
    EXPECT_EQ(lines, std::vector<std::string>{"Time - 0:05.0 "});
    hud_trial_clock.lap_start = -1;  // before the line
    hud_status_lines(in, &lines);
    EXPECT_EQ(lines, std::vector<std::string>{"Time - 0:00.0 "});
    hud_trial_clock = TrialClock{};
}

}  // namespace
