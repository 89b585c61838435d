// The race runner's sound: a race played back (or run) headless is heard
// through the readback driver by a listener riding with one bike, and each
// tick's block goes to a 16-bit mono WAV file at 88320 Hz.
#pragma once
#include <string>

// Opens the WAV file and the readback driver. `follow` is the slot the
// listener rides with; -1 takes the first slot with a bike. False (message
// printed) when the file or the sound output cannot be opened.
bool race_wav_begin(const std::string &path, int follow);
// After every world_step: the engine sounds updated, one block written.
void race_wav_tick();
// Completes the WAV header, closes file and sound output, prints
// wav_seconds and wav_followed_slot. False on a write error.
bool race_wav_end();

// Writes a 44-byte header of a 16-bit mono PCM WAV file of `samples`
// samples at `rate` into `out`.
void wav_header(int rate, long samples, unsigned char out[44]);
