// The game's engine sounds, fed from the loop's frame.
#include "core/game_sound.h"

#include <cstring>

#include "core/cameras.h"
#include "core/main_loop.h"
#include "race/race.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sound/audio.h"
#include "sound/slot_sounds.h"

namespace {

struct ViewCamera {
    bool valid;
    CameraPose pose;
};
ViewCamera view_camera;

}  // namespace

void remember_view_camera(const CameraPose *pose)
{
    view_camera.valid = pose != nullptr;
    if (pose)
        view_camera.pose = *pose;
}

void update_game_sound(const LoopState *state, double base_volume)
{
    int followed = state->followed_slot;
    for (int s = 0; s < MAX_SLOTS; s++)
        engine_sound_inputs.volume[s] =
            race.slots[s].bike ? (float)slot_volume(base_volume, s == followed, slot_hidden(s),
                                                    state->options.competitor_volume)
                               : 0.0f;
    const Bike *bike = followed >= 0 && followed < MAX_SLOTS ? race.slots[followed].bike : nullptr;
    SoundListener listener = listener_at_bike(bike);
    if (view_camera.valid) {
        // The camera hears; it moves with the followed bike (a still camera
        // would give every passing bike a Doppler sweep it does not show).
        const CameraPose &p = view_camera.pose;
        for (int k = 0; k < 3; k++) {
            listener.position[k] = p.position[k];
            listener.right[k] = p.matrix[k * 3];
        }
        if (state->view_mode == VIEW_TV)
            memset(listener.velocity, 0, sizeof listener.velocity);
    }
    engine_sound_inputs.listener = listener;
    update_engine_sounds();
    begin_audio_update(audio_device);
}
