// The results file: its exact bytes for a small race, the best lap, and
// replacing the previous file only with a complete one.
#include "race/results.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "race/race.h"
#include "sim/bike.h"
#include "test_util.h"
#include "track/track.h"

namespace {

// F = 3, N = 4.
const char *const SEVEN_GATES =
    "checkpoints:\n"
    "8 [0 2 -30] [0 0 -1]\n8 [0 2 -60] [0 0 -1]\n8 [0 2 -90] [0 0 -1]\n8 [0 2 -120] [0 0 -1]\n"
    "firstlap: 0 1 2\nnormallap: 0 1 2 3\n";

struct ResultsRace {
    ResultsRace()
    {
        clear_race_record();
        std::string text = SEVEN_GATES;
        parse_timing_gates(&track.gates, text.data(), text.size());
        track.id = "fixture";
        sim_race.start_tick = 1000;
        race.laps = 3;
        race.length_ticks = 0;
    }
    ~ResultsRace()
    {
        clear_race_record();
        clear_timing_gates();
        track.id.clear();
        sim_race = {0, 0, false, nullptr, nullptr};
    }
    // A rider of the final order (no bike: the record's model is printed).
    void rider(int place, int slot, const char *number, const char *model, std::vector<int> ticks, bool finished,
               double final_tick)
    {
        race.slots[slot].rider.number = number;
        race.slots[slot].rider.model = model;
        race.gates[slot].ticks = ticks;
        race.gates[slot].passed = (int)ticks.size();
        race.gates[slot].finished = finished;
        race.final_order[place] = OrderEntry{slot, (int)ticks.size(), final_tick};
        race.final_count = place + 1 > race.final_count ? place + 1 : race.final_count;
    }
};

TEST(Results, ExactBytesOfASmallRace)
{
    ResultsRace r;
    // 11 positions: laps of 3, 4 and 4 entries, position 4 skipped; lap 2
    // takes 4 s, lap 3 2 s.
    r.rider(0, 6, "7", "crf450(2013)", {1128, 1256, 1384, 1512, -1, 1768, 1896, 1960, 2024, 2088, 2152}, true, 2152);
    // One completed lap: no best lap.
    r.rider(1, 11, "12", "cr125", {1160, 1300, 1450}, true, 1450);
    // Not finished: not listed.
    r.rider(2, 3, "4", "yz125", {1200, 1400}, false, 1400);
    std::string out;
    format_results(&out, 1234567890);
    const std::string expected =
        "Time=0.00|Laps=3|Track=fixture|Date=1234567890\r\n"
        " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
        "   7 | crf450(2013) |    3 |   0:09.000 |    3 |   0:02.000\r\n"
        "  12 |        cr125 |    1 |   0:03.515 |    0 |   0:00.000\r\n"
        "\r\n"
        "11\r\n"
        "   1.000    2.000    3.000\r\n"
        "   4.000       -1    6.000    7.000\r\n"
        "   7.500    8.000    8.500    9.000\r\n"
        "\r\n"
        "3\r\n"
        "   1.250    2.344    3.516\r\n";
    EXPECT_EQ(out, expected);
}

TEST(Results, MinutesRaceAndPenaltyInTheTotal)
{
    ResultsRace r;
    race.length_ticks = 5 * 60 * 128;
    race.laps = 2;
    // A penalty of 2.5 s on the final tick shows in the total only.
    r.rider(0, 0, "1", "crf450(2013)", {1128, 1256, 1384}, true, 1384 + 2.5 * 128);
    std::string out;
    format_results(&out, 7);
    EXPECT_EQ(out.substr(0, out.find("\r\n") + 2), "Time=300.00|Laps=2|Track=fixture|Date=7\r\n");
    EXPECT_NE(out.find("   1 | crf450(2013) |    1 |   0:05.500 |    0 |   0:00.000\r\n"), std::string::npos);
}

TEST(BestLap, FromLapTwoSmallestTimeEarlierOnTies)
{
    ResultsRace r;
    GateHistory h;
    reset_gate_history(&h);
    // Lap ends (positions 2, 6, 10, 14): lap k's time from the previous end.
    struct {
        std::vector<int> ends;  // ticks of the lap ends, -1 = a skipped end
        int best;
    } const cases[] = {
        {{1200}, 0},                        // one lap
        {{1200, 1500}, 2},
        {{1200, 1500, 1700}, 3},            // lap 3 (200) beats lap 2 (300)
        {{1200, 1500, 1800}, 2},            // tie: the earlier
        {{1100, 1500, 1700, 1800}, 4},      // lap 1 is the fastest but never counts
        {{1200, -1, 1800, 1900}, 4},        // laps 2 and 3 without a time are passed over
        {{1200, -1}, 2},                    // no later lap with a time: lap 2, time 0
    };
    for (const auto &c : cases) {
        h.ticks.assign(3 + 4 * (c.ends.size() - 1), 0);
        for (size_t k = 0; k < h.ticks.size(); k++)
            h.ticks[k] = 1001 + (int)k;
        for (size_t k = 0; k < c.ends.size(); k++)
            h.ticks[2 + 4 * k] = c.ends[k];
        h.passed = (int)h.ticks.size();
        EXPECT_EQ(best_lap(&h, 1000), c.best) << c.ends.size() << " " << c.ends.back();
    }
    EXPECT_EQ(lap_time(&h, 2, 1000), 0);
}

TEST(Results, ReplacesTheFileOnlyWithACompleteOne)
{
    ResultsRace r;
    TempDir dir;
    r.rider(0, 0, "1", "crf450(2013)", {1128, 1256, 1384}, true, 1384);
    results_file_name = dir.write("results.txt", "old results");
    EXPECT_TRUE(write_results());
    std::string text = read_file_bytes(dir.file("results.txt"));
    EXPECT_EQ(text.substr(0, 5), "Time=");
    EXPECT_FALSE(file_exists(dir.file("results.txt.new")));
    // A directory that cannot be written keeps the old file and says so.
    dir.write("locked/results.txt", "old results");
    chmod(dir.file("locked").c_str(), 0500);
    results_file_name = dir.file("locked/results.txt");
    if (access(dir.file("locked").c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_FALSE(write_results());
        EXPECT_EQ(read_file_bytes(dir.file("locked/results.txt")), "old results");
    }
    chmod(dir.file("locked").c_str(), 0700);
    results_file_name = "@results.txt";
}

}  // namespace
