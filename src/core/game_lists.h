// The demo list, built at start-up from the known data files and again for
// the Playback page (the track list is the track's own: track/track.h).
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

// The demo list as the data files are now: the file index is read again,
// so demos recorded, saved or renamed since start-up are in it.
void list_current_demos(std::vector<std::string> *files, std::vector<std::string> *names);
