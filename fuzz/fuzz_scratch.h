// The directory where fuzz targets put the files their readers open. Every
// run writes there, so it lives in memory (/dev/shm) where the system has
// that: on a disk the writes cost more than the parsing.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

// Created once per process, removed at exit; ends in "/".
inline const std::string &fuzz_scratch_dir()
{
    static std::string dir;
    if (dir.empty()) {
        for (const char *base : {"/dev/shm", (const char *)getenv("TMPDIR"), "/tmp"}) {
            if (!base || !*base)
                continue;
            std::string pattern = std::string(base) + "/zvfuzz-XXXXXX";
            if (mkdtemp(pattern.data())) {
                dir = pattern + "/";
                break;
            }
        }
        if (dir.empty())
            abort();
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}
