// Sound output: the table of sixteen driver operations, the current driver,
// opening and closing, and the voice calls the game makes through the table.
// Every call does nothing (voices are null) while no driver is open.
#pragma once
#include <cstdint>

struct Voice;

struct AudioDriver {
    void *(*open)(void *window);
    void *(*open_with_rate)(void *device_argument, int rate, int block_size);
    void (*close)(void *device);
    void (*begin_update)(void *device);
    const void *(*update)(void *device);
    Voice *(*create_voice)(void *device, int length, const int16_t *samples, int source_rate);
    Voice *(*duplicate_voice)(Voice *voice);
    void (*destroy_voice)(Voice *voice);
    void (*play_voice)(Voice *voice);
    void (*stop_voice)(Voice *voice);
    void (*set_voice_frequency)(Voice *voice, int frequency);
    void (*set_voice_volume)(Voice *voice, int volume);
    void (*set_voice_pan)(Voice *voice, int pan);
    void (*set_voice_looping)(Voice *voice, bool looping);
    int (*get_voice_position)(Voice *voice);
    void (*write_voice)(Voice *voice, int length, const int16_t *samples, int start);
};

// Per process: the open driver's table, null when no sound is open.
extern const AudioDriver *audio_driver;
// The open driver's device handle (null when none).
extern void *audio_device;

// The device driver (SDL's audio thread); defined in the zv_sound_device
// library, which only the windowed game links. Null with no device, or when
// a driver is already open.
void *open_audio(void *window);
// The readback driver: rate and block size from the caller; each update
// mixes one block of 16-bit mono samples. Null when a driver is open.
void *open_audio_readback(void *device_argument, int rate, int block_size);
// Closes the current driver; every voice it still had is freed.
void close_audio(void *device);

void begin_audio_update(void *device);
// Readback: mixes one block and returns it (block-size int16_t); null otherwise.
const int16_t *update_audio(void *device);

// A voice of `length` signed 16-bit mono samples (null without a driver).
Voice *create_voice(void *device, int length, const int16_t *samples, int source_rate);
Voice *duplicate_voice(Voice *voice);
void destroy_voice(Voice *voice);
void play_voice(Voice *voice);
void stop_voice(Voice *voice);
void set_voice_frequency(Voice *voice, int frequency);
void set_voice_volume(Voice *voice, int volume);
void set_voice_pan(Voice *voice, int pan);
void set_voice_looping(Voice *voice, bool looping);
int get_voice_position(Voice *voice);
void write_voice(Voice *voice, int length, const int16_t *samples, int start);

// "sound-mixahead" milliseconds as a count of 1/64 s fragments, 1..32.
int mixahead_fragments(int milliseconds);
