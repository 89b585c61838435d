// Demo files: a strip race recorded and played back within the record's
// quantum, blocks walked back by their links, chat shown again, rewinding,
// backups, a version-5 fixture, and headers and bodies that are not demos.
#include "race/demo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdio>
#include <climits>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/message_log.h"
#include "race/race_fixtures.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "track/track.h"

namespace {

struct DemoWorld {
    StripTrack strip;
    DemoWorld()
    {
        sim_world_destroy();
        EXPECT_TRUE(sim_world_create());
        clear_race_record();
        race_hooks = RaceHooks{};
        race_hooks.control = [](int slot, Bike *bike) {
            bool go = sim_race.tick >= sim_race.start_tick;
            bike_set_clutch(bike, 1);
            bike_set_throttle(bike, go ? 0.3f + 0.1f * (slot % 3) : 0);
            bike_set_front_brake(bike, go ? 0 : 1);
            bike_set_steer(bike, go ? 0.05f * (slot - 1) : 0);
        };
        demo_settings = DemoSettings{3, {}, {}, {}, false};
    }
    ~DemoWorld()
    {
        stop_recording();
        close_playback();
        clear_race_record();
        free_track();
        track.id.clear();
        requested_track_id.clear();
        sim_world_destroy();
        race_hooks = RaceHooks{};
        sim_race = {0, 0, false, nullptr, nullptr};
        demo_settings = DemoSettings{3, {}, {}, {}, false};
    }
};

uint32_t u32(const std::string &b, size_t at)
{
    return (uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}

// Offset of the body: after the header, the track line and four lines per rider.
size_t body_offset(const std::string &bytes, int riders)
{
    size_t at = 0;
    for (int line = 0; line < 2 + 4 * riders; line++)
        at = bytes.find('\n', at) + 1;
    return at;
}

void write_file_bytes(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

typedef std::map<int, std::map<int, std::array<double, 3>>> Truth;  // tick -> slot -> frame position

TEST(Demo, RecordedRacePlaysBackWithinTheQuantumAndRewinds)
{
    DemoWorld w;
    std::string file = w.strip.temp.path + "/race.zvdemo";
    demo_settings.record_file = file;
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = lineup[1] = lineup[2] = LINEUP_STAND_IN;
    requested_track_id = "strip";
    sim_race.tick = 5;
    ASSERT_TRUE(race_reset(lineup.data(), false, 1, 0, 2, 1));
    ASSERT_TRUE(recording());
    Truth truth;
    int end = sim_race.start_tick + 600;
    while (sim_race.tick < end) {
        if (sim_race.tick == sim_race.start_tick + 100)
            record_chat("hello from the race");
        world_step();
        if (sim_race.tick % 4 == 0)
            for (int s = 0; s < 3; s++) {
                const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[s].bike));
                truth[sim_race.tick][s] = {p[0], p[1], p[2]};
            }
    }
    int chat_tick = sim_race.start_tick + 100;
    stop_recording();

    // The blocks: forward by their sizes, then back by the XOR links to the first exactly.
    std::string bytes = read_file_bytes(file);
    ASSERT_EQ(bytes.substr(0, 5), "ZV06 ");
    size_t body = body_offset(bytes, 3), at = body;
    uint32_t prev = 0;
    std::vector<size_t> starts;
    while (at + DEMO_BLOCK_HEADER <= bytes.size()) {
        uint32_t size = prev ^ u32(bytes, at);
        starts.push_back(at);
        if (bytes[at + 8] == DEMO_BLOCK_STATES) {
            EXPECT_EQ(size % DEMO_ENTRY_BYTES, 0u);
        }
        at += DEMO_BLOCK_HEADER + size;
        prev = size;
    }
    ASSERT_EQ(at, bytes.size());
    ASSERT_GT(starts.size(), 10u);
    size_t back = starts.back();
    uint32_t size = prev;
    size_t walked = 1;
    while (back > body) {
        uint32_t before = u32(bytes, back) ^ size;
        back -= DEMO_BLOCK_HEADER + before;
        size = before;
        walked++;
    }
    EXPECT_EQ(back, body);
    EXPECT_EQ(walked, starts.size());

    // Playback only: every recorded rider replayed, posed where it was.
    clear_message_log();
    demo_settings.playback_file = file;
    std::vector<int> empty(MAX_SLOTS, LINEUP_EMPTY);
    ASSERT_TRUE(race_reset(empty.data(), true, 0, 0, 10, 1));
    EXPECT_TRUE(demo_settings.playback_file.empty());
    for (int s = 0; s < 3; s++) {
        ASSERT_NE(race.slots[s].bike, nullptr);
        EXPECT_EQ(race.slots[s].controller, CONTROL_REPLAY);
    }
    EXPECT_EQ(race.laps, 2);
    double worst = 0;
    bool chat_seen = false;
    while (sim_race.tick < end - 8) {
        world_step();
        int posed = sim_race.tick - 1;
        if (truth.count(posed))
            for (int s = 0; s < 3; s++) {
                const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[s].bike));
                const auto &q = truth[posed][s];
                worst = fmax(worst, sqrt(pow(p[0] - q[0], 2) + pow(p[1] - q[1], 2) + pow(p[2] - q[2], 2)));
            }
        for (int n = 0; message_log_line(n); n++)
            if (strstr(message_log_line(n), "hello from the race")) {
                chat_seen = true;
                // Shown when the reader reaches its block: at most the
                // read-ahead and one block's span early.
                EXPECT_GE(sim_race.tick + DEMO_READ_AHEAD + 16, chat_tick);
            }
        EXPECT_FALSE(slot_hidden(0)) << sim_race.tick;
    }
    EXPECT_LT(worst, 0.1);
    EXPECT_TRUE(chat_seen);

    // Rewinding one second at tick 500 past the start lands at 371 past it, then steps once.
    int base = sim_race.start_tick;
    ASSERT_TRUE(skip_replay(-(sim_race.tick - (base + 500)) / 128.0));
    ASSERT_EQ(sim_race.tick, base + 500);
    ASSERT_TRUE(skip_replay(-1));
    EXPECT_EQ(sim_race.tick, base + 500 - 128 - 1 + 1);
    for (int s = 0; s < 3; s++) {
        const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[s].bike));
        // Posed for tick 371 past the start: within a few ticks' ride of the state recorded there.
        const auto &q = truth[(base + 371) / 4 * 4].at(s);
        EXPECT_LT(fabs(p[0] - q[0]) + fabs(p[2] - q[2]), 2.0) << s;
    }
    // Forward with a version-6 demo runs the world.
    ASSERT_TRUE(skip_replay(0.5));
    EXPECT_EQ(sim_race.tick, base + 372 + 64);

    // A truncated body plays what is whole and then hides the riders.
    std::string cut = w.strip.temp.path + "/cut.zvdemo";
    write_file_bytes(cut, bytes.substr(0, starts[starts.size() / 2] + 20));
    demo_settings.playback_file = cut;
    ASSERT_TRUE(race_reset(empty.data(), true, 0, 0, 10, 1));
    int last = (int)u32(bytes, starts[starts.size() / 2 - 1] + 4);
    while (sim_race.tick < last + 2 * TICKS_PER_SECOND)
        world_step();
    EXPECT_TRUE(demo_play.ended);
    EXPECT_TRUE(slot_hidden(0));
}

// Playing a demo whose riders never finished: the race waits for them until
// their last state is 10 s old, then ends without them.
TEST(Demo, RaceEndsWithoutReplayedRidersWhoseRecordingEnded)
{
    DemoWorld w;
    race_hooks.control = [](int, Bike *bike) {
        // Parked behind the gate: nobody passes a gate or finishes.
        bike_set_clutch(bike, 1);
        bike_set_throttle(bike, 0);
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
    };
    std::string file = w.strip.temp.path + "/parked.zvdemo";
    demo_settings.record_file = file;
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = lineup[1] = LINEUP_STAND_IN;
    requested_track_id = "strip";
    ASSERT_TRUE(race_reset(lineup.data(), false, 1, 0, 1, 1));
    while (sim_race.tick < sim_race.start_tick + 64)
        world_step();
    record_tick(true);
    int ended = sim_race.tick;
    stop_recording();

    struct Case {
        int after_end;  // ticks past the last recorded state when the order is updated
        bool over;
    } const cases[] = {{10 * TICKS_PER_SECOND - 2, false}, {10 * TICKS_PER_SECOND, false},
                       {10 * TICKS_PER_SECOND + 1, true}};
    for (const Case &c : cases) {
        demo_settings.playback_file = file;
        std::vector<int> empty(MAX_SLOTS, LINEUP_EMPTY);
        ASSERT_TRUE(race_reset(empty.data(), true, 0, 0, 10, 1));
        ASSERT_EQ(race.slots[0].controller, CONTROL_REPLAY);
        ASSERT_EQ(race.slots[1].controller, CONTROL_REPLAY);
        while (sim_race.tick < ended + c.after_end)
            world_step();
        EXPECT_EQ(gates_passed(&race.gates[0]), 0);
        update_running_order();
        EXPECT_EQ(race.over, c.over) << c.after_end;
        // Nobody finished: the order is final but no results are written.
        EXPECT_FALSE(race.results_written);
    }
}

TEST(Demo, BackupsRotateBeforeANewRecording)
{
    DemoWorld w;
    std::string demos = w.strip.home + "demos/";
    for (int backups : {3, 0}) {
        w.strip.temp.write("xdg/Zorvex/demos/default.zvdemo", "d");
        w.strip.temp.write("xdg/Zorvex/demos/default00.zvdemo", "0");
        w.strip.temp.write("xdg/Zorvex/demos/default01.zvdemo", "1");
        remove((demos + "default02.zvdemo").c_str());
        demo_settings.backups = backups;
        ASSERT_TRUE(start_recording(false));
        stop_recording();
        EXPECT_EQ(read_file_bytes(demos + "default.zvdemo").substr(0, 5), "ZV06 ");
        if (backups == 3) {
            EXPECT_EQ(read_file_bytes(demos + "default00.zvdemo"), "d");
            EXPECT_EQ(read_file_bytes(demos + "default01.zvdemo"), "0");
            EXPECT_EQ(read_file_bytes(demos + "default02.zvdemo"), "1");
        } else {
            EXPECT_EQ(read_file_bytes(demos + "default00.zvdemo"), "0");
            EXPECT_EQ(read_file_bytes(demos + "default01.zvdemo"), "1");
            EXPECT_FALSE(file_exists(demos + "default02.zvdemo"));
        }
    }
    // A pending save name moves the recording; one leaving the directory is refused.
    demo_settings.save_name = "mine.zvdemo";
    ASSERT_TRUE(start_recording(false));
    stop_recording();
    EXPECT_TRUE(file_exists(demos + "mine.zvdemo"));
    EXPECT_TRUE(demo_settings.save_name.empty());
    demo_settings.save_name = "../escaped.zvdemo";
    ASSERT_TRUE(start_recording(false));
    stop_recording();
    EXPECT_FALSE(file_exists(w.strip.home + "escaped.zvdemo"));
}

TEST(Demo, VersionFivePlaysOneRecordPerRiderPerTick)
{
    DemoWorld w;
    std::string text = "ZV05 2 0 3\nstrip\ncrf450(2013)|||\n7\n\ncrf450(2013)\n8\nskipped\n\n";
    for (int frame = 0; frame < 3; frame++)
        for (int rider = 0; rider < 2; rider++) {
            std::string record(BIKE_STATE_BYTES, '\0');
            record[0] = (char)(10 * frame + rider);
            text += record;
        }
    std::string file = w.strip.temp.path + "/old.zvdemo";
    write_file_bytes(file, text);
    ASSERT_TRUE(open_playback(file.c_str()));
    EXPECT_EQ(demo_play.version, 5);
    EXPECT_EQ(demo_play.laps, 3);
    EXPECT_EQ(demo_play.start_tick, DEMO_DEFAULT_START);
    ASSERT_EQ(demo_play.riders.size(), 2u);
    EXPECT_EQ(demo_play.riders[0].rider.number, "7");
    EXPECT_EQ(demo_play.riders[1].rider.model, "crf450(2013)");
    clear_state_histories();
    demo_play.riders[0].slot = 3;
    demo_play.riders[1].slot = 4;
    sim_race.tick = 100;
    playback_tick();
    EXPECT_TRUE(demo_play.ended);
    for (int rider = 0; rider < 2; rider++) {
        const StateHistory &h = state_histories[3 + rider];
        EXPECT_EQ(h.entries[h.newest].tick, 102);
        for (int frame = 0; frame < 3; frame++) {
            const HistoryEntry &e = h.entries[(h.newest + HISTORY_ENTRIES - 2 + frame) % HISTORY_ENTRIES];
            EXPECT_EQ(e.tick, 100 + frame);
            EXPECT_EQ(e.record[0], 10 * frame + rider);
        }
    }
}

TEST(Demo, HeadersThatAreNotDemosFailToOpen)
{
    DemoWorld w;
    const char *const bad[] = {
        "",
        "ZV07 1 0 1 0\nstrip\n",
        "ZV03 0 0\nstrip\n",
        "ZV06 1\nstrip\n",
        "XV06 0 0 1 0\nstrip\n",
        "ZV06 0 0 1 0\nstrip",
        "ZV06 0 0 1 0",
        "ZV06 -1 0 1 0\nstrip\n",
        "ZV06 257 0 1 0\nstrip\n",
        "ZV06 0 -5 1 0\nstrip\n",
        "ZV06 1 0 1 0\nstrip\nm|a|b|c|d\n1\nname\n",
        "ZV06 2 0 1 0\nstrip\nm|a|b|c|d\n1\nname\n\nm",
    };
    std::string file = w.strip.temp.path + "/bad.zvdemo";
    for (const char *text : bad) {
        write_file_bytes(file, text);
        EXPECT_FALSE(open_playback(file.c_str())) << text;
        EXPECT_EQ(demo_play.file, nullptr) << text;
        EXPECT_TRUE(demo_play.riders.empty()) << text;
    }
    write_file_bytes(file, "ZV06 0 0\nstrip\n");
    ASSERT_TRUE(open_playback(file.c_str()));
    EXPECT_EQ(demo_play.laps, 0);
    EXPECT_EQ(demo_play.start_tick, DEMO_DEFAULT_START);
    EXPECT_FALSE(open_playback((w.strip.temp.path + "/missing.zvdemo").c_str()));
}

TEST(Demo, GarbageBodiesEndPlaybackWithoutHarm)
{
    DemoWorld w;
    std::string header = "ZV06 2 0 1 0\nstrip\nm||||\n1\na\n\nm||||\n2\nb\n\n";
    std::string file = w.strip.temp.path + "/garbage.zvdemo";
    uint32_t seed = 12345;
    for (int round = 0; round < 50; round++) {
        std::string body;
        int length = 9 + round * 37 % 400;
        for (int k = 0; k < length; k++) {
            seed = seed * 1103515245 + 12345;
            body += (char)(seed >> 16);
        }
        write_file_bytes(file, header + body);
        ASSERT_TRUE(open_playback(file.c_str()));
        clear_state_histories();
        demo_play.riders[0].slot = 0;
        demo_play.riders[1].slot = 1;
        for (int t = 0; t < 40 && !demo_play.ended; t++) {
            sim_race.tick = t * 200;
            playback_tick();
        }
        EXPECT_TRUE(demo_play.ended || demo_play.read_tick > sim_race.tick) << round;
    }
}

}  // namespace

namespace {

// The time-trial rider: part throttle, holding itself upright.
void trial_rider(int, Bike *bike)
{
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, 0.5f);
    bike_set_front_brake(bike, 0);
    bike_set_steer(bike, (float)(3 * bike_lean_angle(bike)));
}

// Steps until the rider's lap ends (its count goes back to the line); false
// when none ends within `limit` ticks.
bool ride_to_lap_end(int limit)
{
    for (int t = 0; t < limit; t++) {
        int before = gates_passed(&race.gates[0]);
        world_step();
        if (gates_passed(&race.gates[0]) < before)
            return true;
    }
    return false;
}

TEST(Demo, TimeTrialKeepsTheFirstWholeLapAndRidesItAsTheGhost)
{
    DemoWorld world;
    race_hooks.control = trial_rider;
    std::string dir = world.strip.home + "strip/";
    // A "lastlap" left from another day is no lap of this attempt.
    world.strip.temp.write("xdg/Zorvex/strip/lastlap.zvdemo", "ZV06 0 0 1000 1792\nstrip\n");
    requested_track_id = "strip";
    ASSERT_TRUE(race_reset(nullptr, false, 0, 0, 1000, 1));
    EXPECT_FALSE(recording());
    // Up to the line the rider is not recorded; there the lap starts and its recording.
    for (int t = 0; t < 2000 && !recording(); t++)
        world_step();
    ASSERT_TRUE(recording());
    EXPECT_FALSE(file_exists(dir + "fastlap.zvdemo"));
    EXPECT_EQ(race.slots[1].bike, nullptr);
    const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[0].bike));
    double line_x = p[0], line_z = p[2];

    // The first whole lap becomes "fastlap".
    ASSERT_TRUE(ride_to_lap_end(2000));
    int lap_start = sim_race.tick;
    std::string fast = read_file_bytes(dir + "fastlap.zvdemo");
    EXPECT_EQ(fast.substr(0, fast.find("strip\n")), "ZV06 1 0 1000 " + std::to_string(sim_race.start_tick) + "\n");

    // It rides in slot 1 from now, replayed from where its lap started; the
    // rider alone is recorded.
    ASSERT_NE(race.slots[1].bike, nullptr);
    EXPECT_EQ(race.slots[1].controller, CONTROL_REPLAY);
    EXPECT_EQ(race.slots[2].bike, nullptr);
    EXPECT_TRUE(demo_play.ghost);
    ASSERT_EQ(demo_play.riders.size(), 1u);
    EXPECT_EQ(demo_play.riders[0].slot, 1);
    EXPECT_EQ(demo_play.first_block_tick + demo_play.tick_offset, lap_start);
    EXPECT_EQ(gates_passed(&race.gates[1]), track.gates.first_lap - 1);
    EXPECT_EQ(demo_record.rider_of_slot[0], 0);
    EXPECT_EQ(demo_record.rider_of_slot[1], -1);
    world_step();
    const dReal *ghost = dBodyGetPosition(bike_frame_body(race.slots[1].bike));
    EXPECT_NEAR(ghost[0], line_x, 0.01);
    EXPECT_NEAR(ghost[2], line_z, 0.01);
    EXPECT_EQ(gates_passed(&race.gates[1]), track.gates.first_lap);
}

TEST(Demo, TimeTrialGhostFileIsTheLastLapByteForByte)
{
    DemoWorld world;
    race_hooks.control = trial_rider;
    std::string dir = world.strip.home + "strip/";
    requested_track_id = "strip";
    ASSERT_TRUE(race_reset(nullptr, false, 0, 0, 1000, 1));
    // "lastlap" as written before the lap's last tick; the lap end adds the
    // states on the line, and "lastlap" starts again at once.
    std::string so_far;
    for (int t = 0; t < 2000 && !file_exists(dir + "fastlap.zvdemo"); t++) {
        so_far = read_file_bytes(dir + "lastlap.zvdemo");
        world_step();
    }
    std::string fast = read_file_bytes(dir + "fastlap.zvdemo");
    ASSERT_GT(so_far.size(), 0u);
    ASSERT_GT(fast.size(), so_far.size());
    EXPECT_EQ(fast.substr(0, so_far.size()), so_far);

    // The copy itself keeps every byte value and length.
    std::string bytes;
    for (int k = 0; k < 10000; k++)
        bytes += (char)(k * 7 % 256);
    world.strip.temp.write("xdg/Zorvex/strip/any.zvdemo", bytes);
    ASSERT_TRUE(copy_demo_file("@strip/any.zvdemo", "@strip/copy.zvdemo"));
    EXPECT_EQ(read_file_bytes(dir + "copy.zvdemo"), bytes);
    EXPECT_FALSE(copy_demo_file("@strip/none.zvdemo", "@strip/copy2.zvdemo"));
    EXPECT_FALSE(file_exists(dir + "copy2.zvdemo"));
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

// A type-1 block of one state of rider 0.
std::string state_block(uint32_t link, uint32_t tick, uint32_t entry_tick)
{
    return le32(link) + le32(tick) + '\x01' + '\0' + le32(entry_tick) + std::string(BIKE_STATE_BYTES, '\x40');
}

// Bodies that break off or hold what no recording holds are said, with the
// byte where they break, and playback stops at the last whole entry; the
// clock arithmetic never leaves the int range.
TEST(Demo, DamagedBodiesAreSaidAndStopPlayback)
{
    DemoWorld w;
    const std::string header = "ZV06 1 0 1 100\nstrip\nm||||\n1\na\n\n";
    const size_t body = header.size();
    const std::string whole = state_block(44, 100, 100) + state_block(0, 116, 116) + state_block(0, 132, 132);
    struct {
        const char *name;
        std::string body;
        std::string says;  // empty: whole
        int states;        // added to the history before playback stopped
    } const cases[] = {
        {"whole", whole, "", 3},
        {"cut inside a block", whole.substr(0, whole.size() - 10),
         "is damaged at byte " + std::to_string(body + 106) + ": the file ends inside a block of 44 bytes", 2},
        {"cut inside a block header", whole.substr(0, 53 + 4),
         "at byte " + std::to_string(body + 53) + ": the file ends inside a block header", 1},
        {"a block size of 0xFFFFFFF0", state_block(0xFFFFFFF0u, 100, 100),
         "at byte " + std::to_string(body) + ": a block claims 4294967280 bytes", 0},
        {"a block tick of INT_MAX", state_block(44, 0x7FFFFFFF, 100), "a block's tick 2147483647 is outside 0..268435456", 0},
        {"a negative block tick", state_block(44, 0xFFFFFFF0u, 100), "a block's tick -16 is outside", 0},
        // The reproducer: a state whose tick makes the history extrapolate past INT_MAX.
        {"a state tick near INT_MAX", state_block(44, 100, 0x7FFFFFF0), "a state's tick 2147483632 is outside", 0},
    };
    std::string file = w.strip.temp.path + "/damaged.zvdemo";
    for (const auto &c : cases) {
        write_file_bytes(file, header + c.body);
        ASSERT_TRUE(open_playback(file.c_str())) << c.name;
        clear_state_histories();
        demo_play.riders[0].slot = 0;
        clear_message_log();
        for (int t = 0; t < 400 && !demo_play.ended; t++) {
            sim_race.tick = t;
            playback_tick();
        }
        EXPECT_TRUE(demo_play.ended) << c.name;
        int states = 0;
        for (const HistoryEntry &e : state_histories[0].entries)
            states += e.tick >= 0;
        EXPECT_EQ(states, c.states) << c.name;
        if (c.says.empty()) {
            EXPECT_EQ(demo_play.problem, "") << c.name;
        } else {
            EXPECT_NE(demo_play.problem.find(c.says), std::string::npos) << c.name << ": " << demo_play.problem;
            EXPECT_EQ(demo_play.problem.rfind("Demo '" + file + "'", 0), 0u) << demo_play.problem;
        }
        uint8_t out[BIKE_STATE_BYTES];
        const uint8_t *ra, *rb;
        int n;
        history_state_at(0, INT_MAX, 6, out, &ra, &rb, &n);
        close_playback();
    }
    // Headers whose clock no race has are refused with the reason.
    for (const char *bad : {"ZV06 0 0 1 2147483647\nstrip\n", "ZV06 0 0 -1 0\nstrip\n", "ZV06 0 999999999 1 0\nstrip\n"}) {
        write_file_bytes(file, bad);
        EXPECT_FALSE(open_playback(file.c_str())) << bad;
        EXPECT_NE(demo_open_problem.find("is not a demo this program can play"), std::string::npos) << demo_open_problem;
    }
}

}  // namespace
