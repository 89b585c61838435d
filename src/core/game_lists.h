// The demo list, built once at start-up from the known data files (the track
// list is the track's own: track/track.h).
#pragma once
#include <string>
#include <vector>

// Parallel arrays in data-name order.
struct DemoList {
    std::vector<std::string> files;   // data names, each beginning with "demos/"
    std::vector<std::string> names;   // file name without directory and extension
    int page = 0;                     // playback list page, 20 names each
};

void build_demo_list(const char *const *names, DemoList *list);
