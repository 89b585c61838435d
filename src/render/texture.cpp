// Texture upload, the texture cache and animated textures over the CPU-side
// image readers of data/image.
#include "render/texture.h"

#include <cstdlib>
#include <cstring>

#include <GL/gl.h>

#include "data/image_local.h"
#include "data/render_settings.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "render/font.h"
#include "render/renderer.h"

// Per process: cache entries and animations in loading order.
static std::vector<TextureCacheEntry> textures;
static std::vector<TextureAnimation> animations;
// Nesting depth of load_texture calls made while following link files; it is compared with
// MAX_LINK_DEPTH before another link is followed and restored after each one returns.
static int link_depth;

const std::vector<TextureCacheEntry> &texture_cache()
{
    return textures;
}

const std::vector<TextureAnimation> &texture_animations()
{
    return animations;
}

// Four channels give GL_RGBA and three give GL_RGB; any other count, including two, is given
// GL_LUMINANCE.
static GLenum pixel_format(int channels)
{
    return channels == 4 ? GL_RGBA : channels == 3 ? GL_RGB : GL_LUMINANCE;
}

// Sets a wrap mode; false when the driver rejects clamp-to-edge.
static bool set_wrap(GLenum axis, bool repeat)
{
    // Drains errors left by earlier GL calls, so the check after glTexParameteri sees only that
    // call's error.
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexParameteri(GL_TEXTURE_2D, axis, repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    // A repeat mode is never checked. When the driver rejects clamp-to-edge, the older GL_CLAMP is
    // set instead and false is returned.
    if (repeat || glGetError() == GL_NO_ERROR)
        return true;
    glTexParameteri(GL_TEXTURE_2D, axis, GL_CLAMP);
    return false;
}

static unsigned upload_levels(const uint8_t *pixels, int width, int height, int channels, int flags,
                              int64_t *memory)
{
    // Returns 0 without creating a texture when there are no pixels, a size below 1, or a channel
    // count outside 1..4.
    if (!pixels || width < 1 || height < 1 || channels < 1 || channels > 4)
        return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id)
        return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    bool edge_s = set_wrap(GL_TEXTURE_WRAP_S, flags & TEXTURE_REPEAT_H);
    bool edge_t = set_wrap(GL_TEXTURE_WRAP_T, flags & TEXTURE_REPEAT_V);
    // Filtering is linear only when both wrap modes were accepted, and nearest otherwise. With
    // mipmaps, the nearest level is chosen in both cases.
    bool edge = edge_s && edge_t;
    bool mipmaps = !(flags & TEXTURE_NO_MIPMAPS);
    GLint minify = edge ? (mipmaps ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR)
                        : (mipmaps ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minify);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4];
    // GL_CLAMP can sample the border, so the border gets a colour computed from the image itself.
    texture_border_colour(pixels, width, height, channels, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // Compression needs the flag, a GL major version of 2 or more, and three or four channels.
    // One- and two-channel images always upload uncompressed.
    bool compress = (flags & TEXTURE_COMPRESS) && renderer_info.version_major >= 2 && channels >= 3;
    GLint internal = compress ? (channels == 4 ? GL_COMPRESSED_RGBA : GL_COMPRESSED_RGB) : (GLint)pixel_format(channels);
    // Rows are read without padding, so a 3-channel image 5 pixels wide is read as 15-byte rows.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The buffer holds the whole mip chain level after level, and mip_level_offset finds where
    // each level starts. Each dimension halves down to 1, so 8x2 uploads as 8x2, 4x1, 2x1 and 1x1.
    int levels = mipmaps ? mip_level_count(width, height) : 1;
    int w = width, h = height;
    int64_t used = 0;
    for (int level = 0; level < levels; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, pixel_format(channels), GL_UNSIGNED_BYTE,
                     pixels + mip_level_offset(width, height, channels, level));
        // The count uses the driver's size for a level it actually compressed, and w*h*channels
        // bytes otherwise.
        GLint compressed = 0;
        if (compress)
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED, &compressed);
        if (compressed) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &size);
            used += size;
        } else {
            used += (int64_t)w * h * channels;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // upload_texture passes no counter, so those uploads are not added to any memory total.
    if (memory)
        *memory += used;
    return id;
}

unsigned upload_texture(const uint8_t *pixels, int width, int height, int channels, int flags)
{
    return upload_levels(pixels, width, height, channels, flags, nullptr);
}

unsigned upload_image(DecodedImage *image, const char *name, int drop, int flags, int64_t *memory)
{
    // A failed resample returns 0 before anything is uploaded. The detail drop removes levels from
    // the CPU copy before the upload.
    if (!resample_to_power_of_two(image, name))
        return 0;
    drop_mip_levels(image, drop);
    return upload_levels(image->pixels, image->width, image->height, image->channels, flags, memory);
}

// Uploads every image of a sequence in the same way, the first one shown.
static unsigned upload_animation(ImageFile *file, const char *name, int drop, int flags, int64_t *memory)
{
    ImageSequence &sequence = file->sequence;
    for (size_t i = 0; i < sequence.images.size(); i++) {
        DecodedImage &image = sequence.images[i];
        // One warning per file is enough.
        if (!resample_to_power_of_two(&image, name, i == 0))
            return 0;
        drop_mip_levels(&image, drop);
    }
    // Only the image the sequence shows first goes to GL. update_animations later rewrites the
    // texels of this same texture id.
    int first = sequence.sequence[0];
    const DecodedImage &shown = sequence.images[(size_t)first];
    unsigned id = upload_levels(shown.pixels, shown.width, shown.height, shown.channels, flags, memory);
    if (!id)
        return 0;
    // The images are moved into the animation record, and the file's sequence is set to an empty
    // one before load_texture calls free_image_file.
    TextureAnimation animation = {id, first, 0, false, ImageSequence()};
    animation.sequence = std::move(sequence);
    sequence = ImageSequence();
    animations.push_back(std::move(animation));
    return id;
}

// Resolves the requested name through the detail-drop suffix and the link table, then looks it up
// in the cache by name. Only on a miss does it read the file and upload according to the file's
// kind.
unsigned load_texture(const char *requested)
{
    if (!requested)
        return 0;
    int drop = 0;
    std::string name = detail_drop_for(requested, &drop);
    if (const char *target = find_link_target(name.c_str()))
        name = target;

    std::vector<const char *> names;
    names.reserve(textures.size());
    for (const TextureCacheEntry &entry : textures)
        names.push_back(entry.name.c_str());
    int found = find_cached_name(names, name.c_str());
    if (found >= 0) {
        TextureCacheEntry &entry = textures[(size_t)found];
        // Generation 0 entries are never retagged. An entry from an older generation joins the
        // current one and its bytes are counted again, so purge_textures keeps it.
        if (entry.generation != 0 && entry.generation != load_generation) {
            entry.generation = load_generation;
            texture_memory += entry.memory;
        }
        return entry.id;
    }

    ImageFile file;
    ImageFileKind kind = read_image_file(name.c_str(), &file);
    int flags = texture_repeat_flags(name.c_str());
    int64_t memory = 0;
    unsigned id = 0;
    std::string options;
    switch (kind) {
    // A missing file is reported only when debug_level is above 0. A bad file returns 0 silently.
    case IMAGE_FILE_MISSING:
        if (debug_level > 0)
            post_messagef("Can't open texture \"%.900s\"", name.c_str());
        return 0;
    case IMAGE_FILE_BAD:
        return 0;
    case IMAGE_FILE_LINK: {
        if (link_depth >= MAX_LINK_DEPTH) {
            post_messagef("Too many links following '%.900s'", name.c_str());
            return 0;
        }
        // Recorded first so that a link leading back here ends at the white texture.
        set_link_target(name.c_str(), link_cycle_texture);
        link_depth++;
        id = load_texture(file.link_target.c_str());
        link_depth--;
        // After success, the link points at the name the target was cached under, so the next
        // request for this name resolves straight to that cache entry.
        const char *loaded = id ? texture_name(id) : nullptr;
        if (loaded)
            set_link_target(name.c_str(), std::string(loaded).c_str());
        else
            remove_link(name.c_str());
        free_image_file(&file);
        return id;
    }
    case IMAGE_FILE_SEQUENCE:
        id = upload_animation(&file, name.c_str(), drop, flags, &memory);
        break;
    case IMAGE_FILE_IMAGE:
        // Only PNG images may receive the compression flag, which depends on the image's options
        // and the render setting.
        prepare_mip_chain(&file.image, name.c_str());
        if (file.from_png)
            flags |= texture_compress_flag(file.image.options, render_settings.texture_compression);
        // The options are copied before the upload so that texture_options can return them later.
        options = file.image.options;
        id = upload_image(&file.image, name.c_str(), drop, flags, &memory);
        break;
    }
    free_image_file(&file);
    if (!id)
        return 0;
    // Only a successful upload enters the cache, under the resolved name, and adds its bytes to
    // texture_memory.
    textures.push_back(TextureCacheEntry{id, load_generation, memory, options, name});
    texture_memory += memory;
    return id;
}

static const TextureCacheEntry *find_texture(unsigned id)
{
    // Linear search in loading order; the first entry with the id wins.
    for (const TextureCacheEntry &entry : textures)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

const char *texture_name(unsigned id)
{
    const TextureCacheEntry *entry = find_texture(id);
    return entry ? entry->name.c_str() : nullptr;
}

const char *texture_options(unsigned id)
{
    const TextureCacheEntry *entry = find_texture(id);
    // An unknown id gives an empty string, not null.
    return entry ? entry->options.c_str() : "";
}

void update_animations(int time)
{
    for (TextureAnimation &animation : animations) {
        if (animation.paused)
            continue;
        // The upload happens only when the time moves the sequence to a different image, so a
        // still frame costs nothing per call.
        int index = animation_image_index(&animation.sequence, animation.start, time);
        if (index == animation.shown)
            continue;
        animation.shown = index;
        const DecodedImage &image = animation.sequence.images[(size_t)index];
        // Every mip level is rewritten in place with glTexSubImage2D, which needs each image no
        // larger than the first upload. The texture is left bound.
        glBindTexture(GL_TEXTURE_2D, animation.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        int levels = mip_level_count(image.width, image.height);
        int w = image.width, h = image.height;
        for (int level = 0; level < levels; level++) {
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, pixel_format(image.channels), GL_UNSIGNED_BYTE,
                            image.pixels + mip_level_offset(image.width, image.height, image.channels, level));
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
}

void restart_animation(unsigned id, int time)
{
    // Every animation with this id restarts and is unpaused; an unknown id changes nothing.
    for (TextureAnimation &animation : animations) {
        if (animation.id == id) {
            animation.start = time;
            animation.paused = false;
        }
    }
}

void pause_animation(unsigned id)
{
    for (TextureAnimation &animation : animations)
        if (animation.id == id)
            animation.paused = true;
}

void purge_textures()
{
    // Compacts the cache in place, keeping loading order. For example, with load_generation 5,
    // entries of generations 0, 4 and 5 become 0 and 5, and the generation 4 texture is deleted.
    size_t kept = 0;
    for (size_t i = 0; i < textures.size(); i++) {
        TextureCacheEntry &entry = textures[i];
        if (entry.generation != 0 && entry.generation != load_generation) {
            if (debug_level > 0)
                post_messagef("deleting tid %d (%.900s)", (int)entry.id, entry.name.c_str());
            glDeleteTextures(1, &entry.id);
            continue;
        }
        if (kept != i)
            textures[kept] = std::move(entry);
        kept++;
    }
    textures.resize(kept);

    // This pass runs after the textures pass, so find_texture sees only survivors and an animation
    // goes with its texture.
    kept = 0;
    for (size_t i = 0; i < animations.size(); i++) {
        TextureAnimation &animation = animations[i];
        if (!find_texture(animation.id)) {
            if (debug_level > 0)
                post_messagef("deleting anim %d for tid %d", (int)i, (int)animation.id);
            free_image_sequence(&animation.sequence);
            continue;
        }
        if (kept != i)
            animations[kept] = std::move(animation);
        kept++;
    }
    animations.resize(kept);
    purge_images();
}

void free_textures()
{
    for (TextureCacheEntry &entry : textures)
        glDeleteTextures(1, &entry.id);
    textures.clear();
    for (TextureAnimation &animation : animations)
        free_image_sequence(&animation.sequence);
    animations.clear();
    free_image_cache();
    // Everything counted is gone, so the memory total starts again from 0.
    texture_memory = 0;
}

unsigned make_plate_texture(const char *text, int width, int height, const uint8_t foreground[3],
                            const uint8_t background[3])
{
    uint8_t *pixels = new_plate_canvas(width, height);
    // A failed canvas returns 0 before any text is drawn.
    if (!pixels)
        return 0;
    render_text_to_image(pixels, width, height, 1, 1, 1, 1, text ? text : "");
    finish_plate_image(pixels, width, height, foreground, background);
    // Four channels with flags 0 give clamp-to-edge with mipmaps. The id is never in the cache, so
    // texture_name returns null for it and purge_textures never deletes it.
    unsigned id = upload_texture(pixels, width, height, 4, 0);
    free_image_pixels(pixels);
    return id;
}

void free_plate_texture(unsigned id)
{
    // Copied into a GLuint because glDeleteTextures takes a pointer to GL names.
    GLuint name = id;
    glDeleteTextures(1, &name);
}
