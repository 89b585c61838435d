// The track list, the loaded track's record, and loading and releasing the
// requested track.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "track/furniture.h"
#include "track/lighting.h"
#include "track/timing_gates.h"

struct Terrain;

// Per track: filled by load_track, released by free_track. Everything the
// loaded track owns is here; id, lighting and digest keep the last load's
// values until the next load_track.
struct TrackRecord {
    std::string id;        // current track id: the list's spelling of the request, or the request
    Terrain *terrain;      // heightfield and surface types; null when no track is loaded
    Furniture furniture;   // billboards, statues, flaggers, cameras, the statue grid
    Lighting lighting;     // defaults when the track has no "lighting"
    GateTables gates;      // starting positions, checkpoints, lap sequences
    uint8_t digest[20];    // SHA-1 over the files of the racing surface; valid after a load
    uint32_t map_texture;  // the overview map, 0 when none or not uploaded
};
extern TrackRecord track;

// Per process: built once at start-up, never changed afterwards. Parallel
// arrays ordered by display name.
struct TrackList {
    std::vector<std::string> ids;    // the terrain file's directory, e.g. "rabbithill"
    std::vector<std::string> names;  // first line of its desc, or the id
};
extern TrackList track_list;

// Longest display name kept from a desc file.
enum { MAX_TRACK_NAME = 1023 };

// Per process: set by menus, the command line, the network and the console;
// a failed load clears it.
extern std::string requested_track_id;
// Per process: the requested ground-texture method (TEXTURE_METHOD_*), from
// the "Terrain Rendering Method" setting.
extern int track_texture_method;

// Reads the first line of a track's desc; false when there is none.
typedef bool (*TrackDescReader)(const char *id, std::string *line);
// The data file "@<id>/desc" up to CR, LF, NUL or the end, at most
// MAX_TRACK_NAME characters.
bool read_track_desc(const char *id, std::string *line);
// Every name ending in "/terrain.hf" or one of its ".gz"/".scram" variants
// marks one track, listed once per such file (a directory holding two
// variants is listed twice); sorted by display name ignoring case.
void build_track_list(const char *const *names, TrackDescReader read_desc, TrackList *list);

// Builds track_list from the data files and logs it (debug); returns the
// count. discover_tracks does the same at start-up and ends the program
// with "No tracks found" when there is none.
int find_tracks();
void discover_tracks();
int track_count();
const char *track_id(int index);
const char *track_display_name(int index);
// Index of the track with that id, or -1.
int find_track(const char *id);

// Per process: set by the game while its window exists; load_track calls it
// before reading any file, so the player sees the load. Null: no window.
extern void (*track_load_notice)();

// Largest magnitude of a coordinate, height or size a track file may give
// (ft): far beyond any track, small enough for the physics to work with.
constexpr float TRACK_NUMBER_LIMIT = 1.0e6f;
// Why the last load_track failed ("@id/file line N: ..."); empty after a success.
extern std::string track_load_error;
// Per process: when set (the game sets it), a track whose own files are
// refused is loaded again from the data set alone, passing over the home
// directory's copies, and the player is told. Tools leave it off: a refused
// track is an error there.
extern bool track_shipped_fallback;
// A refused track file: posted for the player and kept as track_load_error
// (the first reason of a load is kept).
void track_refuse(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Whether every value is finite and within TRACK_NUMBER_LIMIT.
bool track_numbers_ok(const float *values, int count);

// Loads the requested track: 1 on success; 0 clears both ids (the caller
// still calls free_track) and sets track_load_error.
int load_track();
void free_track();
