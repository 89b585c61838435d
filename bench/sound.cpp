// Sound costs: mixing one device fragment (1/64 s at 22050 Hz, stereo) with
// 16 playing voices, and synthesising one rendered frame (1/60 s) of one
// bike's engine with the shipped 450 four-stroke sound.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/engine_sound.h"
#include "sound/mixer.h"
#include "sound/sound_table.h"

namespace {

double now_s()
{
    // Wall time on the steady clock, not thread CPU time as in the other benches.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double mix_us_per_fragment(int voices)
{
    Mixer mixer;
    // The fragment is 22050 / 64 = 344 samples, rounded down by integer division.
    const int rate = 22050, fragment = rate / 64;
    mixer_init(&mixer, rate, 2, 16, fragment);
    std::vector<int16_t> samples(ENGINE_RING);
    for (size_t k = 0; k < samples.size(); k++)
        samples[k] = (int16_t)(256 * ((int)(100 * ((k * 37) % 200) / 200) - 50));
    for (int v = 0; v < voices; v++) {
        Voice *voice = mixer_create_voice(&mixer, (int)samples.size(), samples.data(), 0);
        mixer_set_voice_looping(voice, true);
        // Each voice gets its own frequency, volume and pan, so no two voices mix alike.
        mixer_set_voice_frequency(voice, 44100 + 300 * v);
        mixer_set_voice_volume(voice, 20000 + 500 * v);
        mixer_set_voice_pan(voice, -30000 + 4000 * v);
        mixer_play_voice(voice);
    }
    const int rounds = 20000;
    double t0 = now_s();
    long check = 0;
    for (int r = 0; r < rounds; r++) {
        mixer_mix(&mixer, fragment);
        // Reading the accumulators into check, and printing on one chance value, keeps the mixing
        // from being optimised away.
        check += mixer.accumulators[(size_t)(r % fragment)];
    }
    double t1 = now_s();
    mixer_free(&mixer);
    if (check == 1234567)
        printf("#");
    return (t1 - t0) / rounds * 1e6;
}

double synth_us_per_bike_frame()
{
    static EngineSound sound;
    engine_sound_from_template(&sound, engine_template_for_class("450f"));
    // If the shipped sound is missing, the timing still runs, but on the built-in four-stroke
    // table.
    if (!read_braap(&sound, "@default450f.braap") || sound.table == default_four_stroke_table())
        fprintf(stderr, "bench_sound: the shipped 450 sound was not found; timing the built-in table\n");
    const int per_frame = ENGINE_RATE / 60, frames = 6000;
    double t0 = now_s();
    for (int f = 0; f < frames; f++) {
        // The rpm sweeps from 3000 toward 10000 every 600 frames (frame 300 gives 6500), and the
        // second value steps through 0, 1/6 … 1.
        double rpm = 3000 + 7000 * (f % 600) / 600.0;  // a sweep through every row
        synthesize_engine(&sound, rpm, (f % 7) / 6.0, per_frame);
    }
    double t1 = now_s();
    return (t1 - t0) / frames * 1e6;
}

}  // namespace

int main()
{
    setenv("ZV_HOME", ZV_BUILD_DIR, 0);
    printf("mix_us_per_fragment_16voices=%.2f\n", mix_us_per_fragment(16));
    printf("mix_us_per_fragment_40voices=%.2f\n", mix_us_per_fragment(40));
    printf("engine_synth_us_per_bike_frame=%.2f\n", synth_us_per_bike_frame());
    return 0;
}
