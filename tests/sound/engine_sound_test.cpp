// The engine sound model: templates and pipes, firing frequencies, bias and
// scale sequences, grains on the table, ".braap" and sound table files with
// their messages, Doppler, distance and pan, and the update keeping the ring
// ahead of a readback voice.
#include "sound/engine_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/message_log.h"
#include "sound/audio.h"
#include "sound/sound_table.h"
#include "test_util.h"

namespace {

// Builds a sound with no voice from its class template, so the synthesis can be tested without an
// audio device.
std::unique_ptr<EngineSound> sound_of_class(const char *class_name)
{
    auto sound = std::make_unique<EngineSound>();
    sound->voice = nullptr;
    engine_sound_from_template(sound.get(), engine_template_for_class(class_name));
    return sound;
}

// The engine speed the last firing used: the firing frequency back to rpm.
double firing_rpm(const EngineSound &s)
{
    // For example, a 450f (0.5 pulses per revolution) firing at 50 Hz gives 50 * 60 / 0.5 = 6000
    // rpm.
    return s.firing_frequency * 60.0 / s.pulses_per_revolution;
}

// 16-bit little-endian bytes. The uint16_t cast keeps the high byte of a negative sample free of
// sign extension, so -10000 (0xD8F0) becomes 0xF0 then 0xD8.
std::string pcm(const std::vector<int16_t> &samples)
{
    std::string bytes;
    for (int16_t v : samples) {
        bytes += (char)(v & 0xff);
        bytes += (char)((uint16_t)v >> 8);
    }
    return bytes;
}

TEST(EngineSound, TemplatesByClass)
{
    struct Case {
        const char *class_name;
        const SoundTable *table;
        float pulses, low, high;
        int first_delay;  // samples of tap 0: twice the pipe's length
    } cases[] = {
        {"450f", default_four_stroke_table(), 0.5f, -2.5f, 2.5f, 386},
        {"250f", default_four_stroke_table(), 0.5f, -2.5f, 2.5f, 386},
        {"250", default_two_stroke_table(), 1.0f, -3.5f, 3.5f, 135},
        {"125", default_two_stroke_table(), 1.0f, -3.5f, 3.5f, 135},
        {"50", default_two_stroke_table(), 1.0f, -3.5f, 1.5f, 135},
    };
    for (const Case &c : cases) {
        auto s = sound_of_class(c.class_name);
        EXPECT_EQ(s->table, c.table) << c.class_name;
        EXPECT_EQ(s->pulses_per_revolution, c.pulses) << c.class_name;
        EXPECT_EQ(s->low_torque, c.low) << c.class_name;
        EXPECT_EQ(s->high_torque, c.high) << c.class_name;
        EXPECT_EQ(s->min_rpm, 1000) << c.class_name;
        // A tap's delay in samples is ENGINE_RING minus its position.
        EXPECT_EQ(ENGINE_RING - s->pipe_taps[0], c.first_delay) << c.class_name;
        EXPECT_EQ(s->bias_count, 1);
        EXPECT_EQ(s->scale[0], 1.0f);
        EXPECT_EQ(s->write_position, 11025);
        EXPECT_EQ(s->firing_frequency, 10);
    }
    auto four = sound_of_class("450f");
    // Later taps are shorter; every tap has a 16th of the gain.
    for (int t = 1; t < PIPE_TAPS; t++)
        EXPECT_GT(four->pipe_taps[t], four->pipe_taps[t - 1]);
    EXPECT_FLOAT_EQ(four->pipe_gains[7], -0.85f / 16);
    // Tap 15: length 5 - (15 + 1) * m / 16 with m = min(5, spread).
    double length = 5 - 16 * 0.9182071685791016 / 16;
    EXPECT_EQ(ENGINE_RING - four->pipe_taps[15], (int)std::trunc(2 * length * 44100 / 1140.63));
    // Tap 3 alone over length 2.0 gets the full gain of -0.5 and a delay of trunc(4 * 44100 /
    // 1140.63) = 154 samples.
    rebuild_pipe(four.get(), 2.0, 1.0, -0.5, 3, 3);  // one tap: the whole gain at the whole length
    EXPECT_EQ(ENGINE_RING - four->pipe_taps[3], (int)std::trunc(4 * 44100 / 1140.63));
    EXPECT_FLOAT_EQ(four->pipe_gains[3], -0.5f);
}

TEST(EngineSound, BuiltInTablesHoldOneCycle)
{
    const SoundTable *four = default_four_stroke_table();
    ASSERT_EQ(four->rows, 1);
    ASSERT_EQ(four->columns, 2);
    EXPECT_EQ(four->name, "default_four_stroke");
    EXPECT_EQ(default_two_stroke_table()->name, "default_two_stroke");
    const SoundCell &full = four->cells[1];
    ASSERT_EQ(full.sample_count, 1024);
    EXPECT_EQ(full.cycle_count, 1);
    EXPECT_EQ(full.column_key, 1.0f);
    // The sample index is spread over [0, 1] with 1023 as divisor, so the last of the 1024 samples
    // sits at x = 1. The quiet cell 0 holds the same wave at a quarter of the level.
    double x = 100 / 1023.0;
    double w = 0.5 * (std::fabs(std::sin(3 * M_PI * x + 0.5246)) - 0.5) + std::sin(16 * M_PI * x) * (1 - 4 * x);
    EXPECT_NEAR(full.samples[100], w, 1e-6);
    EXPECT_NEAR(four->cells[0].samples[100], 0.25 * w, 1e-6);
    const SoundCell &two = default_two_stroke_table()->cells[1];
    EXPECT_EQ(two.samples[600], 0.0f);
    EXPECT_NEAR(two.samples[20], std::sin(8 * M_PI * 20 / 1023.0) * (1 - 80 / 1023.0), 1e-6);
}

TEST(EngineSound, FiringFrequencies)
{
    struct Case {
        const char *class_name;
        double rpm, min_rpm, hz;
    } cases[] = {
        {"450f", 6000, 1000, 50},       {"250", 6000, 1000, 100},        {"50", 6000, 1000, 100},
        {"450f", 0, 0, 5},              {"250", 0, 0, 5},                {"450f", 0, 1000, 1000 * 0.5 / 60},
        {"125", 0, 1000, 1000 / 60.0},  {"250f", 12000, 1000, 100},
    };
    // Worked cases: 450f at 6000 rpm gives 6000 * 0.5 / 60 = 50 Hz and two-strokes give 100 Hz. At
    // 0 rpm with min_rpm 0 the frequency is held at 5 Hz. With min_rpm 1000 the minimum is used
    // instead, for example 1000 * 0.5 / 60 ≈ 8.33 Hz for 450f.
    for (const Case &c : cases) {
        auto s = sound_of_class(c.class_name);
        s->min_rpm = (float)c.min_rpm;
        s->previous_rpm = (float)c.rpm;
        engine_firing(s.get(), c.rpm, 1.0, 0, 1);
        EXPECT_NEAR(s->firing_frequency, c.hz, 1e-4) << c.class_name << " at " << c.rpm;
        // Synthesising two seconds at that speed fires that often.
        synthesize_engine(s.get(), c.rpm, 1.0, ENGINE_RATE);
        uint32_t before = s->firing_counter;
        synthesize_engine(s.get(), c.rpm, 1.0, ENGINE_RATE);
        EXPECT_NEAR(s->firing_counter - before, c.hz, 1.0) << c.class_name << " at " << c.rpm;
    }
}

TEST(EngineSound, BiasAndScaleSequencesCycleThroughTheFirings)
{
    auto s = sound_of_class("450f");
    // Each firing adds the next bias to the rpm in turn, so 5000 rpm plays as 5000, 5200, 4800 and
    // then repeats.
    s->bias[0] = 0, s->bias[1] = 200, s->bias[2] = -200;
    s->bias_count = 3;
    s->previous_rpm = 5000;
    std::vector<double> rpms;
    for (int k = 0; k < 7; k++) {
        engine_firing(s.get(), 5000, 0.5, 0, 1);
        rpms.push_back(firing_rpm(*s));
    }
    std::vector<double> expected = {5000, 5200, 4800, 5000, 5200, 4800, 5000};
    for (size_t k = 0; k < rpms.size(); k++)
        EXPECT_NEAR(rpms[k], expected[k], 1e-2) << k;

    // Scale multiplies after the bias; the rpm moves from previous to now over the count.
    auto t = sound_of_class("250");
    t->scale[0] = 1, t->scale[1] = 0.5f;
    t->scale_count = 2;
    t->previous_rpm = 4000;
    // From 4000 toward 8000, step 1 of 4 is 5000 rpm, times scale[0] = 1. Step 2 of 4 is 6000 rpm,
    // times scale[1] = 0.5, which gives 3000.
    engine_firing(t.get(), 8000, 0.5, 1, 4);  // a quarter of the way: 5000
    EXPECT_NEAR(firing_rpm(*t), 5000, 1e-2);
    engine_firing(t.get(), 8000, 0.5, 2, 4);  // half way, scaled by 0.5: 3000
    EXPECT_NEAR(firing_rpm(*t), 3000, 1e-2);
}

struct TableFiles {
    TempDir dir;
    std::string table;
    TableFiles()
    {
        // a.raw rises from -10000 to 9900 over 200 samples; b.raw holds 300 samples of 16384.
        std::vector<int16_t> cycle(200);
        for (size_t k = 0; k < cycle.size(); k++)
            cycle[k] = (int16_t)(k * 100 - 10000);
        dir.write("a.raw", pcm(cycle));
        dir.write("b.raw", pcm(std::vector<int16_t>(300, 16384)));
        // Two rows keyed 2000 and 8000 rpm and two columns keyed 0 and 1, then one line per cell.
        // Each cell line holds remap entries up to -1, then a cycle count, then a sample file. The
        // expectations below show each entry taken modulo the cycle count.
        table = dir.write("engine.table", "SOUNDTABLE 2 2\n2000 8000\n0 1\n"
                                          "0 3 -1 2 " + dir.file("a.raw") + "\n"
                                          "-1 2 " + dir.file("a.raw") + "\n"
                                          "5 -1 3 " + dir.file("b.raw") + "\n"
                                          "-1 1 " + dir.file("b.raw") + "\n");
        // Drops any table kept from an earlier test, so the lookups here read these files.
        forget_sound_tables();
    }
    ~TableFiles() { forget_sound_tables(); }
};

TEST(SoundTable, ReadsCellsSharingSampleFiles)
{
    TableFiles files;
    const SoundTable *t = find_sound_table(files.table.c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(find_sound_table(files.table.c_str()), t);  // kept, not read again
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->columns, 2);
    EXPECT_EQ(t->cells[0].remap, (std::vector<int>{0, 1}));  // 3 mod 2
    EXPECT_EQ(t->cells[2].remap, (std::vector<int>{2}));     // 5 mod 3
    // Cells naming the same file share one sample buffer.
    EXPECT_EQ(t->cells[0].samples, t->cells[1].samples);
    EXPECT_EQ(t->cells[0].sample_count, 200);
    EXPECT_FLOAT_EQ(t->cells[0].samples[0], -10000 / 32768.0f);
    EXPECT_EQ(t->cells[3].row_key, 8000);
    EXPECT_EQ(t->cells[3].column_key, 1);
    EXPECT_EQ(t->cells[2].cycle_count, 3);
}

TEST(SoundTable, FiringPlacesFourGrainsBilinearly)
{
    TableFiles files;
    auto s = sound_of_class("450f");
    s->table = find_sound_table(files.table.c_str());
    ASSERT_NE(s->table, nullptr);
    // (3500 - 2000) / (8000 - 2000) gives u = 0.25, and torque 0.75 between the column keys 0 and
    // 1 gives t = 0.75. Grain 0 therefore gets 0.75 * 0.25 = 0.1875.
    s->previous_rpm = 3500;  // a quarter of the way from 2000 to 8000
    engine_firing(s.get(), 3500, 0.75, 0, 1);
    const double u = 0.25, t = 0.75;
    const double amplitudes[4] = {(1 - u) * (1 - t), u * (1 - t), t * (1 - u), u * t};
    for (int g = 0; g < 4; g++)
        EXPECT_NEAR(s->grains[g].amplitude, amplitudes[g], 1e-6) << g;
    // Cell (1, 0) holds 3 cycles of 100 samples; remap [2]: the third cycle.
    EXPECT_EQ(s->grains[1].position, 200u * 1024);
    double f = 3500 * 0.5 / 60;
    // Positions and steps are in 1/1024 samples. The grain plays one 100-sample cycle per firing
    // period: 29.17 Hz / 44100 * 102400 ≈ 67.7, truncated to 67.
    EXPECT_EQ(s->grains[1].step, (uint32_t)std::trunc(f / 44100 * 100 * 1024));
    // Cell (0, 0), remap [0, 1]: the second firing plays cycle 1 of 2 (100 samples each).
    engine_firing(s.get(), 3500, 0.75, 0, 1);
    EXPECT_EQ(s->grains[0].position, 100u * 1024);
    // Beyond the last row and column: one cell, weight 1.
    s->previous_rpm = 20000;
    // Both 20000 rpm and torque 2.0 lie past the last keys, so the whole weight falls on cell 3.
    engine_firing(s.get(), 20000, 2.0, 0, 1);
    EXPECT_NEAR(s->grains[3].amplitude, 1.0, 1e-6);
    EXPECT_EQ(s->grains[3].samples, s->table->cells[3].samples);
}

TEST(SoundTable, FailuresNameTheFileAndTheCell)
{
    TempDir dir;
    dir.write("ok.raw", pcm({1, 2, 3, 4}));
    dir.write("empty.raw", "");
    struct Case {
        const char *text;
        const char *first_message;  // before "Error reading '<table>'", or null
    } cases[] = {
        {"SOUNDTABLE 1 1\n0\n0\nx 1 ok.raw\n", "(0, 0) Bad remap entry"},
        {"SOUNDTABLE 1 2\n0\n0 1\n-1 1 @ok\n-1 1 missing.raw\n", "(0, 0) Error reading '@ok'"},
        {"SOUNDTABLE 1 1\n0\n0\n-1 1 empty.raw\n", "(0, 0) Error reading 'empty.raw'"},
        {"SOUNDTABLE 1 1\n0\n0\n-1 0 ok.raw\n", nullptr},  // no cycle in the recording
        {"SOUNDTABLE 0 1\n", nullptr},
        {"SOUNDTABLE 1000 1000\n", nullptr},
        {"SOUNDTABLE 2 1\n0\n", nullptr},
        {"NOTATABLE 1 1\n", nullptr},
        {"", nullptr},
    };
    int k = 0;
    // Each " name" in the table text is replaced by the file's full path. "@ok" stays as written,
    // so that case fails on it. Every expected message ends with the table's own error, and a
    // cell's message, when there is one, comes before it.
    for (const Case &c : cases) {
        std::string text = c.text;
        for (const char *name : {"ok.raw", "empty.raw", "missing.raw"}) {
            size_t at = text.find(std::string(" ") + name);
            if (at != std::string::npos)
                text.replace(at + 1, strlen(name), dir.file(name));
        }
        std::string path = dir.write("t" + std::to_string(k++), text);
        SoundTable table;
        std::string message;
        EXPECT_FALSE(read_sound_table(path.c_str(), &table, &message)) << c.text;
        std::string last = "Error reading '" + path + "'";
        std::string expected = c.first_message ? std::string(c.first_message) + "\n" + last : last;
        for (const char *name : {"empty.raw"})
            if (expected.find(name) != std::string::npos)
                expected.replace(expected.find(name), strlen(name), dir.file(name));
        EXPECT_EQ(message, expected) << c.text;
    }
    // Through the list: the console shows the lines and nothing is kept.
    clear_message_log();
    forget_sound_tables();
    EXPECT_EQ(find_sound_table(dir.file("t0").c_str()), nullptr);
    EXPECT_EQ(std::string(message_log_line(0)), "Error reading '" + dir.file("t0") + "'");
    EXPECT_EQ(std::string(message_log_line(1)), "(0, 0) Bad remap entry");
    forget_sound_tables();
}

TEST(Braap, FileNamesFromTheTextureName)
{
    char names[8][1024];
    struct Case {
        const char *texture;
        std::vector<std::string> names;
    } cases[] = {
        {"@crf450v2013.png", {"@crf450v2013.braap"}},
        {"@yz250f-blue-2.png", {"@yz250f-blue-2.braap", "@yz250f-blue.braap", "@yz250f.braap"}},
        {"skins.d/kx-125", {"skins.d/kx-125.braap", "skins.d/kx.braap"}},
        {"a-b.c/plain", {"a-b.c/plain.braap"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        // Each shorter candidate drops the texture's last dash-separated part. A dash in a
        // directory name is not cut, and an empty name yields no candidates.
        int n = braap_candidates(c.texture, names, 8);
        ASSERT_EQ(n, (int)c.names.size()) << c.texture;
        for (int k = 0; k < n; k++)
            EXPECT_EQ(names[k], c.names[(size_t)k]) << c.texture;
    }
    EXPECT_STREQ(default_braap_for_class("450f"), "@default450f.braap");
    EXPECT_STREQ(default_braap_for_class("50"), "@default50.braap");
    EXPECT_EQ(default_braap_for_class("600"), nullptr);
}

TEST(Braap, EveryKeywordSetsItsPart)
{
    TableFiles files;
    // The expectations show what this file exercises: '#' starts a comment, leading whitespace is
    // skipped, unknown words such as "biasx" are ignored, a sequence stops at the first non-number
    // ("nonsense 7"), and the table path is trimmed.
    std::string braap = files.dir.write("bike.braap",
                                        "# a comment line\n"
                                        "minrpm 1500 # trailing comment\n"
                                        "lowtorque -1\n"
                                        "hightorque 4\n"
                                        "  bias 0 40 -40 nonsense 7\n"
                                        "\tscale 1 1.02\n"
                                        "biasx 9\n"
                                        "pipe 3.0 0.5 -0.6 2 4\n"
                                        "soundtable   " + files.table + "  \n"
                                        "something else\n");
    auto s = sound_of_class("250");
    ASSERT_TRUE(read_braap(s.get(), braap.c_str()));
    EXPECT_EQ(s->min_rpm, 1500);
    EXPECT_EQ(s->low_torque, -1);
    EXPECT_EQ(s->high_torque, 4);
    ASSERT_EQ(s->bias_count, 3);
    EXPECT_EQ(s->bias[2], -40);
    ASSERT_EQ(s->scale_count, 2);
    EXPECT_FLOAT_EQ(s->scale[1], 1.02f);
    ASSERT_NE(s->table, nullptr);
    EXPECT_EQ(s->table->name, files.table);
    // The pipe: taps 2..4 rebuilt, the rest left without gain from the reset.
    EXPECT_FLOAT_EQ(s->pipe_gains[3], -0.2f);
    EXPECT_EQ(s->pipe_gains[0], 0.0f);
    EXPECT_EQ(s->pipe_gains[5], 0.0f);
    EXPECT_EQ(ENGINE_RING - s->pipe_taps[2], (int)std::trunc(2 * 3.0 * 44100 / 1140.63));

    // "pipe" alone takes every default; empty sequences become [0] and [1].
    std::string plain = files.dir.write("plain.braap", "pipe\nbias\nscale junk\n");
    ASSERT_TRUE(read_braap(s.get(), plain.c_str()));
    EXPECT_EQ(s->bias_count, 1);
    EXPECT_EQ(s->bias[0], 0);
    EXPECT_EQ(s->scale_count, 1);
    EXPECT_EQ(s->scale[0], 1);
    auto four = sound_of_class("450f");
    for (int t = 0; t < PIPE_TAPS; t++) {
        EXPECT_EQ(s->pipe_taps[t], four->pipe_taps[t]);
        EXPECT_EQ(s->pipe_gains[t], four->pipe_gains[t]);
    }
    // A missing file changes nothing; a bad table keeps the previous one.
    EXPECT_FALSE(read_braap(s.get(), files.dir.file("missing.braap").c_str()));
    std::string bad = files.dir.write("bad.braap", "soundtable " + files.dir.file("none.table") + "\n");
    const SoundTable *before = s->table;
    // A table that cannot be found still lets the file read succeed, but the previous table stays.
    ASSERT_TRUE(read_braap(s.get(), bad.c_str()));
    EXPECT_EQ(s->table, before);
}

TEST(EngineSound, DopplerDistanceAndPan)
{
    SoundListener l{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    const double still[3] = {0, 0, 0};
    // The listener approaching a stationary bike at 50 ft/s.
    {
        SoundListener moving = l;
        moving.velocity[0] = 50;
        const double ahead[3] = {100, 0, 0};
        VoiceSettings v = engine_voice_settings(ahead, still, moving, 1, 1);
        // A listener moving toward the source at 50 ft/s raises the pitch by 50 / 1140.63. The
        // voice frequency is the pitch times 44100, truncated.
        EXPECT_NEAR(v.pitch, 1 + 50 / 1140.63, 1e-12);
        EXPECT_EQ(v.frequency, (int)(v.pitch * 44100));
    }
    // The bike coming at the listener at 50 ft/s: 1 / (1 - 50 / c).
    {
        const double at[3] = {0, 0, -200}, toward[3] = {0, 0, 50};
        EXPECT_NEAR(engine_voice_settings(at, toward, l, 1, 1).pitch, 1 / (1 - 50 / 1140.63), 1e-12);
    }
    // Coming at the listener near the speed of sound (8a < m): pitch held at 1/8.
    {
        const double at[3] = {0, 0, -200}, toward[3] = {0, 0, 1000};
        VoiceSettings v = engine_voice_settings(at, toward, l, 1, 1);
        // The pitch is held at 1/8, so trunc(0.125 * 44100) gives 5512.
        EXPECT_EQ(v.pitch, 0.125);
        EXPECT_EQ(v.frequency, 5512);
    }
    struct Case {
        double x, z;
        double volume;
        int expected_volume, expected_pan;
    } cases[] = {
        {49, 0, 1, 16383, 32767},    // 49 ft to the right: half volume
        {-49, 0, 1, 16383, -32767},  // to the left
        {0, -1, 1, 32767, 0},        // a foot ahead: full
        {0, -97, 0.5, 5461, 0},      // B = 3, half the volume argument
        {0, 0, 1, 32767, 0},         // on the listener: no pan, pitch 1
        {0, -10, 0, 0, 0},
        {0, -10, 7, 32767, 0},
    };
    for (const Case &c : cases) {
        const double at[3] = {c.x, 0, c.z};
        VoiceSettings v = engine_voice_settings(at, still, l, c.volume, 1);
        EXPECT_EQ(v.volume, c.expected_volume) << c.x << " " << c.z;
        EXPECT_EQ(v.pan, c.expected_pan) << c.x << " " << c.z;
    }
}

TEST(EngineSound, UpdateKeepsTheRingAheadOfTheVoice)
{
    // Each update_audio call returns a 690-sample block mixed without a real device.
    void *device = open_audio_readback(nullptr, 88320, 690);
    ASSERT_NE(device, nullptr);
    auto s = sound_of_class("250");
    std::vector<int16_t> silence(ENGINE_RING, 0);
    s->voice = create_voice(device, ENGINE_RING, silence.data(), 0);
    set_voice_looping(s->voice, true);
    set_voice_volume(s->voice, 0);
    play_voice(s->voice);
    SoundListener l{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    const double at[3] = {0, 0, -5}, still[3] = {0, 0, 0};
    long loud = 0;
    for (int tick = 0; tick < 256; tick++) {
        update_engine_sound_with(s.get(), 6000, 3.5, at, still, 1, l);
        const int16_t *block = update_audio(device);
        ASSERT_NE(block, nullptr);
        // Only ticks after 128, once the ring is filled, are counted. The 44160 threshold is about
        // half of those 127 blocks.
        if (tick > 128)
            for (int k = 0; k < 690; k++)
                loud += block[k] != 0;
        if (tick > 8) {
            // The mask works because ENGINE_RING is a power of two. The writer must stay between
            // ENGINE_LEAD - 400 and ENGINE_LEAD samples ahead of the voice.
            int ahead = (s->write_position - get_voice_position(s->voice)) & (ENGINE_RING - 1);
            ASSERT_GE(ahead, ENGINE_LEAD - 400) << tick;
            ASSERT_LE(ahead, ENGINE_LEAD) << tick;
        }
    }
    EXPECT_GT(loud, 256 * 690 / 4);
    EXPECT_NEAR(s->firing_frequency, 100, 1e-3);
    // At volume 0 the engine is not heard.
    update_engine_sound_with(s.get(), 6000, 3.5, at, still, 0, l);
    const int16_t *block = update_audio(device);
    for (int k = 0; k < 690; k++)
        ASSERT_EQ(block[k], 0);
    destroy_voice(s->voice);
    close_audio(device);
}

TEST(EngineSound, GrainsPastTheirRecordingFallSilent)
{
    TempDir dir;
    dir.write("short.raw", pcm(std::vector<int16_t>(10, 16384)));
    std::string table = dir.write("short.table", "SOUNDTABLE 1 1\n0\n0\n-1 1 " + dir.file("short.raw") + "\n");
    forget_sound_tables();
    auto s = sound_of_class("450f");
    s->table = find_sound_table(table.c_str());
    ASSERT_NE(s->table, nullptr);
    // All taps get zero gain, so the ring holds the grain alone.
    rebuild_pipe(s.get(), 1, 1, 0, 0, 15);
    // A firing at 441 Hz stretches the 10 samples over 100; then the period
    // lengthens to 5 Hz before the next firing, and the grain runs out.
    s->previous_rpm = 441 * 120;
    engine_firing(s.get(), 441 * 120, 0, 0, 1);
    EXPECT_EQ(s->grains[0].step, 102u);
    // At 5 Hz the next firing is 8820 samples away, beyond the 4000 synthesised, so only the first
    // firing plays.
    s->firing_frequency = 5;
    s->phase = 0;
    int w = s->write_position;
    synthesize_engine(s.get(), 0, 0, 4000);
    EXPECT_EQ(s->firing_counter, 1u);
    // 16384 / 32768 = 0.5 with the grain's weight of 1.
    EXPECT_FLOAT_EQ(s->ring[w], 0.5f);
    EXPECT_FLOAT_EQ(s->ring[(w + 99) & (ENGINE_RING - 1)], 0.5f);
    // From sample 101 on, the position 101 * 102 = 10302 is past the end of the recording (10 *
    // 1024 = 10240), so the grain adds nothing.
    for (int k = 101; k < 4000; k++)
        ASSERT_EQ(s->ring[(w + k) & (ENGINE_RING - 1)], 0.0f) << k;
    forget_sound_tables();
}

}  // namespace
