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

namespace {

std::string le32(uint32_t v)
{
    std::string out;
    for (int k = 0; k < 4; k++)
        out += (char)(uint8_t)(v >> (8 * k));
    return out;
}

// Hostile files in the player's home directory: each is refused with its
// reason and the runner fails, where it crashed or raced on nonsense before.
TEST(RaceRun, HostileFilesAreRefusedWithTheirReason)
{
    StripTrack strip;
    const int n = (2 << 6) + 1;
    const std::string samples((size_t)n * n * 2, '\0');
    std::string gates = strip_timing_gates(4);
    struct {
        const char *name;
        const char *file;
        std::string bytes;
        const char *says;
    } const cases[] = {
        {"huge heights", "terrain.hf", "6 8 0 1e10 :" + samples,
         "cannot load the track 'strip': @strip/terrain.hf line 1: a height is beyond +-100000 ft (read 6 8 0 1e+10)"},
        {"heights of +-1e20", "terrain.hf", "6 8 -1e20 1e20 :" + samples, "a height is beyond +-100000 ft"},
        {"heights of +-2e38", "terrain.hf", "6 8 -2e38 2e38 :" + samples, "a height is beyond +-100000 ft"},
        {"a spacing of 1e-30", "terrain.hf", "6 1e-30 0 1 :" + samples, "the spacing is outside 0.0625..256 ft"},
        {"cut in half", "terrain.hf", "6 8 0 1 :" + samples.substr(0, samples.size() / 2),
         "@strip/terrain.hf: the samples end after 8320 of 16641 points (129 x 129)"},
        {"an 8193 x 8193 grid", "terrain.hf", "12 8 0 1 :", "the size exponent is outside 0..10"},
        {"a starting position overflowing", "timing_gates",
         "startinggate:\n[1e39 0.75 37.6] 0\n" + gates.substr(gates.find("checkpoints:")),
         "@strip/timing_gates line 2: starting position [inf 0.75 37.6] is not on the terrain"},
        {"a checkpoint off the terrain", "timing_gates",
         gates.substr(0, gates.find("checkpoints:")) + "checkpoints:\n60 [5000 2 953] [0 0 -1]\nfirstlap:\n0\nnormallap:\n0\n",
         "@strip/timing_gates line 7: checkpoint 60 [5000 2 953] [0 0 -1] is not on the terrain"},
    };
    for (const auto &c : cases) {
        std::string good = read_file_bytes(strip.home + "strip/" + c.file);
        strip.temp.write(std::string("xdg/Zorvex/strip/") + c.file, c.bytes);
        RunResult r = run("--track strip --lineup key --ticks 10");
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.name << "\n" << r.out;
        strip.temp.write(std::string("xdg/Zorvex/strip/") + c.file, good);
    }

    // Demos: a recording cut or changed, each with the recording's check file.
    std::string demo = strip.temp.path + "/race.zvdemo";
    RunResult rec = run("--track strip --lineup key*2 --ticks 2200 --seed 5 --record " + demo);
    ASSERT_EQ(rec.status, 0) << rec.out;
    std::string bytes = read_file_bytes(demo), check = read_file_bytes(demo + ".check");
    size_t body = 0;
    for (int line = 0; line < 2 + 4 * 2; line++)
        body = bytes.find('\n', body) + 1;
    std::string renamed = bytes;
    renamed.replace(renamed.find("\nstrip\n") + 1, 5, "nosuchtrack");
    struct {
        const char *name;
        std::string bytes;
        int status;
        const char *says;
    } const demos[] = {
        {"whole", bytes, 0, "max_position_error_ft="},
        {"cut inside a block", bytes.substr(0, bytes.size() - 20), 1, "is damaged at byte"},
        {"a block size of 0xFFFFFFF0", bytes.substr(0, body) + le32(0xFFFFFFF0u) + bytes.substr(body + 4), 1,
         "a block claims 4294967280 bytes"},
        {"a block tick of INT_MAX", bytes.substr(0, body + 4) + le32(0x7FFFFFFF) + bytes.substr(body + 8), 1,
         "a block's tick 2147483647 is outside"},
        {"naming a missing track", renamed, 1, "cannot load the track 'nosuchtrack'"},
    };
    for (const auto &d : demos) {
        std::string file = strip.temp.path + "/variant.zvdemo";
        strip.temp.write("variant.zvdemo", d.bytes);
        strip.temp.write("variant.zvdemo.check", check);
        RunResult r = run("--play " + file);
        EXPECT_EQ(r.status, d.status) << d.name << "\n" << r.out;
        EXPECT_NE(r.out.find(d.says), std::string::npos) << d.name << "\n" << r.out;
    }

    // Results that cannot be written, riding lines that cannot be saved.
    RunResult lost = run("--track strip --lineup key --laps 1 --results /proc/zorvex/results.txt");
    EXPECT_EQ(lost.status, 1) << lost.out;
    EXPECT_NE(lost.out.find("results_written=0"), std::string::npos) << lost.out;
    EXPECT_NE(lost.out.find("zorvex-race: the results were not written: Results not written: can't"), std::string::npos)
        << lost.out;
    strip.temp.write("xdg/Zorvex/strip/lines_amateur/in_the_way", "");
    RunResult unsaved = run("--track strip --lineup key,robot --ticks 300 --learn");
    EXPECT_EQ(unsaved.status, 1) << unsaved.out;
    EXPECT_NE(unsaved.out.find("zorvex-race: cannot save the riding lines 'strip/lines_amateur'"), std::string::npos)
        << unsaved.out;
    EXPECT_EQ(unsaved.out.find("lines_saved="), std::string::npos) << unsaved.out;
}

// More robots than the roster holds: said, and every slot gets a rider.
TEST(RaceRun, MoreRobotsThanTheRosterAreSaidAndAllRide)
{
    StripTrack strip;
    RunResult r = run("--track strip --lineup robot*160 --ticks 2");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("the line-up names 160 robots and the roster holds 80"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bikes=160"), std::string::npos) << r.out;
}

}  // namespace
