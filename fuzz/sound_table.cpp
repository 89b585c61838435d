// Fuzzes the sound table reader, then fires an engine across the table it
// read: every cell, remap entry and grain position must stay in its recording.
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
        // "@" names find the sample files of this tree's data set.
        setenv("ZV_HOME", ZV_FUZZ_DATA_DIR, 0);
        setenv("XDG_DATA_HOME", fuzz_scratch_dir().c_str(), 1);
        return new EngineSound;
    }();
    std::string path = fuzz_scratch_dir() + "input.table";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    SoundTable table;
    std::string message;
    if (!read_sound_table(path.c_str(), &table, &message)) {
        if (message.find("Error reading '" + path + "'") == std::string::npos)
            abort();
        forget_sound_tables();
        return 0;
    }
    if (table.rows < 1 || table.columns < 1 || (size_t)table.rows * (size_t)table.columns != table.cells.size())
        abort();
    for (const SoundCell &cell : table.cells) {
        if (!cell.samples || cell.sample_count < 1 || cell.cycle_count < 1)
            abort();
        for (int entry : cell.remap)
            if (entry < 0 || entry >= cell.cycle_count)
                abort();
    }
    engine_sound_from_template(sound, engine_template_for_class("450f"));
    sound->table = &table;
    sound->min_rpm = 0;
    const double speeds[] = {0, 900, 3000, 7000, 15000, 60000};
    for (double rpm : speeds)
        for (double load : {-1.0, 0.0, 0.4, 1.0, 3.0})
            synthesize_engine(sound, rpm, load, 300);
    for (float s : sound->ring)
        if (!(s >= -16 && s <= 16))
            abort();
    forget_sound_tables();
    return 0;
}
