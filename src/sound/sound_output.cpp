// The game's sound output: start-up and shutdown.
#include "sound/sound_output.h"

#include "sound/audio.h"
#include "sound/slot_sounds.h"

bool sound_start(const char *audio_record_file, bool no_sound)
{
    // A nonempty record path wins over no_sound, and in that case the device driver is never
    // opened.
    if (audio_record_file && *audio_record_file)
        return audio_record_open(audio_record_file);
    if (no_sound)
        return false;
    return open_audio(nullptr) != nullptr;
}

void sound_stop()
{
    // Engine sounds are released while the output they play through is still open.
    release_engine_sounds();
    close_audio(audio_device);
    audio_record_close();
}
