// The null graphics operations, in place until the renderer installs its own.
#include "data/graphics_ops.h"

static unsigned null_load_texture(const char *)
{
    return 0;
}

static unsigned null_make_plate_texture(const char *, int, int, const uint8_t *, const uint8_t *)
{
    return 0;
}

static void null_release_texture(unsigned) {}

static void null_mesh(Model *) {}

static void null_purge() {}

const GraphicsOps null_graphics_ops = {
    false, null_load_texture, null_make_plate_texture, null_release_texture, null_mesh, null_mesh, null_purge,
};

// Spelled out rather than copied from null_graphics_ops, so the table is
// constant-initialised and in place before any other code runs.
GraphicsOps graphics_ops = {
    false, null_load_texture, null_make_plate_texture, null_release_texture, null_mesh, null_mesh, null_purge,
};
