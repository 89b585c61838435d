// Opening and closing the game's sound output at start-up and shutdown.
#pragma once

// With an audio record file: the file and the readback driver (one tick's
// block at 88320 Hz); otherwise, unless `no_sound`, the device driver. True
// when some sound output is open; the game runs silently otherwise.
bool sound_start(const char *audio_record_file, bool no_sound);
// Frees the slots' engine sounds, closes the sound output and the record file.
void sound_stop();
