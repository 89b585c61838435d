// The game's race hooks: whichever race starts (the first one, from the
// menus, a series event), the view follows that race's player. Playback
// started from the Playback page and from the command line; the names
// recordings are saved under; the demo list read again.
#include "core/game_race.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <regex>
#include <vector>

#include "core/cameras.h"
#include "core/game_lists.h"
#include "core/main_loop.h"
#include "platform/message_log.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_fixtures.h"
#include "race/state_history.h"
#include "ui/menu_items.h"

namespace {

TEST(GameRace, EveryRaceStartFollowsItsPlayer)
{
    StripTrack strip(4);
    RaceWorld world;
    install_game_race();
    struct Case {
        int human;     // the player's slot in a field of stand-ins in slots 0..3
        int followed;  // what the view followed before the race
    };
    for (const Case &c : {Case{2, 0}, Case{3, 2}, Case{0, 3}}) {
        std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
        for (int s = 0; s < 4; s++)
            lineup[s] = s == c.human ? LINEUP_HUMAN : LINEUP_STAND_IN;
        loop_state.followed_slot = c.followed;
        requested_track_id = "strip";
        sim_race.tick = 11;
        ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 2, 1));
        EXPECT_EQ(loop_state.followed_slot, c.human) << "followed before: " << c.followed;
    }
    loop_state.followed_slot = 0;
}

// The strip track chosen in the menus, the game's race hooks installed and
// every setting at its default; everything put back at the end.
struct PlaybackWorld {
    StripTrack strip{6};
    RaceWorld world;
    Settings saved_settings = settings;
    PlaybackWorld()
    {
        install_game_race();
        settings_defaults(&settings);
        settings.track_dirs = {"strip"};
        settings.track_names = {"Strip"};
        settings.choices[ITEM_TRACK] = 0;
        loop_state = LoopState();
        demo_settings = DemoSettings{3, {}, {}, {}, false};
        clear_message_log();
    }
    ~PlaybackWorld()
    {
        stop_recording();
        close_playback();
        demo_settings = DemoSettings{3, {}, {}, {}, false};
        settings = saved_settings;
        loop_state = LoopState();
    }
    // A race of `riders` stand-ins recorded for a second; the demo is
    // saved when the next race starts. Returns the data name it was saved under.
    std::string record(int riders)
    {
        std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
        for (int s = 0; s < riders; s++)
            lineup[(size_t)s] = LINEUP_STAND_IN;
        requested_track_id = "strip";
        EXPECT_TRUE(race_reset(lineup.data(), false, 1, 0, 3, 1));
        EXPECT_TRUE(recording());
        for (int k = 0; k < TICKS_PER_SECOND; k++)
            world_step();
        stop_recording();
        return last_recording_name();
    }
};

// What a started playback set up: per slot its bike, controller and rider;
// the followed slot, the view, the laps and whether the demo is open.
std::vector<std::string> playback_setup()
{
    std::vector<std::string> lines;
    for (int s = 0; s < MAX_SLOTS; s++) {
        const RaceSlot &slot = race.slots[s];
        if (slot.bike)
            lines.push_back(std::to_string(s) + " " + std::to_string(slot.controller) + " " + slot.rider.model +
                            " #" + slot.rider.number + " " + slot.rider.name);
    }
    lines.push_back("followed " + std::to_string(loop_state.followed_slot) + " view " +
                    std::to_string(loop_state.view_mode) + " laps " + std::to_string(race.laps) + " open " +
                    std::to_string(demo_play.file != nullptr));
    return lines;
}

TEST(Playback, PageAndCommandLineStartTheSameReplayedRiders)
{
    PlaybackWorld w;
    std::string saved = w.record(3);
    ASSERT_EQ(saved.compare(0, 7, "@demos/"), 0) << saved;

    // The command line names a file by its path.
    loop_state.view_mode = VIEW_RIDER;
    ASSERT_TRUE(start_first_race("strip", (w.strip.home + saved.substr(1)).c_str()));
    std::vector<std::string> command_line = playback_setup();
    // The page hands over the data name of its list, without the "@".
    loop_state = LoopState();
    play_menu_demo(saved.substr(1).c_str(), PLAYBACK_ONLY);
    std::vector<std::string> page = playback_setup();

    EXPECT_EQ(page, command_line);
    ASSERT_EQ(page.size(), 4u);
    for (int s = 0; s < 3; s++)
        EXPECT_EQ(page[(size_t)s].substr(0, 4), std::to_string(s) + " " + std::to_string(CONTROL_REPLAY) + " ");
    EXPECT_NE(page[0].find(" #1 "), std::string::npos) << page[0];  // stand-ins are numbered by slot
    // The first recorded rider is followed, from behind; the header's laps rule.
    EXPECT_EQ(page[3], "followed 0 view " + std::to_string(VIEW_CHASE) + " laps 3 open 1");
    // The riders stand where the demo has them once it runs.
    for (int k = 0; k < 8; k++)
        world_step();
    EXPECT_FALSE(slot_hidden(0));
}

TEST(Playback, RaceAgainstLinesThePlayerUpAtTheFirstHumanGate)
{
    PlaybackWorld w;
    std::string saved = w.record(3);
    settings.choices[ITEM_GATE_FIRST + 1] = GATE_HUMAN;  // besides "Gate 20"
    settings.choices[ITEM_RECORD_DEMO] = 1;
    loop_state.view_mode = VIEW_RIDER;
    play_menu_demo(saved.substr(1).c_str(), PLAYBACK_RACE_AGAINST);
    EXPECT_EQ(race.slots[1].controller, CONTROL_HUMAN);
    for (int s : {0, 2, 3})
        EXPECT_EQ(race.slots[s].controller, CONTROL_REPLAY) << s;
    EXPECT_EQ(loop_state.followed_slot, 1);
    EXPECT_EQ(loop_state.view_mode, VIEW_RIDER);
    EXPECT_TRUE(recording());  // "Record Demo" is Yes
    // Not every bike is replayed: no skipping through the demo.
    EXPECT_FALSE(skip_replay(1));
}

TEST(Playback, ADemoThatCannotBePlayedIsSaidAndTheMenusTrackRuns)
{
    PlaybackWorld w;
    play_menu_demo("demos/missing.zvdemo", PLAYBACK_ONLY);
    ASSERT_NE(message_log_line(0), nullptr);
    EXPECT_STREQ(message_log_line(0), "Can't play demo \"@demos/missing.zvdemo\"");
    EXPECT_EQ(track.id, "strip");
    EXPECT_EQ(demo_play.file, nullptr);
    for (const RaceSlot &slot : race.slots)
        EXPECT_EQ(slot.bike, nullptr);
}

TEST(Playback, TheRaceBeingRecordedIsSavedFirstAndPlayedUnderItsName)
{
    PlaybackWorld w;
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = lineup[1] = LINEUP_STAND_IN;
    requested_track_id = "strip";
    ASSERT_TRUE(race_reset(lineup.data(), false, 1, 0, 3, 1));
    for (int k = 0; k < TICKS_PER_SECOND; k++)
        world_step();
    // The list shows the recording in progress as "default".
    std::vector<std::string> files, names;
    list_current_demos(&files, &names);
    EXPECT_EQ(files, std::vector<std::string>{"demos/default.zvdemo"});
    play_menu_demo("demos/default.zvdemo", PLAYBACK_ONLY);
    ASSERT_NE(demo_play.file, nullptr);
    EXPECT_EQ(race.slots[1].controller, CONTROL_REPLAY);
    EXPECT_FALSE(file_exists(w.strip.home + "demos/default.zvdemo"));
    EXPECT_TRUE(std::regex_match(last_recording_name(), std::regex(R"(@demos/\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d_strip\.zvdemo)")))
        << last_recording_name();
}

TEST(RecordingNames, DateAndTrackUnlessThePlayerNamedOne)
{
    PlaybackWorld w;
    struct tm when = {};
    when.tm_year = 2024 - 1900, when.tm_mon = 5, when.tm_mday = 1;
    when.tm_hour = 14, when.tm_min = 5, when.tm_sec = 9;
    EXPECT_EQ(recording_save_name(when, "strip"), "2024-06-01_14-05-09_strip.zvdemo");
    EXPECT_EQ(recording_save_name(when, "big hill/../x"), "2024-06-01_14-05-09_big_hill_.._x.zvdemo");
    // A name already taken gets a number.
    w.strip.temp.write("xdg/Zorvex/demos/2024-06-01_14-05-09_strip.zvdemo", "ZV06 0 0 0 0\nstrip\n");
    EXPECT_EQ(recording_save_name(when, "strip"), "2024-06-01_14-05-09_strip-2.zvdemo");

    // A race that ends is saved under its date and track...
    std::string dated = w.record(1);
    EXPECT_TRUE(std::regex_match(dated, std::regex(R"(@demos/\d{4}-.*_strip(-\d+)?\.zvdemo)"))) << dated;
    EXPECT_TRUE(file_exists(w.strip.home + dated.substr(1)));
    EXPECT_FALSE(file_exists(w.strip.home + "demos/default.zvdemo"));
    // ... unless the player named it while it was recorded ("/namedemo").
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = LINEUP_STAND_IN;
    ASSERT_TRUE(race_reset(lineup.data(), false, 1, 0, 3, 1));
    demo_settings.save_name = "race1.zvdemo";
    stop_recording();
    EXPECT_EQ(last_recording_name(), "@demos/race1.zvdemo");
    EXPECT_TRUE(file_exists(w.strip.home + "demos/race1.zvdemo"));
    // A time trial with "Record Demo" records its laps only; a lap keeps
    // its own name whatever is pending.
    ASSERT_TRUE(race_reset(nullptr, false, 1, 0, 1000, 1));
    EXPECT_FALSE(recording());
    EXPECT_FALSE(file_exists(w.strip.home + "demos/default.zvdemo"));
    ASSERT_TRUE(start_recording(true));
    demo_settings.save_name = "lap.zvdemo";
    stop_recording();
    EXPECT_EQ(last_recording_name(), "@strip/lastlap.zvdemo");
    EXPECT_TRUE(file_exists(w.strip.home + "strip/lastlap.zvdemo"));
    EXPECT_FALSE(file_exists(w.strip.home + "demos/lap.zvdemo"));
}

TEST(DemoList, ReadAgainAfterARecording)
{
    PlaybackWorld w;
    std::vector<std::string> files, names;
    list_current_demos(&files, &names);
    EXPECT_TRUE(files.empty());
    std::string saved = w.record(1);
    list_current_demos(&files, &names);
    ASSERT_EQ(files, std::vector<std::string>{saved.substr(1)});
    EXPECT_EQ(names[0] + ".zvdemo", saved.substr(7));
}

TEST(GameRace, TvCameraTurnsAtOnceToANewRiderAndOnEnteringTheView)
{
    StripTrack strip(4);
    RaceWorld world;
    install_game_race();
    LoopHooks hooks;
    set_race_hooks(&hooks);
    std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
    lineup[0] = lineup[3] = LINEUP_STAND_IN;
    requested_track_id = "strip";
    ASSERT_TRUE(race_reset(lineup.data(), false, 0, 0, 2, 1));
    // The strip has no track cameras: the free camera, following.
    tv_state = TvState{};
    tv_state.free_camera.x = 400, tv_state.free_camera.y = 20, tv_state.free_camera.z = 800;
    loop_state = LoopState();
    loop_state.tv_camera = -1;
    const float none[CONTROL_COUNT] = {};
    auto yaw_to = [](int slot) {
        const dReal *p = dBodyGetPosition(bike_frame_body(race.slots[slot].bike));
        return std::atan2(p[0] - 400, p[2] - 800);
    };
    auto tick = [&](int followed, double advance) {
        loop_state.followed_slot = followed;
        loop_state.simulated_time += advance;
        hooks.tv_controls(&loop_state, none, false);
        return tv_state.free_camera.yaw;
    };
    EXPECT_NEAR(tick(0, SIM_STEP), yaw_to(0), 1e-5);
    EXPECT_NEAR(tick(3, SIM_STEP), yaw_to(3), 1e-5);  // the next rider
    tv_state.free_camera.yaw = 0;                     // aimed away ...
    EXPECT_GT(std::fabs(tick(3, SIM_STEP) - yaw_to(3)), 0.1);  // ... it turns at a bounded rate
    EXPECT_NEAR(tick(3, 20 * SIM_STEP), yaw_to(3), 1e-5);      // back in the view after a while
    tv_state = TvState{};
    loop_state = LoopState();
}

}  // namespace
