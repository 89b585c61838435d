// zorvex-race end to end: a race on a small track from start to results,
// repeatable from its seed; its option errors; a field of 40 on rabbithill.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>

#include "race/race_fixtures.h"

namespace {

struct RunResult {
    int status;
    std::string out;
    std::map<std::string, double> figures;  // name=value lines
};

RunResult run(const std::string &args)
{
    RunResult r{-1, "", {}};
    std::string command = std::string(ZV_BUILD_DIR) + "/zorvex-race " + args + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return r;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        r.out += line;
        std::string s = line;
        size_t eq = s.find('=');
        if (eq != std::string::npos && s.find(' ') == std::string::npos)
            r.figures[s.substr(0, eq)] = atof(s.c_str() + eq + 1);
    }
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string without_date(const std::string &text)
{
    return std::regex_replace(text, std::regex("\\|Date=[0-9]+\\r\\n"), "|Date=\r\n");
}

// Runs the same race twice, each writing its results file into `dir`: both
// end with the race over and results written, no state gone non-finite, and
// the same file apart from its date. False when a run failed.
bool race_twice(const std::string &args, const std::string &dir, std::string files[2])
{
    for (int k = 0; k < 2; k++) {
        std::string file = dir + "/results" + std::to_string(k) + ".txt";
        RunResult r = run(args + " --results " + file);
        EXPECT_EQ(r.status, 0) << r.out;
        if (r.status != 0)
            return false;
        EXPECT_NE(r.out.find("final order:"), std::string::npos) << r.out;
        EXPECT_EQ(r.figures["race_over"], 1) << r.out;
        EXPECT_EQ(r.figures["results_written"], 1) << r.out;
        EXPECT_EQ(r.figures["nonfinite_resets"], 0) << r.out;
        files[k] = read_file_bytes(file);
    }
    EXPECT_EQ(without_date(files[0]), without_date(files[1]));
    return true;
}

TEST(RaceRun, FinishesWritesResultsAndRepeatsFromItsSeed)
{
    // On the strip every rider who rolls forward passes the gates, so four
    // riders finish in seconds.
    StripTrack strip;
    std::string files[2];
    ASSERT_TRUE(race_twice("--track strip --lineup human,key*3 --laps 2 --seed 7", strip.temp.path, files));
    // The format: first line, heads, four riders, then each one's gate times.
    std::regex format(
        "Time=0\\.00\\|Laps=2\\|Track=strip\\|Date=[0-9]+\\r\\n"
        " No\\. \\|         Bike \\| Laps \\| Total Time \\| BLap \\|  Best Time\\r\\n"
        "(   [1-4] \\| crf450\\(2013\\) \\|    2 \\|   0:0[0-9]\\.[0-9]{3} \\|    2 \\|   0:00\\.[0-9]{3}\\r\\n){4}"
        "(\\r\\n4\\r\\n( {3}[0-9]\\.[0-9]{3} {4}[0-9]\\.[0-9]{3}\\r\\n){2}){4}");
    EXPECT_TRUE(std::regex_match(files[0], format)) << files[0];
    // Without --results the file goes to the home directory.
    RunResult r = run("--track strip --lineup key --laps 2 --seed 3");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file_bytes(strip.home + "results.txt").substr(0, 5), "Time=");
    EXPECT_FALSE(file_exists(strip.home + "results.txt.new"));
}

// The shipped track with the key-pressing rider standing in for the human:
// two laps to the finish, the results file in its format, and the same file
// again from the same seed.
TEST(RaceRun, StandInFinishesRabbitHill)
{
    StripTrack strip;  // for its home directory; the track is the data set's
    std::string files[2];
    ASSERT_TRUE(race_twice("--track rabbithill --lineup human --laps 2 --seed 7", strip.temp.path, files));
    // One rider: its line, then its passed positions (129 on the first lap,
    // 117 on each later one) in lines of a lap each; -1 marks a skipped gate.
    std::regex format(
        "Time=0\\.00\\|Laps=2\\|Track=rabbithill\\|Date=[0-9]+\\r\\n"
        " No\\. \\|         Bike \\| Laps \\| Total Time \\| BLap \\|  Best Time\\r\\n"
        "   1 \\| crf450\\(2013\\) \\|    [12] \\| +[0-9]+:[0-9]{2}\\.[0-9]{3} \\|    2 \\| +[0-9]+:[0-9]{2}\\.[0-9]{3}\\r\\n"
        "\\r\\n(129|246)\\r\\n"
        "(( +[0-9]+\\.[0-9]{3}| +-1)( +[0-9]+\\.[0-9]{3}| +-1)*\\r\\n){1,2}");
    EXPECT_TRUE(std::regex_match(files[0], format)) << files[0];
}

TEST(RaceRun, RefusesWhatItCannotRun)
{
    StripTrack strip;
    struct {
        const char *args;
        int status;
        const char *says;
    } const cases[] = {
        {"--track strip --lineup robot*39,robots", 2, "unknown line-up kind 'robots'"},
        {"--learn 1", 2, "unknown option '1'"},
        {"--track strip --lineup human,walker", 2, "unknown line-up kind 'walker'"},
        {"--track strip --lineup key*161", 2, "bad count in line-up item 'key*161'"},
        {"--track strip --lineup key*100,key*61", 2, "more than 160 slots"},
        {"--laps 0", 2, "bad value '0' for --laps"},
        {"--laps 2x", 2, "bad value '2x' for --laps"},
        {"--skill master", 2, "bad value 'master' for --skill"},
        {"--seed", 2, "--seed needs a value"},
        {"--fast", 2, "unknown option '--fast'"},
        {"--track nosuchtrack --lineup key", 1, "cannot load the track 'nosuchtrack'"},
    };
    for (const auto &c : cases) {
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << "\n" << r.out;
    }
}

TEST(RaceRun, RecordedRacePlaysBackWithItsOrderAndLapTimes)
{
    StripTrack strip;
    std::string demo = strip.temp.path + "/strip.zvdemo";
    RunResult rec = run("--track strip --lineup human,key*3 --laps 2 --seed 7 --record " + demo);
    ASSERT_EQ(rec.status, 0) << rec.out;
    ASSERT_EQ(rec.figures["race_over"], 1) << rec.out;
    // The race's laps went into the check file: the lap times compared below are real ones.
    std::string check = read_file_bytes(demo + ".check");
    size_t laps = 0;
    for (size_t at = check.find("\nlap "); at != std::string::npos; at = check.find("\nlap ", at + 1))
        laps++;
    EXPECT_EQ(laps, 8u) << check.substr(check.find("end"));

    RunResult play = run("--play " + demo);
    ASSERT_EQ(play.status, 0) << play.out;
    EXPECT_NE(play.out.find("track=strip bikes=4 laps=2"), std::string::npos) << play.out;
    for (int rider = 0; rider < 4; rider++)
        EXPECT_NE(play.out.find("rider " + std::to_string(rider) + " slot " + std::to_string(rider)), std::string::npos)
            << play.out;
    ASSERT_EQ(play.figures.count("max_position_error_ft"), 1u) << play.out;
    // The record's quantum on a 1024 ft square is 1024 / 2^24 per axis.
    EXPECT_LT(play.figures["max_position_error_ft"], 0.001) << play.out;
    EXPECT_EQ(play.figures["finishing_order_equal"], 1) << play.out;
    EXPECT_LT(play.figures["max_lap_time_error_s"], 0.05) << play.out;
    EXPECT_EQ(play.figures["race_over"], 1) << play.out;

    // A changed order in the check file is noticed, and a missing one refused.
    size_t order = check.find("\norder ") + 7;
    std::string swapped = check;
    size_t a = order + 1, b = check.find(' ', a) + 1;
    std::swap(swapped[a], swapped[b]);
    ASSERT_NE(swapped, check);
    FILE *f = fopen((demo + ".check").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(swapped.data(), 1, swapped.size(), f);
    fclose(f);
    EXPECT_EQ(run("--play " + demo).figures["finishing_order_equal"], 0);
    remove((demo + ".check").c_str());
    RunResult alone = run("--play " + demo);
    EXPECT_EQ(alone.status, 1) << alone.out;
    EXPECT_NE(alone.out.find("no check file"), std::string::npos) << alone.out;
}

TEST(RaceRun, RobotSlotsRaceAndReportTheirFigures)
{
    StripTrack strip;
    RunResult r = run("--track strip --lineup robot*2,robot125 --laps 1 --seed 3 --ticks 2560 --learn");
    EXPECT_EQ(0, r.status) << r.out;
    for (const char *says : {"robots=3\n", "finished_share=", "stuck_over_40s=", "best_lap_s=", "median_lap_s=",
                             "crashes_per_rider_lap=", "lines_saved=strip/lines_amateur"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
}

TEST(RaceRun, FortyStandInsTouchBumpAndCrashWithoutExploding)
{
    StripTrack strip;  // for its home directory; the track is the data set's
    // The drop, then 25 s of racing, recorded.
    std::string demo = strip.temp.path + "/forty.zvdemo";
    RunResult r = run("--track rabbithill --lineup key*40 --laps 2 --seed 11 --ticks 5120 --progress 5 --record " + demo);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.figures["nonfinite_resets"], 0) << r.out;
    EXPECT_LE(r.figures["deepest_below_ground_ft"], 0) << r.out;
    EXPECT_GT(r.figures["pair_touches"], 0) << r.out;
    EXPECT_GT(r.figures["statue_touches"], 0) << r.out;
    EXPECT_GT(r.figures["crashes"], 0) << r.out;

    // Played back, every rider is where the race had it, at every recorded
    // tick, to the record's quantum on rabbithill's square (E / 2^24 per axis).
    RunResult play = run("--play " + demo);
    ASSERT_EQ(play.status, 0) << play.out;
    EXPECT_NE(play.out.find("track=rabbithill bikes=40"), std::string::npos) << play.out;
    EXPECT_LT(play.figures["max_recordable_position_error_ft"], 0.1) << play.out;
    EXPECT_EQ(play.figures["finishing_order_equal"], 1) << play.out;
    EXPECT_LT(play.figures["max_lap_time_error_s"], 0.05) << play.out;
    // A record holds no position off the terrain square: with seed 11 rider 0
    // (at the gate's end nearest the edge) wanders over it late in the run,
    // and only those ticks may be further out.
    if (play.figures["positions_outside_record_range"] == 0) {
        EXPECT_LT(play.figures["max_position_error_ft"], 0.1) << play.out;
    }
}

}  // namespace
