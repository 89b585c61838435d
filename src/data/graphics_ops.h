// The graphics operations that the layers below the renderer call: textures
// by name, number plates and mesh display lists. The renderer installs its
// table while a GL context exists (render/gl_ops.h); every other process runs
// with the null table, whose operations do nothing and return 0.
#pragma once
#include <cstdint>

struct Model;

struct GraphicsOps {
    // True when the operations reach a GL context. Loaders that only fetch
    // textures for the GPU test it; false in the null table.
    bool uploads;
    // A cached texture by data name; 0 when it cannot be loaded.
    unsigned (*load_texture)(const char *name);
    // A number-plate texture owned by the caller, freed with release_texture.
    unsigned (*make_plate_texture)(const char *text, int width, int height, const uint8_t foreground[3],
                                   const uint8_t background[3]);
    void (*release_texture)(unsigned id);
    // After a mesh was read (builds its display list where allowed), and
    // before it is freed.
    void (*prepare_mesh)(Model *mesh);
    void (*release_mesh)(Model *mesh);
    // After a track was loaded: frees the textures of older load generations.
    void (*purge_textures)();
};

extern const GraphicsOps null_graphics_ops;

// Per process: the renderer's table from its install to its removal,
// null_graphics_ops before and after.
extern GraphicsOps graphics_ops;
