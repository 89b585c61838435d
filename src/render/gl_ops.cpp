// The renderer's table of graphics operations: the texture cache, plate
// textures and model display lists.
#include "render/gl_ops.h"

#include "data/graphics_ops.h"
#include "render/ground_textures.h"
#include "render/model_draw.h"
#include "render/texture.h"

static const GraphicsOps gl_graphics_ops = {
    true,
    load_texture,
    make_plate_texture,
    free_plate_texture,
    build_display_list,
    release_display_list,
    purge_textures,
};

void install_graphics_ops()
{
    graphics_ops = gl_graphics_ops;
    install_ground_renderer();
}

void remove_graphics_ops()
{
    graphics_ops = null_graphics_ops;
    remove_ground_renderer();
}
