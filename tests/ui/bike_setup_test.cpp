// The bike setup: item defaults, reading and writing keys, the stability rule,
// and applying the setup to a bike with its refusal while moving.
#include <gtest/gtest.h>

#include "sim/sim_fixtures.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/message_log.h"
#include "sim/bike.h"
#include "ui/bike_setup.h"

namespace {

// Builds a setup with every item at its default through bike_setup_defaults, so each test starts
// from the same known state.
BikeSetupItems fresh_setup()
{
    BikeSetupItems s;
    bike_setup_defaults(&s);
    return s;
}

// Counts the log lines that exactly equal text. The scan stops at the first index where
// message_log_line returns null, so only the unbroken run of lines from index 0 is counted.
int messages_posted(const char *text)
{
    int n = 0;
    for (int i = 0; message_log_line(i); i++)
        if (!strcmp(message_log_line(i), text))
            n++;
    return n;
}

// The exact text apply_setup posts when it refuses; messages_posted compares with strcmp, so the
// wording here must match character for character, including the two spaces.
const char *const refusal = "Settings not applied.  Mechanic can't keep up error.";

TEST(BikeSetup, DefaultsFromTheItemTable)
{
    BikeSetupItems s = fresh_setup();
    // Each numeric default is checked with the item's label streamed into the failure message, so
    // a mismatch names the item rather than an index.
    struct { int item; double value; } numbers[] = {
        {SETUP_STABILITY, 100}, {SETUP_ROLL_DAMPING, 60}, {SETUP_ROLL_LIMIT_ANGLE, 45},
        {SETUP_RESTRICTED_LOCK, 7.5}, {SETUP_DIRECT_STEERING, 1}, {SETUP_MAX_DAB_SPEED, 20},
        {SETUP_AUTO_CLUTCH_RPMS, 5000}, {SETUP_RIDER_MASS_DISTRIBUTION, 0.33}, {SETUP_FORK_OIL_LEVEL, 50},
        {SETUP_FRONT_SPROCKET, 0}, {SETUP_BRAKE_TORQUE, 250},
    };
    for (auto &n : numbers)
        EXPECT_DOUBLE_EQ(s.numbers[n.item], n.value) << setup_item_defs[n.item].label;
    // Choice items are checked through their displayed label, so the test does not depend on the
    // order of an item's options.
    struct { int item; const char *label; } choices[] = {
        {SETUP_ARCADE, "Yes"}, {SETUP_FRONT_BRAKE, "Antilock"}, {SETUP_REAR_BRAKE, "Normal"},
        {SETUP_STOP_WHEELIES, "No"}, {SETUP_STICKY_DAB, "No"}, {SETUP_AUTO_SHIFT, "Yes"},
        {SETUP_BIKE, "crf450(2013)"}, {SETUP_BIKE_TEXTURE, "default"},
    };
    for (auto &c : choices)
        EXPECT_EQ(setup_choice_label(&s, c.item), c.label) << setup_item_defs[c.item].label;
    EXPECT_EQ(s.name, "Zav Uderavazu");
}

TEST(BikeSetup, StabilityRule)
{
    BikeSetupItems s = fresh_setup();
    // apply_stability rewrites the dependent items from the stability value it is given. The three
    // calls pin results at 50, 100 and 0, with 0 run right after 100 so that any value left by the
    // earlier call would show.
    apply_stability(&s, 50);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_ROLL_DAMPING], 65);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_ROLL_LIMIT_FACTOR], 21);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_RESTRICTED_LOCK], 7.5);
    apply_stability(&s, 100);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_ROLL_DAMPING], 80);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_DIRECT_STEERING], 0);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_ROLL_LIMIT_ANGLE], 35);
    apply_stability(&s, 0);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_RESTRICTED_LOCK], 45);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_ROLL_LIMIT_ANGLE], 90);
    // Reading the key runs the rule with the value truncated.
    EXPECT_EQ(read_setup_key(&s, "stability", "50.9"), 1);
    // The item keeps the full 50.9, while roll damping equals the 65 from the apply_stability(50)
    // case above, which shows the rule saw the truncated 50.
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_STABILITY], 50.9);
    EXPECT_DOUBLE_EQ(s.numbers[SETUP_ROLL_DAMPING], 65);
}

TEST(BikeSetup, ReadingKeys)
{
    BikeSetupItems s = fresh_setup();
    // Each case gives a key and value text, the expected return of read_setup_key (1 when the
    // setup handles the key, 0 when it does not), the item to inspect, and either the expected
    // number or, when label is non-null, the expected choice label.
    struct Case { const char *key, *value; int consumed; int item; double number; const char *label; };
    // The cases run in order on one setup, so a value that matches nothing leaves the previous
    // result: "no such bike" keeps crf250(2008) and "maybe" keeps No. Out-of-range numbers end at
    // a limit (leveling 250 gives 100, max dab speed 1 gives 5, sprocket -7 gives -2), and "abc"
    // or "nan" leave leveling at 100. A bike name without a year finds the labelled entry, as
    // yz250f gives yz250f(2008).
    const Case cases[] = {
        {"bike", "yz250f", 1, SETUP_BIKE, 0, "yz250f(2008)"},
        {"bike", "crf250", 1, SETUP_BIKE, 0, "crf250(2008)"},
        {"bike", "no such bike", 1, SETUP_BIKE, 0, "crf250(2008)"},
        {"bike", "kx125", 1, SETUP_BIKE, 0, "kx125"},
        {"arcade", "No", 1, SETUP_ARCADE, 0, "No"},
        {"arcade", "maybe", 1, SETUP_ARCADE, 0, "No"},
        {"stop_wheelies", "Front Only", 1, SETUP_STOP_WHEELIES, 0, "Front Only"},
        {"leveling", "250", 1, SETUP_LEVELING, 100, nullptr},
        {"leveling", "abc", 1, SETUP_LEVELING, 100, nullptr},
        {"leveling", "nan", 1, SETUP_LEVELING, 100, nullptr},
        {"max_dab_speed", "1", 1, SETUP_MAX_DAB_SPEED, 5, nullptr},
        {"rider_mass_distribution", "0.4", 1, SETUP_RIDER_MASS_DISTRIBUTION, 0.4, nullptr},
        {"front_sprocket_adjustment", "-7", 1, SETUP_FRONT_SPROCKET, -2, nullptr},
        {"ghost_fade_distance", "3", 0, -1, 0, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(read_setup_key(&s, c.key, c.value), c.consumed) << c.key << "=" << c.value;
        // A key the setup does not consume changes no item, so there is nothing to inspect.
        if (c.item < 0)
            continue;
        if (c.label)
            EXPECT_EQ(setup_choice_label(&s, c.item), c.label) << c.key << "=" << c.value;
        else
            EXPECT_DOUBLE_EQ(s.numbers[c.item], c.number) << c.key << "=" << c.value;
    }
    // A 100-character name is cut to 63 characters, and a four-digit number keeps only its first
    // three.
    read_setup_key(&s, "name", std::string(100, 'x').c_str());
    EXPECT_EQ(s.name.size(), 63u);
    read_setup_key(&s, "number", "1234");
    EXPECT_EQ(s.number, "123");
}

TEST(BikeSetup, WrittenKeysReadBackTheSame)
{
    BikeSetupItems s = fresh_setup();
    // Sets a choice, two numbers and a text so the written text covers each kind of item.
    read_setup_key(&s, "bike", "kx250(2006)");
    read_setup_key(&s, "fork_preload_adjustment", "12.5");
    read_setup_key(&s, "rear_brake", "Antilock");
    read_setup_key(&s, "number", "42");
    std::string text = setup_keys_text(&s);
    // The bike line must come first; 17 is the length of "bike=kx250(2006)\n". Numbers are written
    // with six decimals, as the next two checks show.
    EXPECT_EQ(text.compare(0, 17, "bike=kx250(2006)\n"), 0);
    EXPECT_NE(text.find("\nstability=100.000000\n"), std::string::npos);
    EXPECT_NE(text.find("\narcade=Yes\n"), std::string::npos);
    EXPECT_NE(text.find("\nfork_preload_adjustment=12.500000\n"), std::string::npos);
    // One line per item, each ending in a newline, so the newline count equals SETUP_ITEM_COUNT.
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    EXPECT_EQ(lines, (size_t)SETUP_ITEM_COUNT);

    BikeSetupItems t = fresh_setup();
    size_t start = 0;
    // Splits the text at newlines and feeds each key and value back into a fresh setup. The value
    // starts just past the first '=', and every written key must be consumed.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        size_t eq = line.find('=');
        EXPECT_EQ(read_setup_key(&t, line.substr(0, eq).c_str(), line.c_str() + eq + 1), 1) << line;
        start = end + 1;
    }
    // The setup read back writes identical text, so writing and reading agree for every key.
    EXPECT_EQ(setup_keys_text(&t), text);
}

TEST(BikeSetup, ApplyingHandsTheValuesToTheBike)
{
    WorldScope world;
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    BikeSetupItems s = fresh_setup();
    apply_stability(&s, 100);
    read_setup_key(&s, "stop_wheelies", "Yes");
    read_setup_key(&s, "rear_brake", "Antilock");
    read_setup_key(&s, "max_dab_speed", "30");
    read_setup_key(&s, "front_sprocket_adjustment", "2");
    read_setup_key(&s, "rear_sprocket_adjustment", "-2");
    read_setup_key(&s, "rider_mass_distribution", "0.5");
    // A frame speed of 0.1 is slow enough to be accepted; the refusal test below refuses at 0.2
    // and accepts at 0.1.
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0.1, 0, 0);
    // The last argument is the current time in seconds, which apply_setup uses to space out its
    // refusal message.
    ASSERT_TRUE(apply_setup(&s, bike, 0));
    EXPECT_FLOAT_EQ(bike->setup.roll_damping, 80);
    EXPECT_FLOAT_EQ(bike->setup.direct_steering, 0);
    // Angles reach the bike in radians: 35 degrees becomes 35·π/180. The lock angle of 5 degrees
    // also comes from the stability rule at 100.
    EXPECT_FLOAT_EQ(bike->setup.roll_limit_angle, (float)(35 * M_PI / 180));
    EXPECT_FLOAT_EQ(bike->setup.restricted_lock_angle, (float)(5 * M_PI / 180));
    // The item's value is not copied as it stands: 30 arrives as 44.
    EXPECT_FLOAT_EQ(bike->setup.max_dab_speed, 44);
    // The crf450(2013) defaults are 13 front and 48 rear teeth, as the physical-value test shows.
    // Here front +2 gives 15 and rear -2 gives 46, so the final drive is 46/15.
    EXPECT_FLOAT_EQ(bike->final_drive, 46.0f / 15.0f);
    EXPECT_FLOAT_EQ(bike->rider_mass_distribution, 0.5f);
    EXPECT_TRUE(bike->options2 & OPTION2_ARCADE);
    // A stop_wheelies value of "Yes" sets both the wheelie and the stoppie flag.
    EXPECT_TRUE(bike->options & OPTION_STOP_WHEELIES);
    EXPECT_TRUE(bike->options & OPTION_STOP_STOPPIES);
    EXPECT_TRUE(bike->options & OPTION_REAR_ANTILOCK);
    EXPECT_TRUE(bike->options & OPTION_AUTO_SHIFT);
    // With the fork compression item at its default, fork_hsc equals the model's own value; the
    // clamp test shows 150 giving four times it.
    EXPECT_FLOAT_EQ(bike->fork_hsc, bike->model.fork_hs_compression);
    EXPECT_FLOAT_EQ(bike->rider_vertical_spring, 0.5f);
    // A server that forbids arcade physics gets it off whatever the item says.
    s.arcade_allowed = false;
    ASSERT_TRUE(apply_setup(&s, bike, 0));
    EXPECT_FALSE(bike->options2 & OPTION2_ARCADE);
    destroy_bike(bike);
}

TEST(BikeSetup, RefusedWhileMovingAndPostedAtMostEveryTenSeconds)
{
    WorldScope world;
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    BikeSetupItems s = fresh_setup();
    // A leveling value that differs from the default, so its arrival on the bike shows whether the
    // setup was applied.
    read_setup_key(&s, "leveling", "77");
    clear_message_log();
    // A frame speed of 0.2 along z is too fast, so apply_setup refuses.
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -0.2);
    // Both calls are refused, but only the one at 100 posts the message; 103 falls inside its
    // quiet time.
    EXPECT_FALSE(apply_setup(&s, bike, 100));
    EXPECT_FALSE(apply_setup(&s, bike, 103));
    EXPECT_EQ(messages_posted(refusal), 1);
    EXPECT_NE(bike->setup.leveling, 77);
    // Each refusal restarts the quiet time: 9 s after the last one is too early.
    EXPECT_FALSE(apply_setup(&s, bike, 112));
    EXPECT_EQ(messages_posted(refusal), 1);
    // 122 is 10 s after the refusal at 112, so the message posts again even though 112 itself
    // posted nothing.
    EXPECT_FALSE(apply_setup(&s, bike, 122));
    EXPECT_EQ(messages_posted(refusal), 2);
    dBodySetLinearVel(bike->bodies[BODY_FRAME], 0, 0, -0.1);
    // At 0.1 the setup is accepted, and an accepted apply posts no message.
    EXPECT_TRUE(apply_setup(&s, bike, 123));
    EXPECT_FLOAT_EQ(bike->setup.leveling, 77);
    EXPECT_EQ(messages_posted(refusal), 2);
    destroy_bike(bike);
}

TEST(BikeSetup, SettersClampToTheirRanges)
{
    WorldScope world;
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    BikeSetupItems s = fresh_setup();
    // The items' own ranges keep values inside; out-of-range item values
    // (set directly) are clamped by the setters.
    s.numbers[SETUP_ROLL_LIMIT_ANGLE] = 400;
    s.numbers[SETUP_RESTRICTED_LOCK] = 90;
    s.numbers[SETUP_MAX_DAB_SPEED] = 1;
    s.numbers[SETUP_LAND_DAMPING_FACTOR] = 0;
    s.numbers[SETUP_FORK_COMPRESSION] = 150;
    s.numbers[SETUP_AUTO_CLUTCH_RPMS] = 9000;
    s.numbers[SETUP_BRAKE_TORQUE] = -5;
    s.numbers[SETUP_FRONT_SPROCKET] = 2.4;
    ASSERT_TRUE(apply_setup(&s, bike, 0));
    EXPECT_FLOAT_EQ(bike->setup.roll_limit_angle, (float)M_PI);
    EXPECT_FLOAT_EQ(bike->setup.restricted_lock_angle, (float)(M_PI / 4));
    EXPECT_FLOAT_EQ(bike->setup.max_dab_speed, 7);
    EXPECT_FLOAT_EQ(bike->setup.landing_damping_factor, 1);
    EXPECT_FLOAT_EQ(bike->fork_hsc, 4 * bike->model.fork_hs_compression);
    EXPECT_FLOAT_EQ(bike->setup.auto_clutch_rpm, 5000);
    EXPECT_FLOAT_EQ(bike->setup.front_braking_torque, 0);
    EXPECT_FLOAT_EQ(bike->final_drive, 48.0f / 15.0f);
    destroy_bike(bike);
}

TEST(BikeSetup, PhysicalValuesOfSuspensionAndGearing)
{
    BikeSetupItems s = fresh_setup();
    // The model of the setup's selected bike; setup_physical_value uses it to turn item values
    // into physical units.
    const BikeModel *m = setup_bike_model(&s);
    // crf450(2013): fork spring 376.303..913.878 lb/ft, middle 645.09 lb/ft.
    EXPECT_EQ(setup_physical_value(&s, SETUP_FORK_SPRING_RATE, m), "0.960 kg/mm");
    EXPECT_EQ(setup_physical_value(&s, SETUP_FORK_PRELOAD, m), "12.70 mm");
    EXPECT_EQ(setup_physical_value(&s, SETUP_SHOCK_SPRING_RATE, m), "5.70 kg/mm");
    read_setup_key(&s, "front_sprocket_adjustment", "-1");
    // One tooth fewer than the default 13 gives 12 teeth; the rear stays at 48.
    EXPECT_EQ(setup_physical_value(&s, SETUP_FRONT_SPROCKET, m), "12.00 teeth");
    EXPECT_EQ(setup_physical_value(&s, SETUP_REAR_SPROCKET, m), "48.00 teeth");
    // Leveling has no physical value, so its text is empty.
    EXPECT_EQ(setup_physical_value(&s, SETUP_LEVELING, m), "");
}

}  // namespace
