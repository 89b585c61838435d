// The menus, console and configuration wired into the running game.
#include "ui/game_ui.h"

#include <cctype>
#include <cstring>

#include "core/graphics_settings.h"
#include "core/main_loop.h"
#include "platform/input.h"
#include "platform/log.h"
#include "race/race.h"
#include "race/series.h"
#include "render/menu_draw.h"
#include "sim/bike.h"
#include "track/track.h"
#include "ui/config.h"
#include "ui/console.h"
#include "ui/menus.h"
#include "ui/series_play.h"

namespace {

// Per process, from menus_install to shutdown.
struct GameUi {
    // Both stay null until menus_install sets them; until then key_name returns null, watch_start
    // and rebind do nothing, and wall_clock reads 0.
    VarkWindow *window = nullptr;
    LoopState *state = nullptr;
    // One axis watch shared by watch_start, watch_poll and watch_stop; ui_shut_down stops it
    // before the configuration is written.
    AxisWatch watch;
    // Tracks whether the cursor-left key is held; loop_assign_event writes it and the menus read
    // it through the pointer_held action.
    bool pointer_held = false;
};
GameUi game_ui;

// The binding item of a riding control or hot key, by its label.
int binding_of(const char *label)
{
    // Linear search by exact label; index b serves as both the settings.bindings index and the
    // offset from ITEM_BINDING_FIRST, so "Throttle" gives 0 and any label that is not a binding
    // item gives -1.
    for (int b = 0; b < BINDING_COUNT; b++)
        if (!strcmp(menu_item_defs[ITEM_BINDING_FIRST + b].label, label))
            return b;
    return -1;
}

// Closes an opened axis handle before the binding is reset to its default, so rebinding does not
// leave the previous axis open.
void release(ControlBinding *binding)
{
    if (binding->kind == BINDING_AXIS && binding->axis)
        vark_close_axis((VarkAxis *)binding->axis);
    *binding = ControlBinding{};
}

void bind(VarkWindow *window, const char *label, ControlBinding *binding)
{
    // Released first, so an unknown label or a name that fails to resolve leaves the binding empty
    // rather than holding its old input.
    release(binding);
    int b = binding_of(label);
    if (b < 0)
        return;
    const BindingSetting &setting = settings.bindings[b];
    int code = 0;
    // A configured key takes precedence: when both a key and an axis are set, only the key is
    // bound.
    if (!setting.key.empty()) {
        if (vark_key_code(window, &code, setting.key.c_str())) {
            binding->kind = BINDING_KEY;
            binding->code = (uint32_t)code;
        } else {
            vark_log("Can't bind \"%s\" to \"%s\"\n", label, setting.key.c_str());
        }
    } else if (!setting.axis.empty()) {
        if (VarkAxis *axis = vark_open_axis(window, setting.axis.c_str())) {
            binding->kind = BINDING_AXIS;
            binding->axis = axis;
            // The axis keeps its configured range; a key binding carries none.
            binding->low = setting.low;
            binding->high = setting.high;
        } else {
            vark_log("Can't bind \"%s\" to \"%s\"\n", label, setting.axis.c_str());
        }
    }
}

uint32_t key_code(VarkWindow *window, const char *name)
{
    int code = 0;
    // 0 stands for an unresolved name, which menus_install relies on to keep the code it already
    // had.
    return vark_key_code(window, &code, name) ? (uint32_t)code : 0;
}

double wall_clock()
{
    return game_ui.state ? game_ui.state->wall_clock : 0;
}

Bike *followed_local_bike()
{
    // Null unless the followed slot is in range and human-controlled, so the menu setup only ever
    // reaches the local rider's bike.
    int slot = race.followed_slot;
    if (slot < 0 || slot >= MAX_SLOTS || race.slots[slot].controller != CONTROL_HUMAN)
        return nullptr;
    return race.slots[slot].bike;
}

void apply_to_followed()
{
    if (Bike *bike = followed_local_bike())
        apply_setup(&settings.setup, bike, wall_clock());
}

void start_race(const int line_up[160], const char *track_dir, int record, int length_ticks, int laps, int skill)
{
    // The rider identity is refreshed from the settings and the track requested before race_reset,
    // so the new race uses the current setup.
    settings_to_local_rider();
    requested_track_id = track_dir;
    race_reset(line_up, false, record, length_ticks, laps, skill);
}

void start_time_trial(const char *track_dir)
{
    settings_to_local_rider();
    requested_track_id = track_dir;
    race_reset(nullptr, false, settings.choices[ITEM_RECORD_DEMO], 0, 1000, settings.choices[ITEM_ROBOT_SKILL]);
}

void start_event(int series, bool entering)
{
    settings_to_local_rider();
    start_series_event(series, entering);
}

const char *key_name(uint32_t code)
{
    // Null before menus_install has supplied a window.
    return game_ui.window ? vark_key_name(game_ui.window, (int)code) : nullptr;
}

void watch_start()
{
    if (game_ui.window)
        vark_watch_axes_start(game_ui.window, &game_ui.watch);
}

bool watch_poll(const char **name, double *value)
{
    // Passes the poll's result through unchanged; the log line appears only on a true result, and
    // only when debug_level is 1 or more.
    if (!vark_watch_axes_poll(&game_ui.watch, name, value))
        return false;
    if (debug_level >= 1)
        vark_log("Done watching pots\n");
    return true;
}

void watch_stop()
{
    vark_watch_axes_stop(&game_ui.watch);
}

void rebind()
{
    // Does nothing before menus_install, since binding needs both the window and the loop state.
    if (game_ui.window && game_ui.state)
        bind_configured_controls(game_ui.window, game_ui.state);
}

// Brings the menus to the loop's page (esc and the chat key change it there).
void sync_page(LoopState *state)
{
    // The loop may change its page itself (esc, the chat key); the menus follow only when the two
    // pages differ.
    if (state->menu_page == menu_state.page)
        return;
    // The loop going from no page to the console means the chat key opened it.
    bool chat_opened = state->menu_page == PAGE_CONSOLE && menu_state.page == PAGE_NONE;
    menu_set_page(&menu_state, &settings, state->menu_page);
    // The chat key's own character follows it: it is not the first of the line.
    const std::string &chat_key = settings.bindings[BIND_CHAT].key;
    // Only a single-character key name such as "t" yields a character to swallow; a name like
    // "right ctrl" leaves swallow_char untouched.
    if (chat_opened && chat_key.size() == 1)
        menu_state.swallow_char = (uint32_t)tolower((unsigned char)chat_key[0]);
}

void after_menus(LoopState *state)
{
    // The menus' page, quit request and option values are copied back, so the loop sees every
    // change the last menu call made.
    state->menu_page = menu_state.page;
    if (menu_state.quit)
        state->quit = true;
    settings_to_loop_options(&state->options);
}

void loop_menu_key(LoopState *state, uint32_t code)
{
    sync_page(state);
    // On the quit and console pages the pause key goes to menu_key like any other key. Elsewhere
    // it toggles pause only when not connected, a null connected hook counting as not connected,
    // and the menus never see it.
    if (code == menu_state.keys.pause && menu_state.page != PAGE_QUIT && menu_state.page != PAGE_CONSOLE) {
        if (!console_state.hooks.connected || !console_state.hooks.connected())
            state->paused = !state->paused;
        return;
    }
    menu_key(&menu_state, &settings, code);
    after_menus(state);
}

bool loop_menu_escape(LoopState *state)
{
    sync_page(state);
    // True when the menus consumed esc; after_menus runs in both cases.
    bool taken = menu_escape(&menu_state, &settings);
    after_menus(state);
    return taken;
}

bool loop_assign_event(uint32_t code, bool pressed)
{
    // Held state is recorded whether or not the menus take the event.
    if (code == menu_state.keys.cursor_left)
        game_ui.pointer_held = pressed;
    return menu_assign_event(&menu_state, &settings, code, pressed);
}

void loop_assign_axes()
{
    menu_assign_axes(&menu_state, &settings);
}

}  // namespace

void ui_read_configuration()
{
    // Order matters: the defaults, then the Compatibility preset, then the configuration file,
    // which overrides both. Without a file, the preset values stay.
    settings_defaults(&settings);
    apply_graphics_preset(&settings, PRESET_COMPATIBILITY);
    if (read_config(&settings))
        vark_log("Read the configuration\n");
}

void ui_set_lists(const std::vector<std::string> &track_dirs, const std::vector<std::string> &track_names,
                  const std::vector<std::string> &video_modes, const std::vector<std::string> &demo_files,
                  const std::vector<std::string> &demo_names, const char *start_track)
{
    settings.track_dirs = track_dirs;
    settings.track_names = track_names;
    // The chosen video mode is kept by its label across the list swap, falling back to option 0.
    // Example: "Windowed" at 1 in the defaults, new list {"Default Fullscreen", "Windowed",
    // "800x600"}, still 1. An empty new list leaves the old one.
    if (!video_modes.empty()) {
        // The label is read before the list is replaced; afterwards the old index could name a
        // different mode.
        std::string chosen = menu_choice_label(&settings, ITEM_VIDEO_MODE);
        settings.video_modes = video_modes;
        int option = menu_find_option(&settings, ITEM_VIDEO_MODE, chosen.c_str());
        settings.choices[ITEM_VIDEO_MODE] = option >= 0 ? option : 0;
    }
    menu_state.demo_files = demo_files;
    menu_state.demo_names = demo_names;
    // The start track is tried first, then the configured one; when neither is listed, the track
    // choice stays as it was.
    if (!choose_track(&settings, start_track ? start_track : settings.track.c_str()))
        choose_track(&settings, settings.track.c_str());
}

void bind_configured_controls(VarkWindow *window, LoopState *state)
{
    // Controls are bound by their item labels; a label with no binding item only gets its binding
    // released.
    for (int i = 0; i < RIDING_CONTROL_COUNT; i++)
        bind(window, riding_controls[i].item, &state->riding_bindings[i]);
    for (int i = 0; i < HOT_KEY_COUNT; i++)
        bind(window, hot_key_items[i], &state->hot_keys[i]);
}

void release_configured_controls(LoopState *state)
{
    for (ControlBinding &binding : state->riding_bindings)
        release(&binding);
    for (ControlBinding &binding : state->hot_keys)
        release(&binding);
}

void settings_to_loop_options(LoopOptions *o)
{
    o->reversed_steering = settings.setup.choices[SETUP_REVERSE_STEERING];
    o->sticky_sit_dab = settings.setup.choices[SETUP_STICKY_DAB];
    o->backing_up_aborts = settings.choices[ITEM_TIME_TRIAL_ABORT];
    o->spy = settings.spy;
    o->volume = settings.numbers[ITEM_VOLUME];
    o->competitor_volume = settings.numbers[ITEM_COMPETITOR_VOLUME];
}

void settings_to_graphics_items(GraphicsItems *items)
{
    items->ground_geometric_detail = settings.numbers[ITEM_GROUND_DETAIL];
    items->ground_texture_levels = settings.numbers[ITEM_GROUND_TEXTURE_LEVELS];
    items->ground_texture_resolution = settings.choices[ITEM_GROUND_TEXTURE_RESOLUTION];
    items->model_geometric_detail = settings.numbers[ITEM_MODEL_DETAIL];
    items->model_texture_detail = settings.numbers[ITEM_MODEL_TEXTURE_DETAIL];
    items->roost_density = settings.numbers[ITEM_ROOST_DENSITY];
    items->compress_textures = settings.choices[ITEM_COMPRESS_TEXTURES];
    items->enable_reflections = settings.choices[ITEM_REFLECTIONS];
}

void settings_to_local_rider()
{
    const BikeSetupItems &s = settings.setup;
    local_rider.model = setup_bike_model(&s)->name;
    local_rider.number = s.number;
    local_rider.name = s.name;
    std::string *skins[4] = {&local_rider.gear, &local_rider.helmet, &local_rider.bike_graphics,
                             &local_rider.wheel_graphics};
    // The four skin strings follow SETUP_RIDER_TEXTURE + k in the order gear, helmet, bike
    // graphics, wheel graphics; a choice outside its list (such as -1, or any index into an empty
    // list) gives "".
    for (int k = 0; k < 4; k++) {
        int choice = s.choices[SETUP_RIDER_TEXTURE + k];
        const std::vector<std::string> &data = s.skin_data[k];
        *skins[k] = choice >= 0 && choice < (int)data.size() ? data[(size_t)choice] : "";
    }
}

void menus_install(LoopHooks *hooks, VarkWindow *window, LoopState *state)
{
    game_ui.window = window;
    game_ui.state = state;
    hooks->menu_key = loop_menu_key;
    hooks->menu_escape = loop_menu_escape;
    hooks->assign_binding_event = loop_assign_event;
    hooks->assign_binding_axes = loop_assign_axes;

    MenuKeyCodes &k = menu_state.keys;
    const struct {
        uint32_t *code;
        const char *name;
    } names[] = {
        {&k.up, "up"}, {&k.down, "down"}, {&k.left, "left"}, {&k.right, "right"}, {&k.enter, "enter"},
        {&k.keypad_enter, "keypad enter"}, {&k.space, "space"}, {&k.esc, "esc"}, {&k.pause, "pause"},
        {&k.page_up, "page up"}, {&k.page_down, "page down"}, {&k.cursor_left, "cursor-left"},
        {&k.cursor_right, "cursor-right"}, {&k.delete_key, "delete"}, {&k.insert, "insert"}, {&k.home, "home"},
        {&k.end, "end"},
    };
    // Names the window cannot resolve keep the code menu_state.keys already held.
    for (const auto &n : names)
        if (uint32_t code = key_code(window, n.name))
            *n.code = code;

    MenuActions &a = menu_state.actions;
    a.start_race = start_race;
    a.start_time_trial = start_time_trial;
    // play_demo and list_demos are the game core's (install_game_race).
    a.apply_setup = apply_to_followed;
    a.start_series_event = start_event;
    // The console's matched/unmatched result is dropped here.
    a.console_line = [](const char *line) { console_line(line); };
    a.pointer_held = [] { return game_ui.pointer_held; };
    a.key_name = key_name;
    a.watch_axes_start = watch_start;
    a.watch_axes_poll = watch_poll;
    a.watch_axes_stop = watch_stop;
    a.bindings_changed = rebind;
    menu_renderer_actions(&a);

    ConsoleHooks &c = console_state.hooks;
    c.wall_clock = wall_clock;
    // Unlike followed_local_bike, this gives the class of any followed bike, human-controlled or
    // not.
    c.followed_class = [] {
        Bike *bike = race.followed_slot >= 0 && race.followed_slot < MAX_SLOTS ? race.slots[race.followed_slot].bike
                                                                               : nullptr;
        return bike ? bike->model.class_name : (const char *)nullptr;
    };
    c.current_tick = [] { return sim_race.tick; };
    c.frame_histogram = [] { return game_ui.state ? game_ui.state->stats.histogram : (int *)nullptr; };
    c.apply_setup_if_local = apply_to_followed;

    // The race passes the bike itself, so no human-controlled check applies here.
    race_hooks.apply_setup = [](Bike *bike) { apply_setup(&settings.setup, bike, wall_clock()); };
    series_play_install();
    // Run last, so the rider identity and loop options reflect the configuration that was read
    // before install.
    settings_to_local_rider();
    settings_to_loop_options(&state->options);
}

void draw_menu_frame(LoopState *state)
{
    // Syncing and copying back before drawing makes the drawn page the same one the loop holds.
    sync_page(state);
    after_menus(state);
    draw_menus(&menu_state, &settings);
}

void menus_pointer(LoopState *state, int x, int y, bool moved)
{
    sync_page(state);
    // Only a moving pointer over an open page goes to the menus; otherwise the position is just
    // stored for later use.
    if (moved && menu_state.page != PAGE_NONE)
        menu_pointer(&menu_state, &settings, x, y);
    else
        menu_state.pointer[0] = x, menu_state.pointer[1] = y;
    after_menus(state);
}

void ui_shut_down()
{
    watch_stop();
    // A failed write is only logged; shutdown continues.
    if (!write_config(&settings))
        vark_log("Can't write the configuration\n");
}
