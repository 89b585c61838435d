// The results file: final classification, then every finished rider's
// gate-passing times, lines ended by CR LF.
#include "race/results.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "data/replace_file.h"
#include "platform/message_log.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/track.h"

std::string results_file_name = "@results.txt";

namespace {

// The format attribute lets the compiler check the arguments against the format.
void appendf(std::string *out, const char *format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string *out, const char *format, ...)
{
    char buffer[256];
    va_list args, again;
    va_start(args, format);
    // The first vsnprintf consumes args, so the long-text path needs this fresh copy.
    va_copy(again, args);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    // A negative n (an encoding error) or an empty result appends nothing.
    if (n > 0 && n < (int)sizeof buffer) {
        out->append(buffer, n);
    } else if (n > 0) {
        // A long track name: printed whole rather than cut.
        size_t at = out->size();
        // One extra byte makes room for vsnprintf's terminating NUL; the next resize drops it
        // again.
        out->resize(at + n + 1);
        vsnprintf(&(*out)[at], n + 1, format, again);
        out->resize(at + n);
    }
    va_end(again);
    va_end(args);
}

// Minutes, seconds and milliseconds of whole milliseconds.
void append_time(std::string *out, int ms)
{
    int minutes = ms / 60000;
    // For example, 125678 ms gives minutes 2, seconds 125 - 120 = 5 and ms 678, printed as "
    // 2:05.678".
    appendf(out, "%3d:%02d.%03d", minutes, ms / 1000 - minutes * 60, ms % 1000);
}

}  // namespace

int laps_of_count(int passed)
{
    const GateTables &t = track.gates;
    // Fewer gates than the first lap needs means zero laps. With first_lap 5 and normal_lap 4, 13
    // passed gives (13 - 5) / 4 + 1 = 3.
    if (t.normal_lap <= 0 || passed < t.first_lap)
        return 0;
    return (passed - t.first_lap) / t.normal_lap + 1;
}

int best_lap(const GateHistory *history, int start_tick)
{
    int laps = lap_of(history, nullptr);
    // Lap 1 is never a candidate, so at least two laps are needed.
    if (laps < 2)
        return 0;
    int best = 0;
    float best_time = 0;
    for (int k = 2; k <= laps; k++) {
        float t = lap_time(history, k, start_tick);
        // Non-positive times are skipped. On a tie the earlier lap stays, because the test is
        // strictly less.
        if (t > 0 && (best == 0 || t < best_time))
            best = k, best_time = t;
    }
    // When no lap from 2 on has a positive time, lap 2 is reported.
    return best ? best : 2;
}

void format_results(std::string *out, long date)
{
    out->clear();
    const GateTables &t = track.gates;
    int start = sim_race.start_tick;
    appendf(out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.length_ticks * SIM_STEP, race.laps,
            track.id.c_str(), date);
    appendf(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
            "Best Time");
    for (int i = 0; i < race.final_count; i++) {
        const OrderEntry &e = race.final_order[i];
        const GateHistory &h = race.gates[e.slot];
        // Riders who did not finish are left out of both sections.
        if (!h.finished)
            continue;
        const RaceSlot &slot = race.slots[e.slot];
        const char *model = slot.bike ? bike_model_name(slot.bike) : slot.rider.model.c_str();
        // The final order's tick already includes any penalty, so the total time does too.
        float total = (float)((e.tick - start) * SIM_STEP);
        int lap = best_lap(&h, start);
        float best = lap_time(&h, lap, start);
        appendf(out, "%4s | %12s | %4d | ", slot.rider.number.c_str(), model, laps_of_count(e.passed));
        append_time(out, (int)(total * 1000));
        appendf(out, " | %4d | ", lap);
        append_time(out, (int)(best * 1000));
        out->append("\r\n");
    }
    for (int i = 0; i < race.final_count; i++) {
        const OrderEntry &e = race.final_order[i];
        const GateHistory &h = race.gates[e.slot];
        if (!h.finished)
            continue;
        // Each finished rider's block starts with its gate count; a gate without a recorded tick
        // prints -1.
        appendf(out, "\r\n%d\r\n", e.passed);
        for (int p = 0; p < e.passed; p++) {
            int tick = gate_tick(&h, p);
            if (tick < 0)
                appendf(out, "%8d", -1);
            else
                appendf(out, "%8.3f", (tick - start) * SIM_STEP);
            int lap = p < t.first_lap ? 0 : (p - t.first_lap) / t.normal_lap + 1;
            int next = p + 1 < t.first_lap ? 0 : (p + 1 - t.first_lap) / t.normal_lap + 1;
            // Gates of one lap share a line and a line break follows each lap's last gate. With
            // first_lap 5 and normal_lap 4, the first line holds positions 0..4, then lines of
            // four follow.
            out->append(p + 1 < e.passed && next == lap ? " " : "\r\n");
        }
    }
}

bool write_results()
{
    std::string bytes;
    format_results(&bytes, (long)time(nullptr));
    std::string error;
    if (replace_file_bytes(results_file_name.c_str(), bytes.data(), bytes.size(), &error))
        return true;
    // The error text is cut at 900 characters in the message.
    post_messagef("Results not written: %.900s", error.c_str());
    return false;
}
