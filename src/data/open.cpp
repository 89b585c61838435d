// Opening a data stream: plain paths with backups and variants, data names
// through the search paths and then the file index.
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <vector>

#include "data/file_index.h"
#include "data/scram.h"
#include "data/search_path.h"
#include "data/stream.h"
#include "data/stream_local.h"

// Paths longer than this get no backup. The buffer in make_backup adds 16 bytes, which leaves room
// for ".~9999~" and the terminator.
constexpr size_t backup_path_max = 1000;
// Backup numbers run from 1 to this. Once all of them are taken, a "~" open fails instead of
// overwriting.
constexpr int backup_number_max = 9999;
constexpr size_t backup_block = 65536;
constexpr size_t variant_path_max = 1024;  // a variant's full name must be shorter
// Names joined from a search path and a data name are cut to this length rather than refused.
constexpr size_t data_path_max = 511;

// Only modes with 'r' and no '+' count as reading, so "~rb" reads while "r+b" writes. Writing
// modes get their directories made and never fall back to variants or the index.
static bool is_reading_mode(const char *mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// Probes by opening for reading. A name that exists but cannot be read counts as free, and the "x"
// create below then fails on it.
static bool readable(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    fclose(f);
    return true;
}

// Copies the whole of `source` into the first free "path.~n~". A failure
// leaves no partial backup behind.
static bool make_backup(const char *path, FILE *source)
{
    char backup[backup_path_max + 16];
    int n = 1;
    // Takes the lowest unused number: if path.~1~ and path.~2~ exist, the copy goes to path.~3~.
    for (; n <= backup_number_max; n++) {
        snprintf(backup, sizeof backup, "%s.~%d~", path, n);
        if (!readable(backup))
            break;
    }
    // n ends at 10000 only when every number from 1 to 9999 was taken.
    if (n > backup_number_max)
        return false;
    // "x": never write through a name that appeared since the probe.
    FILE *out = fopen(backup, "wbx");
    if (!out)
        return false;
    std::vector<char> block(backup_block);
    bool ok = true;
    // Copies in 64 KiB blocks. A short read ends the loop, and ferror tells a read error apart
    // from the end of the file.
    for (;;) {
        size_t got = fread(block.data(), 1, block.size(), source);
        if (got > 0 && fwrite(block.data(), 1, got, out) != got) {
            ok = false;
            break;
        }
        if (got < block.size()) {
            ok = !ferror(source);
            break;
        }
    }
    // A failing fclose can mean buffered bytes never reached the backup, so it fails the copy too.
    if (fclose(out) != 0)
        ok = false;
    if (!ok)
        remove(backup);
    return ok;
}

// Sets up decoders for a freshly opened file; frees the stream and returns
// null when the data is not what the variant promises.
static DataStream *finish_stream(FILE *file, uint32_t base, uint32_t limit, bool compressed, bool scrambled)
{
    // The decoder is set up before gzip because stream_start_gzip pulls its header bytes through
    // read_packed, which reads via the decoder when scrambled is set.
    DataStream *s = stream_new(file, base, limit);
    if (scrambled) {
        s->decoder = scram_open(file, limit);
        if (!s->decoder) {
            stream_free(s);
            return nullptr;
        }
        s->scrambled = true;
    }
    if (compressed && !stream_start_gzip(s)) {
        stream_free(s);
        return nullptr;
    }
    return s;
}

static DataStream *open_plain(const char *path, const char *mode)
{
    bool reading = is_reading_mode(mode);
    if (!reading)
        make_directories(path);
    FILE *file = nullptr;
    // A leading '~' backs up any existing file and then opens with the rest of the mode: "~wb"
    // copies the old file and then opens with "wb". When no old file exists, there is nothing to
    // back up.
    if (mode[0] == '~') {
        // A long path cannot get a backup name, and opening it without one
        // would risk the only copy.
        if (strlen(path) > backup_path_max)
            return nullptr;
        FILE *old = fopen(path, "rb");
        if (old) {
            bool backed_up = make_backup(path, old);
            fclose(old);
            if (!backed_up)
                return nullptr;
        }
        file = fopen(path, mode + 1);
    } else {
        file = fopen(path, mode);
    }
    bool compressed = false, scrambled = false;
    // Only a read that found no plain file tries the variants, in the order .gz, .scram,
    // .gz.scram. The first one that opens decides which decoders are used.
    if (!file && reading) {
        static const struct {
            const char *suffix;
            bool compressed, scrambled;
        } variants[3] = {{".gz", true, false}, {".scram", false, true}, {".gz.scram", true, true}};
        for (const auto &v : variants) {
            std::string name = std::string(path) + v.suffix;
            if (name.size() >= variant_path_max)
                continue;
            file = fopen(name.c_str(), "rb");
            if (file) {
                compressed = v.compressed;
                scrambled = v.scrambled;
                break;
            }
        }
    }
    if (!file)
        return nullptr;
    // A plain file is a whole stream: base 0 and no limit.
    return finish_stream(file, 0, stream_unlimited, compressed, scrambled);
}

static DataStream *open_indexed(const char *name, uint32_t min_rank = 0)
{
    int variant = 0;
    // The variant number sets the decoders on the last line: 1 and 3 mean compressed, 2 and 3 mean
    // scrambled, and 0 means neither.
    const FileIndexEntry *e = file_index_lookup_from(name, min_rank, &variant);
    if (!e)
        return nullptr;
    FILE *file = fopen(e->container, "rb");
    if (!file)
        return nullptr;
    // The entry is a slice of the container. The stream's base is the entry's offset and its limit
    // is the entry's size, so later positions and seeks are relative to the slice.
    if (fseeko(file, (off_t)e->offset, SEEK_SET) != 0) {
        fclose(file);
        return nullptr;
    }
    return finish_stream(file, e->offset, e->size, variant == 1 || variant == 3, variant >= 2);
}

// When set, reading "@" names goes through stream_open_shipped, which skips the home directory.
bool data_shipped_only = false;

DataStream *stream_open(const char *name, const char *mode)
{
    if (!name || !mode)
        return nullptr;
    file_index_build();
    if (name[0] == '@' && data_shipped_only && is_reading_mode(mode))
        return stream_open_shipped(name);
    if (name[0] != '@')
        return open_plain(name, mode);
    // Entries are tried in list order. Root "/h/Zorvex/" and "@maps/a" give "/h/Zorvex/maps/a",
    // and the first entry that opens wins.
    for (int i = 0;; i++) {
        const char *root = data_search_path(i);
        if (!root)
            break;
        std::string path = std::string(root) + (name + 1);
        if (path.size() > data_path_max)
            path.resize(data_path_max);
        if (DataStream *s = open_plain(path.c_str(), mode))
            return s;
    }
    // Writers get only search-path files, never index entries.
    if (!is_reading_mode(mode))
        return nullptr;
    return open_indexed(name + 1);
}

DataStream *stream_open_shipped(const char *name)
{
    if (!name || name[0] != '@')
        return nullptr;
    file_index_build();
    // first is 1 when entry 0 is the home directory, so the search starts at the data directory.
    // The same number is passed to the index lookup as min_rank.
    int first = data_home_present() ? 1 : 0;
    for (int i = first;; i++) {
        const char *root = data_search_path(i);
        if (!root)
            break;
        std::string path = std::string(root) + (name + 1);
        if (path.size() > data_path_max)
            path.resize(data_path_max);
        if (DataStream *s = open_plain(path.c_str(), "rb"))
            return s;
    }
    return open_indexed(name + 1, (uint32_t)first);
}
