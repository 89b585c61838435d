// Track discovery, and loading and releasing a track in its fixed order.
#include "track/track.h"

#include <cctype>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/file_index.h"
#include "data/graphics_ops.h"
#include "data/image.h"
#include "data/sha1.h"
#include "data/stream.h"
#include "platform/log.h"
#include "platform/message_log.h"
#include "track/timing_gates.h"
#include "track/furniture.h"
#include "track/lighting.h"
#include "track/terrain.h"

int track_texture_method = TEXTURE_METHOD_DIRECT;

TrackRecord track = {};
TrackList track_list;

void (*track_load_notice)() = nullptr;

std::string requested_track_id;
std::string track_load_error;
bool track_shipped_fallback = false;

// Posts every refusal, but only the first one since track_load_error was cleared becomes the load
// error; vsnprintf cuts the text at 1023 characters.
void track_refuse(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    post_message(text);
    if (track_load_error.empty())
        track_load_error = text;
}

// Rejects NaN, infinities and magnitudes above TRACK_NUMBER_LIMIT; a count of 0 gives true.
bool track_numbers_ok(const float *values, int count)
{
    for (int k = 0; k < count; k++)
        if (!std::isfinite(values[k]) || fabsf(values[k]) > TRACK_NUMBER_LIMIT)
            return false;
    return true;
}

static bool ends_with(const char *text, const char *tail)
{
    size_t a = strlen(text), b = strlen(tail);
    return a >= b && !strcmp(text + a - b, tail);
}

// Compares without regard to case, and a shorter name sorts before a longer one that begins with
// it, so "abc" comes before "ABCD".
static int compare_lower(const std::string &a, const std::string &b)
{
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t k = 0; k < n; k++) {
        int ca = tolower((unsigned char)a[k]), cb = tolower((unsigned char)b[k]);
        if (ca != cb)
            return ca - cb;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool read_track_desc(const char *id, std::string *line)
{
    std::string name = std::string("@") + id + "/desc";
    DataStream *stream = stream_open(name.c_str(), "r");
    if (!stream)
        return false;
    line->clear();
    int c;
    // Reads the first line up to the end of the stream (or a NUL), CR, LF or MAX_TRACK_NAME
    // characters. An empty first line still returns true with an empty name.
    while ((c = stream_getc(stream)) > 0 && c != '\r' && c != '\n' && line->size() < MAX_TRACK_NAME)
        *line += (char)c;
    stream_close(stream);
    return true;
}

void build_track_list(const char *const *names, TrackDescReader read_desc, TrackList *list)
{
    // A data name ending in one of these marks a track; its id is everything before the last
    // slash, so "dune/terrain.hf.gz" yields "dune".
    static const char *const markers[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram"};
    list->ids.clear();
    list->names.clear();
    list->ids.reserve(16);
    for (int k = 0; names && names[k]; k++) {
        for (const char *marker : markers) {
            if (ends_with(names[k], marker)) {
                const char *slash = strrchr(names[k], '/');
                list->ids.emplace_back(names[k], (size_t)(slash - names[k]));
                break;
            }
        }
    }
    for (const std::string &id : list->ids) {
        std::string name;
        // Without a reader, or when the desc file is missing, the id itself serves as the display
        // name.
        if (!read_desc || !read_desc(id.c_str(), &name))
            name = id;
        list->names.push_back(name);
    }
    // Pairwise exchange sort: every later, smaller name is swapped into place i.
    size_t count = list->ids.size();
    for (size_t i = 0; i < count; i++) {
        for (size_t j = i + 1; j < count; j++) {
            if (compare_lower(list->names[j], list->names[i]) < 0) {
                std::swap(list->names[i], list->names[j]);
                std::swap(list->ids[i], list->ids[j]);
            }
        }
    }
}

int find_tracks()
{
    build_track_list(data_file_names(), read_track_desc, &track_list);
    size_t count = track_list.ids.size();
    if (debug_level)
        for (size_t i = 0; i < count; i++)
            vark_log("%s -> %s\n", track_list.ids[i].c_str(), track_list.names[i].c_str());
    return (int)count;
}

void discover_tracks()
{
    // Ends the process with status 1, since nothing can run without a track.
    if (find_tracks() == 0) {
        fputs("No tracks found\n", stderr);
        exit(1);
    }
}

int track_count()
{
    return (int)track_list.ids.size();
}

// Returns null for an out-of-range index; track_display_name does the same.
const char *track_id(int index)
{
    return index >= 0 && (size_t)index < track_list.ids.size() ? track_list.ids[index].c_str() : nullptr;
}

const char *track_display_name(int index)
{
    return index >= 0 && (size_t)index < track_list.names.size() ? track_list.names[index].c_str() : nullptr;
}

// Matches the id exactly, with case; -1 when it is not listed.
int find_track(const char *id)
{
    for (size_t i = 0; i < track_list.ids.size(); i++)
        if (track_list.ids[i] == id)
            return (int)i;
    return -1;
}

// Adds the raw bytes of a data file to the digest in 1024-byte blocks; a
// missing file adds nothing.
static void digest_file(Sha1 *sha, const std::string &name)
{
    DataStream *stream = stream_open(name.c_str(), "r");
    if (!stream)
        return;
    uint8_t block[1024];
    size_t got;
    while ((got = stream_read(stream, block, sizeof block)) > 0)
        sha1_update(sha, block, got);
    stream_close(stream);
}

static void log_texture_memory(const char *when)
{
    if (debug_level)
        vark_log("%lu bytes texture memory used after %s creation\n", (unsigned long)texture_memory, when);
}

static int load_track_files()
{
    // An id that is not in the list is still tried as requested.
    int listed = find_track(requested_track_id.c_str());
    track.id = listed >= 0 ? track_list.ids[listed] : requested_track_id;
    std::string path = "@" + track.id + "/";

    Sha1 sha;
    // The digest covers the surface files, timing_gates, statues and each distinct statue model,
    // in that order; since it hashes their concatenation, changing the order changes the digest.
    sha1_init(&sha);
    // Furniture is cleared before loading starts, because the steps below add statues and
    // billboards to it.
    clear_furniture();
    if (track_load_notice)
        track_load_notice();
    static const char *const surface_files[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"};
    for (const char *file : surface_files)
        digest_file(&sha, path + file);
    if (debug_level)
        vark_log("Loading '%s'\n", path.c_str());
    read_lighting(&track.lighting, (path + "lighting").c_str());

    // The Terrain object is allocated only the first time, or again after free_track deletes it.
    if (!track.terrain)
        track.terrain = new Terrain();
    if (!load_terrain(track.terrain, path.c_str(), track_texture_method)) {
        // The terrain's readers posted the reason; the newest message says it.
        if (track_load_error.empty()) {
            // message_log_line(0) is the newest posted line, taken as the reader's reason.
            const char *last = message_log_line(0);
            track_load_error = "the terrain files of '" + path + "' cannot be used" + (last ? std::string(": ") + last : "");
        }
        // Both ids are cleared on failure, so no half-loaded track stays named.
        requested_track_id.clear();
        track.id.clear();
        return 0;
    }
    Terrain *terrain = track.terrain;
    log_texture_memory("hf");

    digest_file(&sha, path + "timing_gates");
    read_timing_gates((path + "timing_gates").c_str());
    std::string problem;
    if (!timing_gates_fit_terrain(track.gates, terrain->extent, terrain->low_height, terrain->high_height,
                                  (path + "timing_gates").c_str(), &problem)) {
        track_refuse("%s", problem.c_str());
        requested_track_id.clear();
        track.id.clear();
        return 0;
    }
    // Each starting position gets its starting-gate object, 3 units ahead.
    for (StartPosition &start : track.gates.starts) {
        // The gate is placed 3 units along (-sin, -cos) of the heading, so heading 0 puts it at z
        // - 3. offset is the start's height above the ground there, which keeps the gate at
        // start.y.
        float gx = start.x - 3 * sinf(start.heading), gz = start.z - 3 * cosf(start.heading);
        float offset = start.y - terrain_height_at(terrain, gx, gz);
        start.object = add_statue(terrain, gx, offset, gz, start.heading, start.model.c_str(), start.texture.c_str(),
                                  start.shape.c_str());
    }

    // Placeholder billboards for the dirt particles: particle k of the roost
    // pool is shown by billboard k.
    for (int k = 0; k < PARTICLE_BILLBOARDS; k++)
        add_billboard(nullptr, 0, 0, 0, 1, 1, "");

    // The flaggers file is read with the checkpoint count, which is 0 when the timing is inactive.
    read_flaggers(terrain, (path + "flaggers").c_str(), (int)track.gates.checkpoints.size());
    log_texture_memory("flagger");
    read_billboards(terrain, (path + "billboards").c_str());
    log_texture_memory("billboard");
    digest_file(&sha, path + "statues");
    read_statues(terrain, (path + "statues").c_str());
    log_texture_memory("statue");

    track.map_texture = graphics_ops.load_texture((path + "map.png").c_str());
    rebuild_statue_grid(terrain->extent);
    // The track editor prepares its view of the new track here once it exists.

    std::vector<std::string> models;
    // Each model file enters the digest once, in the order its first statue appears.
    for (const Statue &statue : track.furniture.statues) {
        if (statue.model_name.empty())
            continue;
        bool seen = false;
        for (const std::string &m : models)
            seen = seen || m == statue.model_name;
        if (!seen) {
            models.push_back(statue.model_name);
            digest_file(&sha, statue.model_name);
        }
    }
    uint8_t digest[20];
    sha1_final(&sha, digest);
    // The cameras file is not part of the digest. The digest reaches track.digest only once
    // loading has succeeded.
    read_cameras(terrain, (path + "cameras").c_str());
    memcpy(track.digest, digest, sizeof digest);
    return 1;
}

int load_track()
{
    // Kept because load_track_files clears requested_track_id when it fails.
    std::string wanted = requested_track_id;
    track_load_error.clear();
    if (load_track_files())
        return 1;
    if (!track_shipped_fallback || wanted.empty())
        return 0;
    // The player's copy of the track is unusable: the data set's own copy,
    // when there is one, is raced instead of nothing (or of a crash).
    DataStream *shipped = stream_open_shipped(("@" + wanted + "/terrain.hf").c_str());
    if (!shipped)
        return 0;
    stream_close(shipped);
    // Saved before the second attempt, which can overwrite track_load_error.
    std::string reason = track_load_error;
    free_track();
    requested_track_id = wanted;
    // While set, the retry reads only the shipped data; it is cleared whatever the outcome.
    data_shipped_only = true;
    int loaded = load_track_files();
    data_shipped_only = false;
    // The reason was posted when the file was refused; this says what follows.
    // The line shown last on screen: the reason, then what is raced.
    if (loaded)
        post_messagef("%.90s: the shipped track is raced", reason.c_str());
    else
        track_load_error = reason;
    return loaded;
}

void free_track()
{
    vark_log("Deallocating track\n");
    // The track editor releases its state here once it exists.
    clear_timing_gates();
    // Statues only point into the model and shape caches, which keep the objects.
    clear_furniture();
    track.map_texture = 0;
    if (track.terrain) {
        // free_terrain runs before the delete. The pointer is then nulled, so the next load
        // allocates a fresh Terrain.
        free_terrain(track.terrain);
        delete track.terrain;
        track.terrain = nullptr;
    }
    vark_log("Finished deallocating track\n");
}
