// The audio device: SDL's default output opened for signed 16-bit samples,
// its callback thread asking the sound layer for bytes, and the timing of
// that thread (late calls are the underruns a listener would hear).
#pragma once
#include <cstdint>

// Fills `count` samples of output (channels interleaved); runs on the
// device's own thread.
typedef void (*AudioFill)(void *context, int16_t *samples, int count);

struct AudioDeviceSpec {
    int rate;            // samples per second
    int channels;        // 1 or 2
    int buffer_samples;  // per callback
};

// Timing of the device thread since the device was opened.
struct AudioDeviceStats {
    long callbacks;
    // Calls that came more than two buffers' time after the one before: a
    // double-buffered device had nothing left to play by then.
    long underruns;
    double buffer_ms;         // play time of one buffer
    double longest_gap_ms;    // between the starts of two calls
    double longest_fill_ms;   // spent inside the fill function
};

// Starts the audio subsystem. False when there is no audio device at all;
// `name` receives the default device's name (or the driver's).
bool audio_device_init(char *name, int name_size);
// Channels the default device reports, 0 when it does not say.
int audio_device_channels();
// Opens the default device and starts it; SDL converts what we give to
// what the device plays, so `obtained` differs from `wanted` only in the
// buffer size. False with the reason in `error`. One device at a time.
bool audio_device_open(const AudioDeviceSpec &wanted, AudioFill fill, void *context, AudioDeviceSpec *obtained,
                       char *error, int error_size);
// Stops the thread (it has returned when this does) and closes the device.
void audio_device_close();
// Shuts the audio subsystem down again.
void audio_device_quit();
AudioDeviceStats audio_device_stats();
