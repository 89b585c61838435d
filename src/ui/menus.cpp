// Menu pages and their behaviour: the widget lists, focus, keys, clicks,
// drags, text editing, chooser lists and binding assignment.
#include "ui/menus.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/tick.h"
#include "race/series.h"

// Builds the widget list of each menu page from the shared menu state and settings, and turns key
// codes, characters, pointer moves, clicks and drags into focus changes, value edits, page changes
// and calls through the optional callbacks in MenuActions. page_widgets rebuilds the list from
// scratch on every event. The menu state therefore keeps only indexes into that list (focus,
// dragging, chooser_opener), plus per-widget rects and slider tracks that this code clears but
// never fills. Every page change goes through show_page, which ends binding assignment, resets
// drag and focus, and calls apply_setup when the bike setup pages are left. A chooser page
// remembers the page and widget that opened it, so close_chooser can return there. Binding
// assignment starts when a binding item is activated and ends in menu_assign_event or
// menu_assign_axes.
MenuState menu_state;

// Each code is the shared base k plus a scan code. cursor_left and cursor_right are fixed values
// outside that base, and menu_key treats cursor_left as a pointer click.
MenuKeyCodes default_menu_key_codes()
{
    // Set-1 scan codes (extended keys + 0x100) on the platform's key base.
    const uint32_t k = 0x1000;
    MenuKeyCodes c;
    c.up = k + 328;
    c.down = k + 336;
    c.left = k + 331;
    c.right = k + 333;
    c.enter = k + 28;
    c.keypad_enter = k + 284;
    c.space = k + 57;
    c.esc = k + 1;
    c.pause = k + 69;
    c.page_up = k + 329;
    c.page_down = k + 337;
    c.cursor_left = 0x2000;
    c.cursor_right = 0x2002;
    c.delete_key = k + 339;
    c.insert = k + 338;
    c.home = k + 327;
    c.end = k + 335;
    return c;
}

namespace {

// Widget fields go in the order kind, id, arg, label, column. For buttons the id holds the action,
// and arg holds its argument: a page for ACTION_GOTO, a row index for list rows, or a preset
// index.
Widget button(const char *label, int action, int arg = 0, int column = 0)
{
    return Widget{WIDGET_BUTTON, action, arg, label, column};
}
Widget go(const char *label, int page)
{
    return button(label, ACTION_GOTO, page);
}
// The label stays empty because widget_caption looks the caption up in menu_item_defs by id.
Widget item(int id, int column = 0)
{
    return Widget{WIDGET_ITEM, id, 0, "", column};
}
Widget setup(int id)
{
    return Widget{WIDGET_SETUP, id, 0, "", 0};
}
Widget text_line(const std::string &text)
{
    return Widget{WIDGET_TEXT, 0, 0, text, 0};
}

// The setup choices that open a chooser list instead of stepping.
bool setup_chooser(int id)
{
    // Relies on the setup ids from SETUP_RIDER_TEXTURE to SETUP_WHEEL_TEXTURE being contiguous.
    // activate opens a chooser for these and SETUP_BIKE, and steps every other setup choice by
    // one.
    return id == SETUP_BIKE || (id >= SETUP_RIDER_TEXTURE && id <= SETUP_WHEEL_TEXTURE);
}

int chooser_option_count(const MenuState *m, const Settings *s)
{
    // With no chooser item set, the chooser page shows no rows and list_pages reports a single
    // page.
    if (m->chooser_item < 0)
        return 0;
    return m->chooser_setup ? setup_option_count(&s->setup, m->chooser_item) : menu_option_count(s, m->chooser_item);
}

std::string chooser_option_label(const MenuState *m, const Settings *s, int option)
{
    return m->chooser_setup ? setup_option_label(&s->setup, m->chooser_item, option)
                            : menu_option_label(s, m->chooser_item, option);
}

// Number of entries in the paged list of the current page, or zero on pages without one.
int list_length(const MenuState *m, const Settings *s)
{
    switch (m->page) {
    case PAGE_PLAYBACK:
        return (int)m->demo_names.size();
    case PAGE_SERIES_LIST:
        return (int)series_list.series.size();
    case PAGE_CHOOSER:
        return chooser_option_count(m, s);
    default:
        return 0;
    }
}

// entry must lie within list_length. The default branch serves the chooser page.
std::string list_label(const MenuState *m, const Settings *s, int entry)
{
    switch (m->page) {
    case PAGE_PLAYBACK:
        return m->demo_names[entry];
    case PAGE_SERIES_LIST:
        return series_list.series[entry].title;
    default:
        return chooser_option_label(m, s, entry);
    }
}

// Adds at most MENU_LIST_ROWS row buttons, those of list_page. For example, with 10 rows per page,
// 23 entries and list_page 2, rows 20 to 22 are added. Each row button carries its entry index in
// arg, which run_action and open_chooser match on.
void add_list_rows(const MenuState *m, const Settings *s, std::vector<Widget> *w)
{
    int n = list_length(m, s);
    for (int i = m->list_page * MENU_LIST_ROWS; i < n && i < (m->list_page + 1) * MENU_LIST_ROWS; i++)
        w->push_back(button(list_label(m, s, i).c_str(), ACTION_LIST_ROW, i));
}

bool connected(const MenuState *m)
{
    // Without a connected callback, the menu reports not connected.
    return m->actions.connected && m->actions.connected();
}

}  // namespace

bool widget_focusable(const Widget &w)
{
    // Text lines and help rows are drawn but skipped by focus, arrow keys and pointer hit tests.
    return w.kind != WIDGET_TEXT && w.kind != WIDGET_HELP;
}

const char *widget_caption(const Widget &w)
{
    switch (w.kind) {
    case WIDGET_ITEM: return menu_item_defs[w.id].label;
    case WIDGET_SETUP: return setup_item_defs[w.id].label;
    case WIDGET_HELP: return help_row_label(w.id);
    // For buttons and text lines the pointer is into the widget's own string, so it lives only as
    // long as that widget.
    default: return w.label.c_str();
    }
}

// Focus, dragging, chooser_opener and the rects are plain indexes into this list. Each page must
// therefore be rebuilt in the same order between events, and reordering a page shifts what those
// indexes point to.
std::vector<Widget> page_widgets(const MenuState *m, const Settings *s)
{
    std::vector<Widget> w;
    switch (m->page) {
    case PAGE_MAIN:
        w = {go("New Race", PAGE_NEW_RACE), go("Playback Race", PAGE_PLAYBACK), go("Points Series", PAGE_SERIES_LIST),
             go("Time Trial", PAGE_TIME_TRIAL), go("Multiplayer", PAGE_MULTIPLAYER), go("Bike Setup", PAGE_BIKE_SETUP),
             go("Graphics/Sound Setup", PAGE_GRAPHICS), go("Controls", PAGE_HELP),
             go("Customize Controls", PAGE_CONTROLS), button("Quit", ACTION_QUIT),
             text_line("Although this software depicts real objects and places, it is not"),
             text_line("endorsed by or affiliated with any of the subjects depicted.")};
        break;
    case PAGE_NEW_RACE:
        w = {button("Start", ACTION_START_RACE), go("Back to Main Menu", PAGE_MAIN), item(ITEM_TRACK),
             item(ITEM_RECORD_DEMO), item(ITEM_ROBOT_SKILL), item(ITEM_LAPS), item(ITEM_MINUTES)};
        // The first half of the gate items goes in column 0 and the rest in column 1. For example,
        // with 8 gate items, gates 0 to 3 are on the left and 4 to 7 on the right.
        for (int g = 0; g < GATE_ITEM_COUNT; g++)
            w.push_back(item(ITEM_GATE_FIRST + g, g < GATE_ITEM_COUNT / 2 ? 0 : 1));
        break;
    case PAGE_PLAYBACK:
        // The list rows come first, so the index of Prev and Next Page changes with the number of
        // rows on the current list page.
        add_list_rows(m, s, &w);
        w.push_back(button("Prev Page", ACTION_PREV_PAGE));
        w.push_back(button("Next Page", ACTION_NEXT_PAGE));
        w.push_back(item(ITEM_PLAYBACK_MODE));
        w.push_back(go("Back to Main Menu", PAGE_MAIN));
        break;
    case PAGE_SERIES_LIST:
        add_list_rows(m, s, &w);
        w.push_back(button("Prev Page", ACTION_PREV_PAGE));
        w.push_back(button("Next Page", ACTION_NEXT_PAGE));
        w.push_back(go("Back to Main Menu", PAGE_MAIN));
        break;
    case PAGE_SERIES:
        w = {button("Reset Points", ACTION_RESET_POINTS), button("Practice Next Event", ACTION_PRACTICE_EVENT),
             button("Enter Next Event", ACTION_ENTER_EVENT), go("Back to Points Series List", PAGE_SERIES_LIST)};
        break;
    case PAGE_TIME_TRIAL:
        w = {button("Start", ACTION_START_TIME_TRIAL), go("Back to Main Menu", PAGE_MAIN), item(ITEM_TRACK),
             item(ITEM_GHOST_FADE_DISTANCE), item(ITEM_TIME_TRIAL_ABORT)};
        break;
    case PAGE_MULTIPLAYER:
        // The label reflects the connection when the list is built. run_action checks connected
        // again before acting.
        w = {item(ITEM_SERVER), button(connected(m) ? "Disconnect" : "Connect", ACTION_CONNECT),
             button("Request Restart", ACTION_REQUEST_RESTART), go("Back to Main Menu", PAGE_MAIN)};
        break;
    case PAGE_BIKE_SETUP:
        for (int id : {SETUP_BIKE, SETUP_NAME, SETUP_NUMBER, SETUP_RIDER_TEXTURE, SETUP_HEAD_TEXTURE,
                       SETUP_BIKE_TEXTURE, SETUP_WHEEL_TEXTURE, SETUP_STABILITY, SETUP_AUTO_CLUTCH_RPMS,
                       SETUP_BRAKE_TORQUE, SETUP_REAR_BRAKE_TORQUE, SETUP_MAX_DAB_SPEED, SETUP_ARCADE,
                       SETUP_FRONT_BRAKE, SETUP_REAR_BRAKE, SETUP_STOP_WHEELIES, SETUP_AUTO_SHIFT, SETUP_AUTO_DAB,
                       SETUP_STICKY_DAB, SETUP_AUTO_ALIGN, SETUP_REVERSE_STEERING, SETUP_LEAN_INDICATOR})
            w.push_back(setup(id));
        w.push_back(go("Advanced Stability Setup", PAGE_ADVANCED_STABILITY));
        w.push_back(go("Suspension and Gearing", PAGE_SUSPENSION));
        w.push_back(go("Back to Main Menu", PAGE_MAIN));
        break;
    case PAGE_ADVANCED_STABILITY:
        // Relies on the ids from SETUP_LEVELING to SETUP_RESTRICTED_LOCK being contiguous, both
        // ends included.
        for (int id = SETUP_LEVELING; id <= SETUP_RESTRICTED_LOCK; id++)
            w.push_back(setup(id));
        w.push_back(go("Back to Bike Setup Menu", PAGE_BIKE_SETUP));
        break;
    case PAGE_SUSPENSION:
        for (int id = SETUP_FORK_COMPRESSION; id <= SETUP_SHOCK_PRELOAD; id++)
            w.push_back(setup(id));
        for (int id : {SETUP_FRONT_SPROCKET, SETUP_REAR_SPROCKET, SETUP_RIDER_YSPRING, SETUP_RIDER_YDAMPING,
                       SETUP_RIDER_ZSPRING, SETUP_RIDER_ZDAMPING, SETUP_RIDER_MASS_DISTRIBUTION})
            w.push_back(setup(id));
        w.push_back(go("Back to Bike Setup Menu", PAGE_BIKE_SETUP));
        break;
    case PAGE_GRAPHICS:
        w = {item(ITEM_VIDEO_MODE), button("Switch To Selected Mode Now", ACTION_SWITCH_MODE)};
        for (int p : {PRESET_COMPATIBILITY, PRESET_HIGH_FPS, PRESET_NORMAL, PRESET_HIGH_DETAIL})
            w.push_back(button(graphics_presets[p].button, ACTION_PRESET, p));
        w.push_back(go("Advanced Graphics Setup", PAGE_ADVANCED_GRAPHICS));
        for (int id : {ITEM_THIRD_PERSON_DISTANCE, ITEM_THIRD_PERSON_HEIGHT, ITEM_FIELD_OF_VIEW,
                       ITEM_FIRST_PERSON_ANGLE, ITEM_FIRST_PERSON_HEIGHT, ITEM_RIGID_CAMERA, ITEM_HIDE_RIDER,
                       ITEM_VOLUME, ITEM_COMPETITOR_VOLUME})
            w.push_back(item(id));
        w.push_back(go("Back to Main Menu", PAGE_MAIN));
        w.push_back(text_line(current_settings_text(s)));
        w.push_back(text_line("Some settings will not take effect until next restart"));
        w.push_back(text_line("Driver info:"));
        // Without these callbacks, the driver lines are empty.
        w.push_back(text_line(m->actions.gl_vendor ? m->actions.gl_vendor() : ""));
        w.push_back(text_line(m->actions.gl_renderer ? m->actions.gl_renderer() : ""));
        break;
    case PAGE_ADVANCED_GRAPHICS: {
        for (int id : {ITEM_RENDER_METHOD, ITEM_USE_SHADER, ITEM_USE_FBO, ITEM_GROUND_MIPMAPS, ITEM_COMPRESS_TEXTURES,
                       ITEM_GROUND_TEXTURE_RESOLUTION, ITEM_GROUND_TEXTURE_LEVELS, ITEM_GROUND_DETAIL,
                       ITEM_MODEL_DETAIL, ITEM_MODEL_TEXTURE_DETAIL, ITEM_ROOST_DENSITY, ITEM_LENS_FLARE,
                       ITEM_REFLECTIONS})
            w.push_back(item(id));
        w.push_back(go("Back to Graphics/Sound Menu", PAGE_GRAPHICS));
        // Each name is indexed by the capability number passed to the capability callback.
        static const char *const names[CAPABILITY_COUNT] = {"Multitexture", "Shader Programs",
                                                            "Framebuffer Objects", "Texture Compression"};
        for (int c = 0; c < CAPABILITY_COUNT; c++) {
            bool yes = m->actions.capability && m->actions.capability(c);
            w.push_back(text_line(std::string(names[c]) + ": " + (yes ? "Available" : "Not Available")));
        }
        break;
    }
    case PAGE_CONTROLS:
        for (int b = 0; b < BINDING_COUNT; b++)
            w.push_back(item(ITEM_BINDING_FIRST + b));
        w.push_back(go("Back to Main Menu", PAGE_MAIN));
        // The notice comes last and cannot take focus, so it shifts no focus index.
        if (m->assigning >= 0)
            w.push_back(text_line("Watching pots: press a key or move an axis (esc cancels)"));
        break;
    case PAGE_HELP:
        // Help rows carry their row index in id, which widget_caption and widget_value pass on.
        for (int row = 0; row < help_row_count(); row++)
            w.push_back(Widget{WIDGET_HELP, row, 0, "", 0});
        w.push_back(text_line("After a fall, steer to lift the bike."));
        w.push_back(text_line("Keys are changed on the Customize Controls page."));
        w.push_back(go("Customize Controls", PAGE_CONTROLS));
        w.push_back(go("Back to Main Menu", PAGE_MAIN));
        break;
    case PAGE_CHOOSER:
        add_list_rows(m, s, &w);
        w.push_back(button("Prev Page", ACTION_PREV_PAGE));
        w.push_back(button("Next Page", ACTION_NEXT_PAGE));
        w.push_back(button("Cancel", ACTION_CANCEL));
        break;
    case PAGE_QUIT:
        // The quit page has nothing to focus. menu_key handles it before it ever looks at the
        // widget list.
        if (m->editor_unsaved)
            w.push_back(text_line("Track has been modified since last save!  Think about it!!!"));
        w.push_back(text_line("Press any key to exit or ESC to keep playing"));
        break;
    case PAGE_CONSOLE:
        // The console page only shows the line. menu_key does the editing.
        w.push_back(text_line("> " + m->console));
        break;
    default:
        break;
    }
    return w;
}

// The chooser title lives in a static string that the next call overwrites, so the caller must use
// it first. A series title stays valid only while series_list is unchanged.
const char *page_title(const MenuState *m, const Settings *s)
{
    static std::string chooser;
    switch (m->page) {
    case PAGE_NEW_RACE: return "New Race";
    case PAGE_PLAYBACK: return "Playback Race";
    case PAGE_SERIES_LIST: return "Points Series";
    case PAGE_SERIES: {
        int k = series_list.selected;
        // An out-of-range selection falls back to the generic title.
        return k >= 0 && k < (int)series_list.series.size() ? series_list.series[k].title.c_str() : "Points Series";
    }
    case PAGE_TIME_TRIAL: return "Time Trial";
    case PAGE_MULTIPLAYER: return "Multiplayer";
    case PAGE_BIKE_SETUP: return "Bike Setup";
    case PAGE_ADVANCED_STABILITY: return "Advanced Stability Setup";
    case PAGE_SUSPENSION: return "Suspension and Gearing";
    case PAGE_GRAPHICS: return "Graphics/Sound Setup";
    case PAGE_ADVANCED_GRAPHICS: return "Advanced Graphics Setup";
    case PAGE_CONTROLS: return "Customize Controls";
    case PAGE_HELP: return "Controls";
    case PAGE_CHOOSER: {
        const char *label = m->chooser_item < 0 ? ""
                            : m->chooser_setup   ? setup_item_defs[m->chooser_item].label
                                                 : menu_item_defs[m->chooser_item].label;
        chooser = std::string("Choose ") + label;
        (void)s;
        return chooser.c_str();
    }
    default: return "";
    }
}

// A key name takes precedence over an axis. The axis name is cut to 1000 characters so the text
// fits the buffer. The direction comes from the sign of low + high: for low -0.0625 and high
// -0.9375 the sum is -1, giving "(Negative)".
std::string binding_text(const BindingSetting &b)
{
    if (!b.key.empty())
        return b.key;
    if (b.axis.empty())
        return "";
    char text[1100];
    snprintf(text, sizeof text, "%.1000s %s", b.axis.c_str(), b.low + b.high < 0 ? "(Negative)" : "(Positive)");
    return text;
}

// The output arguments are written only when the function returns true.
bool widget_number(const Settings *s, const Widget &w, double *value, double *step, double *min, double *max)
{
    if (w.kind == WIDGET_ITEM && menu_item_defs[w.id].kind == MENU_ITEM_NUMBER) {
        const MenuItemDef &d = menu_item_defs[w.id];
        *value = s->numbers[w.id], *step = d.step, *min = d.min, *max = d.max;
        return true;
    }
    if (w.kind == WIDGET_SETUP && setup_item_defs[w.id].kind == SETUP_KIND_NUMBER) {
        const SetupItemDef &d = setup_item_defs[w.id];
        *value = s->setup.numbers[w.id], *step = d.step, *min = d.min, *max = d.max;
        return true;
    }
    return false;
}

// Returns a pointer into the settings, which edit_text changes in place. Of the setup text items,
// SETUP_NAME maps to name and any other maps to number.
std::string *widget_text(Settings *s, const Widget &w, int *max_length)
{
    if (w.kind == WIDGET_ITEM && menu_item_defs[w.id].kind == MENU_ITEM_TEXT) {
        *max_length = menu_item_defs[w.id].max_length;
        return &s->texts[w.id];
    }
    if (w.kind == WIDGET_SETUP && setup_item_defs[w.id].kind == SETUP_KIND_TEXT) {
        *max_length = setup_item_defs[w.id].max_length;
        return w.id == SETUP_NAME ? &s->setup.name : &s->setup.number;
    }
    return nullptr;
}

// Tests numbers first, then texts, then bindings and choices. The const_cast only lets widget_text
// be reused, and the string is only read here.
std::string widget_value(const MenuState *m, const Settings *s, const Widget &w)
{
    double value, step, min, max;
    if (widget_number(s, w, &value, &step, &min, &max))
        return format_item_number(value, step, min);
    int length;
    if (std::string *t = widget_text(const_cast<Settings *>(s), w, &length))
        return *t;
    if (w.kind == WIDGET_ITEM) {
        if (menu_item_defs[w.id].kind == MENU_ITEM_BINDING) {
            int b = w.id - ITEM_BINDING_FIRST;
            // While this binding is being assigned, the value shows the watching notice instead of
            // the binding.
            return m->assigning == b ? "Watching pots" : binding_text(s->bindings[b]);
        }
        return menu_choice_label(s, w.id);
    }
    if (w.kind == WIDGET_SETUP)
        return setup_choice_label(&s->setup, w.id);
    if (w.kind == WIDGET_HELP)
        return help_row_keys(s, w.id);
    return w.label;
}

bool bike_setup_page(const MenuState *m, int page)
{
    // A chooser page counts as part of bike setup only while chooser_setup is set, which
    // open_chooser arranges before the page is shown.
    return page == PAGE_BIKE_SETUP || page == PAGE_ADVANCED_STABILITY || page == PAGE_SUSPENSION ||
           (page == PAGE_CHOOSER && m->chooser_setup);
}

namespace {

int first_focusable(const std::vector<Widget> &w)
{
    for (size_t i = 0; i < w.size(); i++)
        if (widget_focusable(w[i]))
            return (int)i;
    // Returns 0 even when nothing can take focus, so focus may land on a text line. menu_key
    // checks focusability again before using it.
    return 0;
}

void focus_widget(MenuState *m, Settings *s, const std::vector<Widget> &w, int index)
{
    // An out-of-range index is still stored. When the focused widget is a text field, the edit
    // cursor moves to the end of its text.
    m->focus = index;
    int length;
    if (index >= 0 && index < (int)w.size())
        if (std::string *t = widget_text(s, w[index], &length))
            m->cursor = (int)t->size();
}

void stop_assigning(MenuState *m)
{
    // watch_axes_stop is called only when a watch was actually started.
    if (m->watching_axes && m->actions.watch_axes_stop)
        m->actions.watch_axes_stop();
    m->watching_axes = false;
    m->assigning = -1;
}

// Shows the page without the leaving rule (a chooser of the bike setup is
// part of the bike setup pages).
void show_page(MenuState *m, Settings *s, int page)
{
    // Computed before chooser_setup is cleared, because bike_setup_page reads that flag when the
    // current page is a chooser.
    bool leaving = bike_setup_page(m, m->page);
    stop_assigning(m);
    m->dragging = -1;
    if (page != PAGE_CHOOSER)
        m->chooser_setup = false;
    // apply_setup runs when moving from any bike setup page, including a setup chooser, to a page
    // outside them. Moving between those pages runs nothing.
    if (leaving && !bike_setup_page(m, page) && m->actions.apply_setup)
        m->actions.apply_setup();
    // The list page resets only when one of these lists is entered from another page. A chooser's
    // list page is set by open_chooser after the page is shown.
    if (page != m->page && (page == PAGE_PLAYBACK || page == PAGE_SERIES_LIST))
        m->list_page = 0;
    // The demo list is fetched again every time the playback page is shown, and before
    // page_widgets, so the rows match it.
    if (page == PAGE_PLAYBACK && m->actions.list_demos)
        m->actions.list_demos(&m->demo_files, &m->demo_names);
    m->page = page;
    // These indexes belong to the old layout. Until they are filled again, widget_at finds nothing
    // and slide fails.
    m->rects.clear();
    m->track_left.clear();
    m->track_right.clear();
    std::vector<Widget> w = page_widgets(m, s);
    focus_widget(m, s, w, first_focusable(w));
}

void open_chooser(MenuState *m, Settings *s, int item, bool setup_item)
{
    // The current option is read before the page changes, so the chooser can open on it.
    int current = setup_item ? s->setup.choices[item] : s->choices[item];
    int return_page = m->page;
    bool was_setup = bike_setup_page(m, m->page);
    m->chooser_item = item;
    // Set before showing, so that a chooser of the bike setup does not count as leaving it.
    m->chooser_setup = setup_item && was_setup;
    m->chooser_return = return_page;
    m->chooser_opener = m->focus;
    show_page(m, s, PAGE_CHOOSER);
    // Once the page is shown, the flag follows the item alone, so the rows list setup options
    // whenever a setup item opened the chooser.
    m->chooser_setup = setup_item;
    // Opens on the list page holding the current option. For example, with 10 rows per page,
    // option 23 is on page 2. If no row matches, focus stays on the first row.
    m->list_page = current > 0 ? current / MENU_LIST_ROWS : 0;
    std::vector<Widget> w = page_widgets(m, s);
    for (size_t i = 0; i < w.size(); i++)
        if (w[i].kind == WIDGET_BUTTON && w[i].id == ACTION_LIST_ROW && w[i].arg == current)
            focus_widget(m, s, w, (int)i);
}

// Back from a chooser list to its page, the focus on the item that opened it.
void close_chooser(MenuState *m, Settings *s)
{
    // Returning from a setup chooser to its setup page does not count as leaving, so apply_setup
    // is not called. show_page also clears chooser_setup here.
    show_page(m, s, m->chooser_return);
    std::vector<Widget> w = page_widgets(m, s);
    // The opener regains focus only if its index is still valid and focusable in the rebuilt list.
    if (m->chooser_opener >= 0 && m->chooser_opener < (int)w.size() && widget_focusable(w[m->chooser_opener]))
        focus_widget(m, s, w, m->chooser_opener);
}

void set_setup_choice(Settings *s, int id, int option)
{
    s->setup.choices[id] = option;
    // Choosing a bike also rebuilds its graphics from the new setup.
    if (id == SETUP_BIKE)
        rebuild_bike_graphics(&s->setup);
}

void set_setup_number(Settings *s, int id, double value)
{
    const SetupItemDef &d = setup_item_defs[id];
    // A NaN value is ignored. Any other value is clamped: with min 0 and max 10, 12.5 is stored as
    // 10.
    if (std::isnan(value))
        return;
    s->setup.numbers[id] = value < d.min ? d.min : (value > d.max ? d.max : value);
    // Stability also passes through apply_stability, with the value truncated to an int.
    if (id == SETUP_STABILITY)
        apply_stability(&s->setup, (int)s->setup.numbers[id]);
}

void step_widget(Settings *s, const Widget &w, int direction)
{
    if (w.kind == WIDGET_ITEM) {
        switch (menu_item_defs[w.id].kind) {
        case MENU_ITEM_CHOICE: menu_step_choice(s, w.id, direction); break;
        case MENU_ITEM_NUMBER: menu_step_number(s, w.id, direction); break;
        default: break;
        }
    } else if (w.kind == WIDGET_SETUP) {
        const SetupItemDef &d = setup_item_defs[w.id];
        if (d.kind == SETUP_KIND_NUMBER) {
            set_setup_number(s, w.id, s->setup.numbers[w.id] + direction * d.step);
        } else if (d.kind == SETUP_KIND_CHOICE) {
            // Wraps in both directions. For example, with n = 4, choice 0 and direction -1, the
            // result is (-1 % 4 + 4) % 4 = 3. With no options, nothing changes.
            int n = setup_option_count(&s->setup, w.id);
            if (n > 0)
                set_setup_choice(s, w.id, ((s->setup.choices[w.id] + direction) % n + n) % n);
        }
    }
}

int list_pages(const MenuState *m, const Settings *s)
{
    int n = list_length(m, s);
    // Rounds up and never gives fewer than one page. For example, 23 entries at 10 rows per page
    // make 3 pages.
    return n > 0 ? (n + MENU_LIST_ROWS - 1) / MENU_LIST_ROWS : 1;
}

void close_menus(MenuState *m, Settings *s)
{
    // Hiding the menus still goes through show_page, so leaving bike setup this way applies the
    // setup.
    show_page(m, s, PAGE_NONE);
}

void run_action(MenuState *m, Settings *s, const Widget &w)
{
    MenuActions &a = m->actions;
    switch (w.id) {
    case ACTION_GOTO:
        show_page(m, s, w.arg);
        break;
    case ACTION_START_RACE: {
        int line_up[160];
        gate_line_up(s, line_up);
        std::string track = chosen_track(s);
        // Converts minutes to simulation steps, truncated. If SIM_STEP were 0.01, 2 minutes would
        // give 2 * 60 / 0.01 = 12000 ticks.
        int ticks = (int)(s->numbers[ITEM_MINUTES] * 60 / SIM_STEP);
        if (a.start_race)
            a.start_race(line_up, track.c_str(), s->choices[ITEM_RECORD_DEMO], ticks, (int)s->numbers[ITEM_LAPS],
                         s->choices[ITEM_ROBOT_SKILL]);
        // The menus close even when no start_race callback is set.
        close_menus(m, s);
        break;
    }
    case ACTION_START_TIME_TRIAL: {
        std::string track = chosen_track(s);
        if (a.start_time_trial)
            a.start_time_trial(track.c_str());
        close_menus(m, s);
        break;
    }
    case ACTION_QUIT:
        show_page(m, s, PAGE_QUIT);
        break;
    case ACTION_PRESET:
        apply_graphics_preset(s, w.arg);
        break;
    case ACTION_SWITCH_MODE:
        if (a.switch_video_mode)
            a.switch_video_mode(s->choices[ITEM_VIDEO_MODE]);
        break;
    case ACTION_PREV_PAGE:
    case ACTION_NEXT_PAGE: {
        int turned = m->list_page + (w.id == ACTION_NEXT_PAGE ? 1 : -1);
        // Turning does not wrap: Prev does nothing on the first page and Next does nothing on the
        // last.
        if (turned < 0 || turned >= list_pages(m, s))
            break;
        m->list_page = turned;
        // The rows above the buttons change in number: the focus stays on the button.
        std::vector<Widget> now = page_widgets(m, s);
        // Finds the same button in the rebuilt list by action and label. A turn made by the page
        // keys carries an empty label, matches no button, and leaves the focus index as it was.
        for (size_t i = 0; i < now.size(); i++)
            if (now[i].kind == WIDGET_BUTTON && now[i].id == w.id && w.label == now[i].label)
                focus_widget(m, s, now, (int)i);
        break;
    }
    case ACTION_CANCEL:
        close_chooser(m, s);
        break;
    case ACTION_CONNECT:
        if (connected(m)) {
            if (a.disconnect)
                a.disconnect();
        } else if (a.connect) {
            a.connect(s->texts[ITEM_SERVER].c_str());
        }
        break;
    case ACTION_REQUEST_RESTART:
        if (a.request_restart)
            a.request_restart();
        break;
    case ACTION_RESET_POINTS:
        // Progress is reset only for a valid selection.
        if (series_list.selected >= 0 && series_list.selected < (int)series_list.series.size())
            series_list.series[series_list.selected].completed_events = 0;
        break;
    case ACTION_PRACTICE_EVENT:
    case ACTION_ENTER_EVENT: {
        bool entering = w.id == ACTION_ENTER_EVENT;
        int k = series_list.selected;
        if (k < 0 || k >= (int)series_list.series.size())
            break;
        // Entering is refused while this series is already the event series. Practice is still
        // allowed.
        if (entering && series_list.event_series == k)
            break;  // already under way
        const Series &series = series_list.series[k];
        if (series.completed_events >= series.event_count)
            break;  // the series is over
        if (a.start_series_event)
            a.start_series_event(k, entering);
        close_menus(m, s);
        break;
    }
    case ACTION_LIST_ROW:
        if (m->page == PAGE_PLAYBACK) {
            // The row index picks the file from demo_files, just as it picked the shown name from
            // demo_names.
            std::string file = m->demo_files[w.arg];
            if (a.play_demo)
                a.play_demo(file.c_str(), s->choices[ITEM_PLAYBACK_MODE]);
            close_menus(m, s);
        } else if (m->page == PAGE_SERIES_LIST) {
            series_list.selected = w.arg;
            show_page(m, s, PAGE_SERIES);
        } else if (m->page == PAGE_CHOOSER) {
            // Setup choices go through set_setup_choice, so a new bike rebuilds its graphics. Menu
            // choices are stored directly.
            if (m->chooser_setup)
                set_setup_choice(s, m->chooser_item, w.arg);
            else
                s->choices[m->chooser_item] = w.arg;
            close_chooser(m, s);
        }
        break;
    default:
        break;
    }
}

void activate(MenuState *m, Settings *s, const Widget &w)
{
    switch (w.kind) {
    case WIDGET_BUTTON:
        run_action(m, s, w);
        break;
    case WIDGET_ITEM: {
        MenuItemKind kind = menu_item_defs[w.id].kind;
        // The track item opens a chooser, and other choice items step forward. Number, text and
        // other items do nothing on activation; keys and sliders change them.
        if (w.id == ITEM_TRACK) {
            open_chooser(m, s, w.id, false);
        } else if (kind == MENU_ITEM_CHOICE) {
            menu_step_choice(s, w.id, +1);
        } else if (kind == MENU_ITEM_BINDING) {
            // assigning holds the binding index. watching_axes is set only when a start callback
            // exists, so stop_assigning later stops only a watch that was started.
            m->assigning = w.id - ITEM_BINDING_FIRST;
            m->watching_axes = m->actions.watch_axes_start != nullptr;
            if (m->actions.watch_axes_start)
                m->actions.watch_axes_start();
        }
        break;
    }
    case WIDGET_SETUP:
        // Setup numbers and setup texts do nothing on activation.
        if (setup_chooser(w.id))
            open_chooser(m, s, w.id, true);
        else if (setup_item_defs[w.id].kind == SETUP_KIND_CHOICE)
            step_widget(s, w, +1);
        break;
    case WIDGET_TEXT:
    case WIDGET_HELP:
        break;
    }
}

// Printable: letters, digits, punctuation and space.
bool printable(uint32_t code)
{
    // Accepts codes 32 through 126.
    return code >= 32 && code < 127;
}

// Editing keys of a text buffer; false when the key is not one of them.
bool edit_text(MenuState *m, std::string *text, int max_length, int *cursor, uint32_t code)
{
    // The cursor is clamped into [0, length] first. Every code below 256 counts as handled, even
    // when ignored. Other codes return false unless they are editing keys, so the caller can act
    // on them.
    const MenuKeyCodes &k = m->keys;
    int length = (int)text->size();
    if (*cursor > length)
        *cursor = length;
    if (*cursor < 0)
        *cursor = 0;
    if (printable(code)) {
        if (*cursor < max_length) {
            // In insert mode, or at the end of the text, the character is inserted; otherwise it
            // overwrites the one at the cursor.
            if (m->insert || *cursor == length)
                text->insert((size_t)*cursor, 1, (char)code);
            else
                (*text)[*cursor] = (char)code;
            // An insert inside a full buffer grows it by one, and this trims the last character.
            // With max 4, "abcd", cursor 1 and 'x': "axbcd" becomes "axbc".
            if ((int)text->size() > max_length)
                text->resize((size_t)max_length);
            (*cursor)++;
        }
    } else if (code == 8) {
        // Code 8 is the ASCII backspace, which removes the character before the cursor.
        if (*cursor > 0) {
            text->erase((size_t)*cursor - 1, 1);
            (*cursor)--;
        }
    } else if (code == k.delete_key) {
        if (*cursor < length)
            text->erase((size_t)*cursor, 1);
    } else if (code == k.left) {
        if (*cursor > 0)
            (*cursor)--;
    } else if (code == k.right) {
        if (*cursor < length)
            (*cursor)++;
    } else if (code == k.home) {
        *cursor = 0;
    } else if (code == k.end) {
        *cursor = length;
    } else if (code == k.insert) {
        // The insert mode lives in the menu state, so it applies to every text field and to the
        // console.
        m->insert = !m->insert;
    } else if (code < 256) {
        // Other characters (tab, carriage return, bytes above 126) are not text.
    } else {
        return false;
    }
    return true;
}

int widget_at(const MenuState *m, const std::vector<Widget> &w, int x, int y)
{
    // Rects are parallel to the widget list. The first focusable hit wins, and right and bottom
    // edges are exclusive.
    for (size_t i = 0; i < w.size() && i < m->rects.size(); i++) {
        const MenuRect &r = m->rects[i];
        if (widget_focusable(w[i]) && x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return (int)i;
    }
    return -1;
}

// Sets a number widget from the pointer's x on its slider track; false
// when the pointer is too far off the track.
bool slide(MenuState *m, Settings *s, const Widget &w, int index, int x)
{
    // Tracks are indexed by widget, so a widget with no track yet cannot be slid.
    if (index >= (int)m->track_left.size())
        return false;
    double value, step, min, max;
    if (!widget_number(s, w, &value, &step, &min, &max))
        return false;
    // slider_value takes a MenuItemDef. This temporary one carries only step and range, so setup
    // numbers can use it too.
    MenuItemDef def = {};
    def.step = step, def.min = min, def.max = max;
    if (!slider_value(def, x, m->track_left[index], m->track_right[index], &value))
        return false;
    // Menu items go through menu_set_number. Setup items go through set_setup_number, which clamps
    // and applies stability.
    if (w.kind == WIDGET_ITEM)
        menu_set_number(s, w.id, value);
    else
        set_setup_number(s, w.id, value);
    return true;
}

void click(MenuState *m, Settings *s, const std::vector<Widget> &w)
{
    // Uses the last position stored by menu_pointer.
    int index = widget_at(m, w, m->pointer[0], m->pointer[1]);
    if (index < 0)
        return;
    focus_widget(m, s, w, index);
    double value, step, min, max;
    int length;
    // A click on a number sets it from x, and starts a drag only when it lands on the track. A
    // click on a text field only focuses it, with the cursor at the end. A click on anything else
    // activates it.
    if (widget_number(s, w[index], &value, &step, &min, &max)) {
        if (slide(m, s, w[index], index, m->pointer[0]))
            m->dragging = index;
    } else if (!widget_text(s, w[index], &length)) {
        activate(m, s, w[index]);
    }
}

}  // namespace

void menu_set_page(MenuState *m, Settings *s, int page)
{
    // Asking for the current page does nothing, so focus and list page are kept.
    if (page != m->page)
        show_page(m, s, page);
}

void menu_key(MenuState *m, Settings *s, uint32_t code)
{
    const MenuKeyCodes &k = m->keys;
    // swallow_char drops only the very next character, compared case-insensitively. It is the one
    // sent with a key that just changed or closed the page, so the character does not act on the
    // new page.
    uint32_t swallow = m->swallow_char;
    m->swallow_char = 0;
    if (m->page == PAGE_NONE || (code < 256 && tolower((int)code) == (int)swallow))
        return;
    if (m->page == PAGE_QUIT) {
        // Any key: its character, which every typing key also sends, is not another key.
        if (code >= 256)
            m->quit = true;
        return;
    }
    if (m->page == PAGE_CONSOLE) {
        // The line is copied before clearing. The menus close and '\r' is swallowed before the
        // callback receives the copy.
        if (code == k.enter || code == k.keypad_enter) {
            std::string line = m->console;
            m->console.clear();
            m->console_cursor = 0;
            close_menus(m, s);
            m->swallow_char = '\r';
            if (m->actions.console_line)
                m->actions.console_line(line.c_str());
        } else {
            edit_text(m, &m->console, CONSOLE_LINE_LENGTH, &m->console_cursor, code);
        }
        return;
    }
    std::vector<Widget> w = page_widgets(m, s);
    if (w.empty())
        return;
    // A stale or unfocusable focus is repaired before use.
    if (m->focus < 0 || m->focus >= (int)w.size() || !widget_focusable(w[m->focus]))
        focus_widget(m, s, w, first_focusable(w));
    // Copied so later steps act on the widget that was focused when the key arrived.
    const Widget focused = w[m->focus];

    int max_length;
    if (std::string *text = widget_text(s, focused, &max_length))
        if (code != k.up && code != k.down && code != k.cursor_left && edit_text(m, text, max_length, &m->cursor, code))
            return;
    // Only non-text widgets get here with a character, since edit_text takes every character for
    // text fields.
    if (code < 256)
        return;  // characters edit text only

    if (code == k.up || code == k.down) {
        int n = (int)w.size(), step = code == k.up ? -1 : 1;
        for (int i = 1; i <= n; i++) {
            // Wraps around. For example, with 5 widgets and focus 0, up gives ((0 - 1) % 5 + 5) %
            // 5 = 4. At most n tries are made, so a single focusable widget keeps focus.
            int next = ((m->focus + step * i) % n + n) % n;
            if (widget_focusable(w[next])) {
                focus_widget(m, s, w, next);
                break;
            }
        }
    } else if (code == k.left || code == k.right) {
        step_widget(s, focused, code == k.left ? -1 : 1);
    } else if (code == k.enter || code == k.keypad_enter || code == k.space) {
        int page = m->page;
        activate(m, s, focused);
        // The following character is swallowed only when activation changed the page.
        if (m->page != page)
            m->swallow_char = code == k.space ? ' ' : '\r';
    } else if (code == k.page_up || code == k.page_down) {
        // A temporary button with an empty label turns the list, and only on the paged list pages.
        Widget turn = button("", code == k.page_up ? ACTION_PREV_PAGE : ACTION_NEXT_PAGE);
        if (m->page == PAGE_PLAYBACK || m->page == PAGE_SERIES_LIST || m->page == PAGE_CHOOSER)
            run_action(m, s, turn);
    } else if (code == k.cursor_left) {
        click(m, s, w);
    }
}

bool menu_escape(MenuState *m, Settings *s)
{
    // Returns true only when a chooser was closed. Otherwise the caller keeps handling escape.
    m->swallow_char = 0;
    if (m->page != PAGE_CHOOSER)
        return false;
    // As "Cancel": the choice stays as it was.
    close_chooser(m, s);
    return true;
}

void menu_pointer(MenuState *m, Settings *s, int x, int y)
{
    m->pointer[0] = x;
    m->pointer[1] = y;
    if (m->page == PAGE_NONE)
        return;
    std::vector<Widget> w = page_widgets(m, s);
    // A drag continues only while pointer_held reports the button held. Otherwise it ends, and
    // hovering moves focus instead.
    if (m->dragging >= 0 && m->dragging < (int)w.size() && m->actions.pointer_held && m->actions.pointer_held()) {
        slide(m, s, w[m->dragging], m->dragging, x);
        return;
    }
    m->dragging = -1;
    int index = widget_at(m, w, x, y);
    // Hover focus also moves a text field's cursor to the end.
    if (index >= 0 && index != m->focus)
        focus_widget(m, s, w, index);
}

bool menu_assign_event(MenuState *m, Settings *s, uint32_t code, bool pressed)
{
    // Returns true when assignment consumed the event. Releases and events with no assignment
    // running return false. Esc cancels and leaves the binding unchanged.
    if (m->assigning < 0 || !pressed)
        return false;
    if (code == m->keys.esc) {
        stop_assigning(m);
        return true;
    }
    // Characters are consumed during assignment without binding anything.
    if (code < 256)
        return true;  // the character of the key just bound, or of one that has no name
    const char *name = m->actions.key_name ? m->actions.key_name(code) : nullptr;
    // A key with no name is consumed, and the watch goes on.
    if (!name || !*name)
        return true;
    BindingSetting &b = s->bindings[m->assigning];
    // The binding is reset first, so no old axis fields remain beside the key.
    b = BindingSetting();
    b.key = name;
    stop_assigning(m);
    if (m->actions.bindings_changed)
        m->actions.bindings_changed();
    return true;
}

void menu_assign_axes(MenuState *m, Settings *s)
{
    // Does nothing unless an axis watch was started and a poll callback exists. It binds at most
    // one axis per call.
    if (m->assigning < 0 || !m->watching_axes || !m->actions.watch_axes_poll)
        return;
    const char *name = nullptr;
    double value = 0;
    if (!m->actions.watch_axes_poll(&name, &value) || !name)
        return;
    BindingSetting &b = s->bindings[m->assigning];
    b = BindingSetting();
    b.axis = name;
    // The pair takes the sign of the axis movement: a positive value gives positive low and high,
    // otherwise both are negative. binding_text reads that sign back.
    b.low = value > 0 ? 0.0625 : -0.0625;
    b.high = value > 0 ? 0.9375 : -0.9375;
    // Cleared before stop_assigning, so watch_axes_stop is not called for a watch the poll already
    // ended.
    m->watching_axes = false;  // the poll ended the watch
    stop_assigning(m);
    if (m->actions.bindings_changed)
        m->actions.bindings_changed();
}
