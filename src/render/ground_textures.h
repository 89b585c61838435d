// Ground textures of the terrain: choosing how they are composed, the shading,
// windowed and block textures, and composing one texture from the surface
// tiles, the decals and the shading (in memory, by copying the frame buffer,
// or through a framebuffer object).
#pragma once
#include <cstdint>
#include <vector>

#include "track/terrain.h"

// Per process: "Enable Ground Mipmaps" (1 = yes); read when a track loads.
extern int ground_mipmaps_enabled;
// Per process: 1 when one of the "Shaders" terrain rendering methods was
// chosen (they allow per-pixel terrain lighting from the normal map).
extern int terrain_shader_method;

// Installs the hooks load_terrain and free_terrain call (track/terrain_lod.h);
// done with the renderer's graphics operations (render/gl_ops.h).
void install_ground_renderer();
void remove_ground_renderer();

// The composition kind for a requested method (TEXTURE_METHOD_*) given
// whether a framebuffer object could be made; M is capped at 256 for kinds
// 1 and 2.
int choose_composition_kind(int requested, bool framebuffer_object, int texture_size, int *side);

// Composes one ground texture in memory (kind 1): `out` gets M*M RGB bytes
// (room for the mipmap chain is the caller's). `vector_loops` selects the
// wide inner loops, which give the same bytes. Counts painted quads.
void compose_ground_software(Terrain &terrain, const GroundJob &job, int side, bool vector_loops,
                             std::vector<uint8_t> *out);
// Composes the job's texture by the terrain's composition kind and uploads it.
void compose_ground_texture(Terrain &terrain, const GroundJob &job);
// Composes the job `repeats` times and waits for the card to finish:
// milliseconds per composition (statistics and benchmarks).
double time_ground_composition(Terrain &terrain, const GroundJob &job, int repeats);
// Rebuilds and uploads shading texture `index` (kinds 2 and 3).
void upload_shading_texture(Terrain &terrain, int index);
// GL name of a job's colour texture.
uint32_t ground_job_texture(const Terrain &terrain, const GroundJob &job);

// Per process: true once the renderer named the card whose large decals are
// drawn in pieces (decided by the first update_ground_textures of the run).
extern bool ground_decal_workaround;
// Looks at the renderer string once per run.
void check_ground_workaround();
