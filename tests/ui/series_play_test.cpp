// Riding a points series: the next event's start (line-up, track, length)
// and recording the event in progress from the race's order.
#include <gtest/gtest.h>

#include "race/race.h"
#include "race/series.h"
#include "track/track.h"
#include "ui/series_play.h"
#include "ui/ui_fixtures.h"

namespace {

struct Reset {
    int calls = 0;
    int line_up[160] = {};
    int ticks = -1, laps = -1, skill = -1;
};
// Filled in by the fake `series_race_reset` that SetUp installs; each test reads it to see what
// the last race start received.
Reset reset;

// 14 riders numbered 20..33, two events on "hill" forming one round of two motos.
Series fourteen_riders()
{
    Series s;
    s.title = "Cup";
    s.standings_file = "@cup.series_standings";
    s.rider_count = 14;
    s.robot_skill = SKILL_AMATEUR;
    for (int i = 0; i < 14; i++)
        s.rider_numbers[i] = 20 + i;
    for (int e = 0; e < 2; e++) {
        SeriesEvent event;
        clear_series_event(&event);
        event.name = e ? "Moto 2" : "Moto 1";
        event.track = 1;
        event.minutes = 2;
        event.laps = 4;
        for (int k = 0; k < 15; k++)
            event.moto_points[k] = 15 - k;
        event.round_points[0] = e == 1 ? 25 : 0;
        event.round_points[1] = e == 1 ? 22 : 0;
        s.events.push_back(event);
    }
    s.event_count = 2;
    return s;
}

struct SeriesPlay : ::testing::Test {
    // These copies are made when the fixture is built, before SetUp changes the globals, and
    // TearDown restores them.
    SeriesList saved_list = series_list;
    TrackList saved_tracks = track_list;
    std::string saved_request = requested_track_id;
    UiHome home;

    void SetUp() override
    {
        reset = Reset();
        // This replaces the real race reset, so starting an event only records its arguments and
        // starts no race.
        series_race_reset = [](const int *line_up, bool, int, int ticks, int laps, int skill) {
            reset.calls++;
            // This copies 160 entries, so the line-up passed in must hold at least 160 ints.
            memcpy(reset.line_up, line_up, sizeof reset.line_up);
            reset.ticks = ticks, reset.laps = laps, reset.skill = skill;
            return true;
        };
        track_list.ids = {"flat", "hill"};
        track_list.names = {"Flat", "Hill"};
        settings_defaults(&settings);
        settings.track_dirs = track_list.ids;
        settings.track_names = track_list.names;
        series_list = SeriesList();
        series_list.series = {fourteen_riders()};
        race.over = false;
        race.order_count = race.final_count = 0;
    }
    void TearDown() override
    {
        for (RaceSlot &slot : race.slots)
            slot = RaceSlot{};
        race.over = false;
        race.order_count = race.final_count = 0;
        series_race_reset = race_reset;
        series_list = saved_list;
        track_list = saved_tracks;
        requested_track_id = saved_request;
    }
    // The race's order: slot i holds the rider numbered numbers[i]; "me" is the player.
    void set_order(const std::vector<std::string> &numbers, bool over)
    {
        for (size_t i = 0; i < numbers.size(); i++) {
            RaceSlot &slot = race.slots[i];
            slot.bike = nullptr;
            slot.controller = numbers[i] == "me" ? CONTROL_HUMAN : CONTROL_ROBOT;
            // Giving the player rider 20's number shows whether the player is matched by
            // controller rather than by number.
            slot.rider.number = numbers[i] == "me" ? "20" : numbers[i];  // the player may share a number
            (over ? race.final_order : race.order)[i] = OrderEntry{(int)i, 10, 100.0 + (double)i};
        }
        (over ? race.final_count : race.order_count) = (int)numbers.size();
        race.over = over;
    }
};

TEST_F(SeriesPlay, FirstEventStartsInFileOrderAndIsMarkedWhenEntered)
{
    ASSERT_TRUE(start_series_event(0, true));
    EXPECT_EQ(reset.calls, 1);
    for (int i = 0; i < 14; i++)
        EXPECT_EQ(reset.line_up[i], 1000 + 20 + i);
    // The player is entry 1, placed just after the 14 robots.
    EXPECT_EQ(reset.line_up[14], 1);
    // The event's 2 minutes become 2 × 60 × 128 = 15360 ticks.
    EXPECT_EQ(reset.ticks, 2 * 60 * 128);
    EXPECT_EQ(reset.laps, 4);
    EXPECT_EQ(reset.skill, SKILL_AMATEUR);
    EXPECT_EQ(chosen_track(&settings), "hill");
    EXPECT_EQ(requested_track_id, "hill");
    EXPECT_EQ(series_list.event_series, 0);
    EXPECT_EQ(series_list.event_index, 0);
}

TEST_F(SeriesPlay, PracticeMarksNothingAndAFinishedSeriesStartsNothing)
{
    ASSERT_TRUE(start_series_event(0, false));
    EXPECT_EQ(series_list.event_series, -1);
    // With completed events equal to the event count of 2, the series is finished; index 5 names
    // no series at all.
    series_list.series[0].completed_events = 2;
    EXPECT_FALSE(start_series_event(0, true));
    EXPECT_FALSE(start_series_event(5, true));
    // Neither refused start reached the reset, so the count stays at 1.
    EXPECT_EQ(reset.calls, 1);
}

TEST_F(SeriesPlay, RecordsTheFinalOrderThenStartsTheSecondEventOnEverySecondSlot)
{
    start_series_event(0, true);
    // Finishing order: 33, 32, ..., 21, the player, 20.
    std::vector<std::string> order;
    for (int n = 33; n >= 21; n--)
        order.push_back(std::to_string(n));
    order.push_back("me");
    order.push_back("20");
    set_order(order, true);
    record_series_event();
    const Series &s = series_list.series[0];
    EXPECT_EQ(s.completed_events, 1);
    // Positions are 0-based and indexed by file order, with the player at index 14 after the 14
    // riders. Rider 33, at index 13, finished first.
    EXPECT_EQ(s.events[0].finishing_positions[13], 0);   // rider 33 won
    EXPECT_EQ(s.events[0].finishing_positions[14], 13);  // the player
    EXPECT_EQ(s.events[0].finishing_positions[0], 14);   // rider 20 last
    EXPECT_EQ(series_list.event_series, -1);
    // Only the first three numbers of the standings file are compared.
    EXPECT_EQ(read_file_bytes(home.home + "cup.series_standings").substr(0, 9), "15 13 12 ");

    // The round of two motos is half done: "- (position-)".
    StandingsTable table;
    build_standings_table(s, "7", &table);
    ASSERT_EQ(table.blocks.size(), 1u);
    for (const StandingsRow &row : table.blocks[0].rows) {
        if (row.player) {
            // The player was 14th, the 0-based position 13 shown 1-based; the round's second moto
            // is still to run.
            EXPECT_EQ(row.cells[0], "- (14-)");
        }
    }

    // Second event: every second slot from 6, the last finisher first.
    ASSERT_TRUE(start_series_event(0, true));
    EXPECT_EQ(reset.line_up[6], 1020);   // rider 20 was last
    EXPECT_EQ(reset.line_up[8], 1);      // then the player
    EXPECT_EQ(reset.line_up[34], 1033);  // the winner
    for (int slot = 0; slot < 160; slot++) {
        bool used = slot >= 6 && slot <= 34 && slot % 2 == 0;
        EXPECT_EQ(reset.line_up[slot] != 0, used) << slot;
    }
}

TEST_F(SeriesPlay, AnAbandonedEventPutsAnUnfinishedPlayerLast)
{
    start_series_event(0, true);
    set_order({"me", "25", "24"}, false);  // the player leads but has not finished
    record_series_event();
    const SeriesEvent &e = series_list.series[0].events[0];
    // The finishers are counted after the unfinished player is moved out: rider 25 (index 5) is
    // first and rider 24 (index 4) second.
    EXPECT_EQ(e.finishing_positions[5], 0);
    EXPECT_EQ(e.finishing_positions[4], 1);
    EXPECT_EQ(e.finishing_positions[14], 14);  // last
    EXPECT_EQ(e.finishing_positions[0], 14);   // rider 20 shares the player's number but was not reached
}

TEST_F(SeriesPlay, AfterResetPointsAnEnteredEventRecordsNothing)
{
    // One completed event makes the next start enter event index 1.
    series_list.series[0].completed_events = 1;
    start_series_event(0, true);
    EXPECT_EQ(series_list.event_index, 1);
    series_list.series[0].completed_events = 0;  // "Reset Points"
    set_order({"me", "25"}, true);
    record_series_event();
    // The entered event index 1 no longer matches the reset count of 0, so nothing is recorded,
    // the entry mark is still cleared and no standings file is written.
    EXPECT_EQ(series_list.series[0].completed_events, 0);
    EXPECT_EQ(series_list.event_series, -1);
    EXPECT_FALSE(file_exists(home.home + "cup.series_standings"));
}

TEST_F(SeriesPlay, SeriesOf160RidersIsNotLoaded)
{
    std::string numbers;
    for (int i = 0; i < 160; i++)
        numbers += std::to_string(i + 1) + " ";
    const char *points = " 5 4 3 2 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
                         " 9 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    home.temp.write("xdg/Zorvex/big.series", "Big 160 Expert " + numbers + "1 One hill 0 3" + points);
    home.temp.write("xdg/Zorvex/small.series", "Small 2 Novice 5 6 1 One hill 0 3" + std::string(points));
    // The file index is reset after both series files are written, so the read below can find
    // them.
    file_index_reset();
    read_series_list(track_list.ids);
    ASSERT_EQ(series_list.series.size(), 1u);
    // Of the two series files, only the one with two riders is listed; the series with 160 riders
    // is dropped.
    EXPECT_EQ(series_list.series[0].title, "Small");
}

}  // namespace
