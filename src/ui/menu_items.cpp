// The menu item table, the graphics presets and the shared settings record.
#include "ui/menu_items.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Filled by settings_defaults and then the configuration file; the menus, console and config code
// all share this one record.
Settings settings;

namespace {

const char *const no_yes[] = {"No", "Yes"};
const char *const skills[] = {"Novice", "Amateur", "Expert"};
const char *const playback_modes[] = {"Playback Only", "Race Against"};
const char *const render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                      "Shaders/Direct"};
const char *const compress_modes[] = {"No", "Yes", "Always"};
const char *const texture_sizes[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
const char *const gate_kinds[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};

// The option count comes from sizeof, so opts must be a real array and not a pointer. LIST items
// carry no options: menu_option_count substitutes the track and video mode lists for them.
#define CHOICE(label, def, opts) {label, MENU_ITEM_CHOICE, def, 0, 0, 0, opts, (int)(sizeof opts / sizeof *opts), 0, nullptr}
#define LIST(label) {label, MENU_ITEM_CHOICE, 0, 0, 0, 0, nullptr, 0, 0, nullptr}
#define NUMBER(label, def, step, lo, hi) {label, MENU_ITEM_NUMBER, def, step, lo, hi, nullptr, 0, 0, nullptr}
#define TEXT(label, length) {label, MENU_ITEM_TEXT, 0, 0, 0, 0, nullptr, 0, length, nullptr}
#define BIND(label, key) {label, MENU_ITEM_BINDING, 0, 0, 0, 0, nullptr, 0, 0, key}
// #n stringizes the number, so GATE(18, ...) is labelled "Gate 18".
#define GATE(n, def) CHOICE("Gate " #n, def, gate_kinds)

}  // namespace

// Entries must stay in MenuItem enum order, since items index this table directly. Gates 18, 19
// and 21–23 default to robots, gate 20 to a human, and the rest to empty.
const MenuItemDef menu_item_defs[MENU_ITEM_COUNT] = {
    CHOICE("Robot Skill", 0, skills),
    NUMBER("Laps", 5, 1, 0, 50),
    NUMBER("Minutes", 0, 1, 0, 60),
    CHOICE("Record Demo", 0, no_yes),
    CHOICE("Backing Up Aborts Attempt", 1, no_yes),
    CHOICE("Rigid 3rd person camera", 0, no_yes),
    NUMBER("3rd Person Distance", 10, 1, 5, 40),
    NUMBER("3rd Person Height", 5, 1, 0, 20),
    NUMBER("Field Of View", 110, 1, 10, 170),
    NUMBER("1st Person Angle", 0, 1, 0, 40),
    NUMBER("1st Person Height", 0, 0.03125, 0, 1),
    CHOICE("Hide 1st Person Rider", 0, no_yes),
    NUMBER("Volume", 10, 1, 0, 10),
    NUMBER("Competitor Volume", 8, 1, 0, 10),
    NUMBER("Ghost Fade Distance", 10, 1, 0, 40),
    CHOICE("Playback Mode", 0, playback_modes),
    CHOICE("Terrain Rendering Method", RENDER_HARDWARE_DIRECT, render_methods),
    CHOICE("Use Shader Programs", 1, no_yes),
    CHOICE("Use Framebuffer Objects", 1, no_yes),
    CHOICE("Enable Ground Mipmaps", 1, no_yes),
    CHOICE("Compress Textures", 1, compress_modes),
    CHOICE("Ground Texture Resolution", 2, texture_sizes),
    NUMBER("Ground Texture Levels", 9, 1, 0, 10),
    NUMBER("Ground Geometric Detail", 50, 1, 0, 100),
    NUMBER("Model Geometric Detail", 50, 1, 0, 100),
    NUMBER("Model Texture Detail", 9, 1, 0, 10),
    NUMBER("Roost Density", 250, 10, 0, 1000),
    CHOICE("Enable Lens Flares", 1, no_yes),
    CHOICE("Enable Reflections", 1, no_yes),
    GATE(1, 0), GATE(2, 0), GATE(3, 0), GATE(4, 0), GATE(5, 0), GATE(6, 0), GATE(7, 0), GATE(8, 0),
    GATE(9, 0), GATE(10, 0), GATE(11, 0), GATE(12, 0), GATE(13, 0), GATE(14, 0), GATE(15, 0), GATE(16, 0),
    GATE(17, 0), GATE(18, GATE_ROBOT), GATE(19, GATE_ROBOT), GATE(20, GATE_HUMAN), GATE(21, GATE_ROBOT),
    GATE(22, GATE_ROBOT), GATE(23, GATE_ROBOT), GATE(24, 0), GATE(25, 0), GATE(26, 0), GATE(27, 0),
    GATE(28, 0), GATE(29, 0), GATE(30, 0), GATE(31, 0), GATE(32, 0), GATE(33, 0), GATE(34, 0), GATE(35, 0),
    GATE(36, 0), GATE(37, 0), GATE(38, 0), GATE(39, 0), GATE(40, 0),
    LIST("Track"),
    LIST("Video Mode"),
    TEXT("Server", 127),
    BIND("Throttle", "x"),
    BIND("Front Brake", "c"),
    BIND("Rear Brake", "v"),
    BIND("Left", "left"),
    BIND("Right", "right"),
    BIND("Clutch", "z"),
    BIND("Upshift", "up"),
    BIND("Downshift", "down"),
    BIND("Sit/Dab", "right ctrl"),
    BIND("Back up", "b"),
    BIND("Lean Forward", "n"),
    BIND("Lean Backward", "m"),
    BIND("Pause", "pause"),
    BIND("Step", "."),
    BIND("Rewind", "\\"),
    BIND("Skip", "/"),
    BIND("Previous Bike", "["),
    BIND("Next Bike", "]"),
    BIND("Chat", "t"),
    BIND("Screenshot", "s"),
};

// Position k here pairs with values[k] of every preset.
const int preset_items[PRESET_ITEM_COUNT] = {
    ITEM_RENDER_METHOD, ITEM_USE_SHADER,   ITEM_GROUND_MIPMAPS, ITEM_COMPRESS_TEXTURES,
    ITEM_GROUND_TEXTURE_RESOLUTION, ITEM_GROUND_TEXTURE_LEVELS, ITEM_GROUND_DETAIL, ITEM_MODEL_DETAIL,
    ITEM_MODEL_TEXTURE_DETAIL, ITEM_ROOST_DENSITY, ITEM_LENS_FLARE, ITEM_REFLECTIONS,
};

// Values follow preset_items; choice items hold option indices. For example, Compatibility's 1 for
// Ground Texture Resolution selects "64x64", and its 0 for Compress Textures selects "No".
const GraphicsPreset graphics_presets[GRAPHICS_PRESET_COUNT] = {
    {"Use Compatibility Settings", "Compatibility", {RENDER_SOFTWARE, 1, 1, 0, 1, 9, 70, 50, 9, 1000, 1, 1}},
    {"Use High FPS Settings", "High FPS", {RENDER_HARDWARE_DIRECT, 0, 1, 1, 1, 7, 50, 25, 7, 0, 0, 0}},
    {"Use Normal Settings", "Normal", {RENDER_SHADERS_DIRECT, 1, 1, 1, 2, 9, 70, 50, 9, 1000, 1, 1}},
    {"Use High Detail Settings", "High Detail", {RENDER_SHADERS_DIRECT, 1, 1, 0, 3, 10, 90, 75, 10, 1000, 1, 1}},
};

BindingSetting default_binding(int binding)
{
    // Only the key is set; the axis stays empty with range 0..1.
    BindingSetting b;
    b.key = menu_item_defs[ITEM_BINDING_FIRST + binding].default_key;
    return b;
}

void settings_defaults(Settings *s)
{
    for (int i = 0; i < MENU_ITEM_COUNT; i++) {
        const MenuItemDef &d = menu_item_defs[i];
        // Each item gets a default only in the field its kind uses; the other fields are 0 or
        // empty.
        s->numbers[i] = d.kind == MENU_ITEM_NUMBER ? d.default_value : 0;
        s->choices[i] = d.kind == MENU_ITEM_CHOICE ? (int)d.default_value : 0;
        s->texts[i].clear();
    }
    s->texts[ITEM_SERVER] = "localhost";
    for (int b = 0; b < BINDING_COUNT; b++)
        s->bindings[b] = default_binding(b);
    bike_setup_defaults(&s->setup);
    apply_stability(&s->setup, (int)s->setup.numbers[SETUP_STABILITY]);
    // Only filled when empty, so a list already built at start-up survives a reset to defaults.
    if (s->video_modes.empty())
        s->video_modes = {"Default Fullscreen", "Windowed"};
    s->xres = 640;
    s->yres = 480;
    s->draw_fps = 0;
    s->draw_time = 0;
    s->draw_ping = 1;
    s->spy = 0;
    s->track = "rabbithill";
    for (std::string &h : s->server_history)
        h.clear();
    s->billboard_lookahead = 8;
    s->message_lines = 5;
    s->demo_backups = 0;
    s->map_scale = 1;
    // Before ui_set_lists has filled track_dirs, this finds nothing and the Track choice stays 0.
    choose_track(s, s->track.c_str());
}

int menu_option_count(const Settings *s, int item)
{
    if (item == ITEM_TRACK)
        return (int)s->track_names.size();
    if (item == ITEM_VIDEO_MODE)
        return (int)s->video_modes.size();
    // Number, text and binding items have no options, so the count is 0.
    return menu_item_defs[item].kind == MENU_ITEM_CHOICE ? menu_item_defs[item].option_count : 0;
}

std::string menu_option_label(const Settings *s, int item, int option)
{
    // The range check also covers an empty runtime list, which makes every option "".
    if (option < 0 || option >= menu_option_count(s, item))
        return "";
    if (item == ITEM_TRACK)
        return s->track_names[option];
    if (item == ITEM_VIDEO_MODE)
        return s->video_modes[option];
    return menu_item_defs[item].options[option];
}

std::string menu_choice_label(const Settings *s, int item)
{
    return menu_option_label(s, item, s->choices[item]);
}

int menu_find_option(const Settings *s, int item, const char *label)
{
    int n = menu_option_count(s, item);
    // Exact comparison, so the first option with that label wins.
    for (int i = 0; i < n; i++)
        if (menu_option_label(s, item, i) == label)
            return i;
    return -1;
}

void menu_set_number(Settings *s, int item, double value)
{
    const MenuItemDef &d = menu_item_defs[item];
    // Checked first: NaN fails both comparisons below and would otherwise be stored as is;
    // infinities clamp like any other value.
    if (std::isnan(value))
        return;
    s->numbers[item] = value < d.min ? d.min : (value > d.max ? d.max : value);
}

void menu_step_number(Settings *s, int item, int direction)
{
    // For example, Field Of View at 170 stepped +1 becomes 171, then clamps back to 170.
    menu_set_number(s, item, s->numbers[item] + direction * menu_item_defs[item].step);
}

void menu_step_choice(Settings *s, int item, int direction)
{
    int n = menu_option_count(s, item);
    if (n <= 0)
        return;
    // The double modulo wraps negative values too: choice 0, direction -1, n 3 gives (-1 % 3 + 3)
    // % 3 = 2.
    s->choices[item] = ((s->choices[item] + direction) % n + n) % n;
}

// Decimals (0..3) that show x to within rounding noise; 3 when more would be needed.
static int decimals_of(double x)
{
    // Scales by 10 per pass and stops once the value is within 1e-4 of a whole number. For
    // 0.03125: 0.03125, 0.3125 and 3.125 all fail, so 3.
    double scaled = std::fabs(x);
    for (int d = 0; d < 3; d++, scaled *= 10)
        if (std::fabs(scaled - std::round(scaled)) < 1e-4)
            return d;
    return 3;
}

std::string format_item_number(double value, double step, double min)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
    // The most decimals any of the three needs. For example, step 0.03125 with value 0.5 gives
    // "0.500", while step 1, min 5 and value 10 give "10".
    int decimals = std::max({decimals_of(step), decimals_of(min), decimals_of(value)});
    char text[64];
    snprintf(text, sizeof text, "%.*f", decimals, value);
    // "-0" of a value a hair below zero reads as a sign error.
    if (!strcmp(text, "-0") || !strcmp(text, "-0.0") || !strcmp(text, "-0.00") || !strcmp(text, "-0.000"))
        return text + 1;
    return text;
}

bool slider_value(const MenuItemDef &def, double x, double x0, double x1, double *value)
{
    // Accepts x up to 15 pixels past either end and rejects a zero-width track or a non-positive
    // step. Roost Density (0..1000, step 10) on x0 100, x1 300 at x 150: 0.25 × 1000 / 10 = 25
    // steps, so 250.
    if (x < x0 - 15 || x > x1 + 15 || x1 <= x0 || def.step <= 0)
        return false;
    double v = def.min + std::round((x - x0) / (x1 - x0) * (def.max - def.min) / def.step) * def.step;
    *value = v < def.min ? def.min : (v > def.max ? def.max : v);
    return true;
}

void apply_graphics_preset(Settings *s, int preset)
{
    for (int k = 0; k < PRESET_ITEM_COUNT; k++) {
        int item = preset_items[k];
        double v = graphics_presets[preset].values[k];
        // Choice items take the value truncated to an option index; all others take it as a
        // number.
        if (menu_item_defs[item].kind == MENU_ITEM_CHOICE)
            s->choices[item] = (int)v;
        else
            s->numbers[item] = v;
    }
}

int current_graphics_preset(const Settings *s)
{
    // Normal first: it is the one most set-ups match.
    static const int order[] = {PRESET_NORMAL, PRESET_HIGH_FPS, PRESET_COMPATIBILITY, PRESET_HIGH_DETAIL};
    // The order is fixed and the first preset whose twelve values all match exactly is returned,
    // so only one name is ever reported.
    for (int preset : order) {
        bool all = true;
        for (int k = 0; k < PRESET_ITEM_COUNT && all; k++) {
            int item = preset_items[k];
            double v = graphics_presets[preset].values[k];
            all = menu_item_defs[item].kind == MENU_ITEM_CHOICE ? s->choices[item] == (int)v : s->numbers[item] == v;
        }
        if (all)
            return preset;
    }
    return -1;
}

std::string current_settings_text(const Settings *s)
{
    int preset = current_graphics_preset(s);
    return std::string("Current Settings: ") + (preset < 0 ? "Custom" : graphics_presets[preset].name);
}

void gate_line_up(const Settings *s, int line_up[160])
{
    // Only the first 40 slots come from the gate items; slots 40 to 159 are always 0.
    for (int i = 0; i < 160; i++)
        line_up[i] = i < GATE_ITEM_COUNT ? s->choices[ITEM_GATE_FIRST + i] : 0;
}

std::string chosen_track(const Settings *s)
{
    int c = s->choices[ITEM_TRACK];
    // "" when the choice is out of range, which includes any choice while the list is empty.
    return c >= 0 && c < (int)s->track_dirs.size() ? s->track_dirs[c] : "";
}

bool choose_track(Settings *s, const char *dir)
{
    // First matching directory wins; on no match, ITEM_TRACK keeps its current choice.
    for (size_t i = 0; i < s->track_dirs.size(); i++)
        if (s->track_dirs[i] == dir) {
            s->choices[ITEM_TRACK] = (int)i;
            return true;
        }
    return false;
}
