// The menu items: every setting the menus edit, with its kind, default,
// step, range and options, the control bindings with their default keys,
// and the one record of current values that the menus, the configuration
// file and the console share. The bike setup items live in bike_setup.h and
// are held here as one member.
#pragma once
#include <string>
#include <vector>

#include "ui/bike_setup.h"

enum MenuItemKind { MENU_ITEM_CHOICE, MENU_ITEM_NUMBER, MENU_ITEM_TEXT, MENU_ITEM_BINDING };

enum { GATE_ITEM_COUNT = 40, BINDING_COUNT = 20, SERVER_HISTORY_COUNT = 16 };

// Items in table order.
enum MenuItem {
    ITEM_ROBOT_SKILL, ITEM_LAPS, ITEM_MINUTES, ITEM_RECORD_DEMO, ITEM_TIME_TRIAL_ABORT,
    ITEM_RIGID_CAMERA, ITEM_THIRD_PERSON_DISTANCE, ITEM_THIRD_PERSON_HEIGHT, ITEM_FIELD_OF_VIEW,
    ITEM_FIRST_PERSON_ANGLE, ITEM_FIRST_PERSON_HEIGHT, ITEM_HIDE_RIDER, ITEM_VOLUME, ITEM_COMPETITOR_VOLUME,
    ITEM_GHOST_FADE_DISTANCE, ITEM_PLAYBACK_MODE, ITEM_RENDER_METHOD, ITEM_USE_SHADER, ITEM_USE_FBO,
    ITEM_GROUND_MIPMAPS, ITEM_COMPRESS_TEXTURES, ITEM_GROUND_TEXTURE_RESOLUTION, ITEM_GROUND_TEXTURE_LEVELS,
    ITEM_GROUND_DETAIL, ITEM_MODEL_DETAIL, ITEM_MODEL_TEXTURE_DETAIL, ITEM_ROOST_DENSITY, ITEM_LENS_FLARE,
    ITEM_REFLECTIONS,
    ITEM_GATE_FIRST,                                  // "Gate 1" .. "Gate 40"
    ITEM_TRACK = ITEM_GATE_FIRST + GATE_ITEM_COUNT,   // options: the track list
    ITEM_VIDEO_MODE,                                  // options: the video modes
    ITEM_SERVER,
    ITEM_BINDING_FIRST,                               // "Throttle" .. "Screenshot"
    MENU_ITEM_COUNT = ITEM_BINDING_FIRST + BINDING_COUNT
};

// Bindings in the order of their table (and of the configuration writer).
enum Binding {
    BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT, BIND_RIGHT, BIND_CLUTCH, BIND_UPSHIFT,
    BIND_DOWNSHIFT, BIND_SIT_DAB, BIND_BACK_UP, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD, BIND_PAUSE, BIND_STEP,
    BIND_REWIND, BIND_SKIP, BIND_PREVIOUS_BIKE, BIND_NEXT_BIKE, BIND_CHAT, BIND_SCREENSHOT
};

// Options of the rendering method, gate and skill items by index.
enum { RENDER_SOFTWARE, RENDER_HARDWARE_COPY, RENDER_HARDWARE_DIRECT, RENDER_SHADERS_COPY, RENDER_SHADERS_DIRECT };
enum { GATE_EMPTY, GATE_HUMAN, GATE_ROBOT, GATE_ROBOT_2_STROKE, GATE_ROBOT_4_STROKE };

struct MenuItemDef {
    const char *label;
    MenuItemKind kind;
    double default_value;       // number: the value; choice: the option index
    double step, min, max;      // numbers only
    const char *const *options; // fixed choices; null for the track and video mode lists
    int option_count;
    int max_length;             // text only
    const char *default_key;    // bindings: the default key's input name
};
extern const MenuItemDef menu_item_defs[MENU_ITEM_COUNT];

// A control binding as the configuration stores it: a key name, or an axis
// name with the range of raw ÷ 32768 that maps onto 0..1. The main loop
// resolves the names to codes and axis handles when it binds the inputs.
struct BindingSetting {
    std::string key;            // empty: no key
    std::string axis;           // empty: no axis
    double low = 0, high = 1;
};

enum { GRAPHICS_PRESET_COUNT = 4, PRESET_ITEM_COUNT = 12 };
enum { PRESET_COMPATIBILITY, PRESET_HIGH_FPS, PRESET_NORMAL, PRESET_HIGH_DETAIL };

struct GraphicsPreset {
    const char *button;         // "Use ... Settings"
    const char *name;           // as "Current Settings: %s" shows it
    double values[PRESET_ITEM_COUNT];  // choices as option indices
};
extern const int preset_items[PRESET_ITEM_COUNT];
extern const GraphicsPreset graphics_presets[GRAPHICS_PRESET_COUNT];

// Per process: the current value of every item, from start-up to shutdown.
// The menus edit it, the configuration file reads and writes it, the console
// changes some of it.
struct Settings {
    double numbers[MENU_ITEM_COUNT];
    int choices[MENU_ITEM_COUNT];
    std::string texts[MENU_ITEM_COUNT];
    BindingSetting bindings[BINDING_COUNT];
    BikeSetupItems setup;

    // Option lists that are built at start-up.
    std::vector<std::string> track_dirs;    // the "Track" item's directories ...
    std::vector<std::string> track_names;   // ... and the labels it shows
    std::vector<std::string> video_modes;   // "Default Fullscreen", "Windowed", "%dx%d"...

    // Plain values without a menu item.
    int xres, yres;
    int draw_fps, draw_time, draw_ping, spy;
    std::string track;          // start track directory until the track list exists
    std::string server_history[SERVER_HISTORY_COUNT];
    int billboard_lookahead, message_lines, demo_backups;
    double map_scale;           // 0.125..8
};
extern Settings settings;

// Every item at its default; the bike setup at its defaults with the
// stability rule applied; the Graphics Compatibility preset is not applied.
void settings_defaults(Settings *s);

// The binding's default key ("x" for "Throttle").
BindingSetting default_binding(int binding);

int menu_option_count(const Settings *s, int item);
// "" when out of range.
std::string menu_option_label(const Settings *s, int item, int option);
std::string menu_choice_label(const Settings *s, int item);
// Option index of an exact label, -1 when none.
int menu_find_option(const Settings *s, int item, const char *label);

// Clamped to the item's range; NaN leaves the value.
void menu_set_number(Settings *s, int item, double value);
// One step up (+1) or down (-1), clamped.
void menu_step_number(Settings *s, int item, int direction);
// Next (+1) or previous (-1) option, wrapping at both ends.
void menu_step_choice(Settings *s, int item, int direction);
// A number item's value as the menus show it: whole numbers without
// decimals ("5"), others with as many as the item's step, its minimum and
// the value itself need, at most three ("0.33", "7.500", "2.5").
std::string format_item_number(double value, double step, double min);
// The value under pointer x on a slider track from x0 to x1 (pixels), or
// false when x lies more than 15 pixels outside it.
bool slider_value(const MenuItemDef &def, double x, double x0, double x1, double *value);

// Sets the twelve items of a preset.
void apply_graphics_preset(Settings *s, int preset);
// The preset all twelve items equal, or -1 (custom).
int current_graphics_preset(const Settings *s);
// "Current Settings: Normal" ... or "Current Settings: Custom".
std::string current_settings_text(const Settings *s);

// Line-up kinds (160) from the 40 gate items: 0 empty, 1 human, 2 robot,
// 3 robot on a "125", 4 robot on a "250"; slots 40.. are empty.
void gate_line_up(const Settings *s, int line_up[160]);

// The track directory the "Track" item has chosen ("" without a list).
std::string chosen_track(const Settings *s);
// Selects the track with that directory; false (unchanged) when it is not listed.
bool choose_track(Settings *s, const char *dir);
