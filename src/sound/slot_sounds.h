// The engine sounds of the race's bike slots: made when a bike appears in a
// slot, freed when it goes, updated from the listener and per-slot volumes
// the main loop sets once per frame; and the audio record file, which takes
// one block of the readback driver after every tick.
#pragma once
#include <cstdio>

#include "race/race.h"
#include "sound/engine_sound.h"

// Per race (follows race.slots): each slot's sound and the bike it was made for.
struct SlotSounds {
    EngineSound *sounds[MAX_SLOTS];
    const Bike *bikes[MAX_SLOTS];
    const char *models[MAX_SLOTS];  // the bike's model name when the sound was made
};
extern SlotSounds slot_sounds;

// Per process: what the frame hands to the engine sounds.
struct EngineSoundInputs {
    SoundListener listener;
    float volume[MAX_SLOTS];  // the volume argument per slot, 0 = silent
};
extern EngineSoundInputs engine_sound_inputs;

// A sound for every slot's bike, none for an empty slot: new bikes get theirs
// (load_engine_sound), gone or replaced bikes lose theirs.
void sync_engine_sounds();
// Frees every slot's sound (before the bikes go, and before the output closes).
void release_engine_sounds();
// sync_engine_sounds, then update_engine_sound for every slot with a bike,
// from engine_sound_inputs. Cheap when called more often than the voice plays.
void update_engine_sounds();

// The listener at a bike's chase point, moving with it, its right axis the
// bike's: what the chase camera hears.
SoundListener listener_at_bike(const Bike *bike);

// Per process: the "--record-audio" file, from audio_record_open to audio_record_close.
struct AudioRecord {
    FILE *file;
    long blocks;
    bool failed;  // a write failed; nothing more is written
};
extern AudioRecord audio_record;

constexpr int RECORD_AUDIO_RATE = 88320;  // 690 samples per tick
constexpr int RECORD_AUDIO_BLOCK = RECORD_AUDIO_RATE / 128;

// Opens the record file and the readback driver at 88320 Hz with one tick's
// block. False (nothing open) when either fails.
bool audio_record_open(const char *path);
// After each world step: one block of 690 16-bit little-endian samples.
void audio_record_tick();
// Closes the file (the sound output stays open).
void audio_record_close();
