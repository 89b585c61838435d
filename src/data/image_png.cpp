// PNG through libpng over data streams: colour images with their text
// chunks, 16-bit grey height images, and the RGB and 16-bit grey writers.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/image.h"
#include "data/image_local.h"
#include "data/stream.h"
#include "platform/log.h"

// The ".info" file beside an image is option text, never a big file.
static const size_t INFO_MAX_BYTES = (size_t)1 << 20;
// Also caps the rest of the file after its signature at 512 MiB in png_slurp; a larger file fails
// before libpng is created.
static const size_t PNG_CHUNK_MAX_BYTES = (size_t)1 << 20;
static const size_t PNG_FILE_MAX_BYTES = (size_t)512 << 20;

// Everything a read owns lives here, outside the frame that calls setjmp,
// so that a longjmp from libpng can release it.
struct PngRead {
    // The libpng read state, made in png_begin_read and destroyed together in png_end_read;
    // end_info receives the chunks that follow the image data.
    png_structp png;
    png_infop info;
    png_infop end_info;
    uint8_t *rows;        // level 0 as it arrives (grown with realloc)
    // Bytes allocated at rows; zero until png_read_rows first grows it.
    size_t capacity;
    // Set by the caller after png_begin_read, whose memset clears it; the grey reader leaves it
    // null so no text is gathered.
    std::string *text;    // joined text chunks, or null when not wanted
};

// The file after its signature, read whole before libpng sees it so that
// every chunk length can be checked against the bytes really there: libpng
// allocates (and clears) what a chunk header claims before reading it.
struct PngBytes {
    std::string bytes;
    // Next unread byte of `bytes`; only png_memory_read advances it, so it never passes
    // bytes.size() and the subtraction there cannot wrap.
    size_t position;
};

// The libpng read callback over the slurped bytes: running short raises png_error, which reaches
// png_fail and longjmps to the setjmp of the read in progress.
static void png_memory_read(png_structp png, png_bytep data, size_t length)
{
    PngBytes *source = (PngBytes *)png_get_io_ptr(png);
    if (source->bytes.size() - source->position < length)
        png_error(png, "Truncated PNG data");
    memcpy(data, source->bytes.data() + source->position, length);
    source->position += length;
}

// Chunk lengths are stored most significant byte first: bytes 00 00 01 0A give 266.
static uint32_t big_endian32(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Reads the stream to its end (growing only as data arrives) and checks that
// the chunks up to IEND fit in it.
static bool png_slurp(DataStream *stream, PngBytes *source)
{
    source->position = 0;
    // A false return is reported as too large; the stream's bytes then belong to nothing else and
    // are dropped with `source`.
    if (!stream_read_rest(stream, PNG_FILE_MAX_BYTES, &source->bytes)) {
        set_image_error("PNG file too large");
        return false;
    }
    const uint8_t *data = (const uint8_t *)source->bytes.data();
    size_t size = source->bytes.size(), at = 0;
    // Each chunk is 4 length bytes, 4 type bytes, `length` data bytes and a 4-byte CRC, so the
    // next one starts 12 + length later: an IHDR of length 13 at 0 puts the next chunk at 25.
    for (;;) {
        if (size - at < 8) {
            set_image_error("Truncated PNG data");
            return false;
        }
        uint32_t length = big_endian32(data + at);
        // The data and CRC must fit after the 8 header bytes; `size - at - 8` cannot wrap because
        // at least 8 bytes remain here. Lengths above 2^31 - 1 are refused outright.
        if (length > 0x7fffffffu || (size_t)length + 4 > size - at - 8) {
            set_image_error("Truncated PNG data");
            return false;
        }
        // Success needs an IEND chunk; bytes after it are not walked.
        if (!memcmp(data + at + 4, "IEND", 4))
            return true;
        at += 12 + (size_t)length;
    }
}

// A short write raises png_error, so png_fail longjmps back into png_write_rows and the write
// reports false.
static void png_stream_write(png_structp png, png_bytep data, size_t length)
{
    DataStream *stream = (DataStream *)png_get_io_ptr(png);
    if (stream_write(stream, data, length) != length)
        png_error(png, "Write error");
}

static void png_stream_flush(png_structp png)
{
    DataStream *stream = (DataStream *)png_get_io_ptr(png);
    stream_flush(stream);
}

// libpng's error handler must not return; the message is kept for last_image_error before jumping
// back to the caller's setjmp.
static void png_fail(png_structp png, png_const_charp message)
{
    set_image_error("PNG error: %s", message);
    png_longjmp(png, 1);
}

// Warnings never fail a read; they are only logged at debug levels above 1.
static void png_warn(png_structp, png_const_charp message)
{
    if (debug_level > 1)
        vark_log("PNG warning: %s\n", message);
}

// On true the caller owns r and must end with png_end_read; on false nothing in r needs freeing.
// png_set_sig_bytes tells libpng the 8 signature bytes were consumed here.
static bool png_begin_read(PngRead *r, DataStream *stream, PngBytes *source)
{
    // Clears every field before any early return, so rows starts null and capacity 0.
    memset(r, 0, sizeof *r);
    png_byte signature[8];
    if (stream_read(stream, signature, 8) != 8 || png_sig_cmp(signature, 0, 8)) {
        set_image_error("Not a PNG file");
        return false;
    }
    if (!png_slurp(stream, source))
        return false;
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    if (!r->png) {
        set_image_error("PNG error: out of memory");
        return false;
    }
    r->info = png_create_info_struct(r->png);
    r->end_info = png_create_info_struct(r->png);
    if (!r->info || !r->end_info) {
        // Releases the read struct on this path so that no png_end_read is needed after a false
        // return.
        png_destroy_read_struct(&r->png, &r->info, &r->end_info);
        set_image_error("PNG error: out of memory");
        return false;
    }
    png_set_read_fn(r->png, source, png_memory_read);
    png_set_sig_bytes(r->png, 8);
    // libpng raises an error for an IHDR with a side above IMAGE_MAX_SIDE.
    png_set_user_limits(r->png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    // Ancillary chunks (text, profiles) are small in any image of ours; a
    // length field claiming megabytes must not become an allocation.
    png_set_chunk_malloc_max(r->png, PNG_CHUNK_MAX_BYTES);
    // At most 256 ancillary chunks are kept, bounding what many tiny chunks could cost.
    png_set_chunk_cache_max(r->png, 256);
    return true;
}

// Frees libpng state and any rows not taken by the caller; callers null r->rows once they own the
// buffer, so it is not freed twice.
static void png_end_read(PngRead *r)
{
    png_destroy_read_struct(&r->png, &r->info, &r->end_info);
    free(r->rows);
    r->rows = nullptr;
}

// Joins the text of each chunk with a newline between: chunks "a" and "b" give "a\nb". Called for
// info and end_info, so text after the image data is appended too.
static void append_text(PngRead *r, png_infop info)
{
    if (!r->text)
        return;
    png_textp chunks = nullptr;
    int count = png_get_text(r->png, info, &chunks, nullptr);
    for (int i = 0; i < count; i++) {
        if (!chunks[i].text)
            continue;
        if (!r->text->empty())
            r->text->push_back('\n');
        r->text->append(chunks[i].text);
    }
}

// Reads the rows (after the transforms were set up) into r->rows, which ends
// up holding height * row_bytes bytes. Non-interlaced images grow the buffer
// only as rows arrive, so a truncated file costs what it holds.
static void png_read_rows(PngRead *r, size_t row_bytes, int height, int passes)
{
    // Interlaced passes each revisit every row, so the whole buffer is allocated and cleared up
    // front for the passes to fill.
    size_t total = row_bytes * (size_t)height;
    if (passes > 1) {
        r->rows = (uint8_t *)image_malloc(total);
        r->capacity = total;
        memset(r->rows, 0, total);
        for (int pass = 0; pass < passes; pass++)
            for (int y = 0; y < height; y++)
                png_read_row(r->png, r->rows + (size_t)y * row_bytes, nullptr);
        return;
    }
    // Non-interlaced growth starts at 16 rows, doubles and is clamped to total: with 300-byte rows
    // and height 100 the buffer is 4800 bytes at row 0, 9600 at row 16, 19200 at row 32 and 30000
    // at row 64.
    for (int y = 0; y < height; y++) {
        size_t need = (size_t)(y + 1) * row_bytes;
        if (need > r->capacity) {
            size_t grown = r->capacity ? r->capacity * 2 : row_bytes * 16;
            if (grown < need)
                grown = need;
            if (grown > total)
                grown = total;
            r->rows = (uint8_t *)image_realloc(r->rows, grown);
            r->capacity = grown;
        }
        png_read_row(r->png, r->rows + (size_t)y * row_bytes, nullptr);
    }
}

// Level 0 of a colour PNG into r->rows; false after an error (already set).
static bool png_read_colour(PngRead *r, int *width, int *height, int *channels)
{
    // A png_error below (from libpng or from the checks here) lands here and returns false; what
    // was allocated lives in r, outside this frame, so png_end_read can free it.
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    png_read_info(r->png, r->info);
    png_uint_32 w = png_get_image_width(r->png, r->info);
    png_uint_32 h = png_get_image_height(r->png, r->info);
    int depth = png_get_bit_depth(r->png, r->info);
    int colour = png_get_color_type(r->png, r->info);
    if (!image_size_ok((int)w, (int)h))
        png_error(r->png, "image too large");
    append_text(r, r->info);
    // These transforms leave 8-bit RGB or RGBA: palette and low-depth grey expand, tRNS becomes
    // alpha, 16-bit is cut to 8, grey becomes RGB, so grey with alpha ends as four channels.
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(r->png);
    if (png_get_valid(r->png, r->info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(r->png);
    if (depth == 16)
        png_set_strip_16(r->png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(r->png);
    // 7 for an Adam7-interlaced image, 1 otherwise.
    int passes = png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    int ch = png_get_channels(r->png, r->info);
    size_t row_bytes = png_get_rowbytes(r->png, r->info);
    // A tightly packed layout keeps the buffer exactly height * width * channels bytes, which the
    // chain sizing relies on.
    if ((ch != 3 && ch != 4) || row_bytes != (size_t)w * ch)
        png_error(r->png, "unexpected pixel layout");
    png_read_rows(r, row_bytes, (int)h, passes);
    png_read_end(r->png, r->end_info);
    append_text(r, r->end_info);
    *width = (int)w;
    *height = (int)h;
    *channels = ch;
    return true;
}

// The decoder only touches `image` after a full success; the row buffer is enlarged to chain size,
// level 0 staying at its front, and handed to the image.
bool read_png_stream(DataStream *stream, DecodedImage *image)
{
    PngRead r;
    PngBytes source;
    if (!png_begin_read(&r, stream, &source))
        return false;
    std::string text;
    r.text = &text;
    int w = 0, h = 0, ch = 0;
    bool ok = png_read_colour(&r, &w, &h, &ch);
    if (ok) {
        // The previous pixels of `image` are freed before being replaced.
        free_decoded_image(image);
        image->pixels = (uint8_t *)image_realloc(r.rows, mip_chain_bytes(w, h, ch));
        r.rows = nullptr;
        image->width = w;
        image->height = h;
        image->channels = ch;
        image->options = text;
    }
    png_end_read(&r);
    return ok;
}

// A missing ".info" file is not an error; only the PNG itself must read.
bool read_png_image(const char *name, DecodedImage *image)
{
    DataStream *stream = stream_open(name, "rb");
    if (!stream) {
        set_image_error("Can't open '%.900s'", name);
        return false;
    }
    bool ok = read_png_stream(stream, image);
    stream_close(stream);
    if (!ok)
        return false;
    std::string info_name = std::string(name) + ".info";
    if (DataStream *info = stream_open(info_name.c_str(), "rb")) {
        std::string content;
        stream_read_rest(info, INFO_MAX_BYTES, &content);  // options past the cap are dropped
        stream_close(info);
        // A newline separates the chunk text from the ".info" text only when both are non-empty.
        if (!image->options.empty() && !content.empty())
            image->options.push_back('\n');
        image->options += content;
    }
    return true;
}

// --- 16-bit grey ------------------------------------------------------------------

static bool png_read_gray16(PngRead *r, int *width, int *height, bool *wide)
{
    if (setjmp(png_jmpbuf(r->png)))
        return false;
    png_read_info(r->png, r->info);
    png_uint_32 w = png_get_image_width(r->png, r->info);
    png_uint_32 h = png_get_image_height(r->png, r->info);
    int depth = png_get_bit_depth(r->png, r->info);
    int colour = png_get_color_type(r->png, r->info);
    if (!image_size_ok((int)w, (int)h))
        png_error(r->png, "image too large");
    // Palette and colour images become one grey channel: palette to RGB, alpha stripped, then RGB
    // to grey with libpng's default weights (the negative arguments) and no warning.
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(r->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(r->png);
    if (depth == 16)
        png_set_swap(r->png);  // little-endian samples
    if (colour & PNG_COLOR_MASK_ALPHA)
        png_set_strip_alpha(r->png);
    if (colour & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(r->png, 1, -1, -1);
    int passes = png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    // 8-bit sources stay 8-bit after the transforms; their samples are widened after the read.
    int sample_bytes = png_get_bit_depth(r->png, r->info) == 16 ? 2 : 1;
    size_t row_bytes = png_get_rowbytes(r->png, r->info);
    if (png_get_channels(r->png, r->info) != 1 || row_bytes != (size_t)w * sample_bytes)
        png_error(r->png, "unexpected pixel layout");
    png_read_rows(r, row_bytes, (int)h, passes);
    // Chunks after the image data are read past and not kept.
    png_read_end(r->png, nullptr);
    *width = (int)w;
    *height = (int)h;
    *wide = sample_bytes == 2;
    return true;
}

bool read_png_gray16_stream(DataStream *stream, uint16_t **samples, int *width, int *height)
{
    *samples = nullptr;
    PngRead r;
    PngBytes source;
    if (!png_begin_read(&r, stream, &source))
        return false;
    int w = 0, h = 0;
    bool wide = false;
    bool ok = png_read_gray16(&r, &w, &h, &wide);
    if (ok) {
        size_t count = (size_t)w * h;
        // The buffer grows to two bytes per sample; 8-bit samples occupy its first half until
        // widened.
        uint8_t *bytes = (uint8_t *)image_realloc(r.rows, count * 2);
        r.rows = nullptr;
        uint16_t *out = (uint16_t *)bytes;
        if (!wide) {
            // Backwards, so that no byte is overwritten before it is widened.
            for (size_t i = count; i-- > 0;) {
                // Multiplying by 257 maps 0..255 onto the full 16-bit range: 255 gives 65535, 128
                // gives 32896.
                uint16_t v = bytes[i];
                out[i] = (uint16_t)(v * 257);
            }
        }
        *samples = out;
        *width = w;
        *height = h;
    }
    png_end_read(&r);
    return ok;
}

bool load_png_gray16(const char *name, uint16_t **samples, int *width, int *height)
{
    *samples = nullptr;
    DataStream *stream = stream_open(name, "rb");
    if (!stream) {
        set_image_error("Can't open '%.900s'", name);
        return false;
    }
    bool ok = read_png_gray16_stream(stream, samples, width, height);
    stream_close(stream);
    // Failures are logged here as well as kept for last_image_error.
    if (!ok)
        vark_log("Can't read '%.900s': %s\n", name, last_image_error());
    return ok;
}

void free_gray16(uint16_t *samples)
{
    free(samples);
}

// --- writers ------------------------------------------------------------------------

static bool png_write_rows(png_structp png, png_infop info, const uint8_t *data, int width, int height,
                           int depth, int colour, size_t row_bytes)
{
    // A png_error while writing lands here; the caller still destroys the write struct and closes
    // the stream.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The swap is set after png_write_info, so it applies to the sample rows only.
    if (depth == 16)
        png_set_swap(png);  // our samples are little-endian, PNG's big-endian
    for (int y = 0; y < height; y++)
        png_write_row(png, (png_const_bytep)(data + (size_t)y * row_bytes));
    png_write_end(png, info);
    return true;
}

// Checks the size before creating the file, so a bad size leaves no empty file. The result is
// false if libpng fails or the final flush fails.
static bool write_png(const char *name, const uint8_t *data, int width, int height, int depth, int colour,
                      size_t row_bytes)
{
    if (!data || width < 1 || height < 1 || width > IMAGE_MAX_SIDE || height > IMAGE_MAX_SIDE) {
        set_image_error("Bad image size for '%.900s'", name);
        return false;
    }
    DataStream *stream = stream_open(name, "wb");
    if (!stream) {
        set_image_error("Can't create '%.900s'", name);
        vark_log("Can't create '%.900s'\n", name);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (png && info) {
        png_set_write_fn(png, stream, png_stream_write, png_stream_flush);
        ok = png_write_rows(png, info, data, width, height, depth, colour, row_bytes);
    }
    png_destroy_write_struct(&png, &info);
    // A failed flush fails the write even when libpng finished without error.
    if (stream_flush(stream) != 0)
        ok = false;
    stream_close(stream);
    if (!ok)
        vark_log("Can't write '%.900s': %s\n", name, last_image_error());
    return ok;
}

bool write_png_rgb(const char *name, const uint8_t *pixels, int width, int height)
{
    // Rows are tightly packed RGB, three bytes per pixel.
    return write_png(name, pixels, width, height, 8, PNG_COLOR_TYPE_RGB, (size_t)width * 3);
}

bool write_png_gray16(const char *name, const uint16_t *samples, int width, int height)
{
    // The samples are passed as raw bytes, two per pixel.
    return write_png(name, (const uint8_t *)samples, width, height, 16, PNG_COLOR_TYPE_GRAY, (size_t)width * 2);
}
