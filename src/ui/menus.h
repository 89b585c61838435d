// The menu pages: their widgets, focus, keys, clicks, drags, text editing,
// the chooser lists, binding assignment and quitting. Headless: drawing
// (render/menu_draw) reads the pages and writes back the widgets' screen
// rectangles, which clicks and drags use.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ui/menu_items.h"

struct Settings;

// A widget's place in window pixels, rows down from the top (top < bottom).
struct MenuRect {
    int left, top, right, bottom;
};

enum MenuPage {
    PAGE_NONE = -1,
    PAGE_MAIN = 0,
    PAGE_NEW_RACE,
    PAGE_PLAYBACK,
    PAGE_SERIES_LIST,
    PAGE_SERIES,
    PAGE_TIME_TRIAL,
    PAGE_MULTIPLAYER,
    PAGE_BIKE_SETUP,
    PAGE_ADVANCED_STABILITY,
    PAGE_SUSPENSION,
    PAGE_GRAPHICS,
    PAGE_ADVANCED_GRAPHICS,
    PAGE_CONTROLS,
    PAGE_CHOOSER,
    PAGE_QUIT,
    PAGE_HELP = 15,          // "Controls": the keys of the current bindings
    PAGE_CONSOLE = 16,
    MENU_PAGE_COUNT
};

enum WidgetKind {
    WIDGET_BUTTON,   // `id` is a MenuAction
    WIDGET_ITEM,     // `id` is a MenuItem
    WIDGET_SETUP,    // `id` is a SetupItem
    WIDGET_TEXT,     // a line of text, never focused
    WIDGET_HELP,     // `id` is a row of the help page: what it does and its keys, never focused
};

enum MenuAction {
    ACTION_GOTO,             // arg: the page
    ACTION_START_RACE,
    ACTION_START_TIME_TRIAL,
    ACTION_QUIT,
    ACTION_PRESET,           // arg: the graphics preset
    ACTION_SWITCH_MODE,
    ACTION_PREV_PAGE,
    ACTION_NEXT_PAGE,
    ACTION_CANCEL,           // leaves a chooser list unchanged
    ACTION_CONNECT,          // "Connect" or "Disconnect"
    ACTION_REQUEST_RESTART,
    ACTION_RESET_POINTS,
    ACTION_PRACTICE_EVENT,
    ACTION_ENTER_EVENT,
    ACTION_LIST_ROW,         // arg: the entry of the list
};

struct Widget {
    WidgetKind kind;
    int id;
    int arg;
    std::string label;       // buttons and text lines; items take the table's label
    int column;              // 0, or 1 for the right-hand column of a two-column page
};

// What the menus ask of the rest of the game. Every hook may stay null:
// the menus then do nothing for it.
struct MenuActions {
    // "Start" on the New Race page: line-up of the gates, the chosen track,
    // record mode, race length in ticks, laps and robot skill.
    void (*start_race)(const int line_up[160], const char *track, int record, int length_ticks, int laps,
                       int skill);
    void (*start_time_trial)(const char *track);
    void (*play_demo)(const char *file, int playback_mode);
    // The demo files as they are now (data names and display names): the
    // Playback page asks each time it is shown, so a recording just made is
    // in it.
    void (*list_demos)(std::vector<std::string> *files, std::vector<std::string> *names);
    bool (*connected)();
    void (*connect)(const char *server);
    void (*disconnect)();
    void (*request_restart)();
    void (*switch_video_mode)(int mode);
    // Hands the setup to the followed local rider's bike (with its refusal).
    void (*apply_setup)();
    // Points series: start the selected series' next event.
    void (*start_series_event)(int series, bool entering);
    void (*console_line)(const char *text);
    // The main button is held (for dragging sliders).
    bool (*pointer_held)();
    // Name of an event code for a binding ("x", "right ctrl"), or null.
    const char *(*key_name)(uint32_t code);
    // Axis watching while a binding is assigned: start, then poll for the
    // moved axis (name and raw ÷ 32768), stop.
    void (*watch_axes_start)();
    bool (*watch_axes_poll)(const char **name, double *value);
    void (*watch_axes_stop)();
    // A binding changed: the loop binds the inputs again.
    void (*bindings_changed)();
    // Driver strings and capabilities for the graphics pages.
    const char *(*gl_vendor)();
    const char *(*gl_renderer)();
    bool (*capability)(int which);  // MenuCapability
};

enum MenuCapability { CAPABILITY_MULTITEXTURE, CAPABILITY_SHADERS, CAPABILITY_FBO, CAPABILITY_COMPRESSION,
                      CAPABILITY_COUNT };

// Event codes of the menu keys (the platform's key codes and characters).
struct MenuKeyCodes {
    uint32_t up, down, left, right, enter, keypad_enter, space, esc, pause, page_up, page_down;
    uint32_t cursor_left, cursor_right, delete_key, insert, home, end;
};
// The set-1 codes of the key table: what the platform hands out.
MenuKeyCodes default_menu_key_codes();

enum { MENU_LIST_ROWS = 20, CONSOLE_LINE_LENGTH = 119, MENU_POINTER_MOVED = 16 };

// Per process: the menus' own state from start-up to shutdown.
struct MenuState {
    int page = PAGE_NONE;
    int focus = 0;                   // widget index on the page
    int list_page = 0;               // page of the list shown (chooser, demos, series)
    int chooser_item = -1;           // the item a chooser list sets
    bool chooser_setup = false;      // ... a setup item rather than a menu item
    int chooser_return = PAGE_MAIN;  // page to go back to
    int chooser_opener = 0;          // ... and the widget there that opened the list
    int assigning = -1;              // binding being assigned, or -1
    bool watching_axes = false;
    int dragging = -1;               // number widget being dragged, or -1
    int cursor = 0;                  // text cursor of the focused text item
    bool insert = true;
    std::string console;             // the console line
    int console_cursor = 0;
    bool quit = false;               // the player confirmed quitting
    // The character the key just handled also types (Enter, the space bar,
    // the chat key): dropped when it comes next, so that it does not land
    // on the page the key opened. 0 for none.
    uint32_t swallow_char = 0;
    bool editor_unsaved = false;     // the quit page warns first
    int pointer[2] = {};             // window pixels, rows down from the top
    // Screen rectangles of the page's widgets, written by drawing.
    std::vector<MenuRect> rects;
    std::vector<int> track_left, track_right;  // slider tracks (number widgets)
    // Demo files and their display names (set at start-up).
    std::vector<std::string> demo_files, demo_names;
    MenuKeyCodes keys = default_menu_key_codes();
    MenuActions actions = {};
};
extern MenuState menu_state;

// The widgets of the page shown, in focus order.
std::vector<Widget> page_widgets(const MenuState *m, const Settings *s);
const char *page_title(const MenuState *m, const Settings *s);
bool widget_focusable(const Widget &w);
// The label a widget shows: the item table's for items, the help row's, else its own.
const char *widget_caption(const Widget &w);
// A widget's value as shown ("Yes", "5", the text, the key name...).
std::string widget_value(const MenuState *m, const Settings *s, const Widget &w);
// Number widgets: the item's definition (menu or setup table) and value.
bool widget_number(const Settings *s, const Widget &w, double *value, double *step, double *min, double *max);
// Text widgets: the buffer and its maximum length; null for other widgets.
std::string *widget_text(Settings *s, const Widget &w, int *max_length);

// Shows `page` (PAGE_NONE closes the menus). Leaving the bike setup pages
// applies the setup to the rider's bike.
void menu_set_page(MenuState *m, Settings *s, int page);
// One pressed key or character for the page shown.
void menu_key(MenuState *m, Settings *s, uint32_t code);
// The "esc" key with a page shown: an open chooser list closes back to the
// page it was opened from (true, taken). False for every other page, which
// the caller closes with the menus.
bool menu_escape(MenuState *m, Settings *s);
// The pointer moved to (x, y): drags the slider held, else focuses the
// widget under it.
void menu_pointer(MenuState *m, Settings *s, int x, int y);
// While a binding is assigned: a pressed key (true when it was taken).
bool menu_assign_event(MenuState *m, Settings *s, uint32_t code, bool pressed);
// While a binding is assigned: polls the watched axes.
void menu_assign_axes(MenuState *m, Settings *s);

// The binding as the controls page shows it: the key name, or the axis
// name with "(Negative)" or "(Positive)".
std::string binding_text(const BindingSetting &b);
// True on the pages of the bike setup (and a chooser opened from them).
bool bike_setup_page(const MenuState *m, int page);

// --- what the game tells the player about the controls (menus_help.cpp) ---

// A binding as the player reads it: the key name with its words capitalised
// ("Right Ctrl", "X"), an axis as binding_text shows it, "" when unbound.
std::string key_display_name(const BindingSetting &b);

// Rows of the "Controls" help page: what each does and the keys that do it
// from the current bindings ("C, V"; "(none)" for an unbound one).
int help_row_count();
const char *help_row_label(int row);
std::string help_row_keys(const Settings *s, int row);

// The one-line controls hint of a race's start from the current bindings:
// "Throttle: X   Brakes: C/V   Steer: Left/Right   Lean: N/M   Pause: Pause
// Menu: Esc"; unbound controls are left out.
std::string controls_hint(const Settings *s);

// Seconds a time trial (which has no gate to wait at) shows the controls hint.
constexpr int HINT_TRIAL_SECONDS = 8;

// What the followed bike's race shows as its hint line.
struct HintState {
    bool local;        // the followed bike is the local player's (not a replay or a robot)
    bool time_trial;
    int tick, start_tick;  // race clock and the tick of the gate drop
    bool crashed;      // the rider is off, waiting to remount
    bool lying;        // back on a bike that lies on its side, nearly stopped
};
enum RaceHint { HINT_NONE, HINT_CONTROLS, HINT_LIFT };
// The controls at the gate until it drops (a time trial's first seconds);
// the lift hint while the player's bike is down; else none.
int race_hint(const HintState &h);
// The hint's text: controls_hint, "Steer to lift the bike", or "".
std::string race_hint_text(int hint, const Settings *s);
