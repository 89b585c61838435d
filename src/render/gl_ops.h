// The renderer's graphics operations (data/graphics_ops.h): textures, plates
// and display lists for the layers below it while a GL context exists.
#pragma once

// Installs the renderer's table; call once the renderer and the shaders are
// set up, before textures or models are loaded.
void install_graphics_ops();
// Puts the null table back; call after the model cache and the bikes were
// freed (their GL objects go through the table) and before the context goes.
void remove_graphics_ops();
