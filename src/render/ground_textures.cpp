// Ground texture composition: the kind, the textures of the cache, and the
// three ways of painting tiles, decals and shading into one texture.
#include "render/ground_textures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include <GL/gl.h>
#include <GL/glext.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "data/image.h"
#include "data/render_settings.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "render/renderer.h"
#include "render/shaders.h"
#include "track/lighting.h"
#include "track/track.h"

// Copied into lod.mipmaps when the kind is chosen, so a change takes effect at the next choice.
int ground_mipmaps_enabled = 1;
// Non-zero is one of the conditions for terrain normal maps (see normal_map_flag below).
int terrain_shader_method = 0;
// Set only by check_ground_workaround and never cleared. It makes decal_quad split wide decals
// into pieces.
bool ground_decal_workaround = false;

// --- choosing the kind ------------------------------------------------------------

int choose_composition_kind(int requested, bool framebuffer_object, int texture_size, int *side)
{
    // Software is the fallback. Direct needs a framebuffer object, copy is taken as asked, and
    // anything else becomes software. Only direct keeps the full size; the others are capped at
    // 256. Example: direct asked without an FBO at 1024 gives software at 256.
    int kind = TEXTURE_METHOD_SOFTWARE;
    if (requested == TEXTURE_METHOD_DIRECT && framebuffer_object)
        kind = TEXTURE_METHOD_DIRECT;
    else if (requested == TEXTURE_METHOD_COPY)
        kind = TEXTURE_METHOD_COPY;
    *side = kind == TEXTURE_METHOD_DIRECT ? texture_size : std::min(texture_size, 256);
    return kind;
}

static void choose_kind_hook(Terrain &terrain, int requested)
{
    TerrainLod &lod = terrain.lod;
    bool fbo = false;
    // The framebuffer is made only for a direct request and is kept in lod.framebuffer, where
    // release_hook deletes it.
    if (requested == TEXTURE_METHOD_DIRECT && renderer_info.framebuffer_object && gl_ext.GenFramebuffersEXT) {
        GLuint handle = 0;
        gl_ext.GenFramebuffersEXT(1, &handle);
        lod.framebuffer = handle;
        fbo = handle != 0;
    }
    int size = render_settings.ground_texture_size;
    // Sides are powers of two from 32 up, as the settings make them.
    size = size < 32 ? 32 : size;
    // Rounds down to a power of two between 32 and 4096: 700 gives 512, 10 gives 32.
    int side = 32;
    while (side * 2 <= size && side < 4096)
        side *= 2;
    terrain.composition_kind = choose_composition_kind(requested, fbo, side, &terrain.ground_texture_size);
    if (terrain.composition_kind == TEXTURE_METHOD_COPY) {
        // The copy reads the frame buffer's corner: a texture larger than the
        // window would take in pixels that do not exist.
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        int room = std::min(viewport[2], viewport[3]);
        // Halves while larger than the viewport's smaller side, never below 32. A 600x400 viewport
        // with 512 gives 256.
        while (terrain.ground_texture_size > 32 && terrain.ground_texture_size > room)
            terrain.ground_texture_size /= 2;
    }
    static const char *const names[] = {"", "TexSubImage", "CopyTexSubImage", "framebuffer objects"};
    // A diagnostic for the log: the player has nothing to do about it.
    vark_log("Terrain texture rendering with %s\n", names[terrain.composition_kind]);
    // make_textures_hook, shading_texels and compose_gl all read this flag. It is set only with
    // shaders, a non-zero terrain_shader_method, dynamic lighting and a card-side kind.
    terrain.normal_map_flag = shaders_in_use && terrain_shader_method && track.lighting.dynamic_lighting &&
                              terrain.composition_kind != TEXTURE_METHOD_SOFTWARE;
    lod.mipmaps = ground_mipmaps_enabled;
}

// --- textures of the cache ---------------------------------------------------------------

static bool use_mipmaps(const Terrain &terrain)
{
    if (!terrain.lod.mipmaps)
        return false;
    // After a copy no levels are built in memory, so copy needs the card to generate them
    // (GL_GENERATE_MIPMAP_SGIS in make_ground_texture).
    return terrain.composition_kind != TEXTURE_METHOD_COPY || renderer_info.generate_mipmap;
}

// Averages level k into level k+1 down to 1x1; `pixels` holds the chain.
static void average_mip_chain(uint8_t *pixels, int side)
{
    // 2x2 box average with truncation (sum >> 2). Level k+1 starts right after level k's w*w*3
    // bytes. With side 4, level 1 starts at byte 48 and level 2 at byte 60. The halving only lines
    // up for power-of-two sides.
    uint8_t *source = pixels;
    for (int w = side; w > 1; w /= 2) {
        uint8_t *target = source + (size_t)w * w * 3;
        int h = w / 2;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < h; x++)
                for (int c = 0; c < 3; c++) {
                    const uint8_t *p = source + ((size_t)(2 * y) * w + 2 * x) * 3 + c;
                    int sum = p[0] + p[3] + p[(size_t)w * 3] + p[(size_t)w * 3 + 3];
                    target[((size_t)y * h + x) * 3 + c] = (uint8_t)(sum >> 2);
                }
        source = target;
    }
}

static size_t chain_bytes(int side)
{
    // Side 256: 3 * (256^2 + 128^2 + ... + 1) = 3 * 87381 = 262143 bytes.
    size_t bytes = 0;
    for (int w = side; w >= 1; w /= 2)
        bytes += (size_t)w * w * 3;
    return bytes;
}

// Uploads level 0 (and the chain after it when `levels`) into the bound texture.
static void upload_chain(const uint8_t *pixels, int side, bool levels, bool create)
{
    // Rows of odd width (a 1x1 level is 3 bytes) are not 4-byte multiples.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int level = 0;
    for (int w = side; w >= 1; w /= 2, level++) {
        // Creation allocates each level; later updates write into existing storage, so the side
        // must match the one at creation. With `levels` false only level 0 is uploaded.
        if (create)
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGB, w, w, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        else
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, w, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        pixels += (size_t)w * w * 3;
        if (!levels)
            break;
    }
}

// A new ground texture holding `pixels` (a full chain of M*M RGB).
static uint32_t make_ground_texture(const Terrain &terrain, std::vector<uint8_t> &pixels)
{
    int side = terrain.ground_texture_size;
    bool mipmaps = use_mipmaps(terrain);
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Without mipmaps the min filter is GL_NEAREST; a mipmapped filter on a texture with only
    // level 0 would leave it incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST);
    if (mipmaps && terrain.composition_kind == TEXTURE_METHOD_COPY)
        glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, GL_TRUE);
    // Averages in place, so the caller's buffer holds the whole chain afterwards and is changed.
    if (mipmaps)
        average_mip_chain(pixels.data(), side);
    upload_chain(pixels.data(), side, mipmaps, true);
    // Counts the bytes uploaded: the chain, or level 0 alone.
    texture_memory += (int64_t)(mipmaps ? chain_bytes(side) : (size_t)side * side * 3);
    return id;
}

static void fill_checker(std::vector<uint8_t> &pixels, int side, int t)
{
    // Finer and darker checks per level: t = 0 gives squares of 64 and grey 255, t = 1 gives 32
    // and 212, t = 2 gives 16 and 170. The pattern stays until a composition overwrites the slot.
    int square = 64 >> t;
    square = square < 1 ? 1 : square;
    uint8_t grey = (uint8_t)((1530 - 255 * t) / 6);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            uint8_t v = ((x / square + y / square) & 1) ? grey : 0;
            uint8_t *p = &pixels[((size_t)y * side + x) * 3];
            p[0] = p[1] = p[2] = v;
        }
}

// Texels of shading texture `index` from the shading (or normal-map) array.
static void shading_texels(const Terrain &terrain, int index, std::vector<uint8_t> *texels, int *kx, int *kz)
{
    int v = terrain.lod.shading_side;
    // bx = index % v, bz = index / v. The span gives each axis's first grid point and texel count.
    // Texels past the grid's edge repeat its last row or column through the clamps.
    int bx = index % v, bz = index / v;
    int fx, fz;
    shading_texture_span(terrain.grid_size, bx, &fx, kx);
    shading_texture_span(terrain.grid_size, bz, &fz, kz);
    const std::vector<uint8_t> &source = terrain.normal_map_flag ? terrain.normal_map : terrain.shading;
    int n = terrain.grid_size, last = n - 1;
    texels->resize((size_t)*kx * *kz * 3);
    for (int z = 0; z < *kz; z++) {
        int j = std::clamp(fz + z, 0, last);
        for (int x = 0; x < *kx; x++) {
            int i = std::clamp(fx + x, 0, last);
            memcpy(&(*texels)[((size_t)z * *kx + x) * 3], &source[((size_t)j * n + i) * 3], 3);
        }
    }
}

void upload_shading_texture(Terrain &terrain, int index)
{
    TerrainLod &lod = terrain.lod;
    // Out-of-range indices are ignored. Level 0 is replaced in place, so the span must match the
    // one the texture was created with.
    if (index < 0 || (size_t)index >= lod.shading_textures.size())
        return;
    std::vector<uint8_t> texels;
    int kx, kz;
    shading_texels(terrain, index, &texels, &kx, &kz);
    glBindTexture(GL_TEXTURE_2D, lod.shading_textures[(size_t)index]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kx, kz, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
}

static void make_textures_hook(Terrain &terrain)
{
    TerrainLod &lod = terrain.lod;
    int kind = terrain.composition_kind;
    // Zero means no kind was chosen: nothing is made.
    if (kind == 0)
        return;
    int side = terrain.ground_texture_size;
    // Shading textures exist only for the card-side kinds; the software path reads terrain.shading
    // directly.
    if (kind != TEXTURE_METHOD_SOFTWARE) {
        int v = lod.shading_side;
        lod.shading_textures.assign((size_t)v * v, 0);
        std::vector<uint8_t> texels;
        for (int index = 0; index < v * v; index++) {
            int kx, kz;
            shading_texels(terrain, index, &texels, &kx, &kz);
            GLuint id = 0;
            glGenTextures(1, &id);
            glBindTexture(GL_TEXTURE_2D, id);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, kx, kz, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
            texture_memory += (int64_t)texels.size();
            lod.shading_textures[(size_t)index] = id;
            // Set on every pass, so the last texture's kx is the one kept.
            lod.shading_scale = 1.0f / (float)kx;
        }
        // All shading textures were just built from current data.
        std::fill(lod.shading_dirty.begin(), lod.shading_dirty.end(), 0);
        if (debug_level)
            vark_log("%dx%d low detail textures needed for %dx%d field\n", v, v, terrain.grid_size, terrain.grid_size);
    }
    // One chain-sized buffer is reused. make_ground_texture averages mipmaps into it, so the
    // checker is refilled before each texture.
    std::vector<uint8_t> pixels(chain_bytes(side));
    for (int t = 0; t < GROUND_WINDOW_LEVELS; t++) {
        GroundWindow &w = lod.windows[t];
        for (int slot = 0; slot < GROUND_WINDOW_SLOTS; slot++) {
            fill_checker(pixels, side, t);
            w.colour[slot] = make_ground_texture(terrain, pixels);
            if (terrain.normal_map_flag) {
                fill_checker(pixels, side, t);
                w.normal[slot] = make_ground_texture(terrain, pixels);
                fill_checker(pixels, side, t);
                w.specular[slot] = make_ground_texture(terrain, pixels);
            }
            w.ready[slot] = 0;
            w.stamp[slot] = 0;
        }
    }
    size_t blocks = (size_t)lod.blocks * lod.blocks;
    lod.block_colour.assign(blocks, 0);
    if (terrain.normal_map_flag) {
        lod.block_normal.assign(blocks, 0);
        lod.block_specular.assign(blocks, 0);
    }
    for (size_t k = 0; k < blocks; k++) {
        // Blocks start black; the fill also clears what the previous texture's mipmap averaging
        // left.
        std::fill(pixels.begin(), pixels.end(), 0);
        lod.block_colour[k] = make_ground_texture(terrain, pixels);
        if (terrain.normal_map_flag) {
            lod.block_normal[k] = make_ground_texture(terrain, pixels);
            lod.block_specular[k] = make_ground_texture(terrain, pixels);
        }
    }
    // -1: no block has been composed yet.
    lod.block_stamp.assign(blocks, -1);
}

static void delete_textures(std::vector<uint32_t> &ids)
{
    // Zero ids are skipped. The vector is cleared, so a second release does nothing.
    for (uint32_t id : ids)
        if (id)
            glDeleteTextures(1, &id);
    ids.clear();
}

static void release_hook(Terrain &terrain)
{
    TerrainLod &lod = terrain.lod;
    // Window ids are zeroed as they go, so releasing twice is harmless.
    for (GroundWindow &w : lod.windows)
        for (int slot = 0; slot < GROUND_WINDOW_SLOTS; slot++)
            for (uint32_t *id : {&w.colour[slot], &w.normal[slot], &w.specular[slot]})
                if (*id) {
                    glDeleteTextures(1, id);
                    *id = 0;
                }
    delete_textures(lod.block_colour);
    delete_textures(lod.block_normal);
    delete_textures(lod.block_specular);
    delete_textures(lod.shading_textures);
    // The handle is zeroed even when the extension to delete it is absent.
    if (lod.framebuffer && gl_ext.DeleteFramebuffersEXT) {
        GLuint id = lod.framebuffer;
        gl_ext.DeleteFramebuffersEXT(1, &id);
    }
    lod.framebuffer = 0;
}

void install_ground_renderer()
{
    // Nothing here runs until installed; removing puts null hooks back.
    ground_render_hooks = GroundRenderHooks{choose_kind_hook, make_textures_hook, release_hook};
}

void remove_ground_renderer()
{
    ground_render_hooks = GroundRenderHooks{nullptr, nullptr, nullptr};
}

void check_ground_workaround()
{
    // Only the first call in a process checks the renderer string; later calls return at once.
    static bool checked = false;  // per process: the first call of the run decides
    if (checked)
        return;
    checked = true;
    if (renderer_info.renderer.find("ATI Radeon X1270") != std::string::npos) {
        vark_log("Working around ATI Radeon X1270 bug\n");
        ground_decal_workaround = true;
    }
}

uint32_t ground_job_texture(const Terrain &terrain, const GroundJob &job)
{
    const TerrainLod &lod = terrain.lod;
    // Block levels index block_colour with a bounds check and give 0 when out of range. Window
    // levels index windows directly.
    if (job.level >= GROUND_BLOCK_LEVEL)
        return (size_t)job.slot < lod.block_colour.size() ? lod.block_colour[(size_t)job.slot] : 0;
    return lod.windows[job.level].colour[job.slot];
}

// --- composition in memory ------------------------------------------------------------

namespace {

// The surface image of a tile, at the mipmap level whose texels are no
// smaller than the destination's.
struct TileSource {
    // Null leaves the tile's texels as they were cleared (black).
    const uint8_t *pixels;  // null: black
    int width, height, channels;
};

// Halves while the level's texels are still finer than the destination's. Example: a 256x256 image
// for 32 texels per tile steps through 0.875 * 256 = 224, then 112, then 56, each > 32, and stops
// at level 3, 32x32. The image must hold its mipmap chain for mip_level_offset.
TileSource tile_source(const SurfaceType &type, int texels_per_tile)
{
    TileSource s = {nullptr, 0, 0, 0};
    if (!type.image || type.image_width < 1 || type.image_height < 1)
        return s;
    int w = type.image_width, h = type.image_height, level = 0;
    // Destination step in source texels: 0.875 * side / texels.
    while (w >= 8 && h >= 8 && 0.875 * w > texels_per_tile && 0.875 * h > texels_per_tile) {
        w /= 2, h /= 2;
        level++;
    }
    s.pixels = type.image + mip_level_offset(type.image_width, type.image_height, type.image_channels, level);
    s.width = w, s.height = h, s.channels = type.image_channels;
    return s;
}

// Images with one or two channels give grey from their first byte.
inline void read_rgb(const TileSource &s, int x, int y, uint8_t out[3])
{
    const uint8_t *p = s.pixels + ((size_t)y * s.width + x) * s.channels;
    if (s.channels >= 3)
        out[0] = p[0], out[1] = p[1], out[2] = p[2];
    else
        out[0] = out[1] = out[2] = p[0];
}

// Source offsets (16.16) of the texels across a tile square: from 1/16 to
// 15/16 of the source, nearest texel at each destination centre.
void tile_steps(int source_side, int texels, int *positions)
{
    // Worked example, source 64 and 32 texels: start = 4.0 and step = 1.75 texels. The positions
    // are 4.875 → 4, 6.625 → 6, and so on, up to 59.125 → 59. The outer sixteenth on each side is
    // skipped.
    int64_t start = (int64_t)source_side * 65536 / 16;
    int64_t step = (int64_t)source_side * 65536 * 14 / 16 / texels;
    int64_t at = start + step / 2;
    for (int k = 0; k < texels; k++, at += step)
        positions[k] = std::min((int)(at >> 16), source_side - 1);
}

void paint_tiles(Terrain &terrain, int tile_x, int tile_z, int tiles, int side, bool vector_loops, uint8_t *out)
{
    // Example: side 256 and 16 tiles give 16 texels per tile. More tiles than texels gives 0 and
    // the branch below.
    int per = side / tiles;  // destination texels per tile entry
    int r = terrain.tiles;
    std::vector<int> xs((size_t)std::max(per, 1)), ys((size_t)std::max(per, 1));
    if (per < 1) {
        // Several tile entries per texel: each texel shows the tile at its centre.
        int span = tiles / side;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                int tx = tile_x + x * span + span / 2, tz = tile_z + y * span + span / 2;
                uint8_t *p = out + ((size_t)y * side + x) * 3;
                p[0] = p[1] = p[2] = 0;
                // Entries past the map's edge stay black.
                if (tx >= r || tz >= r)
                    continue;
                // A target of 1 texel picks a small level; its centre texel stands for the tile.
                TileSource s = tile_source(terrain.surfaces[terrain.tile_map[(size_t)tz * r + tx]], 1);
                if (s.pixels)
                    read_rgb(s, s.width / 2, s.height / 2, p);
            }
        terrain.lod.painted_quads += tiles * tiles;
        return;
    }
    for (int tz = 0; tz < tiles; tz++)
        for (int tx = 0; tx < tiles; tx++) {
            int gx = tile_x + tx, gz = tile_z + tz;
            if (gx >= r || gz >= r)
                continue;
            TileSource s = tile_source(terrain.surfaces[terrain.tile_map[(size_t)gz * r + gx]], per);
            if (!s.pixels)
                continue;
            uint8_t *square = out + ((size_t)tz * per * side + (size_t)tx * per) * 3;
            // The same fixed-point positions tile_steps computes, so both paths write the same
            // bytes.
            if (!vector_loops) {
                // Fixed-point stepping texel by texel.
                int64_t start_x = (int64_t)s.width * 65536 / 16, step_x = (int64_t)s.width * 65536 * 14 / 16 / per;
                int64_t start_y = (int64_t)s.height * 65536 / 16, step_y = (int64_t)s.height * 65536 * 14 / 16 / per;
                int64_t v = start_y + step_y / 2;
                for (int y = 0; y < per; y++, v += step_y) {
                    int sy = std::min((int)(v >> 16), s.height - 1);
                    int64_t u = start_x + step_x / 2;
                    uint8_t *row = square + (size_t)y * side * 3;
                    for (int x = 0; x < per; x++, u += step_x)
                        read_rgb(s, std::min((int)(u >> 16), s.width - 1), sy, row + x * 3);
                }
                continue;
            }
            // Offsets across the square are the same for every row: work them
            // out once and copy row by row.
            tile_steps(s.width, per, xs.data());
            tile_steps(s.height, per, ys.data());
            for (int y = 0; y < per; y++) {
                const uint8_t *source = s.pixels + (size_t)ys[(size_t)y] * s.width * s.channels;
                uint8_t *row = square + (size_t)y * side * 3;
                // Three-channel images are copied byte for byte without read_rgb.
                if (s.channels == 3) {
                    for (int x = 0; x < per; x++) {
                        const uint8_t *p = source + xs[(size_t)x] * 3;
                        row[3 * x] = p[0], row[3 * x + 1] = p[1], row[3 * x + 2] = p[2];
                    }
                } else {
                    for (int x = 0; x < per; x++)
                        read_rgb(s, xs[(size_t)x], ys[(size_t)y], row + 3 * x);
                }
            }
        }
    terrain.lod.painted_quads += tiles * tiles;
}

// Decals are painted over the tiles. Each decal's bounding box is clipped to the area in texels.
// Each texel centre is turned into the decal's axes and sampled nearest-texel, then blended by the
// decal's alpha.
void paint_decals(Terrain &terrain, int tile_x, int tile_z, int tiles, int side, uint8_t *out)
{
    float cell = terrain.double_spacing;  // a tile entry's side in world units
    float x0 = (float)tile_x * cell, z0 = (float)tile_z * cell, size = (float)tiles * cell;
    std::vector<int> list;
    decal_index_query(terrain, x0, z0, x0 + size, z0 + size, &list);
    float texel = size / (float)side;
    for (int k : list) {
        const Decal &d = terrain.decals[(size_t)k];
        if (!d.image || d.image_width < 1 || d.image_height < 1 || !(d.width > 0) || !(d.length_ratio > 0))
            continue;
        // A decals file can hold any number; only finite rectangles are painted.
        if (!std::isfinite(d.x) || !std::isfinite(d.z) || !std::isfinite(d.width * d.length_ratio) ||
            !std::isfinite(d.sin_angle) || !std::isfinite(d.cos_angle))
            continue;
        float bx0, bz0, bx1, bz1;
        decal_bounds(terrain, k, &bx0, &bz0, &bx1, &bz1);
        int tx0 = std::max(0, (int)std::floor((std::max(bx0, x0) - x0) / texel));
        // Ceil makes the range inclusive of a partly covered edge texel; texels outside the decal
        // fail the u, v test below.
        int tx1 = std::min(side - 1, (int)std::ceil((std::min(bx1, x0 + size) - x0) / texel));
        int tz0 = std::max(0, (int)std::floor((std::max(bz0, z0) - z0) / texel));
        int tz1 = std::min(side - 1, (int)std::ceil((std::min(bz1, z0 + size) - z0) / texel));
        if (tx0 > tx1 || tz0 > tz1)
            continue;
        float length = d.width * d.length_ratio;
        int w = d.image_width, h = d.image_height, ch = d.image_channels;
        for (int y = tz0; y <= tz1; y++) {
            float wz = z0 + ((float)y + 0.5f) * texel - d.z;
            for (int x = tx0; x <= tx1; x++) {
                float wx = x0 + ((float)x + 0.5f) * texel - d.x;
                // Into the decal's own axes (length along x, width along z),
                // undoing its turn about the vertical.
                float lx = wx * d.cos_angle - wz * d.sin_angle;
                float lz = wx * d.sin_angle + wz * d.cos_angle;
                float u = lx / length + 0.5f, v = lz / d.width + 0.5f;
                // The negated form also rejects NaN.
                if (!(u >= 0 && u < 1 && v >= 0 && v < 1))
                    continue;
                int sx = std::min((int)(u * (float)w), w - 1), sy = std::min((int)(v * (float)h), h - 1);
                const uint8_t *p = d.image + ((size_t)sy * w + sx) * ch;
                // Four channels take alpha from the fourth byte, two from the second; others are
                // opaque.
                int alpha = ch == 4 ? p[3] : ch == 2 ? p[1] : 255;
                uint8_t *q = out + ((size_t)y * side + x) * 3;
                for (int c = 0; c < 3; c++) {
                    int source = ch >= 3 ? p[c] : p[0];
                    // Rounded blend. Example: alpha 128, source 200, destination 100 gives (25600
                    // + 12700 + 127) / 255 = 150.
                    q[c] = (uint8_t)((source * alpha + q[c] * (255 - alpha) + 127) / 255);
                }
            }
        }
    }
    // Counts every decal the query returned, skipped ones included.
    terrain.lod.painted_quads += (int)list.size();
}

// Shading at texel centres: grid position g = first + (x + 0.5) * span / side,
// bilinear with 8-bit weights; colour = colour * shade >> 7, capped at 255
// (the stored shading is at half intensity).
void apply_shading(const Terrain &terrain, int tile_x, int tile_z, int tiles, int side, bool vector_loops,
                   uint8_t *out)
{
    int n = terrain.grid_size, last = n - 1;
    const uint8_t *shade = terrain.shading.data();
    // Two grid points per tile entry. Example: 16 tiles on 256 texels gives span 8192, 1/8 grid
    // step, and the first texel sits 1/16 step past tile_x * 2.
    int64_t span = (int64_t)tiles * 2 * 65536 / side;  // grid steps per texel, 16.16
    int64_t gx0 = (int64_t)tile_x * 2 * 65536 + span / 2, gz0 = (int64_t)tile_z * 2 * 65536 + span / 2;
    std::vector<int> ix((size_t)side), wx((size_t)side);
    for (int x = 0; x < side; x++) {
        int64_t g = gx0 + span * x;
        ix[(size_t)x] = (int)(g >> 16);
        // The fraction's top 8 bits become a 0..255 weight.
        wx[(size_t)x] = (int)((g >> 8) & 255);
    }
    std::vector<uint16_t> column;  // vertical blends of the grid points the row needs
    std::vector<uint8_t> row_shade((size_t)side * 3);
    for (int y = 0; y < side; y++) {
        int64_t g = gz0 + span * y;
        int j0 = std::min((int)(g >> 16), last), j1 = std::min(j0 + 1, last);
        int wz = (int)((g >> 8) & 255);
        const uint8_t *r0 = shade + (size_t)j0 * n * 3, *r1 = shade + (size_t)j1 * n * 3;
        uint8_t *row = out + (size_t)y * side * 3;
        if (!vector_loops) {
            for (int x = 0; x < side; x++) {
                int i0 = std::min(ix[(size_t)x], last), i1 = std::min(i0 + 1, last), w = wx[(size_t)x];
                for (int c = 0; c < 3; c++) {
                    int top = r0[i0 * 3 + c] * (256 - w) + r0[i1 * 3 + c] * w;
                    int bottom = r1[i0 * 3 + c] * (256 - w) + r1[i1 * 3 + c] * w;
                    // Each axis's weights sum to 256, so >> 16 brings the result back to 0..255.
                    int s = (top * (256 - wz) + bottom * wz) >> 16;
                    // >> 7 doubles the shade: 128 leaves the colour as it is. Example: colour 200
                    // with shade 160 gives 250, with shade 200 gives 312, capped to 255.
                    int value = (row[x * 3 + c] * s) >> 7;
                    row[x * 3 + c] = (uint8_t)(value > 255 ? 255 : value);
                }
            }
            continue;
        }
        // Vertical blend once per grid point, then horizontal per texel; the
        // same sums in another order, so the same bytes.
        int first = std::min(ix[0], last), end = std::min(ix[(size_t)side - 1] + 1, last);
        column.resize((size_t)(end - first + 1) * 3);
        for (int i = first; i <= end; i++)
            for (int c = 0; c < 3; c++)
                column[(size_t)(i - first) * 3 + c] =
                    (uint16_t)(r0[i * 3 + c] * (256 - wz) + r1[i * 3 + c] * wz);
        for (int x = 0; x < side; x++) {
            int i0 = std::min(ix[(size_t)x], last) - first, i1 = std::min(ix[(size_t)x] + 1, last) - first;
            int w = wx[(size_t)x];
            for (int c = 0; c < 3; c++)
                row_shade[(size_t)x * 3 + c] =
                    (uint8_t)(((int)column[(size_t)i0 * 3 + c] * (256 - w) + (int)column[(size_t)i1 * 3 + c] * w) >> 16);
        }
        int count = side * 3, k = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        for (; k + 16 <= count; k += 16) {
            __m128i colour = _mm_loadu_si128((const __m128i *)(row + k));
            __m128i light = _mm_loadu_si128((const __m128i *)(row_shade.data() + k));
            // A product is at most 255 * 255 = 65025, which fits the 16-bit lane. The logical
            // shift leaves at most 508, and packus saturates to 255, the same cap as the scalar
            // loop.
            __m128i lo = _mm_srli_epi16(
                _mm_mullo_epi16(_mm_unpacklo_epi8(colour, zero), _mm_unpacklo_epi8(light, zero)), 7);
            __m128i hi = _mm_srli_epi16(
                _mm_mullo_epi16(_mm_unpackhi_epi8(colour, zero), _mm_unpackhi_epi8(light, zero)), 7);
            _mm_storeu_si128((__m128i *)(row + k), _mm_packus_epi16(lo, hi));
        }
#endif
        // The remaining bytes, or all of them without SSE2.
        for (; k < count; k++) {
            int value = (row[k] * row_shade[(size_t)k]) >> 7;
            row[k] = (uint8_t)(value > 255 ? 255 : value);
        }
    }
}

}  // namespace

void compose_ground_software(Terrain &terrain, const GroundJob &job, int side, bool vector_loops,
                             std::vector<uint8_t> *out)
{
    int tile_x, tile_z, tiles;
    ground_job_area(terrain, job, &tile_x, &tile_z, &tiles);
    // The buffer can be larger than one level (the caller sizes it for the whole chain); only
    // level 0 is composed.
    out->assign(std::max(out->size(), (size_t)side * side * 3), 0);
    std::fill(out->begin(), out->begin() + (ptrdiff_t)side * side * 3, 0);
    paint_tiles(terrain, tile_x, tile_z, tiles, side, vector_loops, out->data());
    paint_decals(terrain, tile_x, tile_z, tiles, side, out->data());
    // Shading comes last, so it darkens decals as well as tiles.
    apply_shading(terrain, tile_x, tile_z, tiles, side, vector_loops, out->data());
}

// --- composition by the graphics card ---------------------------------------------------------

namespace {

// Quad over tile area coordinates (in tile entries relative to the area),
// mapped onto [-1, 1] at z = -1.
struct AreaMap {
    float x0, z0, size;  // world units
    // The area's origin maps to -1 and origin + size to +1.
    float to_clip(float v, float origin) const { return -1 + 2 * (v - origin) / size; }
};

void decal_quad(const Decal &d, const AreaMap &map, bool pieces)
{
    float length = d.width * d.length_ratio;
    int split = 1;
    if (pieces && d.width > 256) {
        // The smallest 2^k (k >= 1) that brings each piece to 256 units or less.
        split = 2;
        while (d.width / (float)split > 256 && split < 1024)
            split *= 2;
    }
    glBegin(GL_QUADS);
    for (int pz = 0; pz < split; pz++)
        for (int px = 0; px < split; px++) {
            static const int corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto &c : corner) {
                float u = (float)(px + c[0]) / (float)split, v = (float)(pz + c[1]) / (float)split;
                float lx = (u - 0.5f) * length, lz = (v - 0.5f) * d.width;
                float wx = d.x + lx * d.cos_angle + lz * d.sin_angle;
                // The inverse of the turn paint_decals applies, so both kinds place a decal in the
                // same spot.
                float wz = d.z - lx * d.sin_angle + lz * d.cos_angle;
                glTexCoord2f(u, v);
                glVertex3f(map.to_clip(wx, map.x0), map.to_clip(wz, map.z0), -1);
            }
        }
    glEnd();
}

void area_quad(float s0, float t0, float s1, float t1)
{
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(s1, t0);
    glVertex3f(1, -1, -1);
    glTexCoord2f(s1, t1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(s0, t1);
    glVertex3f(-1, 1, -1);
    glEnd();
}

// Texture coordinates of grid points g0 and g1 in the shading texture that holds them.
void shading_coords(const Terrain &terrain, int g0, int g1, int *index_axis, float *s0, float *s1)
{
    int v = terrain.lod.shading_side;
    int b = std::clamp(g0 / 384, 0, v - 1);
    int first, span;
    shading_texture_span(terrain.grid_size, b, &first, &span);
    *index_axis = b;
    *s0 = ((float)(g0 - first) + 0.5f) / (float)span;
    *s1 = ((float)(g1 - first) + 0.5f) / (float)span;
}

// Texture coordinates 1/16 to 15/16 match tile_steps in the software path. GL_DECAL with blending
// off puts the tile texture's colour straight in. `bound` starts at ~0 so the first tile always
// binds.
void draw_tiles_gl(const Terrain &terrain, int tile_x, int tile_z, int tiles)
{
    int r = terrain.tiles;
    float step = 2.0f / (float)tiles;
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDisable(GL_BLEND);
    uint32_t bound = ~0u;
    bool open = false;
    for (int tz = 0; tz < tiles; tz++)
        for (int tx = 0; tx < tiles; tx++) {
            int gx = tile_x + tx, gz = tile_z + tz;
            if (gx >= r || gz >= r)
                continue;
            uint32_t id = terrain.surfaces[terrain.tile_map[(size_t)gz * r + gx]].texture;
            if (id != bound) {
                if (open)
                    glEnd();
                glBindTexture(GL_TEXTURE_2D, id);
                bound = id;
                glBegin(GL_QUADS);
                open = true;
            }
            float x0 = -1 + step * (float)tx, y0 = -1 + step * (float)tz;
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(x0, y0, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(x0 + step, y0, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(x0 + step, y0 + step, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(x0, y0 + step, -1);
        }
    if (open)
        glEnd();
}

// Starts drawing into `target`: with a framebuffer object it is attached;
// false (after the console message) when the framebuffer is not complete.
bool begin_target(Terrain &terrain, uint32_t target)
{
    // Copy and software draw into the current frame buffer; end_target copies from it.
    if (terrain.composition_kind != TEXTURE_METHOD_DIRECT)
        return true;
    gl_ext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, terrain.lod.framebuffer);
    gl_ext.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, target, 0);
    GLenum status = gl_ext.CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
    if (status == GL_FRAMEBUFFER_COMPLETE_EXT)
        return true;
    post_messagef("Framebuffer error %x", (unsigned)status);
    // On failure the texture is detached and the default framebuffer bound again before returning.
    gl_ext.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    gl_ext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    return false;
}

// Puts what was drawn into `target`: copied from the frame buffer, or
// detached from the framebuffer object with its mipmaps made.
void end_target(Terrain &terrain, uint32_t target)
{
    int side = terrain.ground_texture_size;
    if (terrain.composition_kind == TEXTURE_METHOD_COPY) {
        glBindTexture(GL_TEXTURE_2D, target);
        // Copies the lower-left side x side pixels into level 0. Mipmaps come from
        // GL_GENERATE_MIPMAP_SGIS set at creation.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, side, side);
        return;
    }
    gl_ext.FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    gl_ext.BindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    if (use_mipmaps(terrain) && gl_ext.GenerateMipmapEXT) {
        glBindTexture(GL_TEXTURE_2D, target);
        gl_ext.GenerateMipmapEXT(GL_TEXTURE_2D);
    }
}

void draw_decals(const Terrain &terrain, const std::vector<int> &list, const AreaMap &map, int which)
{
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    for (int k : list) {
        const Decal &d = terrain.decals[(size_t)k];
        // 0 is colour, 1 normal, 2 specular; decals without that texture are skipped.
        uint32_t id = which == 0 ? d.texture : which == 1 ? d.normal_texture : d.specular_texture;
        if (!id)
            continue;
        glBindTexture(GL_TEXTURE_2D, id);
        decal_quad(d, map, ground_decal_workaround);
    }
}

void compose_gl(Terrain &terrain, const GroundJob &job)
{
    TerrainLod &lod = terrain.lod;
    int side = terrain.ground_texture_size;
    uint32_t target = ground_job_texture(terrain, job);
    if (!target)
        return;
    // Normal maps also need multitexture, which the normal pass uses.
    bool normals = terrain.normal_map_flag && shaders_in_use && gl_ext.ActiveTextureARB;
    uint32_t normal_target = 0, specular_target = 0;
    if (normals) {
        bool block = job.level >= GROUND_BLOCK_LEVEL;
        normal_target = block ? lod.block_normal[(size_t)job.slot] : lod.windows[job.level].normal[job.slot];
        specular_target = block ? lod.block_specular[(size_t)job.slot] : lod.windows[job.level].specular[job.slot];
    }
    int tile_x, tile_z, tiles;
    ground_job_area(terrain, job, &tile_x, &tile_z, &tiles);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The viewport is not among the pushed bits, so it is saved above and restored by hand at the
    // end.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_TEXTURE_BIT | GL_SCISSOR_BIT);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_TEXTURE_2D);
    use_program(PROGRAM_FIXED);
    glViewport(0, 0, side, side);
    glScissor(0, 0, side, side);
    glEnable(GL_SCISSOR_TEST);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // At z = -1 the frustum spans -1..1 in x and y (±0.5 at distance 0.5, doubled at distance 1),
    // so area_quad covers the viewport exactly.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);

    float cell = terrain.double_spacing;
    AreaMap map = {(float)tile_x * cell, (float)tile_z * cell, (float)tiles * cell};
    std::vector<int> list;
    decal_index_query(terrain, map.x0, map.z0, map.x0 + map.size, map.z0 + map.size, &list);
    // The shading texture that holds the area, and where the area lies in it.
    uint32_t shading = 0;
    float s0 = 0, s1 = 1, t0 = 0, t1 = 1;
    if (!lod.shading_textures.empty()) {
        int bx, bz;
        // Grid coordinates are twice the tile coordinates. The texture is the one holding the
        // area's first grid point on each axis.
        shading_coords(terrain, tile_x * 2, (tile_x + tiles) * 2, &bx, &s0, &s1);
        shading_coords(terrain, tile_z * 2, (tile_z + tiles) * 2, &bz, &t0, &t1);
        shading = lod.shading_textures[(size_t)bz * lod.shading_side + bx];
    }

    if (begin_target(terrain, target)) {
        draw_tiles_gl(terrain, tile_x, tile_z, tiles);
        draw_decals(terrain, list, map, 0);
        if (shading && !normals) {
            // Source times destination, twice: the stored shading is at half intensity.
            glEnable(GL_BLEND);
            // Result = source * destination + destination * source, twice the product. Shade 0.5
            // leaves the colour as it is, matching >> 7 in the software path.
            glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
            glBindTexture(GL_TEXTURE_2D, shading);
            area_quad(s0, t0, s1, t1);
        }
        end_target(terrain, target);
    }
    lod.painted_quads += tiles * tiles + (int)list.size();

    if (normals && normal_target && begin_target(terrain, normal_target)) {
        // The terrain's own normals, then each decal's bent onto them.
        glDisable(GL_BLEND);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        // With normal_map_flag set, shading_texels filled these textures from the normal map.
        glBindTexture(GL_TEXTURE_2D, shading);
        area_quad(s0, t0, s1, t1);
        gl_ext.ActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, shading);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        // Maps -1..1 onto s0..s1 and t0..t1 on unit 1.
        glTranslatef(0.5f * (s0 + s1), 0.5f * (t0 + t1), 0);
        glScalef(0.5f * (s1 - s0), 0.5f * (t1 - t0), 1);
        gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
        use_program(PROGRAM_TERRAIN_NORMALS);
        draw_decals(terrain, list, map, 1);
        use_program(PROGRAM_FIXED);
        gl_ext.ActiveTextureARB(GL_TEXTURE1_ARB);
        glLoadIdentity();
        glBindTexture(GL_TEXTURE_2D, 0);
        gl_ext.ActiveTextureARB(GL_TEXTURE0_ARB);
        end_target(terrain, normal_target);
    }
    if (normals && specular_target && begin_target(terrain, specular_target)) {
        // The specular target starts cleared to (0, 1, 1, 1) before decals are drawn over it.
        glClearColor(0, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_decals(terrain, list, map, 2);
        end_target(terrain, specular_target);
    }

    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glDepthMask(GL_TRUE);
}

}  // namespace

void compose_ground_texture(Terrain &terrain, const GroundJob &job)
{
    int kind = terrain.composition_kind;
    // Counted even when the target turns out to be missing.
    terrain.lod.textures_composed++;
    if (kind == TEXTURE_METHOD_SOFTWARE) {
        // Sized for the whole chain so the mipmap averaging has room after level 0.
        static std::vector<uint8_t> buffer;  // per process: the composition buffer, reused
        int side = terrain.ground_texture_size;
        buffer.resize(chain_bytes(side));
        // render_settings.mmx chooses the loops with offsets worked out once per square and the
        // SSE2 shading.
        compose_ground_software(terrain, job, side, render_settings.mmx != 0, &buffer);
        uint32_t target = ground_job_texture(terrain, job);
        if (!target)
            return;
        bool mipmaps = use_mipmaps(terrain);
        if (mipmaps)
            average_mip_chain(buffer.data(), side);
        glBindTexture(GL_TEXTURE_2D, target);
        // Updates existing storage; the texture was created with make_ground_texture at the same
        // side.
        upload_chain(buffer.data(), side, mipmaps, false);
    } else if (kind == TEXTURE_METHOD_COPY || kind == TEXTURE_METHOD_DIRECT) {
        compose_gl(terrain, job);
    }
}

double time_ground_composition(Terrain &terrain, const GroundJob &job, int repeats)
{
    // glFinish before and after makes queued card work count. The result is milliseconds per
    // composition, and 0 when repeats is 0 or less.
    glFinish();
    auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < repeats; k++)
        compose_ground_texture(terrain, job);
    glFinish();
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    return repeats > 0 ? spent.count() / repeats : 0;
}
