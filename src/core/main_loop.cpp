// The main loop: one frame drawn and presented, then the simulation advanced
// tick by tick with each input event delivered to the tick it belongs to.
#include "core/main_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "data/file_index.h"
#include "platform/clock.h"
#include "platform/message_log.h"

// Each entry routes one bindable riding control into a control channel with a sign;
// compute_control_values adds sign times value into that channel, so opposing pairs cancel.
// Holding Left and Right both at 1 gives a steer of 0, and Lean Forward pushes the lean channel
// negative.
const RidingControl riding_controls[RIDING_CONTROL_COUNT] = {
    {"Left", CONTROL_STEER, +1},
    {"Right", CONTROL_STEER, -1},
    {"Throttle", CONTROL_THROTTLE, +1},
    {"Front Brake", CONTROL_FRONT_BRAKE, +1},
    {"Rear Brake", CONTROL_REAR_BRAKE, +1},
    {"Upshift", CONTROL_SHIFT, +1},
    {"Downshift", CONTROL_SHIFT, -1},
    {"Clutch", CONTROL_CLUTCH, +1},
    {"Sit/Dab", CONTROL_SIT_DAB, +1},
    {"Back up", CONTROL_BACK_UP, +1},
    {"Lean Forward", CONTROL_LEAN, -1},
    {"Lean Backward", CONTROL_LEAN, +1},
};

const char *const hot_key_items[HOT_KEY_COUNT] = {
    "Pause", "Step", "Rewind", "Skip", "Previous Bike", "Next Bike", "Chat", "Screenshot",
};

LoopState loop_state;

// Only the clock and sleep are filled in; the event readers and read_axis stay null, and run_tick
// and compute_control_values skip a null reader.
LoopPlatform default_loop_platform()
{
    LoopPlatform platform = {};
    platform.time = vark_time;
    platform.sleep = vark_sleep;
    return platform;
}

namespace {

bool is_connected(const LoopHooks *hooks)
{
    return hooks->connected();
}

bool track_loaded(const LoopHooks *hooks)
{
    return hooks->track_loaded();
}

bool followed_is_local(const LoopState *state, const LoopHooks *hooks)
{
    return hooks->slot_is_local(state->followed_slot);
}

// Seconds since the loop started.
double read_clock(const LoopState *state, const LoopPlatform *platform)
{
    // Seconds and microseconds are subtracted separately, so the microsecond part may go negative
    // and still sum right: start (10, 900000) and now (11, 100000) give 1 - 0.8 = 0.2 seconds.
    long seconds = 0, microseconds = 0;
    platform->time(&seconds, &microseconds);
    return (double)(seconds - state->start_seconds) + (microseconds - state->start_microseconds) * 1e-6;
}

void sleep_for(const LoopPlatform *platform, double seconds)
{
    // Rounded up so the sleep is never shorter than asked; a wait already over returns without
    // sleeping. 1.5 s is passed as (1, 500000).
    long long microseconds = (long long)std::ceil(seconds * 1e6);
    if (microseconds <= 0)
        return;
    platform->sleep((long)(microseconds / 1000000), (long)(microseconds % 1000000));
}

void count_frame(FrameStats *stats, double elapsed)
{
    // Bin 0 holds frames under one tick, bin b frames of 2^(b-1) up to 2^b ticks, and bin 7
    // everything from 64 ticks on; 3 ticks lands in bin 2.
    double ticks = elapsed / SIM_STEP;
    int bin = 0;
    while (bin < 7 && ticks >= (double)(1 << bin))
        bin++;
    stats->histogram[bin]++;
}

bool hot_key(const LoopState *state, int key, uint32_t code)
{
    // Only key bindings count, so a hot key bound to an axis never fires from an event.
    const ControlBinding &binding = state->hot_keys[key];
    return binding.kind == BINDING_KEY && binding.code == code;
}

void switch_bike(LoopState *state, const LoopHooks *hooks, int direction)
{
    // Riding your own bike you stay on it unless spying, or connected while the clock reports
    // warmup; offline without spy nothing switches.
    if (followed_is_local(state, hooks) && !state->options.spy) {
        NetClock clock = {};
        if (is_connected(hooks))
            hooks->net_clock(&clock);
        if (!is_connected(hooks) || !clock.warmup)
            return;
    }
    int order[160];
    // Clamped so a hook returning a negative count or one past the buffer cannot index outside it.
    int count = std::clamp(hooks->running_order(order, 160), 0, 160);
    if (count == 0)
        return;
    int index = 0;
    while (index < count && order[index] != state->followed_slot)
        index++;
    // Stepping does not wrap: Previous on the leader and Next on the last rider stay put.
    if (index == count)
        index = 0;  // not in the order: start from the leader
    else
        index = std::clamp(index + direction, 0, count - 1);
    state->followed_slot = order[index];
}

void take_screenshot(LoopState *state, const LoopHooks *hooks)
{
    // A counter of 0 means the names were never scanned; after that it only grows on a successful
    // save, so a failed save retries the same number.
    if (state->screenshot_counter == 0)
        state->screenshot_counter = next_screenshot_number(data_file_names());
    int number = state->screenshot_counter;
    char text[64];
    if (hooks->save_screenshot(number)) {
        snprintf(text, sizeof text, "Saved \"screenshot%03d.png\"", number);
        state->screenshot_counter++;
    } else {
        snprintf(text, sizeof text, "Couldn't save \"screenshot%03d.png\"", number);
    }
    post_message(text);
}

void apply_controls(LoopState *state, const LoopHooks *hooks)
{
    const float *controls = state->controls;
    if (followed_is_local(state, hooks)) {
        RiderInputs *inputs = hooks->bike_inputs(state, state->followed_slot);
        if (inputs)
            apply_rider_controls(controls, state->options, state->previous_sit_control, inputs);
        // Holding Back up past half way restarts the attempt, but only in a time trial and with
        // the option on.
        if (state->options.backing_up_aborts && controls[CONTROL_BACK_UP] > 0.5f && hooks->time_trial())
            hooks->restart_time_trial_attempt();
        // The TV cameras follow the player by themselves; the keys ride the bike.
        if (state->view_mode == VIEW_TV) {
            static const float none[CONTROL_COUNT] = {};
            // Fed zero controls and no toggle so the TV camera still ticks and follows on its own
            // while the keys ride.
            hooks->tv_controls(state, none, false);
        }
    } else if (state->view_mode == VIEW_CHASE) {
        move_orbit_camera(state);
    } else if (state->view_mode == VIEW_TV) {
        // The toggle fires on the rising edge only; run_tick stores the sit value after this call,
        // giving the next tick its edge.
        bool toggle = state->previous_sit_control <= 0.5f && controls[CONTROL_SIT_DAB] > 0.5f;
        hooks->tv_controls(state, controls, toggle);
    }
}

// Event time stamps are absolute clock times; `seconds_since_start` is loop time.
void loop_time_to_clock(const LoopState *state, double seconds_since_start, long *seconds, long *microseconds)
{
    // Worked in whole microseconds and floored so the stamp never lies after the tick: start (100,
    // 250000) plus 1.8 s gives (102, 50000).
    long long total = (long long)state->start_seconds * 1000000 + state->start_microseconds +
                      (long long)std::floor(seconds_since_start * 1e6);
    *seconds = (long)(total / 1000000);
    *microseconds = (long)(total % 1000000);
}

void run_tick(LoopState *state, const LoopPlatform *platform, const LoopHooks *hooks)
{
    state->simulated_time += SIM_STEP;
    // The tick is placed on the clock as far before now as the target still lies ahead of
    // simulated time; two steps short of the target puts it two steps before now. The frame's last
    // tick reaches now and drains every pending event, earlier ticks take only events stamped
    // before them.
    double tick_time = state->now - (state->target_time - state->simulated_time);

    uint32_t code;
    bool pressed;
    if (tick_time >= state->now) {
        if (platform->next_event)
            while (platform->next_event(platform->event_context, &code, &pressed))
                handle_event(state, hooks, code, pressed);
    } else if (platform->next_event_before) {
        long seconds, microseconds;
        loop_time_to_clock(state, tick_time, &seconds, &microseconds);
        while (platform->next_event_before(platform->event_context, &code, &pressed, seconds, microseconds))
            handle_event(state, hooks, code, pressed);
    }

    hooks->assign_binding_axes();
    // Computed after the events so a key pressed for this tick already counts.
    compute_control_values(state, platform->read_axis);

    bool connected = is_connected(hooks);
    // With a menu open over your own bike offline, apply_controls is skipped and the rider's
    // inputs are not rewritten; connected, the race goes on under the menu.
    if (state->menu_page < 0 || !followed_is_local(state, hooks) || connected) {
        if (state->view_mode == VIEW_EDITOR) {
            hooks->editor_tick(state);
        } else if (state->view_mode != VIEW_TITLE) {
            apply_controls(state, hooks);
        }
    }
    // Saved after the controls were applied, for the sticky sit and TV toggle edges.
    state->previous_sit_control = state->controls[CONTROL_SIT_DAB];

    hooks->net_tick();
    hooks->refresh_followed(state);
    // A track gone sends the view to the title, which also stops the world step below.
    if (!track_loaded(hooks))
        state->view_mode = VIEW_TITLE;

    bool server_ready = true;
    if (connected) {
        NetClock clock = {};
        hooks->net_clock(&clock);
        // Connected, the world waits until the server has reported at least one tick; offline it
        // is always ready.
        server_ready = clock.server_tick >= 1;
    }
    if (!state->paused && state->view_mode != VIEW_TITLE && server_ready) {
        hooks->world_step();
        hooks->record_audio();
    }
}

} // namespace

// Every later loop time is seconds since this clock reading.
void main_loop_begin(LoopState *state, const LoopPlatform *platform)
{
    long seconds = 0, microseconds = 0;
    platform->time(&seconds, &microseconds);
    state->start_seconds = seconds;
    state->start_microseconds = microseconds;
    state->simulated_time = 0;
    state->target_time = 0;
    state->previous_frame_time = 0;
    state->now = 0;
}

double pace_frame(LoopState *state, const LoopPlatform *platform, bool connected)
{
    bool first = true;
    double advance = 0;
    for (;;) {
        double now = read_clock(state, platform);
        double elapsed = now - state->previous_frame_time;
        if (first) {
            // Counted once per frame, from the time since the last frame before any sleeping.
            count_frame(&state->stats, elapsed);
            first = false;
        }
        // Offline with a locked rate the frame sleeps to the period and always advances exactly
        // one period, even when it ran late; connected play ignores the lock and warp.
        if (!connected && state->lock_rate > 0) {
            double period = 1.0 / state->lock_rate;
            if (elapsed < period) {
                sleep_for(platform, period - elapsed);
                now = read_clock(state, platform);
            }
            state->now = now;
            advance = period;
            break;
        }
        if (!connected && state->warp) {
            state->now = now;
            // Warp does not sleep and advances a fixed 100 ticks per frame.
            advance = 100 * SIM_STEP;
            break;
        }
        if (elapsed >= SIM_STEP) {
            state->now = now;
            // Otherwise wait for at least one tick of real time, then advance all of it up to
            // MAX_FRAME_ADVANCE, so a long stall is not caught up in full.
            advance = std::min(elapsed, MAX_FRAME_ADVANCE);
            break;
        }
        sleep_for(platform, SIM_STEP - elapsed);
    }
    return advance;
}

double network_clock_factor(double lag, bool race_started)
{
    // Lag is seconds the race trails the server. Ahead of it the clock slows to between 0.5 and 1:
    // lag -0.5 gives 0.75, -1 or less gives 0.5. Before the start it speeds up to 4 at one second
    // behind; during the race at most to 1.125, reached at 1/8 s, so 1/16 s gives 1.0625.
    if (lag < 0)
        return 0.5 + 0.5 * std::clamp(lag + 1, 0.0, 1.0);
    if (!race_started)
        return 1 + 3 * std::min(lag, 1.0);
    return 1 + 0.125 * std::clamp(8 * lag, 0.0, 1.0);
}

int fix_view_mode(int mode, bool track_loaded, bool followed_has_bike)
{
    // The order matters: a loaded track lifts the title to the rider view, no bike forces TV, and
    // no track wins last. Title, loaded, no bike ends as TV.
    if (mode == VIEW_TITLE && track_loaded)
        mode = VIEW_RIDER;
    // The player may watch himself on the TV cameras too: the riding keys
    // still ride (apply_controls), only the camera choice is automatic.
    if (!followed_has_bike)
        mode = VIEW_TV;
    if (!track_loaded)
        mode = VIEW_TITLE;
    return mode;
}

int next_view_mode(int mode, bool editor_enabled)
{
    // Cycles rider, editor when enabled, chase, TV and back to rider; the title and other modes
    // stay as they are.
    switch (mode) {
    case VIEW_RIDER: return editor_enabled ? VIEW_EDITOR : VIEW_CHASE;
    case VIEW_EDITOR: return VIEW_CHASE;
    case VIEW_CHASE: return VIEW_TV;
    case VIEW_TV: return VIEW_RIDER;
    default: return mode;
    }
}

void compute_control_values(LoopState *state, int (*read_axis)(void *axis))
{
    // Zeroed first because each binding adds into its channel, and several bindings share a
    // channel.
    for (float &value : state->controls)
        value = 0;
    for (int i = 0; i < RIDING_CONTROL_COUNT; i++) {
        const ControlBinding &binding = state->riding_bindings[i];
        double value = 0;
        if (binding.kind == BINDING_KEY) {
            value = binding.pressed ? 1 : 0;
        } else if (binding.kind == BINDING_AXIS && read_axis && binding.high != binding.low) {
            // The raw axis is scaled to about -1..1, then mapped linearly from low to high and
            // clamped: low 0.2, high 0.8 and raw 16384 (0.5) give 0.5. High below low inverts;
            // equal bounds are skipped, giving 0 and no division by zero.
            double raw = read_axis(binding.axis) / 32768.0;
            value = std::clamp((raw - binding.low) / (binding.high - binding.low), 0.0, 1.0);
        }
        state->riding_values[i] = (float)value;
        state->controls[riding_controls[i].control] += (float)(riding_controls[i].sign * value);
    }
}

void apply_rider_controls(const float controls[CONTROL_COUNT], const LoopOptions &options, float previous_sit,
                          RiderInputs *inputs)
{
    inputs->steer = options.reversed_steering ? -controls[CONTROL_STEER] : controls[CONTROL_STEER];
    inputs->throttle = controls[CONTROL_THROTTLE];
    inputs->front_brake = controls[CONTROL_FRONT_BRAKE];
    inputs->rear_brake = controls[CONTROL_REAR_BRAKE];
    inputs->back_up = controls[CONTROL_BACK_UP];
    inputs->lean = controls[CONTROL_LEAN];

    float sit = controls[CONTROL_SIT_DAB];
    // Sticky sit flips on each rising edge of the control; otherwise the input follows it.
    if (!options.sticky_sit_dab)
        inputs->sit_dab = sit;
    else if (previous_sit <= 0.5f && sit > 0.5f)
        inputs->sit_dab = inputs->sit_dab > 0.5f ? 0.0f : 1.0f;

    // Control 0 wants 1, 0.35 wants 0.6, and 7/8 or more wants 0. A rise is limited to 4 SIM_STEP
    // per tick, a full 0 to 1 taking a quarter second of simulated time, while a fall takes effect
    // at once.
    float wanted = std::clamp(1 - controls[CONTROL_CLUTCH] * 8.0f / 7.0f, 0.0f, 1.0f);
    if (wanted > inputs->clutch)
        inputs->clutch = std::min(wanted, inputs->clutch + (float)(4 * SIM_STEP));
    else
        inputs->clutch = wanted;

    float shift = controls[CONTROL_SHIFT];
    // Rounded to one gear step either way at the half-way marks.
    inputs->shift = shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0;
}

void move_orbit_camera(LoopState *state)
{
    const float *controls = state->controls;
    // Steer turns the orbit by pi/512 per tick, wrapped to -pi..pi.
    double angle = state->orbit_angle + controls[CONTROL_STEER] * std::numbers::pi / 512;
    state->orbit_angle = std::remainder(angle, 2 * std::numbers::pi);
    if (controls[CONTROL_THROTTLE] > 0.5f)
        state->orbit_distance = std::max(state->orbit_distance - 1.0 / 64, 0.25);
    if (controls[CONTROL_FRONT_BRAKE] > 0.5f)
        state->orbit_distance += 1.0 / 64;
    state->orbit_height += SIM_STEP * controls[CONTROL_SHIFT];
}

void handle_event(LoopState *state, const LoopHooks *hooks, uint32_t code, bool pressed)
{
    // Held keys are tracked whatever else the event does, so that no release is missed.
    for (ControlBinding &binding : state->riding_bindings)
        if (binding.kind == BINDING_KEY && binding.code == code)
            binding.pressed = pressed;
    for (ControlBinding &binding : state->hot_keys)
        if (binding.kind == BINDING_KEY && binding.code == code)
            binding.pressed = pressed;

    // Closing the window quits before bindings or menus can take the event.
    if (code == EVENT_CLOSE) {
        state->quit = true;
        return;
    }
    // An event used to assign a binding goes no further; after it, releases stop here.
    if (hooks->assign_binding_event(code, pressed))
        return;
    if (!pressed)
        return;

    if (code == state->esc_code) {
        // An open menu may use Esc itself (a sub-page, say); else Esc toggles the main menu.
        if (state->menu_page >= 0 && hooks->menu_escape(state))
            return;
        state->menu_page = state->menu_page < 0 ? MENU_PAGE_MAIN : -1;
        return;
    }
    if (state->menu_page >= 0) {
        hooks->menu_key(state, code);
        // A menu key can unload the track, which drops the view to the title at once.
        if (!track_loaded(hooks))
            state->view_mode = VIEW_TITLE;
        return;
    }

    if (hot_key(state, HOT_KEY_CHAT, code) && state->view_mode != VIEW_EDITOR) {
        state->menu_page = MENU_PAGE_CONSOLE;
        return;
    }
    if (state->view_mode == VIEW_TITLE)
        return;
    if (state->view_mode == VIEW_EDITOR && hooks->editor_key(state, code))
        return;

    if (hot_key(state, HOT_KEY_PAUSE, code)) {
        // Pause toggles only offline; Step then advances one world step by hand while paused.
        if (!is_connected(hooks))
            state->paused = !state->paused;
    } else if (hot_key(state, HOT_KEY_STEP, code)) {
        if (state->paused)
            hooks->world_step();
    } else if (code == EVENT_TAB) {
        // Leaving the editor lifts the bikes before the view moves on.
        if (state->view_mode == VIEW_EDITOR)
            hooks->lift_bikes();
        state->view_mode = next_view_mode(state->view_mode, state->editor_enabled);
    } else if (hot_key(state, HOT_KEY_REWIND, code)) {
        hooks->skip_replay(-1);
    } else if (hot_key(state, HOT_KEY_SKIP, code)) {
        hooks->skip_replay(+1);
    } else if (hot_key(state, HOT_KEY_PREVIOUS_BIKE, code)) {
        switch_bike(state, hooks, -1);
    } else if (hot_key(state, HOT_KEY_NEXT_BIKE, code)) {
        switch_bike(state, hooks, +1);
    } else if (hot_key(state, HOT_KEY_SCREENSHOT, code)) {
        if (state->view_mode != VIEW_EDITOR)
            take_screenshot(state, hooks);
    } else if (code >= '0' && code <= '9') {
        int cameras = hooks->track_camera_count();
        // Digit keys pick a TV camera, limited to the track's camera count.
        state->tv_camera = tv_camera_for_digit((int)(code - '0'), cameras);
    }
}

int next_screenshot_number(const char *const *names)
{
    static const char prefix[] = "screenshot";
    const size_t prefix_length = sizeof prefix - 1;
    long largest = 0;
    // A null list or none matching gives 1; "screenshot007.png" gives 8, and "screenshots.png" is
    // skipped as no digit follows.
    for (; names && *names; names++) {
        const char *name = *names;
        if (strncmp(name, prefix, prefix_length) != 0)
            continue;
        const char *digit = name + prefix_length;
        if (*digit < '0' || *digit > '9')
            continue;
        long number = 0;
        for (; *digit >= '0' && *digit <= '9'; digit++)
            number = std::min(number * 10 + (*digit - '0'), 100000000L);  // saturate: the next one must fit
        largest = std::max(largest, number);
    }
    return (int)largest + 1;
}

int tv_camera_for_digit(int digit, int camera_count)
{
    // Digit 3 with 5 cameras gives 2, 9 with 4 gives 3, and 0, or no cameras at all, gives -1.
    return std::min(digit, camera_count) - 1;
}

double sound_base_volume(const LoopState *state, bool following_local)
{
    double base = 1;
    // Silent when paused or editing; with a menu open, silent over your own bike and a quarter
    // otherwise. Volume 10 with full base gives 1.0.
    if (state->paused || state->view_mode == VIEW_EDITOR)
        base = 0;
    else if (state->menu_page >= 0)
        base = following_local ? 0 : 0.25;
    return base * state->options.volume * 0.1;
}

double slot_volume(double base_volume, bool followed, bool hidden, double competitor_volume)
{
    // Competitors are scaled again by a tenth of competitor_volume; a hidden slot is silent.
    if (hidden)
        return 0;
    if (followed)
        return base_volume;
    return base_volume * competitor_volume * 0.1;
}

bool main_loop_pass(LoopState *state, const LoopPlatform *platform, const LoopHooks *hooks)
{
    bool loaded = track_loaded(hooks);
    bool has_bike = hooks->slot_has_bike(state->followed_slot);
    // Fixed before drawing so the frame never draws a view that needs a missing track or bike.
    state->view_mode = fix_view_mode(state->view_mode, loaded, has_bike);

    // A failed draw ends the loop at once, before anything else this frame.
    if (!hooks->draw_frame(state))
        return false;

    hooks->update_sound(state, sound_base_volume(state, followed_is_local(state, hooks)));

    bool connected = is_connected(hooks);
    double advance = pace_frame(state, platform, connected);
    FrameStats &stats = state->stats;
    if (stats.frames == 0 || advance < stats.min_advance)
        stats.min_advance = advance;
    if (stats.frames == 0 || advance > stats.max_advance)
        stats.max_advance = advance;
    stats.frames++;

    NetClock clock = {};
    if (connected && hooks->net_clock(&clock)) {
        // How far the race trails the server, less the one tick it is expected to trail.
        double lag = (clock.server_tick - clock.race_tick - 1) * SIM_STEP;
        advance *= network_clock_factor(lag, clock.race_tick >= clock.start_tick);
    }
    state->previous_frame_time = state->now;
    // Ticks then run until simulated time passes the target; the fraction of a tick left over
    // carries into the next frame.
    state->target_time += advance;
    state->wall_clock += advance;

    hooks->pointer(state);

    while (state->simulated_time < state->target_time)
        run_tick(state, platform, hooks);

    // Under warp a race whose leader has finished restarts after the ticks.
    if (state->warp)
        hooks->warp_restart();

    if (state->view_mode != VIEW_TITLE)
        hooks->update_terrain();
    // The countdown drops by one each time 5 seconds of wall clock pass its deadline, and stops at
    // zero.
    if (state->wall_clock > state->countdown_deadline && state->countdown > 0) {
        state->countdown--;
        state->countdown_deadline = state->wall_clock + 5;
    }
    return !state->quit;
}

void run_main_loop(LoopState *state, const LoopPlatform *platform, const LoopHooks *hooks)
{
    main_loop_begin(state, platform);
    while (!state->quit && main_loop_pass(state, platform, hooks)) {
    }
}
