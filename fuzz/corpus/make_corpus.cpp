// Seed corpora for the fuzz targets: real files taken from a built data set,
// one directory per target, shaped as each target reads its input.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "data/archive.h"
#include "recorded.h"

namespace {

enum Shape {
    SHAPE_WHOLE,       // the member as it is
    SHAPE_LINES,       // cut after the last whole line within the size limit
    SHAPE_DROP_WORD,   // without its 4-byte header word (the target adds it)
    SHAPE_GZIP,        // as a gzip member
    SHAPE_CHOICE,      // after a leading byte that picks the target's variant
    SHAPE_BYTE_ZERO,   // after one leading 0 byte (the target's first byte picks a variant)
    SHAPE_TERRAIN,     // a terrain.hf, inflated if stored as gzip, its grid halved to the target's size
};

// Which members feed which target. A member may feed several targets.
struct Route {
    const char *target;
    const char *suffix;   // the member name ends with it
    const char *header;   // the member starts with it, or null for any
    Shape shape;
    size_t max_bytes;     // larger members are left out (SHAPE_LINES: cut)
    int max_files;        // the smallest that qualify
};

const Route routes[] = {
    {"image_png", ".png", nullptr, SHAPE_WHOLE, 16384, 16},
    {"image_pnm", ".ppm", nullptr, SHAPE_WHOLE, 16384, 4},
    {"image_pnm", ".pgm", nullptr, SHAPE_WHOLE, 16384, 4},
    {"model_qm1", ".qm", "QM1\n", SHAPE_DROP_WORD, 16384, 8},
    {"model_qm2", ".qm", "QM2\n", SHAPE_DROP_WORD, 65536, 2},
    {"model_old", ".qm", "QM1\n", SHAPE_WHOLE, 4096, 4},
    {"sim_shape", ".shp", nullptr, SHAPE_WHOLE, 4096, 16},
    {"track_billboards", "/billboards", nullptr, SHAPE_LINES, 4096, 3},
    {"track_billboards", "/flaggers", nullptr, SHAPE_LINES, 4096, 3},
    {"track_cameras", "/cameras", nullptr, SHAPE_LINES, 4096, 3},
    {"track_lighting", "/lighting", nullptr, SHAPE_WHOLE, 4096, 3},
    {"track_statues", "/statues", nullptr, SHAPE_LINES, 4096, 3},
    {"track_tileinfo", "/tileinfo", nullptr, SHAPE_LINES, 4096, 3},
    {"track_timing_gates", "/timing_gates", nullptr, SHAPE_WHOLE, 16384, 3},
    {"series_file", ".series", nullptr, SHAPE_WHOLE, 16384, 2},
    // Whole files as the game reads them: the lines of every skill and the
    // terrains of the shipped tracks (megabytes each).
    {"robot_lines", "/lines_novice", nullptr, SHAPE_BYTE_ZERO, 4u << 20, 2},
    {"robot_lines", "/lines_amateur", nullptr, SHAPE_BYTE_ZERO, 4u << 20, 1},
    {"robot_lines", "/lines_expert", nullptr, SHAPE_BYTE_ZERO, 4u << 20, 1},
    {"track_terrain_hf", "/terrain.hf", nullptr, SHAPE_TERRAIN, 4u << 20, 3},
    {"sound_table", ".table", "SOUNDTABLE", SHAPE_WHOLE, 4096, 5},
    {"sound_braap", ".braap", nullptr, SHAPE_WHOLE, 4096, 5},
    {"gzip_stream", "/lighting", nullptr, SHAPE_GZIP, 4096, 1},
    {"gzip_stream", ".shp", nullptr, SHAPE_GZIP, 4096, 2},
    {"gzip_stream", ".series", nullptr, SHAPE_GZIP, 16384, 1},
    {"stream_scanf", "/cameras", nullptr, SHAPE_CHOICE, 1024, 1},
    {"stream_scanf", "/lighting", nullptr, SHAPE_CHOICE, 1024, 1},
    {"stream_scanf", ".series", nullptr, SHAPE_CHOICE, 2048, 1},
    {"stream_scanf", ".shp", nullptr, SHAPE_CHOICE, 1024, 2},
};

bool ends_with(const std::string &text, const char *tail)
{
    size_t n = strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

std::string gzip(const std::string &bytes)
{
    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::string();
    std::string out(deflateBound(&z, bytes.size()) + 64, '\0');
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END ? out : std::string();
}

std::string gunzip(const std::string &bytes)
{
    z_stream z = {};
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return std::string();
    std::string out;
    char buffer[1 << 16];
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = (Bytef *)buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    return status == Z_STREAM_END ? out : std::string();
}

// The fuzz target takes grids up to exponent 9 (1025 x 1025): the shipped
// 2049-point terrains come down to it by every second sample at twice the spacing.
const int terrain_seed_exponent = 9;

std::string halved_terrain(const std::string &bytes)
{
    int exponent = 0, used = 0;
    float spacing = 0, low = 0, high = 0;
    std::string head = bytes.substr(0, 128);
    if (sscanf(head.c_str(), "%d %f %f %f %n", &exponent, &spacing, &low, &high, &used) != 4 || used <= 0 ||
        (size_t)used >= bytes.size() || bytes[used] != ':' || exponent < 0 || exponent > 12)
        return std::string();
    size_t n = ((size_t)2 << exponent) + 1;
    std::string samples = bytes.substr(used + 1);
    if (samples.size() != n * n * 2)
        return std::string();
    while (exponent > terrain_seed_exponent) {
        size_t half = (n - 1) / 2 + 1;
        std::string smaller(half * half * 2, '\0');
        for (size_t j = 0; j < half; j++)
            for (size_t i = 0; i < half; i++)
                smaller.replace((j * half + i) * 2, 2, samples, (2 * j * n + 2 * i) * 2, 2);
        samples.swap(smaller);
        n = half;
        exponent--;
        spacing *= 2;
    }
    char header[128];
    snprintf(header, sizeof header, "%d %f %f %f\n:", exponent, spacing, low, high);
    return header + samples;
}

bool write_file(const std::string &path, const std::string &bytes)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// The corpus files one route makes of one member (none when it does not fit).
std::vector<std::string> shaped(const Route &route, const std::string &bytes)
{
    if (route.header && bytes.compare(0, strlen(route.header), route.header) != 0)
        return {};
    if (route.shape == SHAPE_LINES) {
        if (bytes.size() <= route.max_bytes)
            return {bytes};
        size_t end = bytes.rfind('\n', route.max_bytes - 1);
        return end == std::string::npos ? std::vector<std::string>{} : std::vector<std::string>{bytes.substr(0, end + 1)};
    }
    if (route.shape == SHAPE_TERRAIN) {
        std::string terrain = halved_terrain(bytes.compare(0, 2, "\x1f\x8b") == 0 ? gunzip(bytes) : bytes);
        if (terrain.empty() || terrain.size() > route.max_bytes)
            return {};
        return {terrain};
    }
    if (bytes.size() > route.max_bytes)
        return {};
    switch (route.shape) {
    case SHAPE_DROP_WORD:
        return {bytes.substr(4)};
    case SHAPE_GZIP:
        return {gzip(bytes)};
    case SHAPE_BYTE_ZERO:
        return {std::string(1, '\0') + bytes};
    case SHAPE_CHOICE: {
        std::vector<std::string> all;
        for (char choice = 0; choice < 8; choice++)
            all.push_back(choice + bytes);
        return all;
    }
    default:
        return {bytes};
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s zzzz.saf output-directory\n", argv[0]);
        return 2;
    }
    FILE *archive = fopen(argv[1], "rb");
    std::vector<ArchiveMember> members;
    if (!archive || !archive_read_header(archive, &members)) {
        fprintf(stderr, "%s: not a readable archive\n", argv[1]);
        return 1;
    }
    std::string out = argv[2];
    mkdir(out.c_str(), 0777);
    auto read_member = [&](const ArchiveMember &m) {
        std::string bytes(m.size, '\0');
        if (fseek(archive, (long)m.offset, SEEK_SET) != 0 || fread(bytes.data(), 1, m.size, archive) != m.size)
            bytes.clear();
        return bytes;
    };
    int written = 0;
    auto put = [&](const char *target, const std::string &name, const std::string &bytes) {
        std::string dir = out + "/" + target;
        mkdir(dir.c_str(), 0777);
        std::string file = name;
        std::replace(file.begin(), file.end(), '/', '_');
        if (!write_file(dir + "/" + file, bytes)) {
            fprintf(stderr, "can't write %s/%s\n", dir.c_str(), file.c_str());
            return false;
        }
        written++;
        return true;
    };

    // The archive's own header, cut to its first lines and the closing "-":
    // the reader meets every kind of line in a few, and short inputs run fast.
    if (!members.empty()) {
        std::string head(members[0].offset, '\0');
        fseek(archive, 0, SEEK_SET);
        if (fread(head.data(), 1, head.size(), archive) != head.size())
            return 1;
        size_t end = 0;
        for (int line = 0; line < 8 && end != std::string::npos; line++)
            end = head.find('\n', end + (line > 0));
        if (end != std::string::npos && end + 1 < head.size())
            head = head.substr(0, end + 1) + "-\n";
        if (!put("archive_header", "zzzz.saf", head))
            return 1;
    }

    for (const Route &route : routes) {
        std::vector<const ArchiveMember *> chosen;
        for (const ArchiveMember &m : members)
            if (ends_with(m.name, route.suffix) ||
                (route.shape == SHAPE_TERRAIN && ends_with(m.name, (std::string(route.suffix) + ".gz").c_str())))
                chosen.push_back(&m);
        std::stable_sort(chosen.begin(), chosen.end(),
                         [](const ArchiveMember *a, const ArchiveMember *b) { return a->size < b->size; });
        int taken = 0;
        for (const ArchiveMember *m : chosen) {
            if (taken == route.max_files)
                break;
            std::vector<std::string> files = shaped(route, read_member(*m));
            for (size_t k = 0; k < files.size(); k++) {
                std::string name = m->name + (files.size() > 1 ? "." + std::to_string(k) : "");
                if (route.shape == SHAPE_GZIP)
                    name += ".gz";
                else if (route.shape == SHAPE_TERRAIN && ends_with(name, ".gz"))
                    name.resize(name.size() - 3);  // inflated
                if (!put(route.target, name, files[k]))
                    return 1;
            }
            taken += !files.empty();
        }
    }
    // Seeds of formats the data set has no files of, made from its members
    // and from a race run on it.
    std::vector<NamedBytes> named;
    for (const ArchiveMember &m : members)
        named.push_back({m.name, m.size <= 65536 ? read_member(m) : std::string()});
    fclose(archive);
    std::string archive_path = argv[1];
    if (archive_path.find('/') == std::string::npos)
        archive_path = "./" + archive_path;
    written += recorded_seeds(archive_path, named, [&](const char *target, const std::string &name, const std::string &bytes) {
        return put(target, name, bytes);
    });
    printf("%d seed files in %s\n", written, out.c_str());
    return 0;
}
