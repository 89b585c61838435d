// Fuzzes the timing_gates reader, the writer and the crossing test.
#include "race/gates.h"
#include "track/track.h"
#include "track_fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_file("timing_gates", data, size);
    read_timing_gates(path.c_str());
    const GateTables &t = track.gates;
    // Whatever the reader accepted must stay within the table limits; a larger count means it
    // overran them.
    if (t.starts.size() > MAX_START_POSITIONS || t.checkpoints.size() > MAX_CHECKPOINTS ||
        t.first_lap > MAX_LAP_ENTRIES || t.normal_lap > MAX_LAP_ENTRIES)
        abort();
    GateHistory history;
    reset_gate_history(&history);
    // Each checkpoint's own position is passed to the crossing test, so every gate is tried at a
    // point on it.
    for (const Checkpoint &c : t.checkpoints)
        check_gates(&history, c.x, c.y, c.z, 1);
    (void)lap_of(&history, nullptr);
    (void)lap_time(&history, 1, 0);
    (void)plain_gates_passed(history.passed + 300);
    // The loaded tables are written out and read back, so the writer's output is parsed as well.
    write_timing_gates((fuzz_dir() + "written").c_str());
    read_timing_gates((fuzz_dir() + "written").c_str());
    return 0;
}
