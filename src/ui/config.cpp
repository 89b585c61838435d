// The configuration file: one key table drives the reader and the writer.
#include "ui/config.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "data/file_index.h"
#include "data/search_path.h"
#include "data/replace_file.h"
#include "data/stream.h"
#include "platform/log.h"
#include "ui/menu_items.h"

namespace {

// Selects how read_row parses a value and how write_row prints it; kinds marked read only print
// nothing, so a rewritten file drops those keys.
enum ConfigKind {
    CONFIG_INT,        // a plain int field ("%d")
    CONFIG_REAL_FIELD, // a plain double field ("%f"), clamped to lo..hi
    CONFIG_TRACK,      // the start track's directory
    CONFIG_CHOICE,     // an item's option label
    CONFIG_REAL,       // a number item ("%f"), clamped to its range
    CONFIG_TEXT,       // a text item
    CONFIG_HISTORY,    // the remembered server names
    CONFIG_SETUP,      // the bike setup block (its own reader and writer)
    // A control binding: parsed by parse_binding and written as "(k)name" or "(low,high)axis".
    CONFIG_BINDING,
    CONFIG_USE_FBO,    // read only: also picks the rendering method
    CONFIG_IGNORED,    // read only: accepted, no effect
};

// One row per key, or per numbered family of keys (`count` > 1, the key a
// "%02d" format). Rows are in the writer's order.
struct ConfigKey {
    // Null only on the setup row: read_config_pair skips that row, and write_row prints it as one
    // block from setup_keys_text.
    const char *key;
    ConfigKind kind;
    // For a family, member i uses item + i. Only CONFIG_CHOICE applies that offset; CONFIG_HISTORY
    // uses i as the history slot.
    int item;                   // item, first item of a family, or binding
    // 1 for a single key. For a family, the number of keys the writer emits and the reader
    // accepts.
    int count;
    // Set only on CONFIG_INT rows; the other rows leave it null.
    int Settings::*int_field;
    // Set only on CONFIG_REAL_FIELD rows, which are also the only rows that use lo and hi.
    double Settings::*real_field;
    double lo, hi;
};

// The macros set each unused field to null or zero, so a row only carries what its kind reads.
#define INT_KEY(key, field) {key, CONFIG_INT, 0, 1, &Settings::field, nullptr, 0, 0}
#define REAL_KEY(key, field, lo, hi) {key, CONFIG_REAL_FIELD, 0, 1, nullptr, &Settings::field, lo, hi}
#define ITEM_KEY(key, kind, item) {key, kind, item, 1, nullptr, nullptr, 0, 0}
#define FAMILY_KEY(key, kind, item, count) {key, kind, item, count, nullptr, nullptr, 0, 0}
#define BINDING_KEY(key, binding) {key, CONFIG_BINDING, binding, 1, nullptr, nullptr, 0, 0}

// The reader takes the first row whose key matches, and the writer walks the rows top to bottom.
// Moving a row therefore changes the file's line order.
const ConfigKey config_keys[] = {
    INT_KEY("xres", xres),
    INT_KEY("yres", yres),
    INT_KEY("draw_fps", draw_fps),
    INT_KEY("draw_time", draw_time),
    INT_KEY("draw_ping", draw_ping),
    INT_KEY("spy", spy),
    ITEM_KEY("track", CONFIG_TRACK, ITEM_TRACK),
    ITEM_KEY("record", CONFIG_CHOICE, ITEM_RECORD_DEMO),
    ITEM_KEY("skill", CONFIG_CHOICE, ITEM_ROBOT_SKILL),
    ITEM_KEY("minutes", CONFIG_REAL, ITEM_MINUTES),
    ITEM_KEY("laps", CONFIG_REAL, ITEM_LAPS),
    FAMILY_KEY("slot%02d", CONFIG_CHOICE, ITEM_GATE_FIRST, GATE_ITEM_COUNT),
    ITEM_KEY("ghost_fade_distance", CONFIG_REAL, ITEM_GHOST_FADE_DISTANCE),
    ITEM_KEY("time_trial_abort", CONFIG_CHOICE, ITEM_TIME_TRIAL_ABORT),
    ITEM_KEY(nullptr, CONFIG_SETUP, 0),
    ITEM_KEY("video_mode", CONFIG_CHOICE, ITEM_VIDEO_MODE),
    ITEM_KEY("server_name", CONFIG_TEXT, ITEM_SERVER),
    FAMILY_KEY("server_name_hist%02d", CONFIG_HISTORY, 0, SERVER_HISTORY_COUNT),
    ITEM_KEY("ground_detail", CONFIG_REAL, ITEM_GROUND_DETAIL),
    ITEM_KEY("ground_texture_detail", CONFIG_REAL, ITEM_GROUND_TEXTURE_LEVELS),
    ITEM_KEY("ground_texture_dim", CONFIG_CHOICE, ITEM_GROUND_TEXTURE_RESOLUTION),
    ITEM_KEY("ground_mipmaps", CONFIG_CHOICE, ITEM_GROUND_MIPMAPS),
    ITEM_KEY("texture_compress", CONFIG_CHOICE, ITEM_COMPRESS_TEXTURES),
    ITEM_KEY("render_texture", CONFIG_CHOICE, ITEM_RENDER_METHOD),
    ITEM_KEY("use_shader", CONFIG_CHOICE, ITEM_USE_SHADER),
    ITEM_KEY("roost_density", CONFIG_REAL, ITEM_ROOST_DENSITY),
    ITEM_KEY("lens_flare", CONFIG_CHOICE, ITEM_LENS_FLARE),
    ITEM_KEY("reflections", CONFIG_CHOICE, ITEM_REFLECTIONS),
    ITEM_KEY("hide_rider", CONFIG_CHOICE, ITEM_HIDE_RIDER),
    ITEM_KEY("rigid_camera", CONFIG_CHOICE, ITEM_RIGID_CAMERA),
    ITEM_KEY("model_detail", CONFIG_REAL, ITEM_MODEL_DETAIL),
    ITEM_KEY("model_texture_detail", CONFIG_REAL, ITEM_MODEL_TEXTURE_DETAIL),
    ITEM_KEY("fov", CONFIG_REAL, ITEM_FIELD_OF_VIEW),
    ITEM_KEY("first_person_height", CONFIG_REAL, ITEM_FIRST_PERSON_HEIGHT),
    ITEM_KEY("first_person_angle", CONFIG_REAL, ITEM_FIRST_PERSON_ANGLE),
    ITEM_KEY("third_person_height", CONFIG_REAL, ITEM_THIRD_PERSON_HEIGHT),
    ITEM_KEY("third_person_distance", CONFIG_REAL, ITEM_THIRD_PERSON_DISTANCE),
    ITEM_KEY("volume", CONFIG_REAL, ITEM_VOLUME),
    ITEM_KEY("comp_volume", CONFIG_REAL, ITEM_COMPETITOR_VOLUME),
    ITEM_KEY("playback_mode", CONFIG_CHOICE, ITEM_PLAYBACK_MODE),
    INT_KEY("billboard_optimize_lookahead", billboard_lookahead),
    INT_KEY("message_lines", message_lines),
    INT_KEY("demo_backups", demo_backups),
    REAL_KEY("map_scale", map_scale, 0.125, 8),
    BINDING_KEY("throttle_key", BIND_THROTTLE),
    BINDING_KEY("front_brake_key", BIND_FRONT_BRAKE),
    BINDING_KEY("rear_brake_key", BIND_REAR_BRAKE),
    BINDING_KEY("left_key", BIND_LEFT),
    BINDING_KEY("right_key", BIND_RIGHT),
    BINDING_KEY("clutch_key", BIND_CLUTCH),
    BINDING_KEY("upshift_key", BIND_UPSHIFT),
    BINDING_KEY("downshift_key", BIND_DOWNSHIFT),
    BINDING_KEY("dab_key", BIND_SIT_DAB),
    BINDING_KEY("back_up_key", BIND_BACK_UP),
    BINDING_KEY("lean_forward_key", BIND_LEAN_FORWARD),
    BINDING_KEY("lean_backward_key", BIND_LEAN_BACKWARD),
    BINDING_KEY("pause_key", BIND_PAUSE),
    BINDING_KEY("step_key", BIND_STEP),
    BINDING_KEY("rewind_key", BIND_REWIND),
    BINDING_KEY("skip_key", BIND_SKIP),
    BINDING_KEY("prev_key", BIND_PREVIOUS_BIKE),
    BINDING_KEY("next_key", BIND_NEXT_BIKE),
    BINDING_KEY("console_key", BIND_CHAT),
    BINDING_KEY("screenshot_key", BIND_SCREENSHOT),
    ITEM_KEY("use_fbo", CONFIG_USE_FBO, ITEM_USE_FBO),
    ITEM_KEY("ground_texture_distance", CONFIG_IGNORED, 0),
};

// Longest start-track directory kept; real directory names are far shorter.
const size_t TRACK_NAME_LIMIT = 1023;
// A file bigger than this is no configuration we wrote.
const size_t CONFIG_FILE_LIMIT = 1 << 20;

// "%d": the leading integer after white space, saturated; false when there is none.
bool read_int(const char *value, int *out)
{
    errno = 0;
    char *end = nullptr;
    // strtoll skips leading white space and stops at the first non-digit. "12abc" gives 12, "abc"
    // gives false, and "99999999999" saturates to INT_MAX.
    long long v = strtoll(value, &end, 10);
    if (end == value)
        return false;
    *out = v < INT_MIN ? INT_MIN : (v > INT_MAX ? INT_MAX : (int)v);
    return true;
}

// "%f": the leading number; NaN counts as none.
bool read_real(const char *value, double *out)
{
    char *end = nullptr;
    // NaN is refused because both comparisons of a clamp are false for it, so it would pass lo..hi
    // unchanged. "inf" is accepted and clamps to hi.
    double v = strtod(value, &end);
    if (end == value || std::isnan(v))
        return false;
    *out = v;
    return true;
}

// Which member of a family the key names, or -1.
int family_index(const ConfigKey &row, const char *key)
{
    char name[64];
    for (int i = 0; i < row.count; i++) {
        // Formats each member name in turn and compares it, e.g. "slot%02d" with i = 3 gives
        // "slot03". The search is linear over count.
        snprintf(name, sizeof name, row.key, i);
        if (!strcmp(name, key))
            return i;
    }
    return -1;
}

void read_choice(Settings *s, int item, const char *value)
{
    // A negative result means the label is not one of the item's options, and the choice is left
    // as it was.
    int option = menu_find_option(s, item, value);
    if (option >= 0)
        s->choices[item] = option;
}

// index is the family member that matched, or 0 for a single key. Any value that fails to parse
// leaves the setting unchanged.
void read_row(Settings *s, const ConfigKey &row, int index, const char *value)
{
    switch (row.kind) {
    case CONFIG_INT:
        read_int(value, &(s->*row.int_field));
        break;
    case CONFIG_REAL_FIELD: {
        double v;
        if (read_real(value, &v))
            s->*row.real_field = v < row.lo ? row.lo : (v > row.hi ? row.hi : v);
        break;
    }
    case CONFIG_TRACK:
        s->track = std::string(value).substr(0, TRACK_NAME_LIMIT);
        break;
    case CONFIG_CHOICE:
        read_choice(s, row.item + index, value);
        break;
    case CONFIG_REAL: {
        double v;
        if (read_real(value, &v))
            menu_set_number(s, row.item, v);
        break;
    }
    case CONFIG_TEXT:
        // Truncated to the item's max_length rather than refused.
        s->texts[row.item] = std::string(value).substr(0, menu_item_defs[row.item].max_length);
        break;
    case CONFIG_HISTORY:
        // A value of 127 bytes or more is dropped, and the slot keeps its earlier name.
        if (strlen(value) < 127)
            s->server_history[index] = value;
        break;
    case CONFIG_BINDING:
        // parse_binding resets the binding first, so each line replaces the whole binding.
        parse_binding(value, &s->bindings[row.item]);
        break;
    case CONFIG_USE_FBO: {
        // Option 1 of use_fbo sets the render method to RENDER_HARDWARE_DIRECT, and any other
        // known option sets RENDER_HARDWARE_COPY. It competes with a "render_texture" line, and
        // the line read last wins.
        int option = menu_find_option(s, row.item, value);
        if (option >= 0) {
            s->choices[row.item] = option;
            s->choices[ITEM_RENDER_METHOD] = option == 1 ? RENDER_HARDWARE_DIRECT : RENDER_HARDWARE_COPY;
        }
        break;
    }
    // Setup keys were already offered to read_setup_key before the table search.
    case CONFIG_SETUP:
    case CONFIG_IGNORED:
        break;
    }
}

void append_line(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Formats into a 512-byte stack buffer first. When the text is longer, vsnprintf has returned the
// needed length n, so a second pass fills a string of n + 1 and trims the NUL. The copied va_list
// exists because the first pass consumes its list. A negative n appends nothing.
void append_line(std::string *out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n >= 0 && (size_t)n < sizeof small) {
        *out += small;
    } else if (n >= 0) {
        std::string big((size_t)n + 1, '\0');
        vsnprintf(big.data(), big.size(), format, args);
        big.resize((size_t)n);
        *out += big;
    }
    va_end(args);
}

// A family row emits count lines, keyN for each member. The setup row has a null key, formats "",
// and appends the setup block once.
void write_row(const Settings *s, const ConfigKey &row, std::string *out)
{
    char key[64];
    for (int i = 0; i < row.count; i++) {
        snprintf(key, sizeof key, row.key ? row.key : "", i);
        switch (row.kind) {
        case CONFIG_INT:
            append_line(out, "%s=%d\n", key, s->*row.int_field);
            break;
        case CONFIG_REAL_FIELD:
            append_line(out, "%s=%f\n", key, s->*row.real_field);
            break;
        case CONFIG_TRACK: {
            std::string dir = chosen_track(s);
            // When chosen_track yields no directory, the track read from the file is written back
            // unchanged.
            append_line(out, "%s=%s\n", key, (dir.empty() ? s->track : dir).c_str());
            break;
        }
        case CONFIG_CHOICE:
            append_line(out, "%s=%s\n", key, menu_choice_label(s, row.item + i).c_str());
            break;
        case CONFIG_REAL:
            // "%f" keeps six decimals, so 0.1234567 is written as 0.123457.
            append_line(out, "%s=%f\n", key, s->numbers[row.item]);
            break;
        case CONFIG_TEXT:
            append_line(out, "%s=%s\n", key, s->texts[row.item].c_str());
            break;
        case CONFIG_HISTORY:
            append_line(out, "%s=%s\n", key, s->server_history[i].c_str());
            break;
        case CONFIG_SETUP:
            *out += setup_keys_text(&s->setup);
            break;
        case CONFIG_BINDING: {
            const BindingSetting &b = s->bindings[row.item];
            // A key name wins over an axis. A binding with neither writes no line, so the next
            // read leaves that binding as it was.
            if (!b.key.empty())
                append_line(out, "%s=(k)%s\n", key, b.key.c_str());
            else if (!b.axis.empty())
                append_line(out, "%s=(%f,%f)%s\n", key, b.low, b.high, b.axis.c_str());
            break;
        }
        case CONFIG_USE_FBO:
        case CONFIG_IGNORED:
            break;
        }
    }
}

}  // namespace

void parse_binding(const char *value, BindingSetting *binding)
{
    // The same six characters isspace treats as space in the C locale.
    while (*value == ' ' || *value == '\t' || *value == '\r' || *value == '\n' || *value == '\v' || *value == '\f')
        value++;
    *binding = BindingSetting();
    float low, high;
    const char *close = strchr(value, ')');
    // The axis form needs a leading '(', a ')' and two non-NaN numbers. "(-1,1)stick" gives low
    // -1, high 1 and axis "stick" (the text after the first ')'). "(k)space" fails the scan
    // because "k" is no number, then loses its "(k)" below.
    if (value[0] == '(' && close && sscanf(value, "(%f,%f)", &low, &high) == 2 && !std::isnan(low) &&
        !std::isnan(high)) {
        binding->low = low;
        binding->high = high;
        binding->axis = close + 1;
        return;
    }
    if (!strncmp(value, "(k)", 3))
        value += 3;
    binding->key = value;
}

bool read_config_pair(Settings *s, const char *key, const char *value)
{
    // Setup keys come first, so a setup key that shares a name with a table key never reaches the
    // table.
    if (read_setup_key(&s->setup, key, value))
        return true;
    for (const ConfigKey &row : config_keys) {
        if (!row.key)
            continue;
        // For a family, the member position; for a single key, 0 on an exact match and -1
        // otherwise.
        int index = row.count > 1 ? family_index(row, key) : (strcmp(row.key, key) ? -1 : 0);
        if (index < 0)
            continue;
        read_row(s, row, index, value);
        return true;
    }
    return false;
}

void for_each_key_value(const std::string &text, void (*take)(void *context, const char *key, const char *value),
                        void *context)
{
    // Splits on '\n', and a last line without a newline is still read. Only the value loses
    // trailing CR and LF; the key is kept as written, so "a = b" gives key "a " and value " b".
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Values are text to the end of the line; a NUL would end them early anyway.
        line.resize(strlen(line.c_str()));
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.pop_back();
        line.resize(eq);
        take(context, line.c_str(), value.c_str());
    }
}

void read_config_text(Settings *s, const std::string &text)
{
    // The Settings pointer travels as the context, so a capture-less lambda can serve as the plain
    // function pointer.
    for_each_key_value(
        text, [](void *context, const char *key, const char *value) {
            read_config_pair((Settings *)context, key, value);
        },
        s);
}

bool read_config(Settings *s)
{
    DataStream *file = stream_open("@config", "r");
    if (!file)
        return false;
    std::string text;
    // False when the file is longer than the limit. The first CONFIG_FILE_LIMIT bytes are still
    // parsed.
    bool whole = stream_read_rest(file, CONFIG_FILE_LIMIT, &text);
    stream_close(file);
    if (!whole)
        vark_log("config: more than %u bytes, the rest ignored\n", (unsigned)CONFIG_FILE_LIMIT);
    // Lines are applied in file order, so for a key set twice the later line wins.
    read_config_text(s, text);
    return true;
}

std::string config_text(const Settings *s)
{
    std::string out;
    // Concatenates every row in table order; nothing is written to disk here.
    for (const ConfigKey &row : config_keys)
        write_row(s, row, &out);
    return out;
}

bool write_config(const Settings *s)
{
    std::string text = config_text(s);
    std::string error;
    // The error text is filled only on failure and is logged below.
    if (replace_file_bytes("@config", text.data(), text.size(), &error))
        return true;
    vark_log("config: %s; the previous file is kept\n", error.c_str());
    return false;
}
