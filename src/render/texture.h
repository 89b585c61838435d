// Textures: upload of decoded images to OpenGL, the texture cache with its
// generations, animated textures and number plates. The layers below the
// renderer reach load_texture and the plates through graphics_ops.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "data/image.h"

struct TextureCacheEntry {
    unsigned id;          // OpenGL texture name
    int generation;
    int64_t memory;       // bytes the upload used
    std::string options;  // PNG text chunks and ".info", or empty
    std::string name;     // the name it was loaded under
};

// An animated texture from a ".seq" file.
struct TextureAnimation {
    unsigned id;
    int shown;            // index of the image in the texture now
    int start;            // time of the last restart
    bool paused;
    ImageSequence sequence;
};

// A cached texture by data name; 0 when it cannot be loaded.
unsigned load_texture(const char *name);
// Uploads a buffer with its chain as is (no resizing, no detail drop).
unsigned upload_texture(const uint8_t *pixels, int width, int height, int channels, int flags);
const char *texture_name(unsigned id);       // null for an unknown id
const char *texture_options(unsigned id);    // "" when none
void update_animations(int time);
void restart_animation(unsigned id, int time);
void pause_animation(unsigned id);
// Frees textures, images and animations of old generations.
void purge_textures();
// A plate texture outside the cache, owned by the caller; freed with free_plate_texture.
unsigned make_plate_texture(const char *text, int width, int height, const uint8_t foreground[3],
                            const uint8_t background[3]);
void free_plate_texture(unsigned id);

// Per process, in loading order; purged by purge_textures.
const std::vector<TextureCacheEntry> &texture_cache();
const std::vector<TextureAnimation> &texture_animations();

// Steps of the upload that load_texture runs: resample to powers of two,
// drop `drop` detail levels, then upload_texture. Adds the bytes used to
// `*memory`. 0 on failure.
unsigned upload_image(DecodedImage *image, const char *name, int drop, int flags, int64_t *memory);

// Deletes every texture and animation and forgets the image cache (shutdown, tests).
void free_textures();
