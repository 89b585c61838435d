// Demo files: a text header naming the track and the recorded riders, then
// blocks of packed bike states (and chat) linked backwards by XOR of their
// payload sizes. Recording with numbered backups, playback into the state
// histories, and skipping through a played-back demo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "race/race.h"

struct DataStream;

enum {
    DEMO_VERSION = 6,
    DEMO_ENTRY_BYTES = 44,     // rider index, tick, state record
    DEMO_BLOCK_HEADER = 9,     // link, tick, type
    DEMO_BLOCK_STATES = 1,
    DEMO_BLOCK_CHAT = 2,
    DEMO_MAX_RIDERS = 256,     // a rider index is one byte
    DEMO_READ_AHEAD = 64,      // ticks read ahead of the clock
    DEMO_BLOCKS_PER_TICK = 128,
    DEMO_DEFAULT_START = 1792, // 14 s, when the header has no start tick
    DEMO_MAX_BACKUPS = 100,
    // The largest block a recorder writes: every rider's whole history.
    DEMO_MAX_BLOCK = DEMO_MAX_RIDERS * 128 * DEMO_ENTRY_BYTES,
    // Ticks beyond this (24 days of race clock) are no race's: a file that
    // holds them is damaged, and the clock arithmetic must stay in range.
    DEMO_MAX_TICK = 1 << 28,
    DEMO_MAX_LAPS = 1000000,
};

struct DemoRider {
    RiderIdentity rider;
    int slot;  // -1 until race_reset gives it one
};

// Per race: from start_recording to stop_recording.
struct DemoRecording {
    DataStream *file;
    uint32_t last_size;          // payload of the last block, for the next link
    int rider_of_slot[MAX_SLOTS];  // rank among the recorded riders, -1 not recorded
    int marks[MAX_SLOTS];        // records packed per slot: the mark bit cycles with it
    std::vector<uint8_t> block;  // the block being written; capacity kept
    std::string name;            // the data name being written ("@demos/default.zvdemo")
    bool time_trial;             // a time-trial lap: its name is fixed, never saved under another
};
extern DemoRecording demo_record;

// Per race: from open_playback to close_playback.
struct DemoPlayback {
    DataStream *file;
    int version;                 // 4, 5 or 6
    std::vector<DemoRider> riders;
    std::string track;
    int length_ticks, laps, start_tick;
    uint32_t body_offset;        // first block or frame
    uint32_t next_offset;        // the next block or frame to read
    uint32_t prev_size;          // payload of the block before next_offset
    int first_block_tick;        // -1 until read
    int tick_offset;             // added to recorded ticks (a time-trial ghost)
    int read_tick;               // the file has been read up to this tick
    int first_frame_tick;        // versions 4 and 5
    bool ended;                  // the body ended or broke: nothing more to read
    bool ghost;                  // a time-trial ghost: it starts when read
    std::string source;          // the name it was opened by, for messages
    std::string problem;         // why the body broke off (said once), empty while it is whole
};
extern DemoPlayback demo_play;

// Per process: settings and choices of the menus and the console.
struct DemoSettings {
    int backups;                 // demo_backups, 0..100
    std::string save_name;       // the pending name for the next stop_recording
    std::string playback_file;   // chosen demo; forgotten after race_reset
    std::string record_file;     // tools: record here instead of the default with backups
    bool accurate_skip;
};
extern DemoSettings demo_settings;

// Record file of a race ("@demos/default.zvdemo" after rotating the
// backups) or of a time-trial lap ("@<track>/lastlap.zvdemo"). Writes the
// header at once. False when the file cannot be created (nothing recorded).
bool start_recording(bool time_trial);
// On ticks that are a multiple of 4 (or forced) packs each recorded bike into
// its history; on multiples of 16 (or forced) writes one block of what is new.
void record_tick(bool force);
void record_chat(const char *text);
// Closes the record file; a pending save name (a race recording only) moves
// it to "@demos/" + that name.
void stop_recording();
bool recording();
// The data name of the recording in progress ("" when none).
const std::string &demo_record_name();
// Where the last recording that stop_recording closed was left: its save
// name, or its own name when it was not (or could not be) moved. "" before
// the first.
const std::string &last_recording_name();

// Opens `name` (a data name or path) for playback: header, track, riders.
// False on a missing or malformed file (nothing left open); the reason is
// then in demo_open_problem.
bool open_playback(const char *name);
// Why the last open_playback failed; empty after a success.
extern std::string demo_open_problem;
void close_playback();
// Reads ahead of the clock into the replayed slots' histories.
void playback_tick();
// Whether a demo (a data name or path) can be opened for reading.
bool demo_exists(const char *name);
// Copies a demo byte for byte; false when either file fails (the target may
// then hold part of the source).
bool copy_demo_file(const char *from, const char *to);
// Backups: default NN moves to NN+1, then default to default00.
void rotate_demo_backups(int backups);
// Skips a played-back demo by `seconds` (negative rewinds). False when not
// allowed (not every bike replayed, recording) or the seek failed.
bool skip_replay(double seconds);
