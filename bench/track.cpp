// Track benchmarks: terrain height and normal queries per second, and the
// headless load time of a 1025 x 1025 track generated here.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "data/file_index.h"
#include "data/search_path.h"
#include "track/terrain.h"
#include "track/track.h"

// Wall-clock seconds from the monotonic steady clock. The load time uses this clock so that file
// reading counts too.
static double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of this thread: query rates measure the code, not how
// many other programs share the machine.
static double cpu_seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

static void write_file(const std::string &path, const std::string &bytes)
{
    // A file that cannot be opened ends the whole benchmark with status 1.
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(1);
    }
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

// A 1025 x 1025 track with hills, three surfaces and eight gates.
static void make_track(const std::string &dir)
{
    // n = (2 << 9) + 1 = 1025 samples a side, matching exponent 9 in the header. r = 512 tiles a
    // side.
    const int n = 1025, r = 512;
    // The header holds exponent, spacing and two height bounds, then ':' and the raw samples, in
    // the layout that halved_terrain parses.
    std::string hf = "9 1.0 -20 80 :";
    hf.reserve(hf.size() + (size_t)n * n * 2);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            // h stays between 0.05 and 0.95, so u fits 16 bits. Each sample is written low byte
            // first.
            double h = 0.5 + 0.25 * sin(i * 0.031) * cos(j * 0.017) + 0.2 * sin((i + j) * 0.005);
            unsigned u = (unsigned)(h * 65535);
            hf += (char)(u & 255);
            hf += (char)(u >> 8);
        }
    write_file(dir + "terrain.hf", hf);
    std::string ppm = "P6\n1025 1025\n255\n";
    // Every shading byte is 100, a flat value over all 1025 x 1025 pixels.
    ppm.append((size_t)n * n * 3, (char)100);
    write_file(dir + "shadingx2.ppm", ppm);
    write_file(dir + "tileinfo", "texture @dirt.png\naddtile\ntexture @grass.png\naddtile\ntexture @sand.png\naddtile\n");
    std::string tilemap((size_t)r * r, 0);
    // The tile index is (column block + row block) mod 3 over 64-tile blocks, which gives diagonal
    // bands of the three tileinfo textures. For example, k = 64 is column 64, row 0, so it gets
    // tile 1.
    for (int k = 0; k < r * r; k++)
        tilemap[k] = (char)((k % r / 64 + k / r / 64) % 3);
    write_file(dir + "tilemap", tilemap);
    std::string gates = "startinggate:\n[500 0 200] 1.57\n[504 0 200] 1.57\ncheckpoints:\n";
    for (int g = 0; g < 8; g++) {
        char line[128];
        // Eight checkpoints, 45 degrees apart on a circle of radius 300 around (512, 512). Each is
        // followed by (-sin a, cos a), the circle's tangent there.
        double a = 6.283185307 * g / 8;
        snprintf(line, sizeof line, "20 [%f 0 %f] [%f 0 %f]\n", 512 + 300 * cos(a), 512 + 300 * sin(a), -sin(a),
                 cos(a));
        gates += line;
    }
    gates += "firstlap: 0 1 2 3 4 5 6 7\nnormallap: 0 1 2 3 4 5 6 7\n";
    write_file(dir + "timing_gates", gates);
    write_file(dir + "billboards", "[10 0 10] 5 1 tree.png\n[20 0 10] 5 1 tree.png\n");
    write_file(dir + "statues", "[30 0 30] 0 null null null\n");
}

int main()
{
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the created directory's
    // name.
    char pattern[] = "/tmp/zv_bench_track_XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    std::string root = pattern;
    mkdir((root + "/data").c_str(), 0755);
    mkdir((root + "/data/bench").c_str(), 0755);
    mkdir((root + "/xdg").c_str(), 0755);
    make_track(root + "/data/bench/");
    // Both variables are set before the two resets, so the rebuilt search path and file index see
    // the generated tree.
    setenv("ZV_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    data_search_path_reset();
    file_index_reset();

    // Headless load: best of three.
    double best = 1e9;
    for (int run = 0; run < 3; run++) {
        // Frees the previous run's track, so every run loads from scratch.
        free_track();
        requested_track_id = "bench";
        double t0 = seconds_now();
        if (!load_track()) {
            fprintf(stderr, "load failed\n");
            return 1;
        }
        double t = seconds_now() - t0;
        best = t < best ? t : best;
    }

    // Query points: a bike-like walk mixed with random jumps, precomputed.
    const int count = 1 << 22;
    // 1 << 22 = 4194304 points, computed ahead so the timed loops contain only the queries.
    std::vector<float> xs(count), zs(count);
    uint32_t seed = 12345;
    float x = 500, z = 500;
    for (int k = 0; k < count; k++) {
        // A linear congruential step that wraps modulo 2^32 through unsigned arithmetic.
        seed = seed * 1664525u + 1013904223u;
        // Every 256th point jumps to a new position. (seed >> 8) / 2^24 lies in [0, 1) and is
        // scaled to 0..1024.
        if ((k & 255) == 0) {
            x = (float)(seed >> 8) / (1 << 24) * 1024;
            seed = seed * 1664525u + 1013904223u;
            z = (float)(seed >> 8) / (1 << 24) * 1024;
        }
        // Between jumps, each axis moves by one byte of the seed mapped onto -0.5..+0.5. A byte of
        // 0 gives -0.5 and 255 gives +0.5.
        x += ((seed >> 16) & 255) / 255.0f - 0.5f;
        z += ((seed >> 8) & 255) / 255.0f - 0.5f;
        xs[k] = x;
        zs[k] = z;
    }
    const Terrain *terrain = track.terrain;
    // Storing the sums in a volatile keeps the query loops from being optimised away.
    volatile float sink = 0;
    double t0 = cpu_seconds();
    int rounds = 0;
    float sum = 0;
    // Runs for at least one CPU second and at least three full passes. The rate is rounds × count
    // / elapsed, so 10 rounds in 2 s give 20971520 queries a second.
    while (cpu_seconds() - t0 < 1.0 || rounds < 3) {
        for (int k = 0; k < count; k++)
            sum += terrain_height_at(terrain, xs[k], zs[k]);
        rounds++;
    }
    double height_rate = (double)rounds * count / (cpu_seconds() - t0);
    sink = sum;

    t0 = cpu_seconds();
    rounds = 0;
    sum = 0;
    while (cpu_seconds() - t0 < 1.0 || rounds < 3) {
        for (int k = 0; k < count; k++) {
            float n[3];
            terrain_normal_at(terrain, xs[k], zs[k], n);
            // Summing the components gives the normal loop a result to keep, as with the heights.
            sum += n[0] + n[1] + n[2];
        }
        rounds++;
    }
    double normal_rate = (double)rounds * count / (cpu_seconds() - t0);
    sink = sink + sum;

    printf("terrain_height_queries_per_s=%.0f\n", height_rate);
    printf("terrain_normal_queries_per_s=%.0f\n", normal_rate);
    printf("track_load_1025_s=%.3f\n", best);
    free_track();
    // Removes the whole temporary tree. A failed removal turns into exit status 1.
    std::string remove = "rm -rf '" + root + "'";
    if (system(remove.c_str()) != 0)
        return 1;
    return 0;
}
