// The configuration file: key kinds, bindings, the writer's order and the
// write that replaces the old file only once the new one is complete.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ui/config.h"
#include "data/replace_file.h"
#include "ui/ui_fixtures.h"

namespace {

// Reads the text onto the defaults, so any key missing from the text keeps its default; the tests
// below rely on this, as laps stays 5.
Settings read_text(const std::string &text)
{
    Settings s = default_settings();
    read_config_text(&s, text);
    return s;
}

TEST(Config, ValuesByKind)
{
    // Each case reads one text onto the defaults and checks either a number or, when choice is
    // set, the selected label. An exponent too large for a double ends at fov's limit of 170. Gate
    // keys use two digits, slot00 to slot39. use_fbo=Yes alone selects Hardware/Direct, use_fbo=No
    // after render_texture=Software gives Hardware/Copy, and an unrecognised use_fbo leaves
    // Software.
    struct Case { const char *text; int item; double number; const char *choice; } cases[] = {
        {"laps=99\n", ITEM_LAPS, 50, nullptr},                 // clamped to the item's maximum
        {"laps=-4\n", ITEM_LAPS, 0, nullptr},
        {"laps=12.5\r\n", ITEM_LAPS, 12.5, nullptr},
        {"laps=many\n", ITEM_LAPS, 5, nullptr},                // no number: unchanged
        {"laps=nan\n", ITEM_LAPS, 5, nullptr},
        {"fov=1e9999\n", ITEM_FIELD_OF_VIEW, 170, nullptr},
        {"skill=expert\n", ITEM_ROBOT_SKILL, 0, "Novice"},     // labels compare exactly
        {"skill=Expert\n", ITEM_ROBOT_SKILL, 0, "Expert"},
        {"slot00=Robot (4 stroke)\n", ITEM_GATE_FIRST, 0, "Robot (4 stroke)"},
        {"slot39=Human\n", ITEM_GATE_FIRST + 39, 0, "Human"},
        {"slot40=Human\n", ITEM_GATE_FIRST + 39, 0, "Empty"},  // no such gate
        {"slot5=Human\n", ITEM_GATE_FIRST + 5, 0, "Empty"},    // the key is "slot05"
        {"ground_texture_dim=1024x1024\n", ITEM_GROUND_TEXTURE_RESOLUTION, 0, "1024x1024"},
        {"use_fbo=Yes\n", ITEM_RENDER_METHOD, 0, "Hardware/Direct"},
        {"render_texture=Software\nuse_fbo=No\n", ITEM_RENDER_METHOD, 0, "Hardware/Copy"},
        {"render_texture=Software\nuse_fbo=maybe\n", ITEM_RENDER_METHOD, 0, "Software"},
        {"video_mode=Windowed\n", ITEM_VIDEO_MODE, 0, "Windowed"},
        {"LAPS=7\n", ITEM_LAPS, 5, nullptr},                   // keys are case-sensitive
        {"laps=7\nlaps=9\n", ITEM_LAPS, 9, nullptr},           // the later line wins
        {"laps 7\n", ITEM_LAPS, 5, nullptr},                   // no "="
    };
    for (const Case &c : cases) {
        Settings s = read_text(c.text);
        if (c.choice) {
            EXPECT_EQ(menu_choice_label(&s, c.item), c.choice) << c.text;
        } else {
            // An exact comparison works because clamped and unchanged values come out exact.
            EXPECT_EQ(s.numbers[c.item], c.number) << c.text;
        }
    }
}

TEST(Config, PlainValuesTextsAndSetupKeys)
{
    // "600x" still yields 600, the empty xres on the last line leaves 800, and name, stability and
    // number go to the bike setup with the same rules as read_setup_key.
    Settings s = read_text("xres=800\nyres=600x\ndraw_ping=0\nspy=1\ntrack=hillside\nmap_scale=100\n"
                           "message_lines=12\ndemo_backups=-3\nserver_name=" + std::string(200, 'a') + "\n"
                           "server_name_hist03=race.example\nserver_name_hist04=" + std::string(127, 'b') + "\n"
                           "name=Rider=One\nstability=50\nnumber=12345\nground_texture_distance=9\nxres=\n");
    EXPECT_EQ(s.xres, 800);
    EXPECT_EQ(s.yres, 600);
    EXPECT_EQ(s.draw_ping, 0);
    EXPECT_EQ(s.spy, 1);
    EXPECT_EQ(s.track, "hillside");
    // A map_scale of 100 is read as 8.
    EXPECT_EQ(s.map_scale, 8);
    EXPECT_EQ(s.message_lines, 12);
    EXPECT_EQ(s.demo_backups, -3);  // kept as read; used clamped
    EXPECT_EQ(s.texts[ITEM_SERVER], std::string(127, 'a'));
    EXPECT_EQ(s.server_history[3], "race.example");
    EXPECT_EQ(s.server_history[4], "");  // 127 characters or more: ignored
    EXPECT_EQ(s.setup.name, "Rider=One");  // split at the first "="
    EXPECT_EQ(s.setup.number, "123");
    EXPECT_EQ(s.setup.numbers[SETUP_ROLL_DAMPING], 65);  // the stability rule ran
}

TEST(Config, Bindings)
{
    // As checked: leading spaces are skipped, "(k)" marks a key name, and "(low,high)" comes
    // before an axis name. A bare name is a key. A parenthesis holding a single number is kept
    // whole as the key name, and an empty value binds nothing. For keys, low and high stay 0 and
    // 1.
    struct Case { const char *value; const char *key; const char *axis; double low, high; } cases[] = {
        {"pause", "pause", "", 0, 1},
        {"(k)pause", "pause", "", 0, 1},
        {"  (k)right ctrl", "right ctrl", "", 0, 1},
        {"(0.0625,0.9375)Joystick1 axis 1", "", "Joystick1 axis 1", 0.0625, 0.9375},
        {"(-0.0625,-0.9375)mouse-x", "", "mouse-x", -0.0625, -0.9375},
        {"(0.5)broken", "(0.5)broken", "", 0, 1},
        {"", "", "", 0, 1},
    };
    for (const Case &c : cases) {
        Settings s = read_text(std::string("throttle_key=") + c.value + "\n");
        const BindingSetting &b = s.bindings[BIND_THROTTLE];
        EXPECT_EQ(b.key, c.key) << c.value;
        EXPECT_EQ(b.axis, c.axis) << c.value;
        EXPECT_EQ(b.low, c.low) << c.value;
        EXPECT_EQ(b.high, c.high) << c.value;
    }
}

TEST(Config, WriterOrderAndRoundTrip)
{
    Settings s = default_settings();
    // An empty rear_brake_key leaves that item unbound.
    read_config_text(&s, "throttle_key=(0.0625,0.9375)Joystick1 axis 1\nrear_brake_key=\nlaps=7\n");
    std::string text = config_text(&s);
    // An axis is written with six decimals; an unbound item writes no line.
    EXPECT_NE(text.find("throttle_key=(0.062500,0.937500)Joystick1 axis 1\n"), std::string::npos);
    EXPECT_EQ(text.find("rear_brake_key="), std::string::npos);
    EXPECT_NE(text.find("pause_key=(k)pause\n"), std::string::npos);
    EXPECT_EQ(text.find("use_fbo"), std::string::npos);
    // rfind with position 0 only matches at the very start, so this checks the file opens with
    // exactly these lines. Numeric items carry six decimals, while plain integer settings do not.
    EXPECT_EQ(text.rfind("xres=640\nyres=480\ndraw_fps=0\ndraw_time=0\ndraw_ping=1\nspy=0\ntrack=rabbithill\n"
                         "record=No\nskill=Novice\nminutes=0.000000\nlaps=7.000000\nslot00=Empty\n", 0),
              0u);
    // Order of the keys that bracket the setup block and the graphics block.
    const char *order[] = {"slot39=", "ghost_fade_distance=", "time_trial_abort=", "bike=", "rider_mass_distribution=",
                           "video_mode=", "server_name=", "server_name_hist00=", "server_name_hist15=",
                           "ground_detail=", "ground_texture_detail=", "ground_texture_dim=", "ground_mipmaps=",
                           "texture_compress=", "render_texture=", "use_shader=", "roost_density=", "lens_flare=",
                           "reflections=", "hide_rider=", "rigid_camera=", "model_detail=", "model_texture_detail=",
                           "fov=", "first_person_height=", "first_person_angle=", "third_person_height=",
                           "third_person_distance=", "volume=", "comp_volume=", "playback_mode=",
                           "billboard_optimize_lookahead=8", "message_lines=5", "demo_backups=0",
                           "map_scale=1.000000", "throttle_key=", "front_brake_key=(k)c", "screenshot_key=(k)s"};
    // Each key must start a line after the previous match, so the search resumes just past it.
    // Entries that include a value, such as message_lines=5, also pin that default.
    size_t at = 0;
    for (const char *key : order) {
        size_t found = text.find(std::string("\n") + key, at);
        ASSERT_NE(found, std::string::npos) << key;
        at = found + 1;
    }
    // Reading back what was written gives the same settings; the unbound
    // item, having no line, comes back with its default key.
    Settings t = default_settings();
    read_config_text(&t, text);
    // s still has the unbound rear brake, while t got the default key back, so s is reset to the
    // default before comparing.
    s.bindings[BIND_REAR_BRAKE] = default_binding(BIND_REAR_BRAKE);
    EXPECT_EQ(config_text(&t), config_text(&s));
}

TEST(Config, GarbageChangesNothing)
{
    Settings s = default_settings();
    std::string before = config_text(&s);
    std::string garbage;
    // Varying bytes in which any '=' is replaced by 'x', so no line can split into a key and a
    // value.
    for (int i = 0; i < 4096; i++)
        garbage += (char)((i * 7919) % 256 == '=' ? 'x' : (i * 7919) % 256);
    read_config_text(&s, garbage);
    // Built with an explicit length of 5 so the embedded NUL bytes are kept in the string.
    read_config_text(&s, std::string("\0\0\0=\0", 5));
    read_config_text(&s, "=\n==\nnot a config\n\xff\xfe=\x01\n");
    // No input above may change any setting, so the written text equals the one taken before.
    EXPECT_EQ(config_text(&s), before);
}

TEST(Config, FileWriteReplacesOnlyWhenComplete)
{
    UiHome home;
    Settings s = default_settings();
    // Files live under home.home; with no config file, read_config returns false and the settings
    // keep their defaults.
    EXPECT_FALSE(read_config(&s));  // no file: defaults stay
    s.numbers[ITEM_LAPS] = 12;
    s.bindings[BIND_PAUSE].key = "p";
    ASSERT_TRUE(write_config(&s));
    EXPECT_EQ(read_file_bytes(home.home + "config"), config_text(&s));
    // The temporary config.new must not remain after a successful write.
    EXPECT_FALSE(file_exists(home.home + "config.new"));
    Settings t = default_settings();
    ASSERT_TRUE(read_config(&t));
    EXPECT_EQ(t.numbers[ITEM_LAPS], 12);
    EXPECT_EQ(t.bindings[BIND_PAUSE].key, "p");

    // When the disk is full, nothing is written and the old file stays whole.
    std::string old = read_file_bytes(home.home + "config");
    // Injects a full-disk fault into the file replacement, then clears it right after the write so
    // later writes are unaffected.
    replace_fault = {REPLACE_FAULT_FULL, 1, 0, 0};
    s.numbers[ITEM_LAPS] = 20;
    EXPECT_FALSE(write_config(&s));
    replace_fault = {};
    // The old file is unchanged byte for byte, and the unsaved laps=20 never reaches it.
    EXPECT_EQ(read_file_bytes(home.home + "config"), old);
}

}  // namespace
