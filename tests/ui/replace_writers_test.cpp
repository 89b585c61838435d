// Every writer of the player's files replaces its file whole: killed at any
// write, or meeting a full disk at any write, it leaves the previous file
// exactly as it was (and no half-written file beside it).
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <functional>

#include "data/replace_file.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/results.h"
#include "race/series.h"
#include "robot/lines.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/config.h"
#include "ui/console.h"
#include "ui/ui_fixtures.h"

namespace {

// One case per file writer: its display name, its file's path relative to the player's home
// directory, and a call that rewrites that file and reports success.
struct Writer {
    const char *name;
    std::string file;                    // under the home directory
    std::function<bool(Settings *)> write;
};

// Each test run first puts this text into the target file, so an unchanged file can be recognised
// after a failed or killed write.
const std::string old_content = "the previous file, which must survive\n";

LineStore lines_fixture()
{
    LineStore store = {0, 0, {}, 0, {}, -1, {}, {}};
    lines_clear(&store, 1, 1);
    for (int set = 0; set < 2; set++) {
        LineSlot &slot = store.sets[set].slots[0];
        // Each of the two sets gets 20 samples in its first slot, so the lines file is long enough
        // to need several writes.
        for (int k = 0; k < 20; k++)
            slot.samples.push_back({(float)k, 1, (float)set, 30, 0.1f});
        slot.own_time = slot.own_time2 = 300;
        // Each set takes the next serial from the store's counter, so the two slots have different
        // serials.
        slot.serial = ++store.serial_counter;
    }
    return store;
}

Series series_fixture()
{
    Series s;
    s.standings_file = "@test.series_standings";
    s.rider_count = 3;
    for (int e = 0; e < 4; e++) {
        SeriesEvent ev;
        for (int i = 0; i < 4; i++)
            ev.finishing_positions[i] = (i + e) % 4;
        s.events.push_back(ev);
    }
    s.event_count = s.completed_events = 4;
    return s;
}

std::vector<Writer> writers()
{
    return {
        {"riding lines", "t/lines_expert",
         [](Settings *) {
             LineStore store = lines_fixture();
             // The "@" prefix puts the file under the test's own home directory, where `path()`
             // looks for it.
             return write_lines_file(&store, "@t/lines_expert");
         }},
        {"ghost lap", "t/fastlap.zvdemo",
         [](Settings *) { return copy_demo_file("@t/lastlap.zvdemo", "@t/fastlap.zvdemo"); }},
        {"series standings", "test.series_standings",
         [](Settings *) { return write_series_standings(series_fixture()); }},
        {"setup", "setups/mine",
         [](Settings *s) {
             ConsoleState c;
             console_line(&c, s, "/writesetup mine");
             // The console command returns nothing, so success is judged by the message it posts
             // to the log.
             return last_message() == "Setup written";
         }},
        {"track info", "t.trackinfo",
         [](Settings *s) {
             ConsoleState c;
             console_line(&c, s, "/savetrackinfo");
             return last_message() == "Track info saved to t.trackinfo";
         }},
        {"results", "results.txt",
         [](Settings *) {
             // `write_results` takes its target from this global, so it is set on each call.
             results_file_name = "@results.txt";
             return write_results();
         }},
        {"config", "config", [](Settings *s) { return write_config(s); }},
    };
}

// New files in `dir` that a writer left behind.
std::vector<std::string> strays(const std::string &dir)
{
    std::vector<std::string> found;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            // Any name containing ".new" counts, not only names ending in it.
            if (name.find(".new") != std::string::npos)
                found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

struct ReplaceWriters : ::testing::Test {
    UiHome home;
    Terrain terrain = {};
    Settings s = default_settings();
    void SetUp() override
    {
        clear_message_log();
        // The track the ghost, the lines and the track info belong to.
        track.id = "t";
        track.terrain = &terrain;
        home.temp.write("xdg/Zorvex/t/lastlap.zvdemo", std::string(300, 'g'));
        replace_fault = {};
    }
    void TearDown() override
    {
        replace_fault = {};
        track.terrain = nullptr;
        track.id.clear();
    }
    // `home.home` is the same "xdg/Zorvex/" directory that `put_old` writes into.
    std::string path(const Writer &w) { return home.home + w.file; }
    void put_old(const Writer &w) { home.temp.write("xdg/Zorvex/" + w.file, old_content); }
    // The writes of one whole run with the test's small buffers.
    long count_writes(const Writer &w)
    {
        put_old(w);
        // The fault is set at LONG_MAX, a write number no run reaches, so this run finishes
        // normally and only counts its writes.
        replace_fault = {REPLACE_FAULT_FULL, LONG_MAX, 16, 0};
        bool written = w.write(&s);
        long writes = replace_fault.writes;
        replace_fault = {};
        EXPECT_TRUE(written) << w.name;
        // If the writer left the old text in place, the later checks for the old text would pass
        // without testing anything.
        EXPECT_NE(read_file_bytes(path(w)), old_content) << w.name;
        std::string key = std::string("writes of ") + w.name;
        // The count goes into the test report as a property named after the writer.
        RecordProperty(key, (int)writes);
        return writes;
    }
};

TEST_F(ReplaceWriters, AKillAtAnyWriteLeavesThePreviousFile)
{
    for (const Writer &w : writers()) {
        long writes = count_writes(w);
        // With at least two writes, some kill point falls after the file has been partly written.
        EXPECT_GE(writes, 2) << w.name << " wrote its file in fewer pieces than the test needs";
        for (long n = 1; n <= writes; n++) {
            put_old(w);
            // The kill fault ends the process, so each run happens in a child process and the
            // parent then checks the file.
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Small buffers: every few bytes reach the file in a write of their own.
                replace_fault = {REPLACE_FAULT_KILL, n, 16, 0};
                // `_exit` skips the child's exit handlers, so the copied test framework state does
                // not report or clean up twice.
                _exit(w.write(&s) ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status)) << w.name;
            // This exit status shows that the fault fired at write n, before the writer could
            // return 0 or 1.
            EXPECT_EQ(WEXITSTATUS(status), REPLACE_FAULT_KILL_STATUS) << w.name << ", write " << n;
            EXPECT_EQ(read_file_bytes(path(w)), old_content) << w.name << ", killed at write " << n;
        }
    }
}

TEST_F(ReplaceWriters, AFullDiskAtAnyWriteIsReportedAndLeavesThePreviousFile)
{
    for (const Writer &w : writers()) {
        long writes = count_writes(w);
        for (long n = 1; n <= writes; n++) {
            put_old(w);
            replace_fault = {REPLACE_FAULT_FULL, n, 16, 0};
            bool written = w.write(&s);
            replace_fault = {};
            // The directory is everything before the last '/'. For example, "setups/mine" gives
            // the "setups" directory, and "config" gives the home directory without its trailing
            // slash.
            std::string dir = path(w).substr(0, path(w).rfind('/'));
            EXPECT_TRUE(strays(dir).empty()) << w.name << ": a new file is left behind";
            EXPECT_FALSE(written) << w.name << ", disk full at write " << n;
            EXPECT_EQ(read_file_bytes(path(w)), old_content) << w.name << ", disk full at write " << n;
        }
    }
}

}  // namespace
