// Points series as the player rides them: starting events and recording them.
#include "ui/series_play.h"

#include <vector>

#include "platform/log.h"
#include "platform/tick.h"
#include "race/race.h"
#include "race/series.h"
#include "track/track.h"
#include "ui/menu_items.h"

// The race start used for series events; it can be swapped for another function with the same
// signature.
bool (*series_race_reset)(const int *, bool, int, int, int, int) = race_reset;
// Left null, start_series_event skips leaving the server.
void (*series_leave_server)() = nullptr;

bool start_series_event(int index, bool entering)
{
    if (index < 0 || index >= (int)series_list.series.size())
        return false;
    const Series &series = series_list.series[(size_t)index];
    // The next event is the one after those already completed, so a series with 3 completed events
    // starts `events[3]`.
    int event_index = series.completed_events;
    int line_up[SERIES_SLOTS];
    // False once every event is completed or when no line-up can be made; nothing has changed by
    // then.
    if (event_index < 0 || event_index >= series.event_count || !series_line_up(series, line_up))
        return false;
    const SeriesEvent &event = series.events[(size_t)event_index];
    // An out-of-range track index leaves the current "Track" setting as it is.
    if (event.track >= 0 && event.track < (int)track_list.ids.size()) {
        const std::string &dir = track_list.ids[(size_t)event.track];
        choose_track(&settings, dir.c_str());
        requested_track_id = dir;
    }
    if (series_leave_server)
        series_leave_server();
    // race_reset records whatever was in progress before this event starts.
    int ticks = (int)(event.minutes * 60 / SIM_STEP);
    // Race length in ticks: an event of 3 minutes gives 180 / SIM_STEP ticks, truncated.
    series_race_reset(line_up, false, settings.choices[ITEM_RECORD_DEMO], ticks, event.laps, series.robot_skill);
    // Only an entered event is marked, so a practice run is never recorded into the standings.
    if (entering) {
        series_list.event_series = index;
        series_list.event_index = event_index;
    }
    return true;
}

void record_series_event()
{
    SeriesList &list = series_list;
    if (list.event_series < 0 || list.event_series >= (int)list.series.size()) {
        list.event_series = list.event_index = -1;
        return;
    }
    Series &series = list.series[(size_t)list.event_series];
    int event_index = list.event_index;
    // The marks are cleared before any check, so each event is recorded at most once.
    list.event_series = list.event_index = -1;
    // An event that no longer matches `completed_events`, such as one after a points reset, is
    // dropped.
    if (event_index != series.completed_events || event_index >= series.event_count)
        return;

    const OrderEntry *order = race.over ? race.final_order : race.order;
    int count = race.over ? race.final_count : race.order_count;
    std::vector<SeriesFinisher> finishers;
    for (int i = 0; i < count; i++) {
        int slot = order[i].slot;
        // Order entries whose slot is out of range are skipped.
        if (slot < 0 || slot >= MAX_SLOTS)
            continue;
        const RaceSlot &s = race.slots[slot];
        SeriesFinisher f;
        f.player = s.controller == CONTROL_HUMAN;
        // A player who leaves early keeps a place only once finished without cutting.
        f.player_counts = f.player && (race.over || (s.bike && has_finished(s.bike) && cutting_penalty(slot) == 0));
        f.number = s.rider.number;
        finishers.push_back(f);
    }
    record_series_positions(&series, event_index, finishers);
    // Advancing the count makes the next start_series_event pick the following event.
    series.completed_events = event_index + 1;
    rank_round(&series);
    if (!write_series_standings(series))
        vark_log("Can't write the standings %s\n", series.standings_file.c_str());
}

void series_play_install()
{
    race_hooks.record_series = record_series_event;
}
