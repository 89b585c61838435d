// SDL's audio device behind the sound layer's device driver.
#include "platform/audio_device.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace {

// Per process: the one open device, from audio_device_open to audio_device_close.
struct DeviceState {
    SDL_AudioDeviceID id;
    AudioFill fill;
    void *context;
    // Play time of one obtained buffer and the yardstick for underruns: 512 samples at 44100 Hz
    // give 512 * 1000 / 44100 ≈ 11.6 ms.
    double buffer_ms;
    // Written by the device thread only, read after it has stopped or as
    // a rough figure while it runs.
    Uint64 last_start;
    AudioDeviceStats stats;
};
DeviceState device_state;

// Elapsed milliseconds between two performance-counter readings, using SDL's counter frequency.
double ms_between(Uint64 from, Uint64 to)
{
    return (double)(to - from) * 1000.0 / (double)SDL_GetPerformanceFrequency();
}

void SDLCALL device_callback(void *userdata, Uint8 *stream, int length)
{
    DeviceState *d = static_cast<DeviceState *>(userdata);
    Uint64 start = SDL_GetPerformanceCounter();
    // The first call has no earlier start to measure from, so gaps are counted from the second
    // call on.
    if (d->stats.callbacks > 0) {
        double gap = ms_between(d->last_start, start);
        if (gap > d->stats.longest_gap_ms)
            d->stats.longest_gap_ms = gap;
        // With an 11.6 ms buffer, a gap over 23.2 ms counts as one underrun.
        if (gap > 2 * d->buffer_ms)
            d->stats.underruns++;
    }
    d->last_start = start;
    // SDL's length is in bytes, so the fill function gets half as many signed 16-bit samples, with
    // channels interleaved.
    d->fill(d->context, reinterpret_cast<int16_t *>(stream), length / (int)sizeof(int16_t));
    double spent = ms_between(start, SDL_GetPerformanceCounter());
    if (spent > d->stats.longest_fill_ms)
        d->stats.longest_fill_ms = spent;
    d->stats.callbacks++;
}

}  // namespace

bool audio_device_init(char *name, int name_size)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    // Index 0 of the output devices is asked for its name; when SDL lists none, the driver's name
    // is reported instead.
    const char *device = SDL_GetNumAudioDevices(0) > 0 ? SDL_GetAudioDeviceName(0, 0) : nullptr;
    if (!device)
        device = SDL_GetCurrentAudioDriver();
    // The name is cut to name_size if it is longer.
    snprintf(name, (size_t)name_size, "%s", device ? device : "default device");
    return true;
}

int audio_device_channels()
{
    SDL_AudioSpec spec;
    // 0 also covers an empty device list or a spec that SDL cannot report.
    if (SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceSpec(0, 0, &spec) == 0)
        return spec.channels;
    return 0;
}

bool audio_device_open(const AudioDeviceSpec &wanted, AudioFill fill, void *context, AudioDeviceSpec *obtained,
                       char *error, int error_size)
{
    if (device_state.id) {
        snprintf(error, (size_t)error_size, "a device is already open");
        return false;
    }
    // Resets the timing and statistics of an earlier open before the callback can see the state.
    device_state = DeviceState{};
    device_state.fill = fill;
    device_state.context = context;
    SDL_AudioSpec want{}, have{};
    want.freq = wanted.rate;
    // Signed 16-bit samples in host byte order, which is what the int16_t fill function writes.
    want.format = AUDIO_S16SYS;
    want.channels = (Uint8)wanted.channels;
    want.samples = (Uint16)wanted.buffer_samples;
    want.callback = device_callback;
    // The callback reaches the state through userdata, not through the global.
    want.userdata = &device_state;
    // SDL converts rate, channels and format to what the device plays.
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        snprintf(error, (size_t)error_size, "%s", SDL_GetError());
        return false;
    }
    obtained->rate = have.freq;
    obtained->channels = have.channels;
    obtained->buffer_samples = have.samples;
    device_state.id = id;
    // A zero rate would divide by zero, so buffer_ms stays 0 in that case.
    device_state.buffer_ms = have.freq > 0 ? have.samples * 1000.0 / have.freq : 0;
    device_state.stats.buffer_ms = device_state.buffer_ms;
    // Unpausing starts the callback thread, so fill and context must be ready before
    // audio_device_open is called.
    SDL_PauseAudioDevice(id, 0);
    return true;
}

void audio_device_close()
{
    if (!device_state.id)
        return;
    SDL_CloseAudioDevice(device_state.id);
    device_state.id = 0;
}

void audio_device_quit()
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioDeviceStats audio_device_stats()
{
    // The lock keeps the callback from running while the statistics are copied, so all fields come
    // from the same moment; with no device open, no thread writes them.
    if (device_state.id)
        SDL_LockAudioDevice(device_state.id);
    AudioDeviceStats stats = device_state.stats;
    if (device_state.id)
        SDL_UnlockAudioDevice(device_state.id);
    return stats;
}
