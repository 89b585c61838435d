// The track's timing gates: reading and writing "timing_gates" and looking up
// the lap sequences.
#include "track/timing_gates.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "data/stream.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "track/text_scan.h"
#include "track/track.h"

const char *const START_GATE_MODEL = "@startgate.qm";
const char *const START_GATE_TEXTURE = "@startgate.ppm";
const char *const START_GATE_SHAPE = "@startgate.shp";

// A timing_gates file is a few kilobytes; anything past this is not read.
static const size_t MAX_FILE_BYTES = 16u << 20;

static const float PI = 3.14159265358979f;

// Maps a finite angle into -pi..pi through the fraction of (h + pi) / 2pi, computed in double. For
// example, h = 4 gives t ≈ 1.1366 and a fraction of 0.1366, so the result is about -2.2832.
// Non-finite headings become 0.
static float wrap_heading(float h)
{
    if (!std::isfinite(h))
        return 0;
    if (h >= -PI && h <= PI)
        return h;
    double t = ((double)h + PI) / (2 * PI);
    return (float)((t - floor(t)) * (2 * PI) - PI);
}

// Line numbers of positions in the text, counted as the parser moves on.
struct LineCounter {
    // Text position already counted. of() only scans forward, so a position earlier than this one
    // returns the current count unchanged; callers must ask in increasing order.
    const char *at;
    int line;
    int of(const char *p)
    {
        for (; at < p; at++)
            line += *at == '\n';
        return line;
    }
};

static bool is_blank(const std::string &line)
{
    for (char c : line)
        if (!isspace((unsigned char)c))
            return false;
    return true;
}

// Starting positions, one per line, until "checkpoints:". False when a line
// does not hold a position (the file then has no timing). The text may hold
// NUL bytes: lines are cut at line ends, and a NUL ends what is read of one.
static bool parse_starts(GateTables *tables, const char **text, const char *end, LineCounter *lines)
{
    const char *p = *text;
    // Works on a copy of each line, so the NUL added by std::string ends what the scanners see
    // even when the raw line has no NUL.
    while (p < end) {
        const char *line_end = (const char *)memchr(p, '\n', (size_t)(end - p));
        if (!line_end)
            line_end = end;
        std::string line(p, line_end);
        const char *next = line_end < end ? line_end + 1 : line_end;
        if (is_blank(line)) {
            p = next;
            continue;
        }
        const char *q = line.c_str();
        std::string word;
        scan_word(&q, &word);
        // Because the line is a byte copy starting at p, the offset q - line.c_str() translates
        // back into the text.
        if (word == "checkpoints:") {
            *text = p + (q - line.c_str());  // records may follow on the same line
            return true;
        }
        q = line.c_str();
        float v[3], heading;
        // A line that lacks a bracketed triple followed by a heading ends the whole parse with
        // false, and parse_timing_gates then skips checkpoints and laps.
        if (!scan_bracket(&q, v, 3) || !scan_real(&q, &heading))
            return false;
        StartPosition start;
        start.x = v[0], start.y = v[1], start.z = v[2];
        start.heading = wrap_heading(heading);
        start.object = -1;
        start.line = lines->of(p);
        // Up to three optional words replace the default model, texture and shape in that order;
        // "null" stores an empty name, and missing words keep the defaults.
        std::string names[3] = {START_GATE_MODEL, START_GATE_TEXTURE, START_GATE_SHAPE};
        for (std::string &name : names) {
            std::string w;
            if (!scan_word(&q, &w))
                break;
            name = w == "null" ? std::string() : w;
        }
        start.model = names[0], start.texture = names[1], start.shape = names[2];
        // Positions beyond MAX_START_POSITIONS are still parsed, and their line is still counted,
        // but they are not stored.
        if (tables->starts.size() < MAX_START_POSITIONS)
            tables->starts.push_back(start);
        p = next;
    }
    *text = p;
    // Reaching the end without a "checkpoints:" heading also counts as failure.
    return false;
}

// Reads records of radius, [centre] and [direction] until one fails. *text only advances past
// complete records, so the text of the failing record remains for the "firstlap:" heading scan.
static void parse_checkpoints(GateTables *tables, const char **text, LineCounter *lines)
{
    for (;;) {
        const char *p = *text;
        Checkpoint gate;
        // The line is taken where the radius starts, after any blank lines, not where the previous
        // record ended.
        gate.line = lines->of(skip_space(p));
        float centre[3], direction[3];
        if (!scan_real(&p, &gate.radius) || !scan_bracket(&p, centre, 3) || !scan_bracket(&p, direction, 3))
            return;
        gate.x = centre[0], gate.y = centre[1], gate.z = centre[2];
        gate.dx = direction[0], gate.dy = direction[1], gate.dz = direction[2];
        if (tables->checkpoints.size() < MAX_CHECKPOINTS)
            tables->checkpoints.push_back(gate);
        *text = p;
    }
}

// Returns 0 without moving *text when the next word is not the heading. Otherwise it consumes
// every following integer, appends the first MAX_LAP_ENTRIES to the shared sequence and drops the
// rest.
static int parse_entries(const char **text, const char *heading, std::vector<int> *out)
{
    const char *p = *text;
    std::string word;
    if (!scan_word(&p, &word) || word != heading)
        return 0;
    int count = 0, value;
    while (scan_int(&p, &value)) {
        if (count < MAX_LAP_ENTRIES) {
            out->push_back(value);
            count++;
        }
    }
    *text = p;
    return count;
}

// Negative entries become 0. Others keep the GATE_NO_SEGMENT flag and have their gate clamped to
// the last checkpoint; with 5 checkpoints, 100007 becomes 100004 and 9 becomes 4.
static void clean_entries(GateTables *tables)
{
    int last = (int)tables->checkpoints.size() - 1;
    for (int &entry : tables->sequence) {
        if (entry < 0) {
            entry = 0;
            continue;
        }
        int flag = entry >= GATE_NO_SEGMENT ? GATE_NO_SEGMENT : 0;
        int gate = entry % GATE_NO_SEGMENT;
        entry = flag + (gate > last ? (last < 0 ? 0 : last) : gate);
    }
    tables->first_lap_plain = tables->normal_lap_plain = 0;
    // Counts the unflagged entries of each lap; parse_timing_gates requires at least one in both
    // laps.
    for (int k = 0; k < tables->first_lap + tables->normal_lap; k++)
        if (tables->sequence[k] < GATE_NO_SEGMENT)
            (k < tables->first_lap ? tables->first_lap_plain : tables->normal_lap_plain)++;
}

static void reset_tables(GateTables *tables)
{
    tables->starts.clear();
    tables->checkpoints.clear();
    tables->sequence.clear();
    tables->first_lap = tables->normal_lap = 0;
    tables->first_lap_plain = tables->normal_lap_plain = 0;
}

void parse_timing_gates(GateTables *tables, const char *text, size_t size)
{
    reset_tables(tables);
    // The scanners stop at a NUL, which this copy also puts at the end.
    std::string copy(text, size);
    // end is computed from size rather than from strlen, so NUL bytes inside the file do not
    // shorten what parse_starts walks.
    const char *p = copy.c_str(), *end = p + size;
    LineCounter lines = {p, 1};
    std::string word;
    scan_word(&p, &word);
    bool ok = false;
    if (word == "startinggate:")
        ok = parse_starts(tables, &p, end, &lines);
    else if (word == "checkpoints:")
        ok = true;
    if (ok) {
        parse_checkpoints(tables, &p, &lines);
        tables->first_lap = parse_entries(&p, "firstlap:", &tables->sequence);
        tables->normal_lap = parse_entries(&p, "normallap:", &tables->sequence);
        clean_entries(tables);
    }
    // The timing is active only with at least one checkpoint and non-empty first and normal laps,
    // each holding an unflagged entry.
    bool active = !tables->checkpoints.empty() && tables->first_lap > 0 && tables->normal_lap > 0 &&
                  tables->first_lap_plain > 0 && tables->normal_lap_plain > 0;
    if (!active) {
        // Without a usable lap sequence nobody passes gates; the starting
        // positions still line the bikes up.
        tables->checkpoints.clear();
        tables->sequence.clear();
        tables->first_lap = tables->normal_lap = 0;
        tables->first_lap_plain = tables->normal_lap_plain = 0;
        return;
    }
    if (debug_level)
        vark_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n",
                 (int)tables->checkpoints.size(), tables->first_lap, tables->normal_lap);
}

bool timing_gates_fit_terrain(const GateTables &tables, float extent, float low, float high, const char *name,
                              std::string *problem)
{
    char text[512];
    // Gates float a little above and below the ground they stand on.
    const float reach = 1000;
    // A height must be finite and lie between low - 1000 and high + 1000.
    auto height_ok = [&](float y) { return std::isfinite(y) && y >= low - reach && y <= high + reach; };
    auto on_terrain = [&](float v) { return std::isfinite(v) && v >= 0 && v <= extent; };
    for (const StartPosition &s : tables.starts) {
        if (!on_terrain(s.x) || !on_terrain(s.z) || !height_ok(s.y)) {
            // %.300s cuts the file name to 300 characters to leave room for the rest of the
            // message, and snprintf truncates anything still too long.
            snprintf(text, sizeof text,
                     "%.300s line %d: starting position [%g %g %g] is not on the terrain (x and z 0..%g, heights %g..%g)",
                     name, s.line, s.x, s.y, s.z, extent, low - reach, high + reach);
            *problem = text;
            return false;
        }
    }
    for (const Checkpoint &g : tables.checkpoints) {
        // Checkpoints also need a radius in (0, extent] and a finite direction whose components
        // are each within TRACK_NUMBER_LIMIT.
        bool ok = on_terrain(g.x) && on_terrain(g.z) && height_ok(g.y) && std::isfinite(g.radius) && g.radius > 0 &&
                  g.radius <= extent && std::isfinite(g.dx) && std::isfinite(g.dy) && std::isfinite(g.dz) &&
                  fabsf(g.dx) <= TRACK_NUMBER_LIMIT && fabsf(g.dy) <= TRACK_NUMBER_LIMIT &&
                  fabsf(g.dz) <= TRACK_NUMBER_LIMIT;
        if (!ok) {
            snprintf(text, sizeof text,
                     "%.300s line %d: checkpoint %g [%g %g %g] [%g %g %g] is not on the terrain (x and z 0..%g, "
                     "radius above 0 and at most %g)",
                     name, g.line, g.radius, g.x, g.y, g.z, g.dx, g.dy, g.dz, extent, extent);
            *problem = text;
            return false;
        }
    }
    return true;
}

void clear_timing_gates()
{
    reset_tables(&track.gates);
}

void read_timing_gates(const char *name)
{
    // The tables are emptied before the open, so a missing file leaves the track with no starts,
    // checkpoints or laps.
    reset_tables(&track.gates);
    DataStream *stream = stream_open(name, "r");
    if (!stream)
        return;
    std::string text;
    stream_read_rest(stream, MAX_FILE_BYTES, &text);  // records past the cap are dropped
    stream_close(stream);
    parse_timing_gates(&track.gates, text.data(), text.size());
}

static const char *or_null(const std::string &name)
{
    return name.empty() ? "null" : name.c_str();
}

int write_timing_gates(const char *name)
{
    DataStream *stream = stream_open(name, "w");
    if (!stream) {
        post_message("Can't open 'timing_gates'\n");
        return 0;
    }
    const GateTables &t = track.gates;
    if (!t.starts.empty()) {
        stream_printf(stream, "startinggate:\n");
        for (const StartPosition &s : t.starts) {
            stream_printf(stream, "[%f %f %f]", s.x, s.y, s.z);
            stream_printf(stream, " %f", s.heading);
            // std::string compared with const char * compares contents. Default objects are
            // written as no words, which the reader turns back into the defaults.
            if (s.model == START_GATE_MODEL && s.texture == START_GATE_TEXTURE && s.shape == START_GATE_SHAPE)
                stream_printf(stream, "\n");
            else
                stream_printf(stream, " %s %s %s\n", or_null(s.model), or_null(s.texture), or_null(s.shape));
        }
    }
    if (!t.checkpoints.empty()) {
        stream_printf(stream, "checkpoints:\n");
        for (const Checkpoint &g : t.checkpoints) {
            // %f keeps six decimals, so writing and reading back can round values finer than that.
            stream_printf(stream, "%f ", g.radius);
            stream_printf(stream, "[%f %f %f]", g.x, g.y, g.z);
            stream_printf(stream, " ");
            stream_printf(stream, "[%f %f %f]", g.dx, g.dy, g.dz);
            stream_printf(stream, "\n");
        }
    }
    // The laps are written from the one shared sequence: entries 0..F-1 first, then F..F+N-1,
    // flags included.
    if (t.first_lap > 0) {
        stream_printf(stream, "firstlap:\n");
        for (int k = 0; k < t.first_lap; k++)
            stream_printf(stream, "%d ", t.sequence[k]);
        stream_printf(stream, "\n");
    }
    if (t.normal_lap > 0) {
        stream_printf(stream, "normallap:\n");
        for (int k = 0; k < t.normal_lap; k++)
            stream_printf(stream, "%d ", t.sequence[t.first_lap + k]);
        stream_printf(stream, "\n");
    }
    stream_close(stream);
    return 1;
}

// Positions past the first lap cycle through the normal lap. With F = 3 and N = 4, position 9
// reads sequence[3 + (6 % 4)] = sequence[5].
int gate_entry_at(int position)
{
    const GateTables &t = track.gates;
    // normal_lap is 0 whenever the timing is inactive, so this guard also keeps the modulo below
    // from dividing by zero.
    if (position < 0 || t.normal_lap <= 0)
        return -1;
    if (position < t.first_lap)
        return t.sequence[position];
    return t.sequence[t.first_lap + (position - t.first_lap) % t.normal_lap];
}

int gate_at_position(int position)
{
    int entry = gate_entry_at(position);
    return entry < 0 ? -1 : entry % GATE_NO_SEGMENT;
}
