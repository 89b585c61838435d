// A short recorded race played back and rendered to WAV through the game's
// mixer: the sound's fundamental follows the followed bike's firing
// frequency; and the shipped sound files load, fall back as they should, and
// make a 450 four-stroke, a 250 two-stroke and a 50 sound different.
#include "race_wav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "race/demo.h"
#include "race/race_fixtures.h"
#include "sim/bike.h"
#include "sound/audio.h"
#include "sound/engine_sound.h"
#include "sound/slot_sounds.h"
#include "sound/sound_table.h"
#include "pitch_analysis.h"
#include "track/track.h"

namespace {

// The stand-in's throttle once the gate drops.
float open_throttle = 0.7f;

struct SoundRaceWorld {
    StripTrack strip;
    SoundRaceWorld()
    {
        sim_world_destroy();
        EXPECT_TRUE(sim_world_create());
        clear_race_record();
        race_hooks = RaceHooks{};
        // Open throttle in the gear the bike starts in: the engine climbs
        // and then holds its speed.
        race_hooks.control = [](int, Bike *bike) {
            bool go = sim_race.tick >= sim_race.start_tick;
            bike_set_clutch(bike, 1);
            bike_set_throttle(bike, go ? open_throttle : 0);
            bike_set_front_brake(bike, go ? 0 : 1);
            bike_set_steer(bike, 0);
        };
        demo_settings = DemoSettings{3, {}, {}, {}, false};
    }
    ~SoundRaceWorld()
    {
        release_engine_sounds();
        close_audio(audio_device);
        stop_recording();
        close_playback();
        clear_race_record();
        free_track();
        track.id.clear();
        requested_track_id.clear();
        sim_world_destroy();
        race_hooks = RaceHooks{};
        sim_race = {0, 0, false, nullptr, nullptr};
        demo_settings = DemoSettings{3, {}, {}, {}, false};
        local_rider.model = "crf450(2013)";
        forget_sound_tables();
    }
};

std::vector<double> wav_samples(const std::string &bytes, int *rate)
{
    std::vector<double> out;
    if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 8, "WAVEfmt ") != 0)
        return out;
    *rate = (uint8_t)bytes[24] | (uint8_t)bytes[25] << 8 | (uint8_t)bytes[26] << 16;
    for (size_t at = 44; at + 1 < bytes.size(); at += 2)
        out.push_back((int16_t)((uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8));
    return out;
}

TEST(RaceWav, FundamentalFollowsTheFollowedBikesFiringFrequency)
{
    struct Case {
        const char *model;
        double pulses;  // firings per revolution
        float throttle;
    } cases[] = {{"crf450(2013)", 0.5, 0.7f}, {"yz250(2012)", 1.0, 0.7f}, {"rs50yz", 1.0, 0.45f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        SoundRaceWorld w;
        local_rider.model = c.model;
        open_throttle = c.throttle;
        std::string demo = w.strip.temp.path + "/race.zvdemo";
        demo_settings.record_file = demo;
        std::vector<int> lineup(MAX_SLOTS, LINEUP_EMPTY);
        lineup[0] = LINEUP_STAND_IN;
        requested_track_id = "strip";
        sim_race.tick = 3;
        ASSERT_TRUE(race_reset(lineup.data(), false, 1, 0, 2, 1));
        const int seconds = 6;
        int end = sim_race.start_tick + seconds * TICKS_PER_SECOND;
        while (sim_race.tick < end)
            world_step();
        record_tick(true);
        stop_recording();

        // Played back alone: the listener rides with the replayed bike.
        std::fill(lineup.begin(), lineup.end(), LINEUP_EMPTY);
        demo_settings.playback_file = demo;
        ASSERT_TRUE(race_reset(lineup.data(), true, 0, 0, 2, 1));
        std::string wav = w.strip.temp.path + "/race.wav";
        ASSERT_TRUE(race_wav_begin(wav, -1));
        std::vector<double> rpm;  // per tick from the start of the file
        double min_rpm = 0;
        while (sim_race.tick < end) {
            world_step();
            const Bike *bike = race.slots[demo_play.riders[0].slot].bike;
            ASSERT_NE(bike, nullptr);
            rpm.push_back(bike_rpm(bike));
            race_wav_tick();
            const EngineSound *sound = slot_sounds.sounds[demo_play.riders[0].slot];
            ASSERT_NE(sound, nullptr);
            min_rpm = sound->min_rpm;
        }
        ASSERT_TRUE(race_wav_end());
        int rate = 0;
        std::vector<double> samples = wav_samples(read_file_bytes(wav), &rate);
        ASSERT_EQ(rate, 88320);
        ASSERT_EQ(samples.size(), rpm.size() * 690);

        // Windows of 1/4 s where the engine holds its speed within 1%, idling
        // at the gate or at full speed; what is heard at t was made 0.1 s
        // earlier (the ring's lead).
        const int window_ticks = 32, lead_ticks = 13;
        int steady = 0, matched = 0;
        std::string figures;
        for (int t = 128; t + window_ticks <= (int)rpm.size(); t += 32) {
            auto from = rpm.begin() + (t - lead_ticks), to = from + window_ticks;
            double lo = *std::min_element(from, to), hi = *std::max_element(from, to);
            double mean = 0;
            for (auto it = from; it != to; ++it)
                mean += *it / window_ticks;
            if (hi - lo > 0.01 * mean)
                continue;
            steady++;
            // Below its lowest speed the engine fires as at that speed.
            double expected = std::max(mean, min_rpm) * c.pulses / 60;
            std::vector<double> x(samples.begin() + (long)t * 690, samples.begin() + (long)(t + window_ticks) * 690);
            double measured = fundamental_hz(x, rate, 4, 600);
            // The spectrum has a peak at the fundamental itself.
            std::vector<double> m = magnitude_spectrum(x, 1 << 16);
            double bin_hz = (double)rate / (1 << 16);
            size_t k = (size_t)std::lround(expected / bin_hz);
            double near_peak = *std::max_element(m.begin() + (long)k - 3, m.begin() + (long)k + 4);
            std::vector<double> sorted(m.begin() + 1, m.begin() + (long)(2000 / bin_hz));
            std::nth_element(sorted.begin(), sorted.begin() + (long)sorted.size() / 2, sorted.end());
            double median = sorted[sorted.size() / 2];
            bool ok = std::fabs(measured - expected) <= 0.02 * expected && near_peak > 10 * median;
            matched += ok;
            char line[160];
            snprintf(line, sizeof line, "t=%5.2fs rpm=%.0f expected=%.2fHz measured=%.2fHz peak/median=%.0f\n",
                     (t - lead_ticks) / 128.0, mean, expected, measured, near_peak / median);
            figures += line;
        }
        std::string trace;
        for (size_t k = 0; k < rpm.size(); k += 64)
            trace += " " + std::to_string((int)rpm[k]);
        printf("%s at throttle %.2f, rpm every 1/2 s:%s\n%s", c.model, c.throttle, trace.c_str(), figures.c_str());
        EXPECT_GE(steady, 4) << figures;
        EXPECT_EQ(matched, steady) << figures;
    }
}

}  // namespace

namespace {

// Spectral centroid (Hz) of a second of synthesis at `rpm` and full load.
double centroid_at(EngineSound *sound, double rpm, double *fundamental)
{
    sound->previous_rpm = (float)rpm;
    synthesize_engine(sound, rpm, 1.0, ENGINE_RATE / 2);  // settle
    std::vector<double> x(16384);
    int start = sound->write_position;
    synthesize_engine(sound, rpm, 1.0, (int)x.size());
    for (size_t k = 0; k < x.size(); k++)
        x[k] = sound->ring[(start + (int)k) & (ENGINE_RING - 1)];
    *fundamental = fundamental_hz(x, ENGINE_RATE, 4, 600);
    std::vector<double> m = magnitude_spectrum(x, 16384);
    double weighted = 0, total = 0;
    for (size_t k = 1; k < m.size(); k++) {
        double hz = (double)k * ENGINE_RATE / 16384;
        weighted += hz * m[k] * m[k];
        total += m[k] * m[k];
    }
    return total > 0 ? weighted / total : 0;
}

TEST(ShippedSounds, ClassesLoadTheirFilesAndSoundDifferent)
{
    SoundRaceWorld w;
    struct Case {
        const char *model, *table;
        double hz_at_6000;
    } cases[] = {
        {"crf450(2013)", "@engine450f.table", 50},
        {"yz250(2012)", "@engine250.table", 100},
        {"rs50yz", "@engine50.table", 100},
        {"crf250(2013)", "@engine250f.table", 50},
        {"cr125", "@engine125.table", 100},
    };
    std::vector<double> centroids;
    for (const Case &c : cases) {
        Bike *bike = create_bike(c.model, 0, "1", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(bike, nullptr);
        EngineSound *sound = load_engine_sound(bike);
        destroy_bike(bike);
        ASSERT_NE(sound->table, nullptr);
        EXPECT_EQ(sound->table->name, c.table) << c.model;
        EXPECT_EQ(sound->table->rows, 4);
        double fundamental = 0;
        centroids.push_back(centroid_at(sound, 6000, &fundamental));
        EXPECT_NEAR(fundamental, c.hz_at_6000, 0.02 * c.hz_at_6000) << c.model;
        printf("%s: fundamental at 6000 rpm %.2f Hz, spectral centroid %.0f Hz\n", c.model, fundamental,
               centroids.back());
        free_engine_sound(sound);
    }
    // A 450 four-stroke is the deepest, the 250 two-stroke brighter, the 50 brightest.
    EXPECT_LT(centroids[0] * 1.3, centroids[1]);
    EXPECT_LT(centroids[1] * 1.3, centroids[2]);

    // Without the files: the built-in tables, the class's own pipe.
    TempDir empty;
    set_env("ZV_HOME", empty.path.c_str());
    data_search_path_reset();
    file_index_reset();
    forget_sound_tables();
    Bike *bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(bike, nullptr);
    EngineSound *sound = load_engine_sound(bike);
    destroy_bike(bike);
    EXPECT_EQ(sound->table, default_four_stroke_table());
    EXPECT_EQ(ENGINE_RING - sound->pipe_taps[0], 386);
    EXPECT_FLOAT_EQ(sound->pipe_gains[0], -0.85f / 16);
    free_engine_sound(sound);
}

}  // namespace
