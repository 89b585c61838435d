// Fuzzes the ".braap" reader over a bike's engine sound, then synthesises
// with what it set: sequences, pipe taps and tables must stay usable.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "sound/engine_sound.h"
#include "sound/sound_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static EngineSound *sound = [] {
        // "@" names find the tables of this tree's data set.
        setenv("ZV_HOME", ZV_FUZZ_DATA_DIR, 0);
        setenv("XDG_DATA_HOME", fuzz_scratch_dir().c_str(), 1);
        return new EngineSound;
    }();
    std::string path = fuzz_scratch_dir() + "input.braap";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    engine_sound_from_template(sound, engine_template_for_class(size % 2 ? "250" : "450f"));
    if (!read_braap(sound, path.c_str()))
        abort();
    if (sound->bias_count < 1 || sound->bias_count > FIRING_SEQUENCE_MAX || sound->scale_count < 1 ||
        sound->scale_count > FIRING_SEQUENCE_MAX || !sound->table)
        abort();
    for (int t = 0; t < PIPE_TAPS; t++)
        if (sound->pipe_taps[t] < 1 || sound->pipe_taps[t] >= ENGINE_RING || !std::isfinite(sound->pipe_gains[t]))
            abort();
    for (double rpm : {0.0, 2500.0, 9000.0, 30000.0})
        synthesize_engine(sound, rpm, 0.7, 500);
    for (float s : sound->ring)
        if (!(s >= -16 && s <= 16))
            abort();
    forget_sound_tables();
    return 0;
}
