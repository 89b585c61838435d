// Menu pages: focus and keys, stepping and wrapping, text editing, clicks
// and drags on the widgets' rectangles, chooser lists, presets, binding
// assignment, quitting and applying the bike setup on leaving its pages.
#include <gtest/gtest.h>

#include <cstring>

#include "race/series.h"
#include "ui/menus.h"
#include "ui/ui_fixtures.h"

namespace {

// What the hooks saw.
struct Seen {
    int applied = 0;
    int started = 0;
    int line_up[160] = {};
    int ticks = -1, laps = -1, skill = -1;
    std::string track, console, demo;
    int series = -1;
    bool entering = false;
    bool held = false;
    int bindings_changed = 0;
    bool axis_ready = false;
};
Seen seen;

struct Menus : ::testing::Test {
    Settings s = default_settings();
    MenuState m;
    MenuKeyCodes k = default_menu_key_codes();

    void SetUp() override
    {
        seen = Seen();
        MenuActions &a = m.actions;
        a.apply_setup = [] { seen.applied++; };
        a.start_race = [](const int *line_up, const char *track, int, int ticks, int laps, int skill) {
            seen.started++;
            memcpy(seen.line_up, line_up, sizeof seen.line_up);
            seen.track = track, seen.ticks = ticks, seen.laps = laps, seen.skill = skill;
        };
        a.console_line = [](const char *line) { seen.console = line; };
        a.play_demo = [](const char *file, int) { seen.demo = file; };
        a.start_series_event = [](int series, bool entering) { seen.series = series, seen.entering = entering; };
        a.pointer_held = [] { return seen.held; };
        a.key_name = [](uint32_t code) -> const char * { return code == 0x1000 + 30 ? "a" : nullptr; };
        a.bindings_changed = [] { seen.bindings_changed++; };
        a.watch_axes_start = [] {};
        a.watch_axes_stop = [] {};
        a.watch_axes_poll = [](const char **name, double *value) {
            if (!seen.axis_ready)
                return false;
            *name = "Joystick1 axis 1", *value = -0.8;
            return true;
        };
        s.track_dirs.clear();
        s.track_names.clear();
        for (int i = 0; i < 25; i++) {
            s.track_dirs.push_back("t" + std::to_string(i));
            s.track_names.push_back("Track " + std::to_string(i));
        }
        s.choices[ITEM_TRACK] = 23;
        menu_set_page(&m, &s, PAGE_MAIN);
    }

    std::vector<Widget> widgets() { return page_widgets(&m, &s); }
    const Widget &focused()
    {
        static std::vector<Widget> w;
        w = widgets();
        return w[m.focus];
    }
    // Focuses the widget with this label (button) or item label.
    void focus_on(const char *label)
    {
        std::vector<Widget> w = widgets();
        for (size_t i = 0; i < w.size(); i++) {
            const char *l = w[i].kind == WIDGET_ITEM    ? menu_item_defs[w[i].id].label
                            : w[i].kind == WIDGET_SETUP ? setup_item_defs[w[i].id].label
                                                        : w[i].label.c_str();
            if (widget_focusable(w[i]) && !strcmp(l, label)) {
                while (m.focus != (int)i)
                    menu_key(&m, &s, k.down);
                return;
            }
        }
        FAIL() << "no widget " << label;
    }
    void press(const char *label)
    {
        focus_on(label);
        menu_key(&m, &s, k.enter);
    }
    void type(const char *text)
    {
        for (const char *p = text; *p; p++)
            menu_key(&m, &s, (uint8_t)*p);
    }
    bool has_text(const std::string &text)
    {
        for (const Widget &w : widgets())
            if (w.kind == WIDGET_TEXT && w.label == text)
                return true;
        return false;
    }
    // Lays the page out as one column of 20-pixel rows, 200 pixels wide, the
    // slider tracks from x 100 to 200.
    void lay_out()
    {
        std::vector<Widget> w = widgets();
        m.rects.assign(w.size(), MenuRect{});
        m.track_left.assign(w.size(), 100);
        m.track_right.assign(w.size(), 200);
        for (size_t i = 0; i < w.size(); i++)
            m.rects[i] = MenuRect{0, 20 * (int)i, 200, 20 * (int)i + 20};
    }
    void click_row(int row, int x)
    {
        menu_pointer(&m, &s, x, 20 * row + 10);
        menu_key(&m, &s, k.cursor_left);
    }
};

TEST_F(Menus, MainMenuFocusWrapsAndOpensPages)
{
    EXPECT_EQ(focused().label, "New Race");
    menu_key(&m, &s, k.up);
    EXPECT_EQ(focused().label, "Quit");  // wraps, skipping the notice lines
    menu_key(&m, &s, k.down);
    EXPECT_EQ(focused().label, "New Race");
    struct { const char *button; int page; } cases[] = {
        {"New Race", PAGE_NEW_RACE}, {"Playback Race", PAGE_PLAYBACK}, {"Points Series", PAGE_SERIES_LIST},
        {"Time Trial", PAGE_TIME_TRIAL}, {"Multiplayer", PAGE_MULTIPLAYER}, {"Bike Setup", PAGE_BIKE_SETUP},
        {"Graphics/Sound Setup", PAGE_GRAPHICS}, {"Controls", PAGE_HELP}, {"Customize Controls", PAGE_CONTROLS},
        {"Quit", PAGE_QUIT},
    };
    for (const auto &c : cases) {
        menu_set_page(&m, &s, PAGE_MAIN);
        press(c.button);
        EXPECT_EQ(m.page, c.page) << c.button;
    }
    EXPECT_TRUE(has_text("Press any key to exit or ESC to keep playing"));
    EXPECT_FALSE(m.quit);
    menu_key(&m, &s, 0x1000 + 16);  // the "q" key
    EXPECT_TRUE(m.quit);
}

TEST_F(Menus, StepsClampAndChoicesWrap)
{
    menu_set_page(&m, &s, PAGE_NEW_RACE);
    s.numbers[ITEM_LAPS] = 0;
    focus_on("Laps");
    menu_key(&m, &s, k.left);
    EXPECT_EQ(s.numbers[ITEM_LAPS], 0);
    menu_key(&m, &s, k.right);
    EXPECT_EQ(s.numbers[ITEM_LAPS], 1);
    focus_on("Robot Skill");
    s.choices[ITEM_ROBOT_SKILL] = 2;
    menu_key(&m, &s, k.enter);
    EXPECT_EQ(menu_choice_label(&s, ITEM_ROBOT_SKILL), "Novice");
    menu_key(&m, &s, k.left);
    EXPECT_EQ(menu_choice_label(&s, ITEM_ROBOT_SKILL), "Expert");

    menu_set_page(&m, &s, PAGE_BIKE_SETUP);
    focus_on("Auto Clutch RPMs");
    menu_key(&m, &s, k.right);
    EXPECT_EQ(s.setup.numbers[SETUP_AUTO_CLUTCH_RPMS], 5000);
    focus_on("Stop Wheelies");
    menu_key(&m, &s, k.left);
    EXPECT_EQ(setup_choice_label(&s.setup, SETUP_STOP_WHEELIES), "Front Only");
    focus_on("Stability");
    for (int i = 0; i < 50; i++)
        menu_key(&m, &s, k.left);
    EXPECT_EQ(s.setup.numbers[SETUP_STABILITY], 50);
    EXPECT_EQ(s.setup.numbers[SETUP_ROLL_DAMPING], 65);  // the stability rule follows
}

TEST_F(Menus, TextEditing)
{
    menu_set_page(&m, &s, PAGE_BIKE_SETUP);
    focus_on("Number");
    type("123");
    type("4");  // a fourth character does nothing
    EXPECT_EQ(s.setup.number, "123");
    menu_key(&m, &s, k.left);
    menu_key(&m, &s, 8);  // backspace: the character before the cursor
    EXPECT_EQ(s.setup.number, "13");
    type("9");
    EXPECT_EQ(s.setup.number, "193");
    menu_key(&m, &s, k.home);
    menu_key(&m, &s, k.delete_key);
    EXPECT_EQ(s.setup.number, "93");
    menu_key(&m, &s, k.insert);  // overwrite
    type("5");
    EXPECT_EQ(s.setup.number, "53");
    menu_key(&m, &s, k.insert);
    menu_key(&m, &s, k.home);
    type("7");  // inserting into a full-length text cuts it at its maximum
    EXPECT_EQ(s.setup.number, "753");
    type("8");
    EXPECT_EQ(s.setup.number, "785");
    menu_key(&m, &s, '\t');
    menu_key(&m, &s, 200);
    EXPECT_EQ(s.setup.number, "785");
    // Up and down still move the focus out of a text item.
    menu_key(&m, &s, k.down);
    EXPECT_EQ(focused().id, SETUP_RIDER_TEXTURE);
}

TEST_F(Menus, PresetsShowTheCurrentSettings)
{
    menu_set_page(&m, &s, PAGE_GRAPHICS);
    press("Use High FPS Settings");
    EXPECT_TRUE(has_text("Current Settings: High FPS"));
    EXPECT_TRUE(has_text("Some settings will not take effect until next restart"));
    press("Advanced Graphics Setup");
    focus_on("Roost Density");
    menu_key(&m, &s, k.right);
    press("Back to Graphics/Sound Menu");
    EXPECT_TRUE(has_text("Current Settings: Custom"));
    press("Use Normal Settings");
    EXPECT_TRUE(has_text("Current Settings: Normal"));
}

TEST_F(Menus, LeavingTheBikePagesAppliesTheSetupOnce)
{
    press("Bike Setup");
    press("Advanced Stability Setup");
    press("Back to Bike Setup Menu");
    press("Suspension and Gearing");
    press("Back to Bike Setup Menu");
    focus_on("Riding Gear");
    menu_key(&m, &s, k.enter);  // a chooser of the setup is still the setup
    EXPECT_EQ(m.page, PAGE_CHOOSER);
    EXPECT_STREQ(page_title(&m, &s), "Choose Riding Gear");
    press("Cancel");
    EXPECT_EQ(m.page, PAGE_BIKE_SETUP);
    EXPECT_EQ(seen.applied, 0);
    press("Back to Main Menu");
    EXPECT_EQ(seen.applied, 1);
    // Closing the menus from a bike page (esc) applies too.
    press("Bike Setup");
    menu_set_page(&m, &s, PAGE_NONE);
    EXPECT_EQ(seen.applied, 2);
}

TEST_F(Menus, ChooserStartsAtTheCurrentChoice)
{
    menu_set_page(&m, &s, PAGE_NEW_RACE);
    press("Track");
    EXPECT_EQ(m.page, PAGE_CHOOSER);
    EXPECT_STREQ(page_title(&m, &s), "Choose Track");
    EXPECT_EQ(m.list_page, 1);
    EXPECT_EQ(focused().label, "Track 23");
    std::vector<Widget> w = widgets();
    EXPECT_EQ(w.size(), 5u + 3u);  // entries 20..24, Prev Page, Next Page, Cancel
    press("Prev Page");
    EXPECT_EQ(widgets()[0].label, "Track 0");
    EXPECT_EQ(focused().label, "Prev Page");  // the focus stays on the button
    press("Next Page");
    EXPECT_EQ(widgets()[0].label, "Track 20");
    EXPECT_EQ(focused().label, "Next Page");
    menu_key(&m, &s, k.page_up);
    EXPECT_EQ(widgets()[0].label, "Track 0");
    EXPECT_EQ(widgets().size(), 23u);
    menu_key(&m, &s, k.page_up);  // stays on the first page
    EXPECT_EQ(m.list_page, 0);
    press("Track 4");
    EXPECT_EQ(m.page, PAGE_NEW_RACE);
    EXPECT_EQ(chosen_track(&s), "t4");
    press("Track");
    press("Cancel");
    EXPECT_EQ(chosen_track(&s), "t4");
}

TEST_F(Menus, StartRaceHandsOverTheNewRacePage)
{
    menu_set_page(&m, &s, PAGE_NEW_RACE);
    s.numbers[ITEM_MINUTES] = 2;
    s.numbers[ITEM_LAPS] = 3;
    s.choices[ITEM_ROBOT_SKILL] = 1;
    s.choices[ITEM_GATE_FIRST] = GATE_ROBOT_4_STROKE;
    press("Start");
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(seen.track, "t23");
    EXPECT_EQ(seen.ticks, 2 * 60 * 128);
    EXPECT_EQ(seen.laps, 3);
    EXPECT_EQ(seen.skill, 1);
    EXPECT_EQ(seen.line_up[0], 4);
    EXPECT_EQ(seen.line_up[19], 1);
    EXPECT_EQ(m.page, PAGE_NONE);
}

TEST_F(Menus, PlaybackPageListsTheDemosAsTheyAreWhenItOpens)
{
    // The demos on disk change between visits (a race recorded, a demo saved).
    static std::vector<std::string> on_disk;
    on_disk = {"demos/a.zvdemo"};
    m.actions.list_demos = [](std::vector<std::string> *files, std::vector<std::string> *names) {
        *files = on_disk;
        names->clear();
        for (const std::string &f : on_disk)
            names->push_back(f.substr(6, f.size() - 13));
    };
    press("Playback Race");
    EXPECT_EQ(m.demo_names, std::vector<std::string>{"a"});
    press("Back to Main Menu");
    for (int i = 0; i < 25; i++)
        on_disk.push_back("demos/r" + std::to_string(100 + i) + ".zvdemo");
    press("Playback Race");
    ASSERT_EQ(m.demo_names.size(), 26u);
    press("Next Page");
    EXPECT_EQ(m.list_page, 1);
    // Fewer demos the next time, shown from the first page.
    on_disk.resize(3);
    press("Back to Main Menu");
    press("Playback Race");
    EXPECT_EQ(m.list_page, 0);
    EXPECT_EQ(m.demo_names.size(), 3u);
    press("r101");
    EXPECT_EQ(seen.demo, "demos/r101.zvdemo");
}

TEST_F(Menus, ClicksAndDrags)
{
    menu_set_page(&m, &s, PAGE_NEW_RACE);
    lay_out();
    // Row 4: "Robot Skill" advances on a click.
    click_row(4, 50);
    EXPECT_EQ(menu_choice_label(&s, ITEM_ROBOT_SKILL), "Amateur");
    EXPECT_EQ(m.focus, 4);
    // Row 5: "Laps" 0..50 on the track 100..200.
    click_row(5, 150);
    EXPECT_EQ(s.numbers[ITEM_LAPS], 25);
    click_row(5, 90);  // up to 15 pixels off the track: the minimum
    EXPECT_EQ(s.numbers[ITEM_LAPS], 0);
    seen.held = true;
    menu_pointer(&m, &s, 230, 300);  // dragging follows the pointer anywhere on the row's track
    EXPECT_EQ(s.numbers[ITEM_LAPS], 0);  // beyond 15 pixels: no change
    menu_pointer(&m, &s, 210, 300);
    EXPECT_EQ(s.numbers[ITEM_LAPS], 50);
    seen.held = false;
    menu_pointer(&m, &s, 120, 20 * 6 + 5);  // released: the pointer focuses what it is over
    EXPECT_EQ(s.numbers[ITEM_LAPS], 50);
    EXPECT_EQ(m.focus, 6);
    // A click beside every widget does nothing.
    click_row(2, 250);
    EXPECT_EQ(m.page, PAGE_NEW_RACE);
    // Row 0: "Start".
    click_row(0, 10);
    EXPECT_EQ(seen.started, 1);
}

TEST_F(Menus, BindingAssignment)
{
    menu_set_page(&m, &s, PAGE_CONTROLS);
    press("Throttle");
    EXPECT_EQ(m.assigning, BIND_THROTTLE);
    EXPECT_EQ(widget_value(&m, &s, focused()), "Watching pots");
    EXPECT_FALSE(menu_assign_event(&m, &s, 0x1000 + 30, false));  // releases pass
    EXPECT_TRUE(menu_assign_event(&m, &s, k.esc, true));
    EXPECT_EQ(m.assigning, -1);
    EXPECT_EQ(s.bindings[BIND_THROTTLE].key, "x");

    menu_key(&m, &s, k.enter);
    EXPECT_TRUE(menu_assign_event(&m, &s, 0x1000 + 30, true));
    EXPECT_EQ(s.bindings[BIND_THROTTLE].key, "a");
    EXPECT_EQ(seen.bindings_changed, 1);
    EXPECT_FALSE(menu_assign_event(&m, &s, 0x1000 + 30, true));  // done

    focus_on("Left");
    menu_key(&m, &s, k.enter);
    menu_assign_axes(&m, &s);
    EXPECT_EQ(m.assigning, BIND_LEFT);
    seen.axis_ready = true;
    menu_assign_axes(&m, &s);
    EXPECT_EQ(m.assigning, -1);
    const BindingSetting &b = s.bindings[BIND_LEFT];
    EXPECT_EQ(b.key, "");
    EXPECT_EQ(b.axis, "Joystick1 axis 1");
    EXPECT_EQ(b.low, -0.0625);
    EXPECT_EQ(b.high, -0.9375);
    EXPECT_EQ(binding_text(b), "Joystick1 axis 1 (Negative)");
}

TEST_F(Menus, ConsoleLine)
{
    menu_set_page(&m, &s, PAGE_CONSOLE);
    type("/togglefps");
    EXPECT_TRUE(has_text("> /togglefps"));
    menu_key(&m, &s, k.enter);
    EXPECT_EQ(seen.console, "/togglefps");
    EXPECT_EQ(m.page, PAGE_NONE);
    menu_set_page(&m, &s, PAGE_CONSOLE);
    EXPECT_TRUE(has_text("> "));
    type(std::string(150, 'x').c_str());
    EXPECT_EQ(m.console.size(), 119u);
}

TEST_F(Menus, SeriesPages)
{
    SeriesList saved = series_list;
    series_list = SeriesList();
    Series a;
    a.title = "Summer Cup";
    a.event_count = 2;
    a.events.resize(2);
    a.completed_events = 1;
    series_list.series = {a, a};
    series_list.series[1].title = "Winter Cup";

    press("Points Series");
    EXPECT_EQ(widgets()[1].label, "Winter Cup");
    press("Winter Cup");
    EXPECT_EQ(m.page, PAGE_SERIES);
    EXPECT_EQ(series_list.selected, 1);
    EXPECT_STREQ(page_title(&m, &s), "Winter Cup");
    press("Reset Points");
    EXPECT_EQ(series_list.series[1].completed_events, 0);
    EXPECT_EQ(series_list.series[0].completed_events, 1);
    // "Enter Next Event" while that series has an event under way does nothing.
    series_list.event_series = 1;
    press("Enter Next Event");
    EXPECT_EQ(seen.series, -1);
    press("Practice Next Event");
    EXPECT_EQ(seen.series, 1);
    EXPECT_FALSE(seen.entering);
    series_list.event_series = -1;
    menu_set_page(&m, &s, PAGE_SERIES);
    press("Enter Next Event");
    EXPECT_TRUE(seen.entering);
    series_list = saved;
}

}  // namespace

namespace {

TEST_F(Menus, TheCharacterOfAnOpeningKeyStaysOffTheNewPage)
{
    // Enter (and its carriage return) on "Quit": the page waits for a key.
    press("Quit");
    menu_key(&m, &s, '\r');
    EXPECT_FALSE(m.quit);
    menu_key(&m, &s, 'q');
    EXPECT_FALSE(m.quit);  // a character alone is not a key
    menu_key(&m, &s, 0x1000 + 16);
    EXPECT_TRUE(m.quit);

    // The space bar on "Multiplayer" opens a page whose first widget is a text.
    menu_set_page(&m, &s, PAGE_MAIN);
    focus_on("Multiplayer");
    menu_key(&m, &s, k.space);
    menu_key(&m, &s, ' ');
    EXPECT_EQ(s.texts[ITEM_SERVER], "localhost");
    menu_key(&m, &s, ' ');  // only the one that came with the key
    EXPECT_EQ(s.texts[ITEM_SERVER], "localhost ");

    // The chat key's character when the console opened from it.
    menu_set_page(&m, &s, PAGE_CONSOLE);
    m.swallow_char = 't';
    type("tT");
    EXPECT_EQ(m.console, "T");
}

}  // namespace

TEST_F(Menus, EscapeClosesAnOpenListOnly)
{
    menu_set_page(&m, &s, PAGE_NEW_RACE);
    press("Track");
    ASSERT_EQ(m.page, PAGE_CHOOSER);
    menu_key(&m, &s, k.down);  // moving through the list chooses nothing
    EXPECT_TRUE(menu_escape(&m, &s));
    EXPECT_EQ(m.page, PAGE_NEW_RACE);
    EXPECT_EQ(chosen_track(&s), "t23");
    EXPECT_EQ(focused().id, ITEM_TRACK);  // back on the item that opened the list
    EXPECT_FALSE(menu_escape(&m, &s));    // a page: the caller closes the menus
    EXPECT_EQ(m.page, PAGE_NEW_RACE);

    // A list of the bike setup goes back without leaving the bike pages.
    menu_set_page(&m, &s, PAGE_BIKE_SETUP);
    press("Helmet");
    ASSERT_EQ(m.page, PAGE_CHOOSER);
    EXPECT_TRUE(menu_escape(&m, &s));
    EXPECT_EQ(m.page, PAGE_BIKE_SETUP);
    EXPECT_EQ(seen.applied, 0);
    EXPECT_EQ(focused().id, SETUP_HEAD_TEXTURE);

    for (int page : {PAGE_MAIN, PAGE_CONTROLS, PAGE_QUIT, PAGE_CONSOLE}) {
        menu_set_page(&m, &s, page);
        EXPECT_FALSE(menu_escape(&m, &s)) << page;
        EXPECT_EQ(m.page, page);
    }
}

TEST_F(Menus, NumberItemsShowWholeNumbersWithoutDecimals)
{
    menu_set_page(&m, &s, PAGE_NEW_RACE);
    focus_on("Laps");
    EXPECT_EQ(widget_value(&m, &s, focused()), "5");
    menu_set_page(&m, &s, PAGE_SUSPENSION);
    focus_on("Rider Mass Distribution");
    EXPECT_EQ(widget_value(&m, &s, focused()), "0.33");
}

TEST_F(Menus, ControlsPageShowsTheCurrentKeys)
{
    press("Controls");
    ASSERT_EQ(m.page, PAGE_HELP);
    EXPECT_STREQ(page_title(&m, &s), "Controls");
    auto keys_of = [&](const char *what) -> std::string {
        for (const Widget &w : widgets())
            if (w.kind == WIDGET_HELP && !strcmp(widget_caption(w), what))
                return widget_value(&m, &s, w);
        ADD_FAILURE() << "no row " << what;
        return "";
    };
    struct { const char *row, *keys; } defaults[] = {
        {"Throttle", "X"}, {"Front / rear brake", "C, V"}, {"Steer left / right", "Left, Right"},
        {"Lean forward / back", "N, M"}, {"Sit / foot down", "Right Ctrl"}, {"Replay rewind / skip", "\\, /"},
        {"Menus", "Esc"},
    };
    for (const auto &d : defaults)
        EXPECT_EQ(keys_of(d.row), d.keys) << d.row;
    // Rebinding shows at once: a key, an axis, nothing.
    s.bindings[BIND_THROTTLE] = BindingSetting{"page up", "", 0, 1};
    s.bindings[BIND_LEFT] = BindingSetting{"", "Joystick1 axis 0", -0.0625, -0.9375};
    s.bindings[BIND_REAR_BRAKE] = BindingSetting{};
    EXPECT_EQ(keys_of("Throttle"), "Page Up");
    EXPECT_EQ(keys_of("Steer left / right"), "Joystick1 axis 0 (Negative), Right");
    EXPECT_EQ(keys_of("Front / rear brake"), "C, (none)");
    // The rows are read, not focused: the keys reach the buttons under them.
    EXPECT_EQ(focused().label, "Customize Controls");
    menu_key(&m, &s, k.down);
    EXPECT_EQ(focused().label, "Back to Main Menu");
    menu_key(&m, &s, k.down);
    EXPECT_EQ(focused().label, "Customize Controls");
    menu_key(&m, &s, k.enter);
    EXPECT_EQ(m.page, PAGE_CONTROLS);
}

TEST_F(Menus, ControlsHintFromTheBindings)
{
    EXPECT_EQ(controls_hint(&s), "Throttle: X   Brakes: C/V   Steer: Left/Right   Lean: N/M   Pause: Pause   Menu: Esc");
    s.bindings[BIND_THROTTLE].key = "right shift";
    s.bindings[BIND_LEAN_FORWARD] = BindingSetting{};
    s.bindings[BIND_PAUSE] = BindingSetting{};
    EXPECT_EQ(controls_hint(&s), "Throttle: Right Shift   Brakes: C/V   Steer: Left/Right   Lean: M   Menu: Esc");
    s.bindings[BIND_LEAN_BACKWARD] = BindingSetting{};
    s.bindings[BIND_THROTTLE] = BindingSetting{};
    EXPECT_EQ(controls_hint(&s), "Brakes: C/V   Steer: Left/Right   Menu: Esc");
}

TEST(RaceHint, WhatThePlayersRaceShows)
{
    const int gate = 14 * 128, trial = 300 * 128;
    struct Case {
        HintState state;
        int hint;
    } cases[] = {
        {{true, false, 0, gate, false, false}, HINT_CONTROLS},          // the wait at the gate
        {{true, false, gate - 1, gate, false, false}, HINT_CONTROLS},
        {{true, false, gate, gate, false, false}, HINT_NONE},           // gone with the drop
        {{false, false, 0, gate, false, false}, HINT_NONE},             // a replay or a robot followed
        {{true, true, trial, gate, false, false}, HINT_CONTROLS},       // a time trial's first seconds
        {{true, true, trial + 8 * 128 - 1, gate, false, false}, HINT_CONTROLS},
        {{true, true, trial + 8 * 128, gate, false, false}, HINT_NONE},
        {{true, false, gate + 500, gate, true, false}, HINT_LIFT},      // off the bike, waiting
        {{true, false, gate + 900, gate, false, true}, HINT_LIFT},      // back on, the bike still down
        {{true, false, 10, gate, true, false}, HINT_LIFT},              // fallen before the drop
        {{false, false, gate + 500, gate, true, true}, HINT_NONE},      // somebody else's fall
    };
    for (const Case &c : cases)
        EXPECT_EQ(race_hint(c.state), c.hint) << c.state.tick << " local " << c.state.local;
    Settings s = default_settings();
    EXPECT_EQ(race_hint_text(HINT_LIFT, &s), "Steer to lift the bike");
    EXPECT_EQ(race_hint_text(HINT_CONTROLS, &s), controls_hint(&s));
    EXPECT_EQ(race_hint_text(HINT_NONE, &s), "");
}
