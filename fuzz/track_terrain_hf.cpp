// Fuzzes terrain.hf (header, ":" samples): what the reader accepts is ridden
// by a bike for a few ticks, so heights and spacings the physics cannot take
// show up here; then the whole load_terrain with the input also offered as
// the shading image and the tile map.
#include <cstdlib>

#include "platform/message_log.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track_fuzz_util.h"

namespace {

// One bike of the data set, made on the first input (none without it).
Bike *fuzz_bike()
{
    static bool made = false;
    static Bike *bike = nullptr;
    if (!made) {
        made = true;
        fuzz_dir();
        // The bike's files come from the data set; the track files from the scratch directory.
        setenv("ZV_HOME", ZV_FUZZ_DATA_DIR, 1);
        if (sim_world_create())
            bike = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
    }
    return bike;
}

// A bike dropped at the middle of the terrain and ridden for a few ticks.
void ride(Terrain *terrain)
{
    Bike *bike = fuzz_bike();
    if (!bike)
        return;
    bike_reset(bike);
    bike_activate(bike);
    float middle = terrain->extent / 2;
    bike_translate(bike, middle, terrain_height_at(terrain, middle, middle) + 2, middle);
    bike_set_throttle(bike, 1);
    bike_set_steer(bike, 0.5f);
    for (int t = 0; t < 24; t++)
        sim_tick(&bike, 1, terrain);
    if (!bike_state_finite(bike))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The shipped tracks' size (1025 x 1025) fits; larger is refused anyway.
    terrain_max_exponent = 9;
    fuzz_bike();
    fuzz_file("terrain.hf", data, size);
    static Terrain *terrain = new Terrain();
    if (read_terrain_heights(terrain, fuzz_dir().c_str())) {
        float h = terrain_height_at(terrain, 1.5f, 2.5f);
        (void)h;
        ride(terrain);
    }
    free_terrain(terrain);
    // The whole load stays small: the input doubles as its shading and tile map.
    terrain_max_exponent = 6;
    fuzz_file("shading.ppm", data, size);
    fuzz_file("tilemap", data, size);
    fuzz_file("texturelist", data, size > 64 ? 64 : size);
    if (load_terrain(terrain, fuzz_dir().c_str(), TEXTURE_METHOD_DIRECT))
        terrain_stamp(terrain, 1, 1, 3, 0.5f);
    free_terrain(terrain);
    return 0;
}
