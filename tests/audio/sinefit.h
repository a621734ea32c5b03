// Signal-to-noise of a sine: the measure the resampler's tests and its benchmark both take.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace sinefit {

/**
 * Ratio in dB of a sine of freq Hz at rate fitted to the n samples x[0], x[stride], ... (least squares on sine,
 * cosine and offset, over the middle three quarters of the signal) to what is left once it is removed.
 */
template <typename T>
double SineSNR(const T* x, size_t n, size_t stride, double freq, int rate) {
    const size_t from = n / 8, to = n - n / 8;
    double m[3][4] = {};
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * freq * (double)i / rate;
        const double f[3] = {std::sin(w), std::cos(w), 1.0};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                m[r][c] += f[r] * f[c];
            m[r][3] += f[r] * (double)x[i * stride];
        }
    }
    for (int p = 0; p < 3; ++p) {  // Gauss-Jordan on the normal equations
        for (int r = 0; r < 3; ++r) {
            if (r == p) continue;
            const double k = m[r][p] / m[p][p];
            for (int c = 0; c < 4; ++c)
                m[r][c] -= k * m[p][c];
        }
    }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], off = m[2][3] / m[2][2];
    double sig = 0, noise = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 2 * M_PI * freq * (double)i / rate;
        const double fit = a * std::sin(w) + b * std::cos(w) + off;
        const double e = (double)x[i * stride] - fit;
        sig += fit * fit;
        noise += e * e;
    }
    return 10 * std::log10(sig / std::max(noise, 1e-30));
}

}  // namespace sinefit
