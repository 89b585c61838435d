// Replacing a file whole through a new file renamed over the old one.
#include "data/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/search_path.h"
#include "data/stream.h"
#include "data/stream_local.h"

ReplaceFault replace_fault = {REPLACE_FAULT_NONE, 0, 0, 0};

// The file under the stdio stream: writes go straight to the descriptor so
// that every failure is seen, and the descriptor stays ours to sync.
struct ReplaceSink {
    int fd;
    int error;       // errno of the first failed write or close, 0 while all went well
    bool closed;
    std::vector<char> buffer;  // the stdio buffer, ours so that its size holds
};

namespace {

enum { NORMAL_BUFFER = 65536 };

// Under a test's fault: the bytes go in pieces of the test's buffer size,
// each one write, so that a fault can hit any piece. False when it hit.
bool faulty_write(ReplaceSink *sink, const char *data, size_t size)
{
    size_t piece = replace_fault.buffer_bytes ? replace_fault.buffer_bytes : size;
    for (size_t done = 0; done < size; done += piece) {
        size_t n = size - done < piece ? size - done : piece;
        if (++replace_fault.writes == replace_fault.at_write) {
            if (replace_fault.kind == REPLACE_FAULT_KILL) {
                // Half the bytes reach the file, then the process is gone.
                if (write(sink->fd, data + done, n / 2) < 0) {
                }
                _exit(REPLACE_FAULT_KILL_STATUS);
            }
            return false;
        }
        if (write(sink->fd, data + done, n) != (ssize_t)n)
            return false;
    }
    return true;
}

ssize_t sink_write(void *cookie, const char *data, size_t size)
{
    ReplaceSink *sink = (ReplaceSink *)cookie;
    if (replace_fault.kind != REPLACE_FAULT_NONE) {
        if (faulty_write(sink, data, size))
            return (ssize_t)size;
        sink->error = ENOSPC;
        errno = ENOSPC;
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(sink->fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            sink->error = n < 0 ? errno : ENOSPC;
            errno = sink->error;
            return -1;
        }
        done += (size_t)n;
    }
    return (ssize_t)size;
}

int sink_close(void *cookie)
{
    ReplaceSink *sink = (ReplaceSink *)cookie;
    if (!sink->closed && close(sink->fd) != 0 && !sink->error)
        sink->error = errno;
    sink->closed = true;
    return sink->error ? -1 : 0;
}

std::string describe(const char *what, const std::string &path, int error)
{
    return std::string("can't ") + what + " '" + path + "': " + strerror(error);
}

}  // namespace

bool replace_target_path(const char *name, std::string *path)
{
    if (!name || !*name)
        return false;
    if (name[0] == '@') {
        const char *home = data_search_path(0);
        if (!home)
            return false;
        *path = std::string(home) + (name + 1);
    } else {
        *path = name;
    }
    return true;
}

bool replace_open(ReplaceFile *file, const char *name, std::string *error)
{
    file->stream = nullptr;
    file->sink = nullptr;
    file->temp_path.clear();
    std::string scratch;
    if (!error)
        error = &scratch;
    if (!replace_target_path(name, &file->path)) {
        *error = std::string("no place to write '") + (name ? name : "") + "' (no home directory)";
        return false;
    }
    make_directories(file->path.c_str());
    // A name of its own per attempt: two processes replacing the same file
    // never write into one new file; the last rename wins whole.
    static unsigned attempt = 0;
    int fd = -1;
    for (int tries = 0; tries < 100 && fd < 0; tries++) {
        file->temp_path = file->path + ".new" + std::to_string((long)getpid()) + "-" + std::to_string(attempt++);
        fd = open(file->temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        *error = describe("create a new file for", file->path, errno);
        return false;
    }
    size_t buffer = replace_fault.buffer_bytes ? replace_fault.buffer_bytes : (size_t)NORMAL_BUFFER;
    ReplaceSink *sink = new ReplaceSink{fd, 0, false, std::vector<char>(buffer)};
    cookie_io_functions_t io = {nullptr, sink_write, nullptr, sink_close};
    FILE *stdio = fopencookie(sink, "w", io);
    if (!stdio) {
        close(fd);
        unlink(file->temp_path.c_str());
        delete sink;
        *error = describe("create", file->temp_path, ENOMEM);
        return false;
    }
    setvbuf(stdio, sink->buffer.data(), _IOFBF, buffer);
    file->sink = sink;
    file->stream = stream_new(stdio, 0, stream_unlimited);
    return true;
}

bool replace_commit(ReplaceFile *file, std::string *error)
{
    std::string scratch;
    if (!error)
        error = &scratch;
    if (!file->stream || !file->sink) {
        *error = "nothing to write";
        return false;
    }
    ReplaceSink *sink = file->sink;
    bool ok = fflush(file->stream->file) == 0 && !ferror(file->stream->file) && !sink->error;
    // On the disk before the name points at it: a crash after the rename
    // must not leave an empty file under the old name.
    if (ok && fsync(sink->fd) != 0)
        sink->error = errno, ok = false;
    int code = sink->error;
    stream_close(file->stream);  // closes the descriptor through sink_close
    file->stream = nullptr;
    if (ok && sink->error)
        ok = false, code = sink->error;
    delete sink;
    file->sink = nullptr;
    if (!ok) {
        *error = describe("write", file->path, code ? code : EIO);
        unlink(file->temp_path.c_str());
        return false;
    }
    if (rename(file->temp_path.c_str(), file->path.c_str()) != 0) {
        *error = describe("replace", file->path, errno);
        unlink(file->temp_path.c_str());
        return false;
    }
    return true;
}

void replace_abandon(ReplaceFile *file)
{
    if (file->stream)
        stream_close(file->stream);
    file->stream = nullptr;
    delete file->sink;
    file->sink = nullptr;
    if (!file->temp_path.empty())
        unlink(file->temp_path.c_str());
    file->temp_path.clear();
}

bool replace_file_bytes(const char *name, const void *bytes, size_t size, std::string *error)
{
    ReplaceFile file;
    if (!replace_open(&file, name, error))
        return false;
    // Written in pieces of the buffer's size, as a stream writer would.
    const char *at = (const char *)bytes;
    size_t left = size;
    while (left > 0) {
        size_t most = replace_fault.buffer_bytes ? replace_fault.buffer_bytes : (size_t)NORMAL_BUFFER;
        size_t piece = left < most ? left : most;
        if (stream_write(file.stream, at, piece) != piece)
            break;
        at += piece, left -= piece;
    }
    return replace_commit(&file, error);
}
