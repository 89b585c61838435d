// The menu item table: defaults, stepping and wrapping, sliders, the
// graphics presets with "Current Settings", and the gate line-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "ui/menu_items.h"

namespace {

// Default-constructed settings, then filled by settings_defaults.
Settings fresh()
{
    Settings s;
    settings_defaults(&s);
    return s;
}

// Searches the item table in order for the label. It returns -1 when none matches, which the
// callers' ASSERT_GE turns into a failure naming the label.
int item_named(const char *label)
{
    for (int i = 0; i < MENU_ITEM_COUNT; i++)
        if (!strcmp(menu_item_defs[i].label, label))
            return i;
    return -1;
}

TEST(MenuItems, DefaultsFromTheTable)
{
    Settings s = fresh();
    struct { const char *label; double number; const char *choice; } cases[] = {
        {"Laps", 5, nullptr}, {"Minutes", 0, nullptr}, {"Field Of View", 110, nullptr},
        {"1st Person Height", 0, nullptr}, {"Roost Density", 250, nullptr}, {"Competitor Volume", 8, nullptr},
        {"Robot Skill", 0, "Novice"}, {"Backing Up Aborts Attempt", 0, "Yes"},
        {"Terrain Rendering Method", 0, "Hardware/Direct"}, {"Ground Texture Resolution", 0, "128x128"},
        {"Compress Textures", 0, "Yes"}, {"Playback Mode", 0, "Playback Only"}, {"Gate 1", 0, "Empty"},
        {"Gate 18", 0, "Robot"}, {"Gate 20", 0, "Human"}, {"Gate 23", 0, "Robot"}, {"Gate 24", 0, "Empty"},
        {"Gate 40", 0, "Empty"}, {"Video Mode", 0, "Default Fullscreen"},
    };
    // Choice items are checked by the label they show, number items by the value they store.
    for (const auto &c : cases) {
        int item = item_named(c.label);
        ASSERT_GE(item, 0) << c.label;
        if (c.choice)
            EXPECT_EQ(menu_choice_label(&s, item), c.choice) << c.label;
        else
            EXPECT_EQ(s.numbers[item], c.number) << c.label;
    }
    EXPECT_EQ(s.texts[ITEM_SERVER], "localhost");
    EXPECT_EQ(menu_item_defs[ITEM_SERVER].max_length, 127);
    EXPECT_EQ(s.bindings[BIND_SIT_DAB].key, "right ctrl");
    EXPECT_EQ(s.bindings[BIND_REWIND].key, "\\");
    EXPECT_EQ(s.bindings[BIND_SCREENSHOT].key, "s");
    EXPECT_TRUE(s.bindings[BIND_THROTTLE].axis.empty());
    EXPECT_EQ(s.setup.name, "Zav Uderavazu");
    EXPECT_EQ(s.map_scale, 1);
    EXPECT_EQ(s.message_lines, 5);
    EXPECT_EQ(s.billboard_lookahead, 8);
}

TEST(MenuItems, StepsClampAndChoicesWrap)
{
    Settings s = fresh();
    s.numbers[ITEM_LAPS] = 0;
    // Laps below its minimum of 0 stays at 0.
    menu_step_number(&s, ITEM_LAPS, -1);
    EXPECT_EQ(s.numbers[ITEM_LAPS], 0);
    s.numbers[ITEM_ROOST_DENSITY] = 995;
    // A step up from 995 stops at 1000.
    menu_step_number(&s, ITEM_ROOST_DENSITY, +1);
    EXPECT_EQ(s.numbers[ITEM_ROOST_DENSITY], 1000);
    menu_step_number(&s, ITEM_FIRST_PERSON_HEIGHT, +1);
    // One step of this item is 0.03125.
    EXPECT_EQ(s.numbers[ITEM_FIRST_PERSON_HEIGHT], 0.03125);

    s.choices[ITEM_ROBOT_SKILL] = 2;
    // Robot Skill has three choices. From 2, +1 wraps to 0, and -1 wraps back to 2.
    menu_step_choice(&s, ITEM_ROBOT_SKILL, +1);
    EXPECT_EQ(s.choices[ITEM_ROBOT_SKILL], 0);
    menu_step_choice(&s, ITEM_ROBOT_SKILL, -1);
    EXPECT_EQ(s.choices[ITEM_ROBOT_SKILL], 2);
    // An empty list (no tracks) stays put.
    s.track_names.clear();
    // With no track names there is nothing to step to, so the choice stays 0.
    menu_step_choice(&s, ITEM_TRACK, +1);
    EXPECT_EQ(s.choices[ITEM_TRACK], 0);
}

TEST(MenuItems, SliderPositionToValue)
{
    const MenuItemDef &laps = menu_item_defs[ITEM_LAPS];
    // Laps runs from 0 to 50 on a track from 100 to 300, so 50 spreads over 200 pixels: x 200
    // gives 25 and x 204 gives 26. Up to 15 pixels past either end (85, 315) the value is clamped,
    // and 84 and 316 fall outside.
    struct { double x; bool inside; double value; } cases[] = {
        {100, true, 0}, {300, true, 50}, {200, true, 25}, {204, true, 26}, {85, true, 0},
        {84, false, 0}, {315, true, 50}, {316, false, 0},
    };
    for (const auto &c : cases) {
        // v starts at -1, so a value that was never written would show. It is checked only for
        // points inside.
        double v = -1;
        EXPECT_EQ(slider_value(laps, c.x, 100, 300, &v), c.inside) << c.x;
        if (c.inside) {
            EXPECT_EQ(v, c.value) << c.x;
        }
    }
    double v;
    const MenuItemDef &mass = menu_item_defs[ITEM_FIRST_PERSON_HEIGHT];
    ASSERT_TRUE(slider_value(mass, 150, 100, 200, &v));
    // The middle of a 100 to 200 track gives 0.5 for this item.
    EXPECT_EQ(v, 0.5);
}

TEST(MenuItems, PresetsAndCurrentSettings)
{
    Settings s = fresh();
    // Once applied, each preset is the one current_graphics_preset finds, and the text names it.
    for (int p = 0; p < GRAPHICS_PRESET_COUNT; p++) {
        apply_graphics_preset(&s, p);
        EXPECT_EQ(current_graphics_preset(&s), p);
        EXPECT_EQ(current_settings_text(&s), std::string("Current Settings: ") + graphics_presets[p].name);
    }
    apply_graphics_preset(&s, PRESET_HIGH_FPS);
    EXPECT_EQ(current_settings_text(&s), "Current Settings: High FPS");
    EXPECT_EQ(menu_choice_label(&s, ITEM_GROUND_TEXTURE_RESOLUTION), "64x64");
    EXPECT_EQ(s.numbers[ITEM_ROOST_DENSITY], 0);
    // Each of the twelve items on its own breaks the match.
    for (int k = 0; k < PRESET_ITEM_COUNT; k++) {
        Settings t = s;
        int item = preset_items[k];
        // Choice items are stepped one place and number items moved by their step. So each copy
        // differs from the preset in exactly that one item.
        if (menu_item_defs[item].kind == MENU_ITEM_CHOICE)
            menu_step_choice(&t, item, +1);
        else
            t.numbers[item] += menu_item_defs[item].step;
        EXPECT_EQ(current_settings_text(&t), "Current Settings: Custom") << menu_item_defs[item].label;
    }
    // The defaults are no preset.
    Settings defaults = fresh();
    EXPECT_EQ(current_settings_text(&defaults), "Current Settings: Custom");
}

TEST(MenuItems, GateLineUpAndTrackChoice)
{
    Settings s = fresh();
    int line_up[160];
    // line_up gets one entry per gate, 160 in all.
    gate_line_up(&s, line_up);
    for (int i = 0; i < 160; i++) {
        // The gate labels count from 1, so "Gate 18" is index 17. Indices 17, 18 and 20 to 22 hold
        // robots, 19 holds the human, and all others are empty.
        int want = (i == 17 || i == 18 || (i >= 20 && i <= 22)) ? GATE_ROBOT : i == 19 ? GATE_HUMAN : GATE_EMPTY;
        EXPECT_EQ(line_up[i], want) << i;
    }
    s.track_dirs = {"alpha", "rabbithill"};
    s.track_names = {"Alpha", "Rabbit Hill"};
    // choose_track finds the folder name and selects it, and the menu then shows its display name.
    // An unknown name returns false and leaves the choice as it was.
    EXPECT_TRUE(choose_track(&s, "rabbithill"));
    EXPECT_EQ(chosen_track(&s), "rabbithill");
    EXPECT_EQ(menu_choice_label(&s, ITEM_TRACK), "Rabbit Hill");
    EXPECT_FALSE(choose_track(&s, "nowhere"));
    EXPECT_EQ(chosen_track(&s), "rabbithill");
}

}  // namespace

TEST(MenuItems, NumbersShowAsTheirStepAsks)
{
    struct Case {
        double value, step, min;
        const char *text;
    } cases[] = {
        {5, 1, 0, "5"},             // "Laps"
        {110, 1, 10, "110"},        // "Field Of View"
        {5000, 100, 0, "5000"},     // "Auto Clutch RPMs"
        {-2, 1, -2, "-2"},          // "Rear Sprocket"
        {2.5, 1, 0, "2.5"},         // a whole-number item holding a fraction keeps it
        {0.33, 0.01, 0.33, "0.33"}, // "Rider Mass Distribution"
        {0.5, 0.01, 0.33, "0.50"},  // ... the same decimals at every value
        {0.33 + 17 * 0.01, 0.01, 0.33, "0.50"},  // stepped there: no rounding noise
        {2, 0.25, 1, "2.00"},       // "Slow Damping Factor"
        {7.5, 0.125, 0, "7.500"},   // "Restricted Lock Angle"
        {1, 0.125, 0, "1.000"},     // "Direct Steering"
        {0.03125, 0.03125, 0, "0.031"},  // at most three decimals
        {-1e-12, 1, 0, "0"},        // no "-0"
        {NAN, 1, 0, "nan"},
    };
    // The decimals come from the step. Step 1 shows none unless the value has a fraction, 0.01 and
    // 0.25 show two, and 0.125 shows three. 0.03125 is held at three, and a tiny negative prints
    // as 0.
    for (const Case &c : cases)
        EXPECT_EQ(format_item_number(c.value, c.step, c.min), c.text) << c.value << " step " << c.step;
}
