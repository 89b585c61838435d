// zorvex-menu-shots: draws every menu page with the game's widget and text
// code into PNG files, offscreen, so the pages can be looked at.
//
// usage: zorvex-menu-shots [--size WxH] OUT_DIR
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/file_index.h"
#include "data/image.h"
#include "data/search_path.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "platform/window.h"
#include "race/series.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/menu_draw.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "render/text.h"
#include "track/track.h"
#include "ui/menus.h"

namespace {

// One picture: its PNG name, the page to open (-1 when prepare opens the page itself), and a
// function that sets up menu state and settings first.
struct Shot {
    const char *file;
    int page;
    void (*prepare)(MenuState *m, Settings *s);
};

void no_preparation(MenuState *, Settings *) {}

// A series of the data set with made-up results: two rounds done, a round of
// two motos half done.
void series_with_results(MenuState *, Settings *)
{
    // With no series in the data set, the page is drawn with nothing made up.
    if (series_list.series.empty())
        return;
    Series &series = series_list.series[0];
    int n = series.rider_count;
    int done = std::min(series.event_count, 3);
    for (int e = 0; e < done; e++)
        for (int i = 0; i <= n; i++)
            series.events[(size_t)e].finishing_positions[i] = (i + e * 3) % (n + 1);
    series.completed_events = done;
    // The standings are ranked after completed_events is set, so they count the made-up rounds.
    rank_round(&series);
    series_list.selected = 0;
}

void open_track_chooser(MenuState *m, Settings *s)
{
    menu_set_page(m, s, PAGE_NEW_RACE);
    // Keys go through menu_key as a player's would: two Down presses move the cursor from the
    // first item to the third before Enter.
    menu_key(m, s, m->keys.down);
    menu_key(m, s, m->keys.down);
    menu_key(m, s, m->keys.enter);  // "Track"
}

void focus_number(MenuState *m, Settings *s)
{
    menu_set_page(m, s, PAGE_BIKE_SETUP);
    menu_key(m, s, m->keys.down);
    menu_key(m, s, m->keys.down);  // "Number", the cursor in it
    for (const char *c = "17"; *c; c++)
        menu_key(m, s, (uint8_t)*c);
}

void assign_throttle(MenuState *m, Settings *s)
{
    menu_set_page(m, s, PAGE_CONTROLS);
    // The key binding is cleared and an axis set, so the row shows an axis with its range rather
    // than a key.
    s->bindings[BIND_LEFT].key.clear();
    s->bindings[BIND_LEFT].axis = "Joystick1 axis 0";
    s->bindings[BIND_LEFT].low = -0.0625;
    s->bindings[BIND_LEFT].high = -0.9375;
    // main has already replaced watch_axes_start with an empty function, so this Enter only
    // changes the menu's state.
    menu_key(m, s, m->keys.enter);  // watching for the throttle's key or axis
}

void typed_console(MenuState *m, Settings *s)
{
    menu_set_page(m, s, PAGE_CONSOLE);
    for (const char *c = "/mapscale 2"; *c; c++)
        menu_key(m, s, (uint8_t)*c);
}

void high_fps(MenuState *m, Settings *s)
{
    apply_graphics_preset(s, PRESET_HIGH_FPS);
    (void)m;
}

// Shots run in this order and share one MenuState and Settings; only the page is reset after each
// shot. Changes made by one shot, such as the high-FPS preset, stay for every later shot.
const Shot shots[] = {
    {"menu-main.png", PAGE_MAIN, no_preparation},
    {"menu-new-race.png", PAGE_NEW_RACE, no_preparation},
    {"menu-choose-track.png", -1, open_track_chooser},
    {"menu-playback.png", PAGE_PLAYBACK, no_preparation},
    {"menu-series-list.png", PAGE_SERIES_LIST, no_preparation},
    {"menu-series.png", PAGE_SERIES, series_with_results},
    {"menu-time-trial.png", PAGE_TIME_TRIAL, no_preparation},
    {"menu-multiplayer.png", PAGE_MULTIPLAYER, no_preparation},
    {"menu-bike-setup.png", -1, focus_number},
    {"menu-advanced-stability.png", PAGE_ADVANCED_STABILITY, no_preparation},
    {"menu-suspension.png", PAGE_SUSPENSION, no_preparation},
    {"menu-graphics.png", PAGE_GRAPHICS, high_fps},
    {"menu-advanced-graphics.png", PAGE_ADVANCED_GRAPHICS, no_preparation},
    {"menu-controls.png", -1, assign_throttle},
    {"menu-help.png", PAGE_HELP, no_preparation},
    {"menu-quit.png", PAGE_QUIT, no_preparation},
    {"menu-console.png", -1, typed_console},
};

}  // namespace

int main(int argc, char **argv)
{
    int width = 800, height = 600;
    const char *out = nullptr;
    for (int k = 1; k < argc; k++) {
        if (!strcmp(argv[k], "--size") && k + 1 < argc) {
            char rest;
            // The trailing %c catches extra text: "800x600" gives 2 and is accepted, while
            // "800x600px" gives 3 and is rejected.
            if (sscanf(argv[++k], "%dx%d%c", &width, &height, &rest) != 2 || width < 64 || height < 64 ||
                width > 4096 || height > 4096) {
                fprintf(stderr, "zorvex-menu-shots: --size wants WxH from 64x64 to 4096x4096\n");
                return 1;
            }
        } else if (argv[k][0] == '-' || out) {
            fprintf(stderr, "usage: zorvex-menu-shots [--size WxH] OUT_DIR\n");
            return 1;
        } else {
            out = argv[k];
        }
    }
    if (!out) {
        fprintf(stderr, "usage: zorvex-menu-shots [--size WxH] OUT_DIR\n");
        return 1;
    }
    std::string dir = out[0] == '@' ? std::string("./") + out : out;
    make_directories((dir + "/").c_str());
    // The last argument 0 keeps an SDL_VIDEODRIVER already set in the environment, so a caller can
    // pick another driver.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);

    VarkWindow *window = vark_open_gl_window("Zorvex menu shots", width, height, 32, 0, 24, 8, 0);
    if (!window) {
        fprintf(stderr, "zorvex-menu-shots: can't open an OpenGL window: %s\n", vark_last_error());
        return 1;
    }
    renderer_init();
    shaders_in_use = build_shaders();
    frame_gl_setup(false);
    load_fonts();
    // The first message-log line, when there is one, is printed as the reason.
    if (!main_font.texture) {
        fprintf(stderr, "zorvex-menu-shots: no font in the data set (%s)\n", message_log_line(0) ? message_log_line(0) : "");
        return 1;
    }

    // The lists the game builds at start-up.
    find_tracks();
    read_series_list(track_list.ids);
    settings_defaults(&settings);
    settings.track_dirs = track_list.ids;
    settings.track_names = track_list.names;
    // Runs after track_dirs and track_names are filled, since the track is chosen from those
    // lists.
    choose_track(&settings, "rabbithill");
    settings.video_modes = {"Default Fullscreen", "Windowed", "640x480", "800x600", "1024x768"};
    settings.setup.number = "7";
    MenuState &m = menu_state;
    for (const char *const *name = data_file_names(); *name; name++) {
        std::string n = *name;
        // A demo's name drops the 6-character "demos/" and the 7-character ".zvdemo":
        // "demos/race1.zvdemo" gives substr(6, 5) = "race1". The size test keeps the suffix
        // comparison inside the string.
        if (n.rfind("demos/", 0) == 0 && n.size() > 7 && n.compare(n.size() - 7, 7, ".zvdemo") == 0) {
            m.demo_files.push_back(n);
            m.demo_names.push_back(n.substr(6, n.size() - 13));
        }
    }
    // These four are added whether or not they were found above, so a found demo of the same name
    // is listed twice.
    for (const char *name : {"race1", "race2", "practice", "long lap"}) {
        m.demo_files.push_back(std::string("demos/") + name + ".zvdemo");
        m.demo_names.push_back(name);
    }
    menu_renderer_actions(&m.actions);
    m.actions.watch_axes_start = [] {};

    int failed = 0;
    for (const Shot &shot : shots) {
        shot.prepare(&m, &settings);
        if (shot.page >= 0)
            menu_set_page(&m, &settings, shot.page);
        VarkFrame *frame = nullptr;
        // Up to 50 tries, each pumping the window before asking for a frame; if all fail, the
        // program exits with status 1.
        for (int attempt = 0; attempt < 50 && !frame; attempt++) {
            vark_pump_window(window);
            frame = vark_begin_frame(window);
        }
        if (!frame) {
            fprintf(stderr, "zorvex-menu-shots: no frame to draw in\n");
            return 1;
        }
        frame_clear(frame->width, frame->height);
        set_overlay_projection(frame->width, frame->height, 110);
        draw_menus(&m, &settings);
        uint8_t *pixels = read_frame_rgb(frame->width, frame->height);
        std::string path = dir + "/" + shot.file;
        // A null pixel buffer counts as a failed write; free below accepts the null pointer.
        if (!pixels || !write_png_rgb(path.c_str(), pixels, frame->width, frame->height)) {
            fprintf(stderr, "zorvex-menu-shots: can't write %s\n", path.c_str());
            failed = 1;
        } else {
            printf("%s\n", path.c_str());
        }
        free(pixels);
        vark_end_frame(window);
        // Clearing the page lets the next shot's prepare start from no open page.
        menu_set_page(&m, &settings, PAGE_NONE);
    }
    vark_close_gl_window(window);
    // The status is 1 if any PNG failed, though every shot is still attempted.
    return failed;
}
