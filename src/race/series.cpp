// Points series: reading series and standings files, ranking rounds, the
// standings table and the line-up of the next event.
#include "race/series.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "data/file_index.h"
#include "data/replace_file.h"
#include "platform/message_log.h"
#include "data/search_path.h"
#include "data/stream.h"
#include "platform/log.h"

// Filled by read_series_list, which rebuilds the list from scratch on each call and resets the
// selection fields.
SeriesList series_list;

// Plate numbers are at most three characters; anything else cannot name a robot.
static const int MAX_RIDER_NUMBER = 999;

// --- items of a series file ----------------------------------------------------------

namespace {

// White-space separated items over a data stream, with one character of lookahead.
struct ItemReader {
    // Read through stream_getc. ItemReader neither opens nor closes it.
    DataStream *stream;
    int next;  // the lookahead character, -1 at the end, -2 when none is held
};

// Reads from the stream only when no character is held, so repeated peeks return the same
// character. The end marker -1 is held like any character, so peeking again at the end does not
// read again.
int peek(ItemReader *r)
{
    if (r->next == -2)
        r->next = stream_getc(r->stream);
    return r->next;
}

// Consuming means dropping the held character; the next peek fetches a new one.
void take(ItemReader *r)
{
    r->next = -2;
}

// Skips white space; false at the end of the input.
bool skip_white(ItemReader *r)
{
    // The first non-space character stays held, so the word and text readers begin with it.
    int c;
    while ((c = peek(r)) >= 0 && isspace(c))
        take(r);
    return c >= 0;
}

// The rest of the current word; characters past the limit are dropped so that
// an overlong word is still one item.
void read_word_tail(ItemReader *r, std::string *word)
{
    int c;
    while ((c = peek(r)) >= 0 && !isspace(c)) {
        // For example, with a limit of 8, "abcdefghij" gives "abcdefgh", and the reader still
        // stops at the following white space.
        if (word->size() < SERIES_MAX_TEXT)
            word->push_back((char)c);
        take(r);
    }
}

bool read_word(ItemReader *r, std::string *word)
{
    word->clear();
    if (!skip_white(r))
        return false;
    read_word_tail(r, word);
    return true;
}

// A text in double quotes, or one word when no quote follows. A quote that is
// never closed means the item is missing.
bool read_text(ItemReader *r, std::string *text)
{
    text->clear();
    if (!skip_white(r))
        return false;
    // A word that merely contains a quote later on, such as ab"c, is read as a plain word with the
    // quote kept.
    if (peek(r) != '"') {
        read_word_tail(r, text);
        return true;
    }
    take(r);
    int c;
    while ((c = peek(r)) >= 0 && c != '"') {
        if (text->size() < SERIES_MAX_TEXT)
            text->push_back((char)c);
        take(r);
    }
    // Input that ends inside the quotes is reported as missing rather than returned cut short.
    if (c < 0)
        return false;
    take(r);
    return true;
}

enum NumberRead { NUMBER_OK, NUMBER_MISSING, NUMBER_BAD };

// A decimal integer that makes up the whole item.
NumberRead read_number(ItemReader *r, int *value)
{
    std::string word;
    if (!read_word(r, &word))
        return NUMBER_MISSING;
    size_t k = 0;
    bool negative = false;
    // word is never empty here: read_word succeeds only after skip_white has found a non-space
    // character.
    if (word[0] == '+' || word[0] == '-') {
        negative = word[0] == '-';
        k = 1;
    }
    // A lone "+" or "-" is not a number.
    if (k == word.size())
        return NUMBER_BAD;
    long long v = 0;
    for (; k < word.size(); k++) {
        if (!isdigit((unsigned char)word[k]))
            return NUMBER_BAD;
        v = v * 10 + (word[k] - '0');
        // Stops before the long long can overflow on a long run of digits. INT_MAX + 1 is let
        // through so that "-2147483648" can still become INT_MIN; "2147483648" is rejected after
        // the sign is applied.
        if (v > (long long)INT_MAX + 1)
            return NUMBER_BAD;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return NUMBER_BAD;
    *value = (int)v;
    return NUMBER_OK;
}

// Reads a number; on failure sets the reason from `what`.
bool number_item(ItemReader *r, int *value, const std::string &what, std::string *reason)
{
    // The reason is built from the caller's label, for example "event 2: laps missing" or "rider
    // count is not a number".
    switch (read_number(r, value)) {
    case NUMBER_OK:
        return true;
    case NUMBER_MISSING:
        *reason = what + " missing";
        return false;
    default:
        *reason = what + " is not a number";
        return false;
    }
}

// Any other word, including a misspelling or a different case, gives the expert level.
int skill_index(const std::string &word)
{
    if (word == "Novice")
        return SKILL_NOVICE;
    if (word == "Amateur")
        return SKILL_AMATEUR;
    return SKILL_EXPERT;
}

bool ends_with(const char *text, const char *tail)
{
    size_t length = strlen(text), n = strlen(tail);
    return length >= n && strcmp(text + length - n, tail) == 0;
}

// Keeps a position within 0..rider_count before it indexes a points table or goes to a grid slot.
// For example, with rider_count 5, position 9 becomes 5 and -2 becomes 0.
int clamp_position(int position, int rider_count)
{
    return position < 0 ? 0 : position > rider_count ? rider_count : position;
}

} // namespace

// --- parsing ------------------------------------------------------------------------

void clear_series_event(SeriesEvent *event)
{
    event->name.clear();
    event->track = 0;
    event->minutes = 0;
    event->laps = 0;
    for (int k = 0; k < SERIES_SLOTS; k++) {
        event->moto_points[k] = 0;
        event->round_points[k] = 0;
        event->finishing_positions[k] = 0;
        event->round_ranks[k] = 0;
    }
}

// Items come in this order: name, track, minutes, laps, SERIES_POINT_VALUES moto point values,
// then as many round point values. Each reason is prefixed with the 1-based event number.
static bool parse_event(ItemReader *r, const std::vector<std::string> &tracks, int index, SeriesEvent *event,
                        std::string *reason)
{
    clear_series_event(event);
    std::string where = "event " + std::to_string(index + 1) + ": ";
    if (!read_text(r, &event->name)) {
        *reason = where + "name missing";
        return false;
    }
    std::string track;
    if (!read_text(r, &track)) {
        *reason = where + "track missing";
        return false;
    }
    // -1 means not found. The loop stops at the first match, so when two track names are equal the
    // earlier index is used.
    event->track = -1;
    for (size_t k = 0; k < tracks.size() && event->track < 0; k++)
        if (tracks[k] == track)
            event->track = (int)k;
    if (event->track < 0) {
        *reason = where + "unknown track '" + track + "'";
        return false;
    }
    if (!number_item(r, &event->minutes, where + "minutes", reason) ||
        !number_item(r, &event->laps, where + "laps", reason))
        return false;
    for (int k = 0; k < SERIES_POINT_VALUES; k++)
        if (!number_item(r, &event->moto_points[k], where + "moto points " + std::to_string(k + 1), reason))
            return false;
    for (int k = 0; k < SERIES_POINT_VALUES; k++)
        if (!number_item(r, &event->round_points[k], where + "round points " + std::to_string(k + 1), reason))
            return false;
    return true;
}

bool parse_series(DataStream *stream, const std::vector<std::string> &tracks, Series *series,
                  std::string *reason)
{
    // -2 means no character is held yet.
    ItemReader r = {stream, -2};
    // Everything is built in a local Series and moved into *series only at the end, so on any
    // failure *series is left as it was.
    Series s;
    s.event_count = 0;
    s.completed_events = 0;
    s.robot_skill = SKILL_EXPERT;
    s.rider_count = 0;
    for (int k = 0; k < SERIES_SLOTS; k++)
        s.rider_numbers[k] = 0;

    if (!read_text(&r, &s.title)) {
        *reason = "title missing";
        return false;
    }
    if (!number_item(&r, &s.rider_count, "rider count", reason))
        return false;
    // Checked before any rider number is read: the numbers go into a fixed table.
    if (s.rider_count < 0 || s.rider_count > SERIES_SLOTS - 1) {
        *reason = "rider count " + std::to_string(s.rider_count) + " out of range";
        return false;
    }
    std::string skill;
    if (!read_word(&r, &skill)) {
        *reason = "robot skill missing";
        return false;
    }
    s.robot_skill = skill_index(skill);
    for (int k = 0; k < s.rider_count; k++) {
        std::string what = "rider number " + std::to_string(k + 1);
        if (!number_item(&r, &s.rider_numbers[k], what, reason))
            return false;
        // A negative or huge number would turn "1000 + number" into another line-up kind.
        if (s.rider_numbers[k] < 0 || s.rider_numbers[k] > MAX_RIDER_NUMBER) {
            *reason = what + " out of range";
            return false;
        }
    }
    // The events follow the rider numbers directly, so a short list of riders shifts every later
    // item.
    int event_count = 0;
    if (!number_item(&r, &event_count, "event count", reason))
        return false;
    if (event_count < 0) {
        *reason = "negative event count";
        return false;
    }
    // The count is not trusted for allocation: events are added as they are read.
    for (int e = 0; e < event_count; e++) {
        // The event is appended before it is parsed. When parsing fails, the whole local series is
        // discarded, half-read event included.
        s.events.emplace_back();
        if (!parse_event(&r, tracks, e, &s.events.back(), reason))
            return false;
    }
    s.event_count = event_count;
    *series = std::move(s);
    // An empty reason goes with success.
    reason->clear();
    return true;
}

// --- standings ----------------------------------------------------------------------

void parse_series_standings(DataStream *stream, Series *series)
{
    // Positions are read as one continuous stream of numbers, so line breaks in the file do not
    // matter. Each event takes rider_count + 1 numbers, 1-based in the file and stored 0-based.
    ItemReader r = {stream, -2};
    int participants = series->rider_count + 1;
    series->completed_events = 0;
    // Bounded by both the declared count and the events actually parsed.
    int events = std::min(series->event_count, (int)series->events.size());
    for (int e = 0; e < events; e++) {
        SeriesEvent &event = series->events[e];
        bool whole = true;
        for (int i = 0; i < participants && whole; i++) {
            int value = 0;
            // A position outside 1..n+1 cannot come from a recorded race: the
            // line is treated as damaged and reading stops there, like a short file.
            whole = read_number(&r, &value) == NUMBER_OK && value >= 1 && value <= participants;
            if (whole)
                event.finishing_positions[i] = value - 1;
        }
        // A partly read event has its positions cleared, so only whole events count toward
        // completed_events.
        if (!whole) {
            for (int i = 0; i < SERIES_SLOTS; i++)
                event.finishing_positions[i] = 0;
            return;
        }
        series->completed_events = e + 1;
    }
}

// Moto points are added up event by event until an event whose first round point value is
// non-zero; that event closes a round. The participants are ranked by total, then by the better
// finishing position in that closing event, then by lower index. The totals then start again from
// zero.
void rank_round(Series *series)
{
    int participants = series->rider_count + 1;
    long long totals[SERIES_SLOTS] = {};
    int completed = std::min(series->completed_events, (int)series->events.size());
    for (int e = 0; e < completed; e++) {
        SeriesEvent &event = series->events[e];
        for (int i = 0; i < participants; i++)
            totals[i] += event.moto_points[clamp_position(event.finishing_positions[i], series->rider_count)];
        // Events that do not close a round carry their totals into the next event.
        if (event.round_points[0] == 0)
            continue;
        bool taken[SERIES_SLOTS] = {};
        // Selection by repeated scan: each pass takes the best participant not yet taken. For
        // example, totals 30 and 30 with closing positions 2 and 0 give the second participant
        // rank 0.
        for (int rank = 0; rank < participants; rank++) {
            int best = -1;
            for (int i = 0; i < participants; i++) {
                if (taken[i])
                    continue;
                if (best < 0 || totals[i] > totals[best] ||
                    (totals[i] == totals[best] &&
                     event.finishing_positions[i] < event.finishing_positions[best]))
                    best = i;
            }
            event.round_ranks[best] = rank;
            taken[best] = true;
        }
        for (int i = 0; i < participants; i++)
            totals[i] = 0;
    }
}

// One line per completed event, holding 1-based positions each followed by a space. This is the
// form parse_series_standings reads back.
bool write_series_standings(const Series &series)
{
    std::string text;
    int participants = series.rider_count + 1;
    int completed = std::min(series.completed_events, (int)series.events.size());
    char number[16];
    for (int e = 0; e < completed; e++) {
        for (int i = 0; i < participants; i++) {
            snprintf(number, sizeof number, "%d ", series.events[e].finishing_positions[i] + 1);
            text += number;
        }
        text += "\n";
    }

    // A failed or interrupted write keeps the previous standings.
    std::string error;
    if (replace_file_bytes(series.standings_file.c_str(), text.data(), text.size(), &error))
        return true;
    // The precision keeps a long error text within format_text's buffer.
    post_messagef("Series standings not saved: %.900s", error.c_str());
    return false;
}

// --- loading ------------------------------------------------------------------------

void read_series_list(const std::vector<std::string> &tracks)
{
    // Every data file whose name ends in ".series" is tried. A file that cannot be opened or
    // parsed is skipped; with debug_level set, a log line says why.
    series_list.series.clear();
    for (const char *const *names = data_file_names(); names && *names; names++) {
        const char *name = *names;
        if (!ends_with(name, ".series"))
            continue;
        // The "@" prefix opens the name as a data name.
        std::string data_name = std::string("@") + name;
        DataStream *stream = stream_open(data_name.c_str(), "r");
        if (!stream) {
            if (debug_level)
                vark_log("series %s not loaded: cannot open\n", name);
            continue;
        }
        Series series;
        std::string reason;
        bool ok = parse_series(stream, tracks, &series, &reason);
        stream_close(stream);
        if (!ok) {
            if (debug_level)
                vark_log("series %s not loaded: %s\n", name, reason.c_str());
            continue;
        }
        if (debug_level) {
            vark_log("series %s (%s)\n", name, series.title.c_str());
            for (const SeriesEvent &event : series.events)
                vark_log("  event %s (%s)\n", tracks[event.track].c_str(), event.name.c_str());
        }
        // For example, "@spring.series" keeps its standings in "@spring.series_standings".
        series.standings_file = data_name + "_standings";
        DataStream *standings = stream_open(series.standings_file.c_str(), "r");
        // Without a standings file, completed_events stays at the 0 set by parse_series.
        if (standings) {
            parse_series_standings(standings, &series);
            stream_close(standings);
        }
        // Ranking runs even with no standings, so round_ranks is always filled the same way.
        rank_round(&series);
        series_list.series.push_back(std::move(series));
    }
    // The two event fields are set to -1, not to any series or event index.
    series_list.selected = 0;
    series_list.event_series = -1;
    series_list.event_index = -1;
}

// --- the next event's line-up and recording a finished one ----------------------------

int series_gate_slot(int rider_count, int k)
{
    // Up to 14 riders, every other slot from 6 is used: k = 0 gives 6, k = 14 gives 34.
    if (rider_count <= 14)
        return 6 + 2 * k;
    // Centre out from slot 10, then the rest of the front row. Past the 40
    // listed slots the participants fill the slots behind in order.
    static const int centre_out[20] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
    // For example, k = 3 gives slot 8, k = 19 gives slot 0, and k = 25 gives slot 25.
    return k < 20 ? centre_out[k] : k;
}

// Fills a grid where 0 is an empty slot, 1 is the player and 1000 + number is a series rider.
// Returns false once every event is completed. The first event lines riders up in list order with
// the player after them. Later events use a reversed grid from the previous event's result.
bool series_line_up(const Series &series, int line_up[SERIES_SLOTS])
{
    if (series.completed_events < 0 || series.completed_events >= (int)series.events.size())
        return false;
    int n = series.rider_count;
    for (int k = 0; k < SERIES_SLOTS; k++)
        line_up[k] = 0;
    if (series.completed_events == 0) {
        for (int i = 0; i < n; i++)
            line_up[i] = 1000 + series.rider_numbers[i];
        line_up[n] = 1;
        return true;
    }
    const SeriesEvent &previous = series.events[series.completed_events - 1];
    int k = 0;
    // Positions run from last place down to first, so the last finisher of the previous event
    // takes the first slot in series_gate_slot's order. Participants with equal clamped positions
    // keep index order.
    for (int position = n; position >= 0; position--)
        for (int i = 0; i <= n; i++) {
            if (clamp_position(previous.finishing_positions[i], n) != position)
                continue;
            int slot = series_gate_slot(n, k++);
            line_up[slot] = i == n ? 1 : 1000 + series.rider_numbers[i];
        }
    return true;
}

// Everyone starts at position n (last). Each matched entry in order takes the next position from 0
// upward; unmatched entries use up no position. For example, with n = 3 and order [rider 7, player
// who counts, unknown], rider 7 gets 0, the player gets 1 and the others stay at 3.
void record_series_positions(Series *series, int event_index, const std::vector<SeriesFinisher> &order)
{
    if (event_index < 0 || event_index >= (int)series->events.size())
        return;
    SeriesEvent &event = series->events[event_index];
    int n = series->rider_count;
    bool placed[SERIES_SLOTS] = {};
    for (int i = 0; i <= n; i++)
        event.finishing_positions[i] = n;
    int p = 0;
    char number[16];
    for (const SeriesFinisher &entry : order) {
        // The player's own entry never stands for a series rider, even when
        // the numbers agree, and nobody is placed twice: either would leave a
        // gap in the positions.
        if (entry.player) {
            if (entry.player_counts && !placed[n]) {
                event.finishing_positions[n] = p++;
                placed[n] = true;
            }
            continue;
        }
        for (int i = 0; i < n; i++) {
            // Matching compares decimal text, so an entry number written "07" does not match rider
            // 7.
            snprintf(number, sizeof number, "%d", series->rider_numbers[i]);
            if (!placed[i] && entry.number == number) {
                event.finishing_positions[i] = p++;
                placed[i] = true;
                break;
            }
        }
    }
}

// --- the standings table ---------------------------------------------------------------

namespace {

// An inclusive range of event indices.
struct Round {
    int first, last;  // event indices; `last` ends the round
};

// A round ends at each event with a non-zero first round point value; events after the last such
// event belong to no round. For example, closing events 1 and 4 give rounds {0,1} and {2,4}.
std::vector<Round> series_rounds(const Series &series)
{
    std::vector<Round> rounds;
    int first = 0;
    for (int e = 0; e < (int)series.events.size(); e++)
        if (series.events[e].round_points[0] != 0) {
            rounds.push_back({first, e});
            first = e + 1;
        }
    return rounds;
}

std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Output longer than 1023 characters is cut off by vsnprintf.
std::string format_text(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

} // namespace

// For a completed round, the cell shows the round points, followed by each event's position for
// rounds of two or three events or by the round rank otherwise, for example "25 (1-3)". A
// two-event round with only its first event done shows "- (2-)". Anything else shows "-".
static std::string round_cell(const Series &series, const Round &round, int i)
{
    int n = series.rider_count;
    const SeriesEvent &first = series.events[round.first];
    const SeriesEvent &last = series.events[round.last];
    int events = round.last - round.first + 1;
    // A round is complete when its closing event index is below completed_events.
    if (round.last < series.completed_events) {
        int rank = clamp_position(last.round_ranks[i], n);
        int points = last.round_points[rank];
        if (events == 2)
            return format_text("%d (%d-%d)", points, clamp_position(first.finishing_positions[i], n) + 1,
                               clamp_position(last.finishing_positions[i], n) + 1);
        if (events == 3)
            return format_text("%d (%d-%d-%d)", points, clamp_position(first.finishing_positions[i], n) + 1,
                               clamp_position(series.events[round.first + 1].finishing_positions[i], n) + 1,
                               clamp_position(last.finishing_positions[i], n) + 1);
        return format_text("%d (%d)", points, rank + 1);
    }
    if (events == 2 && round.first < series.completed_events)
        return format_text("- (%d-)", clamp_position(first.finishing_positions[i], n) + 1);
    return "-";
}

void build_standings_table(const Series &series, const char *player_number, StandingsTable *table)
{
    int n = series.rider_count;
    int participants = n + 1;
    table->blocks.clear();
    if (series.completed_events < (int)series.events.size())
        table->heading = format_text("Next Event: %.900s", series.events[series.completed_events].name.c_str());
    else
        table->heading = format_text("%.900s Final Standings", series.title.c_str());

    std::vector<Round> rounds = series_rounds(series);
    int round_count = (int)rounds.size();
    // With no rounds at all one table still lists the riders.
    for (int start = 0; start == 0 || start < round_count; start += SERIES_BLOCK_ROUNDS) {
        int end = std::min(start + SERIES_BLOCK_ROUNDS, round_count);
        StandingsBlock block;
        block.first_round = start;
        block.headings.push_back("No.");
        for (int r = start; r < end; r++)
            block.headings.push_back(format_text("Rd %d", r + 1));
        block.headings.push_back("Total");

        long long totals[SERIES_SLOTS] = {};
        int latest = -1;  // latest completed round up to the end of the block
        // Counting starts at round 0, not at the block's first round, so each block's Total
        // includes all earlier rounds.
        for (int r = 0; r < end; r++) {
            if (rounds[r].last >= series.completed_events)
                continue;
            latest = r;
            const SeriesEvent &last = series.events[rounds[r].last];
            for (int i = 0; i < participants; i++)
                totals[i] += last.round_points[clamp_position(last.round_ranks[i], n)];
        }
        std::vector<int> order;
        for (int i = 0; i < participants; i++)
            order.push_back(i);
        // Rows still equal after both keys keep participant order.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            if (totals[a] != totals[b])
                return totals[a] > totals[b];
            if (latest < 0)
                return false;
            const SeriesEvent &last = series.events[rounds[latest].last];
            return last.round_ranks[a] < last.round_ranks[b];
        });
        for (int i : order) {
            StandingsRow row;
            row.participant = i;
            // The player is always the last participant, index n.
            row.player = i == n;
            row.number = row.player ? std::string(player_number ? player_number : "")
                                    : format_text("%d", series.rider_numbers[i]);
            // Alternates per row in display order, starting with false.
            row.band = block.rows.size() % 2 == 1;
            for (int r = start; r < end; r++)
                row.cells.push_back(round_cell(series, rounds[r], i));
            row.total = totals[i];
            row.total_text = format_text("%lld", totals[i]);
            block.rows.push_back(std::move(row));
        }
        table->blocks.push_back(std::move(block));
    }
}
