// Demo files: recording with backups, playback into the state histories, skipping.
#include "race/demo.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "data/file_index.h"
#include "data/replace_file.h"
#include "data/search_path.h"
#include "data/stream.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/bike_state.h"
#include "track/track.h"

// Starts with no file open, so recording() is false until start_recording succeeds.
DemoRecording demo_record = {nullptr, 0, {}, {}, {}, {}, false};
// Starts with no file open; open_playback sets every field that playback reads before
// playback_tick can use them.
DemoPlayback demo_play = {nullptr, 0, {}, {}, 0, 0, 0, 0, 0, 0, -1, 0, -1, -1, false, false, {}, {}};
// Why the last open_playback failed; cleared at each attempt and empty after a success.
std::string demo_open_problem;
// With record_file empty, start_recording writes the default demo and rotates its backups first.
DemoSettings demo_settings = {3, {}, {}, {}, false};

namespace {

// The recording written when neither a time trial nor a configured record file names one;
// rotate_demo_backups moves the previous one to default00 before it is reopened.
const char default_demo[] = "@demos/default.zvdemo";

// Per process: where the last closed recording is.
std::string last_recording;

// Appends v little-endian, so 0x01020304 becomes the bytes 04 03 02 01; get_u32 reads them back in
// the same order.
void put_u32(std::vector<uint8_t> *out, uint32_t v)
{
    for (int k = 0; k < 4; k++)
        out->push_back((uint8_t)(v >> (8 * k)));
}

uint32_t get_u32(const uint8_t *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A header field may hold neither the separator nor a line break.
std::string header_text(const std::string &text)
{
    // Header lines are split on '|' and read one line at a time, so such characters left in a name
    // would shift every later rider field on playback.
    std::string out = text;
    for (char &c : out)
        if (c == '|' || c == '\n' || c == '\r')
            c = ' ';
    return out;
}

void write_block(int type, const uint8_t *payload, uint32_t size)
{
    // Block layout: 4 bytes of this size XOR the previous block's size, 4 bytes of race tick, 1
    // type byte, then the payload. With sizes 30 then 50 the second header holds 30^50, so knowing
    // either size recovers the other, reading forwards or backwards. The first block's link is its
    // own size, since last_size starts at 0.
    std::vector<uint8_t> &b = demo_record.block;
    b.clear();
    put_u32(&b, demo_record.last_size ^ size);
    put_u32(&b, (uint32_t)sim_race.tick);
    b.push_back((uint8_t)type);
    b.insert(b.end(), payload, payload + size);
    if (stream_write(demo_record.file, b.data(), b.size()) != b.size())
        vark_log("demo: write failed\n");
    // Flushing after each block keeps everything written so far readable if the program stops
    // mid-race.
    stream_flush(demo_record.file);
    demo_record.last_size = size;
}

// One line ending in a newline, without it; false otherwise.
bool read_line(DataStream *s, char *line, int size)
{
    // Fails at end of file and when the line does not fit in size bytes, since then no newline
    // ends what was read.
    if (!stream_gets(s, line, size))
        return false;
    size_t length = strlen(line);
    if (length == 0 || line[length - 1] != '\n')
        return false;
    line[length - 1] = 0;
    return true;
}

bool read_exact(DataStream *s, void *out, size_t count)
{
    return stream_read(s, out, count) == count;
}

bool skip_bytes(DataStream *s, uint32_t count)
{
    // Reads and discards in chunks of at most 1024 bytes; false if the file ends before count
    // bytes are passed.
    uint8_t scratch[1024];
    while (count > 0) {
        uint32_t chunk = count < sizeof scratch ? count : (uint32_t)sizeof scratch;
        if (!read_exact(s, scratch, chunk))
            return false;
        count -= chunk;
    }
    return true;
}

uint32_t play_position()
{
    // The stream's own byte position, used both to report where a block starts and to remember
    // where reading resumes.
    return demo_play.file->position;
}

// The body broke off: playback stops at the last whole entry, and the player
// is told once where and why.
void body_broken(uint32_t at, const char *format, ...) __attribute__((format(printf, 2, 3)));
void body_broken(uint32_t at, const char *format, ...)
{
    // Every call ends playback, but only the first keeps its text and posts it, so a run of errors
    // shows a single message.
    DemoPlayback &p = demo_play;
    p.ended = true;
    if (!p.problem.empty())
        return;
    char what[512];
    va_list args;
    va_start(args, format);
    vsnprintf(what, sizeof what, format, args);
    va_end(args);
    char text[1024];
    // The name is cut to 400 characters so the whole sentence, with what at most 511 bytes, fits
    // in text.
    snprintf(text, sizeof text, "Demo '%.400s' is damaged at byte %u: %s; playback stops there", p.source.c_str(),
             (unsigned)at, what);
    p.problem = text;
    post_message(text);
}

void playback_blocks(int now)
{
    // Version 6 body: reads blocks until read_tick, the shifted tick of the last whole block, is
    // more than DEMO_READ_AHEAD past now. At most DEMO_BLOCKS_PER_TICK blocks are read per call,
    // so one tick never reads a long stretch of the file.
    DemoPlayback &p = demo_play;
    for (int blocks = 0; blocks < DEMO_BLOCKS_PER_TICK && !p.ended && p.read_tick <= now + DEMO_READ_AHEAD; blocks++) {
        uint8_t head[DEMO_BLOCK_HEADER];
        uint32_t at = play_position();
        size_t got = stream_read(p.file, head, sizeof head);
        if (got != sizeof head) {
            // Nothing at all after a whole block is the end of the recording.
            if (got > 0)
                body_broken(at, "the file ends inside a block header");
            p.ended = true;
            return;
        }
        // The stored link XOR the previous block's size gives this block's size.
        uint32_t size = p.prev_size ^ get_u32(head);
        int tick = (int)get_u32(head + 4);
        int type = head[8];
        if (size > DEMO_MAX_BLOCK) {
            body_broken(at, "a block claims %u bytes (at most %d)", (unsigned)size, (int)DEMO_MAX_BLOCK);
            return;
        }
        if (tick < 0 || tick > DEMO_MAX_TICK) {
            body_broken(at, "a block's tick %d is outside 0..%d", tick, (int)DEMO_MAX_TICK);
            return;
        }
        bool whole = true;
        if (type == DEMO_BLOCK_CHAT) {
            char text[1024];
            // Chat payload: the first 1023 bytes are shown, and any rest is skipped so the next
            // header is read from the right place.
            uint32_t shown = size < 1023 ? size : 1023;
            whole = read_exact(p.file, text, shown);
            if (whole) {
                text[shown] = 0;
                post_message(text);
                whole = skip_bytes(p.file, size - shown);
            }
        } else if (type == DEMO_BLOCK_STATES && size % DEMO_ENTRY_BYTES == 0) {
            // The first states block aligns the demo with the race. A ghost keeps the race clock
            // and shifts every recorded tick by now - tick; a replay instead moves the race clock
            // to the block's tick. Example: a ghost with now 500 and first block tick 120 gets
            // tick_offset 380.
            if (p.first_block_tick < 0) {
                p.first_block_tick = tick;
                if (p.ghost)
                    p.tick_offset = now - tick;
                else
                    sim_race.tick = now = tick;
            }
            for (uint32_t k = 0; k < size / DEMO_ENTRY_BYTES && whole; k++) {
                uint8_t entry[DEMO_ENTRY_BYTES];
                whole = read_exact(p.file, entry, sizeof entry);
                if (!whole)
                    break;
                // Entry layout as write_pending_states makes it: the rider number byte, a 4-byte
                // tick, then the packed state.
                size_t rider = entry[0];
                int entry_tick = (int)get_u32(entry + 1);
                if (entry_tick < 0 || entry_tick > DEMO_MAX_TICK) {
                    body_broken(at, "a state's tick %d is outside 0..%d", entry_tick, (int)DEMO_MAX_TICK);
                    return;
                }
                long long shifted = (long long)entry_tick + p.tick_offset;
                // States of riders without a slot, or whose shifted tick leaves the int range, are
                // dropped without ending playback.
                if (rider < p.riders.size() && p.riders[rider].slot >= 0 && shifted >= 0 && shifted <= INT_MAX)
                    add_state_to_history(p.riders[rider].slot, entry + 5, (int)shifted);
            }
        } else {
            // Other block types, and states blocks whose size is not a whole number of entries,
            // are passed over.
            whole = skip_bytes(p.file, size);
        }
        if (!whole) {
            body_broken(at, "the file ends inside a block of %u bytes", (unsigned)size);
            return;
        }
        // Only a whole block advances the link and the resume point, so a stopped playback keeps
        // the last good block as its end.
        p.prev_size = size;
        p.next_offset = play_position();
        long long read = (long long)tick + p.tick_offset;
        // Clamped so a large ghost offset cannot wrap the look-ahead test in the loop condition.
        p.read_tick = read < INT_MAX ? (int)read : INT_MAX;
    }
}

void playback_frames(int now)
{
    // Versions 4 and 5: the body is a run of frames, one per tick, each holding every rider's
    // state in header order. A frame's tick is first_frame_tick plus its index, counted from the
    // byte offset. Example: 2 riders of B bytes and next_offset 6B past body_offset give index 3.
    DemoPlayback &p = demo_play;
    // Version 4 records are shorter; record starts zeroed, so the rest of the full-size state
    // reads as zero.
    int bytes = p.version == 4 ? BIKE_STATE_V4_BYTES : BIKE_STATE_BYTES;
    uint32_t frame = (uint32_t)(p.riders.size() * bytes);
    // Without riders no frame can be read, and the demo ends at once.
    if (frame == 0) {
        p.ended = true;
        return;
    }
    // The first frame is shown at the tick playback first runs, whatever the race clock is then.
    if (p.first_frame_tick < 0)
        p.first_frame_tick = now;
    for (;;) {
        long index = (long)(p.next_offset - p.body_offset) / frame;
        // Stops once frames are read up to 8 ticks past now.
        if (p.ended || p.first_frame_tick + index > now + 8)
            return;
        int tick = (int)(p.first_frame_tick + index);
        if (tick > DEMO_MAX_TICK) {
            body_broken(play_position(), "a frame's tick is beyond %d", (int)DEMO_MAX_TICK);
            return;
        }
        for (size_t r_index = 0; r_index < p.riders.size(); r_index++) {
            const DemoRider &r = p.riders[r_index];
            uint8_t record[BIKE_STATE_BYTES] = {};
            uint32_t at = play_position();
            size_t got = stream_read(p.file, record, bytes);
            if (got != (size_t)bytes) {
                // Ending exactly at a frame boundary is the normal end of a recording; only part
                // of a frame counts as damage.
                if (got > 0 || r_index > 0)
                    body_broken(at, "the file ends inside a frame");
                p.ended = true;
                return;
            }
            if (r.slot >= 0)
                add_state_to_history(r.slot, record, tick);
        }
        p.next_offset = play_position();
        p.read_tick = tick;
    }
}

// Walks the blocks back from the read position until one starts at or
// before `tick`; false when a block cannot be read (nothing changes then).
bool seek_back_blocks(int tick)
{
    // Walking backwards works because each header's link XOR the known size of that block gives
    // the size of the block before it. Example: blocks of 10 then 20 bytes, with at just after the
    // second and prev 20: start is at - (20 + DEMO_BLOCK_HEADER), its header holds 10^20, so prev
    // becomes 10.
    DemoPlayback &p = demo_play;
    uint32_t at = p.next_offset, prev = p.prev_size;
    while (at > p.body_offset) {
        uint64_t back = (uint64_t)prev + DEMO_BLOCK_HEADER;
        // A step that would land before body_offset cannot be a real block start.
        if (back > at - p.body_offset)
            return false;
        uint32_t start = at - (uint32_t)back;
        uint8_t head[DEMO_BLOCK_HEADER];
        if (!stream_seek(p.file, start) || !read_exact(p.file, head, sizeof head))
            return false;
        at = start;
        uint32_t size = prev;
        prev = get_u32(head) ^ size;
        // Compared in race ticks, after the ghost shift, as read_tick is.
        if ((int)get_u32(head + 4) + p.tick_offset <= tick)
            break;
    }
    if (!stream_seek(p.file, at))
        return false;
    // prev is the size of the block just before at, which playback_blocks needs to decode the
    // header found there.
    p.next_offset = at;
    p.prev_size = prev;
    return true;
}

// One block of every recorded rider's states not yet written.
void write_pending_states(int tick)
{
    // The header space is reserved first and filled once the payload size is known, so the block
    // goes out in one write.
    std::vector<uint8_t> &b = demo_record.block;
    b.clear();
    b.resize(DEMO_BLOCK_HEADER);
    for (int s = 0; s < MAX_SLOTS; s++) {
        StateHistory &h = state_histories[s];
        int rider = demo_record.rider_of_slot[s];
        if (rider < 0 || h.pending <= 0)
            continue;
        // Pending entries end at newest, so the oldest lies pending - 1 places back in the ring.
        // Example: newest 2 and pending 4 start at HISTORY_ENTRIES - 1, then wrap to 0, 1, 2.
        int at = (h.newest + HISTORY_ENTRIES - (h.pending - 1)) % HISTORY_ENTRIES;
        for (int k = 0; k < h.pending; k++, at = (at + 1) % HISTORY_ENTRIES) {
            const HistoryEntry &e = h.entries[at];
            // The dense rider number from start_recording, not the slot, so it matches the rider
            // order of the header.
            b.push_back((uint8_t)rider);
            put_u32(&b, (uint32_t)e.tick);
            b.insert(b.end(), e.record, e.record + BIKE_STATE_BYTES);
        }
        h.pending = 0;
    }
    uint32_t size = (uint32_t)(b.size() - DEMO_BLOCK_HEADER);
    // With nothing pending no block is written, and the link to the last block stays as it is.
    if (size == 0)
        return;
    // The same header layout as write_block, built in place.
    uint32_t link = demo_record.last_size ^ size;
    for (int k = 0; k < 4; k++) {
        b[k] = (uint8_t)(link >> (8 * k));
        b[4 + k] = (uint8_t)((uint32_t)tick >> (8 * k));
    }
    b[8] = DEMO_BLOCK_STATES;
    if (stream_write(demo_record.file, b.data(), b.size()) != b.size())
        vark_log("demo: write failed\n");
    stream_flush(demo_record.file);
    demo_record.last_size = size;
}

}  // namespace

bool recording()
{
    return demo_record.file != nullptr;
}

const std::string &demo_record_name()
{
    static const std::string none;
    // Empty while nothing is recorded, so callers need not check recording() first.
    return demo_record.file ? demo_record.name : none;
}

const std::string &last_recording_name()
{
    return last_recording;
}

bool demo_exists(const char *name)
{
    // Existence is tested by opening for reading; any open failure counts as missing.
    DataStream *s = stream_open(name, "rb");
    if (s)
        stream_close(s);
    return s != nullptr;
}

bool copy_demo_file(const char *from, const char *to)
{
    DataStream *in = stream_open(from, "rb");
    if (!in)
        return false;
    // The ghost is replaced whole: a failed copy keeps the previous fastest lap.
    ReplaceFile out;
    std::string error;
    // Nothing reaches the target before replace_commit; replace_abandon drops the partial copy.
    bool ok = replace_open(&out, to, &error);
    uint8_t buffer[4096];
    while (ok) {
        size_t n = stream_read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        ok = stream_write(out.stream, buffer, n) == n;
    }
    stream_close(in);
    if (ok)
        ok = replace_commit(&out, &error);
    else if (out.stream)
        replace_abandon(&out);
    if (!ok)
        post_messagef("Can't copy '%.400s' to '%.400s': %.400s", from, to, error.c_str());
    return ok;
}

void rotate_demo_backups(int backups)
{
    // Clamped to 0..DEMO_MAX_BACKUPS, and n numbered files are kept. Example with n 3: default01
    // becomes default02, default00 becomes default01, then the default demo becomes default00.
    // Rename failures are ignored.
    int n = backups < 0 ? 0 : (backups > DEMO_MAX_BACKUPS ? DEMO_MAX_BACKUPS : backups);
    char from[64], to[64];
    for (int i = n - 2; i >= 0; i--) {
        snprintf(from, sizeof from, "@demos/default%02d.zvdemo", i);
        snprintf(to, sizeof to, "@demos/default%02d.zvdemo", i + 1);
        stream_rename(from, to);
    }
    if (n > 0)
        stream_rename(default_demo, "@demos/default00.zvdemo");
}

bool start_recording(bool time_trial)
{
    // Closing any running recording first writes its pending states and applies its save name.
    stop_recording();
    std::string name;
    if (time_trial) {
        // One last-lap file per track; stop_recording never renames it.
        name = "@" + track.id + "/lastlap.zvdemo";
    } else if (!demo_settings.record_file.empty()) {
        name = demo_settings.record_file;
    } else {
        // When data_search_path(0) gives a directory, a demos folder is made there so the default
        // demo can be created.
        if (const char *home = data_search_path(0))
            make_directories((std::string(home) + "demos/").c_str());
        rotate_demo_backups(demo_settings.backups);
        name = default_demo;
    }
    DataStream *file = stream_open(name.c_str(), "wb");
    if (!file) {
        vark_log("demo: cannot create '%s'; nothing is recorded\n", name.c_str());
        return false;
    }
    demo_record.file = file;
    demo_record.name = name;
    demo_record.time_trial = time_trial;
    demo_record.last_size = 0;
    int count = 0;
    // Slots with a bike not driven by a replay are recorded, numbered 0, 1, 2 in slot order up to
    // DEMO_MAX_RIDERS; the rest get -1 and record_tick skips them.
    for (int s = 0; s < MAX_SLOTS; s++) {
        const RaceSlot &slot = race.slots[s];
        bool recorded = slot.bike && slot.controller != CONTROL_REPLAY;
        demo_record.rider_of_slot[s] = recorded && count < DEMO_MAX_RIDERS ? count++ : -1;
        demo_record.marks[s] = 0;
    }
    // Room for one block of every rider's four states: recording allocates no more.
    demo_record.block.reserve(DEMO_BLOCK_HEADER + (size_t)count * 4 * DEMO_ENTRY_BYTES);
    // Header: version, rider count, race length in ticks, laps and start tick; then the track id
    // line; then, per rider, five '|' fields, the number, the name and a blank line. open_playback
    // reads the same shape.
    stream_printf(file, "ZV%02d %d %d %d %d\n", DEMO_VERSION, count, race.length_ticks, race.laps, sim_race.start_tick);
    stream_printf(file, "%s\n", header_text(track.id).c_str());
    for (int s = 0; s < MAX_SLOTS; s++) {
        if (demo_record.rider_of_slot[s] < 0)
            continue;
        const RiderIdentity &r = race.slots[s].rider;
        stream_printf(file, "%s|%s|%s|%s|%s\n%s\n%s\n\n", header_text(r.model).c_str(), header_text(r.gear).c_str(),
                      header_text(r.bike_graphics).c_str(), header_text(r.wheel_graphics).c_str(),
                      header_text(r.helmet).c_str(), header_text(r.number).c_str(), header_text(r.name).c_str());
    }
    stream_flush(file);
    return true;
}

void record_tick(bool force)
{
    if (!demo_record.file)
        return;
    int tick = sim_race.tick;
    // States are packed every 4th tick and written as one block every 16th, so a block normally
    // holds four states per rider, the size reserved in start_recording; force does both at once.
    if (force || tick % 4 == 0) {
        for (int s = 0; s < MAX_SLOTS; s++) {
            const RaceSlot &slot = race.slots[s];
            if (demo_record.rider_of_slot[s] < 0 || !slot.bike || slot.controller == CONTROL_REPLAY)
                continue;
            uint8_t record[BIKE_STATE_BYTES];
            // Each packed state is given state_mark_bit of that rider's running count of packed
            // states.
            pack_bike_state(slot.bike, track.terrain, state_mark_bit(demo_record.marks[s]++), record);
            add_state_to_history(s, record, tick);
        }
    }
    if (force || tick % 16 == 0)
        write_pending_states(tick);
}

void record_chat(const char *text)
{
    if (!demo_record.file || !text)
        return;
    // The whole text goes into the block; playback shows at most 1023 bytes of it.
    write_block(DEMO_BLOCK_CHAT, (const uint8_t *)text, (uint32_t)strlen(text));
}

void stop_recording()
{
    if (!demo_record.file)
        return;
    // States packed since the last block would be lost with the file.
    write_pending_states(sim_race.tick);
    stream_close(demo_record.file);
    demo_record.file = nullptr;
    // The recording's own name, until a save name renames the file below.
    last_recording = demo_record.name;
    std::string name = demo_settings.save_name;
    // A save name applies to one recording only.
    demo_settings.save_name.clear();
    // A time-trial lap keeps its name: the next lap's ghost is made from it.
    if (name.empty() || demo_record.time_trial)
        return;
    // The name stays inside the demos directory.
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos || name[0] == '.') {
        post_messagef("Can't save demo as '%s'", name.c_str());
        return;
    }
    std::string saved = "@demos/" + name;
    // On success last_recording follows the file to its new name; on failure it keeps the old one.
    if (stream_rename(demo_record.name.c_str(), saved.c_str()))
        last_recording = saved;
    else
        post_messagef("Can't save demo as '%s'", name.c_str());
}

void close_playback()
{
    // With no file open only the fields are reset; version, offsets and read_tick are left for
    // open_playback to set.
    if (demo_play.file)
        stream_close(demo_play.file);
    demo_play.file = nullptr;
    demo_play.riders.clear();
    demo_play.track.clear();
    demo_play.ended = false;
    demo_play.ghost = false;
    demo_play.first_block_tick = -1;
    demo_play.first_frame_tick = -1;
    demo_play.tick_offset = 0;
    demo_play.source.clear();
    demo_play.problem.clear();
}

bool open_playback(const char *name)
{
    close_playback();
    demo_open_problem.clear();
    // A null name is reported like a file that cannot be opened.
    DataStream *s = name ? stream_open(name, "rb") : nullptr;
    if (!s) {
        demo_open_problem = std::string("cannot open '") + (name ? name : "") + "'";
        return false;
    }
    DemoPlayback &p = demo_play;
    p.file = s;
    char line[1024];
    int version = 0, riders = -1, length = 0, laps = 0, start = DEMO_DEFAULT_START;
    bool ok = read_line(s, line, sizeof line);
    // sscanf counts the fields it filled: the first three are required, while laps and start tick
    // may be missing and then keep their defaults.
    int fields = ok ? sscanf(line, "ZV%d %d %d %d %d", &version, &riders, &length, &laps, &start) : 0;
    ok = fields >= 3 && version >= 4 && version <= 6 && riders >= 0 && riders <= DEMO_MAX_RIDERS && length >= 0;
    if (fields < 4)
        laps = 0;
    if (fields < 5)
        start = DEMO_DEFAULT_START;
    // The race clock is set from these: values no race has are refused.
    const char *bad_header = !ok ? "not a demo header (\"ZV\" version 4..6, riders 0..256, length 0 or more)"
                             : length > DEMO_MAX_TICK || start < 0 || start > DEMO_MAX_TICK
                                 ? "race length or start tick beyond 24 days of ticks"
                             : laps < 0 || laps > DEMO_MAX_LAPS ? "laps outside 0..1000000"
                                                                : nullptr;
    ok = bad_header == nullptr;
    // Each later read is skipped once ok is false, so the first failure decides the message.
    ok = ok && read_line(s, line, sizeof line);
    if (ok)
        p.track = line;
    for (int r = 0; ok && r < riders; r++) {
        DemoRider rider;
        // Playback drops the states of a rider whose slot is negative.
        rider.slot = -1;
        ok = read_line(s, line, sizeof line);
        if (!ok)
            break;
        // Missing fields stay empty; text after a fifth '|' is dropped.
        std::string *fields_of[5] = {&rider.rider.model, &rider.rider.gear, &rider.rider.bike_graphics,
                                     &rider.rider.wheel_graphics, &rider.rider.helmet};
        const char *at = line;
        for (int f = 0; f < 5 && at; f++) {
            const char *bar = strchr(at, '|');
            *fields_of[f] = bar ? std::string(at, bar - at) : std::string(at);
            at = bar ? bar + 1 : nullptr;
        }
        ok = read_line(s, line, sizeof line);
        if (!ok)
            break;
        // Race numbers keep at most three characters.
        rider.rider.number = std::string(line).substr(0, 3);
        // Only version 6 headers carry a name line.
        if (version == 6) {
            ok = read_line(s, line, sizeof line);
            if (!ok)
                break;
            rider.rider.name = line;
        }
        // Lines up to the blank one are skipped, so a rider entry may hold extra lines.
        do
            ok = read_line(s, line, sizeof line);
        while (ok && line[0] != 0);
        p.riders.push_back(rider);
    }
    // bad_header is null when the header line was fine but a rider line failed, hence the second
    // message.
    if (!ok || s->pushback >= 0) {
        demo_open_problem = std::string("'") + name + "' is not a demo this program can play: " +
                            (bad_header ? bad_header : "the header's rider lines are cut or too long");
        vark_log("demo: %s\n", demo_open_problem.c_str());
        close_playback();
        return false;
    }
    p.version = version;
    p.length_ticks = length;
    p.laps = laps;
    p.start_tick = start;
    // The body starts right after the blank line that ends the last rider.
    p.body_offset = p.next_offset = s->position;
    p.prev_size = 0;
    p.first_block_tick = -1;
    p.first_frame_tick = -1;
    p.tick_offset = 0;
    // INT_MIN lets the first playback_blocks call read however far ahead the race clock is.
    p.read_tick = INT_MIN;
    p.ended = false;
    p.source = name;
    p.problem.clear();
    return true;
}

void playback_tick()
{
    if (!demo_play.file || demo_play.ended)
        return;
    // Version 6 bodies are linked blocks; versions 4 and 5 are fixed frames.
    if (demo_play.version == 6)
        playback_blocks(sim_race.tick);
    else
        playback_frames(sim_race.tick);
}

bool skip_replay(double seconds)
{
    DemoPlayback &p = demo_play;
    // Skipping works only on a pure replay: with a recording running, or any bike not driven by a
    // replay, it refuses.
    if (!p.file || recording())
        return false;
    for (const RaceSlot &slot : race.slots)
        if (slot.bike && slot.controller != CONTROL_REPLAY)
            return false;
    int tick = sim_race.tick;
    int ticks = (int)(seconds * TICKS_PER_SECOND);
    // Forward skips of block demos, or any forward skip when accurate_skip is set, run the
    // simulation tick by tick to the target, so everything in between is simulated.
    if (ticks > 0 && (p.version == 6 || demo_settings.accurate_skip)) {
        for (int target = tick + ticks; sim_race.tick < target;)
            world_step();
        return true;
    }
    // Otherwise the race restarts one tick short of the target, and one world_step follows.
    // Example: tick 1000 and ticks -200 give c 799; c is clamped at 0.
    int c = tick + ticks - 1 > 0 ? tick + ticks - 1 : 0;
    if (p.version == 6) {
        // Going back DEMO_READ_AHEAD more ticks means the blocks read ahead of c are read again.
        if (!seek_back_blocks(c - DEMO_READ_AHEAD))
            return false;
    } else {
        int bytes = p.version == 4 ? BIKE_STATE_V4_BYTES : BIKE_STATE_BYTES;
        // Frames count from first_frame_tick, so the offset is the frame index times the size of
        // one frame of all riders; a tick before the first frame maps to the body start.
        long frame = c - (p.first_frame_tick >= 0 ? p.first_frame_tick : 0);
        uint64_t offset = p.body_offset + (uint64_t)(frame > 0 ? frame : 0) * p.riders.size() * bytes;
        if (offset > UINT32_MAX || !stream_seek(p.file, (uint32_t)offset))
            return false;
        p.next_offset = (uint32_t)offset;
    }
    p.ended = false;
    p.read_tick = c;
    // Going back, gates passed after c, or with a negative tick, are forgotten and the race is
    // reopened, so the running order matches the earlier time.
    if (c < tick) {
        for (int s = 0; s < MAX_SLOTS; s++) {
            GateHistory &h = race.gates[s];
            int n = gates_passed(&h);
            while (n > 0 && (gate_tick(&h, n - 1) > c || gate_tick(&h, n - 1) < 0))
                n--;
            set_gates_passed(&h, n);
        }
        race.over = false;
        update_running_order();
    }
    sim_race.tick = c;
    // The histories hold states for the old time; they are cleared before refilling from the new
    // position.
    clear_state_histories();
    // The blocks walked back to start before c: read up to it again.
    p.read_tick = INT_MIN;
    playback_tick();
    world_step();
    return true;
}
