// The line store: lines files, statistics, eviction, pruning, costs,
// compatibility and plans.
#include "robot/lines.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "data/replace_file.h"
#include "data/stream.h"
#include "platform/message_log.h"
#include "platform/log.h"

LineStore line_store = {0, 0, {}, 0, {}, -1, {}, {true, true, true, true}};
// Any nonzero value turns on the vark_log tracing in parsing, planning and learning; zero keeps
// them silent.
int line_log_verbosity = 0;

// Indexed by the store's skill_in_use, which lines_load_for_race clamps to 0..2 before building
// the file name.
const char *const line_file_names[3] = {"lines_novice", "lines_amateur", "lines_expert"};

// Swapping with an empty temporary releases the vector's storage, which clear() would keep. Every
// loop in the store treats a slot with no samples as unused, and serial 0 is never matched by
// find_line, so an emptied slot drops out of plans and crediting.
void empty_slot(LineSlot *slot)
{
    std::vector<LineSample>().swap(slot->samples);
    slot->own_time = slot->own_time2 = LINE_NO_TIME;
    slot->runs = 0;
    slot->best_time = slot->best_time2 = LINE_NO_TIME;
    slot->time_sum = slot->time_sum2 = 0;
    slot->failures = 0;
    slot->last_picked = 0;
    slot->serial = 0;
}

// Sets are laid out as the first-lap chain [0, first) followed by one lap's chain [first, first +
// lap); negative counts become 0. Each plan gets one entry per set, with 0 meaning no planned
// line. The chain caches are marked dirty because the set count may have changed.
void lines_clear(LineStore *store, int first, int lap)
{
    store->sets.clear();
    store->first = first > 0 ? first : 0;
    store->lap = lap > 0 ? lap : 0;
    store->sets.resize((size_t)(store->first + store->lap));
    for (LineSet &set : store->sets) {
        for (LineSlot &slot : set.slots)
            empty_slot(&slot);
        memset(set.follows, 0, sizeof set.follows);
    }
    for (std::vector<int> &plan : store->plans)
        plan.assign(store->sets.size(), 0);
    invalidate_chain_costs(store);
}

void invalidate_chain_costs(LineStore *store)
{
    for (bool &dirty : store->chain_dirty)
        dirty = true;
}

// Same recurrence as chain_costs, but it fills every set of every chain for a type in one pass and
// keeps the result until invalidate_chain_costs marks that type dirty. An out-of-range set or type
// leaves out untouched.
void cached_chain_costs(LineStore *store, int set, int type, double *out)
{
    if (set < 0 || set >= (int)store->sets.size() || type < 0 || type > PLAN_TYPES)
        return;
    std::vector<double> &cache = store->chain_cache[type];
    // A changed set count also forces a rebuild, so a stale cache of the wrong size is never
    // indexed.
    if (store->chain_dirty[type] || cache.size() != store->sets.size() * LINE_SLOTS) {
        cache.resize(store->sets.size() * LINE_SLOTS);
        // One pass per chain from its end: every set's costs build on the next one's.
        double next[LINE_SLOTS];
        // Walking downward means set k+1 is finished before k reads it. next is refreshed only
        // while k+1 is inside k's chain, so the last set of each chain adds no rest. Example:
        // first=2, lap=3; k=4 and k=1 both end their chains, and set 1 never sees set 2's costs.
        for (int k = (int)store->sets.size() - 1; k >= 0; k--) {
            int begin, end;
            line_chain_of_set(store, k, &begin, &end);
            const LineSet &s = store->sets[k];
            double *togo = &cache[(size_t)k * LINE_SLOTS];
            if (k + 1 < end)
                memcpy(next, &cache[(size_t)(k + 1) * LINE_SLOTS], sizeof next);
            for (int x = 0; x < LINE_SLOTS; x++) {
                if (s.slots[x].samples.empty()) {
                    togo[x] = LINE_UNREACHABLE;
                    continue;
                }
                double rest = 0;
                if (k + 1 < end) {
                    // A line with no compatible successor that is itself reachable stays
                    // unreachable.
                    rest = LINE_UNREACHABLE;
                    for (int y = 0; y < LINE_SLOTS; y++)
                        if ((s.follows[x] >> y & 1) && next[y] < rest)
                            rest = next[y];
                }
                double total = line_cost(s.slots[x], type) + rest;
                // The clamp keeps every stored cost at or below LINE_UNREACHABLE, so comparisons
                // against it stay meaningful.
                togo[x] = total < LINE_UNREACHABLE ? total : LINE_UNREACHABLE;
            }
        }
        store->chain_dirty[type] = false;
    }
    memcpy(out, &cache[(size_t)set * LINE_SLOTS], sizeof(double) * LINE_SLOTS);
}

// Sections past the first lap wrap onto the lap sets. Example: first=2, lap=3; section 7 maps to 2
// + (5 % 3) = 4, and section 5 maps to 2. With no lap sets, later sections have no set and get -1.
int line_set_of_section(const LineStore *store, int section)
{
    if (section < 0 || store->sets.empty())
        return -1;
    if (section < store->first)
        return section;
    if (store->lap <= 0)
        return -1;
    return store->first + (section - store->first) % store->lap;
}

// Nothing is bounds-checked here: any index at or past first is reported as belonging to the lap
// chain.
void line_chain_of_set(const LineStore *store, int set, int *begin, int *end)
{
    if (set < store->first)
        *begin = 0, *end = store->first;
    else
        *begin = store->first, *end = store->first + store->lap;
}

// Compares own_time, the time recorded when the line was kept, not the averages over runs. Ties
// keep the earlier slot, and a set without lines gives nullptr.
const LineSlot *fastest_line(const LineStore *store, int set)
{
    if (set < 0 || set >= (int)store->sets.size())
        return nullptr;
    const LineSlot *best = nullptr;
    for (const LineSlot &slot : store->sets[set].slots)
        if (!slot.samples.empty() && (!best || slot.own_time < best->own_time))
            best = &slot;
    return best;
}

// Serials come from ++serial_counter, so they start at 1 and 0 can mark an empty slot. The search
// is a linear scan over every slot of every set.
LineSlot *find_line(LineStore *store, int serial, int *set_index)
{
    if (serial <= 0)
        return nullptr;
    for (size_t k = 0; k < store->sets.size(); k++)
        for (LineSlot &slot : store->sets[k].slots)
            if (slot.serial == serial) {
                if (set_index)
                    *set_index = (int)k;
                return &slot;
            }
    return nullptr;
}

// --- reading ---------------------------------------------------------------------------

namespace {

// A cursor over the file text; every read leaves it unchanged on failure.
struct Scan {
    const char *at, *end;
};

void skip_space(Scan *s)
{
    while (s->at < s->end && (*s->at == ' ' || *s->at == '\t' || *s->at == '\n' || *s->at == '\r' ||
                              *s->at == '\v' || *s->at == '\f'))
        s->at++;
}

// Copies a number's characters (at most 63) so strtol/strtof never read past the text.
int number_text(Scan *s, char *buffer)
{
    int n = 0;
    // Copying stops at the first character that cannot belong to a number, or after 63 characters,
    // which leaves room for the terminator in the callers' 64-byte buffers.
    while (s->at + n < s->end && n < 63 && strchr("+-0123456789.eExXabcdefABCDEFinftyINFTYpP", s->at[n]))
        buffer[n] = s->at[n], n++;
    buffer[n] = 0;
    return n;
}

bool read_int(Scan *s, int *value)
{
    skip_space(s);
    char text[64];
    number_text(s, text);
    char *stop = nullptr;
    errno = 0;
    // Base 10 means only decimal digits are taken. ERANGE reaches the errno test, and the explicit
    // bounds matter where long is wider than int.
    long v = strtol(text, &stop, 10);
    if (stop == text || errno || v < INT_MIN || v > INT_MAX)
        return false;
    // The cursor advances only by what strtol consumed, so any trailing characters remain for the
    // next read.
    s->at += stop - text;
    *value = (int)v;
    return true;
}

bool read_float(Scan *s, float *value)
{
    skip_space(s);
    char text[64];
    number_text(s, text);
    char *stop = nullptr;
    // strtof also accepts forms such as inf and nan, which is why the result is tested for
    // finiteness rather than trusted.
    float v = strtof(text, &stop);
    // Positions and speeds steer bikes: anything not finite is refused.
    if (stop == text || !std::isfinite(v))
        return false;
    s->at += stop - text;
    *value = v;
    return true;
}

bool read_char(Scan *s, char c)
{
    skip_space(s);
    if (s->at >= s->end || *s->at != c)
        return false;
    s->at++;
    return true;
}

bool read_sample(Scan *s, LineSample *out)
{
    // The && chain stops at the first failing field. Fields read before it are already written and
    // the cursor is past them, so callers treat any failure as a damaged file.
    return read_char(s, '[') && read_float(s, &out->x) && read_float(s, &out->y) && read_float(s, &out->z) &&
           read_char(s, ']') && read_float(s, &out->speed) && read_float(s, &out->lean);
}

}  // namespace

// Shrinks oversized counters by halving runs, failures and the sums together, keeping the per-run
// averages. Example: runs=10, time_sum2=1005 gives h=5 and time_sum2 = 5 * (1005 / 10) = 500, the
// integer division dropping the remainder.
void normalise_counters(LineSlot *slot)
{
    // Counts read from a file may be negative: none of them means anything below 0.
    if (slot->runs < 0)
        slot->runs = 0;
    if (slot->failures < 0)
        slot->failures = 0;
    if (slot->time_sum < 0)
        slot->time_sum = 0;
    if (slot->time_sum2 < 0)
        slot->time_sum2 = 0;
    // The loop runs at most 16 rounds. With runs of 0 or 1, h is 0 and only failures shrink, so
    // the clamps after the loop are what finally bound the values.
    for (int round = 0; round < 16; round++) {
        if (!(slot->time_sum2 > LINE_SUM_MAX || slot->runs > LINE_COUNTER_MAX || slot->failures > LINE_COUNTER_MAX))
            break;
        int h = slot->runs / 2;
        if (h != 0) {
            slot->time_sum2 = h * (slot->time_sum2 / slot->runs);
            slot->time_sum = h * (slot->time_sum / slot->runs);
            slot->runs = h;
        }
        slot->failures /= 2;
    }
    if (slot->time_sum > LINE_SUM_MAX)
        slot->time_sum = LINE_SUM_MAX;
    if (slot->time_sum2 > LINE_SUM_MAX)
        slot->time_sum2 = LINE_SUM_MAX;
    if (slot->runs > LINE_COUNTER_MAX)
        slot->runs = LINE_COUNTER_MAX;
    if (slot->failures > LINE_COUNTER_MAX)
        slot->failures = LINE_COUNTER_MAX;
}

namespace {

// "line N" of the text where the scan stopped.
std::string line_at(const char *text, const char *at)
{
    // Counts the newlines before the cursor, giving a 1-based line number for the problem message.
    int line = 1;
    for (const char *p = text; p < at; p++)
        line += *p == '\n';
    return "line " + std::to_string(line);
}

}  // namespace

bool parse_lines(LineStore *store, const char *text, size_t size)
{
    // Damaged files count as success here and only foreign ones fail, so a caller may be left with
    // a store that is partly filled from the file.
    return parse_lines_checked(store, text, size, nullptr) != LINES_FOREIGN;
}

LinesStatus parse_lines_checked(LineStore *store, const char *text, size_t size, std::string *problem)
{
    std::string scratch;
    if (!problem)
        problem = &scratch;
    Scan s = {text, text + size};
    int count = 0;
    // Foreign means nothing in the file was used. Damaged, below, means sets before the fault were
    // already filled.
    if (size < 4 || memcmp(text, "ct03", 4) != 0) {
        *problem = size == 0 ? "the file is empty" : "not a lines file (no \"ct03\" header)";
        return LINES_FOREIGN;
    }
    s.at += 4;
    if (!read_int(&s, &count)) {
        *problem = "no set count after \"ct03\"";
        return LINES_FOREIGN;
    }
    // The count must equal the number of sets lines_clear made, so that set k of the file lands on
    // the same section as set k of the store.
    if (count != (int)store->sets.size()) {
        *problem = "made for other timing gates (" + std::to_string(count) + " sections; the track has " +
                   std::to_string(store->sets.size()) + ")";
        return LINES_FOREIGN;
    }
    // The shortest sample, "[0 0 0] 0 0", takes 11 characters.
    const size_t min_sample = 11;
    auto damaged = [&](const char *what) {
        *problem = line_at(text, s.at) + ": " + what;
        return LINES_DAMAGED;
    };
    for (int k = 0; k < count; k++) {
        int slots = 0;
        if (!read_int(&s, &slots))
            return damaged("the file ends before all sections");
        if (line_log_verbosity)
            vark_log("%d: %d\n", k, slots);
        LineSet &set = store->sets[k];
        // Records beyond LINE_SLOTS are read into spare and then discarded, which keeps the cursor
        // in step with the file.
        for (int i = 0; i < slots; i++) {
            int h[9];
            bool whole = true;
            for (int &v : h)
                whole = whole && read_int(&s, &v);
            // A broken record leaves the rest of the file unreadable.
            if (!whole || h[0] < 0 || (size_t)h[0] > (size_t)(s.end - s.at) / min_sample)
                return damaged(whole ? "a line holds more samples than the file" : "a line's header is cut or not numbers");
            LineSlot spare;
            LineSlot *slot = i < LINE_SLOTS ? &set.slots[i] : &spare;
            slot->samples.resize((size_t)h[0]);
            for (LineSample &sample : slot->samples)
                if (!read_sample(&s, &sample)) {
                    empty_slot(slot);
                    return damaged("a sample is cut or not five finite numbers");
                }
            // A record with zero samples, or one past capacity, leaves its slot empty with no
            // statistics.
            if (i >= LINE_SLOTS || h[0] == 0) {
                empty_slot(slot);
                continue;
            }
            // The header order is samples, own_time, own_time2, runs, best_time, best_time2,
            // time_sum, time_sum2, failures, matching what format_lines writes.
            slot->own_time = h[1], slot->own_time2 = h[2], slot->runs = h[3];
            slot->best_time = h[4], slot->best_time2 = h[5];
            slot->time_sum = h[6], slot->time_sum2 = h[7], slot->failures = h[8];
            slot->last_picked = 0;
            // Serials are handed out anew on every load. Callers reset serial_counter before a
            // load, so serials from an earlier race are not kept.
            slot->serial = ++store->serial_counter;
            normalise_counters(slot);
        }
    }
    return LINES_WHOLE;
}

// Only slots with samples are written, in slot order, so a reload packs them into the first slots.
// The %f conversions print six decimals, so a round trip rounds positions and speeds.
std::string format_lines(const LineStore *store)
{
    std::string out;
    char line[256];
    snprintf(line, sizeof line, "ct03 %d\n", (int)store->sets.size());
    out += line;
    for (const LineSet &set : store->sets) {
        int used = 0;
        for (const LineSlot &slot : set.slots)
            used += !slot.samples.empty();
        snprintf(line, sizeof line, "%d\n", used);
        out += line;
        for (const LineSlot &slot : set.slots) {
            if (slot.samples.empty())
                continue;
            snprintf(line, sizeof line, "%d %d %d %d %d %d %d %d %d\n", (int)slot.samples.size(), slot.own_time,
                     slot.own_time2, slot.runs, slot.best_time, slot.best_time2, slot.time_sum, slot.time_sum2,
                     slot.failures);
            out += line;
            for (const LineSample &p : slot.samples) {
                snprintf(line, sizeof line, "[%f %f %f] %f %f\n", p.x, p.y, p.z, p.speed, p.lean);
                out += line;
            }
        }
    }
    return out;
}

namespace {

// Lines files of real tracks stay well under this.
const size_t LINES_FILE_LIMIT = 256u << 20;

// errno is captured straight after the read, before stream_close can change it, and ferror is
// checked before the close. The stream is closed on every path, so the caller must not use it
// afterward.
LinesStatus read_lines_stream(LineStore *store, DataStream *stream, std::string *problem)
{
    std::string text;
    errno = 0;
    bool whole = stream_read_rest(stream, LINES_FILE_LIMIT, &text);
    int code = errno;
    bool failed = stream->file && ferror(stream->file);
    stream_close(stream);
    if (failed) {
        *problem = std::string("cannot be read (") + strerror(code ? code : EIO) + ")";
        return LINES_FOREIGN;
    }
    if (!whole) {
        *problem = "larger than " + std::to_string(LINES_FILE_LIMIT >> 20) + " MB";
        return LINES_FOREIGN;
    }
    return parse_lines_checked(store, text.data(), text.size(), problem);
}

}  // namespace

// Stays empty after a clean read or when the file is missing. Otherwise it holds the same text
// posted to the message log.
std::string lines_read_problem;

bool read_lines_file(LineStore *store, const char *name)
{
    lines_read_problem.clear();
    // A partial parse leaves sets half filled, so the layout is kept in order to rebuild the same
    // empty sets for the fallback.
    int first = store->first, lap = store->lap;
    DataStream *stream = stream_open(name, "rb");
    // A missing file returns false with no message and leaves the store as it was.
    if (!stream)
        return false;
    std::string problem;
    LinesStatus status = read_lines_stream(store, stream, &problem);
    // Only a whole read is accepted; both damaged and foreign copies fall through to the data
    // set's copy.
    if (status == LINES_WHOLE)
        return true;
    // The player's copy is unusable: the robots ride the data set's lines
    // rather than standing at the gate without any.
    lines_clear(store, first, lap);
    store->serial_counter = 0;
    DataStream *shipped = stream_open_shipped(name);
    std::string shipped_problem;
    bool used = shipped && read_lines_stream(store, shipped, &shipped_problem) == LINES_WHOLE;
    // A failed fallback may also have filled some sets, so the store is emptied again and the
    // robots get no lines.
    if (!used) {
        lines_clear(store, first, lap);
        store->serial_counter = 0;
    }
    char text[1024];
    // The %.300s bounds keep both strings, together with the fixed text, within the 1024-byte
    // buffer.
    snprintf(text, sizeof text, "Riding lines '%.300s': %.300s; %s", name, problem.c_str(),
             used ? "the data set's lines are used" : "the robots have no lines here");
    lines_read_problem = text;
    post_message(text);
    return used;
}

// On failure the error from replace_file_bytes is posted for the player and false is returned.
bool write_lines_file(const LineStore *store, const char *name)
{
    std::string text = format_lines(store);
    std::string error;
    if (replace_file_bytes(name, text.data(), text.size(), &error))
        return true;
    post_messagef("Riding lines not saved: %.900s", error.c_str());
    return false;
}

// --- eviction and pruning ---------------------------------------------------------------

namespace {

float distance3(const LineSample &a, const LineSample &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// True when the line's first sample lies 2 or more from every other line's first sample.
// expected_cost then discounts the line, which favours keeping varied starts.
bool unique_start(const LineSet &set, int k)
{
    const LineSlot &me = set.slots[k];
    if (me.samples.empty())
        return false;
    for (int j = 0; j < LINE_SLOTS; j++)
        if (j != k && !set.slots[j].samples.empty() && distance3(me.samples[0], set.slots[j].samples[0]) < 2)
            return false;
    return true;
}

// Segments ab and cd cross in the x-z plane.
bool segments_cross(const LineSample &a, const LineSample &b, const LineSample &c, const LineSample &d)
{
    auto side = [](const LineSample &p, const LineSample &q, const LineSample &r) {
        return (q.x - p.x) * (r.z - p.z) - (q.z - p.z) * (r.x - p.x);
    };
    float d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// Tests every segment of x against every segment of y, a cost proportional to the product of their
// sample counts.
bool lines_cross(const LineSlot &x, const LineSlot &y)
{
    for (size_t i = 1; i < x.samples.size(); i++)
        for (size_t j = 1; j < y.samples.size(); j++)
            if (segments_cross(x.samples[i - 1], x.samples[i], y.samples[j - 1], y.samples[j]))
                return true;
    return false;
}

double average_time2(const LineSlot &slot)
{
    // Before any counted run, the time2 recorded when the line was kept stands in for the average.
    return slot.runs > 0 ? (double)slot.time_sum2 / slot.runs : (double)slot.own_time2;
}

}  // namespace

// An untested line is estimated at 5/4 of its own time2, plus the full penalty if it has failed. A
// tested line costs its mean time2 plus the penalty scaled by its failure share. Example: runs=3,
// failures=1, time_sum2=600 gives 200 + LINE_PENALTY_STEPS / 4. A unique start takes a quarter
// off.
int expected_cost(const LineSet &set, int k)
{
    const LineSlot &s = set.slots[k];
    long long e;
    if (s.runs <= 0) {
        e = (long long)s.own_time2 * 5 / 4;
        if (s.failures > 0)
            e += LINE_PENALTY_STEPS;
    } else {
        e = s.time_sum2 / s.runs + (long long)LINE_PENALTY_STEPS * s.failures / (s.runs + s.failures);
    }
    if (unique_start(set, k))
        e = e * 3 / 4;
    // The estimate is computed in long long and clamped, so a large penalty or sum cannot wrap the
    // int result.
    return e > INT_MAX ? INT_MAX : (e < INT_MIN ? INT_MIN : (int)e);
}

// Good lines are those with fewer failures than runs. While fewer than 23 are good they are
// protected, and only the others can be chosen. Among the candidates the highest expected cost
// wins, with ties going to the lower index. The result is -1 when there is no candidate.
int eviction_choice(const LineSet &set)
{
    int good = 0;
    for (const LineSlot &s : set.slots)
        good += !s.samples.empty() && s.failures < s.runs;
    int best = -1, best_cost = 0;
    for (int k = 0; k < LINE_SLOTS; k++) {
        const LineSlot &s = set.slots[k];
        if (s.samples.empty())
            continue;
        if (good < 23 && s.failures < s.runs)
            continue;
        int e = expected_cost(set, k);
        if (best < 0 || e > best_cost)
            best = k, best_cost = e;
    }
    return best;
}

// For each first-lap set with more than 43 lines, each round drops the line crossing the most
// others, with ties going to the slower average time2. It then also drops one eviction choice when
// there is one, so a round removes up to two lines.
void prune_first_lap(LineStore *store)
{
    for (int k = 0; k < store->first && k < (int)store->sets.size(); k++) {
        LineSet &set = store->sets[k];
        for (;;) {
            int used = 0;
            for (const LineSlot &s : set.slots)
                used += !s.samples.empty();
            if (used <= 43)
                break;
            int worst = -1, worst_crossings = -1;
            for (int i = 0; i < LINE_SLOTS; i++) {
                if (set.slots[i].samples.empty())
                    continue;
                int crossings = 0;
                for (int j = 0; j < LINE_SLOTS; j++)
                    if (j != i && !set.slots[j].samples.empty() && lines_cross(set.slots[i], set.slots[j]))
                        crossings++;
                if (crossings > worst_crossings ||
                    (crossings == worst_crossings && average_time2(set.slots[i]) > average_time2(set.slots[worst])))
                    worst = i, worst_crossings = crossings;
            }
            // used > 43 guarantees a non-empty slot, so worst is a valid index here.
            empty_slot(&set.slots[worst]);
            int evict = eviction_choice(set);
            if (evict >= 0)
                empty_slot(&set.slots[evict]);
        }
    }
}

// --- costs, compatibility and plans -----------------------------------------------------

int line_cost(const LineSlot &s, int type)
{
    // Exploring favours lines tried little. The cost grows with the bit length of runs +
    // 4*failures, so runs=2 and failures=1 give v=6, 3 bits and 7000, while an untried line costs
    // 0. Lines with more than 5 attempts and failures above four times their runs are priced out
    // at 100000.
    if (type == PLAN_EXPLORE) {
        if (s.runs + s.failures > 5 && s.failures > 4 * s.runs)
            return 100000;
        unsigned v = (unsigned)s.runs + 4u * (unsigned)s.failures;
        int bits = 0;
        while (v)
            bits++, v >>= 1;
        return 1000 * (bits > 0 ? bits + 4 : 0);
    }
    // Type 2 accepts a line after a single run; other types need 5 runs. A line below the bar is
    // unusable. Either way runs is at least 1 below, so the divisions are defined.
    int min_runs = type == 2 ? 1 : 5;
    if (s.runs < min_runs)
        return LINE_UNUSABLE;
    float ratio = (float)s.failures / (float)(s.runs + s.failures);
    // The types weigh failures differently: type 1 scales the share by a constant, and type 2 by
    // 4. Example: runs=5 and failures=1 give 1/6, which type 2 turns into about 0.67. The clamp
    // caps the penalty at one full LINE_PENALTY_STEPS.
    if (type == 1)
        ratio *= 1.1428571939468384f;
    else if (type == 2)
        ratio *= 4;
    ratio = ratio < 0 ? 0 : (ratio > 1 ? 1 : ratio);
    return (int)((float)(s.time_sum2 / s.runs) + ratio * (float)LINE_PENALTY_STEPS);
}

// y continues x when y's first sample lies within 2.5 of the circle through x's last three
// samples, when y's second sample is within 2 of the same radius (so y runs along the arc rather
// than across it), and when x ends at most 15 faster than y starts. Lines shorter than 3 and 2
// samples never match, which also excludes empty slots.
bool lines_compatible(const LineSlot &x, const LineSlot &y)
{
    size_t n = x.samples.size();
    if (n < 3 || y.samples.size() < 2)
        return false;
    const LineSample &a = x.samples[n - 3], &b = x.samples[n - 2], &c = x.samples[n - 1];
    double cx, cz;
    // Circle through three points in the x-z plane.
    double bx = b.x - a.x, bz = b.z - a.z, qx = c.x - a.x, qz = c.z - a.z;
    double det = 2 * (bx * qz - bz * qx);
    double span = sqrt(bx * bx + bz * bz) * sqrt(qx * qx + qz * qz);
    // The determinant is compared with the product of the side lengths, so nearly collinear points
    // are caught at any scale. Coincident points give a span of 0.
    if (fabs(det) <= 1e-6 * span || span == 0) {
        // Nearly straight: a centre far out along the perpendicular of the last step.
        double dx = c.x - b.x, dz = c.z - b.z, len = sqrt(dx * dx + dz * dz);
        if (len == 0)
            dx = 1, dz = 0, len = 1;
        // A centre 1e6 away on the perpendicular of the last step makes the circle almost straight
        // at c. The ring test then becomes a band about 2.5 wide along the line x was heading on.
        cx = c.x - dz / len * 1000000.0;
        cz = c.z + dx / len * 1000000.0;
    } else {
        double b2 = bx * bx + bz * bz, q2 = qx * qx + qz * qz;
        cx = a.x + (qz * b2 - bz * q2) / det;
        cz = a.z + (bx * q2 - qx * b2) / det;
    }
    double r = hypot(c.x - cx, c.z - cz);
    double d = hypot(y.samples[0].x - cx, y.samples[0].z - cz);
    // For small radii the inner edge of the ring is held at 0.
    double lo = r - 2.5 > 0 ? r - 2.5 : 0;
    if (d < lo || d > r + 2.5)
        return false;
    double d2 = hypot(y.samples[1].x - cx, y.samples[1].z - cz);
    if (fabs(d2 - d) > 2)
        return false;
    return c.speed <= y.samples[0].speed + 15;
}

void refresh_follows(LineStore *store, int set)
{
    // A line kept in set changes both the lines it can continue into and which lines of set-1 can
    // reach it, so both follows tables are rebuilt. Every cache is invalidated.
    for (int k = set - 1; k <= set; k++) {
        if (k < 0 || k >= (int)store->sets.size())
            continue;
        int begin, end;
        line_chain_of_set(store, k, &begin, &end);
        LineSet &here = store->sets[k];
        memset(here.follows, 0, sizeof here.follows);
        invalidate_chain_costs(store);
        // The last set of a chain gets no bits, because chains do not continue into each other.
        if (k + 1 >= end || set < begin)
            continue;
        const LineSet &next = store->sets[k + 1];
        for (int x = 0; x < LINE_SLOTS; x++)
            for (int y = 0; y < LINE_SLOTS; y++)
                if (lines_compatible(here.slots[x], next.slots[y]))
                    here.follows[x] |= 1ull << y;
    }
}

// This uncached version walks from the chain's end back to set. A line's cost is its own cost plus
// its cheapest compatible successor's cost. Example: a line costing 300 whose successors cost 900
// and 700 gets 1000. next is only read after the first pass has filled it.
void chain_costs(const LineStore *store, int set, int type, double *out)
{
    int begin, end;
    line_chain_of_set(store, set, &begin, &end);
    double togo[LINE_SLOTS], next[LINE_SLOTS];
    for (int k = end - 1; k >= set; k--) {
        const LineSet &s = store->sets[k];
        for (int x = 0; x < LINE_SLOTS; x++) {
            if (s.slots[x].samples.empty()) {
                togo[x] = LINE_UNREACHABLE;
                continue;
            }
            double rest = 0;
            if (k + 1 < end) {
                rest = LINE_UNREACHABLE;
                for (int y = 0; y < LINE_SLOTS; y++)
                    if ((s.follows[x] >> y & 1) && next[y] < rest)
                        rest = next[y];
            }
            double total = line_cost(s.slots[x], type) + rest;
            togo[x] = total < LINE_UNREACHABLE ? total : LINE_UNREACHABLE;
        }
        memcpy(next, togo, sizeof togo);
    }
    memcpy(out, togo, sizeof togo);
}

namespace {

// The cheapest chain over [begin, end) for `type` into the plan; its total.
double plan_chain(LineStore *store, int begin, int end, int type)
{
    // Picks the cheapest line of the first set, then walks forward, recomputing costs from each
    // next set and taking the cheapest compatible successor. Only lines with 5 or more runs are
    // written into the plan; the rest get 0. If no successor is reachable the walk stops, and the
    // remaining entries stay 0. The result is 0 for an empty chain.
    if (begin >= end)
        return 0;
    std::vector<int> &plan = store->plans[type];
    double costs[LINE_SLOTS];
    chain_costs(store, begin, type, costs);
    int x = -1;
    for (int k = 0; k < LINE_SLOTS; k++)
        if (costs[k] < LINE_UNREACHABLE && (x < 0 || costs[k] < costs[x]))
            x = k;
    if (x < 0)
        return LINE_UNREACHABLE;
    double total = costs[x];
    for (int k = begin; k < end && x >= 0; k++) {
        const LineSlot &slot = store->sets[k].slots[x];
        plan[k] = slot.runs >= 5 ? slot.serial : 0;
        if (k + 1 >= end)
            break;
        chain_costs(store, k + 1, type, costs);
        int y = -1;
        for (int j = 0; j < LINE_SLOTS; j++)
            if ((store->sets[k].follows[x] >> j & 1) && costs[j] < LINE_UNREACHABLE && (y < 0 || costs[j] < costs[y]))
                y = j;
        x = y;
    }
    return total;
}

}  // namespace

void compute_plans(LineStore *store)
{
    // Every follows table is rebuilt before planning, so the plans see the current compatibility.
    // Each type is then planned over both chains separately, with the totals logged divided by
    // 128.
    invalidate_chain_costs(store);
    for (int k = 0; k < (int)store->sets.size(); k++)
        refresh_follows(store, k);
    for (int type = 0; type < PLAN_TYPES; type++) {
        store->plans[type].assign(store->sets.size(), 0);
        double first = plan_chain(store, 0, store->first, type);
        double normal = plan_chain(store, store->first, store->first + store->lap, type);
        if (line_log_verbosity) {
            vark_log("First lap: %f\n", first / 128.0);
            vark_log("Normal lap: %f\n", normal / 128.0);
        }
    }
}

void lines_load_for_race(LineStore *store, const std::string &track_id, int skill, int first, int lap)
{
    lines_clear(store, first, lap);
    store->serial_counter = 0;
    // A skill outside 0..2 falls back to 1, which keeps the index into line_file_names valid.
    store->skill_in_use = skill >= 0 && skill < 3 ? skill : 1;
    std::string name = "@" + track_id + "/" + line_file_names[store->skill_in_use];
    // Clearing again guarantees empty sets after any failed read, including a missing file.
    if (!read_lines_file(store, name.c_str()))
        lines_clear(store, first, lap);
    // Pruning comes before planning so that the plans only name lines that survived.
    prune_first_lap(store);
    compute_plans(store);
}

// --- learning ---------------------------------------------------------------------------

CandidateResult offer_candidate(LineStore *store, int set_index, const std::vector<LineSample> &samples, bool spoiled,
                                int time, int time2)
{
    if (set_index < 0 || set_index >= (int)store->sets.size())
        return CANDIDATE_CANCELED;
    // Spoiled or empty runs are dropped before any comparison.
    if (samples.empty() || spoiled) {
        if (line_log_verbosity)
            vark_log("auto pilot: %d canceled\n", set_index);
        return CANDIDATE_CANCELED;
    }
    LineSet &set = store->sets[set_index];
    // A duplicate has the same sample count, and every sample lies within 0.0625 in speed and
    // within 0.0625 in distance; the threshold is that value squared.
    for (const LineSlot &slot : set.slots) {
        if (slot.samples.size() != samples.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < samples.size() && same; i++) {
            const LineSample &a = slot.samples[i], &b = samples[i];
            float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
            same = fabsf(a.speed - b.speed) <= 0.0625f && dx * dx + dy * dy + dz * dz <= 0.00390625f;
        }
        if (same) {
            if (line_log_verbosity)
                vark_log("auto pilot: %d rejected (duplicate)\n", set_index);
            return CANDIDATE_DUPLICATE;
        }
    }
    // A free slot is preferred; only a full set falls back to eviction_choice, which may find
    // none.
    int target = -1;
    for (int k = 0; k < LINE_SLOTS && target < 0; k++)
        if (set.slots[k].samples.empty())
            target = k;
    if (target < 0)
        target = eviction_choice(set);
    long long limit = (long long)time2 * 5 / 4;
    // The candidate is estimated like an untested line, at 5/4 of its time2. It is refused when
    // the slot it would replace is expected to be cheaper than that. Example: time2=800 gives a
    // limit of 1000, and a target with an expected cost of 950 refuses the candidate.
    if (target < 0 || expected_cost(set, target) < limit) {
        if (line_log_verbosity)
            vark_log("auto pilot: %d rejected (too slow)\n", set_index);
        return CANDIDATE_TOO_SLOW;
    }
    LineSlot &slot = set.slots[target];
    if (line_log_verbosity) {
        double a1 = slot.runs ? (double)slot.time_sum / slot.runs / 128 : 0;
        double a2 = slot.runs ? (double)slot.time_sum2 / slot.runs / 128 : 0;
        vark_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", set_index,
                 slot.own_time / 128.0, slot.own_time2 / 128.0, slot.runs, slot.failures, a1, a2, time / 128.0,
                 time2 / 128.0);
    }
    // The slot's storage is reused where it is large enough.
    std::vector<LineSample> keep;
    // The old buffer is kept aside while empty_slot resets the statistics. assign reuses its
    // capacity, and the swap puts it back in the slot.
    keep.swap(slot.samples);
    empty_slot(&slot);
    keep.assign(samples.begin(), samples.end());
    slot.samples.swap(keep);
    slot.own_time = time;
    slot.own_time2 = time2;
    // The new serial means plans and credits naming the evicted line no longer find this slot.
    slot.serial = ++store->serial_counter;
    refresh_follows(store, set_index);
    return CANDIDATE_KEPT;
}

void credit_line(LineStore *store, int serial, bool success, int time, int time2)
{
    // A serial whose line has been evicted finds nothing, and the credit is dropped.
    LineSlot *slot = find_line(store, serial, nullptr);
    if (!slot)
        return;
    // Runs and failures feed line_cost, so every cached chain cost has to be recomputed.
    invalidate_chain_costs(store);
    if (!success) {
        if (slot->failures < INT_MAX)
            slot->failures++;
        return;
    }
    // Counters saturate at INT_MAX rather than wrapping. A success updates the best times and
    // sums, while a failure only counts.
    if (slot->runs < INT_MAX)
        slot->runs++;
    if (time < slot->best_time)
        slot->best_time = time;
    if (time2 < slot->best_time2)
        slot->best_time2 = time2;
    // Sums stay in range until the next load halves them.
    slot->time_sum = (int)std::min<long long>((long long)slot->time_sum + time, INT_MAX);
    slot->time_sum2 = (int)std::min<long long>((long long)slot->time_sum2 + time2, INT_MAX);
}
