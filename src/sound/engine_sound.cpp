// Engine sound synthesis: templates, ".braap" files, firings and grains,
// the pipe, and the voice's Doppler, volume and pan.
#include "sound/engine_sound.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/stream.h"
#include "sim/bike.h"
#include "sim/engine.h"
#include "sound/audio.h"
#include "sound/sound_table.h"

namespace {

// One whole firing period in the 24-bit phase accumulator. phase_step turns a firing frequency
// into the per-sample increment, so a 441 Hz firing adds 167772 each sample and crosses PHASE_ONE
// about every 100 samples.
constexpr uint32_t PHASE_ONE = 1u << 24;
// Relies on ENGINE_RING being a power of two (32768), so "& RING_MASK" wraps ring and voice
// indices, negative differences included.
constexpr int RING_MASK = ENGINE_RING - 1;
// Firings faster than half the synthesis rate would need more than one per sample.
constexpr double MAX_FIRING_FREQUENCY = ENGINE_RATE / 2.0;
// Floor for the firing frequency in engine_firing, and its value when the computed frequency is
// not finite.
constexpr double MIN_FIRING_FREQUENCY = 5.0;

double clampd(double v, double lo, double hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

int clampi(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

uint32_t phase_step(double frequency)
{
    return (uint32_t)std::lround(frequency / ENGINE_RATE * PHASE_ONE);
}

// Classes whose name ends in 'f' ("450f", "250f") use the four-stroke table and numbers; an empty
// name counts as two-stroke.
bool is_four_stroke(const char *class_name)
{
    size_t n = strlen(class_name);
    return n > 0 && class_name[n - 1] == 'f';
}

// The keyword at the start of the line (after white space), followed by
// white space or the end; returns what follows it, or null.
const char *keyword(const char *line, const char *word)
{
    while (*line == ' ' || *line == '\t')
        line++;
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0)
        return nullptr;
    char next = line[n];
    if (next != 0 && !isspace((unsigned char)next))
        return nullptr;
    return line + n;
}

// Up to 100 decimal numbers, read until one fails; an empty list becomes `fallback`.
int read_sequence(const char *text, float out[FIRING_SEQUENCE_MAX], float fallback)
{
    int count = 0;
    while (count < FIRING_SEQUENCE_MAX) {
        char *end = nullptr;
        double v = strtod(text, &end);
        // Stops at the first token strtod cannot parse, or one that is infinite or NaN, so text
        // after the numbers is ignored.
        if (end == text || !std::isfinite(v))
            break;
        out[count++] = (float)v;
        text = end;
    }
    // Guarantees a count of at least 1, which engine_firing relies on when it takes the firing
    // counter modulo bias_count and scale_count.
    if (count == 0)
        out[count++] = fallback;
    return count;
}

// The pattern's literal name must match from the line's first character, unlike keyword(), which
// skips leading blanks. A NaN or infinite value is rejected and leaves *out unchanged.
bool read_float(const char *line, const char *pattern, float *out)
{
    float v = 0;
    if (sscanf(line, pattern, &v) != 1 || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Leaves every grain silent (amplitude 0, position and step 0) but pointing at real samples, so
// synthesis before the first firing reads valid data. Needs a table with at least one cell.
void point_grains_at_first_cell(EngineSound *sound)
{
    const SoundCell &cell = sound->table->cells[0];
    for (Grain &g : sound->grains)
        g = Grain{cell.samples, cell.sample_count, 0.0f, 0, 0};
}

// Each cell recording holds cycle_count cycles of L / Y samples. The grain starts at cycle n (the
// firing counter, optionally remapped) and steps so one cycle lasts one firing period, both in
// 1/1024 sample. Example: L 4410, Y 10 and counter 13 without remap give n 3 and position 1323 ×
// 1024; at 100 Hz the step is 1024, one recorded sample per output sample.
void set_grain(Grain *g, const SoundCell &cell, double amplitude, uint32_t counter, double frequency)
{
    double L = cell.sample_count, Y = cell.cycle_count;
    uint32_t n = counter;
    if (!cell.remap.empty())
        n = (uint32_t)cell.remap[counter % cell.remap.size()];
    // Keeps n a valid cycle even when a remap entry exceeds the cell's cycle count.
    n %= (uint32_t)cell.cycle_count;
    g->samples = cell.samples;
    g->sample_count = cell.sample_count;
    g->amplitude = (float)amplitude;
    g->position = (uint32_t)std::trunc(L / Y * n) * 1024u;
    g->step = (uint32_t)std::trunc(frequency / ENGINE_RATE * L / Y * 1024);
}

// The interpolation weight of `value` between two keys (1 when they are the same index or key).
double weight(int lower, int upper, float key_lower, float key_upper, double value)
{
    if (lower == upper || key_upper == key_lower)
        return 1;
    // A value below key_lower weighs 0 and one above key_upper weighs 1.
    return clampd((value - key_lower) / (key_upper - key_lower), 0, 1);
}

}  // namespace

// Template fields in order: table, firings per revolution, low and high torque, then pipe length,
// spread and gain. Four-strokes fire every second revolution (0.5). Class "50" differs from the
// other two-strokes only in its high torque of 1.5.
EngineTemplate engine_template_for_class(const char *class_name)
{
    if (is_four_stroke(class_name))
        return EngineTemplate{default_four_stroke_table(), 0.5f, -2.5f, 2.5f, 5.0f, 0.9182071685791016f, -0.85f};
    if (!strcmp(class_name, "50"))
        return EngineTemplate{default_two_stroke_table(), 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f};
    return EngineTemplate{default_two_stroke_table(), 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f};
}

// Exact string match, so "250" and "250f" pick different files; any other class gets null.
const char *default_braap_for_class(const char *class_name)
{
    static const char *const defaults[][2] = {
        {"50", "@default50.braap"},   {"125", "@default125.braap"}, {"250f", "@default250f.braap"},
        {"250", "@default250.braap"}, {"450f", "@default450f.braap"},
    };
    for (const auto &d : defaults)
        if (!strcmp(class_name, d[0]))
            return d[1];
    return nullptr;
}

// Example: "bikes/red-bike-v2.png" yields "bikes/red-bike-v2.braap", "bikes/red-bike.braap" and
// "bikes/red.braap", in that order. Returns how many were written: 0 for a null or empty name or
// no capacity.
int braap_candidates(const char *texture_name, char out[][1024], int capacity)
{
    if (!texture_name || !*texture_name || capacity <= 0)
        return 0;
    char name[1024];
    // Works on a copy truncated to 1023 characters, so the caller's name is untouched.
    snprintf(name, sizeof name, "%s", texture_name);
    const char *slash = strrchr(name, '/');
    size_t base = slash ? (size_t)(slash - name) + 1 : 0;
    int count = 0;
    // The dot, and below it the dashes, are searched only after the last slash, so directory names
    // are never cut.
    char *dot = strrchr(name + base, '.');
    if (dot)
        *dot = 0;
    // ".braap" in place of the extension, then of each "-" part from the last.
    for (;;) {
        size_t length = strlen(name);
        // 7 bytes is ".braap" with its terminating null. A name that would not fit, or a full
        // output array, ends the list.
        if (length + 7 > sizeof out[0] || count == capacity)
            break;
        memcpy(out[count], name, length);
        memcpy(out[count++] + length, ".braap", 7);
        char *dash = strrchr(name + base, '-');
        if (!dash)
            break;
        *dash = 0;
    }
    return count;
}

// Each tap is a reflection returning after the round trip down the pipe and back, 2 × length /
// SPEED_OF_SOUND seconds. A single tap gets the full length and gain. With several taps, lengths
// fall from length towards length − min(length, spread) and the gain is shared equally. Example:
// length 5, spread 0.918, taps 0..15 gives tap 0 at 5 ft (386 samples) and tap 15 at 4.082 ft,
// each at gain / 16. Taps outside first..last keep their values.
void rebuild_pipe(EngineSound *sound, double length, double spread, double gain, int first, int last)
{
    first = clampi(first, 0, PIPE_TAPS - 1);
    last = clampi(last, 0, PIPE_TAPS - 1);
    if (last < first)
        last = first;
    double m = std::min(length, spread);
    int span = last - first, taps = span + 1;
    for (int i = first; i <= last; i++) {
        double tap_length = length, tap_gain = gain;
        if (span > 0) {
            double k = i - first;
            double f = k / span;
            tap_length = length - (k + f * f) * m / taps;
            tap_gain = gain / taps;
        }
        double delay = std::trunc(2 * tap_length * ENGINE_RATE / SPEED_OF_SOUND);
        // A pipe beyond the ring, or a nonsense one, is no pipe.
        if (!std::isfinite(delay) || !std::isfinite(tap_gain) || delay < 1 || delay >= ENGINE_RING)
            delay = 1, tap_gain = 0;
        // Stored as ENGINE_RING − delay, so (w + tap) & RING_MASK in synthesize_engine reads the
        // sample written delay samples before w.
        sound->pipe_taps[i] = ENGINE_RING - (int)delay;
        sound->pipe_gains[i] = (float)tap_gain;
    }
}

// The single bias 0 and scale 1 entries leave the firing rpm unchanged. previous_rpm and min_rpm
// start at 1000, and the voice and samples are left alone.
void engine_sound_from_template(EngineSound *sound, const EngineTemplate &t)
{
    sound->table = t.table;
    sound->pulses_per_revolution = t.pulses_per_revolution;
    sound->low_torque = t.low_torque;
    sound->high_torque = t.high_torque;
    sound->min_rpm = 1000;
    rebuild_pipe(sound, t.pipe_length, t.pipe_spread, t.pipe_gain, 0, PIPE_TAPS - 1);
    sound->bias[0] = 0;
    sound->bias_count = 1;
    sound->scale[0] = 1;
    sound->scale_count = 1;
    std::fill(std::begin(sound->ring), std::end(sound->ring), 0.0f);
    sound->write_position = ENGINE_FIRST_WRITE;
    sound->firing_frequency = 10;
    sound->previous_rpm = 1000;
    sound->volume_factor = 1;
    sound->phase = 0;
    sound->firing_counter = 0;
    point_grains_at_first_cell(sound);
}

bool read_braap(EngineSound *sound, const char *name)
{
    DataStream *s = stream_open(name, "r");
    if (!s)
        return false;
    // Silences the pipe first (gain 0 on all 16 taps), so a file without a "pipe" line has no pipe
    // even if the template had one.
    rebuild_pipe(sound, 1.0, 1.0, 0.0, 0, PIPE_TAPS - 1);
    char line[1024];
    while (stream_gets(s, line, (int)sizeof line)) {
        // '#' starts a comment to the end of the line.
        if (char *hash = strchr(line, '#'))
            *hash = 0;
        const char *rest;
        float v;
        // Matched by prefix alone. Values missing from the line keep the defaults here (taps 0..15
        // and the four-stroke pipe numbers), since sscanf stops at the first field it cannot read.
        if (!strncmp(line, "pipe", 4)) {
            float length = 5.0f, spread = 0.9182071685791016f, gain = -0.85f;
            int first = 0, last = 15;
            sscanf(line, "pipe %f %f %f %d %d", &length, &spread, &gain, &first, &last);
            rebuild_pipe(sound, length, spread, gain, first, last);
        } else if (read_float(line, "minrpm %f", &v)) {
            sound->min_rpm = v;
        } else if (read_float(line, "lowtorque %f", &v)) {
            sound->low_torque = v;
        } else if (read_float(line, "hightorque %f", &v)) {
            sound->high_torque = v;
        } else if ((rest = keyword(line, "bias"))) {
            sound->bias_count = read_sequence(rest, sound->bias, 0.0f);
        } else if ((rest = keyword(line, "scale"))) {
            sound->scale_count = read_sequence(rest, sound->scale, 1.0f);
        } else if ((rest = keyword(line, "soundtable"))) {
            // The name is trimmed of surrounding white space. A name find_sound_table does not
            // know leaves the current table.
            while (isspace((unsigned char)*rest))
                rest++;
            std::string table_name = rest;
            while (!table_name.empty() && isspace((unsigned char)table_name.back()))
                table_name.pop_back();
            if (const SoundTable *table = find_sound_table(table_name.c_str()))
                sound->table = table;
        }
    }
    stream_close(s);
    return true;
}

EngineSound *load_engine_sound(const Bike *bike)
{
    const char *class_name = bike_class(bike);
    EngineTemplate t = engine_template_for_class(class_name);
    // The caller owns the result and releases it with free_engine_sound.
    EngineSound *sound = new EngineSound;
    sound->voice = nullptr;
    // Without both an audio driver and a device the voice stays null, and both update functions
    // then return early.
    if (audio_driver && audio_device) {
        static const int16_t silence[ENGINE_RING] = {};
        // The voice has the ring's length, so a ring index and a voice sample index coincide and
        // update_engine_sound_with writes at the same start.
        sound->voice = create_voice(audio_device, ENGINE_RING, silence, 0);
        set_voice_looping(sound->voice, true);
        set_voice_volume(sound->voice, 0);
        play_voice(sound->voice);
    }
    engine_sound_from_template(sound, t);

    const SkinLook &skin = bike->look.skins[SKIN_BIKE];
    // A requested skin texture wins over the current one; with both empty, the model's bike
    // texture is used.
    const std::string &texture = !skin.requested.empty() ? skin.requested : skin.texture_name;
    const char *texture_name = !texture.empty() ? texture.c_str() : bike->model.bike_texture;
    char names[16][1024];
    int count = braap_candidates(texture_name, names, 16);
    bool found = false;
    // The first candidate that opens is the only file read. The class default is read only when
    // none opened.
    for (int k = 0; k < count && !found; k++)
        found = read_braap(sound, names[k]);
    if (!found)
        if (const char *fallback = default_braap_for_class(class_name))
            read_braap(sound, fallback);
    // Repeated because a "soundtable" line may have replaced the table whose cells the grains
    // pointed into.
    point_grains_at_first_cell(sound);
    return sound;
}

void free_engine_sound(EngineSound *sound)
{
    if (!sound)
        return;
    destroy_voice(sound->voice);
    delete sound;
}

// The firing's rpm is interpolated between previous_rpm and rpm_now at fraction k / count, offset
// by one bias and multiplied by one scale entry, both cycled by the firing counter. Example:
// previous 3000, now 5000, k 25 of 100, bias 0 and scale 1 give 3500 rpm. It then takes the four
// cells around (rpm, load) and sets one grain on each, with bilinear weights summing to 1.
void engine_firing(EngineSound *sound, double rpm_now, double load, int k, int count)
{
    uint32_t c = sound->firing_counter;
    double rpm = sound->scale[c % (uint32_t)sound->scale_count] *
                 (sound->bias[c % (uint32_t)sound->bias_count] + sound->previous_rpm +
                  (double)k / count * (rpm_now - sound->previous_rpm));
    // A non-finite rpm, or any rpm below min_rpm, fires at min_rpm.
    double D = std::isfinite(rpm) ? std::max(rpm, (double)sound->min_rpm) : (double)sound->min_rpm;

    const SoundTable *table = sound->table;
    const int R = table->rows, M = table->columns;
    int i = 0;
    // Row keys are read from column 0 of each row; i stops at the first row whose key exceeds D.
    // Example: keys 1000, 3000, 6000 and D 3500 give i 2, so F 1, G 2 and u = 500 / 3000. Outside
    // the keys, F and G clamp to the same edge row.
    while (i < R && !(table->cells[(size_t)(i * M)].row_key > D))
        i++;
    int F = clampi(i - 1, 0, R - 1), G = clampi(i, 0, R - 1);
    int j = 0;
    // Column keys come from row 0 and are searched the same way for the load.
    while (j < M && !(table->cells[(size_t)j].column_key > load))
        j++;
    int I = clampi(j - 1, 0, M - 1), J = clampi(j, 0, M - 1);

    // Firings per second from rpm: 6000 rpm at 0.5 pulses per revolution is 50 Hz.
    double f = clampd(D * sound->pulses_per_revolution / 60.0, MIN_FIRING_FREQUENCY, MAX_FIRING_FREQUENCY);
    if (!std::isfinite(f))
        f = MIN_FIRING_FREQUENCY;
    sound->firing_frequency = (float)f;

    double u = weight(F, G, table->cells[(size_t)(F * M)].row_key, table->cells[(size_t)(G * M)].row_key, D);
    double t = weight(I, J, table->cells[(size_t)I].column_key, table->cells[(size_t)J].column_key, load);
    const SoundCell *cells = table->cells.data();
    set_grain(&sound->grains[0], cells[F * M + I], (1 - u) * (1 - t), c, f);
    set_grain(&sound->grains[1], cells[G * M + I], u * (1 - t), c, f);
    set_grain(&sound->grains[2], cells[F * M + J], t * (1 - u), c, f);
    set_grain(&sound->grains[3], cells[G * M + J], u * t, c, f);
    // The counter wraps at 2^32. It selects the bias, the scale and each grain's recorded cycle.
    sound->firing_counter = c + 1;
}

// Each output sample is the pipe's echo of earlier ring samples plus the four grains. It is
// clamped and stored in the ring, where the pipe hears it again later. The phase accumulator
// decides when the next firing replaces the grains.
void synthesize_engine(EngineSound *sound, double rpm_now, double load, int count)
{
    uint32_t A = phase_step(sound->firing_frequency);
    int w = sound->write_position;
    for (int k = 0; k < count; k++) {
        float s = 0;
        for (int t = 0; t < PIPE_TAPS; t++)
            s += sound->pipe_gains[t] * sound->ring[(w + sound->pipe_taps[t]) & RING_MASK];
        for (Grain &g : sound->grains) {
            // position is in 1/1024 sample, so the shift gives the recorded sample index.
            uint32_t index = g.position >> 10;
            // A grain past the end of its recording is silent until the next firing.
            if (index < (uint32_t)g.sample_count) {
                s += g.amplitude * g.samples[index];
                g.position += g.step;
            }
        }
        // The ±16 bound keeps feedback through the pipe from growing without limit.
        sound->ring[w] = std::clamp(s, -16.0f, 16.0f);
        sound->phase += A;
        // The firing comes after this sample is stored, so the new grains sound from the next one.
        // The step is recomputed because the firing changed the frequency.
        if (sound->phase > PHASE_ONE) {
            engine_firing(sound, rpm_now, load, k, count);
            A = phase_step(sound->firing_frequency);
            // Subtracting rather than zeroing keeps the remainder, so firing periods average out
            // to the exact frequency.
            sound->phase -= PHASE_ONE;
        }
        w = (w + 1) & RING_MASK;
    }
    sound->write_position = w;
    // The next call interpolates from this rpm.
    sound->previous_rpm = (float)rpm_now;
}

// Doppler pitch is (1 − e·W/c) / (1 − e·V/c), with e the unit vector from bike to listener and c
// the speed of sound. Example: a bike approaching at 114.063 ft/s with the listener still gives a
// 0.9, m 1, pitch 1.111 and 49000 Hz. Within 1/32 ft the pitch stays 1 and e stays zero, so the
// pan is centred.
VoiceSettings engine_voice_settings(const double P[3], const double V[3], const SoundListener &listener,
                                    double volume, double volume_factor)
{
    const double *Q = listener.position, *W = listener.velocity;
    double d[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
    double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double distance = std::sqrt(d2);
    VoiceSettings out{1.0, 0, 0, 0};
    double e[3] = {0, 0, 0};
    if (d2 >= 1.0 / 1024) {
        for (int k = 0; k < 3; k++)
            e[k] = d[k] / distance;
        double a = 1 - (e[0] * V[0] + e[1] * V[1] + e[2] * V[2]) / SPEED_OF_SOUND;
        double m = 1 - (e[0] * W[0] + e[1] * W[1] + e[2] * W[2]) / SPEED_OF_SOUND;
        // m / a is used only when 8a ≥ m; otherwise the pitch is 0.125.
        out.pitch = 8 * a >= m ? m / a : 0.125;
    }
    double frequency = out.pitch * ENGINE_RATE;
    // A non-finite result falls back to the synthesis rate; others clamp to 100..1000000 Hz.
    out.frequency = std::isfinite(frequency) ? (int)clampd(frequency, 100, 1000000) : ENGINE_RATE;
    // Distance attenuation: B is 1 up to 1 ft and grows by 1 per 48 ft, so at 97 ft the volume is
    // a third.
    double B = std::max(1 + (distance - 1) / 48, 1.0);
    double v = volume * volume_factor * 32767 / B;
    out.volume = std::isfinite(v) ? (int)clampd(v, 0, 32767) : 0;
    // e points from bike to listener, so a bike on the listener's right gives e·right of −1 and a
    // pan of +32767.
    double pan = -(e[0] * listener.right[0] + e[1] * listener.right[1] + e[2] * listener.right[2]) * 32767;
    out.pan = std::isfinite(pan) ? (int)clampd(pan, -32767, 32767) : 0;
    return out;
}

void update_engine_sound_with(EngineSound *sound, double rpm, double torque, const double position[3],
                              const double velocity[3], double volume, const SoundListener &listener)
{
    if (!sound || !sound->voice)
        return;
    // The samples needed to bring the write position ENGINE_LEAD ahead of playback, wrapped by the
    // mask. Example: playback 1000 and write 5000 give 410.
    int count = (get_voice_position(sound->voice) + ENGINE_LEAD - sound->write_position) & RING_MASK;
    if (count > 0) {
        // Caps one update at ENGINE_MAX_COUNT, the size of samples.
        count = std::min(count, (int)ENGINE_MAX_COUNT);
        double rpm_now = std::isfinite(rpm) ? rpm : 0;
        double range = sound->high_torque - sound->low_torque;
        // Torque maps linearly to 0..1 between low and high torque: with −2.5..2.5, 0 ft-lb is
        // 0.5. An empty range or a non-finite torque gives 0.
        double load = range != 0 && std::isfinite(torque) ? clampd((torque - sound->low_torque) / range, 0, 1) : 0;
        synthesize_engine(sound, rpm_now, load, count);
        // synthesize_engine advanced write_position by count, so this is where the new samples
        // begin.
        int start = (sound->write_position - count) & RING_MASK;
        // 16 bits: the engine's quiet detail survives the distance volume.
        for (int k = 0; k < count; k++) {
            // The ring can hold up to ±16, so the clamp matters for anything beyond ±1.
            double v = std::lround(sound->ring[(start + k) & RING_MASK] * 32767.0);
            sound->samples[k] = (int16_t)clampd(v, -32767, 32767);
        }
        write_voice(sound->voice, count, sound->samples, start);
    }
    // Applied on every call, even when no new samples were needed.
    VoiceSettings settings = engine_voice_settings(position, velocity, listener, volume, sound->volume_factor);
    set_voice_frequency(sound->voice, settings.frequency);
    set_voice_volume(sound->voice, settings.volume);
    set_voice_pan(sound->voice, settings.pan);
}

void update_engine_sound(EngineSound *sound, const Bike *bike, double volume, const SoundListener &listener)
{
    if (!sound || !sound->voice || !bike)
        return;
    // ODE gives the frame body's position and velocity as dReal; they are copied into doubles.
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    double position[3] = {p[0], p[1], p[2]}, velocity[3] = {v[0], v[1], v[2]};
    update_engine_sound_with(sound, bike_rpm(bike), engine_torque(bike), position, velocity, volume, listener);
}
