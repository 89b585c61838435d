// The track's timing gates ("timing_gates"): starting positions, checkpoints
// and the first-lap and normal-lap sequences, read, written and looked up.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

enum {
    MAX_START_POSITIONS = 160,
    MAX_CHECKPOINTS = 256,
    MAX_LAP_ENTRIES = 256,
    GATE_NO_SEGMENT = 100000,  // added to a sequence entry: no new riding-line segment
};

struct StartPosition {
    float x, y, z;
    float heading;             // radians, -pi..pi
    int object;                // statue index of its starting-gate object, -1 when none
    std::string model, texture, shape;  // the object's files; empty = "null"
    int line;                  // of the file, for messages
};

struct Checkpoint {
    float x, y, z;             // centre
    float dx, dy, dz;          // direction; only dx and dz are used
    float radius;
    int line;                  // of the file, for messages
};

// Per track: replaced by read_timing_gates.
struct GateTables {
    std::vector<StartPosition> starts;
    std::vector<Checkpoint> checkpoints;  // empty when the timing is not active
    std::vector<int> sequence;            // first-lap entries, then normal-lap entries
    int first_lap;                        // F
    int normal_lap;                       // N
    int first_lap_plain;                  // F': entries below GATE_NO_SEGMENT
    int normal_lap_plain;                 // N'
};

// The loaded track's tables are track.gates (track/track.h).

// Default starting-gate object files.
extern const char *const START_GATE_MODEL;
extern const char *const START_GATE_TEXTURE;
extern const char *const START_GATE_SHAPE;

// Parses the data name (a missing file leaves the track without gates).
// Starting-gate objects are not placed here: the track loader places one per
// starting position and stores its index in `object`.
void read_timing_gates(const char *name);
// Writes the tables to the data name; posts "Can't open 'timing_gates'" and
// returns 0 when the file cannot be created.
int write_timing_gates(const char *name);
void clear_timing_gates();

// Parses a timing_gates text held in memory into `tables` (used by the reader).
void parse_timing_gates(GateTables *tables, const char *text, size_t size);

// Whether every starting position and checkpoint can be raced on a terrain
// of side `extent` whose heights lie in low..high: finite numbers, x and z on
// the terrain, heights and radii within reach. False with `problem` naming
// the line of `name` at fault.
bool timing_gates_fit_terrain(const GateTables &tables, float extent, float low, float high, const char *name,
                              std::string *problem);

// Sequence entry of position p (flag kept), or -1 without timing.
int gate_entry_at(int position);
// Checkpoint index of sequence position p (the flag removed), or -1 without timing.
int gate_at_position(int position);
