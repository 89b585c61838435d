// The game's window, renderer, fixed images and input bindings, and the
// frames the main loop draws, presents, records and saves.
#include "core/game_output.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "core/cameras.h"
#include "core/game_race.h"
#include "core/game_sound.h"
#include "core/game_view.h"
#include "core/startup.h"
#include "data/image.h"
#include "data/model.h"
#include "data/render_settings.h"
#include "race/race.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/gl_ops.h"
#include "render/hud.h"
#include "render/renderer.h"
#include "render/scene.h"
#include "render/shaders.h"
#include "render/text.h"
#include "render/texture.h"
#include "sim/bike.h"
#include "sim/suspension.h"
#include "sound/slot_sounds.h"
#include "track/track.h"
#include "ui/console.h"
#include "ui/game_ui.h"
#include "ui/menu_items.h"
#include "ui/menus.h"

// Filled once, by open_game_output when it is empty. Indices 0 and 1 are the two fixed entries, so
// video_mode_choice keeps its meaning for the rest of the run.
std::vector<VideoMode> video_modes;
int video_mode_choice = VIDEO_MODE_DEFAULT_FULLSCREEN;
GameOutput game_output;

const char no_display_message[] =
    "No display could be opened, so the game has no window to draw in.\n"
    "To run it without a display, set SDL_VIDEODRIVER=offscreen, or start it under xvfb-run.\n";

namespace {

// An item name as the binding menus spell it, and the name bind_control resolves, first as a key
// or button and then as an axis.
struct DefaultKey {
    const char *item;
    const char *key;
};

// Control binding items and their keys until the configuration file binds them.
const DefaultKey default_keys[] = {
    {"Throttle", "x"},        {"Front Brake", "c"},     {"Rear Brake", "v"},     {"Left", "left"},
    {"Right", "right"},       {"Clutch", "z"},          {"Upshift", "up"},       {"Downshift", "down"},
    {"Sit/Dab", "right ctrl"}, {"Back up", "b"},        {"Lean Forward", "n"},   {"Lean Backward", "m"},
    {"Pause", "pause"},       {"Step", "."},            {"Rewind", "\\"},        {"Skip", "/"},
    {"Previous Bike", "["},   {"Next Bike", "]"},       {"Chat", "t"},           {"Screenshot", "s"},
};

// Listed in the order of the HudImages fields that load_hud_images fills from them.
const char *const hud_image_names[4] = {"!@tach.png", "!@shifter.png", "!@pitboard.png", "!@title.png"};

// Lines of text that fill the window height for the centred notices.
constexpr float NOTICE_LINES = 20;

// How long start-up waits for a drawable window: 161 checks 1/16 s apart.
constexpr int DRAWABLE_CHECKS = 161;

void log_key_failure(const char *item, const char *name)
{
    vark_log("Can't bind \"%s\" to \"%s\"\n", item, name);
}

// A name the window does not know is logged under "menu" and gives 0, which MenuKeys treats as
// unbound.
int menu_key_code(VarkWindow *window, const char *name)
{
    int code = 0;
    if (!vark_key_code(window, &code, name)) {
        log_key_failure("menu", name);
        return 0;
    }
    return code;
}

// Each key is looked up on its own, so one unknown name leaves only that field at 0.
void bind_menu_keys(VarkWindow *window, MenuKeys *keys)
{
    keys->up = menu_key_code(window, "up");
    keys->down = menu_key_code(window, "down");
    keys->left = menu_key_code(window, "left");
    keys->right = menu_key_code(window, "right");
    keys->enter = menu_key_code(window, "enter");
    keys->keypad_enter = menu_key_code(window, "keypad enter");
    keys->esc = menu_key_code(window, "esc");
    keys->pause = menu_key_code(window, "pause");
    keys->cursor_left = menu_key_code(window, "cursor-left");
    keys->cursor_right = menu_key_code(window, "cursor-right");
    keys->page_up = menu_key_code(window, "page up");
    keys->page_down = menu_key_code(window, "page down");
}

bool windowed()
{
    return video_mode_choice == VIDEO_MODE_WINDOWED;
}

void draw_centred_notice(const char *text)
{
    float position[2] = {0, 0};
    begin_text_overlay(NOTICE_LINES);
    // The overlay's width in the same line units: 20 lines high times hx/hy, so an overlay with
    // hx:hy of 16:9 is about 35.6 lines wide. A zero hy gives a width of 0 instead of a division
    // by zero.
    float width = overlay_view.hy > 0 ? NOTICE_LINES * overlay_view.hx / overlay_view.hy : 0;
    // The line between y and y + 1 whose middle is the window's.
    overlay_translate(position, 0, -(NOTICE_LINES - 1) / 2);
    draw_text_centred(1, 1, 1, 1, 0, width, text);
    end_overlay();
}

// Takes the drawn frame as RGB and writes it as one P6 picture. If the first write fails,
// recording_video stays off for the rest of the run. The pixels are freed either way.
void record_video_frame(int width, int height)
{
    uint8_t *pixels = read_frame_rgb(width, height);
    if (!pixels)
        return;  // no room this frame: it is left out
    if (!write_video_frame(game_output.video_out, pixels, width, height)) {
        vark_log("Video recording stopped: standard output takes no more frames\n");
        game_output.recording_video = false;
    }
    free(pixels);
}

// Everything of the frame up to presenting it.
// Frames per second over the last whole second, for the status line.
static int measured_fps(const LoopState *state)
{
    // These statics count across calls. The count only advances on frames that draw the race
    // overlay, so the rate is of those frames. For example, 59 frames over 1.02 s gives 57.8,
    // which rounds to 58.
    static double since = 0;
    static int frames = 0, shown = 0;
    frames++;
    // If the loop's time goes backwards (now below since), the count restarts and shows 0, because
    // the elapsed time would be negative.
    if (state->now - since >= 1 || state->now < since) {
        shown = state->now > since ? (int)(frames / (state->now - since) + 0.5) : 0;
        since = state->now;
        frames = 0;
    }
    return shown;
}

// Speed below which a bike lying on its side counts as down, not cornering.
constexpr double DOWN_SPEED_MPH = 4;
// Lean from which a nearly stopped bike counts as down (radians, 40 degrees):
// a rider stopped with a foot down stands the bike up well before that.
constexpr double DOWN_LEAN = 0.7;

// What the hint line needs to know of the followed slot (-1: none).
static HintState hint_state(int followed)
{
    // All zero, which means no hint, unless the followed slot is human-controlled and has a bike.
    HintState h = {};
    if (followed < 0 || race.slots[followed].controller != CONTROL_HUMAN || !race.slots[followed].bike)
        return h;
    const Bike *bike = race.slots[followed].bike;
    h.local = true;
    h.time_trial = race.time_trial;
    h.tick = sim_race.tick;
    h.start_tick = sim_race.start_tick;
    h.crashed = bike->crash_timer > 0;
    // Down means not crashed, leaning at least 0.7 rad to either side, and under 4 mph. A lean of
    // 0.8 at 2 mph counts as down; the same lean at 10 mph counts as cornering.
    h.lying = !h.crashed && std::fabs(bike_lean_angle(bike)) >= DOWN_LEAN && bike_speed_mph(bike) < DOWN_SPEED_MPH;
    return h;
}

// The heads-up display over the race: status lines, messages, pitboard or
// TV order, results.
static void draw_race_overlay(const LoopState *state)
{
    // The slot is checked against range and for a bike, so every later use of view.followed can
    // index race.slots and read its bike directly.
    HudView view = {};
    view.followed = state->followed_slot >= 0 && state->followed_slot < MAX_SLOTS &&
                            race.slots[state->followed_slot].bike
                        ? state->followed_slot
                        : -1;
    view.menu_shown = state->menu_page >= 0;
    view.tv_view = state->view_mode == VIEW_TV;
    view.message_lines = message_lines;
    StatusInputs &in = view.status;
    in.show_fps = render_settings.draw_fps != 0;
    in.show_time = render_settings.draw_time != 0;
    in.show_ping = render_settings.draw_ping != 0;
    in.show_stats = render_settings.draw_render_stats != 0;
    // A diagnostic: shown with the render statistics, not over every start.
    in.show_dab = render_settings.draw_render_stats != 0;
    in.fps = measured_fps(state);
    const SceneCounters &c = scene_counters, &m = scene_counter_maxima;
    // The six scene counters in a fixed order, copied with their maxima in the same order, so
    // index k means the same quantity in both arrays.
    const int counters[6] = {c.ground_polygons, c.model_polygons, c.billboards, c.decals, c.texture_changes,
                             c.shader_changes};
    const int maxima[6] = {m.ground_polygons, m.model_polygons, m.billboards, m.decals, m.texture_changes,
                           m.shader_changes};
    for (int k = 0; k < 6; k++)
        in.counters[k] = counters[k], in.maxima[k] = maxima[k];
    // The graph samples the followed bike once a drawn frame while the race runs.
    static SuspensionGraph graph;
    static int graph_slot = -1;
    if (view.followed >= 0) {
        const Bike *bike = race.slots[view.followed].bike;
        // A crash overrides the dab blend, so a crashed rider never shows as dabbing.
        in.dabbing = bike->dab_blend >= 0.5f && bike->crash_timer == 0;
        view.dashboard = hud_dashboard(
            bike, settings.setup.choices[SETUP_LEAN_INDICATOR] != 0 && race_slot_is_local(view.followed));
        if (graph_slot != view.followed) {
            suspension_graph_clear(&graph);
            graph_slot = view.followed;
        }
        // Samples are pushed only while the console's graph is on and the race is not paused, so a
        // pause leaves a flat gap out of the trace instead of repeated samples.
        if (console_state.suspension_graph && !state->paused) {
            float samples[6];
            suspension_samples(bike, samples);
            suspension_graph_push(&graph, samples);
        }
    }
    view.graph = console_state.suspension_graph;
    view.graph_data = &graph;
    view.hint = race_hint_text(race_hint(hint_state(view.followed)), &settings);
    draw_hud(view);
}

// The view items of the menus (or the configuration) as the cameras and the
// scene read them; cheap enough to take every frame, so a change in the
// menus shows at once.
static void take_view_items()
{
    // Copies the menu values into the camera, scene and render settings. Doing it at the top of
    // every picture is what makes a menu change show on the very next frame.
    camera_settings.rigid_chase = settings.choices[ITEM_RIGID_CAMERA];
    camera_settings.chase_distance = settings.numbers[ITEM_THIRD_PERSON_DISTANCE];
    camera_settings.chase_height = settings.numbers[ITEM_THIRD_PERSON_HEIGHT];
    scene_settings.field_of_view = settings.numbers[ITEM_FIELD_OF_VIEW];
    scene_settings.first_person_angle = settings.numbers[ITEM_FIRST_PERSON_ANGLE];
    scene_settings.first_person_height = settings.numbers[ITEM_FIRST_PERSON_HEIGHT];
    scene_settings.hide_first_person_rider = settings.choices[ITEM_HIDE_RIDER] != 0;
    scene_settings.ghost_fade_distance = settings.numbers[ITEM_GHOST_FADE_DISTANCE];
    scene_settings.lens_flares = settings.choices[ITEM_LENS_FLARE] != 0;
    scene_settings.billboard_lookahead = settings.billboard_lookahead;
    message_lines = settings.message_lines;
    render_settings.draw_fps = settings.draw_fps;
    render_settings.draw_time = settings.draw_time;
    render_settings.draw_ping = settings.draw_ping;
}

// The order is: settings, the 3D view, then the overlays in their own projection. Recording
// happens before the "Paused" notice and before draw_game_frame adds the menus, so recorded video
// never contains either.
void draw_game_picture(const LoopState *state, int width, int height, bool record)
{
    take_view_items();
    // In a window, the resolution settings follow the drawable's current size each frame.
    // Fullscreen keeps the configured values.
    if (windowed()) {
        render_settings.xres = width;
        render_settings.yres = height;
    }
    frame_clear(width, height);
    draw_game_view(state, width, height);
    // The overlays draw on the picture with their own projection.
    set_overlay_projection(width, height, (float)scene_settings.field_of_view);
    // The HUD needs the launch switch, a view other than the title, and a track with terrain.
    if (launch_settings.draw_hud && state->view_mode != VIEW_TITLE && track.terrain)
        draw_race_overlay(state);

    // Only frames from draw_game_frame pass record. A screenshot's redraw never adds a video
    // frame, and neither do paused frames or title frames.
    if (record && game_output.recording_video && !state->paused && state->view_mode != VIEW_TITLE)
        record_video_frame(width, height);

    if (state->paused && launch_settings.draw_paused)
        draw_centred_notice("Paused");
    // The warm-up notice comes with the network client, the menus after it.
}

// A null axis returns false and leaves the stored value alone. Otherwise the new reading replaces
// it, and the result tells whether it changed.
bool read_pointer_axis(VarkAxis *axis, int *value)
{
    if (!axis)
        return false;
    int now = vark_read_axis(axis);
    bool moved = now != *value;
    *value = now;
    return moved;
}

void read_pointer(LoopState *state)
{
    // Both axes are read before the "or", so neither coordinate misses an update when the other
    // one moved.
    bool moved_x = read_pointer_axis(game_output.cursor_x, &game_output.cursor[0]);
    bool moved_y = read_pointer_axis(game_output.cursor_y, &game_output.cursor[1]);
    game_output.cursor_moved = moved_x || moved_y;
    menus_pointer(state, game_output.cursor[0], game_output.cursor[1], game_output.cursor_moved);
}

// These adapters let the main loop's callbacks, which take an untyped context, reach this window's
// event queue. The platform's int code is passed on as unsigned.
bool next_event_before(void *context, uint32_t *code, bool *pressed, long seconds, long microseconds)
{
    int value = 0;
    if (!vark_next_event_before((VarkWindow *)context, &value, pressed, seconds, microseconds))
        return false;
    *code = (uint32_t)value;
    return true;
}

bool next_event(void *context, uint32_t *code, bool *pressed)
{
    int value = 0;
    if (!vark_next_event((VarkWindow *)context, &value, pressed))
        return false;
    *code = (uint32_t)value;
    return true;
}

// An unopened axis reads as 0.
int read_axis(void *axis)
{
    return axis ? vark_read_axis((VarkAxis *)axis) : 0;
}

// Steps 16 to 18 run inside the first frame, which step 19 presents.
VarkFrame *wait_for_drawable(VarkWindow *window)
{
    // 161 checks at 62500 µs apart is about 10 s of waiting. A frame of zero size is ended before
    // the next try. A good frame is returned still begun, and open_game_output ends it at step 19.
    for (int check = 0; check < DRAWABLE_CHECKS; check++) {
        vark_pump_window(window);
        VarkFrame *frame = vark_begin_frame(window);
        if (frame && frame->width > 0 && frame->height > 0)
            return frame;
        if (frame)
            vark_end_frame(window);
        vark_sleep(0, 62500);
    }
    return nullptr;
}

void load_hud_images(HudImages *hud)
{
    // Each field is paired with its name by index. A texture that fails to load leaves 0 in its
    // field.
    unsigned *slots[4] = {&hud->tach, &hud->shifter, &hud->pitboard, &hud->title};
    for (int i = 0; i < 4; i++) {
        *slots[i] = load_texture(hud_image_names[i]);
        if (!*slots[i])
            vark_log("Can't load \"%s\"\n", hud_image_names[i]);
    }
}

} // namespace

std::vector<VideoMode> build_video_modes(const VarkDisplayMode *modes)
{
    // The two fixed entries come first so their indices match the enum. A null list, or one whose
    // first mode has width 0, yields only these two.
    std::vector<VideoMode> list = {{"Default Fullscreen", 0, 0}, {"Windowed", 0, 0}};
    if (!modes || modes[0].width == 0)
        return list;
    int depth = modes[0].bits;
    // The list ends at an all-zero entry, and only modes with the first mode's depth are kept. For
    // example, 1920x1080x32, 1280x720x16, 1024x768x32 gives "1920x1080" at index 2 and "1024x768"
    // at index 3.
    for (const VarkDisplayMode *mode = modes; mode->width != 0 || mode->height != 0 || mode->bits != 0; mode++) {
        if (mode->bits != depth)
            continue;
        char name[32];
        snprintf(name, sizeof name, "%dx%d", mode->width, mode->height);
        list.push_back({name, mode->width, mode->height});
    }
    return list;
}

// An exact, case-sensitive match on the item name. Null means the item has no default, and
// bind_control then refuses it.
const char *default_control_key(const char *item)
{
    for (const DefaultKey &entry : default_keys)
        if (strcmp(entry.item, item) == 0)
            return entry.key;
    return nullptr;
}

bool bind_control(VarkWindow *window, const char *name, ControlBinding *binding)
{
    *binding = ControlBinding{};
    if (!name)
        return false;
    int code = 0;
    // A name that is both a key and an axis binds as a key.
    if (vark_key_code(window, &code, name)) {
        binding->kind = BINDING_KEY;
        binding->code = (uint32_t)code;
        return true;
    }
    if (VarkAxis *axis = vark_open_axis(window, name)) {
        binding->kind = BINDING_AXIS;
        binding->axis = axis;
        binding->low = 0.0625;
        binding->high = 0.9375;
        return true;
    }
    return false;
}

// Riding controls first, then hot keys. A failure is logged with an empty key name when the item
// has no default, and its binding stays empty.
void bind_game_controls(VarkWindow *window, LoopState *state)
{
    for (int i = 0; i < RIDING_CONTROL_COUNT; i++) {
        const char *item = riding_controls[i].item;
        const char *key = default_control_key(item);
        if (!bind_control(window, key, &state->riding_bindings[i]))
            log_key_failure(item, key ? key : "");
    }
    for (int i = 0; i < HOT_KEY_COUNT; i++) {
        const char *item = hot_key_items[i];
        const char *key = default_control_key(item);
        if (!bind_control(window, key, &state->hot_keys[i]))
            log_key_failure(item, key ? key : "");
    }
}

// Only axis bindings hold an opened axis to close. Every binding is reset afterwards, so calling
// this twice closes nothing twice.
void release_game_controls(LoopState *state)
{
    for (ControlBinding &binding : state->riding_bindings) {
        if (binding.kind == BINDING_AXIS && binding.axis)
            vark_close_axis((VarkAxis *)binding.axis);
        binding = ControlBinding{};
    }
    for (ControlBinding &binding : state->hot_keys) {
        if (binding.kind == BINDING_AXIS && binding.axis)
            vark_close_axis((VarkAxis *)binding.axis);
        binding = ControlBinding{};
    }
}

GameOutputStatus open_game_output()
{
    // 14. The window, in the chosen video mode.
    if (video_modes.empty())
        video_modes = build_video_modes(vark_display_modes());
    // An index outside the list, wherever it came from, falls back to "Default Fullscreen".
    if (video_mode_choice < 0 || video_mode_choice >= (int)video_modes.size())
        video_mode_choice = VIDEO_MODE_DEFAULT_FULLSCREEN;
    // A window uses the configured resolution. Fullscreen takes the chosen mode's size, which is 0
    // x 0 for "Default Fullscreen".
    int width = render_settings.xres, height = render_settings.yres;
    int flags = launch_settings.colour_depth & VARK_DEPTH_MASK;
    if (!windowed()) {
        width = video_modes[(size_t)video_mode_choice].width;
        height = video_modes[(size_t)video_mode_choice].height;
        flags |= VARK_FULLSCREEN_REQUEST;
    }
    game_output.window = vark_open_gl_window("Zorvex", width, height, flags, 0, launch_settings.depth_bits, 0, 0);
    if (!game_output.window) {
        vark_message_box("Problem starting Zorvex", no_display_message);
        return GAME_OUTPUT_NO_WINDOW;
    }
    VarkWindow *window = game_output.window;

    // 15. Sound output: the readback device with the audio record file, else
    //     the default device unless "--nosound" -- when the sound subsystem exists.

    // 16. A drawable client area.
    VarkFrame *frame = wait_for_drawable(window);
    // A window that never becomes drawable leads to an orderly shutdown, not the no-window exit.
    if (!frame)
        return GAME_OUTPUT_SHUT_DOWN;

    // 17. Renderer.
    renderer_init();
    shaders_in_use = build_shaders();
    install_graphics_ops();
    game_output.renderer_ready = true;
    frame_gl_setup(render_settings.plain_rendering != 0);

    // 18. Fonts and the HUD images; missing ones are logged and left out.
    load_fonts();
    load_hud_images(&game_output.hud);

    // 19. The first frame, then the input bindings.
    frame_clear(frame->width, frame->height);
    // This presents the frame that wait_for_drawable began, cleared. If presenting fails, start-up
    // ends before any input is bound.
    if (!vark_end_frame(window))
        return GAME_OUTPUT_SHUT_DOWN;
    game_output.cursor_x = vark_open_axis(window, "cursor-x");
    game_output.cursor_y = vark_open_axis(window, "cursor-y");
    // Missing pointer axes are only logged. read_pointer_axis then skips them, and the cursor
    // stays where it was.
    if (!game_output.cursor_x || !game_output.cursor_y)
        vark_log("Can't open the pointer axes\n");
    bind_configured_controls(window, &loop_state);
    bind_menu_keys(window, &game_output.menu_keys);
    // The loop's escape code is replaced only when "esc" has a code.
    if (game_output.menu_keys.esc)
        loop_state.esc_code = (uint32_t)game_output.menu_keys.esc;

    // From here on, track loads draw their notice through this window. close_game_output removes
    // the hook first, before the window goes.
    track_load_notice = show_loading_frame;

    // Frames go to standard output. SIGPIPE is ignored, so a closed reader makes the write fail,
    // and record_video_frame then turns recording off.
    if (launch_settings.record_video) {
        game_output.recording_video = true;
        game_output.video_out = stdout;
        scene_settings.orientation_out = stderr;  // standard output carries the frames
        // A reader that goes away ends the recording, not the game.
        signal(SIGPIPE, SIG_IGN);
    }
    return GAME_OUTPUT_READY;
}

void close_game_output()
{
    // The hooks and bindings are released first and the window last, so nothing reaches a closed
    // window.
    track_load_notice = nullptr;
    release_game_controls(&loop_state);
    if (game_output.cursor_x)
        vark_close_axis(game_output.cursor_x);
    if (game_output.cursor_y)
        vark_close_axis(game_output.cursor_y);
    game_output.cursor_x = game_output.cursor_y = nullptr;

    // GL objects go while their context still exists.
    if (game_output.renderer_ready) {
        free_model_cache();
        destroy_shaders();
        remove_graphics_ops();
        free_textures();
        game_output.renderer_ready = false;
    }
    // Fonts are freed whether or not the renderer came up.
    free_font(&main_font);
    free_font(&numbers_font);
    free_font(&condensed_numbers_font);
    game_output.hud = HudImages{};

    if (game_output.window) {
        vark_close_gl_window(game_output.window);
        game_output.window = nullptr;
    }
    game_output.recording_video = false;
    game_output.video_out = nullptr;
}

LoopPlatform game_loop_platform(VarkWindow *window)
{
    // This starts from the default platform and replaces only the event and axis callbacks, with
    // the window as their context.
    LoopPlatform platform = default_loop_platform();
    platform.event_context = window;
    platform.next_event_before = next_event_before;
    platform.next_event = next_event;
    platform.read_axis = read_axis;
    return platform;
}

LoopHooks game_loop_hooks()
{
    // The other hooks stay empty. set_race_hooks then adds the race's own hooks to the same
    // struct.
    LoopHooks hooks = {};
    hooks.draw_frame = draw_game_frame;
    hooks.pointer = read_pointer;
    hooks.save_screenshot = save_game_screenshot;
    hooks.update_sound = update_game_sound;
    hooks.record_audio = audio_record_tick;
    set_race_hooks(&hooks);
    return hooks;
}

bool draw_game_frame(LoopState *state)
{
    VarkFrame *frame = vark_begin_frame(game_output.window);
    // True keeps the loop running, so a hidden window only skips drawing.
    if (!frame)
        return true;  // minimised, hidden or switching modes: nothing to draw now
    draw_game_picture(state, frame->width, frame->height, true);
    // The menus go over the picture after it was recorded.
    draw_menu_frame(state);
    if (launch_settings.gl_finish)
        frame_finish();
    return vark_end_frame(game_output.window);
}

void draw_loading_picture(int width, int height)
{
    // View items are not taken here, so the field of view is whatever the last game picture set.
    frame_clear(width, height);
    set_overlay_projection(width, height, (float)scene_settings.field_of_view);
    draw_centred_notice("Loading track...");
}

void show_loading_frame()
{
    // Without a window or a frame, the load simply proceeds with nothing shown.
    VarkFrame *frame = game_output.window ? vark_begin_frame(game_output.window) : nullptr;
    if (!frame)
        return;  // minimised or hidden: the load goes on unseen
    draw_loading_picture(frame->width, frame->height);
    vark_end_frame(game_output.window);
}

bool save_game_screenshot(int number)
{
    // It begins its own frame, so it must not run while another frame is begun.
    VarkFrame *frame = vark_begin_frame(game_output.window);
    if (!frame)
        return false;
    // The buffer a swap left behind holds no defined picture: draw it again.
    int width = frame->width, height = frame->height;
    draw_game_picture(&loop_state, width, height, false);
    uint8_t *pixels = read_frame_rgb(width, height);
    bool saved = false;
    if (pixels) {
        char name[32];
        // A three-digit field: 7 gives "@screenshot007.png", while 1000 widens the field to
        // "@screenshot1000.png".
        snprintf(name, sizeof name, "@screenshot%03d.png", number);
        saved = write_png_rgb(name, pixels, width, height);
        free(pixels);
    }
    // The frame is ended, and so presented, even when reading or saving failed.
    vark_end_frame(game_output.window);
    return saved;
}

bool write_video_frame(FILE *out, const uint8_t *rgb, int width, int height)
{
    // A null stream, null pixels or an empty size is refused before anything is written.
    if (!out || !rgb || width < 1 || height < 1)
        return false;
    if (fprintf(out, "P6\n%d %d\n255\n", width, height) < 0)
        return false;
    // Three bytes a pixel with no row padding: 640 x 480 gives 921600 bytes after the header.
    size_t bytes = (size_t)width * 3 * (size_t)height;
    if (fwrite(rgb, 1, bytes, out) != bytes)
        return false;
    // The flush hands each frame to the reader at once and reports a broken pipe on this frame.
    return fflush(out) == 0;
}
