// The menu pages drawn in a real (offscreen) window: every widget gets its
// rectangle in page order, the pointer acts on what was drawn, and the
// focused widget stands out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "data/file_index.h"
#include "data/search_path.h"
#include "platform/window.h"
#include "render/font.h"
#include "render/frame.h"
#include "render/menu_draw.h"
#include "render/renderer.h"
#include "render/widgets.h"
#include "test_util.h"
#include "ui/menus.h"

namespace {

// The window's size. draw() copies exactly this many pixels from the frame, and the layout checks
// bound every rectangle by it.
const int WIDTH = 640, HEIGHT = 480;

VarkWindow *window()
{
    // The window is opened once for the whole test program and kept. When opening fails it stays
    // null, and every test fails in SetUp.
    static VarkWindow *w = [] {
        set_env("ZV_HOME", ZV_BUILD_DIR);  // the data set's font
        // The search path and file index are reset after ZV_HOME changes, so they look in the
        // build folder.
        data_search_path_reset();
        file_index_reset();
        VarkWindow *opened = vark_open_gl_window("Zorvex menu test", WIDTH, HEIGHT, 24, 8, 24, 0, 0);
        // The renderer, GL state and fonts are set up only when a window opened.
        if (opened) {
            renderer_init();
            frame_gl_setup(false);
            load_fonts();
        }
        return opened;
    }();
    return w;
}

struct MenuDrawing : ::testing::Test {
    Settings s;
    MenuState m;
    std::vector<uint8_t> pixels;

    void SetUp() override
    {
        ASSERT_NE(window(), nullptr);
        ASSERT_NE(main_font.texture, 0u) << "no font in the data set";
        settings_defaults(&s);
        menu_set_page(&m, &s, PAGE_MAIN);
    }
    void draw()
    {
        VarkFrame *frame = nullptr;
        // vark_begin_frame can return null, so the window is pumped and the call retried up to 20
        // times.
        for (int i = 0; i < 20 && !frame; i++) {
            vark_pump_window(window());
            frame = vark_begin_frame(window());
        }
        ASSERT_NE(frame, nullptr);
        frame_clear(frame->width, frame->height);
        set_overlay_projection(frame->width, frame->height, 110);
        draw_menus(&m, &s);
        // The frame is read after draw_menus, which also fills m.rects and the slider track ends
        // that the tests use.
        uint8_t *rgb = read_frame_rgb(frame->width, frame->height);
        ASSERT_NE(rgb, nullptr);
        pixels.assign(rgb, rgb + (size_t)WIDTH * HEIGHT * 3);
        // read_frame_rgb's buffer is released with free once it is copied.
        free(rgb);
        vark_end_frame(window());
    }
    // Reads the green byte of the pixel at x, y from the three-byte pixels copied in draw().
    int grey_at(int x, int y) { return pixels[((size_t)y * WIDTH + x) * 3 + 1]; }
    // Gives the widget's position in page order, the same index that m.rects and m.focus use. It
    // returns -1 when no caption matches.
    int index_of(const char *label)
    {
        std::vector<Widget> w = page_widgets(&m, &s);
        for (size_t i = 0; i < w.size(); i++) {
            if (!strcmp(widget_caption(w[i]), label))
                return (int)i;
        }
        return -1;
    }
    void click(int x, int y)
    {
        // The pointer first focuses the widget it is over; the cursor_left code then acts on that
        // widget as a click.
        menu_pointer(&m, &s, x, y);
        menu_key(&m, &s, m.keys.cursor_left);
    }
};

TEST_F(MenuDrawing, EveryPageLaysItsWidgetsOutOnScreen)
{
    for (int page : {PAGE_MAIN, PAGE_NEW_RACE, PAGE_PLAYBACK, PAGE_SERIES_LIST, PAGE_TIME_TRIAL, PAGE_MULTIPLAYER,
                     PAGE_BIKE_SETUP, PAGE_ADVANCED_STABILITY, PAGE_SUSPENSION, PAGE_GRAPHICS,
                     PAGE_ADVANCED_GRAPHICS, PAGE_CONTROLS}) {
        menu_set_page(&m, &s, page);
        draw();
        std::vector<Widget> w = page_widgets(&m, &s);
        // draw_menus leaves one rectangle per widget.
        ASSERT_EQ(m.rects.size(), w.size());
        int previous_top = -1;
        for (size_t i = 0; i < w.size(); i++) {
            // Widgets that cannot take focus are not checked.
            if (!widget_focusable(w[i]))
                continue;
            const MenuRect &r = m.rects[i];
            EXPECT_LT(r.left, r.right) << page << " " << i;
            EXPECT_LT(r.top, r.bottom) << page << " " << i;
            EXPECT_GE(r.left, 0) << page << " " << i;
            EXPECT_LE(r.right, WIDTH) << page << " " << i;
            EXPECT_GE(r.top, 0) << page << " " << i;
            EXPECT_LE(r.bottom, HEIGHT) << page << " " << i;
            if (page != PAGE_NEW_RACE) {  // one column: each lower than the one before
                EXPECT_GT(r.top, previous_top) << page << " " << i;
                previous_top = r.top;
            }
        }
    }
}

TEST_F(MenuDrawing, ThePointerActsOnTheDrawnWidgets)
{
    draw();
    int bike = index_of("Bike Setup");
    ASSERT_GE(bike, 0);
    const MenuRect r = m.rects[(size_t)bike];
    // The focused "New Race" box is lighter than the idle "Bike Setup" box.
    const MenuRect first = m.rects[0];
    // Samples 3 pixels inside each box's left edge, at mid height. The focused box must be more
    // than 40 levels lighter in green.
    EXPECT_GT(grey_at(first.left + 3, (first.top + first.bottom) / 2), grey_at(r.left + 3, (r.top + r.bottom) / 2) + 40);
    menu_pointer(&m, &s, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(m.focus, bike);  // hovering focuses
    // After the hover, the click presses the same widget, which opens the bike setup page.
    click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    ASSERT_EQ(m.page, PAGE_BIKE_SETUP);

    draw();
    int stability = index_of("Stability");
    ASSERT_GE(stability, 0);
    // The stability slider's track ends, in pixels, from the drawn layout.
    int left = m.track_left[(size_t)stability], right = m.track_right[(size_t)stability];
    ASSERT_LT(left, right);
    const MenuRect sr = m.rects[(size_t)stability];
    // A click at the track's left end sets stability to 0, and roll damping follows to 40.
    click(left, (sr.top + sr.bottom) / 2);
    EXPECT_EQ(s.setup.numbers[SETUP_STABILITY], 0);
    EXPECT_EQ(s.setup.numbers[SETUP_ROLL_DAMPING], 40);
    click((left + right) / 2, (sr.top + sr.bottom) / 2);
    // The middle of the track gives 50, give or take one.
    EXPECT_NEAR(s.setup.numbers[SETUP_STABILITY], 50, 1);
}

// With the shipped font every label and value of every page fits the room
// its cell has, the columns sized to the texts and inside the page.
TEST_F(MenuDrawing, LabelsAndValuesFitTheirCells)
{
    // Tracks, video modes, an axis binding and a gate choice are filled in so the pages show long
    // values instead of empty ones.
    s.track_dirs = {"rabbithill", "sanddunes", "arenacross"};
    s.track_names = {"Rabbit Hill", "Sand Dunes", "Arenacross"};
    s.video_modes = {"Default Fullscreen", "Windowed", "1280x720", "1920x1080"};
    s.bindings[BIND_LEFT] = BindingSetting{"", "Joystick1 axis 0", -0.0625, -0.9375};
    s.choices[ITEM_GATE_FIRST] = GATE_ROBOT_4_STROKE;
    auto check_page = [&](const char *what) {
        float page_width = menu_page_width(&m);
        for (const MenuCell &c : menu_cells(&m, &s)) {
            // The 1e-3 leaves room for float rounding in the measured widths.
            EXPECT_LE(text_width(c.label.c_str()), c.label_room + 1e-3f) << what << ": " << c.label;
            EXPECT_LE(text_width(c.value.c_str()), c.value_room + 1e-3f) << what << ": " << c.label << " = " << c.value;
            EXPECT_GE(c.x, 0) << what << ": " << c.label;
            EXPECT_LE(c.x + c.width, page_width + 1e-3f) << what << ": " << c.label;
        }
    };
    for (int page : {PAGE_MAIN, PAGE_NEW_RACE, PAGE_PLAYBACK, PAGE_SERIES_LIST, PAGE_TIME_TRIAL, PAGE_MULTIPLAYER,
                     PAGE_BIKE_SETUP, PAGE_ADVANCED_STABILITY, PAGE_SUSPENSION, PAGE_GRAPHICS,
                     PAGE_ADVANCED_GRAPHICS, PAGE_CONTROLS, PAGE_HELP}) {
        menu_set_page(&m, &s, page);
        check_page(page_title(&m, &s));
    }
    menu_set_page(&m, &s, PAGE_NEW_RACE);
    // Two downs from the first widget reach "Track" on the new race page.
    menu_key(&m, &s, m.keys.down);
    menu_key(&m, &s, m.keys.down);
    menu_key(&m, &s, m.keys.enter);  // "Track"
    ASSERT_EQ(m.page, PAGE_CHOOSER);
    check_page("Choose Track");
}

// A value longer than any page is cut short with "..." inside its cell.
TEST_F(MenuDrawing, TooLongAValueIsCutToItsCell)
{
    s.track_dirs = {"long"};
    // The name is 120 'W' characters, wider than any page.
    s.track_names = {std::string(120, 'W')};
    menu_set_page(&m, &s, PAGE_TIME_TRIAL);
    std::vector<MenuCell> cells = menu_cells(&m, &s);
    int track = index_of("Track");
    ASSERT_GE(track, 0);
    const MenuCell &c = cells[(size_t)track];
    EXPECT_LE(c.x + c.width, menu_page_width(&m) + 1e-3f);  // widened only to the page's edge
    // fit_text cuts the value to its room and ends it with "...".
    std::string shown = fit_text(c.value.c_str(), c.value_room);
    EXPECT_LE(text_width(shown.c_str()), c.value_room);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
}

}  // namespace
