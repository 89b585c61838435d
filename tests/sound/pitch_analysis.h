// Our own spectrum analysis for the sound tests: a radix-2 FFT, magnitude
// spectra, and the fundamental of a periodic signal from its autocorrelation
// (the inverse transform of the power spectrum).
#pragma once
#include <cmath>
#include <complex>
#include <vector>

typedef std::complex<double> Complex;

// In-place FFT of a power-of-two length; `inverse` without the 1/n.
inline void fft(std::vector<Complex> &a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = 2 * M_PI / (double)len * (inverse ? 1 : -1);
        Complex w_len(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (size_t k = 0; k < len / 2; k++) {
                Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= w_len;
            }
        }
    }
}

inline size_t next_power_of_two(size_t n)
{
    size_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Magnitudes of the Hann-windowed signal zero-padded to `padded` (a power of two);
// bin k is k * rate / padded Hz.
inline std::vector<double> magnitude_spectrum(const std::vector<double> &x, size_t padded)
{
    std::vector<Complex> a(padded);
    const size_t n = x.size();
    for (size_t i = 0; i < n && i < padded; i++)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2 * M_PI * (double)i / (double)(n - 1)));
    fft(a, false);
    std::vector<double> m(padded / 2);
    for (size_t k = 0; k < m.size(); k++)
        m[k] = std::abs(a[k]);
    return m;
}

// The fundamental (Hz) of `x` between lo and hi Hz: the shortest lag whose
// normalised autocorrelation comes within 20% of the best in that range,
// refined by a parabola through its neighbours. 0 when there is none.
inline double fundamental_hz(const std::vector<double> &x, double rate, double lo, double hi)
{
    const size_t n = x.size();
    std::vector<Complex> a(next_power_of_two(2 * n));
    double mean = 0;
    for (double v : x)
        mean += v;
    mean /= (double)n;
    for (size_t i = 0; i < n; i++)
        a[i] = x[i] - mean;
    fft(a, false);
    for (Complex &c : a)
        c = std::norm(c);
    fft(a, true);
    // Unbiased: each lag divided by the number of products it sums.
    size_t min_lag = (size_t)(rate / hi), max_lag = std::min((size_t)(rate / lo), n / 2);
    if (a[0].real() <= 0 || min_lag < 2 || max_lag <= min_lag + 2)
        return 0;
    std::vector<double> r(max_lag + 2);
    for (size_t lag = 0; lag < r.size(); lag++)
        r[lag] = a[lag].real() / (double)(n - lag) / (a[0].real() / (double)n);
    double best = 0;
    for (size_t lag = min_lag; lag <= max_lag; lag++)
        best = std::max(best, r[lag]);
    if (best <= 0)
        return 0;
    for (size_t lag = min_lag; lag <= max_lag; lag++) {
        if (r[lag] >= 0.8 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
            double y0 = r[lag - 1], y1 = r[lag], y2 = r[lag + 1];
            double denominator = y0 - 2 * y1 + y2;
            double shift = denominator != 0 ? 0.5 * (y0 - y2) / denominator : 0;
            return rate / ((double)lag + shift);
        }
    }
    return 0;
}
