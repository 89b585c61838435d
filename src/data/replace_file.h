// Replacing a file whole: the new content goes to a fresh file beside it,
// which is synced and renamed over the old one only once every byte is
// written. A crash, a kill or a full disk at any moment leaves either the
// old file or the new one, never a mixture or a cut file.
#pragma once
#include <cstddef>
#include <string>

struct DataStream;

// One replacement in progress, from replace_open to replace_commit or
// replace_abandon.
struct ReplaceFile {
    DataStream *stream;      // write into this with the stream writers
    std::string path;        // the file being replaced
    std::string temp_path;   // the new file until the rename
    struct ReplaceSink *sink;
};

// Starts replacing `name`: a data name ("@..." is the home directory, as
// the writers of stream_open use it) or a plain path. Directories on the way
// are made. False (and nothing created) when the new file cannot be made;
// `error` then says why.
bool replace_open(ReplaceFile *file, const char *name, std::string *error);
// Flushes, syncs and closes the new file and renames it over the old one.
// False when any write, the sync, the close or the rename failed; the old
// file is then untouched and the new one removed. `error` says why.
bool replace_commit(ReplaceFile *file, std::string *error);
// Drops the new file; the old one stays as it was.
void replace_abandon(ReplaceFile *file);

// The whole of `bytes` as the new content of `name`.
bool replace_file_bytes(const char *name, const void *bytes, size_t size, std::string *error);

// The plain path a data name is written to ("@x" is x in the home directory).
bool replace_target_path(const char *name, std::string *path);

// Tests only: what the writes through replace files do. The writes (each
// hand-over of buffered bytes to the file, at most `buffer_bytes` at a time
// when that is set) are counted from the moment a fault is set; the write
// numbered `at_write` (1 = the first) then fails as a full disk does
// (REPLACE_FAULT_FULL) or ends the process after writing half of its bytes
// (REPLACE_FAULT_KILL, exit status 86), as a kill would.
enum ReplaceFaultKind { REPLACE_FAULT_NONE, REPLACE_FAULT_FULL, REPLACE_FAULT_KILL };
struct ReplaceFault {
    ReplaceFaultKind kind;
    long at_write;
    size_t buffer_bytes;  // 0: the normal buffer
    long writes;          // counted so far
};
extern ReplaceFault replace_fault;
enum { REPLACE_FAULT_KILL_STATUS = 86 };
