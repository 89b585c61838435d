// Fuzzes the demo reader: the header, the body read into the state histories
// tick by tick, skipping back and forth through it, and the records that
// arrived blended and posed onto a bike.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/state_history.h"
#include "sim/bike.h"
#include "sim/bike_state.h"
#include "track_fuzz_util.h"

namespace {

// Made on the first input: the dynamics world and one bike of the data set
// (none when the data set is not found: the records are still blended).
Bike *fuzz_bike()
{
    static bool made = false;
    static Bike *bike = nullptr;
    if (!made) {
        made = true;
        setenv("ZV_HOME", ZV_FUZZ_DATA_DIR, 0);
        setenv("XDG_DATA_HOME", fuzz_scratch_dir().c_str(), 1);
        if (sim_world_create())
            bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        if (bike)
            bike_deactivate(bike);
    }
    return bike;
}

void pose_replayed(Bike *bike, Terrain *terrain)
{
    for (const DemoRider &r : demo_play.riders) {
        if (r.slot < 0)
            continue;
        uint8_t record[BIKE_STATE_BYTES];
        const uint8_t *a = nullptr, *b = nullptr;
        int n = 0;
        if (history_state_at(r.slot, sim_race.tick, demo_play.version, record, &a, &b, &n) && bike)
            take_bike_state(bike, terrain, record, a, b, n > 0 ? n : 1, demo_play.version);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Bike *bike = fuzz_bike();
    Terrain *terrain = fuzz_terrain();
    std::string path = fuzz_scratch_dir() + "input.zvdemo";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (!open_playback(path.c_str()))
        return 0;
    // The race gives the riders slots in order; the rest are read and dropped.
    clear_state_histories();
    for (size_t r = 0; r < demo_play.riders.size(); r++)
        demo_play.riders[r].slot = r < 8 ? (int)r : -1;
    sim_race.tick = 0;
    for (int t = 0; t < 300 && !demo_play.ended; t++) {
        playback_tick();
        pose_replayed(bike, terrain);
        sim_race.tick++;
    }
    // Back by the links (or by frames), then forward.
    if (skip_replay(-1))
        pose_replayed(bike, terrain);
    if (skip_replay(-0.25))
        pose_replayed(bike, terrain);
    if (skip_replay(0.25))
        pose_replayed(bike, terrain);
    close_playback();
    clear_state_histories();
    return 0;
}
