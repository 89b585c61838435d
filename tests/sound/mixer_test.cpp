// The software mixer: volume table, levels, the voice budget, looping and
// restarting, silence at volume 0, writing with wrap-around, resampling and
// the readback driver's 16-bit blocks.
#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <vector>

#include "sound/audio.h"

namespace {

TEST(VolumeTable, RowsFollowTheLevel)
{
    struct Case {
        int level, byte, value;
    } cases[] = {
        {1, 128, 0},    {1, 129, 0},     {1, 255, 3},    {1, 0, -3},    {1, 1, -3},   {16, 200, 35},
        {16, 56, -35},  {31, 255, 122},  {31, 1, -122},  {31, 0, -123}, {31, 129, 0}, {31, 130, 0},
        {31, 131, 1},   {0, 255, 0},     {0, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(volume_table[(size_t)c.level][(size_t)c.byte], c.value) << c.level << " " << c.byte;
    // Every row is odd around 128 apart from byte 0.
    for (int level = 0; level < MIXER_LEVELS; level++)
        for (int j = 1; j <= 127; j++)
            EXPECT_EQ(volume_table[(size_t)level][(size_t)(128 + j)], -volume_table[(size_t)level][(size_t)(128 - j)]);
}

TEST(VolumeTable, LevelsFromVolumeAndPan)
{
    struct Case {
        int volume, pan, left, right;
    } cases[] = {
        {32767, 0, 15, 15},      {32767, -32768, 31, 0}, {32767, 32767, 0, 31}, {0, 0, 0, 0},
        {16384, 0, 7, 8},        {1000, 0, 0, 0},        {8192, 0, 3, 4},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(voice_level(0, c.volume, c.pan), c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(voice_level(1, c.volume, c.pan), c.right) << c.volume << " " << c.pan;
    }
}

struct MixerFixture {
    Mixer mixer;
    MixerFixture(int channels, int budget, int rate = 22050) { mixer_init(&mixer, rate, channels, budget, 4096); }
    ~MixerFixture() { mixer_free(&mixer); }
    Voice *constant(int length, uint8_t byte)
    {
        std::vector<uint8_t> bytes((size_t)length, byte);
        return mixer_create_voice(&mixer, length, bytes.data(), 0);
    }
    int32_t at(int sample, int channel) const
    {
        return mixer.accumulators[(size_t)(sample * mixer.channels + channel)];
    }
};

TEST(Mixer, OnlyTheLoudestVoiceChannelsWithinTheBudgetAreHeard)
{
    // 20 stereo voices, centred: loud ones at level 15 on both sides, quiet
    // ones at level 3 on the left and 4 on the right; the quiet ones are made
    // first so the order of making does not decide.
    struct Case {
        int loud, quiet;
        int heard_loud_per_side, heard_quiet_left, heard_quiet_right;
    } cases[] = {
        {8, 12, 8, 0, 0},   // exactly 16 loud channels
        {7, 13, 7, 0, 2},   // two quiet channels fill the budget: the louder right ones
        {0, 20, 0, 0, 16},  // 16 of the 20 right channels; no left one
        {20, 0, 8, 0, 0},   // the first 8 made, left and right alternately
    };
    const uint8_t loud_byte = 200, quiet_byte = 160;
    for (const Case &c : cases) {
        MixerFixture f(2, 16);
        std::vector<Voice *> voices;
        for (int k = 0; k < c.quiet; k++) {
            Voice *v = f.constant(1000, quiet_byte);
            mixer_set_voice_volume(v, 8192);
            mixer_set_voice_looping(v, true);
            mixer_play_voice(v);
            voices.push_back(v);
        }
        for (int k = 0; k < c.loud; k++) {
            Voice *v = f.constant(1000, loud_byte);
            mixer_set_voice_looping(v, true);
            mixer_play_voice(v);
            voices.push_back(v);
        }
        ASSERT_EQ(voices.size(), 20u);
        mixer_mix(&f.mixer, 300);
        int left_expected = c.heard_loud_per_side * volume_table[15][loud_byte] +
                            c.heard_quiet_left * volume_table[3][quiet_byte];
        int right_expected = c.heard_loud_per_side * volume_table[15][loud_byte] +
                             c.heard_quiet_right * volume_table[4][quiet_byte];
        for (int i = 0; i < 300; i += 37) {
            EXPECT_EQ(f.at(i, 0), left_expected) << c.loud << " loud, sample " << i;
            EXPECT_EQ(f.at(i, 1), right_expected) << c.loud << " loud, sample " << i;
        }
        // Heard or not, every voice moved on by the same amount.
        for (Voice *v : voices)
            EXPECT_EQ(mixer_get_voice_position(v), 300);
        mixer_mix(&f.mixer, 800);
        for (Voice *v : voices)
            EXPECT_EQ(mixer_get_voice_position(v), 100);  // looped
    }
}

TEST(Mixer, NonLoopingVoiceStopsAtItsEndAndRestarts)
{
    MixerFixture f(1, 16);
    Voice *v = f.constant(500, 255);
    mixer_play_voice(v);
    EXPECT_EQ(mixer_get_voice_position(v), 0);  // restarting
    mixer_mix(&f.mixer, 400);
    EXPECT_EQ(mixer_get_voice_position(v), 400);
    EXPECT_EQ(f.at(0, 0), volume_table[31][255]);
    mixer_mix(&f.mixer, 400);
    // 100 samples heard, then silence; the voice has left the lists.
    EXPECT_EQ(f.at(99, 0), volume_table[31][255]);
    EXPECT_EQ(f.at(100, 0), 0);
    EXPECT_EQ(f.at(399, 0), 0);
    EXPECT_FALSE(v->flags & VOICE_PLAYING);
    EXPECT_EQ(mixer_get_voice_position(v), 0);
    mixer_mix(&f.mixer, 400);
    EXPECT_EQ(f.at(0, 0), 0);
    // Played again: from the beginning.
    mixer_play_voice(v);
    mixer_mix(&f.mixer, 400);
    EXPECT_EQ(f.at(0, 0), volume_table[31][255]);
    EXPECT_EQ(f.at(399, 0), volume_table[31][255]);
    EXPECT_EQ(mixer_get_voice_position(v), 400);
    // Stopped: finished at the next fragment, silent in it.
    mixer_stop_voice(v);
    mixer_mix(&f.mixer, 50);
    EXPECT_EQ(f.at(0, 0), 0);
    EXPECT_FALSE(v->flags & VOICE_PLAYING);
}

TEST(Mixer, VolumeZeroIsNeverHeard)
{
    for (int channels : {1, 2}) {
        MixerFixture f(channels, 16);
        Voice *zero = f.constant(100, 255);
        Voice *tiny = f.constant(100, 255);
        mixer_set_voice_volume(zero, 0);
        mixer_set_voice_volume(tiny, channels == 2 ? 2000 : 1000);  // level 0 on every side
        mixer_set_voice_volume(zero, -5);  // clamped to 0
        for (Voice *v : {zero, tiny}) {
            mixer_set_voice_looping(v, true);
            mixer_play_voice(v);
        }
        mixer_mix(&f.mixer, 1000);
        for (int i = 0; i < 1000; i++)
            for (int c = 0; c < channels; c++)
                ASSERT_EQ(f.at(i, c), 0);
        EXPECT_EQ(mixer_get_voice_position(zero), 0);  // 1000 mod 100
        EXPECT_EQ(zero->volume, 0);
    }
}

TEST(Mixer, PanMovesALoudVoiceBetweenSides)
{
    MixerFixture f(2, 16);
    Voice *v = f.constant(64, 255);
    mixer_set_voice_looping(v, true);
    mixer_play_voice(v);
    mixer_set_voice_pan(v, -40000);  // clamped hard left
    EXPECT_EQ(v->pan, -32768);
    mixer_mix(&f.mixer, 10);
    EXPECT_EQ(f.at(5, 0), volume_table[31][255]);
    EXPECT_EQ(f.at(5, 1), 0);
    mixer_set_voice_pan(v, 32767);
    mixer_mix(&f.mixer, 10);
    EXPECT_EQ(f.at(5, 0), 0);
    EXPECT_EQ(f.at(5, 1), volume_table[31][255]);
    // Mono output has no pan: the voice is heard at its full level.
    MixerFixture mono(1, 16);
    Voice *m = mono.constant(64, 255);
    mixer_set_voice_pan(m, 32767);
    mixer_play_voice(m);
    mixer_mix(&mono.mixer, 10);
    EXPECT_EQ(mono.at(5, 0), volume_table[31][255]);
}

TEST(Mixer, FrequencyStepsThroughTheSamples)
{
    MixerFixture f(1, 16, 1000);
    std::vector<uint8_t> ramp(100);
    for (int k = 0; k < 100; k++)
        ramp[(size_t)k] = (uint8_t)(130 + k);
    Voice *v = mixer_create_voice(&f.mixer, 100, ramp.data(), 0);
    mixer_set_voice_frequency(v, 2500);  // 2.5 samples per output sample
    mixer_play_voice(v);
    mixer_mix(&f.mixer, 10);
    // Output sample i plays the nearest of sample 2.5 i.
    for (int i = 0; i < 10; i++) {
        int nearest = (5 * i + 1) / 2;
        EXPECT_EQ(f.at(i, 0), volume_table[31][ramp[(size_t)nearest]]) << i;
    }
    EXPECT_EQ(mixer_get_voice_position(v), 25);
}

TEST(Mixer, WriteVoiceWrapsAndKeepsTheLastBlock)
{
    MixerFixture f(1, 16);
    Voice *v = f.constant(8, 128);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    mixer_write_voice(v, 3, bytes, 6);
    EXPECT_EQ(v->block->bytes, (std::vector<uint8_t>{3, 128, 128, 128, 128, 128, 1, 2}));
    mixer_write_voice(v, 11, bytes, 0);  // the last 8 bytes, where they would have gone
    EXPECT_EQ(v->block->bytes, (std::vector<uint8_t>{9, 10, 11, 4, 5, 6, 7, 8}));
    mixer_write_voice(v, 2, bytes, -1);
    EXPECT_EQ(v->block->bytes[7], 1);
    EXPECT_EQ(v->block->bytes[0], 2);
    // A duplicate shares the samples.
    Voice *copy = mixer_duplicate_voice(v);
    EXPECT_EQ(copy->block, v->block);
    EXPECT_EQ(v->block->references, 2);
    mixer_destroy_voice(v);
    EXPECT_EQ(copy->block->references, 1);
    EXPECT_EQ(copy->block->bytes[0], 2);
}

TEST(Mixer, CreateVoiceResamplesToTheOutputRate)
{
    MixerFixture f(1, 16, 22050);
    std::vector<uint8_t> bytes(441);
    for (size_t k = 0; k < bytes.size(); k++)
        bytes[k] = (uint8_t)k;
    Voice *v = mixer_create_voice(&f.mixer, 441, bytes.data(), 44100);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->block->bytes.size(), 220u);
    EXPECT_EQ(v->block->bytes[10], 20);
    Voice *same = mixer_create_voice(&f.mixer, 441, bytes.data(), 0);
    EXPECT_EQ(same->block->bytes.size(), 441u);
    EXPECT_EQ(mixer_create_voice(&f.mixer, 0, bytes.data(), 0), nullptr);
}

TEST(Mixer, MixaheadBecomesFragments)
{
    EXPECT_EQ(mixahead_fragments(125), 8);
    EXPECT_EQ(mixahead_fragments(1000), 32);  // capped: 500 ms
    EXPECT_EQ(mixahead_fragments(0), 1);
    EXPECT_EQ(mixahead_fragments(-50), 1);
    EXPECT_EQ(mixahead_fragments(2000000000), 32);
}

TEST(ReadbackDriver, MixesOneSixteenBitBlockPerUpdate)
{
    ASSERT_EQ(audio_driver, nullptr);
    EXPECT_EQ(create_voice(nullptr, 10, nullptr, 0), nullptr);  // no driver: nothing
    void *device = open_audio_readback(nullptr, 88320, 690);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(open_audio_readback(nullptr, 88320, 690), nullptr);  // one driver at a time
    std::vector<uint8_t> loud(1000, 255), low(1000, 0);
    Voice *a = create_voice(device, 1000, loud.data(), 0);
    Voice *b = create_voice(device, 1000, loud.data(), 0);
    set_voice_looping(a, true);
    play_voice(a);
    const int16_t *block = update_audio(device);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], volume_table[31][255] * 256);
    EXPECT_EQ(get_voice_position(a), 690);
    play_voice(b);  // two loud voices clip at 126 * 256 = 32512
    block = update_audio(device);
    EXPECT_EQ(block[0], 32512);
    write_voice(a, 1000, low.data(), 0);
    write_voice(b, 1000, low.data(), 0);
    block = update_audio(device);
    EXPECT_EQ(block[0], -32512);
    close_audio(device);
    EXPECT_EQ(audio_driver, nullptr);
    // The handles are gone with the driver; calls through them do nothing.
    play_voice(a);
    EXPECT_EQ(get_voice_position(a), 0);
}

}  // namespace
