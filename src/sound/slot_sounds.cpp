// The slots' engine sounds and the audio record file.
#include "sound/slot_sounds.h"

#include <cstring>

#include "platform/log.h"
#include "sim/bike.h"
#include "sound/audio.h"

// Indexed by slot, like race.slots. Each entry pairs a sound with the bike pointer and the
// model-name pointer it was made for; sync_engine_sounds compares against both.
SlotSounds slot_sounds;
EngineSoundInputs engine_sound_inputs;
AudioRecord audio_record;

// Each slot compares its current bike and model with what its sound was made for. Only on a
// mismatch is the old sound freed and a new one loaded.
void sync_engine_sounds()
{
    for (int s = 0; s < MAX_SLOTS; s++) {
        const Bike *bike = race.slots[s].bike;
        // A bike made at the same address as a freed one is another bike
        // when its model differs; one of the same model sounds the same.
        const char *model = bike ? bike->model.name : nullptr;
        // The model is compared by pointer, not by text. An empty slot matches only while the
        // stored bike and model are both null.
        if (bike == slot_sounds.bikes[s] && model == slot_sounds.models[s])
            continue;
        // The old sound goes before the new one is loaded, whether the slot emptied or changed
        // bikes.
        free_engine_sound(slot_sounds.sounds[s]);
        slot_sounds.sounds[s] = bike ? load_engine_sound(bike) : nullptr;
        slot_sounds.bikes[s] = bike;
        slot_sounds.models[s] = model;
    }
}

void release_engine_sounds()
{
    for (int s = 0; s < MAX_SLOTS; s++) {
        free_engine_sound(slot_sounds.sounds[s]);
        slot_sounds.sounds[s] = nullptr;
        slot_sounds.bikes[s] = nullptr;
        slot_sounds.models[s] = nullptr;
    }
}

void update_engine_sounds()
{
    // Syncing first ensures each update below gets the sound made for the bike now in that slot,
    // and that no sound remains for an emptied slot.
    sync_engine_sounds();
    for (int s = 0; s < MAX_SLOTS; s++)
        if (slot_sounds.sounds[s])
            update_engine_sound(slot_sounds.sounds[s], slot_sounds.bikes[s], engine_sound_inputs.volume[s],
                                engine_sound_inputs.listener);
}

SoundListener listener_at_bike(const Bike *bike)
{
    SoundListener l{};
    // A null bike yields the zero-initialised listener: zero position, velocity and right axis.
    if (!bike)
        return l;
    double x[3], y[3], z[3];
    frame_axes(bike, x, y, z);
    const dReal *p = dBodyGetPosition(bike_frame_body(bike));
    const dReal *v = dBodyGetLinearVel(bike_frame_body(bike));
    // The chase camera's target point (0, 2.52, 0.52) in bike coordinates.
    for (int k = 0; k < 3; k++) {
        // x, y and z are the frame's axes in world coordinates, so bike-space (0, 2.52, 0.52)
        // becomes p + 2.52 y + 0.52 z. Velocity is the frame's own, with no rotational part.
        l.position[k] = p[k] + 2.52 * y[k] + 0.52 * z[k];
        l.velocity[k] = v[k];
        l.right[k] = x[k];
    }
    return l;
}

bool audio_record_open(const char *path)
{
    // Any earlier record file is closed first, so a second open starts a fresh count.
    audio_record_close();
    FILE *file = fopen(path, "wb");
    if (!file) {
        vark_log("Can't open audio record file '%.512s'\n", path);
        return false;
    }
    if (!open_audio_readback(nullptr, RECORD_AUDIO_RATE, RECORD_AUDIO_BLOCK)) {
        // If the readback driver fails to open, the file that fopen just created stays on disk,
        // empty, and audio_record remains closed.
        fclose(file);
        return false;
    }
    audio_record = AudioRecord{file, 0, false};
    return true;
}

void audio_record_tick()
{
    if (!audio_record.file || audio_record.failed)
        return;
    // When no block comes back, nothing is written and the block count stays the same.
    const int16_t *block = update_audio(audio_device);
    if (!block)
        return;
    uint8_t bytes[RECORD_AUDIO_BLOCK * 2];
    // Bytes are written low then high whatever the host's order. For example, -2 (0xfffe) becomes
    // fe ff.
    for (int k = 0; k < RECORD_AUDIO_BLOCK; k++) {
        bytes[2 * k] = (uint8_t)(block[k] & 0xff);
        bytes[2 * k + 1] = (uint8_t)((uint16_t)block[k] >> 8);
    }
    if (fwrite(bytes, 1, sizeof bytes, audio_record.file) != sizeof bytes) {
        vark_log("Can't write the audio record file\n");
        // After a short write the file stays open, but every later tick returns early and blocks
        // stops counting.
        audio_record.failed = true;
        return;
    }
    audio_record.blocks++;
}

void audio_record_close()
{
    if (audio_record.file)
        fclose(audio_record.file);
    // Clearing file makes audio_record_tick a no-op until the next open.
    audio_record = AudioRecord{nullptr, 0, false};
}
