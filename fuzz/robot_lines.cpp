// Fuzzes the riding-lines reader, then the analysis that runs on what it
// loaded (pruning, compatibility, plans) and the writer, which must read back.
#include <cstdint>
#include <cstdlib>

#include "robot/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte picks the track's shape: 1..4 first-lap sets, 1..4 lap sets.
    if (size < 1)
        return 0;
    int first = 1 + (data[0] & 3), lap = 1 + (data[0] >> 2 & 3);
    LineStore store = {0, 0, {}, 0, {}, -1, {}, {}};
    lines_clear(&store, first, lap);
    parse_lines(&store, (const char *)data + 1, size - 1);
    prune_first_lap(&store);
    compute_plans(&store);
    for (int type = 0; type <= PLAN_EXPLORE; type++) {
        double costs[LINE_SLOTS];
        chain_costs(&store, 0, type, costs);
    }
    std::string text = format_lines(&store);
    LineStore again = {0, 0, {}, 0, {}, -1, {}, {}};
    lines_clear(&again, first, lap);
    if (!parse_lines(&again, text.data(), text.size()) || format_lines(&again) != text)
        abort();
    return 0;
}
