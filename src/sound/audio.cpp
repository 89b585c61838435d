// The current driver, the readback driver, and the voice calls through the table.
#include "sound/audio.h"

#include <cstddef>
#include <vector>

#include "platform/log.h"
#include "sound/mixer.h"

// Set only by a successful open and cleared by close_audio. Every wrapper below checks it before
// calling through the table.
const AudioDriver *audio_driver = nullptr;
void *audio_device = nullptr;

namespace {

// The readback device: the mixer and its 16-bit mono output block.
struct ReadbackDevice {
    Mixer mixer;
    int block_size;
    std::vector<int16_t> block;
};

ReadbackDevice *readback(void *device)
{
    return static_cast<ReadbackDevice *>(device);
}

// The readback driver has no window form of opening, so only open_with_rate creates a device.
void *readback_open(void *)
{
    return nullptr;
}

void *readback_open_with_rate(void *, int rate, int block_size)
{
    vark_log("Opening readback audio...\n");
    // Turns away a non-positive rate, or a block outside 1..2^20 samples, before anything is
    // allocated.
    if (rate <= 0 || block_size <= 0 || block_size > (1 << 20)) {
        vark_log("Malloc failed\n");
        return nullptr;
    }
    ReadbackDevice *d = new ReadbackDevice;
    // Uses one output channel, with the voice budget taken from the sound-channels option (16 as
    // its default argument).
    mixer_init(&d->mixer, rate, 1, vark_option_int("sound-channels", 16), block_size);
    d->block_size = block_size;
    d->block.assign((size_t)block_size, 0);
    vark_log("Audio opened!\n");
    return d;
}

void readback_close(void *device)
{
    ReadbackDevice *d = readback(device);
    mixer_free(&d->mixer);
    delete d;
}

void readback_begin_update(void *) {}

const void *readback_update(void *device)
{
    ReadbackDevice *d = readback(device);
    // The returned block lives inside the device and is overwritten by the next update. The
    // pointer stays valid until readback_close.
    mixer_mix(&d->mixer, d->block_size);
    mixer_output_s16(&d->mixer, d->block_size, d->block.data());
    return d->block.data();
}

Voice *readback_create_voice(void *device, int length, const int16_t *samples, int source_rate)
{
    return mixer_create_voice(&readback(device)->mixer, length, samples, source_rate);
}

const AudioDriver readback_driver = {
    readback_open,
    readback_open_with_rate,
    readback_close,
    readback_begin_update,
    readback_update,
    readback_create_voice,
    mixer_duplicate_voice,
    mixer_destroy_voice,
    mixer_play_voice,
    mixer_stop_voice,
    mixer_set_voice_frequency,
    mixer_set_voice_volume,
    mixer_set_voice_pan,
    mixer_set_voice_looping,
    [](Voice *voice) { return mixer_get_voice_position(voice); },
    mixer_write_voice,
};

}  // namespace

void *open_audio_readback(void *device_argument, int rate, int block_size)
{
    if (audio_driver) {
        vark_log("Audio already open\n");
        return nullptr;
    }
    // The globals change only when the device opens, so a failed open leaves no driver set.
    void *device = readback_driver.open_with_rate(device_argument, rate, block_size);
    if (device) {
        audio_driver = &readback_driver;
        audio_device = device;
    }
    return device;
}

void close_audio(void *device)
{
    if (!audio_driver || !device)
        return;
    const AudioDriver *driver = audio_driver;
    // The globals are cleared before the driver closes, so any voice call made from this point on
    // does nothing.
    audio_driver = nullptr;
    audio_device = nullptr;
    driver->close(device);
}

void begin_audio_update(void *device)
{
    if (audio_driver && device)
        audio_driver->begin_update(device);
}

const int16_t *update_audio(void *device)
{
    if (!audio_driver || !device)
        return nullptr;
    return static_cast<const int16_t *>(audio_driver->update(device));
}

Voice *create_voice(void *device, int length, const int16_t *samples, int source_rate)
{
    return audio_driver && device ? audio_driver->create_voice(device, length, samples, source_rate) : nullptr;
}

Voice *duplicate_voice(Voice *voice)
{
    return audio_driver && voice ? audio_driver->duplicate_voice(voice) : nullptr;
}

void destroy_voice(Voice *voice)
{
    if (audio_driver && voice)
        audio_driver->destroy_voice(voice);
}

void play_voice(Voice *voice)
{
    if (audio_driver && voice)
        audio_driver->play_voice(voice);
}

void stop_voice(Voice *voice)
{
    if (audio_driver && voice)
        audio_driver->stop_voice(voice);
}

void set_voice_frequency(Voice *voice, int frequency)
{
    if (audio_driver && voice)
        audio_driver->set_voice_frequency(voice, frequency);
}

void set_voice_volume(Voice *voice, int volume)
{
    if (audio_driver && voice)
        audio_driver->set_voice_volume(voice, volume);
}

void set_voice_pan(Voice *voice, int pan)
{
    if (audio_driver && voice)
        audio_driver->set_voice_pan(voice, pan);
}

void set_voice_looping(Voice *voice, bool looping)
{
    if (audio_driver && voice)
        audio_driver->set_voice_looping(voice, looping);
}

int get_voice_position(Voice *voice)
{
    // Returns 0 without a driver or a voice.
    return audio_driver && voice ? audio_driver->get_voice_position(voice) : 0;
}

void write_voice(Voice *voice, int length, const int16_t *samples, int start)
{
    if (audio_driver && voice)
        audio_driver->write_voice(voice, length, samples, start);
}

int mixahead_fragments(int milliseconds)
{
    // Counts 64 fragments per second, in long long so a large millisecond count cannot overflow.
    // 125 ms gives 8, 10 ms gives 0 and is raised to 1, and 1000 ms gives 64 and is cut to 32.
    long long count = (long long)milliseconds * 64 / 1000;
    return count < 1 ? 1 : (count > 32 ? 32 : (int)count);
}
