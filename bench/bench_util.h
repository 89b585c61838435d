// What the benchmarks share: the thread's CPU clock and a throwaway player home.
#pragma once

#include <cstdlib>
#include <ctime>

// Seconds of CPU this thread has used: other processes on the shared
// machine do not count.
inline double cpu_seconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Points the data search at the build tree's data set (unless ZV_HOME says
// otherwise) and the player's home at a new empty directory, written into
// `home` (a "/tmp/zvbench-XXXXXX" pattern). False when it cannot be made.
inline bool bench_homes(char *home)
{
    setenv("ZV_HOME", ZV_BUILD_DIR, 0);
    if (!mkdtemp(home))
        return false;
    setenv("XDG_DATA_HOME", home, 1);
    return true;
}
