// The console: command matching, the messages, chat and its rate limit,
// keyframes, setup files and the track information file.
#include <gtest/gtest.h>

#include <cmath>

#include "race/demo.h"
#include "race/race.h"
#include "track/track.h"
#include "ui/console.h"
#include "ui/ui_fixtures.h"

namespace {

// Records what the console hooks were handed and holds what they return. SetUp resets it before
// each test, so every test starts with the clock at 100, no connection and no followed bike class.
struct Fake {
    double now = 100;
    bool connected = false;
    std::vector<std::string> sent;
    const char *bike_class = nullptr;
    float pipe[3] = {};
    int pipe_ints[2] = {};
    int pipes = 0;
    int tick = 0;
    int applied = 0;
    float yaw = 0, pitch = 0;
    // Eight frame-time buckets handed out by the frame_histogram hook. /fpshist prints them from
    // 128 down to 1 and then zeroes them, which TogglesAndSettings checks on the last one.
    int histogram[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};
// The hook lambdas capture nothing, so they reach this one global instead of the fixture.
Fake fake;

struct Console : ::testing::Test {
    Settings s = default_settings();
    ConsoleState c;
    void SetUp() override
    {
        fake = Fake();
        // The message log lives across tests, so it is cleared here. Otherwise last_message()
        // could return a line left by an earlier test.
        clear_message_log();
        ConsoleHooks &h = c.hooks;
        h.wall_clock = [] { return fake.now; };
        h.connected = [] { return fake.connected; };
        h.queue_message = [](int type, const void *bytes, int length) {
            // In these tests every message the console queues is chat, and it must go out as type
            // 19. The bytes are kept as a string so a test can compare the exact text and length.
            EXPECT_EQ(type, 19);
            fake.sent.push_back(std::string((const char *)bytes, (size_t)length));
        };
        h.followed_class = [] { return fake.bike_class; };
        h.set_pipe = [](float a, float b, float c, int d, int e) {
            fake.pipe[0] = a, fake.pipe[1] = b, fake.pipe[2] = c, fake.pipe_ints[0] = d, fake.pipe_ints[1] = e;
            fake.pipes++;
        };
        // Fails while no bike class is followed, so /addkey adds nothing in the first Keyframes
        // check. Otherwise it reports position 1, 2, 3 and the yaw and pitch last set.
        h.free_camera = [](float p[3], float *yaw, float *pitch) {
            if (!fake.bike_class)
                return false;
            p[0] = 1, p[1] = 2, p[2] = 3;
            *yaw = fake.yaw, *pitch = fake.pitch;
            return true;
        };
        h.aim_camera = [](float yaw, float pitch) { fake.yaw = yaw, fake.pitch = pitch; };
        h.current_tick = [] { return fake.tick; };
        h.apply_setup_if_local = [] { fake.applied++; };
        h.frame_histogram = [] { return fake.histogram; };
    }
    // Returns console_line's result: 1 when the line was taken as a command or as chat, 0 when it
    // was not.
    int run(const char *line) { return console_line(&c, &s, line); }
};

TEST_F(Console, TogglesAndSettings)
{
    struct Case { const char *line; const char *message; } cases[] = {
        {"/togglespy", "Spy mode ON"}, {"/togglespy", "Spy mode OFF"},
        {"\\togglefps", "FPS display ON"}, {"/toggletime", "Time display ON"},
        {"/toggleping", "Ping display OFF"}, {"/togglegraph", "Suspension graph ON"},
        {"/togglekeycam", "Keycam mode ON"}, {"/bbopt 12", "Billboard optimization window is now 12"},
        {"/bboptx", "Billboard optimization window is now 12"}, {"/messagelines 9", "Maximum showing messages is now 9"},
        {"/demobackups 3", "Now keeping 3 demo backups"}, {"/mapscale 20", "Map scale set to 8.000000"},
        {"/mapscale\t0.5", "Map scale set to 0.500000"}, {"/fov 500", "fov set"}, {"/fov", "Usage: fov <degrees>"},
        {"/forcereload", "Track will be reloaded on next restart"},
        {"/fpshist", "128=1 64=2 32=3 16=4 8=5 4=6 2=7 1=8 "},
    };
    // Every line runs in order against the same settings, so each case sees what the earlier ones
    // set. The second /togglespy turns spy off again, and /bboptx only reports the window, still
    // 12 from "/bbopt 12".
    for (const Case &k : cases) {
        EXPECT_EQ(run(k.line), 1) << k.line;
        EXPECT_EQ(last_message(), k.message) << k.line;
    }
    // Spy was toggled twice, so it is back off. FPS was toggled once, by a line starting with a
    // backslash, which works like a slash.
    EXPECT_EQ(s.spy, 0);
    EXPECT_EQ(s.draw_fps, 1);
    EXPECT_EQ(s.billboard_lookahead, 12);
    EXPECT_EQ(s.message_lines, 9);
    EXPECT_EQ(s.demo_backups, 3);
    // "/mapscale 20" reported 8, the largest scale; the tab-separated 0.5 that came after it is
    // what stays.
    EXPECT_EQ(s.map_scale, 0.5);
    // "/fov 500" is held at 170.
    EXPECT_EQ(s.numbers[ITEM_FIELD_OF_VIEW], 170);
    EXPECT_TRUE(c.keycam);
    EXPECT_EQ(fake.histogram[7], 0);  // cleared
}

TEST_F(Console, MatchingRules)
{
    // Exact commands take nothing after them; word commands need white space.
    const char *nothing[] = {"/savetrackinfo now", "/togglespy ", "/messagelines5", "/mapscalex 2", "/nosuch", "/"};
    for (const char *line : nothing) {
        // None of these lines may move either setting, so their sum must stay the same when a line
        // is refused.
        int before = s.spy + s.message_lines;
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_EQ(s.spy + s.message_lines, before) << line;
    }
    // A word command with no argument still matches and returns 1.
    EXPECT_EQ(run("/messagelines"), 1);  // a word command at the end of the line
    EXPECT_EQ(run("/rmkey"), 1);
    EXPECT_EQ(last_message(), "Keyframe deleted");
    // Without a loaded track, savetrackinfo matches and does nothing.
    clear_message_log();
    EXPECT_EQ(run("/savetrackinfo"), 1);
    EXPECT_EQ(last_message(), "");
}

TEST_F(Console, ChatRateLimit)
{
    // "hello" is accepted at time 100. The lines at 101 and 102 are refused and the one at 103
    // goes out, so chat needs three seconds after the last accepted line.
    fake.connected = true;
    EXPECT_EQ(run("hello"), 1);
    fake.now += 1;
    run("again");
    EXPECT_EQ(last_message(), "No one likes a spammer");
    fake.now += 1;  // two seconds after the accepted line: still too soon
    run("again");
    fake.now += 1;  // three seconds after the accepted line
    // A 500-character line is sent cut to its first 466 characters.
    run(std::string(500, 'z').c_str());
    ASSERT_EQ(fake.sent.size(), 2u);
    EXPECT_EQ(fake.sent[0], "hello");
    EXPECT_EQ(fake.sent[1], std::string(466, 'z'));
    fake.connected = false;
    // Ten seconds on, the wait is over, so the next line is refused only because there is no
    // server.
    fake.now += 10;
    run("anyone?");
    EXPECT_EQ(last_message(), "Not connected to server");
    fake.now += 1;  // the unsent line still counted
    run("anyone?");
    EXPECT_EQ(last_message(), "No one likes a spammer");
    // Empty and blank lines are neither commands nor chat, so they return 0.
    EXPECT_EQ(run(""), 0);
    EXPECT_EQ(run("   "), 0);
}

TEST_F(Console, Keyframes)
{
    EXPECT_EQ(run("/addkey"), 1);  // no followed bike: no keyframe
    EXPECT_TRUE(c.keyframes.empty());
    fake.bike_class = "250";
    // A yaw of pi/2 becomes a rotation about the second axis by half that angle. This puts
    // sin(pi/4) and cos(pi/4), about 0.71 each, in the second and fourth components.
    fake.yaw = (float)M_PI / 2;
    // Keyframes added at ticks 100, 300, 200, 300 are kept in tick order. So 200 lands at index 1,
    // and the second 300 is kept as a keyframe of its own.
    for (int tick : {100, 300, 200, 300}) {
        fake.tick = tick;
        run("/addkey");
    }
    ASSERT_EQ(c.keyframes.size(), 4u);
    EXPECT_EQ(c.keyframes[1].tick, 200);
    EXPECT_NEAR(c.keyframes[0].rotation[1], std::sin(M_PI / 4), 1e-6);
    EXPECT_NEAR(c.keyframes[0].rotation[3], std::cos(M_PI / 4), 1e-6);
    // The field of view comes from the settings, whose default is 110.
    EXPECT_EQ(c.keyframes[0].fov, 110);
    clear_message_log();
    run("/listkeys");
    // message_log_line(3) is the fourth line of the listing. The rotation prints to two decimals
    // with its sign, so a tiny negative third component shows as -0.00.
    EXPECT_EQ(message_log_line(3), std::string("pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.71, -0.00, 0.71 }, "
                                               "time = 0.78"));

    // Deleting: the nearer of the two around the tick (the earlier on a tie),
    // the first before it, the last from the last on.
    struct Case { int tick; std::vector<int> left; } cases[] = {
        {150, {200, 300, 300}},  // tie between 100 and 200: the earlier
        {260, {200, 300}},       // 300 is nearer than 200
        {0, {300}},
        {1000, {}},              // one keyframe left: the list empties
    };
    // The list is rebuilt through add_keyframe with ticks 100, 200, 300, 300, so the deletions
    // start from known ticks. The cases then run in order on the shrinking list.
    c.keyframes = {};
    for (int tick : {100, 200, 300, 300})
        add_keyframe(&c.keyframes, Keyframe{{0, 0, 0}, {0, 0, 0, 1}, 90, tick});
    for (const auto &k : cases) {
        // At 150, the neighbours 100 and 200 are 50 away each, and 100 goes. At 260, 300 is 40
        // away against 60 for 200, and one 300 goes.
        fake.tick = k.tick;
        run("/deletekey");
        std::vector<int> ticks;
        for (const Keyframe &f : c.keyframes)
            ticks.push_back(f.tick);
        EXPECT_EQ(ticks, k.left) << k.tick;
    }
    run("/addkey");
    // /clearkeys empties the list whatever it holds.
    run("/clearkeys");
    EXPECT_TRUE(c.keyframes.empty());
    EXPECT_EQ(last_message(), "Keyframes cleared");
}

TEST_F(Console, PipeAndCamera)
{
    run("/pipe");
    // Without a followed class, /pipe calls nothing.
    EXPECT_EQ(fake.pipes, 0);  // no followed bike
    fake.bike_class = "450f";
    // With no numbers given, /pipe takes every value from the followed class. For "450f" these are
    // 5, 0.91820717 and -0.85, with 15 as the second integer.
    run("/pipe");
    EXPECT_EQ(fake.pipe[0], 5);
    EXPECT_EQ(fake.pipe[1], 0.91820717f);
    EXPECT_EQ(fake.pipe[2], -0.85f);
    EXPECT_EQ(fake.pipe_ints[1], 15);
    EXPECT_EQ(last_message(), "Pipe updated");
    fake.bike_class = "125";
    // The two numbers given replace the first two values. The third, -0.75, still comes from the
    // "125" class.
    run("/pipe 2 0.5");
    EXPECT_EQ(fake.pipe[0], 2);
    EXPECT_EQ(fake.pipe[1], 0.5f);
    EXPECT_EQ(fake.pipe[2], -0.75f);
    // camangle needs both numbers; one alone gets the usage line. The degrees are turned into
    // radians before aim_camera: 90 becomes pi/2 and -45 becomes -pi/4.
    run("/camangle 90");
    EXPECT_EQ(last_message(), "Usage: camangle <yaw> <pitch>");
    run("/camangle 90 -45");
    EXPECT_EQ(last_message(), "Camera aimed");
    EXPECT_NEAR(fake.yaw, M_PI / 2, 1e-6);
    EXPECT_NEAR(fake.pitch, -M_PI / 4, 1e-6);
}

TEST_F(Console, NameDemo)
{
    // race is global, so its time_trial flag is saved here and put back at the end.
    // demo_record.file and demo_settings.save_name are reset there as well.
    bool was_time_trial = race.time_trial;
    race.time_trial = false;
    // With no recording, /namedemo only reports that.
    run("/namedemo race1");
    EXPECT_EQ(last_message(), "Not currently recording a demo");
    demo_record.file = (DataStream *)&fake;  // stands for an open recording; never touched here
    ASSERT_TRUE(recording());
    // A name without the extension gets ".zvdemo" appended.
    run("/namedemo race1");
    EXPECT_EQ(demo_settings.save_name, "race1.zvdemo");
    EXPECT_EQ(last_message(), "Demo name updated");
    // Blanks after the command are skipped and only the first word is used. A name already ending
    // in ".zvdemo" is kept as it is.
    run("/namedemo   best.zvdemo and more");
    EXPECT_EQ(demo_settings.save_name, "best.zvdemo");
    // A 1016-character name is refused, and the name set before stays.
    run(("/namedemo " + std::string(1016, 'n')).c_str());
    EXPECT_EQ(last_message(), "Name too long");
    EXPECT_EQ(demo_settings.save_name, "best.zvdemo");
    // In a time trial /namedemo reports no recording, even with a file set.
    race.time_trial = true;
    run("/namedemo other");
    EXPECT_EQ(last_message(), "Not currently recording a demo");
    demo_record.file = nullptr;
    demo_settings.save_name.clear();
    race.time_trial = was_time_trial;
}

TEST_F(Console, SetupFiles)
{
    UiHome home;
    s.setup.numbers[SETUP_FORK_PRELOAD] = 30;
    s.setup.name = "Writer";
    // The blank after the name is dropped. The written file equals setup_keys_text of the setup,
    // so fork preload 30 and the name "Writer" can come back in the read below.
    run("/writesetup mine ");
    EXPECT_EQ(last_message(), "Setup written");
    EXPECT_EQ(read_file_bytes(home.home + "setups/mine"), setup_keys_text(&s.setup));

    Settings t = default_settings();
    // The setup is read into a second settings object built from defaults, so the checked values
    // can only have come from the file.
    console_line(&c, &t, "/readsetup mine  ");
    EXPECT_EQ(last_message(), "Setup updated");
    EXPECT_EQ(t.setup.numbers[SETUP_FORK_PRELOAD], 30);
    EXPECT_EQ(t.setup.name, "Writer");
    // The apply hook runs on each /readsetup, whether or not the read succeeds.
    EXPECT_EQ(fake.applied, 1);
    // A missing file: the message, and the setup is still applied.
    console_line(&c, &t, "/readsetup nothing");
    EXPECT_EQ(last_message(), "Error reading setup");
    EXPECT_EQ(fake.applied, 2);
    // Names that leave the setups folder are refused.
    console_line(&c, &t, "/readsetup ../config");
    // A refused name gets the same message as a missing file.
    EXPECT_EQ(last_message(), "Error reading setup");
}

TEST_F(Console, ListFilesIgnoresCase)
{
    UiHome home;
    // Two of the three paths hold "track" in some case, a folder named track and a file named
    // Tracker. So either spelling lists those two and skips other.txt.
    home.temp.write("xdg/Zorvex/track/one.txt", "1");
    home.temp.write("xdg/Zorvex/Tracker.txt", "2");
    home.temp.write("xdg/Zorvex/other.txt", "3");
    // The index is reset so it sees the files just written.
    file_index_reset();
    clear_message_log();
    run("/listfiles TRACK");
    std::vector<std::string> upper;
    // message_log_line returns null past the last line, which ends the loop.
    for (int i = 0; message_log_line(i); i++)
        upper.push_back(message_log_line(i));
    clear_message_log();
    run("/listfiles track");
    std::vector<std::string> lower;
    for (int i = 0; message_log_line(i); i++)
        lower.push_back(message_log_line(i));
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(upper.size(), 2u);
}

TEST_F(Console, TrackInformationFile)
{
    // The global track's id and gates are saved here and restored at the end.
    std::string id = track.id;
    GateTables gates = track.gates;
    track.id = "hill";
    track.gates.first_lap = 7;
    track.gates.normal_lap = 5;
    track.gates.starts.resize(4);
    // Byte i of the 20-byte digest is i*13, so the hash prints as 40 hex digits. For example, byte
    // 1 prints as 0d and byte 19 (247) as f7.
    for (int i = 0; i < 20; i++)
        track.digest[i] = (uint8_t)(i * 13);
    std::string text = track_info_text();
    // longname prints the same as the id, and gatecount is the size of starts, which is 4.
    EXPECT_EQ(text, "dir=hill\nlongname=hill\nfirstlap=7\nnormallap=5\ngatecount=4\n"
                    "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");
    track.id = id;
    track.gates = gates;
}

}  // namespace
