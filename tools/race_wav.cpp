// A race's engine sounds rendered into a WAV file through the game's mixer.
#include "race_wav.h"

#include <cstdio>
#include <cstring>

#include "race/race.h"
#include "sound/audio.h"
#include "sound/slot_sounds.h"

namespace {

// Per process: from race_wav_begin to race_wav_end.
struct RaceWav {
    // Null whenever no recording is open; each entry point checks it before touching the file or
    // the sound output.
    FILE *file = nullptr;
    std::string path;
    // A negative value means the listener rides with the first slot that has a bike.
    int follow = -1;
    long samples = 0;
    // Set by the first short block write; later ticks then write nothing, and race_wav_end reports
    // false without rewriting the header.
    bool failed = false;
};
RaceWav wav;

// Little-endian, as WAV requires: 0x12345678 is stored as 78 56 34 12.
void put32(unsigned char *at, unsigned long v)
{
    for (int k = 0; k < 4; k++)
        at[k] = (unsigned char)(v >> (8 * k));
}

void put16(unsigned char *at, unsigned v)
{
    at[0] = (unsigned char)v;
    at[1] = (unsigned char)(v >> 8);
}

// A requested slot that is out of range or has no bike gives -1; it does not fall back to the
// first bike.
int followed_slot()
{
    if (wav.follow >= 0)
        return wav.follow < MAX_SLOTS && race.slots[wav.follow].bike ? wav.follow : -1;
    for (int s = 0; s < MAX_SLOTS; s++)
        if (race.slots[s].bike)
            return s;
    return -1;
}

}  // namespace

void wav_header(int rate, long samples, unsigned char out[44])
{
    // Two bytes per mono 16-bit sample: 88320 samples give 176640 data bytes and a RIFF size of
    // 176676.
    unsigned long data = (unsigned long)samples * 2;
    memcpy(out, "RIFF", 4);
    put32(out + 4, 36 + data);
    memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);  // PCM
    put16(out + 22, 1);  // mono
    put32(out + 24, (unsigned long)rate);
    put32(out + 28, (unsigned long)rate * 2);
    put16(out + 32, 2);
    put16(out + 34, 16);
    memcpy(out + 36, "data", 4);
    put32(out + 40, data);
}

bool race_wav_begin(const std::string &path, int follow)
{
    // Clears whatever an earlier recording left, including a failed flag and its sample count.
    wav = RaceWav{};
    wav.file = fopen(path.c_str(), "wb");
    if (!wav.file) {
        fprintf(stderr, "zorvex-race: cannot write '%s'\n", path.c_str());
        return false;
    }
    unsigned char header[44];
    // A placeholder header with no samples; race_wav_end rewrites it once the count is known.
    wav_header(RECORD_AUDIO_RATE, 0, header);
    if (fwrite(header, 1, sizeof header, wav.file) != sizeof header ||
        !open_audio_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_BLOCK)) {
        fprintf(stderr, "zorvex-race: cannot render sound into '%s'\n", path.c_str());
        fclose(wav.file);
        wav.file = nullptr;
        return false;
    }
    wav.path = path;
    wav.follow = follow;
    // The game's volumes: "Volume" 10 for the followed bike, "Competitor
    // Volume" 8 for the others.
    for (float &v : engine_sound_inputs.volume)
        v = 0.8f;
    return true;
}

void race_wav_tick()
{
    if (!wav.file || wav.failed)
        return;
    int slot = followed_slot();
    for (int s = 0; s < MAX_SLOTS; s++)
        engine_sound_inputs.volume[s] = s == slot ? 1.0f : 0.8f;
    // With no slot to follow, the listener keeps its last position.
    if (slot >= 0)
        engine_sound_inputs.listener = listener_at_bike(race.slots[slot].bike);
    update_engine_sounds();
    const int16_t *block = update_audio(audio_device);
    // No block this tick: nothing is written and the sample count does not grow.
    if (!block)
        return;
    unsigned char bytes[RECORD_AUDIO_BLOCK * 2];
    for (int k = 0; k < RECORD_AUDIO_BLOCK; k++)
        put16(bytes + 2 * k, (unsigned)(uint16_t)block[k]);
    if (fwrite(bytes, 1, sizeof bytes, wav.file) != sizeof bytes)
        wav.failed = true;
    else
        wav.samples += RECORD_AUDIO_BLOCK;
}

bool race_wav_end()
{
    if (!wav.file)
        return false;
    release_engine_sounds();
    close_audio(audio_device);
    unsigned char header[44];
    wav_header(RECORD_AUDIO_RATE, wav.samples, header);
    // Seeking back to the start overwrites the placeholder header in place.
    bool ok = !wav.failed && fseek(wav.file, 0, SEEK_SET) == 0 && fwrite(header, 1, sizeof header, wav.file) == 44;
    // fclose runs even after a failure, and its own failure also fails the file.
    ok = fclose(wav.file) == 0 && ok;
    wav.file = nullptr;
    if (!ok)
        fprintf(stderr, "zorvex-race: cannot write '%s'\n", wav.path.c_str());
    // Printed whether or not the file was written, from the samples counted.
    printf("wav_seconds=%.3f\n", (double)wav.samples / RECORD_AUDIO_RATE);
    printf("wav_followed_slot=%d\n", followed_slot());
    return ok;
}
