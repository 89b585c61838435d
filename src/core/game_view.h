// The picture of the current view mode: the title screen, the rider's eyes,
// the chase camera or the TV cameras.
#pragma once

struct LoopState;

// Sets the projection and draws the view of `state->view_mode` into a
// width x height picture (the overlays come after it).
void draw_game_view(const LoopState *state, int width, int height);
