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
    PAGE_CONSOLE = 16,
    MENU_PAGE_COUNT
};

enum WidgetKind {
    WIDGET_BUTTON,   // `id` is a MenuAction
    WIDGET_ITEM,     // `id` is a MenuItem
    WIDGET_SETUP,    // `id` is a SetupItem
    WIDGET_TEXT,     // a line of text, never focused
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
