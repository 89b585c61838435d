// Fuzzes the riding-lines reader, then the analysis that runs on what it
// loaded (pruning, compatibility, plans) and the writer, which must read back.
#include <cstdint>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "robot/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A file that names its set count (as every real one does) gets a track
    // of that many sets, the first byte picking how many are first-lap sets;
    // otherwise the first byte picks the shape: 1..4 first-lap, 1..4 lap sets.
    if (size < 1)
        return 0;
    int first = 1 + (data[0] & 3), lap = 1 + (data[0] >> 2 & 3);
    const char *input = (const char *)data + 1;
    size_t length = size - 1;
    if (length > 5 && memcmp(input, "ct03 ", 5) == 0) {
        int sets = 0;
        for (size_t k = 5; k < length && k < 9 && isdigit((unsigned char)input[k]); k++)
            sets = sets * 10 + (input[k] - '0');
        if (sets >= 2 && sets <= 512) {
            int most = sets - 1 < 8 ? sets - 1 : 8;
            first = 1 + data[0] % most;
            lap = sets - first;
        }
    }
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
