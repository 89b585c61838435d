// A small flat race track written into a temporary home directory: a circle
// of timing gates that the key-pressing rider can lap, with starting
// positions (and their starting-gate statues from the data set).
#pragma once
#include <cmath>
#include <cstdio>
#include <string>

#include "data/file_index.h"
#include "data/search_path.h"
#include "test_util.h"

constexpr double RING_CENTRE = 256, RING_RADIUS = 150;
constexpr int RING_GATES = 12;

// The timing_gates text: `starts` positions side by side just before gate 0.
inline std::string ring_timing_gates(int starts)
{
    std::string text = "startinggate:\n";
    char line[160];
    double start_angle = -0.25;
    for (int k = 0; k < starts; k++) {
        double r = RING_RADIUS + (k - (starts - 1) / 2.0) * 5;
        snprintf(line, sizeof line, "[%f %f %f] %f\n", RING_CENTRE + r * cos(start_angle), 0.0,
                 RING_CENTRE + r * sin(start_angle), M_PI - start_angle);
        text += line;
    }
    text += "checkpoints:\n";
    for (int g = 0; g < RING_GATES; g++) {
        double a = 2 * M_PI * g / RING_GATES;
        snprintf(line, sizeof line, "25 [%f 2 %f] [%f 0 %f]\n", RING_CENTRE + RING_RADIUS * cos(a),
                 RING_CENTRE + RING_RADIUS * sin(a), -sin(a), cos(a));
        text += line;
    }
    std::string laps;
    for (int g = 0; g < RING_GATES; g++)
        laps += std::to_string(g) + " ";
    return text + "firstlap:\n" + laps + "\nnormallap:\n" + laps + "\n";
}

// A home directory holding the track "ring" (flat ground, 512 ft square);
// the data set of the build stays the data directory.
struct RingTrack {
    TempDir temp;
    std::string home;  // the Zorvex home directory, ending in "/"
    explicit RingTrack(int starts = 4)
    {
        home = temp.path + "/xdg/Zorvex/";
        int n = (2 << 5) + 1;
        std::string hf = "5 8.000000 0.000000 1.000000 :" + std::string((size_t)n * n * 2, '\0');
        temp.write("xdg/Zorvex/ring/terrain.hf", hf);
        char header[64];
        snprintf(header, sizeof header, "P6\n%d %d\n255\n", n, n);
        temp.write("xdg/Zorvex/ring/shadingx2.ppm", header + std::string((size_t)n * n * 3, '\x64'));
        temp.write("xdg/Zorvex/ring/tileinfo", "texture @dirt.png\naddtile\n");
        temp.write("xdg/Zorvex/ring/tilemap", std::string(32 * 32, '\0'));
        temp.write("xdg/Zorvex/ring/timing_gates", ring_timing_gates(starts));
        set_env("XDG_DATA_HOME", (temp.path + "/xdg").c_str());
        set_env("ZV_HOME", ZV_BUILD_DIR);
        data_search_path_reset();
        file_index_reset();
    }
    ~RingTrack()
    {
        file_index_reset();
        data_search_path_reset();
    }
};
