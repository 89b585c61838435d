// The software mixer: levels, 16-bit voices, the limiter on the sum, the
// voice budget, looping and restarting, silence at volume 0, writing with
// wrap-around, resampling and the readback driver's 16-bit blocks.
#include "sound/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <set>
#include <vector>

#include "sound/audio.h"

namespace {

TEST(LevelSample, ScalesByThirtySecondsOfALevelAlikeForBothSigns)
{
    struct Case {
        int level, sample, value;
    } cases[] = {
        {31, 32767, 31743}, {31, -32767, -31743}, {31, -32768, -31744}, {16, 1000, 500}, {16, -1000, -500},
        {1, 31, 0},         {1, -31, 0},          {1, 32, 1},           {31, 1, 0},      {31, 33, 31},
        {0, 32767, 0},      {0, -32768, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(level_sample(c.level, c.sample), c.value) << c.level << " " << c.sample;
}

TEST(Limiter, HalvesTheSumThenBendsItBelowTheCeiling)
{
    struct Case {
        int32_t sum;
        int out;
    } cases[] = {
        {0, 0},
        {1, 0},
        {3, 1},
        {-3, -1},
        {31743, 15871},  // one voice at full level: straight through
        {2 * LIMITER_KNEE, LIMITER_KNEE},
        {-2 * LIMITER_KNEE, -LIMITER_KNEE},
        // Past the knee: K + R u / (u + 2R), R = ceiling - knee.
        {2 * LIMITER_KNEE + 2 * (LIMITER_CEILING - LIMITER_KNEE), (LIMITER_KNEE + LIMITER_CEILING) / 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(limit_sum(c.sum), c.out) << c.sum;
    // Sixteen voices at full level, then sums no mix can make.
    for (int32_t sum : {16 * 31743, 256 * 31743, INT_MAX, INT_MIN + 1, INT_MIN}) {
        EXPECT_LT(std::abs((int)limit_sum(sum)), LIMITER_CEILING) << sum;
        EXPECT_GT(std::abs((int)limit_sum(sum)), LIMITER_CEILING - 1000) << sum;
    }
}

TEST(Limiter, IsOddMonotonicAndContinuous)
{
    // No step larger than the straight part's slope allows: no jump at the
    // knee or anywhere else, and never a turn back.
    int previous = limit_sum(-(1 << 24));
    for (int32_t sum = -(1 << 24) + 7; sum <= (1 << 24); sum += 7) {
        int out = limit_sum(sum);
        ASSERT_GE(out, previous) << sum;
        ASSERT_LE(out - previous, 4) << sum;
        ASSERT_EQ(limit_sum(-sum), -out) << sum;
        previous = out;
    }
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
    Voice *constant(int length, int16_t sample)
    {
        std::vector<int16_t> samples((size_t)length, sample);
        return mixer_create_voice(&mixer, length, samples.data(), 0);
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
    const int16_t loud_sample = 18000, quiet_sample = 8000;
    for (const Case &c : cases) {
        MixerFixture f(2, 16);
        std::vector<Voice *> voices;
        for (int k = 0; k < c.quiet; k++) {
            Voice *v = f.constant(1000, quiet_sample);
            mixer_set_voice_volume(v, 8192);
            mixer_set_voice_looping(v, true);
            mixer_play_voice(v);
            voices.push_back(v);
        }
        for (int k = 0; k < c.loud; k++) {
            Voice *v = f.constant(1000, loud_sample);
            mixer_set_voice_looping(v, true);
            mixer_play_voice(v);
            voices.push_back(v);
        }
        ASSERT_EQ(voices.size(), 20u);
        mixer_mix(&f.mixer, 300);
        int left_expected = c.heard_loud_per_side * level_sample(15, loud_sample) +
                            c.heard_quiet_left * level_sample(3, quiet_sample);
        int right_expected = c.heard_loud_per_side * level_sample(15, loud_sample) +
                             c.heard_quiet_right * level_sample(4, quiet_sample);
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
    Voice *v = f.constant(500, 32767);
    mixer_play_voice(v);
    EXPECT_EQ(mixer_get_voice_position(v), 0);  // restarting
    mixer_mix(&f.mixer, 400);
    EXPECT_EQ(mixer_get_voice_position(v), 400);
    EXPECT_EQ(f.at(0, 0), level_sample(31, 32767));
    mixer_mix(&f.mixer, 400);
    // 100 samples heard, then silence; the voice has left the lists.
    EXPECT_EQ(f.at(99, 0), level_sample(31, 32767));
    EXPECT_EQ(f.at(100, 0), 0);
    EXPECT_EQ(f.at(399, 0), 0);
    EXPECT_FALSE(v->flags & VOICE_PLAYING);
    EXPECT_EQ(mixer_get_voice_position(v), 0);
    mixer_mix(&f.mixer, 400);
    EXPECT_EQ(f.at(0, 0), 0);
    // Played again: from the beginning.
    mixer_play_voice(v);
    mixer_mix(&f.mixer, 400);
    EXPECT_EQ(f.at(0, 0), level_sample(31, 32767));
    EXPECT_EQ(f.at(399, 0), level_sample(31, 32767));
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
        Voice *zero = f.constant(100, 32767);
        Voice *tiny = f.constant(100, 32767);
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
    Voice *v = f.constant(64, 32767);
    mixer_set_voice_looping(v, true);
    mixer_play_voice(v);
    mixer_set_voice_pan(v, -40000);  // clamped hard left
    EXPECT_EQ(v->pan, -32768);
    mixer_mix(&f.mixer, 10);
    EXPECT_EQ(f.at(5, 0), level_sample(31, 32767));
    EXPECT_EQ(f.at(5, 1), 0);
    mixer_set_voice_pan(v, 32767);
    mixer_mix(&f.mixer, 10);
    EXPECT_EQ(f.at(5, 0), 0);
    EXPECT_EQ(f.at(5, 1), level_sample(31, 32767));
    // Mono output has no pan: the voice is heard at its full level.
    MixerFixture mono(1, 16);
    Voice *m = mono.constant(64, 32767);
    mixer_set_voice_pan(m, 32767);
    mixer_play_voice(m);
    mixer_mix(&mono.mixer, 10);
    EXPECT_EQ(mono.at(5, 0), level_sample(31, 32767));
}

TEST(Mixer, FrequencyStepsThroughTheSamples)
{
    MixerFixture f(1, 16, 1000);
    std::vector<int16_t> ramp(100);
    for (int k = 0; k < 100; k++)
        ramp[(size_t)k] = (int16_t)(300 * k - 15000);
    Voice *v = mixer_create_voice(&f.mixer, 100, ramp.data(), 0);
    mixer_set_voice_frequency(v, 2500);  // 2.5 samples per output sample
    mixer_play_voice(v);
    mixer_mix(&f.mixer, 10);
    // Output sample i plays the nearest of sample 2.5 i.
    for (int i = 0; i < 10; i++) {
        int nearest = (5 * i + 1) / 2;
        EXPECT_EQ(f.at(i, 0), level_sample(31, ramp[(size_t)nearest])) << i;
    }
    EXPECT_EQ(mixer_get_voice_position(v), 25);
}

TEST(Mixer, WriteVoiceWrapsAndKeepsTheLastBlock)
{
    MixerFixture f(1, 16);
    Voice *v = f.constant(8, 0);
    const int16_t samples[] = {1, -2, 3, 4, 5, 6, 7, 8, 9, 10, -11};
    mixer_write_voice(v, 3, samples, 6);
    EXPECT_EQ(v->block->samples, (std::vector<int16_t>{3, 0, 0, 0, 0, 0, 1, -2}));
    mixer_write_voice(v, 11, samples, 0);  // the last 8 samples, where they would have gone
    EXPECT_EQ(v->block->samples, (std::vector<int16_t>{9, 10, -11, 4, 5, 6, 7, 8}));
    mixer_write_voice(v, 2, samples, -1);
    EXPECT_EQ(v->block->samples[7], 1);
    EXPECT_EQ(v->block->samples[0], -2);
    // A duplicate shares the samples.
    Voice *copy = mixer_duplicate_voice(v);
    EXPECT_EQ(copy->block, v->block);
    EXPECT_EQ(v->block->references, 2);
    mixer_destroy_voice(v);
    EXPECT_EQ(copy->block->references, 1);
    EXPECT_EQ(copy->block->samples[0], -2);
}

TEST(Mixer, CreateVoiceResamplesToTheOutputRate)
{
    MixerFixture f(1, 16, 22050);
    std::vector<int16_t> samples(441);
    for (size_t k = 0; k < samples.size(); k++)
        samples[k] = (int16_t)(k * 3);
    Voice *v = mixer_create_voice(&f.mixer, 441, samples.data(), 44100);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->block->samples.size(), 220u);
    EXPECT_EQ(v->block->samples[10], 60);
    Voice *same = mixer_create_voice(&f.mixer, 441, samples.data(), 0);
    EXPECT_EQ(same->block->samples.size(), 441u);
    EXPECT_EQ(mixer_create_voice(&f.mixer, 0, samples.data(), 0), nullptr);
}

TEST(Mixer, ManyLoudVoicesNeverReachFullScale)
{
    // Forty voices at full volume, each a slow saw across the whole 16-bit
    // range, all in step: the loudest sum a race start can make.
    const int n = 2000;
    std::vector<int16_t> saw(n);
    for (int k = 0; k < n; k++)
        saw[(size_t)k] = (int16_t)(-32768 + (int)((int64_t)k * 65535 / (n - 1)));
    int previous_peak = 0;
    for (int voices : {1, 2, 5, 10, 20, 40}) {
        MixerFixture f(1, 40);
        for (int v = 0; v < voices; v++)
            mixer_play_voice(mixer_create_voice(&f.mixer, n, saw.data(), 0));
        mixer_mix(&f.mixer, n);
        std::vector<int16_t> out((size_t)n);
        mixer_output_s16(&f.mixer, n, out.data());
        int peak = 0;
        for (int k = 0; k < n; k++) {
            ASSERT_LT(std::abs((int)out[(size_t)k]), LIMITER_CEILING) << voices << " voices, sample " << k;
            peak = std::max(peak, std::abs((int)out[(size_t)k]));
            if (k == 0)
                continue;
            // The saw rises: so does the output, with no step and no flat top.
            int step = out[(size_t)k] - out[(size_t)k - 1];
            ASSERT_GE(step, 0) << voices << " voices, sample " << k;
            ASSERT_LE(step, 16 * voices + 1) << voices << " voices, sample " << k;
        }
        // No flat top: the last tenth of the saw still rises.
        EXPECT_GT(out[(size_t)n - 1], out[(size_t)n * 9 / 10]) << voices << " voices";
        EXPECT_GT(peak, previous_peak) << voices << " voices: louder than fewer";
        previous_peak = peak;
    }
}

TEST(Mixer, SixteenBitVoiceKeepsItsLowBits)
{
    // Quiet detail: 100 samples a few steps apart stay 100 different output
    // values, few of them on a multiple of 256.
    MixerFixture f(1, 16);
    std::vector<int16_t> quiet(100);
    for (int k = 0; k < 100; k++)
        quiet[(size_t)k] = (int16_t)(1000 + 7 * k);
    mixer_play_voice(mixer_create_voice(&f.mixer, 100, quiet.data(), 0));
    mixer_mix(&f.mixer, 100);
    std::vector<int16_t> out(100);
    mixer_output_s16(&f.mixer, 100, out.data());
    std::set<int> distinct;
    int on_256 = 0;
    for (int k = 0; k < 100; k++) {
        EXPECT_EQ(out[(size_t)k], limit_sum(level_sample(31, quiet[(size_t)k]))) << k;
        distinct.insert(out[(size_t)k]);
        on_256 += out[(size_t)k] % 256 == 0;
    }
    EXPECT_EQ(distinct.size(), 100u);
    EXPECT_LE(on_256, 1);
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
    std::vector<int16_t> loud(1000, 32767), low(1000, -32768);
    Voice *a = create_voice(device, 1000, loud.data(), 0);
    Voice *b = create_voice(device, 1000, loud.data(), 0);
    set_voice_looping(a, true);
    play_voice(a);
    const int16_t *block = update_audio(device);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], limit_sum(level_sample(31, 32767)));
    EXPECT_EQ(get_voice_position(a), 690);
    play_voice(b);  // two loud voices are bent below full scale, not cut
    block = update_audio(device);
    EXPECT_EQ(block[0], limit_sum(2 * level_sample(31, 32767)));
    EXPECT_GT(block[0], limit_sum(level_sample(31, 32767)));
    EXPECT_LT(block[0], LIMITER_CEILING);
    write_voice(a, 1000, low.data(), 0);
    write_voice(b, 1000, low.data(), 0);
    block = update_audio(device);
    EXPECT_EQ(block[0], limit_sum(2 * level_sample(31, -32768)));
    close_audio(device);
    EXPECT_EQ(audio_driver, nullptr);
    // The handles are gone with the driver; calls through them do nothing.
    play_voice(a);
    EXPECT_EQ(get_voice_position(a), 0);
}

}  // namespace
