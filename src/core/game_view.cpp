// The picture of the current view mode.
#include "core/game_view.h"

#include "core/cameras.h"
#include "core/game_output.h"
#include "core/game_race.h"
#include "core/game_sound.h"
#include "core/main_loop.h"
#include "render/bike_draw.h"
#include "render/scene.h"
#include "track/track.h"

void draw_game_view(const LoopState *state, int width, int height)
{
    set_projection(width, height, scene_settings.field_of_view);
    remember_view_camera(nullptr);
    if (state->view_mode == VIEW_TITLE) {
        draw_title_view(game_output.hud.title);
        return;
    }
    Bike *bike = followed_bike(state);
    // Nothing to look at without a track; the TV view needs no bike.
    if (!track.terrain || (!bike && state->view_mode != VIEW_TV))
        return;
    CameraPose pose;
    switch (state->view_mode) {
    case VIEW_RIDER:
        draw_first_person_view(bike, state->followed_slot);
        return;
    case VIEW_CHASE: {
        bool local = race_slot_is_local(state->followed_slot);
        update_chase_camera(bike, local, state, track.terrain, &pose);
        break;
    }
    case VIEW_TV:
        aim_camera_pose(*tv_current_camera(&tv_state, state->tv_camera), &pose);
        break;
    default:
        return;  // the editor draws its own view
    }
    remember_view_camera(&pose);
    draw_scene(pose.position, pose.matrix, pose.fov, state->followed_slot, BIKE_DRAW_FULL);
}
