// The game's window with its OpenGL context on SDL, its events and devices.
#include "platform/window.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"

// The colour depths for which set_gl_attributes knows a channel split; modes with any other depth
// are logged as ignored.
static bool depth_supported(int bits)
{
    return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Lists the desktop mode first when its depth is supported, then each other supported mode not yet
// listed. Refresh rates are not compared, so modes that differ only in refresh rate become one
// entry. An all-zero entry marks the end.
std::vector<VarkDisplayMode> build_display_mode_list(const DisplayModeInfo *desktop, const DisplayModeInfo *modes,
                                                      int count)
{
    std::vector<VarkDisplayMode> list;
    if (desktop) {
        if (depth_supported(desktop->bits)) {
            list.push_back({desktop->width, desktop->height, desktop->bits});
            vark_log("Registry mode is %dx%dx%d@%dhz\n", desktop->width, desktop->height, desktop->bits,
                     desktop->refresh);
        } else {
            vark_log("Registry mode is %dx%dx%d@%dhz (ignored)\n", desktop->width, desktop->height, desktop->bits,
                     desktop->refresh);
        }
    }
    for (int i = 0; i < count; i++) {
        const DisplayModeInfo &mode = modes[i];
        if (!depth_supported(mode.bits)) {
            vark_log("Found mode %dx%dx%d@%dhz (ignored)\n", mode.width, mode.height, mode.bits, mode.refresh);
            continue;
        }
        bool known = false;
        for (const VarkDisplayMode &entry : list)
            known = known || (entry.width == mode.width && entry.height == mode.height && entry.bits == mode.bits);
        if (known)
            continue;
        list.push_back({mode.width, mode.height, mode.bits});
        vark_log("Found mode %dx%dx%d@%dhz\n", mode.width, mode.height, mode.bits, mode.refresh);
    }
    // The all-zero entry is where choose_fullscreen_mode's loop stops.
    list.push_back({0, 0, 0});
    return list;
}

// Picks the listed mode that covers width by height with the least excess in width plus height.
// For 800x600 among 1024x768 and 1280x720, the excesses are 392 and 600, so 1024x768 is chosen.
// With a zero size, or no mode large enough, the desktop size comes back with depth 0.
VarkDisplayMode choose_fullscreen_mode(const VarkDisplayMode *modes, int width, int height, int desktop_width,
                                       int desktop_height)
{
    VarkDisplayMode chosen = {desktop_width, desktop_height, 0};
    if (width == 0 || height == 0)
        return chosen;
    int best = -1;
    // The loop ends at the first entry whose three fields are all zero.
    for (const VarkDisplayMode *mode = modes; mode->width || mode->height || mode->bits; mode++) {
        if (mode->width < width || mode->height < height)
            continue;
        int excess = mode->width + mode->height - width - height;
        // The comparison is strict, so of two equal excesses the earlier mode wins, and the
        // desktop mode comes first in the list.
        if (best < 0 || excess < best) {
            best = excess;
            chosen = *mode;
        }
    }
    return chosen;
}

static DisplayModeInfo mode_info(const SDL_DisplayMode &mode)
{
    // Depth comes from SDL's pixel format; the refresh rate is used only in the log lines.
    return {mode.w, mode.h, (int)SDL_BITSPERPIXEL(mode.format), mode.refresh_rate};
}

const VarkDisplayMode *vark_display_modes()
{
    // Per process: built once and never freed.
    static std::vector<VarkDisplayMode> *list = nullptr;
    if (list)
        return list->data();
    static const VarkDisplayMode empty[] = {{0, 0, 0}};
    // When video cannot start, the list is just the terminator; list stays null, so the next call
    // tries again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return empty;
    SDL_DisplayMode sdl_mode;
    DisplayModeInfo desktop = {};
    bool have_desktop = SDL_GetDesktopDisplayMode(0, &sdl_mode) == 0;
    if (have_desktop)
        desktop = mode_info(sdl_mode);
    std::vector<DisplayModeInfo> modes;
    // SDL_GetDisplayMode fails past the last index, which ends the loop.
    for (int i = 0; SDL_GetDisplayMode(0, i, &sdl_mode) == 0; i++)
        modes.push_back(mode_info(sdl_mode));
    list = new std::vector<VarkDisplayMode>(
        build_display_mode_list(have_desktop ? &desktop : nullptr, modes.data(), (int)modes.size()));
    // Balances the init above; SDL counts subsystem inits, so a video subsystem that was already
    // running stays up.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return list->data();
}

// The frame lock guards drawing against mode switches. SDL runs the window
// on the drawing thread, so a switch asked for in the middle of a frame is
// already serialised with it and must not wait for the lock it holds.
static void lock_frame(VarkWindow *context)
{
    if (!context->drawing)
        vark_mutex_lock(context->frame_lock);
}

static void unlock_frame(VarkWindow *context)
{
    // Mirrors lock_frame: drawing is true from vark_begin_frame to vark_end_frame, and those two
    // take and release the lock themselves.
    if (!context->drawing)
        vark_mutex_unlock(context->frame_lock);
}

static void read_desktop(VarkWindow *context)
{
    SDL_DisplayMode desktop;
    // Falls back to 640x480 when SDL cannot report the desktop mode; desktop_known tells the
    // fall-back apart from a real reading.
    context->desktop_known = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    context->desktop_width = context->desktop_known ? desktop.w : 640;
    context->desktop_height = context->desktop_known ? desktop.h : 480;
}

// Chooses and sets the full-screen mode; the desktop mode is kept when it
// already has the chosen size.
static void enter_fullscreen(VarkWindow *context, int width, int height)
{
    read_desktop(context);
    VarkDisplayMode mode =
        choose_fullscreen_mode(vark_display_modes(), width, height, context->desktop_width, context->desktop_height);
    context->screen_width = mode.width;
    context->screen_height = mode.height;
    SDL_DisplayMode desktop;
    // A desktop-sized request uses SDL's desktop full-screen, which leaves the monitor's mode
    // alone; any other size changes the mode.
    if (context->desktop_known && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w == mode.width &&
        desktop.h == mode.height) {
        SDL_SetWindowFullscreen(context->window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        // Only the size changes: depth and refresh rate stay the desktop's.
        SDL_DisplayMode wanted = {};
        // When the desktop is unknown, everything but the size stays zero, so format and refresh
        // rate are left to SDL.
        if (context->desktop_known)
            wanted = desktop;
        wanted.w = mode.width;
        wanted.h = mode.height;
        SDL_SetWindowDisplayMode(context->window, &wanted);
        SDL_SetWindowFullscreen(context->window, SDL_WINDOW_FULLSCREEN);
    }
    context->width = mode.width;
    context->height = mode.height;
    // The flag is set after the switch, so it describes the state the window is now in.
    context->flags |= VARK_WINDOW_FULLSCREEN;
}

static void enter_windowed(VarkWindow *context, int width, int height)
{
    context->flags &= ~VARK_WINDOW_FULLSCREEN;
    SDL_SetWindowFullscreen(context->window, 0);
    // A zero size means the desktop's size, as it does when the window is opened.
    if (width == 0 || height == 0) {
        read_desktop(context);
        width = context->desktop_width;
        height = context->desktop_height;
    }
    SDL_SetWindowSize(context->window, width, height);
    // The window moves to the top-left corner of the screen and is shown, whatever state it was in
    // before.
    SDL_SetWindowPosition(context->window, 0, 0);
    SDL_ShowWindow(context->window);
    context->width = width;
    context->height = height;
}

bool vark_set_display_mode(VarkWindow *context, int width, int height, int flags)
{
    if (!context || !context->window)
        return false;
    lock_frame(context);
    // While suspended is set, vark_begin_frame refuses frames, so no frame is drawn in the middle
    // of a switch.
    context->suspended = true;
    if (flags & VARK_FULLSCREEN_REQUEST) {
        context->flags &= ~VARK_WINDOW_FULLSCREEN;
        enter_fullscreen(context, width, height);
    } else {
        enter_windowed(context, width, height);
    }
    context->suspended = false;
    unlock_frame(context);
    return true;
}

// ---- devices ----

struct SdlJoystick {
    SDL_Joystick *joystick;
    SDL_JoystickID instance;
};

static int joystick_read_axis(VarkDevice *device, int axis)
{
    // SDL's state is as fresh as the last event pump, which runs at every event fetch.
    int value = SDL_JoystickGetAxis(((SdlJoystick *)device->impl)->joystick, axis);
    // Clamps -32768 to -32767 so the axis range is symmetric around zero.
    return value < -32767 ? -32767 : value;
}

static void joystick_destroy(VarkDevice *device)
{
    // Each joystick device owns its SdlJoystick, which is freed together with the SDL handle.
    SdlJoystick *joystick = (SdlJoystick *)device->impl;
    SDL_JoystickClose(joystick->joystick);
    delete joystick;
}

// Only axis reads and destruction are provided; button changes reach the device from SDL's
// joystick events in vark_handle_sdl_event.
static const VarkDeviceOps joystick_ops = {nullptr, nullptr, nullptr, joystick_read_axis, nullptr, joystick_destroy};

// The system mouse as a device with relative axes (x, y, wheel) and buttons
// left, right, middle, X1, X2; fed from the window's events.
static const VarkDeviceOps mouse_ops = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

static int cursor_read_axis(VarkDevice *, int axis)
{
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    // Axis 0 is the cursor's x in window coordinates; any other axis gives its y.
    return axis == 0 ? x : y;
}

static const VarkDeviceOps cursor_ops = {nullptr, nullptr, nullptr, cursor_read_axis, nullptr, nullptr};

static void set_up_joystick(VarkWindow *context, int index)
{
    const char *instance = SDL_JoystickNameForIndex(index);
    if (!instance)
        instance = "Joystick";
    char guid[64];
    // The GUID is only written to the log, next to the name.
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    vark_log("%s (%s)\n", instance, guid);

    SDL_Joystick *joystick = SDL_JoystickOpen(index);
    if (!joystick) {
        vark_log("Can't create \"%s\"\n", instance);
        return;
    }
    int axes = SDL_JoystickNumAxes(joystick);
    int buttons = SDL_JoystickNumButtons(joystick);
    // Negative counts are SDL's error returns; the handle is closed, since no device will own it.
    if (axes < 0 || buttons < 0) {
        vark_log("Can't get device caps\n");
        SDL_JoystickClose(joystick);
        return;
    }
    if (axes == 0 && buttons == 0) {
        vark_log("Ignoring Dunsel device\n");
        SDL_JoystickClose(joystick);
        return;
    }
    vark_log("%d axes, %d keys\n", axes, buttons);
    // Axes and buttons beyond the limits are dropped from the end, and the log names the first one
    // dropped.
    if (axes > VARK_AXIS_LIMIT) {
        vark_log("Wow! This thing has a lot of axes!\nThe first ignored axis is called \"axis %d\"\n",
                 VARK_AXIS_LIMIT);
        axes = VARK_AXIS_LIMIT;
    }
    if (buttons > VARK_BUTTON_LIMIT) {
        vark_log("Wow! This thing has a lot of buttons!\nThe first ignored button is called \"button %d\"\n",
                 VARK_BUTTON_LIMIT);
        buttons = VARK_BUTTON_LIMIT;
    }
    for (int i = 0; i < axes; i++)
        vark_log("axis %d is %s\n", i, "absolute");

    // The instance id is kept because joystick events name their joystick by instance, and
    // joystick_device matches on it.
    SdlJoystick *impl = new SdlJoystick{joystick, SDL_JoystickInstanceID(joystick)};
    VarkDevice *device = vark_add_device(context, instance, axes, buttons, false, &joystick_ops, impl, true);
    // When the device cannot be added, nothing holds the handle or impl, so both are released
    // here.
    if (!device) {
        vark_log("Out of memory\n");
        SDL_JoystickClose(joystick);
        delete impl;
    }
}

static void roll_call(VarkWindow *context)
{
    // The "dinput" option, on by default, gates all input devices; aliases are still defined, with
    // false when there are none.
    if (!vark_option_flag("dinput", true)) {
        vark_log("DirectInput disabled\n");
        vark_define_builtin_aliases(false);
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) {
        vark_define_builtin_aliases(false);
        return;
    }
    // Recorded so that destroy_window quits the joystick subsystem together with video.
    context->sdl_subsystems |= SDL_INIT_JOYSTICK;
    // By default only joysticks are registered; the system mouse is added when "dinputsticksonly"
    // is off.
    bool sticks_only = vark_option_flag("dinputsticksonly", true);
    vark_log("DirectInput roll call...\n");
    if (!sticks_only) {
        vark_log("%s (%s)\n", "Mouse", "system mouse");
        vark_log("%d axes, %d keys\n", 3, 5);
        for (int i = 0; i < 3; i++)
            vark_log("axis %d is %s\n", i, "relative");
        // Three relative axes (x, y, wheel) and five buttons, matching mouse_device_button's
        // numbering.
        vark_add_device(context, "Mouse", 3, 5, true, &mouse_ops, nullptr, true);
    }
    for (int i = 0; i < SDL_NumJoysticks(); i++)
        set_up_joystick(context, i);
    vark_log("End of DirectInput roll call\n");
    // Called with true once the devices are registered, even when no joystick was found.
    vark_define_builtin_aliases(true);
}

static VarkDevice *device_with_ops(VarkWindow *context, const VarkDeviceOps *ops)
{
    for (VarkDevice *device : context->devices)
        if (device->ops == ops)
            return device;
    return nullptr;
}

// Checks the ops first, so that only joystick devices have their impl read as SdlJoystick.
static VarkDevice *joystick_device(VarkWindow *context, SDL_JoystickID instance)
{
    for (VarkDevice *device : context->devices)
        if (device->ops == &joystick_ops && ((SdlJoystick *)device->impl)->instance == instance)
            return device;
    return nullptr;
}

// ---- events ----

// The character a key gives that SDL's text input leaves out.
static int control_character(SDL_Scancode scancode)
{
    switch (scancode) {
    // Backspace gives 8, tab 9, return and keypad enter 13, escape 27; any other key gives 0,
    // which means no character.
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
    }
}

void vark_window_key(VarkWindow *context, int sdl_scancode, bool pressed, long long time_ms)
{
    // A key can queue two events: the key itself at VARK_KEY_BASE plus its scan code, then on
    // press its control character.
    int scan_code = scan_code_from_sdl(sdl_scancode);
    if (scan_code)
        vark_queue_event(context, VARK_KEY_BASE + scan_code, pressed, time_ms);
    int character = control_character((SDL_Scancode)sdl_scancode);
    if (pressed && character)
        vark_queue_event(context, character, true, time_ms);
}

// Decodes the UTF-8 of SDL's text events and queues each code point up to 255 as a character
// press; larger code points are decoded and then dropped.
void vark_window_text(VarkWindow *context, const char *text, long long time)
{
    const unsigned char *p = (const unsigned char *)text;
    while (*p) {
        // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
        // is 4. A continuation byte or any other lead byte gets length 1 and is marked invalid
        // below.
        int length = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 1;
        // Keeps the lead byte's payload bits: 0x3F shifted right gives 0x1F for two bytes, 0x0F
        // for three and 0x07 for four.
        int code = length == 1 ? *p : *p & (0x3F >> (length - 1));
        bool valid = *p < 0x80 || length > 1;
        for (int i = 1; i < length && valid; i++) {
            if ((p[i] & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (p[i] & 0x3F);
        }
        // A two-byte form that encodes a value below 0x80 is refused: C1 81 decodes to 0x41 and is
        // skipped, while C3 A9 decodes to 0xE9 and is queued.
        if (length == 2 && code < 0x80)
            valid = false;  // overlong
        // An invalid sequence skips only its lead byte, so decoding picks up again at the next
        // byte.
        if (!valid) {
            p++;
            continue;
        }
        if (code <= 255)
            vark_queue_event(context, code, true, time);
        p += length;
    }
}

static int mouse_button_code(int button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return VARK_MOUSE_LEFT;
    case SDL_BUTTON_MIDDLE: return VARK_MOUSE_MIDDLE;
    case SDL_BUTTON_RIGHT: return VARK_MOUSE_RIGHT;
    default: return 0;
    }
}

// Button numbers of the mouse device, in the system mouse's order.
static int mouse_device_button(int button)
{
    switch (button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    case SDL_BUTTON_X1: return 3;
    case SDL_BUTTON_X2: return 4;
    default: return -1;
    }
}

void vark_window_mouse_button(VarkWindow *context, int sdl_button, bool pressed, long long time_ms)
{
    // Left, middle and right become game events; the mouse device, when present, also gets every
    // button, including X1 and X2.
    int code = mouse_button_code(sdl_button);
    if (code)
        vark_queue_event(context, code, pressed, time_ms);
    if (VarkDevice *mouse = device_with_ops(context, &mouse_ops))
        vark_device_button_entry(mouse, mouse_device_button(sdl_button), pressed, time_ms, vark_time_ms());
}

void vark_window_mouse_motion(VarkWindow *context, int dx, int dy, int wheel_notches)
{
    VarkDevice *mouse = device_with_ops(context, &mouse_ops);
    if (!mouse)
        return;
    // Movement and wheel go only to the mouse device, so when it is absent (dinputsticksonly on)
    // they are dropped.
    vark_device_axis_entry(mouse, 0, dx);
    vark_device_axis_entry(mouse, 1, dy);
    // A wheel notch counts 120, as wheel deltas do elsewhere.
    vark_device_axis_entry(mouse, 2, wheel_notches * 120);
}

static void handle_window_event(VarkWindow *context, const SDL_WindowEvent &event, long long time)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
        // The game decides whether to quit; the window stays.
        vark_queue_event(context, VARK_CLOSE, true, time);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        // Under the frame lock so that a frame never starts with half-updated dimensions; during a
        // frame, lock_frame skips the lock.
        lock_frame(context);
        context->width = event.data1;
        context->height = event.data2;
        vark_log("WM_SIZE message %dx%d\n", event.data1, event.data2);
        unlock_frame(context);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // SDL gives the full-screen mode back on deactivation and sets it
        // again here; the window only needs to come to the front.
        if (context->flags & VARK_WINDOW_FULLSCREEN)
            SDL_RaiseWindow(context->window);
        break;
    default:
        break;
    }
}

void vark_handle_sdl_event(VarkWindow *context, const SDL_Event *event)
{
    // SDL's time stamps count milliseconds from its start; the age of an
    // event carries it onto the platform clock.
    long long now = vark_time_ms();
    // The unsigned subtraction stays right across the 32-bit tick wrap, and an age of 2^31 or more
    // is taken as now. With ticks at 5000 and a stamp of 4980, the event is dated 20 ms before
    // now.
    Uint32 age = SDL_GetTicks() - event->common.timestamp;
    long long time = age < 0x80000000u ? now - (long long)age : now;

    switch (event->type) {
    case SDL_QUIT:
        // A termination signal or the session ending: treated as the close button.
        vark_queue_event(context, VARK_CLOSE, true, time);
        break;
    case SDL_WINDOWEVENT:
        // Events for other windows are ignored.
        if (event->window.windowID == context->window_id)
            handle_window_event(context, event->window, time);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        vark_window_key(context, event->key.keysym.scancode, event->type == SDL_KEYDOWN, time);
        break;
    case SDL_TEXTINPUT:
        vark_window_text(context, event->text.text, time);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        vark_window_mouse_button(context, event->button.button, event->type == SDL_MOUSEBUTTONDOWN, time);
        break;
    case SDL_MOUSEMOTION:
        // Motion passes relative deltas only; the cursor device reads the absolute position
        // separately.
        vark_window_mouse_motion(context, event->motion.xrel, event->motion.yrel, 0);
        break;
    case SDL_MOUSEWHEEL:
        vark_window_mouse_motion(context, 0, 0,
                                 event->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event->wheel.y : event->wheel.y);
        break;
    case SDL_JOYAXISMOTION:
        if (VarkDevice *device = joystick_device(context, event->jaxis.which))
            vark_device_axis_entry(device, event->jaxis.axis, event->jaxis.value < -32767 ? -32767 : event->jaxis.value);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (VarkDevice *device = joystick_device(context, event->jbutton.which))
            vark_device_button_entry(device, event->jbutton.button, event->jbutton.state == SDL_PRESSED, time, now);
        break;
    default:
        break;
    }
}

void vark_pump_window(VarkWindow *context)
{
    if (!context->window)
        return;
    SDL_Event event;
    // Drains every queued event before returning; this runs on the caller's thread, since the
    // window stays on the thread that made it.
    while (SDL_PollEvent(&event))
        vark_handle_sdl_event(context, &event);
}

bool vark_request_close(VarkWindow *context)
{
    if (!context)
        return false;
    // Without a window, the close is queued directly.
    if (!context->window)
        return vark_queue_event(context, VARK_CLOSE, true, vark_time_ms());
    SDL_Event event;
    memset(&event, 0, sizeof event);
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_CLOSE;
    event.window.windowID = context->window_id;
    // The pushed close event comes back through vark_pump_window and becomes VARK_CLOSE, just like
    // the close button; false when SDL does not take the event.
    return SDL_PushEvent(&event) == 1;
}

// ---- opening and closing ----

static void set_gl_attributes(int depth, int alpha_bits, int depth_bits, int stencil_bits, int accumulation_bits)
{
    SDL_GL_ResetAttributes();
    int red = 0, green = 0, blue = 0;
    // Channel split per depth, such as 5-6-5 for 16 bits; an unknown depth leaves the colour sizes
    // at SDL's defaults after the reset.
    switch (depth) {
    case 8: red = 3, green = 3, blue = 2; break;
    case 15: red = 5, green = 5, blue = 5; break;
    case 16: red = 5, green = 6, blue = 5; break;
    case 24:
    case 32: red = 8, green = 8, blue = 8; break;  // 32 is 24 colour bits
    default: break;
    }
    if (red) {
        SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
        SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
        SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    }
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha_bits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depth_bits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, stencil_bits);
    // The accumulation total is split over four channels and rounded up: 32 bits give 8 each, 10
    // bits give 3.
    int accum = (accumulation_bits + 3) / 4;
    SDL_GL_SetAttribute(SDL_GL_ACCUM_RED_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_GREEN_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_BLUE_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_ACCUM_ALPHA_SIZE, accum);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
}

// Undoes what opening made, in reverse; the GL context is already gone.
static void destroy_window(VarkWindow *context)
{
    context->closing = true;
    vark_mutex_destroy(context->frame_lock);
    context->frame_lock = nullptr;
    if (!context->devices.empty()) {
        vark_log("Closing input devices\n");
        vark_close_devices(context);
    }
    if (context->window) {
        SDL_StopTextInput();
        vark_log("Destroying window\n");
        if (context->flags & VARK_WINDOW_FULLSCREEN)
            SDL_SetWindowFullscreen(context->window, 0);
        SDL_DestroyWindow(context->window);
        context->window = nullptr;
        vark_log("Window shutdown complete\n");
    }
    // Quits video, plus the joystick subsystem when roll_call started it, in one call.
    if (context->sdl_subsystems)
        SDL_QuitSubSystem(context->sdl_subsystems);
    vark_close_input_context(context);
}

static bool options_logged = false;

VarkWindow *vark_open_gl_window(const char *title, int width, int height, int flags, int alpha_bits,
                                int depth_bits, int stencil_bits, int accumulation_bits)
{
    // A close request must stay an event; SDL would also turn it into quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        vark_log("%s\n", SDL_GetError());
        vark_error("Can't initialise the video system\n");
        return nullptr;
    }
    // Builds and caches the mode list while no window exists yet, for the full-screen switches
    // that follow.
    vark_display_modes();
    // Options are logged only for the first window of the process.
    if (!options_logged) {
        // SDL keeps the window on the thread that made it, so "threaded"
        // only shows in the log: events are always pumped by the caller.
        bool threaded = vark_option_flag("threaded", false);
        vark_log("Options:\n");
        vark_log("%10s [%s]\n", "threaded:", threaded ? "on" : "off");
        options_logged = true;
    }
    VarkWindow *context = vark_open_input_context();
    if (!context) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    context->sdl_subsystems = SDL_INIT_VIDEO;
    context->frame_lock = vark_mutex_create();
    if (!context->frame_lock) {
        destroy_window(context);
        return nullptr;
    }
    context->title = title ? title : "";
    context->depth = flags & VARK_DEPTH_MASK;
    // A 32-bit depth means 24 colour bits, matching what set_gl_attributes requests.
    context->gl.color_bits = context->depth == 32 ? 24 : context->depth;
    context->gl.alpha_bits = alpha_bits;
    context->gl.depth_bits = depth_bits;
    context->gl.stencil_bits = stencil_bits;
    context->gl.accum_bits = accumulation_bits;

    read_desktop(context);
    if (width == 0 || height == 0) {
        width = context->desktop_width;
        height = context->desktop_height;
    }
    context->width = width;
    context->height = height;

    vark_log("Choosing pixel format\n");
    set_gl_attributes(context->depth, alpha_bits, depth_bits, stencil_bits, accumulation_bits);
    vark_log("Creating window\n");
    // The window is created hidden, so a full-screen switch happens before it first appears.
    Uint32 window_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    context->window = SDL_CreateWindow(context->title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       width, height, window_flags);
    // A second try without accumulation buffers, the only attribute that is dropped; when no
    // accumulation was asked for, a failure goes straight to the error.
    if (!context->window && accumulation_bits > 0) {
        // The closest format: accumulation buffers are the first thing drivers lack.
        vark_log("%s\n", SDL_GetError());
        vark_log("No suitable pixel formats found\n");
        set_gl_attributes(context->depth, alpha_bits, depth_bits, stencil_bits, 0);
        context->window = SDL_CreateWindow(context->title.c_str(), SDL_WINDOWPOS_UNDEFINED,
                                           SDL_WINDOWPOS_UNDEFINED, width, height, window_flags);
    }
    if (!context->window) {
        vark_log("%s\n", SDL_GetError());
        vark_error("Can't create window!\n");
        destroy_window(context);
        return nullptr;
    }
    context->window_id = SDL_GetWindowID(context->window);

    if (flags & VARK_FULLSCREEN_REQUEST)
        enter_fullscreen(context, width, height);
    SDL_ShowWindow(context->window);

    // Stored under "vark" and read back as a check; if SDL does not give the same pointer back,
    // the open is undone.
    SDL_SetWindowData(context->window, "vark", context);
    if (SDL_GetWindowData(context->window, "vark") != context) {
        vark_error("Can't set window user data\n");
        destroy_window(context);
        return nullptr;
    }
    SDL_RaiseWindow(context->window);
    SDL_DisableScreenSaver();
    SDL_StartTextInput();

    // Devices are added once the window exists: joysticks and the mouse through roll_call, then
    // the cursor device, then vark_fix_device_names over the whole list.
    roll_call(context);
    vark_add_device(context, "cursor", 2, 0, false, &cursor_ops, nullptr, false);
    vark_fix_device_names(context);

    vark_log("Creating OpenGL context\n");
    // The GL context is made last, so when it fails, destroy_window undoes everything opened
    // before it.
    context->gl.context = SDL_GL_CreateContext(context->window);
    if (!context->gl.context) {
        vark_log("%s\n", SDL_GetError());
        vark_log("Couldn't create OpenGL context\n");
        destroy_window(context);
        return nullptr;
    }
    context->flags |= VARK_WINDOW_GL | VARK_WINDOW_ALWAYS;
    return context;
}

void vark_close_gl_window(VarkWindow *context)
{
    if (!context)
        return;
    if (context->gl.context) {
        vark_log("Deleting OpenGL context\n");
        // The context is released from the current thread before it is deleted.
        SDL_GL_MakeCurrent(context->window, nullptr);
        SDL_GL_DeleteContext(context->gl.context);
        context->gl.context = nullptr;
    }
    destroy_window(context);
}

VarkFrame *vark_begin_frame(VarkWindow *context)
{
    // Returns null without locking for a nested frame, a missing context or window, or a hidden or
    // minimised window.
    if (!context || !context->gl.context || !context->window || context->drawing)
        return nullptr;
    if (SDL_GetWindowFlags(context->window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))
        return nullptr;
    // The lock is held until vark_end_frame, so mode switches and resizes from other threads wait
    // for the frame.
    vark_mutex_lock(context->frame_lock);
    // A switch under way means the frame is skipped rather than drawn.
    if (context->suspended) {
        vark_mutex_unlock(context->frame_lock);
        return nullptr;
    }
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(context->window, &width, &height);
    context->frame.x = 0;
    // The drawable size in pixels can differ from the window size on high-density displays; the
    // window size is the fall-back.
    context->frame.width = width > 0 ? width : context->width;
    context->frame.height = height > 0 ? height : context->height;
    context->frame.spare1 = 0;
    context->frame.spare2 = 0;
    context->drawing = true;
    return &context->frame;
}

bool vark_end_frame(VarkWindow *context)
{
    if (!context || !context->drawing)
        return false;
    SDL_GL_SwapWindow(context->window);
    context->drawing = false;
    vark_mutex_unlock(context->frame_lock);
    return true;
}

static void sdl_message_box(const char *caption, const char *text)
{
    // Shown without a parent window; when SDL cannot show it, standard error says why, next to the
    // text vark_message_box has already printed.
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr) != 0)
        fprintf(stderr, "Can't show a message box: %s\n", SDL_GetError());
}

void vark_install_message_box_dialog()
{
    // From here on, vark_message_box also shows SDL's box whenever a display is available.
    message_box_dialog = sdl_message_box;
}
