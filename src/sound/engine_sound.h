// A bike's engine sound: firing grains from a sound table stretched to the
// firing period, the exhaust pipe's delayed taps, and the looping 16-bit
// voice it streams into, with Doppler, distance and pan from the listener.
#pragma once
#include <cstdint>

struct Bike;
struct SoundTable;
struct Voice;

constexpr int ENGINE_RATE = 44100;       // synthesis samples per second
constexpr int ENGINE_RING = 32768;       // ring and voice length (samples)
constexpr int ENGINE_LEAD = 4410;        // the ring stays this far ahead of playback
constexpr int ENGINE_MAX_COUNT = 8820;   // samples synthesised per update at most
constexpr int ENGINE_FIRST_WRITE = 11025;
constexpr int PIPE_TAPS = 16;
constexpr int FIRING_SEQUENCE_MAX = 100;
constexpr int ENGINE_GRAINS = 4;

constexpr double SPEED_OF_SOUND = 1140.63;  // ft/s

struct Grain {
    const float *samples;
    int sample_count;
    float amplitude;
    uint32_t position;  // in 1/1024 sample
    uint32_t step;
};

// The pipe and engine numbers of a bike class (or of a ".braap" file).
struct EngineTemplate {
    const SoundTable *table;
    float pulses_per_revolution;
    float low_torque, high_torque;
    float pipe_length, pipe_spread, pipe_gain;
};

// One per bike slot, from load_engine_sound to free_engine_sound.
struct EngineSound {
    Voice *voice;  // null without sound output
    const SoundTable *table;
    float pulses_per_revolution;
    float low_torque, high_torque;
    float min_rpm;
    int pipe_taps[PIPE_TAPS];     // offsets into the ring: ENGINE_RING - delay
    float pipe_gains[PIPE_TAPS];
    float bias[FIRING_SEQUENCE_MAX];
    int bias_count;
    float scale[FIRING_SEQUENCE_MAX];
    int scale_count;
    float ring[ENGINE_RING];
    int write_position;
    float firing_frequency;
    float previous_rpm;
    float volume_factor;
    uint32_t phase;            // 24-bit fraction of the firing period
    uint32_t firing_counter;
    Grain grains[ENGINE_GRAINS];
    int16_t samples[ENGINE_MAX_COUNT];  // the voice's new samples
};

// Where the sound is heard from: the active camera.
struct SoundListener {
    double position[3];
    double velocity[3];  // ft/s
    double right[3];     // unit vector to the listener's right
};

// What the voice gets for a bike at `position` moving at `velocity`.
struct VoiceSettings {
    double pitch;
    int frequency;  // Hz
    int volume;     // 0..32767
    int pan;        // -32767..32767
};

// The template of a bike class ("450f", "250f", "250", "125", "50").
EngineTemplate engine_template_for_class(const char *class_name);
// The ".braap" file a class falls back to ("@default450f.braap"), or null.
const char *default_braap_for_class(const char *class_name);
// The names tried for a texture name, in order: ".braap" in place of the
// extension, then in place of each "-" part from the last; `out` gets them.
int braap_candidates(const char *texture_name, char out[][1024], int capacity);

// Sets the sound to the template: no voice touched, ring silent, grains on
// the table's first cell at amplitude 0.
void engine_sound_from_template(EngineSound *sound, const EngineTemplate &t);
// Rebuilds taps first..last (clamped to 0..15) for a pipe of `length`,
// `spread` and `gain`.
void rebuild_pipe(EngineSound *sound, double length, double spread, double gain, int first, int last);
// Reads a ".braap" file over the sound; false when it cannot be opened
// (nothing changed then).
bool read_braap(EngineSound *sound, const char *name);

// Creates the sound for a bike at the race reset: template by class, the
// ".braap" file of its texture or class, and (with sound output open) a
// silent looping voice at volume 0, started. Never null.
EngineSound *load_engine_sound(const Bike *bike);
void free_engine_sound(EngineSound *sound);

// Synthesises `count` samples into the ring at the write position for an
// engine going from the previous rpm to `rpm_now` at `load` (0..1).
void synthesize_engine(EngineSound *sound, double rpm_now, double load, int count);
// One firing at sample k of count (firing counter c).
void engine_firing(EngineSound *sound, double rpm_now, double load, int k, int count);

// Pitch, frequency, volume and pan for a bike heard by a listener.
VoiceSettings engine_voice_settings(const double bike_position[3], const double bike_velocity[3],
                                    const SoundListener &listener, double volume, double volume_factor);

// Once per rendered frame (and tick): keeps the ring 0.1 s ahead of the
// voice's playback, writes the new samples into the voice, and sets its
// frequency, volume and pan.
void update_engine_sound(EngineSound *sound, const Bike *bike, double volume, const SoundListener &listener);
// The same for an engine given by its numbers: rpm, torque (ft-lb) and the
// bike's motion.
void update_engine_sound_with(EngineSound *sound, double rpm, double torque, const double position[3],
                              const double velocity[3], double volume, const SoundListener &listener);
