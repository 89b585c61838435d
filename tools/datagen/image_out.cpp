// PNG and PNM encoders for the generator's images. PNG rows use the "Sub"
// filter and zlib at a fixed level, so the same pixels give the same bytes.
#include "datagen/image_out.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

// Returns a zero-filled buffer; the size is computed in size_t after the cast, so the product of
// the three ints is not taken in int arithmetic.
Picture make_picture(int width, int height, int channels)
{
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.pixels.assign((size_t)width * height * channels, 0);
    return p;
}

// Appends v most significant byte first, the big-endian order PNG uses for lengths, sizes and
// CRCs.
static void put32(std::vector<uint8_t> *out, uint32_t v)
{
    out->push_back((uint8_t)(v >> 24));
    out->push_back((uint8_t)(v >> 16));
    out->push_back((uint8_t)(v >> 8));
    out->push_back((uint8_t)v);
}

// Writes one PNG chunk: length, type, data, then a CRC.
static void chunk(std::vector<uint8_t> *out, const char type[4], const std::vector<uint8_t> &data)
{
    put32(out, (uint32_t)data.size());
    // The CRC covers the type and data but not the length, so the start is recorded only after the
    // length is written.
    size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out->data() + start, (uInt)(out->size() - start));
    put32(out, (uint32_t)crc);
}

// `rows` holds height rows of row_bytes each; bpp is the bytes per pixel.
static std::vector<uint8_t> encode(const uint8_t *rows, int width, int height, int depth, int colour_type,
                                   size_t row_bytes, int bpp, const std::string &text)
{
    std::vector<uint8_t> raw;
    // Each row gets one extra leading byte for its filter type.
    raw.reserve((row_bytes + 1) * height);
    for (int y = 0; y < height; y++) {
        const uint8_t *row = rows + row_bytes * y;
        raw.push_back(1);  // Sub
        // Each byte is stored minus the byte bpp positions earlier in the same row, modulo 256;
        // the first bpp bytes are stored as-is. For example, with bpp 1 the bytes 10, 30, 25
        // become 10, 20, 251.
        for (size_t k = 0; k < row_bytes; k++)
            raw.push_back((uint8_t)(row[k] - (k >= (size_t)bpp ? row[k - bpp] : 0)));
    }
    uLongf packed_size = compressBound((uLong)raw.size());
    std::vector<uint8_t> packed(packed_size);
    // Level 6 is fixed so that the output depends only on the pixels; any failure ends the
    // program.
    if (compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), 6) != Z_OK) {
        fprintf(stderr, "zorvex-data: PNG compression failed\n");
        exit(1);
    }
    // Shrinks the buffer from the worst-case bound to the size compress2 reported.
    packed.resize(packed_size);

    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> out(signature, signature + 8);
    std::vector<uint8_t> header;
    put32(&header, (uint32_t)width);
    put32(&header, (uint32_t)height);
    header.push_back((uint8_t)depth);
    header.push_back((uint8_t)colour_type);
    // Compression method, filter method and interlace are all zero, meaning standard deflate,
    // adaptive filtering and no interlace.
    header.push_back(0);
    header.push_back(0);
    header.push_back(0);
    chunk(&out, "IHDR", header);
    if (!text.empty()) {
        static const char keyword[] = "Comment";
        std::vector<uint8_t> data(keyword, keyword + sizeof keyword);  // with its NUL separator
        data.insert(data.end(), text.begin(), text.end());
        chunk(&out, "tEXt", data);
    }
    chunk(&out, "IDAT", packed);
    chunk(&out, "IEND", {});
    return out;
}

std::vector<uint8_t> encode_png(const Picture &p, const std::string &text)
{
    // Indexed by the channel count, and bpp is also the channel count because every sample here is
    // one byte.
    static const int colour_types[5] = {0, 0, 4, 2, 6};
    return encode(p.pixels.data(), p.width, p.height, 8, colour_types[p.channels], (size_t)p.width * p.channels,
                  p.channels, text);
}

std::vector<uint8_t> encode_png_gray16(const std::vector<uint16_t> &samples, int width, int height)
{
    std::vector<uint8_t> rows((size_t)width * height * 2);
    // Samples are split high byte first, so 0x1234 becomes 0x12, 0x34.
    for (size_t k = 0; k < samples.size(); k++) {
        rows[2 * k] = (uint8_t)(samples[k] >> 8);
        rows[2 * k + 1] = (uint8_t)samples[k];
    }
    // With bpp 2, the Sub filter subtracts the same byte of the previous sample.
    return encode(rows.data(), width, height, 16, 0, (size_t)width * 2, 2, std::string());
}

std::vector<uint8_t> encode_pnm(const Picture &p)
{
    char header[64];
    // Every picture that is not one-channel is labelled P6. Pixels follow the header unchanged,
    // with a maximum value of 255.
    snprintf(header, sizeof header, "%s\n%d %d\n255\n", p.channels == 1 ? "P5" : "P6", p.width, p.height);
    std::vector<uint8_t> out(header, header + strlen(header));
    out.insert(out.end(), p.pixels.begin(), p.pixels.end());
    return out;
}

std::vector<uint8_t> encode_gzip(const std::vector<uint8_t> &bytes)
{
    // ID1 ID2, deflate, no flags, no time, no extra flags, unknown system.
    std::vector<uint8_t> out = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 255};
    z_stream z = {};
    // A negative window size makes zlib emit raw deflate with no zlib header or trailer, because
    // the gzip header and trailer are written here by hand.
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        fprintf(stderr, "zorvex-data: gzip compression failed\n");
        exit(1);
    }
    size_t header = out.size();
    // The output is sized by deflateBound so that a single Z_FINISH call can finish the stream.
    out.resize(header + deflateBound(&z, (uLong)bytes.size()));
    z.next_in = const_cast<Bytef *>(bytes.data());
    z.avail_in = (uInt)bytes.size();
    z.next_out = out.data() + header;
    z.avail_out = (uInt)(out.size() - header);
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) {
        fprintf(stderr, "zorvex-data: gzip compression failed\n");
        exit(1);
    }
    out.resize(header + z.total_out);
    deflateEnd(&z);
    uint32_t crc = (uint32_t)crc32(0, bytes.data(), (uInt)bytes.size()), size = (uint32_t)bytes.size();
    // The trailer is the CRC-32 and then the input size modulo 2^32, each written least
    // significant byte first.
    for (uint32_t v : {crc, size})
        for (int k = 0; k < 4; k++)
            out.push_back((uint8_t)(v >> (8 * k)));
    return out;
}
