// Engine sounds of our own. One firing cycle is an exhaust blow-down pulse
// (a fast rise, an exponential fall) exciting two damped resonances of the
// pipe and silencer, plus a little filtered noise; the tails of the pulses
// before it wrap into the cycle, so consecutive cycles join without a step.
// Big four-strokes thump low and long; two-strokes crack short and ring high
// in their expansion chambers; the 50 rings highest and fastest.
#include "datagen/sounds.h"

#include <string>

namespace {

struct EngineVoice {
    const char *class_name;
    double pulses_per_revolution;
    double rows[4];            // rpm keys of the table
    double rise_ms, fall_ms;   // the blow-down pulse
    double resonance_hz[2];
    double resonance_ms[2];    // decay time of each
    double resonance_level[2];
    double noise;              // share of filtered noise at full load
    double noise_ms;           // how long the noise lasts after the pulse
    // The ".braap" numbers.
    double pipe_length, pipe_spread, pipe_gain;
    double min_rpm, low_torque, high_torque;
    const char *bias;
    const char *scale;
    uint32_t seed;
};

const EngineVoice voices[] = {
    {"450f", 0.5, {2000, 5000, 8000, 11000}, 0.6, 7.0, {150, 610}, {9, 3}, {0.9, 0.35}, 0.06, 4,
     4.5, 0.9, -0.55, 1100, -5, 30, "0 12 -8 6 -10", "1", 0x450f},
    {"250f", 0.5, {3000, 7000, 10500, 13500}, 0.45, 4.5, {230, 880}, {7, 2.5}, {0.8, 0.4}, 0.07, 3,
     3.8, 0.8, -0.5, 1400, -4, 19, "0 10 -6 5", "1", 0x250f},
    {"250", 1.0, {2500, 5500, 8000, 10500}, 0.25, 2.2, {420, 1450}, {8, 2.5}, {1.0, 0.45}, 0.16, 2.5,
     2.2, 0.5, -0.6, 1300, -4, 31, "0 8 -8", "1 1.003 0.997", 0x0250},
    {"125", 1.0, {3000, 7000, 10000, 12500}, 0.2, 1.6, {640, 2100}, {6, 2}, {1.0, 0.5}, 0.2, 2,
     1.8, 0.35, -0.6, 1600, -3, 16, "0 10 -10", "1 1.003 0.997", 0x0125},
    {"50", 1.0, {3000, 7000, 10500, 13500}, 0.12, 1.0, {1050, 3100}, {4, 1.5}, {1.0, 0.55}, 0.24, 1.5,
     1.0, 0.2, -0.5, 2000, -1, 5, "0 10 -10 5", "1 1.003 0.997", 0x0050},
};

constexpr int SAMPLES_PER_CYCLE = 512;
constexpr int CYCLES_PER_CELL = 4;
constexpr double PEAK = 0.6;  // of full scale, for the loudest cell of a class

// e^x from + - * / only (same bits everywhere), for x <= 0 in the range we use.
double dg_exp(double x)
{
    if (x < -60)
        return 0;
    double y = x / 1024;
    double term = 1, sum = 1;
    for (int k = 1; k < 10; k++) {
        term *= y / k;
        sum += term;
    }
    for (int k = 0; k < 10; k++)
        sum *= sum;
    return sum;
}

// Low-passed noise in about -1..1 at time index `i` of a cycle.
double noise_at(uint32_t seed, int cycle, int i)
{
    double a = dg_unit(dg_hash(seed, cycle, i)) * 2 - 1;
    double b = dg_unit(dg_hash(seed, cycle, i - 1)) * 2 - 1;
    double c = dg_unit(dg_hash(seed, cycle, i - 2)) * 2 - 1;
    return (a + b + c) / 2;
}

// One pulse and its ringing, t seconds after the firing (t >= 0).
double pulse(const EngineVoice &v, double t, double load, double jitter)
{
    double ms = t * 1000;
    double body = (1 - dg_exp(-ms / v.rise_ms)) * dg_exp(-ms / v.fall_ms);
    double bright = 0.45 + 0.55 * load;  // closed throttle: a softer bark
    double ring = 0;
    for (int k = 0; k < 2; k++)
        ring += v.resonance_level[k] * bright * dg_exp(-ms / v.resonance_ms[k]) *
                dg_sin(2 * DG_PI * v.resonance_hz[k] * (1 + 0.01 * jitter) * t);
    return body + ring * (1 - dg_exp(-ms / (v.rise_ms * 0.5)));
}

std::vector<double> cycles_of(const EngineVoice &v, double rpm, double load, int cycles, int per_cycle)
{
    double f = rpm * v.pulses_per_revolution / 60;
    double period = 1 / f;
    std::vector<double> out((size_t)cycles * (size_t)per_cycle);
    double level = 0.35 + 0.65 * load;
    for (int c = 0; c < cycles; c++) {
        double jitter = dg_unit(dg_hash(v.seed, c, 77)) * 2 - 1;
        double gain = level * (1 + 0.05 * jitter);
        for (int i = 0; i < per_cycle; i++) {
            double t = period * i / per_cycle;
            double s = 0;
            // This firing and the tails of the three before it.
            for (int back = 0; back < 4; back++)
                s += pulse(v, t + back * period, load, jitter);
            double ms = t * 1000;
            s += v.noise * (0.4 + 0.6 * load) * noise_at(v.seed, c, i) * dg_exp(-ms / v.noise_ms);
            out[(size_t)(c * per_cycle + i)] = gain * s;
        }
    }
    // No steady offset: the voice's silence is the middle.
    double mean = 0;
    for (double s : out)
        mean += s;
    mean /= (double)out.size();
    for (double &s : out)
        s -= mean;
    return out;
}

std::vector<uint8_t> pcm_bytes(const std::vector<double> &samples, double scale)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(samples.size() * 2);
    for (double s : samples) {
        double v = dg_clamp(s * scale * 32767, -32768, 32767);
        int16_t q = (int16_t)(v < 0 ? -(int)(-v + 0.5) : (int)(v + 0.5));
        bytes.push_back((uint8_t)(q & 0xff));
        bytes.push_back((uint8_t)((uint16_t)q >> 8));
    }
    return bytes;
}

}  // namespace

void build_sounds(DataSet *set)
{
    for (const EngineVoice &v : voices) {
        std::string stem = std::string("engine") + v.class_name;
        // Every cell first, to scale the class's loudest to PEAK.
        std::vector<std::vector<double>> cells;
        double peak = 0;
        for (int r = 0; r < 4; r++)
            for (int load = 0; load < 2; load++) {
                cells.push_back(cycles_of(v, v.rows[r], load, CYCLES_PER_CELL, SAMPLES_PER_CYCLE));
                for (double s : cells.back())
                    peak = s > peak ? s : (-s > peak ? -s : peak);
            }
        double scale = peak > 0 ? PEAK / peak : 1;
        std::string table = format("SOUNDTABLE 4 2\n%g %g %g %g\n0 1\n", v.rows[0], v.rows[1], v.rows[2], v.rows[3]);
        for (int r = 0; r < 4; r++) {
            for (int load = 0; load < 2; load++) {
                std::string name = format("%s_%d_%d.pcm", stem.c_str(), r, load);
                add_file(set, name, pcm_bytes(cells[(size_t)(r * 2 + load)], scale));
                // Odd rows play their cycles out of order.
                table += format("%s-1 %d @%s\n", r % 2 ? "0 2 1 3 " : "", CYCLES_PER_CELL, name.c_str());
            }
        }
        add_text(set, stem + ".table", table);
        add_text(set, format("default%s.braap", v.class_name),
                 format("# Engine sound of the %s class (generated)\n"
                        "soundtable @%s.table\n"
                        "pipe %g %g %g 0 15\n"
                        "minrpm %g\n"
                        "lowtorque %g\n"
                        "hightorque %g\n"
                        "bias %s\n"
                        "scale %s\n",
                        v.class_name, stem.c_str(), v.pipe_length, v.pipe_spread, v.pipe_gain, v.min_rpm,
                        v.low_torque, v.high_torque, v.bias, v.scale));
    }
}
