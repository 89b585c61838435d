// The runner's check file beside a demo, and the comparison of a playback with it.
#include "demo_check.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "race/demo.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Per run: the file being written, or what was read from it and the playback's figures.
struct Check {
    FILE *out;
    int riders;
    int end_tick;
    std::map<int, std::vector<double>> positions;  // tick -> x y z per rider (NaN: none)
    std::vector<int> order;                        // rider indices
    std::vector<std::vector<double>> laps;         // per rider, seconds of lap 1, 2, ...
    std::vector<double> worst, sum;                // per rider: the playback's distances
    std::vector<int> samples;
    // Where the race put a bike outside the box a state record can hold
    // (beyond the terrain square, or more than its extent above its low
    // point), the record holds the nearest point of the box instead.
    double worst_in_range;
    int outside_range;
};
Check check = {nullptr, 0, 0, {}, {}, {}, {}, {}, {}, 0, 0};

const char magic[] = "zorvex-race-check 1";

// The rider index of a slot in this run (recorded or replayed), -1 none.
int rider_of(int slot)
{
    if (check.out)
        return demo_record.rider_of_slot[slot];
    for (size_t r = 0; r < demo_play.riders.size(); r++)
        if (demo_play.riders[r].slot == slot)
            return (int)r;
    return -1;
}

void write_positions()
{
    for (int s = 0; s < MAX_SLOTS; s++) {
        const Bike *bike = race.slots[s].bike;
        int r = rider_of(s);
        if (r < 0 || !bike)
            continue;
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        fprintf(check.out, "p %d %d %.6f %.6f %.6f\n", sim_race.tick, r, p[0], p[1], p[2]);
    }
}

// The order of the race now by rider index: final once over, else running.
std::vector<int> order_now()
{
    const OrderEntry *order = race.over ? race.final_order : race.order;
    int count = race.over ? race.final_count : race.order_count;
    std::vector<int> riders;
    for (int i = 0; i < count; i++)
        if (int r = rider_of(order[i].slot); r >= 0)
            riders.push_back(r);
    return riders;
}

std::vector<double> laps_of_slot(int slot)
{
    const GateHistory &h = race.gates[slot];
    std::vector<double> laps;
    for (int k = 1, n = lap_of(&h, nullptr); k <= n; k++)
        laps.push_back(lap_time(&h, k, sim_race.start_tick));
    return laps;
}

bool recordable(const double *p)
{
    const Terrain *t = track.terrain;
    if (!t)
        return false;
    double e = t->extent, low = t->low_height;
    return p[0] >= 0 && p[0] <= e && p[2] >= 0 && p[2] <= e && p[1] >= low && p[1] <= low + e;
}

bool fail(const char *path, int line, const char *what)
{
    fprintf(stderr, "zorvex-race: %s, line %d: %s\n", path, line, what);
    check.positions.clear();
    return false;
}

}  // namespace

bool check_record_begin(const std::string &demo)
{
    std::string path = demo + ".check";
    check.out = fopen(path.c_str(), "w");
    if (!check.out)
        return false;
    check.riders = 0;
    for (int s = 0; s < MAX_SLOTS; s++)
        if (demo_record.rider_of_slot[s] >= 0)
            check.riders++;
    fprintf(check.out, "%s %d\n", magic, check.riders);
    check_record_tick();
    return true;
}

void check_record_tick()
{
    if (check.out && sim_race.tick % 4 == 0)
        write_positions();
}

bool check_record_end()
{
    if (!check.out)
        return false;
    if (sim_race.tick % 4 != 0)
        write_positions();
    fprintf(check.out, "end %d %d\norder", sim_race.tick, race.over ? 1 : 0);
    for (int r : order_now())
        fprintf(check.out, " %d", r);
    fprintf(check.out, "\n");
    for (int s = 0; s < MAX_SLOTS; s++) {
        int r = rider_of(s);
        if (r < 0 || !race.slots[s].bike)
            continue;
        std::vector<double> laps = laps_of_slot(s);
        for (size_t k = 0; k < laps.size(); k++)
            fprintf(check.out, "lap %d %zu %.6f\n", r, k + 1, laps[k]);
    }
    bool ok = !ferror(check.out);
    ok = fclose(check.out) == 0 && ok;
    check.out = nullptr;
    return ok;
}

bool check_play_begin(const std::string &demo)
{
    std::string path = demo + ".check";
    FILE *in = fopen(path.c_str(), "r");
    if (!in) {
        fprintf(stderr, "zorvex-race: no check file '%s' beside the demo\n", path.c_str());
        return false;
    }
    check = Check{nullptr, 0, -1, {}, {}, {}, {}, {}, {}, 0, 0};
    char text[256];
    int riders = -1, line = 1;
    bool ok = fgets(text, sizeof text, in) && sscanf(text, "zorvex-race-check 1 %d", &riders) == 1 && riders >= 0 &&
              riders <= DEMO_MAX_RIDERS;
    if (!ok) {
        fclose(in);
        return fail(path.c_str(), line, "not a check file");
    }
    check.riders = riders;
    check.laps.assign(riders, {});
    while (fgets(text, sizeof text, in)) {
        line++;
        int tick, r, k, over;
        double x, y, z;
        if (sscanf(text, "p %d %d %lf %lf %lf", &tick, &r, &x, &y, &z) == 5 && r >= 0 && r < riders) {
            std::vector<double> &at = check.positions[tick];
            if (at.empty())
                at.assign((size_t)riders * 3, NAN);
            at[r * 3] = x, at[r * 3 + 1] = y, at[r * 3 + 2] = z;
        } else if (sscanf(text, "end %d %d", &tick, &over) == 2) {
            check.end_tick = tick;
        } else if (!strncmp(text, "order", 5)) {
            // Up to 256 riders of at most 3 digits: the line fits the buffer.
            const char *p = text + 5;
            int n;
            while (sscanf(p, "%d%n", &r, &n) == 1 && r >= 0 && r < riders) {
                check.order.push_back(r);
                p += n;
            }
        } else if (sscanf(text, "lap %d %d %lf", &r, &k, &x) == 3 && r >= 0 && r < riders &&
                   k == (int)check.laps[r].size() + 1) {
            check.laps[r].push_back(x);
        } else {
            fclose(in);
            return fail(path.c_str(), line, "unreadable line");
        }
    }
    fclose(in);
    if (check.end_tick < 0)
        return fail(path.c_str(), line, "no end line");
    check.worst.assign(riders, 0);
    check.sum.assign(riders, 0);
    check.samples.assign(riders, 0);
    return true;
}

int check_end_tick()
{
    return check.end_tick;
}

void check_play_tick()
{
    auto it = check.positions.find(sim_race.tick - 1);
    if (it == check.positions.end())
        return;
    for (int s = 0; s < MAX_SLOTS; s++) {
        const Bike *bike = race.slots[s].bike;
        int r = rider_of(s);
        if (r < 0 || r >= check.riders || !bike || std::isnan(it->second[r * 3]))
            continue;
        const dReal *p = dBodyGetPosition(bike_frame_body(bike));
        const double *q = &it->second[r * 3];
        double d = sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]));
        check.worst[r] = fmax(check.worst[r], d);
        if (recordable(q))
            check.worst_in_range = fmax(check.worst_in_range, d);
        else
            check.outside_range++;
        check.sum[r] += d;
        check.samples[r]++;
    }
}

void check_play_report()
{
    double worst = 0;
    for (int r = 0; r < check.riders; r++) {
        const DemoRider *rider = r < (int)demo_play.riders.size() ? &demo_play.riders[r] : nullptr;
        printf("rider %d slot %d no. %s: max %.6f ft mean %.6f ft over %d ticks\n", r, rider ? rider->slot : -1,
               rider ? rider->rider.number.c_str() : "-", check.worst[r],
               check.samples[r] ? check.sum[r] / check.samples[r] : 0.0, check.samples[r]);
        worst = fmax(worst, check.worst[r]);
        // A rider never posed at a recorded tick was not replayed at all.
        if (check.samples[r] == 0)
            worst = INFINITY;
    }
    // A lap one side has and the other lacks counts as wrong by its whole time.
    double lap_error = 0;
    for (int r = 0; r < check.riders; r++) {
        int slot = r < (int)demo_play.riders.size() ? demo_play.riders[r].slot : -1;
        std::vector<double> played = slot >= 0 ? laps_of_slot(slot) : std::vector<double>();
        const std::vector<double> &recorded = check.laps[r];
        for (size_t k = 0; k < played.size() || k < recorded.size(); k++) {
            double a = k < played.size() ? played[k] : 0, b = k < recorded.size() ? recorded[k] : 0;
            lap_error = fmax(lap_error, fabs(a - b));
        }
    }
    printf("max_position_error_ft=%.6f\n", worst);
    printf("max_recordable_position_error_ft=%.6f\n", std::isinf(worst) ? worst : check.worst_in_range);
    printf("positions_outside_record_range=%d\n", check.outside_range);
    printf("finishing_order_equal=%d\n", order_now() == check.order ? 1 : 0);
    printf("max_lap_time_error_s=%.6f\n", lap_error);
}
