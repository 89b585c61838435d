// The device driver: the software mixer fed to the audio device's thread in
// fragments of 1/64 s, the mixer mutex around every voice operation. The
// device's buffer is sized from the mix-ahead: SDL keeps about two buffers
// in flight, so one buffer holds half of the mix-ahead time.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio_device.h"
#include "platform/log.h"
#include "sound/audio.h"
#include "sound/mixer.h"

namespace {

struct Device {
    Mixer mixer;
    std::mutex mutex;  // held by the device thread while mixing, by voice operations
    int fragment;      // samples per fragment
    std::vector<int16_t> carry;  // one mixed fragment, handed out in pieces
    // Index of the next unsent sample in carry. When it equals carry's size the buffer is empty,
    // so the next fill mixes first.
    int carry_at;
    bool thread_began;
};

Device *device_of(void *device)
{
    return static_cast<Device *>(device);
}

Device *device_of(const Voice *voice)
{
    return static_cast<Device *>(voice->mixer->owner);
}

// Runs on the device thread and logs its first call once.
void fill(void *context, int16_t *samples, int length)
{
    Device *d = static_cast<Device *>(context);
    if (!d->thread_began) {
        d->thread_began = true;
        vark_log("Audio thread begin\n");
    }
    // The mutex is held only while a fragment is mixed; copying out happens unlocked. Whatever a
    // request leaves of a fragment stays in carry for the next call. For example, rate 22050 gives
    // a fragment of 344 and a stereo carry of 688. A request of 1024 copies 688, mixes again,
    // copies 336 and leaves 352.
    while (length > 0) {
        if (d->carry_at >= (int)d->carry.size()) {
            std::lock_guard<std::mutex> lock(d->mutex);
            mixer_mix(&d->mixer, d->fragment);
            mixer_output_s16(&d->mixer, d->fragment, d->carry.data());
            d->carry_at = 0;
        }
        int n = std::min(length, (int)d->carry.size() - d->carry_at);
        memcpy(samples, d->carry.data() + d->carry_at, (size_t)n * sizeof *samples);
        d->carry_at += n;
        samples += n;
        length -= n;
    }
}

// The power of two nearest to n, within 256..8192.
int buffer_samples_for(int n)
{
    // Doubles p from 256 while 1.5·p is under n, up to 8192. The default 344-sample fragment and 8
    // fragments give n = 1376, so p goes 256, 512, 1024 and stops, since 1536 is not under 1376.
    int p = 256;
    while (p < 8192 && p * 3 / 2 < n)
        p *= 2;
    return p;
}

void *device_open(void *)
{
    vark_log("Opening waveOut audio...\n");
    char name[256];
    if (!audio_device_init(name, (int)sizeof name)) {
        vark_log("No audio device\n");
        return nullptr;
    }
    vark_log("Found a %s\n", name);
    int budget = std::clamp(vark_option_int("sound-channels", 16), 0, 256);
    int rate = std::clamp(vark_option_int("sound-rate", 22050), 4000, 192000);
    int fragments = mixahead_fragments(vark_option_int("sound-mixahead", 125));
    // Mixes mono only when the device reports one channel, and stereo otherwise.
    int channels = audio_device_channels() == 1 ? 1 : 2;
    vark_log("Waveout rate: %d\n", rate);
    vark_log("Waveout channels: %d\n", budget);
    // Logs the mix-ahead in milliseconds, so 8 fragments show as 125.
    vark_log("Waveout mixahead: %d\n", fragments * 1000 / 64);

    Device *d = new Device;
    d->fragment = std::max(rate / 64, 1);
    mixer_init(&d->mixer, rate, channels, budget, d->fragment);
    // voice->mixer->owner is how device_of(voice) finds this Device and its mutex.
    d->mixer.owner = d;
    d->carry.assign((size_t)d->fragment * (size_t)channels, 0);
    // Starts with carry empty so that the first fill mixes a fragment.
    d->carry_at = (int)d->carry.size();
    d->thread_began = false;
    AudioDeviceSpec wanted{rate, channels, buffer_samples_for(d->fragment * fragments / 2)};
    AudioDeviceSpec got{};
    char error[256];
    if (!audio_device_open(wanted, fill, d, &got, error, (int)sizeof error)) {
        vark_log("Can't open waveOut\n");
        vark_log("%s\n", error);
        // A failed open undoes everything, including the device layer's init.
        mixer_free(&d->mixer);
        delete d;
        audio_device_quit();
        return nullptr;
    }
    vark_log("Audio opened!\n");
    return d;
}

void *device_open_with_rate(void *, int, int)
{
    return nullptr;
}

void device_close(void *device)
{
    Device *d = device_of(device);
    vark_log("Closing audio\n");
    // The device is closed before the mixer and the Device that fill reads are freed.
    audio_device_close();
    if (d->thread_began)
        vark_log("Audio thread end\n");
    mixer_free(&d->mixer);
    delete d;
    audio_device_quit();
}

void device_begin_update(void *) {}

// Output goes to the device thread, so there is no block to read back.
const void *device_update(void *)
{
    return nullptr;
}

Voice *device_create_voice(void *device, int length, const int16_t *samples, int source_rate)
{
    Device *d = device_of(device);
    // The mixer is shared with fill on the device thread, so creating a voice is locked too.
    std::lock_guard<std::mutex> lock(d->mutex);
    return mixer_create_voice(&d->mixer, length, samples, source_rate);
}

// Every other voice operation: the mixer call under the mutex.
template <auto op, typename... Args>
auto locked(Voice *voice, Args... args)
{
    // The Args listed in the table make each instance's type match its table slot.
    std::lock_guard<std::mutex> lock(device_of(voice)->mutex);
    return op(voice, args...);
}

const AudioDriver device_driver = {
    device_open,
    device_open_with_rate,
    device_close,
    device_begin_update,
    device_update,
    device_create_voice,
    locked<mixer_duplicate_voice>,
    locked<mixer_destroy_voice>,
    locked<mixer_play_voice>,
    locked<mixer_stop_voice>,
    locked<mixer_set_voice_frequency, int>,
    locked<mixer_set_voice_volume, int>,
    locked<mixer_set_voice_pan, int>,
    locked<mixer_set_voice_looping, bool>,
    locked<mixer_get_voice_position>,
    locked<mixer_write_voice, int, const int16_t *, int>,
};

}  // namespace

void *open_audio(void *window)
{
    if (audio_driver) {
        vark_log("Audio already open\n");
        return nullptr;
    }
    // The dsnd option only writes a log line. Setting waveout to false opens nothing.
    if (vark_option_flag("dsnd", true))
        vark_log("DirectSound: no such driver on this system\n");
    if (!vark_option_flag("waveout", true))
        return nullptr;
    void *device = device_driver.open(window);
    if (device) {
        audio_driver = &device_driver;
        audio_device = device;
    }
    return device;
}
