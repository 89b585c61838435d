// Fuzz target: stream_scanf with a fixed set of formats over the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "data/stream.h"
#include "fuzz_scratch.h"

// Builds the scratch path once per call; every input overwrites the same file, so each run reads
// only its own bytes.
static std::string temp_path()
{
    return fuzz_scratch_dir() + "in.txt";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input returns at once, since the first byte picks the formats and the rest is the
    // file.
    if (size == 0)
        return 0;
    std::string path = temp_path();
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    // Only the bytes after the first go into the file; the first is kept apart to choose where the
    // format rotation starts.
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    DataStream *s = stream_open(path.c_str(), "rb");
    if (!s)
        return 0;
    int choice = data[0] % 8;
    for (int round = 0; round < 64; round++) {
        int i1 = 0, i2 = 0, n = 0;
        short h = 0;
        long long ll = 0;
        float fl = 0;
        double d = 0;
        long double ld = 0;
        // Widths bound every text target; sizes leave room for the terminator.
        char w1[32], w2[64], set[128], chars[4];
        int r = 0;
        // Each round takes the next format, so one input goes through all eight in turn. For
        // example, data[0] % 8 == 5 gives formats 5, 6, 7, 0 and onward.
        switch ((choice + round) % 8) {
        case 0: r = stream_scanf(s, "%d %i %n", &i1, &i2, &n); break;
        case 1: r = stream_scanf(s, "%31s %63[^\n]\n", w1, w2); break;
        case 2: r = stream_scanf(s, "%f,%lf;%Lf", &fl, &d, &ld); break;
        case 3: r = stream_scanf(s, "key=%x %o %X%%", &i1, &i2, &i1); break;
        case 4: r = stream_scanf(s, "%127[a-zA-Z0-9_-] %3c", set, chars); break;
        case 5: r = stream_scanf(s, "%hd %lld %*d %u", &h, &ll, &i1); break;
        case 6: r = stream_scanf(s, " %127[^]x-z] %5d", set, &i1); break;
        case 7: r = stream_scanf(s, "%2i%3f%n", &i1, &fl, &n); break;
        }
        // A result below -1 or above 4 aborts; no format here has more than three assigning
        // conversions.
        if (r < -1 || r > 4)
            abort();
        // Taking one character per round makes progress even when a format matches nothing, and
        // end of stream ends the loop before 64 rounds.
        if (stream_getc(s) < 0)
            break;
    }
    stream_close(s);
    return 0;
}
