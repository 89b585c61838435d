// Lines files, counters, candidates, eviction, costs and plans on small fixtures.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/file_index.h"
#include "data/search_path.h"
#include "platform/message_log.h"
#include "robot/lines.h"
#include "test_util.h"

namespace {

// Builds one slot's text: the sample count, the counters string as given, then samples at x0 with
// z 0, 10, 20 and so on, speed 30.
std::string slot_text(int samples, const char *counters, float x0 = 0)
{
    std::string out = std::to_string(samples) + " " + counters + "\n";
    for (int i = 0; i < samples; i++)
        out += "[" + std::to_string(x0) + " 0 " + std::to_string(i * 10) + "] 30 0\n";
    return out;
}

// Starts from a zeroed store and lets lines_clear size it; the tests index sets 0 to first + lap -
// 1.
LineStore store_of(int first, int lap)
{
    LineStore s = {0, 0, {}, 0, {}, -1, {}, {}};
    lines_clear(&s, first, lap);
    return s;
}

// A slot with no samples counts as free.
int used(const LineSet &set)
{
    int n = 0;
    for (const LineSlot &s : set.slots)
        n += !s.samples.empty();
    return n;
}

// Each text must leave both sets empty: a gate count the store does not have, another format tag,
// nothing, a header alone, a NaN speed, a sample count beyond the file, a negative count, and a
// header one counter short.
TEST(LinesFile, ForeignOrBrokenFilesLoadNothing)
{
    const char *texts[] = {
        "ct03 3\n0\n0\n0\n",     // other gates
        "ct02 2\n0\n0\n",        // other format
        "",
        "ct03",
        "ct03 2\n1\n3 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n[1 2 3] nan 5\n[1 2 3] 4 5\n",  // not a number
        "ct03 2\n1\n99999999 1 2 3 4 5 6 7 8\n[1 2 3] 4 5\n",  // more samples than the file holds
        "ct03 2\n1\n-4 1 2 3 4 5 6 7 8\n",
        "ct03 2\n1\n2 1 2 3 4 5 6 7\n",  // short header
    };
    for (const char *text : texts) {
        LineStore s = store_of(1, 1);
        parse_lines(&s, text, strlen(text));
        EXPECT_EQ(0, used(s.sets[0]) + used(s.sets[1])) << text;
    }
}

// Set 0 lists 50 slots with x 0 to 49; only 45 are kept, yet parsing still steps past the other
// five so set 1 reads. Serials follow kept lines, so set 1's line gets 46.
TEST(LinesFile, FiftySlotsLoadFortyFiveAndTheNextSetStillReads)
{
    std::string text = "ct03 2\n50\n";
    for (int k = 0; k < 50; k++)
        text += slot_text(2, "100 200 0 1000000 1000000 0 0 0", (float)k);
    text += "1\n" + slot_text(3, "10 20 6 9 19 60 120 1");
    LineStore s = store_of(1, 1);
    ASSERT_TRUE(parse_lines(&s, text.data(), text.size()));
    EXPECT_EQ(45, used(s.sets[0]));
    EXPECT_FLOAT_EQ(44, s.sets[0].slots[44].samples[0].x);
    ASSERT_EQ(1, used(s.sets[1]));
    const LineSlot &l = s.sets[1].slots[0];
    EXPECT_EQ(3u, l.samples.size());
    EXPECT_EQ(6, l.runs);
    EXPECT_EQ(46, l.serial);
    // What is written reads back the same.
    std::string again = format_lines(&s);
    LineStore t = store_of(1, 1);
    ASSERT_TRUE(parse_lines(&t, again.data(), again.size()));
    EXPECT_EQ(again, format_lines(&t));
}

// A run count over the limit halves all four counters, as does an oversized second sum (3 failures
// round down to 1); the third case keeps runs and sum but caps failures at 3 and the second sum at
// 100000000; negatives become 0.
TEST(LinesFile, CountersComeBackIntoRange)
{
    struct Case {
        int runs, failures, sum, sum2;
        int want_runs, want_failures, want_sum, want_sum2;
    } cases[] = {
        {70000, 10, 7000000, 14000000, 35000, 5, 3500000, 7000000},
        {100, 3, 1000, 200000000, 50, 1, 500, 100000000},
        {1, 200000, 5, 500000000, 1, 3, 5, 100000000},
        {-5, -1, -7, -9, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        LineSlot s;
        empty_slot(&s);
        s.runs = c.runs, s.failures = c.failures, s.time_sum = c.sum, s.time_sum2 = c.sum2;
        normalise_counters(&s);
        EXPECT_EQ(c.want_runs, s.runs) << c.runs;
        EXPECT_EQ(c.want_failures, s.failures) << c.runs;
        EXPECT_EQ(c.want_sum, s.time_sum) << c.runs;
        EXPECT_EQ(c.want_sum2, s.time_sum2) << c.runs;
    }
}

// n samples straight down z from 0, 10 ft apart, at x0.
std::vector<LineSample> ride(float x0, int n, float speed = 30)
{
    std::vector<LineSample> out;
    for (int i = 0; i < n; i++)
        out.push_back({x0, 0, (float)i * 10, speed, 0});
    return out;
}

// An empty ride and a ride offered with the flag set are cancelled; the same ride offered twice to
// one set is a duplicate the second time.
TEST(Learning, DuplicatesAndTheFiveFourthsRule)
{
    LineStore s = store_of(0, 2);
    std::vector<LineSample> a = ride(0, 5);
    EXPECT_EQ(CANDIDATE_CANCELED, offer_candidate(&s, 0, {}, false, 100, 200));
    EXPECT_EQ(CANDIDATE_CANCELED, offer_candidate(&s, 0, a, true, 100, 200));
    EXPECT_EQ(CANDIDATE_KEPT, offer_candidate(&s, 0, a, false, 100, 200));
    EXPECT_EQ(CANDIDATE_DUPLICATE, offer_candidate(&s, 0, a, false, 100, 200));
    // An empty slot expects 1250000: a ride of 1000000 steps fits, one more does not.
    EXPECT_EQ(1250000, expected_cost(s.sets[1], 0));
    EXPECT_EQ(CANDIDATE_TOO_SLOW, offer_candidate(&s, 1, a, false, 100, 1000001));
    EXPECT_EQ(CANDIDATE_KEPT, offer_candidate(&s, 1, a, false, 100, 1000000));
}

// Forty-five rides nearly on top of each other, the second time 1000 + k, so slot 44 at 1044 is
// the costliest.
TEST(Learning, AFullSetEvictsTheWorstUntriedLine)
{
    LineStore s = store_of(0, 1);
    for (int k = 0; k < LINE_SLOTS; k++)
        ASSERT_EQ(CANDIDATE_KEPT, offer_candidate(&s, 0, ride(0.1f * k, 3), false, 100, 1000 + k));
    // Equal starts: slot 44 (own time 2 = 1044) is the most expensive.
    EXPECT_EQ(44, eviction_choice(s.sets[0]));
    // A full set turns away a ride at 1100, but one at 800 takes slot 44's place.
    EXPECT_EQ(CANDIDATE_TOO_SLOW, offer_candidate(&s, 0, ride(5, 3), false, 100, 1100));
    EXPECT_EQ(CANDIDATE_KEPT, offer_candidate(&s, 0, ride(5, 3), false, 100, 800));
    EXPECT_FLOAT_EQ(5, s.sets[0].slots[44].samples[0].x);
}

// Two successes and one failure: best times are the minima, and the second sum adds only the
// credited 190 and 180, not the 200 given at the offer.
TEST(Learning, RunsAndFailuresAreCredited)
{
    LineStore s = store_of(0, 1);
    offer_candidate(&s, 0, ride(0, 3), false, 100, 200);
    int serial = s.sets[0].slots[0].serial;
    credit_line(&s, serial, true, 90, 190);
    credit_line(&s, serial, true, 95, 180);
    credit_line(&s, serial, false, 0, 0);
    const LineSlot &l = s.sets[0].slots[0];
    EXPECT_EQ(2, l.runs);
    EXPECT_EQ(1, l.failures);
    EXPECT_EQ(90, l.best_time);
    EXPECT_EQ(180, l.best_time2);
    EXPECT_EQ(370, l.time_sum2);
}

// Ten runs with a second sum of 10000 average 1000; each plan type adds its own penalty for the
// ten failures, and at 4 runs the line is unusable for type 0.
TEST(Costs, PlanTypesAndExploration)
{
    LineSlot l;
    empty_slot(&l);
    l.runs = 10, l.failures = 10, l.time_sum2 = 10000;
    EXPECT_EQ(1000 + 320, line_cost(l, 0));
    EXPECT_EQ(1000 + 365, line_cost(l, 1));
    EXPECT_EQ(1000 + 640, line_cost(l, 2));
    l.runs = 4;
    EXPECT_EQ(LINE_UNUSABLE, line_cost(l, 0));
    // Exploration: fewer tries cost less, so the tester prefers them.
    LineSlot fresh, tried;
    empty_slot(&fresh), empty_slot(&tried);
    tried.runs = 20;
    EXPECT_EQ(0, line_cost(fresh, PLAN_EXPLORE));
    // Twenty runs cost 9000 here, and one run with nine failures 100000.
    EXPECT_EQ(1000 * (5 + 4), line_cost(tried, PLAN_EXPLORE));
    tried.runs = 1, tried.failures = 9;
    EXPECT_EQ(100000, line_cost(tried, PLAN_EXPLORE));
}

TEST(Plans, TheCheapestCompatibleChainWins)
{
    // Two sets of one lap: in set 0 a fast line ending at x=0 and a slow one
    // at x=50; in set 1 lines continuing each, the one after the fast line
    // being slow but the chain still cheapest.
    LineStore s = store_of(0, 2);
    // Four samples 10 ft apart from (x0, z0), 10 runs, so a line's average is sum2 / 10: 100, 300,
    // 150, 20 and 1 here.
    auto tested = [&](int set, int k, float x0, float z0, int sum2) {
        LineSlot &l = s.sets[set].slots[k];
        for (int i = 0; i < 4; i++)
            l.samples.push_back({x0, 0, z0 + i * 10.0f, 30, 0});
        l.runs = 10, l.time_sum2 = sum2, l.serial = ++s.serial_counter;
    };
    tested(0, 0, 0, 0, 1000);
    tested(0, 1, 50, 0, 3000);
    tested(1, 0, 0, 40, 1500);
    tested(1, 1, 50, 40, 200);
    // It starts at x 20, where neither set 0 line ends.
    tested(1, 2, 20, 40, 10);  // cheapest, but follows nothing
    compute_plans(&s);
    EXPECT_TRUE(lines_compatible(s.sets[0].slots[0], s.sets[1].slots[0]));
    EXPECT_FALSE(lines_compatible(s.sets[0].slots[0], s.sets[1].slots[2]));
    EXPECT_EQ(s.sets[0].slots[0].serial, s.plans[0][0]);
    EXPECT_EQ(s.sets[1].slots[0].serial, s.plans[0][1]);
    // For each slot of the set, the cost of the cheapest compatible chain starting there: slot 0
    // gives 100 + 150 = 250, slot 1 gives 300 + 20 = 320, so the plan follows slot 0.
    double costs[LINE_SLOTS];
    chain_costs(&s, 0, 0, costs);
    EXPECT_DOUBLE_EQ(100 + 150, costs[0]);
    EXPECT_DOUBLE_EQ(300 + 20, costs[1]);
    // The autopilot's cached costs agree, and follow a credited run.
    for (int type = 0; type <= PLAN_EXPLORE; type++)
        for (int set = 0; set < 2; set++) {
            double fresh[LINE_SLOTS], cached[LINE_SLOTS];
            chain_costs(&s, set, type, fresh);
            cached_chain_costs(&s, set, type, cached);
            for (int k = 0; k < LINE_SLOTS; k++)
                EXPECT_DOUBLE_EQ(fresh[k], cached[k]) << type << " " << set << " " << k;
        }
    // (1500 + 1250) / 11 = 250, so the cache must reflect the credit, not the old 150.
    credit_line(&s, s.sets[1].slots[0].serial, true, 100, 1250);  // average time 2 becomes 250
    double cached[LINE_SLOTS];
    cached_chain_costs(&s, 0, 0, cached);
    EXPECT_DOUBLE_EQ(100 + 250, cached[0]);
}

TEST(Pruning, CrowdedFirstLapSetsLoseCrossingLinesFirst)
{
    LineStore s = store_of(1, 1);
    for (int k = 0; k < 44; k++)
        s.sets[0].slots[k].samples = ride(k * 3.0f, 3), s.sets[0].slots[k].own_time2 = 100 + k;
    // One line sweeping across all the others.
    s.sets[0].slots[44].samples = {{-5, 0, 0, 30, 0}, {200, 0, 20, 30, 0}};
    s.sets[0].slots[44].own_time2 = 10;
    // Two lines go, the crossing one among them despite being the cheapest.
    prune_first_lap(&s);
    EXPECT_EQ(43, used(s.sets[0]));
    EXPECT_TRUE(s.sets[0].slots[44].samples.empty());
}

}  // namespace

namespace {

// An unusable lines file in the home directory is said and the data set's
// copy is ridden instead; a usable one is read as it is.
TEST(LinesFile, AnUnusableHomeFileGivesWayToTheShippedOne)
{
    // The shipped copy has a 3-sample line in set 0 and an empty set 1; the home copy has 4
    // samples in set 0 and a 2-sample line in set 1, so the sample count shows which file was
    // read.
    std::string shipped = "ct03 2\n1\n" + slot_text(3, "30 60 0 1000000 1000000 0 0 0") + "0\n";
    std::string own = "ct03 2\n1\n" + slot_text(4, "30 60 0 1000000 1000000 0 0 0") + "1\n" +
                      slot_text(2, "30 60 0 1000000 1000000 0 0 0");
    struct {
        const char *name;
        bool at_home;
        std::string home;
        std::string says;  // empty: no message
        size_t samples;    // of set 0's first line afterwards
    } const cases[] = {
        {"no file at home", false, "", "", 3},
        {"a usable file at home", true, own, "", 4},
        {"empty", true, "", "the file is empty", 3},
        {"a blank line", true, "\n", "not a lines file", 3},
        {"other gates", true, "ct03 7\n0\n", "made for other timing gates (7 sections; the track has 2)", 3},
        {"cut in a sample", true, own.substr(0, own.size() - 9), "line 11: a sample is cut", 3},
        {"cut before a set", true, own.substr(0, own.find("\n1\n2 ") + 1), "the file ends before all sections", 3},
    };
    for (const auto &c : cases) {
        // Each case gets its own directory; the environment is pointed there and the search path,
        // file index and message log are reset so the lookup sees only this case's files.
        TempDir temp;
        temp.write("data/t/lines_expert", shipped);
        temp.write("xdg/Zorvex/.keep", "");
        if (c.at_home)
            temp.write("xdg/Zorvex/t/lines_expert", c.home);
        set_env("XDG_DATA_HOME", (temp.path + "/xdg").c_str());
        set_env("ZV_HOME", (temp.path + "/data").c_str());
        data_search_path_reset();
        file_index_reset();
        clear_message_log();
        LineStore s = store_of(1, 1);
        // Reading succeeds in every case, falling back to the shipped copy when the home one is
        // rejected.
        EXPECT_TRUE(read_lines_file(&s, "@t/lines_expert")) << c.name;
        EXPECT_EQ(s.sets[0].slots[0].samples.size(), c.samples) << c.name;
        const char *said = message_log_line(0);
        if (c.says.empty())
            EXPECT_EQ(said, nullptr) << c.name << ": " << said;
        else
            EXPECT_TRUE(said && strstr(said, c.says.c_str()) && strstr(said, "the data set's lines are used"))
                << c.name << ": " << (said ? said : "(nothing said)");
        // Without a shipped copy the robots have none, and that is said too.
        if (!c.says.empty()) {
            // The index is reset after the removal so the lookup finds no shipped copy and the
            // read fails with its own message.
            remove((temp.path + "/data/t/lines_expert").c_str());
            file_index_reset();
            LineStore none = store_of(1, 1);
            EXPECT_FALSE(read_lines_file(&none, "@t/lines_expert")) << c.name;
            EXPECT_TRUE(none.sets[0].slots[0].samples.empty()) << c.name;
            EXPECT_NE(strstr(message_log_line(0), "the robots have no lines here"), nullptr) << c.name;
        }
        // Reset again so the next case or test does not find this directory's files.
        file_index_reset();
        data_search_path_reset();
    }
}

}  // namespace
