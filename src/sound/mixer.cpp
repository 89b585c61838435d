// The software mixer: voices, level lists, budgeted integer mixing.
#include "sound/mixer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// Voice positions are fixed point: position[c] holds whole samples and fraction[c] the low
// MIXER_FRACTION_BITS.
constexpr uint32_t FRACTION_MASK = (1u << MIXER_FRACTION_BITS) - 1;

int clamp_int(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// VOICE_PLAYING is set exactly while the voice is in the level lists: add_to_lists sets it and
// remove_from_lists clears it.
bool listed(const Voice *voice)
{
    return (voice->flags & VOICE_PLAYING) != 0;
}

// Each output channel has, per level, a doubly linked list with head and tail. This removes v from
// channel c's list at the level it was linked with, fixing head or tail when v was at an end.
void unlink(Mixer *m, Voice *v, int c)
{
    int level = v->level[c];
    if (v->prev[c])
        v->prev[c]->next[c] = v->next[c];
    else
        m->heads[c][level] = v->next[c];
    if (v->next[c])
        v->next[c]->prev[c] = v->prev[c];
    else
        m->tails[c][level] = v->prev[c];
    v->prev[c] = v->next[c] = nullptr;
}

// Appends at the tail, so voices in a level are mixed in the order they were listed.
void link(Mixer *m, Voice *v, int c, int level)
{
    v->level[c] = level;
    v->next[c] = nullptr;
    v->prev[c] = m->tails[c][level];
    if (m->tails[c][level])
        m->tails[c][level]->next[c] = v;
    else
        m->heads[c][level] = v;
    m->tails[c][level] = v;
}

// Mono output has only the left channel, its pan fixed hard left.
int effective_pan(const Voice *v)
{
    return v->mixer->channels == 1 ? -32768 : v->pan;
}

// One list entry per output channel, each at that channel's own level.
void add_to_lists(Voice *v)
{
    Mixer *m = v->mixer;
    for (int c = 0; c < m->channels; c++)
        link(m, v, c, voice_level(c, v->volume, effective_pan(v)));
    v->flags |= VOICE_PLAYING;
}

void remove_from_lists(Voice *v)
{
    Mixer *m = v->mixer;
    for (int c = 0; c < m->channels; c++)
        unlink(m, v, c);
    v->flags &= (uint8_t)~VOICE_PLAYING;
}

// Puts a playing voice's channels into the lists of their current levels.
void relist(Voice *v)
{
    // A voice that is not playing gets its levels when it is played.
    if (!listed(v))
        return;
    Mixer *m = v->mixer;
    for (int c = 0; c < m->channels; c++) {
        int level = voice_level(c, v->volume, effective_pan(v));
        if (level != v->level[c]) {
            unlink(m, v, c);
            link(m, v, c, level);
        }
    }
}

// The advance per output sample, frequency / rate in fixed point. A 22050 Hz voice on a 44100 Hz
// mixer gets whole 0 and half the fraction range.
void step_of(const Voice *v, uint32_t *whole, uint32_t *fraction)
{
    uint64_t step = ((uint64_t)(uint32_t)v->frequency << MIXER_FRACTION_BITS) / (uint64_t)v->mixer->rate;
    *whole = (uint32_t)(step >> MIXER_FRACTION_BITS);
    *fraction = (uint32_t)(step & FRACTION_MASK);
}

void start_channel(Voice *v, int c)
{
    // Set by mixer_play_voice and cleared at the end of mixer_mix, so both channels restart in the
    // same fragment.
    if (v->flags & VOICE_RESTART) {
        v->position[c] = 0;
        v->fraction[c] = 0;
    }
}

// Adds n samples of one voice channel into the accumulators.
void mix_channel(Voice *v, int c, int n)
{
    Mixer *m = v->mixer;
    start_channel(v, c);
    const int16_t *samples = v->block->samples.data();
    const uint32_t length = (uint32_t)v->block->samples.size();
    const int level = v->level[c];
    bool looping = (v->flags & VOICE_LOOPING) != 0;
    uint32_t whole, frac_step;
    step_of(v, &whole, &frac_step);
    uint32_t pos = v->position[c], frac = v->fraction[c];
    int32_t *acc = m->accumulators.data() + c;
    const int stride = m->channels;
    for (int i = 0; i < n; i++) {
        // The nearest sample: the next one once past half way.
        uint32_t index = pos + (frac >> (MIXER_FRACTION_BITS - 1));
        // Rounding can point one past the end: a looping voice wraps to sample 0, and any other
        // holds its last sample.
        if (index >= length)
            index = looping ? 0 : length - 1;
        acc[i * stride] += level_sample(level, samples[index]);
        frac += frac_step;
        pos += whole + (frac >> MIXER_FRACTION_BITS);
        frac &= FRACTION_MASK;
        // A non-looping voice that runs off the end is marked finished and adds nothing for the
        // rest of the fragment.
        if (pos >= length) {
            if (!looping) {
                v->flags |= VOICE_FINISHED;
                break;
            }
            // Modulo rather than subtraction handles steps longer than the block.
            pos %= length;
        }
    }
    v->position[c] = pos;
    v->fraction[c] = frac;
}

// Moves a voice channel n samples on without output.
void advance_channel(Voice *v, int c, int n)
{
    // Moves by step × n in one 64-bit multiply. A non-looping voice stops at the end and is marked
    // finished; a looping one wraps.
    start_channel(v, c);
    const uint64_t length = v->block->samples.size();
    uint32_t whole, frac_step;
    step_of(v, &whole, &frac_step);
    uint64_t step = ((uint64_t)whole << MIXER_FRACTION_BITS) | frac_step;
    uint64_t at = ((uint64_t)v->position[c] << MIXER_FRACTION_BITS) | v->fraction[c];
    at += step * (uint64_t)n;
    uint64_t end = length << MIXER_FRACTION_BITS;
    if (at >= end) {
        if (!(v->flags & VOICE_LOOPING)) {
            v->flags |= VOICE_FINISHED;
            at = end;
        } else {
            at %= end;
        }
    }
    v->position[c] = (uint32_t)(at >> MIXER_FRACTION_BITS);
    v->fraction[c] = (uint32_t)(at & FRACTION_MASK);
}

void free_voice(Voice *v)
{
    // A block is shared by a voice and its duplicates; the last reference deletes it.
    if (--v->block->references == 0)
        delete v->block;
    delete v;
}

}  // namespace

int16_t limit_sum(int32_t sum)
{
    // In units of the sum: the knee at twice LIMITER_KNEE, and above it
    // K + R u / (u + 2R), which leaves the knee at the slope 1/2 of the
    // straight part and tends to K + R = LIMITER_CEILING.
    constexpr int64_t K = LIMITER_KNEE, R = LIMITER_CEILING - LIMITER_KNEE;
    // 64 bits, so negating INT32_MIN cannot overflow.
    int64_t magnitude = sum < 0 ? -(int64_t)sum : (int64_t)sum;
    int64_t out;
    // Below twice the knee the sum is halved. Above it, a magnitude of 2K + 2R gives K + R/2.
    if (magnitude <= 2 * K) {
        out = magnitude / 2;
    } else {
        int64_t u = magnitude - 2 * K;
        out = K + R * u / (u + 2 * R);
    }
    return (int16_t)(sum < 0 ? -out : out);
}

int voice_level(int channel, int volume, int pan)
{
    // Channel 0 is weighted by 32767 − pan and channel 1 by pan + 32768, and the product is
    // shifted down 26 bits. Example: volume 32767 at pan 0 gives level 15 on both channels; a mono
    // voice (pan −32768) gives 31 on channel 0 before the clamp.
    int64_t v = channel == 0 ? (int64_t)(32767 - pan) * volume : (int64_t)volume * (pan + 32768);
    return clamp_int((int)(v >> 26), 0, MIXER_LEVELS - 1);
}

void mixer_init(Mixer *mixer, int rate, int channels, int budget, int max_samples)
{
    mixer->owner = nullptr;
    mixer->rate = std::max(rate, 1);
    // Any channel count other than 2 becomes mono. The accumulators hold max_samples frames
    // interleaved by channel.
    mixer->channels = channels == 2 ? 2 : 1;
    mixer->budget = std::max(budget, 0);
    mixer->max_samples = std::max(max_samples, 1);
    for (int c = 0; c < 2; c++)
        for (int l = 0; l < MIXER_LEVELS; l++)
            mixer->heads[c][l] = mixer->tails[c][l] = nullptr;
    mixer->accumulators.assign((size_t)mixer->max_samples * (size_t)mixer->channels, 0);
    mixer->voices.clear();
}

void mixer_free(Mixer *mixer)
{
    // Deletes every voice and, through the reference counts, every block.
    for (Voice *v : mixer->voices)
        free_voice(v);
    mixer->voices.clear();
    for (int c = 0; c < 2; c++)
        for (int l = 0; l < MIXER_LEVELS; l++)
            mixer->heads[c][l] = mixer->tails[c][l] = nullptr;
    mixer->accumulators.clear();
}

static Voice *new_voice(Mixer *mixer, SampleBlock *block)
{
    // A new voice plays at the mixer's rate (one sample per output sample), at full volume,
    // centred, and stays out of the lists until played. Only voices of a stereo mixer get
    // VOICE_STEREO, which mixer_set_voice_pan checks.
    Voice *v = new Voice{};
    v->mixer = mixer;
    v->block = block;
    block->references++;
    v->frequency = mixer->rate;
    v->volume = MIXER_MAX_VOLUME;
    v->pan = 0;
    v->flags = mixer->channels == 2 ? VOICE_STEREO : 0;
    mixer->voices.push_back(v);
    return v;
}

Voice *mixer_create_voice(Mixer *mixer, int length, const int16_t *samples, int source_rate)
{
    if (length <= 0 || !samples)
        return nullptr;
    SampleBlock *block = new SampleBlock{0, {}};
    // Nearest-neighbour resampling to the mixer rate. Example: 1000 samples at 22050 on a 44100
    // mixer give 2000, with output i reading sample (i + 1) / 2. Empty results, or results above
    // 2^26 samples, are refused.
    if (source_rate > 0) {
        int64_t out = (int64_t)length * mixer->rate / source_rate;
        if (out <= 0 || out > (1 << 26)) {
            delete block;
            return nullptr;
        }
        block->samples.resize((size_t)out);
        for (int64_t i = 0; i < out; i++) {
            int64_t from = (i * source_rate + mixer->rate / 2) / mixer->rate;
            block->samples[(size_t)i] = samples[std::min<int64_t>(from, length - 1)];
        }
    } else {
        // With no source rate, the samples are copied as they are.
        block->samples.assign(samples, samples + length);
    }
    return new_voice(mixer, block);
}

Voice *mixer_duplicate_voice(Voice *voice)
{
    // The copy shares the block, so mixer_write_voice on either changes both. Volume and pan start
    // at their defaults.
    Voice *copy = new_voice(voice->mixer, voice->block);
    copy->flags = (uint8_t)(copy->flags | (voice->flags & VOICE_LOOPING));
    copy->frequency = voice->frequency;
    return copy;
}

void mixer_destroy_voice(Voice *voice)
{
    Mixer *m = voice->mixer;
    // Unlinked before freeing, so mixer_mix never walks a freed voice.
    if (listed(voice))
        remove_from_lists(voice);
    auto at = std::find(m->voices.begin(), m->voices.end(), voice);
    if (at != m->voices.end())
        m->voices.erase(at);
    free_voice(voice);
}

void mixer_play_voice(Voice *voice)
{
    // A voice that is already playing also restarts from the beginning, but it is listed only
    // once.
    voice->flags |= VOICE_RESTART;
    voice->flags &= (uint8_t)~VOICE_FINISHED;
    if (!listed(voice))
        add_to_lists(voice);
}

void mixer_stop_voice(Voice *voice)
{
    // Removal from the lists happens at the end of the next mixer_mix.
    if (listed(voice))
        voice->flags |= VOICE_FINISHED;
}

void mixer_set_voice_frequency(Voice *voice, int frequency)
{
    // A frequency of 0 gives a step of 0, so the voice holds its place.
    voice->frequency = std::max(frequency, 0);
}

void mixer_set_voice_volume(Voice *voice, int volume)
{
    voice->volume = clamp_int(volume, 0, MIXER_MAX_VOLUME);
    relist(voice);
}

void mixer_set_voice_pan(Voice *voice, int pan)
{
    // Mono voices keep pan 0; effective_pan ignores the pan on a mono mixer anyway.
    if (!(voice->flags & VOICE_STEREO))
        return;
    voice->pan = clamp_int(pan, -32768, 32767);
    relist(voice);
}

void mixer_set_voice_looping(Voice *voice, bool looping)
{
    if (looping)
        voice->flags |= VOICE_LOOPING;
    else
        voice->flags &= (uint8_t)~VOICE_LOOPING;
}

int mixer_get_voice_position(const Voice *voice)
{
    // Reports channel 0's whole sample. It is 0 until the first mix after play, and again once the
    // voice has finished.
    if (!listed(voice) || (voice->flags & (VOICE_RESTART | VOICE_FINISHED)))
        return 0;
    return (int)voice->position[0];
}

void mixer_write_voice(Voice *voice, int length, const int16_t *samples, int start)
{
    std::vector<int16_t> &block = voice->block->samples;
    const int size = (int)block.size();
    if (length <= 0 || !samples || size == 0)
        return;
    // Only the last size samples of an over-long write survive, with start moved on by the skipped
    // count so they land where they would have. Example: size 8, length 10, start 3 give skip 2,
    // start 5, length 8.
    if (length > size) {
        int skip = length - size;
        samples += skip;
        start = (int)(((int64_t)start + skip) % size);
        length = size;
    }
    // A negative start wraps to the block's end.
    start %= size;
    if (start < 0)
        start += size;
    // Copies up to the end of the block, then the rest from index 0.
    int first = std::min(length, size - start);
    memcpy(block.data() + start, samples, (size_t)first * sizeof *samples);
    if (length > first)
        memcpy(block.data(), samples + first, (size_t)(length - first) * sizeof *samples);
}

void mixer_mix(Mixer *m, int n)
{
    n = clamp_int(n, 0, m->max_samples);
    std::fill(m->accumulators.begin(), m->accumulators.begin() + (ptrdiff_t)n * m->channels, 0);
    // Levels from loudest down share one budget, and each mix_channel call costs one unit. Once
    // the budget is spent, and always at level 0, channels are only advanced: they stay in time
    // but are silent.
    int budget = m->budget;
    for (int level = MIXER_LEVELS - 1; level >= 0; level--) {
        Voice *left = m->heads[0][level];
        Voice *right = m->channels == 2 ? m->heads[1][level] : nullptr;
        // The left and right lists are walked alternately, so a level's budget goes to both
        // channels in turn.
        while (left || right) {
            for (int c = 0; c < 2; c++) {
                Voice *v = c == 0 ? left : right;
                if (!v)
                    continue;
                // The next voice is taken first. Finished voices are skipped but stay linked until
                // the loop below.
                if (c == 0)
                    left = v->next[0];
                else
                    right = v->next[1];
                if (v->flags & VOICE_FINISHED)
                    continue;
                if (budget > 0 && level >= 1) {
                    budget--;
                    mix_channel(v, c, n);
                } else {
                    advance_channel(v, c, n);
                }
            }
        }
    }
    // After the fragment: restarts done, both channels at the left one's
    // place, finished voices out of the lists.
    for (Voice *v : m->voices) {
        if (!listed(v))
            continue;
        v->flags &= (uint8_t)~VOICE_RESTART;
        v->position[1] = v->position[0];
        v->fraction[1] = v->fraction[0];
        if (v->flags & VOICE_FINISHED)
            remove_from_lists(v);
    }
}

void mixer_output_s16(const Mixer *m, int n, int16_t *out)
{
    // The output is interleaved frames, each accumulator passed through limit_sum. The
    // accumulators are not cleared, so a second call repeats the same fragment.
    int total = clamp_int(n, 0, m->max_samples) * m->channels;
    for (int i = 0; i < total; i++)
        out[i] = limit_sum(m->accumulators[(size_t)i]);
}
