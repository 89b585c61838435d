// Drawing models: display lists, materials, level of detail, skinning and
// the reflection pass with its environment mapping.
#pragma once
#include "data/model.h"

// Compiles the mesh's display list where the rules allow one (the model
// cache calls these through graphics_ops).
void build_display_list(Model *mesh);
void release_display_list(Model *mesh);

// Draws the non-reflective meshes of the level of detail chosen for the eye
// position, up to the first reflective mesh. `bones` may be null.
void draw_model(Model *model, const float model_position[3], const float eye[3], const BoneData *bones);
// Draws the reflective meshes with their reflection colour; without a shader
// program their texture coordinates come from env_map_coordinates with `view`.
void draw_model_reflections(Model *model, const float model_position[3], const float eye[3], const float view[9],
                            const BoneData *bones);
