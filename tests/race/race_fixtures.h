// A small flat race track written into a temporary home directory: a strip
// with starting positions (and their starting-gate statues from the data
// set) and four large timing gates just ahead, so that any rider who rolls
// forward passes them. First lap: gates 0 1; normal lap: gates 2 3.
#pragma once
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "data/file_index.h"
#include "data/search_path.h"
#include "race/race.h"
#include "sim/bike.h"
#include "test_util.h"
#include "track/timing_gates.h"
#include "track/track.h"

inline std::string strip_timing_gates(int starts)
{
    std::string text = "startinggate:\n";
    char line[160];
    for (int k = 0; k < starts; k++) {
        snprintf(line, sizeof line, "[%f 0 950] 0\n", 512 + (k - (starts - 1) / 2.0) * 6);
        text += line;
    }
    text += "checkpoints:\n";
    for (int z : {953, 951, 949, 947}) {
        snprintf(line, sizeof line, "60 [512 2 %d] [0 0 -1]\n", z);
        text += line;
    }
    return text + "firstlap:\n0 1\nnormallap:\n2 3\n";
}

// A home directory holding the track "strip" (flat ground, 1024 ft square);
// the build's data set stays the data directory.
struct StripTrack {
    TempDir temp;
    std::string xdg;   // XDG_DATA_HOME
    std::string home;  // the Zorvex home directory, ending in "/"
    // A flat square of 2^(exponent+1) cells of `spacing` ft (1024 ft by default).
    explicit StripTrack(int starts = 4, const std::string &tileinfo = "texture @dirt.png\naddtile\n",
                        int exponent = 6, int spacing = 8)
    {
        xdg = temp.path + "/xdg";
        home = xdg + "/Zorvex/";
        int n = (2 << exponent) + 1;
        temp.write("xdg/Zorvex/strip/terrain.hf", std::to_string(exponent) + " " + std::to_string(spacing) +
                                                      " 0.000000 1.000000 :" + std::string((size_t)n * n * 2, '\0'));
        char header[64];
        snprintf(header, sizeof header, "P6\n%d %d\n255\n", n, n);
        temp.write("xdg/Zorvex/strip/shadingx2.ppm", header + std::string((size_t)n * n * 3, '\x64'));
        temp.write("xdg/Zorvex/strip/tileinfo", tileinfo);
        temp.write("xdg/Zorvex/strip/tilemap", std::string(64 * 64, '\0'));
        temp.write("xdg/Zorvex/strip/timing_gates", strip_timing_gates(starts));
        set_env("XDG_DATA_HOME", xdg.c_str());
        set_env("ZV_HOME", ZV_BUILD_DIR);
        data_search_path_reset();
        file_index_reset();
    }
    ~StripTrack()
    {
        file_index_reset();
        data_search_path_reset();
    }
};

// A dynamics world and an empty race with no hooks; at the end the race, the
// track and the world are released and every hook is put back.
struct RaceWorld {
    RaceWorld()
    {
        sim_world_destroy();
        EXPECT_TRUE(sim_world_create());
        clear_race_record();
        race_hooks = RaceHooks{};
    }
    ~RaceWorld()
    {
        clear_race_record();
        free_track();
        track.id.clear();
        requested_track_id.clear();
        clear_timing_gates();
        sim_world_destroy();
        race_hooks = RaceHooks{};
        robot_hooks = RobotHooks{};
        sim_race = {0, 0, false, nullptr, nullptr};
    }
    RaceWorld(const RaceWorld &) = delete;
    RaceWorld &operator=(const RaceWorld &) = delete;
};
