// The device driver on SDL's dummy audio device: its settings and log lines,
// the audio thread mixing while voices are changed from this thread, the
// options that switch it off, and the game's start and stop of sound.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "platform/log.h"
#include "sound/audio.h"
#include "sound/mixer.h"
#include "sound/slot_sounds.h"
#include "sound/sound_output.h"
#include "test_util.h"

namespace {

// Each test gets a temporary directory, the dummy SDL audio driver, its own options string and a
// log file inside that directory. The reset calls come after the environment is set, so options
// and log start again with these values. The destructor closes the global audio_device and then
// clears the variables and resets both again, so the next test does not inherit this test's
// options or log file.
struct DeviceWorld {
    TempDir dir;
    std::string log;
    explicit DeviceWorld(const char *options)
    {
        set_env("SDL_AUDIODRIVER", "dummy");
        set_env("VARK_OPTIONS", options);
        vark_options_reset_for_tests();
        log = dir.file("log.txt");
        set_env("VARK_LOGFILE", log.c_str());
        vark_log_reset_for_tests();
    }
    ~DeviceWorld()
    {
        close_audio(audio_device);
        set_env("VARK_OPTIONS", nullptr);
        vark_options_reset_for_tests();
        vark_log(nullptr);
        set_env("VARK_LOGFILE", nullptr);
        vark_log_reset_for_tests();
    }
    // Flushes the log before reading, so lines written just before the call are included.
    std::string text()
    {
        vark_log("\x13");  // flush
        return read_file_bytes(log);
    }
};

// The line must follow a "] " prefix and end at a newline, so a longer message that merely
// contains `line` does not match.
bool has_line(const std::string &text, const std::string &line)
{
    return text.find("] " + line + "\n") != std::string::npos;
}

TEST(DeviceDriver, OpensLogsAndMixesOnItsThread)
{
    // The log checks below expect "Waveout mixahead: 500" for the 1000 asked here, and no
    // DirectSound line, because dsnd is off.
    DeviceWorld w("[sound-mixahead:1000][sound-channels:8][dsnd:off]");
    void *device = open_audio(nullptr);
    ASSERT_NE(device, nullptr);
    // A second open while one is open returns null and logs "Audio already open".
    EXPECT_EQ(open_audio(nullptr), nullptr);  // already open
    // Voices changed from here while the device thread mixes.
    std::vector<int16_t> samples(4000);
    for (size_t k = 0; k < samples.size(); k++)
        samples[k] = (int16_t)(k * 1797);
    std::vector<Voice *> voices;
    for (int v = 0; v < 12; v++) {
        Voice *voice = create_voice(device, (int)samples.size(), samples.data(), v % 2 ? 44100 : 0);
        ASSERT_NE(voice, nullptr);
        set_voice_looping(voice, true);
        play_voice(voice);
        voices.push_back(voice);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    int moved = 0, last = -1;
    // For 600 ms each round changes volume (0..32767), pan ((round * 1231) % 65536 - 32768, so
    // -32768..32767), frequency (11025 up to 41024) and 100 samples of every voice, while the
    // device thread mixes them.
    for (int round = 0; std::chrono::steady_clock::now() < until; round++) {
        for (Voice *voice : voices) {
            set_voice_volume(voice, (round * 977) % 32768);
            set_voice_pan(voice, (round * 1231) % 65536 - 32768);
            set_voice_frequency(voice, 11025 + round % 30000);
            write_voice(voice, 100, samples.data(), round * 13);
        }
        int position = get_voice_position(voices[0]);
        // The first round always counts because `last` starts at -1. More than 3 changes means the
        // position moved between 5 ms sleeps.
        moved += position != last;
        last = position;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(moved, 3);  // the thread advanced the voices meanwhile
    AudioDeviceStats stats = audio_device_stats();
    EXPECT_GT(stats.callbacks, 2);
    for (Voice *voice : voices)
        destroy_voice(voice);
    close_audio(device);
    // Closing the device also clears the global driver pointer.
    EXPECT_EQ(audio_driver, nullptr);
    std::string text = w.text();
    for (const char *line : {"Opening waveOut audio...", "Waveout rate: 22050", "Waveout channels: 8",
                             "Waveout mixahead: 500", "Audio opened!", "Audio already open", "Audio thread begin",
                             "Closing audio", "Audio thread end"})
        EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
    EXPECT_NE(text.find("] Found a "), std::string::npos) << text;
    EXPECT_EQ(text.find("DirectSound"), std::string::npos);
}

TEST(DeviceDriver, OptionsSwitchItOff)
{
    // With waveout off and an unrecognized dsnd value, no driver is found, open fails and waveOut
    // is never tried.
    DeviceWorld w("[waveout:off][dsnd:maybe]");
    EXPECT_EQ(open_audio(nullptr), nullptr);
    EXPECT_EQ(audio_driver, nullptr);
    std::string text = w.text();
    EXPECT_TRUE(has_line(text, "unrecognized setting for dsnd")) << text;
    EXPECT_TRUE(has_line(text, "DirectSound: no such driver on this system")) << text;
    EXPECT_EQ(text.find("Opening waveOut"), std::string::npos);
}

TEST(SoundOutput, StartsTheDeviceOrTheRecordOrNothing)
{
    DeviceWorld w("");
    // With no record path, the nosound flag stops the start, and no driver is created.
    EXPECT_FALSE(sound_start(nullptr, true));  // --nosound
    EXPECT_EQ(audio_driver, nullptr);
    ASSERT_TRUE(sound_start(nullptr, false));
    EXPECT_NE(audio_driver, nullptr);
    sound_stop();
    EXPECT_EQ(audio_driver, nullptr);

    // --record-audio: 690 16-bit samples per tick, written after each step.
    std::string path = w.dir.file("race.raw");
    // 3 ticks of 1380 bytes each (690 samples of 2 bytes) give the 4140 bytes checked below.
    ASSERT_TRUE(sound_start(path.c_str(), true));  // the record wins over --nosound
    std::vector<int16_t> loud(1000, 32767);
    Voice *voice = create_voice(audio_device, 1000, loud.data(), 0);
    set_voice_looping(voice, true);
    play_voice(voice);
    for (int tick = 0; tick < 3; tick++)
        audio_record_tick();
    sound_stop();
    std::string bytes = read_file_bytes(path);
    ASSERT_EQ(bytes.size(), 3u * 1380);
    // The first sample is read back little-endian, low byte first.
    int16_t first = (int16_t)((uint8_t)bytes[0] | (uint8_t)bytes[1] << 8);
    EXPECT_EQ(first, limit_sum(level_sample(31, 32767)));
    // A path in a directory that does not exist makes the start fail and leaves no driver.
    EXPECT_FALSE(sound_start((w.dir.path + "/no/such/dir/x.raw").c_str(), false));
    EXPECT_EQ(audio_driver, nullptr);
}

}  // namespace
