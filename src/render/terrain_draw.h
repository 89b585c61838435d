// Drawing the terrain: the view-dependent mesh over the heightfield and the
// per-frame upkeep of its level of detail and ground textures. Everything
// here runs on the thread that owns the GL context.
#pragma once

#include "track/terrain.h"
#include "track/terrain_lod.h"  // mark_ground_dirty, the decal index

// Camera of the next update_ground_textures / draw_terrain. `position` in
// world units; `rotation` is the camera's row-major 3x3 rotation whose
// columns are its right, up and back axes in world coordinates, so the view
// direction is the negated third column (rotation[2], [5], [8]).
void set_terrain_camera(Terrain &terrain, const float position[3], const float rotation[9]);

// Once per frame from the main loop: a share of the error-bound
// recomputation after deformations, then at most one shading texture.
void update_terrain_lod(Terrain &terrain);
// When the user leaves the editor: the whole recomputation at once, and every
// windowed ground texture composed again.
void refresh_terrain_lod(Terrain &terrain);

// Once per drawn 3D view, camera set, before draw_terrain: moves the texture
// windows with the camera and composes at most one missing or stale ground
// texture (all block textures on the first call after loading). Composing
// may draw into the lower-left corner of the frame buffer (copy method), so
// call it before the scene is drawn; it leaves depth writes on, the
// viewport and matrices as it found them.
void update_ground_textures(Terrain &terrain);
// Draws the mesh in world coordinates with the current projection and
// model-view. Shading is baked into the ground textures, so GL lighting is
// not used. Leaves GL_TEXTURE_2D enabled on unit 0, the texture environment
// GL_MODULATE and blending off.
void draw_terrain(Terrain &terrain);
