// The heightfield terrain: loading, queries, deformation, relighting and the
// editor's writers.
#include "track/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/graphics_ops.h"
#include "data/image.h"
#include "data/render_settings.h"
#include "data/sha1.h"
#include "data/stream.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "track/lighting.h"
#include "track/track.h"

// Builds and maintains a square heightfield of (2·2^exponent+1)² grid points, each point indexed
// j*n+i in the parallel heights, shadow, shading and normal_map arrays, the last two with three
// bytes per point. load_terrain reads the terrain.hf header and then either raw 16-bit samples or
// terrain.png, then shading, optional shadows, surface tables, tilemap and decals, freeing
// everything if a required step before decals fails. Queries interpolate heights over triangles
// whose diagonal alternates from cell to cell, and derive normals from those triangles or from a
// point's eight neighbours. terrain_stamp adds a smooth bump, widens the stored height range and
// relights the touched square, rewriting shading and any normal map and marking the ground dirty.
// The writers save heights as a header plus PNG and shading as two PPM files on different scales.
int terrain_max_exponent = MAX_TERRAIN_EXPONENT;

// Far beyond any grid, still safe to convert to int: positions are clamped
// to this before the grid index is taken, so NaN and huge values cannot
// overflow the conversion. Heights there are the edge heights anyway.
static const float COORD_LIMIT = 1.0e9f;

static inline float clamp_coord(float u)
{
    u = u > -COORD_LIMIT ? u : -COORD_LIMIT;  // also maps NaN to the limit
    return u < COORD_LIMIT ? u : COORD_LIMIT;
}

// Keeps a grid index in 0..last; with last 16, -3 gives 0 and 20 gives 16.
static inline int clamp_index(int i, int last)
{
    return i < 0 ? 0 : (i > last ? last : i);
}

// Returns false without touching the terrain when the exponent is outside 0..terrain_max_exponent,
// when spacing is not positive (NaN fails the test too) or when a value is not finite. Exponent 3
// gives 8 tiles, n = 17 points per side, 289 heights, 867 shading bytes, 64 tile_map entries and
// an extent of 16 spacings. Every height starts at low, and normal_map is emptied, so normal
// relighting stays off until load_terrain sizes it.
bool terrain_allocate(Terrain *terrain, int exponent, float spacing, float low, float high)
{
    if (exponent < 0 || exponent > terrain_max_exponent || !(spacing > 0) || !std::isfinite(spacing) ||
        !std::isfinite(low) || !std::isfinite(high))
        return false;
    int tiles = 1 << exponent;
    int n = 2 * tiles + 1;
    size_t points = (size_t)n * n;
    terrain->size_exponent = exponent;
    terrain->grid_size = n;
    terrain->tiles = tiles;
    terrain->spacing = spacing;
    terrain->inverse_spacing = 1.0f / spacing;
    terrain->double_spacing = 2 * spacing;
    terrain->extent = (float)(2 * tiles) * spacing;
    terrain->low_height = low;
    terrain->high_height = high;
    terrain->heights.assign(points, low);
    terrain->shading.assign(points * 3, 0);
    terrain->shadow.assign(points, 0);
    terrain->normal_map.clear();
    terrain->tile_map.assign((size_t)tiles * tiles, 0);
    return true;
}

// Returns every field to the empty state, including the surface types and LOD data. change_counter
// restarts at 1 and the ground texture size at 128. Unlike free_terrain, this does not call the
// renderer's release hook.
static void reset_terrain(Terrain *terrain)
{
    terrain->size_exponent = 0;
    terrain->grid_size = 0;
    terrain->tiles = 0;
    terrain->spacing = 0;
    terrain->inverse_spacing = 0;
    terrain->double_spacing = 0;
    terrain->extent = 0;
    terrain->low_height = 0;
    terrain->high_height = 0;
    terrain->heights = {};
    terrain->shading = {};
    terrain->normal_map = {};
    terrain->shadow = {};
    terrain->tile_map = {};
    terrain->modified = 0;
    terrain->deformation_lock = 0;
    terrain->change_counter = 1;
    terrain->normal_map_flag = 0;
    terrain->surface_count = 0;
    for (SurfaceType &type : terrain->surfaces)
        default_surface_type(&type);
    terrain->decals = {};
    terrain->composition_kind = 0;
    terrain->ground_texture_size = 128;
    memset(terrain->texture_slots, 0, sizeof terrain->texture_slots);
    reset_terrain_lod(*terrain);
}

void free_terrain(Terrain *terrain)
{
    // The renderer releases its resources first, while the terrain still describes what they were
    // built from.
    if (ground_render_hooks.release)
        ground_render_hooks.release(*terrain);
    reset_terrain(terrain);
}

static bool read_heights(Terrain *terrain, const std::string &track_path);

// --- samples --------------------------------------------------------------

static void log_sample_digest(Sha1 *sha)
{
    // The hash is always finished, but the hex digest is printed only at debug level 2.
    uint8_t digest[20];
    sha1_final(sha, digest);
    if (debug_level == 2) {
        char hex[41];
        sha1_hex(digest, hex);
        vark_log("%s\n", hex);
    }
}

// Maps each sample linearly onto low..high: 0 gives low, 65535 gives high, and with low 0 and high
// 100 the sample 32768 gives about 50.0008. The caller must keep first+count within the grid.
static void set_heights_from_samples(Terrain *terrain, size_t first, const uint16_t *samples, size_t count)
{
    float low = terrain->low_height;
    float range = terrain->high_height - low;
    float *out = terrain->heights.data() + first;
    for (size_t k = 0; k < count; k++)
        out[k] = (float)(low + (float)(samples[k] * range) * (1.0 / 65535));
}

// ":" samples follow the header; the number read (all of the grid's when
// the section is whole). Missing samples are left at sample 0.
static size_t read_raw_samples(Terrain *terrain, DataStream *stream)
{
    size_t points = terrain->heights.size();
    Sha1 sha;
    sha1_init(&sha);
    // Each pass asks for at most CHUNK samples, at two little-endian bytes each.
    enum { CHUNK = 32768 };
    static uint8_t bytes[CHUNK * 2];
    uint16_t samples[CHUNK];
    size_t done = 0;
    int odd = -1;  // a low byte waiting for its high byte
    while (done < points) {
        size_t want = points - done;
        if (want > CHUNK)
            want = CHUNK;
        size_t have = 0;
        // A byte left over from an odd-length read becomes the low byte of the next sample. A
        // stream that returns 5 bytes and then 3 yields 2 samples on each pass.
        if (odd >= 0)
            bytes[have++] = (uint8_t)odd;
        size_t got = stream_read(stream, bytes + have, want * 2 - have);
        // Only newly read bytes are hashed, so a carried byte enters the digest once.
        if (got > 0)
            sha1_update(&sha, bytes + have, got);
        have += got;
        size_t whole = have / 2;
        for (size_t k = 0; k < whole; k++)
            samples[k] = (uint16_t)(bytes[2 * k] | bytes[2 * k + 1] << 8);
        set_heights_from_samples(terrain, done, samples, whole);
        done += whole;
        odd = (have & 1) ? bytes[have - 1] : -1;
        // Stops at the end of the stream, or when a pass yields no whole sample. The caller learns
        // of any shortfall from the returned count.
        if (got == 0 || whole == 0)
            break;
    }
    // Missing samples count as 0, the low height.
    for (size_t k = done; k < points; k++)
        terrain->heights[k] = terrain->low_height;
    log_sample_digest(&sha);
    return done;
}

// Samples from "terrain.png", its edges repeated or cropped to the grid.
static void read_png_samples(Terrain *terrain, const std::string &track_path)
{
    // Rows and columns beyond the image repeat its last row or column, and extra ones are ignored.
    // A 10x10 image on a 17-point grid copies pixel column 9 into grid columns 9..16.
    std::string name = track_path + "terrain.png";
    uint16_t *pixels = nullptr;
    int width = 0, height = 0;
    int n = terrain->grid_size;
    Sha1 sha;
    sha1_init(&sha);
    // If the load fails or the image is empty, the grid is left flat at the low height and the
    // digest of no bytes is still logged. Nothing is reported, so read_heights still succeeds.
    if (!load_png_gray16(name.c_str(), &pixels, &width, &height) || !pixels || width <= 0 || height <= 0) {
        free_gray16(pixels);
        for (float &h : terrain->heights)
            h = terrain->low_height;
        log_sample_digest(&sha);
        return;
    }
    std::vector<uint16_t> row(n);
    std::vector<uint8_t> bytes((size_t)n * 2);
    for (int j = 0; j < n; j++) {
        const uint16_t *source = pixels + (size_t)(j < height ? j : height - 1) * width;
        for (int i = 0; i < n; i++) {
            uint16_t u = source[i < width ? i : width - 1];
            row[i] = u;
            // The bytes are rebuilt in little-endian order so that the digest has the same byte
            // order as the raw format.
            bytes[2 * i] = (uint8_t)u;
            bytes[2 * i + 1] = (uint8_t)(u >> 8);
        }
        sha1_update(&sha, bytes.data(), bytes.size());
        set_heights_from_samples(terrain, (size_t)j * n, row.data(), n);
    }
    free_gray16(pixels);
    log_sample_digest(&sha);
}

// Why a header cannot make a terrain the physics can ride, or null.
static const char *header_problem(int exponent, float spacing, float low, float high)
{
    // The returned strings are printf formats, and read_heights fills their conversions with the
    // matching limit. The order of the checks decides which problem is reported when several
    // apply.
    if (exponent < 0 || exponent > terrain_max_exponent)
        return "the size exponent is outside 0..%d";
    if (!std::isfinite(spacing) || spacing < TERRAIN_SPACING_MIN || spacing > TERRAIN_SPACING_MAX)
        return "the spacing is outside %g..%g ft";
    if (!std::isfinite(low) || !std::isfinite(high) || fabsf(low) > TERRAIN_HEIGHT_LIMIT ||
        fabsf(high) > TERRAIN_HEIGHT_LIMIT)
        return "a height is beyond +-%g ft";
    // NaN has already been refused, so this comparison is meaningful. Equal heights pass, giving a
    // flat terrain.
    if (high < low)
        return "the high height is below the low height";
    return nullptr;
}

// Freeing first releases the renderer's resources before the grid is replaced. On failure the
// terrain is either reset or allocated with heights at the low value.
bool read_terrain_heights(Terrain *terrain, const char *track_path)
{
    free_terrain(terrain);
    return read_heights(terrain, track_path);
}

static bool read_heights(Terrain *terrain, const std::string &track_path)
{
    // The header in terrain.hf gives the exponent, spacing and height range. The character right
    // after it chooses the source of the samples.
    std::string name = track_path + "terrain.hf";
    DataStream *stream = stream_open(name.c_str(), "r");
    if (!stream) {
        track_refuse("%.900s: missing", name.c_str());
        post_messagef("Can't open '%.950s'", name.c_str());
        return false;
    }
    int exponent = 0;
    float spacing = 0, low = 0, high = 0;
    // Under scanf rules the trailing space skips whitespace, so the next getc sees the first
    // character after the header.
    int fields = stream_scanf(stream, "%d %f %f %f ", &exponent, &spacing, &low, &high);
    if (fields < 4) {
        track_refuse("%.900s line 1: the header needs a size exponent, a spacing and two heights", name.c_str());
        post_message("Bad height field parameters");
        post_message("Error reading heights");
        stream_close(stream);
        return false;
    }
    // Checked before anything is allocated: a huge grid is refused at once,
    // and heights or spacings the physics cannot work with never reach it.
    if (const char *problem = header_problem(exponent, spacing, low, high)) {
        char reason[256];
        // The arguments are picked by the conversions the message holds. The "%g..%g" test must
        // come before the lone "%g" test, because the spacing message would also match the latter.
        if (strstr(problem, "%d"))
            snprintf(reason, sizeof reason, problem, terrain_max_exponent);
        else if (strstr(problem, "%g..%g"))
            snprintf(reason, sizeof reason, problem, (double)TERRAIN_SPACING_MIN, (double)TERRAIN_SPACING_MAX);
        else if (strstr(problem, "%g"))
            snprintf(reason, sizeof reason, problem, (double)TERRAIN_HEIGHT_LIMIT);
        else
            snprintf(reason, sizeof reason, "%s", problem);
        track_refuse("%.800s line 1: %s (read %d %g %g %g)", name.c_str(), reason, exponent, (double)spacing,
                     (double)low, (double)high);
        post_message("Bad height field parameters");
        post_message("Error reading heights");
        stream_close(stream);
        return false;
    }
    if (!terrain_allocate(terrain, exponent, spacing, low, high)) {
        post_message("Error reading heights");
        track_refuse("%.900s: no memory for the grid", name.c_str());
        stream_close(stream);
        return false;
    }
    bool ok = true;
    // Exactly one character is taken. A ':' means raw samples follow directly; any other character
    // is consumed, and terrain.png supplies the samples.
    if (stream_getc(stream) == ':') {
        size_t points = terrain->heights.size();
        size_t read = read_raw_samples(terrain, stream);
        if (read < points) {
            // A cut file would race on a terrain half of which is flat at the low height.
            track_refuse("%.800s: the samples end after %zu of %zu points (%d x %d)", name.c_str(), read, points,
                         terrain->grid_size, terrain->grid_size);
            post_message("Error reading heights");
            ok = false;
        }
    } else {
        // This path reports no failure: an unreadable PNG leaves the terrain flat.
        read_png_samples(terrain, track_path);
    }
    stream_close(stream);
    return ok;
}

// --- shading and shadows ---------------------------------------------------

static bool read_shading(Terrain *terrain, const std::string &track_path)
{
    // Shading is kept on a half scale. shadingx2.ppm is copied byte for byte, while shading.ppm is
    // halved, so a value of 201 there is stored as 100.
    bool doubled = true;
    std::string name = track_path + "shadingx2.ppm";
    DataStream *stream = stream_open(name.c_str(), "r");
    if (!stream) {
        doubled = false;
        name = track_path + "shading.ppm";
        stream = stream_open(name.c_str(), "r");
        if (!stream) {
            post_messagef("Can't open '%.950s'", name.c_str());
            return false;
        }
    }
    uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    bool ok = read_rgb_image(stream, &pixels, &width, &height);
    stream_close(stream);
    if (!ok || !pixels) {
        free_image_pixels(pixels);
        post_message("Error reading shading");
        return false;
    }
    int n = terrain->grid_size;
    // The image must match the grid exactly. Its pixels are freed before the size is reported.
    if (width != n || height != n) {
        free_image_pixels(pixels);
        char line[128];
        snprintf(line, sizeof line, "Bad shading dimensions (%dx%d)", width, height);
        post_message(line);
        return false;
    }
    size_t count = (size_t)n * n * 3;
    if (doubled) {
        memcpy(terrain->shading.data(), pixels, count);
    } else {
        for (size_t k = 0; k < count; k++)
            terrain->shading[k] = pixels[k] >> 1;
    }
    free_image_pixels(pixels);
    return true;
}

static bool read_shadows(Terrain *terrain, const std::string &track_path)
{
    // Without shadows.pgm the shadow array keeps the zeros from terrain_allocate, meaning fully
    // lit.
    std::string name = track_path + "shadows.pgm";
    DataStream *stream = stream_open(name.c_str(), "r");
    if (!stream)
        return true;  // optional: everything lit
    uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    bool ok = read_pgm(stream, &pixels, &width, &height);
    stream_close(stream);
    if (!ok || !pixels) {
        free_image_pixels(pixels);
        post_message("Error reading shadows");
        return false;
    }
    int n = terrain->grid_size;
    if (width != n || height != n) {
        free_image_pixels(pixels);
        vark_log("Bad shadow dimensions (%dx%d)\n", width, height);
        // A size mismatch fails the load but goes only to the log, not to the message list.
        return false;
    }
    size_t count = (size_t)n * n;
    for (size_t k = 0; k < count; k++)
        terrain->shadow[k] = (uint8_t)(255 - pixels[k]);
    free_image_pixels(pixels);
    return true;
}

// --- surfaces ----------------------------------------------------------------

static bool read_surfaces(Terrain *terrain, const std::string &track_path, SurfaceTextureMode mode)
{
    // tileinfo takes precedence, and texturelist is read only when tileinfo cannot be opened. In
    // either case the tilemap must open, and once it is read this returns true.
    std::string name = track_path + "tileinfo";
    DataStream *stream = stream_open(name.c_str(), "r");
    bool ok;
    if (stream) {
        ok = read_tileinfo(terrain, stream, mode);
    } else {
        name = track_path + "texturelist";
        stream = stream_open(name.c_str(), "r");
        if (!stream) {
            post_messagef("Can't open '%.950s'", name.c_str());
            return false;
        }
        ok = read_texturelist(terrain, stream, mode);
    }
    stream_close(stream);
    if (!ok) {
        post_message("Error reading tileinfo");
        return false;
    }
    // The ground tile textures of the renderer are made here once it exists.
    name = track_path + "tilemap";
    stream = stream_open(name.c_str(), "r");
    if (!stream) {
        post_messagef("Can't open '%.950s'", name.c_str());
        return false;
    }
    read_tilemap(terrain, stream);
    stream_close(stream);
    return true;
}

int load_terrain(Terrain *terrain, const char *track_path, int texture_method)
{
    // Heights come first, because later readers check image sizes against grid_size. Then come LOD
    // setup, the renderer's choice of composition kind, shading and shadows, surfaces, the normal
    // map, renderer textures and decals. Any failure before decals frees everything and returns 0;
    // the decal step does not change the returned 1.
    reset_terrain(terrain);
    std::string path = track_path;
    if (!read_heights(terrain, path)) {
        free_terrain(terrain);
        return 0;
    }
    init_terrain_lod(*terrain, render_settings.terrain_detail);
    terrain->lod.first_level = render_settings.ground_texture_reduction;
    // The renderer picks the composition kind and the normal-map flag. Without
    // it nothing is composed: textures are only needed as images in memory
    // when the "Software" method is asked for.
    if (ground_render_hooks.choose_kind)
        ground_render_hooks.choose_kind(*terrain, texture_method);
    // A composition kind set by the renderer wins. With kind 0 the requested method decides, and
    // GL textures are used only when graphics_ops can upload. For example, kind 0, a non-software
    // method and no uploads give SURFACE_TEXTURES_NONE.
    SurfaceTextureMode mode = SURFACE_TEXTURES_NONE;
    if (terrain->composition_kind == TEXTURE_METHOD_SOFTWARE)
        mode = SURFACE_TEXTURES_IMAGE;
    else if (terrain->composition_kind != 0)
        mode = SURFACE_TEXTURES_GL;
    else if (texture_method == TEXTURE_METHOD_SOFTWARE)
        mode = SURFACE_TEXTURES_IMAGE;
    else if (graphics_ops.uploads)
        mode = SURFACE_TEXTURES_GL;

    if (!read_shading(terrain, path) || !read_shadows(terrain, path)) {
        free_terrain(terrain);
        return 0;
    }
    if (debug_level)
        vark_log("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)texture_memory);
    if (!read_surfaces(terrain, path, mode)) {
        free_terrain(terrain);
        return 0;
    }
    if (debug_level)
        vark_log("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)texture_memory);
    // The normal map is sized only here, after shadows are read, because its middle byte copies
    // the inverted shadow. It has the shading's size of three bytes per point, which is the size
    // terrain_relight_normals requires.
    if (terrain->normal_map_flag) {
        terrain->normal_map.assign(terrain->shading.size(), 0);
        int last = terrain->grid_size - 1;
        terrain_relight_normals(terrain, 0, 0, last, last);
    }
    if (ground_render_hooks.make_textures)
        ground_render_hooks.make_textures(*terrain);
    if (debug_level)
        vark_log("%lu bytes texture memory used after low detail ground textures\n",
                 (unsigned long)texture_memory);
    read_decals(terrain, track_path, mode);
    return 1;
}

// --- queries -------------------------------------------------------------------

float terrain_height_at(const Terrain *terrain, float x, float z)
{
    // Converts x and z to grid units. (gi, gj) is the cell's lower corner and fu, fv the position
    // within it. Indices are clamped, so points off the grid take the edge heights.
    float u = clamp_coord(x * terrain->inverse_spacing);
    float v = clamp_coord(z * terrain->inverse_spacing);
    float fi = floorf(u), fj = floorf(v);
    int gi = (int)fi, gj = (int)fj;
    float fu = u - fi, fv = v - fj;
    int n = terrain->grid_size, last = n - 1;
    int i0 = clamp_index(gi, last), i1 = clamp_index(gi + 1, last);
    const float *h = terrain->heights.data();
    const float *row0 = h + (size_t)clamp_index(gj, last) * n;
    const float *row1 = h + (size_t)clamp_index(gj + 1, last) * n;
    // Both triangle choices are made with selects rather than jumps: the
    // queries of a simulation step land on either side at random.
    bool same = ((gi ^ gj) & 1) == 0;
    int a = same ? i1 : i0, b = same ? i0 : i1;
    float wu = same ? 1 - fu : fu;
    // Beyond the diagonal, the base corner becomes the opposite one, the rows swap and both
    // weights become one minus themselves.
    bool second = wu + fv > 1;
    int p = second ? b : a, q = second ? a : b;
    const float *r0 = second ? row1 : row0, *r1 = second ? row0 : row1;
    float wz = second ? 1 - fv : fv;
    wu = second ? 1 - wu : wu;
    float h0 = r0[p];
    return h0 + wu * (r0[q] - h0) + wz * (r1[p] - h0);
}

void terrain_normal_at(const Terrain *terrain, float x, float z, float normal[3])
{
    // Chooses the same triangle as terrain_height_at, but passes unclamped indices to
    // terrain_grid_height.
    float u = clamp_coord(x * terrain->inverse_spacing);
    float v = clamp_coord(z * terrain->inverse_spacing);
    float fi = floorf(u), fj = floorf(v);
    int gi = (int)fi, gj = (int)fj;
    float fu = u - fi, fv = v - fj;
    int a, b, j0, j1;
    float wu;
    if (((gi ^ gj) & 1) == 0) {
        a = gi + 1, b = gi, wu = 1 - fu;
    } else {
        a = gi, b = gi + 1, wu = fu;
    }
    int p, q;
    if (wu + fv <= 1) {
        p = a, q = b, j0 = gj, j1 = gj + 1;
    } else {
        p = b, q = a, j0 = gj + 1, j1 = gj;
    }
    float s = terrain->spacing;
    float h0 = terrain_grid_height(terrain, p, j0);
    // Edges from (p, j0) along x to (q, j0) and along z to (p, j1).
    float ex = (float)(q - p) * s, ey = terrain_grid_height(terrain, q, j0) - h0;
    float fy = terrain_grid_height(terrain, p, j1) - h0, fz = (float)(j1 - j0) * s;
    // This is the cross product of the x edge and the z edge. Its length is not normalised: y
    // always has magnitude spacing squared, so spacing 2 gives y = 4 after the flip.
    float nx = ey * fz, ny = -ex * fz, nz = ex * fy;
    // Flips the vector so that it points up whichever way the edges ran.
    if (ny < 0)
        nx = -nx, ny = -ny, nz = -nz;
    normal[0] = nx;
    normal[1] = ny;
    normal[2] = nz;
}

static inline void normalise(float v[3])
{
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left as it is.
    if (length > 0) {
        float k = 1.0f / length;
        v[0] *= k, v[1] *= k, v[2] *= k;
    }
}

void terrain_vertex_normal(const Terrain *terrain, int i, int j, float normal[3])
{
    // Sums the unit normals of the eight triangles fanned around (i, j) by its neighbours, taken
    // in ring order, then normalises the sum, so each triangle counts equally whatever its area.
    // The product e2×e1 in this order points up: on a flat grid its y is spacing squared before
    // normalising.
    static const int around[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    float s = terrain->spacing;
    float kx = (float)i * s, ky = terrain_grid_height(terrain, i, j), kz = (float)j * s;
    float edge[8][3];
    for (int k = 0; k < 8; k++) {
        int di = around[k][0], dj = around[k][1];
        edge[k][0] = (float)(i + di) * s - kx;
        edge[k][1] = terrain_grid_height(terrain, i + di, j + dj) - ky;
        edge[k][2] = (float)(j + dj) * s - kz;
    }
    float sum[3] = {0, 0, 0};
    for (int k = 0; k < 8; k++) {
        const float *e1 = edge[k], *e2 = edge[(k + 1) & 7];
        float c[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
        normalise(c);
        sum[0] += c[0], sum[1] += c[1], sum[2] += c[2];
    }
    normalise(sum);
    normal[0] = sum[0], normal[1] = sum[1], normal[2] = sum[2];
}

static inline uint8_t normal_byte(float v)
{
    // Maps -1..1 onto 1..255, with 128 for zero and truncation toward zero. 0.5 gives 63+128 =
    // 191, and -1 gives 1.
    int k = (int)(v * 127);
    k = k < -127 ? -127 : (k > 127 ? 127 : k);
    return (uint8_t)(k + 128);
}

static void clamp_rectangle(const Terrain *terrain, int *i0, int *j0, int *i1, int *j1)
{
    // Corners are clamped but not reordered, so i0 > i1 leaves the callers' loops empty.
    int last = terrain->grid_size - 1;
    *i0 = clamp_index(*i0, last), *j0 = clamp_index(*j0, last);
    *i1 = clamp_index(*i1, last), *j1 = clamp_index(*j1, last);
}

void terrain_relight_normals(Terrain *terrain, int i0, int j0, int i1, int j1)
{
    // Does nothing unless the normal map has three bytes per point, which load_terrain sets up
    // only when the renderer raises normal_map_flag. Each point stores the normal's x and z as
    // bytes, with the inverted shadow in the middle byte.
    if (terrain->normal_map.size() != (size_t)terrain->grid_size * terrain->grid_size * 3)
        return;
    clamp_rectangle(terrain, &i0, &j0, &i1, &j1);
    int n = terrain->grid_size;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            size_t k = (size_t)j * n + i;
            float normal[3];
            terrain_vertex_normal(terrain, i, j, normal);
            uint8_t *out = &terrain->normal_map[k * 3];
            out[0] = normal_byte(normal[0]);
            out[1] = (uint8_t)(255 - terrain->shadow[k]);
            out[2] = normal_byte(normal[2]);
        }
    }
}

void terrain_relight(Terrain *terrain, int i0, int j0, int i1, int j1)
{
    // Recomputes shading inside the clamped rectangle from track.lighting. The clamped cosine
    // between normal and sun is reduced by the shadow, and each channel becomes sun colour times
    // that plus ambient, halved and scaled to 255. With sun colour 1, ambient 0.2, a normal facing
    // the sun and no shadow, this gives 1.2*0.5*255 = 153, on the half scale read_shading stores.
    if (terrain->grid_size <= 0)
        return;
    clamp_rectangle(terrain, &i0, &j0, &i1, &j1);
    const Lighting &light = track.lighting;
    int n = terrain->grid_size;
    bool with_normals = terrain->normal_map.size() == (size_t)n * n * 3;
    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            size_t k = (size_t)j * n + i;
            float normal[3];
            terrain_vertex_normal(terrain, i, j, normal);
            float w = normal[0] * light.sun_vector[0] + normal[1] * light.sun_vector[1] +
                      normal[2] * light.sun_vector[2];
            w = w < 0 ? 0 : (w > 1 ? 1 : w);
            float c = w * (1 - terrain->shadow[k] * (1.0f / 255));
            for (int ch = 0; ch < 3; ch++) {
                float value = (light.sun_colour[ch] * c + light.ambient[ch]) * 0.5f * 255;
                int byte = value >= 255 ? 255 : (value > 0 ? (int)value : 0);
                terrain->shading[k * 3 + ch] = (uint8_t)byte;
            }
            if (with_normals) {
                uint8_t *out = &terrain->normal_map[k * 3];
                out[0] = normal_byte(normal[0]);
                out[1] = (uint8_t)(255 - terrain->shadow[k]);
                out[2] = normal_byte(normal[2]);
            }
        }
    }
    // The renderer rebuilds whatever it derived from the rectangle's heights and shading.
    mark_ground_dirty(*terrain, i0, j0, i1, j1);
}

void terrain_stamp(Terrain *terrain, float x, float z, float radius, float amount)
{
    // Raises points near (x, z), or lowers them when amount is negative, by amount times the
    // falloff 2t³-3t²+1, where t is distance over radius. The full amount applies at the centre,
    // half at t = 0.5 and none at the rim, so with amount 4 a point half a radius away rises by 2.
    if (amount == 0 || terrain->grid_size <= 0)
        return;
    float inv = terrain->inverse_spacing;
    float r = radius * inv;
    float u = clamp_coord(x * inv), v = clamp_coord(z * inv);
    int64_t gi = (int64_t)floorf(u), gj = (int64_t)floorf(v);
    // Bounds in 64 bits: a huge radius only widens the square, which is cut
    // to the grid below anyway.
    float half_f = r > 0 ? ceilf(r) : 0;
    int64_t half = std::isfinite(half_f) && half_f < 2.0e9f ? (int64_t)half_f : (int64_t)2000000000;
    // The square spans ceil(r) points on each side of the cell corner gi, gj, enough to cover
    // every point within r.
    int64_t lo_i = gi - half + 1, hi_i = gi + half, lo_j = gj - half + 1, hi_j = gj + half;
    int n = terrain->grid_size;
    int64_t from_i = lo_i < 0 ? 0 : lo_i, to_i = hi_i > n - 1 ? n - 1 : hi_i;
    int64_t from_j = lo_j < 0 ? 0 : lo_j, to_j = hi_j > n - 1 ? n - 1 : hi_j;
    // With deformation_lock set no height changes, but the square is still relit and the counter
    // still advances.
    if (!terrain->deformation_lock) {
        for (int64_t j = from_j; j <= to_j; j++) {
            for (int64_t i = from_i; i <= to_i; i++) {
                float du = u - (float)i, dv = v - (float)j;
                float d = sqrtf(du * du + dv * dv);
                float weight = 0;
                // Points outside the radius keep weight 0, yet they are still rewritten and still
                // set modified.
                if (!(d > r)) {
                    float t = d / r;
                    weight = 2 * t * t * t - 3 * t * t + 1;
                }
                float &h = terrain->heights[(size_t)j * n + i];
                float value = h + amount * weight;
                h = value;
                terrain->modified = 3;
                // The stored range only grows here, so low..high still bounds every height.
                // write_terrain_heights later tightens it.
                if (value > terrain->high_height)
                    terrain->high_height = value;
                if (value < terrain->low_height)
                    terrain->low_height = value;
            }
        }
    }
    // Narrowed back to int for terrain_relight, which then clamps to the grid.
    auto to_int = [](int64_t k) { return (int)(k < -2000000000 ? -2000000000 : (k > 2000000000 ? 2000000000 : k)); };
    terrain_relight(terrain, to_int(lo_i), to_int(lo_j), to_int(hi_i), to_int(hi_j));
    terrain->change_counter++;
}

// --- editor writers --------------------------------------------------------------

bool write_terrain_heights(Terrain *terrain, const char *track_path)
{
    // Recomputes low and high from the heights and stores them in the terrain. terrain.hf gets the
    // header alone, with no ':', so a later load reads terrain.png.
    if (terrain->heights.empty())
        return false;
    float low = terrain->heights[0], high = terrain->heights[0];
    for (float h : terrain->heights) {
        low = h < low ? h : low;
        high = h > high ? h : high;
    }
    terrain->low_height = low;
    terrain->high_height = high;
    std::string name = std::string(track_path) + "terrain.hf";
    DataStream *stream = stream_open(name.c_str(), "w");
    if (!stream) {
        post_messagef("Can't open '%.950s'", name.c_str());
        return false;
    }
    stream_printf(stream, "%d %f %f %f\n", terrain->size_exponent, terrain->spacing, low, high);
    stream_close(stream);
    int n = terrain->grid_size;
    std::vector<uint16_t> samples((size_t)n * n);
    // A flat terrain has no range to scale by: every sample is 0.
    double range = (double)high - low;
    for (size_t k = 0; k < samples.size(); k++) {
        double u = range > 0 ? (terrain->heights[k] - low) / range * 65535 + 0.5 : 0;
        samples[k] = (uint16_t)(u >= 65535 ? 65535 : (u > 0 ? (int)u : 0));
    }
    name = std::string(track_path) + "terrain.png";
    return write_png_gray16(name.c_str(), samples.data(), n, n);
}

static bool write_ppm(const std::string &name, const Terrain *terrain, bool doubled)
{
    // Writes a binary P6 image of the whole shading array.
    DataStream *stream = stream_open(name.c_str(), "w");
    if (!stream) {
        post_messagef("Can't open '%.950s'", name.c_str());
        return false;
    }
    int n = terrain->grid_size;
    stream_printf(stream, "P6\n%d %d\n255\n", n, n);
    bool ok = true;
    if (doubled) {
        std::vector<uint8_t> bytes(terrain->shading.size());
        for (size_t k = 0; k < bytes.size(); k++)
            bytes[k] = terrain->shading[k] >= 128 ? 255 : (uint8_t)(terrain->shading[k] * 2);
        ok = stream_write(stream, bytes.data(), bytes.size()) == bytes.size();
    } else {
        ok = stream_write(stream, terrain->shading.data(), terrain->shading.size()) == terrain->shading.size();
    }
    stream_close(stream);
    return ok;
}

bool write_terrain_shading(const Terrain *terrain, const char *track_path)
{
    // Writes both forms: the stored half-scale bytes to shadingx2.ppm and the doubled bytes to
    // shading.ppm. Both writes are attempted, and the result is true only if both succeed.
    if (terrain->shading.empty())
        return false;
    bool ok = write_ppm(std::string(track_path) + "shadingx2.ppm", terrain, false);
    return write_ppm(std::string(track_path) + "shading.ppm", terrain, true) && ok;
}
