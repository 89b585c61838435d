// The game's engine sounds: each frame the slots' volumes and the listener at
// the camera of the view drawn, then the voices and the mixer.
#pragma once

struct LoopState;
struct CameraPose;

// The camera the last view was drawn from (the sound listener sits there);
// `valid` false for the rider view and the title, which hear from the bike.
void remember_view_camera(const CameraPose *pose);
// LoopHooks::update_sound.
void update_game_sound(const LoopState *state, double base_volume);
