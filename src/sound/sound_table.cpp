// Sound tables and PCM sample files, read once and shared by name.
#include "sound/sound_table.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "data/stream.h"
#include "platform/message_log.h"

namespace {

// Per process: tables and sample files by name; never reloaded.
std::vector<std::unique_ptr<SoundTable>> table_list;
// Cells hold raw pointers into these vectors. A sample file therefore has to outlive every table
// naming it, and forget_sound_tables clears both lists together.
std::map<std::string, std::unique_ptr<std::vector<float>>> sample_cache;

enum { BUILTIN_SAMPLES = 1024 };

// Index 0 of each array is the zero-load wave and index 1 the full-load wave. The tables point
// into these arrays, so both live in one object.
struct BuiltinTables {
    std::vector<float> four[2], two[2];  // zero load, full load
    SoundTable four_stroke, two_stroke;
};

void builtin_cells(SoundTable *table, const char *name, const std::vector<float> cells[2])
{
    table->name = name;
    table->rows = 1;
    table->columns = 2;
    for (int c = 0; c < 2; c++)
        table->cells.push_back(SoundCell{cells[c].data(), (int)cells[c].size(), 1, {}, 0.0f, (float)c});
}

const BuiltinTables &builtin()
{
    // The lambda runs once on first call. The object is never deleted, so pointers returned by the
    // default table functions stay valid for the process.
    static const BuiltinTables *tables = [] {
        BuiltinTables *t = new BuiltinTables;
        for (int c = 0; c < 2; c++) {
            t->four[c].resize(BUILTIN_SAMPLES);
            t->two[c].resize(BUILTIN_SAMPLES);
        }
        for (int i = 0; i < BUILTIN_SAMPLES; i++) {
            // i / 1023 makes x run from 0 at the first sample to exactly 1 at the last.
            double x = i / 1023.0;
            // In the first quarter, sin(16πx) completes two periods under an envelope falling
            // linearly from 1 to 0; after that it is 0.
            double burst = x < 0.25 ? sin(16 * M_PI * x) * (1 - 4 * x) : 0;
            // The rectified-sine part lies in -0.25..0.25, with the burst added on top.
            double four = 0.5 * (fabs(sin(3 * M_PI * x + 0.5246)) - 0.5) + burst;
            // One period of sin(8πx) fits the first quarter under the same falling envelope; the
            // rest of the cycle is silent.
            double two = x < 0.25 ? sin(8 * M_PI * x) * (1 - 4 * x) : 0;
            t->four[1][(size_t)i] = (float)four;
            // Each zero-load cell is its full-load wave at a quarter of the amplitude.
            t->four[0][(size_t)i] = (float)(0.25 * four);
            t->two[1][(size_t)i] = (float)two;
            t->two[0][(size_t)i] = (float)(0.25 * two);
        }
        builtin_cells(&t->four_stroke, "default_four_stroke", t->four);
        builtin_cells(&t->two_stroke, "default_two_stroke", t->two);
        return t;
    }();
    return *tables;
}

// The samples of a raw signed 16-bit little-endian file, cached by path.
const std::vector<float> *load_samples(const char *path)
{
    // The cache is keyed by the path text. Failures are not cached, so a missing file is tried
    // again on every request.
    auto found = sample_cache.find(path);
    if (found != sample_cache.end())
        return found->second.get();
    DataStream *stream = stream_open(path, "r");
    if (!stream)
        return nullptr;
    std::string bytes;
    bool whole = stream_read_rest(stream, (size_t)SOUND_SAMPLE_MAX * 2, &bytes);
    stream_close(stream);
    // Input the stream doesn't return whole within SOUND_SAMPLE_MAX samples, or shorter than one
    // sample, is refused.
    if (!whole || bytes.size() < 2)
        return nullptr;
    // An odd trailing byte is dropped: 5 bytes give 2 samples.
    auto samples = std::make_unique<std::vector<float>>(bytes.size() / 2);
    for (size_t k = 0; k < samples->size(); k++) {
        // Little-endian: bytes 00 80 give -32768, which becomes -1.0; ff 7f give 32767, which
        // becomes about 0.99997. Samples thus stay in [-1, 1).
        int16_t v = (int16_t)((uint8_t)bytes[2 * k] | (uint8_t)bytes[2 * k + 1] << 8);
        (*samples)[k] = v / 32768.0f;
    }
    const std::vector<float> *kept = samples.get();
    sample_cache.emplace(path, std::move(samples));
    return kept;
}

void add_line(std::string *message, const std::string &line)
{
    // Lines are joined by "\n", with none at the start or end.
    if (!message->empty())
        *message += "\n";
    *message += line;
}

std::string formatted(const char *pattern, int a, int b, const char *text)
{
    char line[700];
    // Output longer than 699 characters is cut off. Callers limit the path with %.512s.
    snprintf(line, sizeof line, pattern, a, b, text);
    return line;
}

bool read_table_body(DataStream *s, SoundTable *table, std::string *message)
{
    int rows = 0, columns = 0;
    if (stream_scanf(s, "SOUNDTABLE %d %d", &rows, &columns) != 2)
        return false;
    // Testing columns against MAX / rows keeps rows * columns at or under 1024 without
    // multiplying. For example, 32 rows and 33 columns fail because 33 > 1024 / 32.
    if (rows < 1 || columns < 1 || rows > SOUND_TABLE_MAX_CELLS || columns > SOUND_TABLE_MAX_CELLS / rows)
        return false;
    table->rows = rows;
    table->columns = columns;
    table->cells.assign((size_t)rows * (size_t)columns, SoundCell{nullptr, 0, 1, {}, 0, 0});
    std::vector<float> row_keys((size_t)rows), column_keys((size_t)columns);
    // All row keys come first, then all column keys, then the cells in row-major order. A
    // non-finite key fails the whole table.
    for (float &key : row_keys)
        if (stream_scanf(s, "%f", &key) != 1 || !std::isfinite(key))
            return false;
    for (float &key : column_keys)
        if (stream_scanf(s, "%f", &key) != 1 || !std::isfinite(key))
            return false;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < columns; c++) {
            SoundCell &cell = table->cells[(size_t)(r * columns + c)];
            cell.row_key = row_keys[(size_t)r];
            cell.column_key = column_keys[(size_t)c];
            // A cell's remap list ends at -1. Other negative entries are kept here and wrapped
            // into range below.
            for (;;) {
                int entry = 0;
                if (stream_scanf(s, "%d", &entry) != 1) {
                    add_line(message, formatted("(%d, %d) Bad remap entry", r, c, ""));
                    return false;
                }
                if (entry == -1)
                    break;
                // An over-long remap fails with no cell line; only the general "Error reading"
                // line that read_sound_table adds describes it.
                if (cell.remap.size() >= SOUND_REMAP_MAX)
                    return false;
                cell.remap.push_back(entry);
            }
            float cycles = 0;
            char path[1024];
            if (stream_scanf(s, "%f %1023s", &cycles, path) != 2)
                return false;
            // A recording holds at least one cycle: the remap and the grain
            // positions divide by the count.
            if (!(cycles >= 1 && cycles <= SOUND_SAMPLE_MAX))
                return false;
            // A fractional count is truncated: 2.7 cycles become 2.
            cell.cycle_count = (int)cycles;
            for (int &entry : cell.remap) {
                // The % result takes the sign of the entry, hence the correction. With 2 cycles, 7
                // becomes 1 and -3 becomes -1, then 1.
                entry %= cell.cycle_count;
                if (entry < 0)
                    entry += cell.cycle_count;
            }
            // The path is used exactly as read from the table file. Cells naming the same path
            // share one cached vector.
            const std::vector<float> *samples = load_samples(path);
            if (!samples) {
                add_line(message, formatted("(%d, %d) Error reading '%.512s'", r, c, path));
                return false;
            }
            cell.samples = samples->data();
            cell.sample_count = (int)samples->size();
        }
    }
    return true;
}

}  // namespace

const SoundTable *default_four_stroke_table()
{
    return &builtin().four_stroke;
}

const SoundTable *default_two_stroke_table()
{
    return &builtin().two_stroke;
}

bool read_sound_table(const char *name, SoundTable *table, std::string *message)
{
    // The table is emptied first, so a reused SoundTable keeps nothing from an earlier read. A
    // failed read can leave it partly filled.
    message->clear();
    table->name = name;
    table->rows = table->columns = 0;
    table->cells.clear();
    DataStream *s = stream_open(name, "r");
    // read_table_body runs only when the file opened; a failed open simply counts as not ok.
    bool ok = s && read_table_body(s, table, message);
    if (s)
        stream_close(s);
    if (!ok) {
        char line[600];
        snprintf(line, sizeof line, "Error reading '%.512s'", name);
        // The file's own line is appended after any cell line. An example message is "(0, 1) Error
        // reading 'a.raw'" followed by "Error reading 'engine.tab'".
        add_line(message, line);
    }
    return ok;
}

const SoundTable *find_sound_table(const char *name)
{
    // Names match by exact text. Failed reads are not remembered, so a bad name is read and
    // reported again on each call.
    for (const auto &table : table_list)
        if (table->name == name)
            return table.get();
    auto table = std::make_unique<SoundTable>();
    std::string message;
    if (!read_sound_table(name, table.get(), &message)) {
        size_t at = 0;
        // Each "\n"-separated line is posted on its own. The message always has at least the line
        // read_sound_table adds on failure.
        while (at <= message.size()) {
            size_t end = message.find('\n', at);
            if (end == std::string::npos)
                end = message.size();
            post_message(message.substr(at, end - at).c_str());
            at = end + 1;
        }
        return nullptr;
    }
    // The table is kept only after a successful read. unique_ptr keeps its address fixed as
    // table_list grows.
    table_list.push_back(std::move(table));
    return table_list.back().get();
}

void forget_sound_tables()
{
    table_list.clear();
    sample_cache.clear();
}
