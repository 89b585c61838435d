// The software mixer behind the device and readback drivers: voices over
// shared 16-bit sample blocks, level lists per channel, the voice budget,
// integer mixing at 1/32 steps of level, and a soft limiter on the sum. No
// locking here: the device driver holds its mutex around every call.
#pragma once
#include <cstdint>
#include <vector>

enum {
    MIXER_LEVELS = 32,        // level lists per channel; level 0 is never heard
    MIXER_MAX_VOLUME = 32767,
    MIXER_FRACTION_BITS = 31,
};

// Voice flags.
enum {
    VOICE_LOOPING = 1 << 0,
    VOICE_PLAYING = 1 << 1,   // in the level lists
    VOICE_STEREO = 1 << 2,
    VOICE_RESTART = 1 << 3,   // starts from the beginning in the next fragment
    VOICE_FINISHED = 1 << 4,  // leaves the lists after the next fragment
};

// Samples shared by a voice and its duplicates; freed with the last of them.
struct SampleBlock {
    int references;
    std::vector<int16_t> samples;  // signed, 0 = silence
};

struct Mixer;

struct Voice {
    Mixer *mixer;
    SampleBlock *block;
    int frequency;  // samples per second
    int volume;     // 0..32767
    int pan;        // -32768..32767, negative = left
    uint8_t flags;
    uint32_t position[2];  // per channel: sample index and 31-bit fraction
    uint32_t fraction[2];
    int level[2];          // list the channel sits in, while playing
    Voice *prev[2], *next[2];
};

struct Mixer {
    void *owner;    // the driver's device
    int rate;       // output samples per second
    int channels;   // 1 or 2
    int budget;     // voice channels heard at once
    int max_samples;  // longest fragment the accumulators hold
    Voice *heads[2][MIXER_LEVELS];
    Voice *tails[2][MIXER_LEVELS];
    std::vector<int32_t> accumulators;  // max_samples * channels
    std::vector<Voice *> voices;        // every voice not yet destroyed
};

// What a sample contributes to the sum at level L (0..31): L/32 of it,
// rounded toward zero so that both signs scale alike.
inline int32_t level_sample(int level, int sample)
{
    return sample * level / 32;
}

// The sum of the voices as an output sample: half of it (6 dB of headroom,
// so one voice at full level passes unchanged in shape) up to the knee, then
// a soft limiter that approaches LIMITER_CEILING and never reaches it.
// Odd, monotonic and continuous, with no corner at the knee.
constexpr int LIMITER_KNEE = 16384;
constexpr int LIMITER_CEILING = 32000;
int16_t limit_sum(int32_t sum);

// A channel's level for a volume and pan: left (32767 - pan) * volume >> 26,
// right volume * (pan + 32768) >> 26.
int voice_level(int channel, int volume, int pan);

void mixer_init(Mixer *mixer, int rate, int channels, int budget, int max_samples);
// Destroys every voice left and empties the mixer.
void mixer_free(Mixer *mixer);

// A voice of `length` samples. With a source rate r > 0 they are resampled
// to the output rate (nearest sample); with 0 they are used as they are.
// Null for an empty result.
Voice *mixer_create_voice(Mixer *mixer, int length, const int16_t *samples, int source_rate);
Voice *mixer_duplicate_voice(Voice *voice);
void mixer_destroy_voice(Voice *voice);
void mixer_play_voice(Voice *voice);
void mixer_stop_voice(Voice *voice);
void mixer_set_voice_frequency(Voice *voice, int frequency);
void mixer_set_voice_volume(Voice *voice, int volume);
void mixer_set_voice_pan(Voice *voice, int pan);
void mixer_set_voice_looping(Voice *voice, bool looping);
int mixer_get_voice_position(const Voice *voice);
// Overwrites samples from `start` on, wrapping at the end of the block; of a
// length above the block size only the last block-size samples are kept.
void mixer_write_voice(Voice *voice, int length, const int16_t *samples, int start);

// Mixes n (<= max_samples) output samples into the accumulators, loudest
// voice channels first while the budget lasts; the others only advance.
void mixer_mix(Mixer *mixer, int n);
// The accumulators of the last mix through the limiter as output samples
// (channels interleaved).
void mixer_output_s16(const Mixer *mixer, int n, int16_t *out);
