// Sound tables: recorded firing cycles indexed by engine speed (rows) and
// load (columns), the two built-in tables, the table files with their PCM
// sample files, and the per-process lists that share them by name.
#pragma once
#include <string>
#include <vector>

struct SoundCell {
    const float *samples;  // in [-1, 1), shared by every cell naming the same file
    int sample_count;
    int cycle_count;       // firing cycles the recording holds, >= 1
    std::vector<int> remap;  // cycle order, each entry in 0..cycle_count-1; empty = in turn
    float row_key;         // rpm
    float column_key;      // load 0..1
};

struct SoundTable {
    std::string name;
    int rows, columns;
    std::vector<SoundCell> cells;  // row-major
};

constexpr int SOUND_TABLE_MAX_CELLS = 1024;
constexpr int SOUND_REMAP_MAX = 4096;
// Samples in one PCM file: grain positions count in 1/1024 sample in 32 bits.
constexpr int SOUND_SAMPLE_MAX = 1 << 21;

// The built-in tables "default_four_stroke" and "default_two_stroke": one row,
// two one-cycle cells of 1024 samples (load 0 and 1). Built on first use.
const SoundTable *default_four_stroke_table();
const SoundTable *default_two_stroke_table();

// The table of that file name: from the list, else read and kept. Null on
// any failure, with the console messages posted ("Error reading '...'").
const SoundTable *find_sound_table(const char *name);

// Reads a sound table file into `table` without posting or keeping it;
// false on failure, `message` holding what the console would show (lines
// joined with "\n"). Sample files go through the shared cache.
bool read_sound_table(const char *name, SoundTable *table, std::string *message);

// Forgets every table and sample file read (the built-in ones stay). Tests
// and fuzzing only: no engine sound may still point at them.
void forget_sound_tables();
