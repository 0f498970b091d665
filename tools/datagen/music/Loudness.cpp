/*
 * Filters each channel through two biquads, sums the squared output into short steps, then forms
 * overlapping blocks from those sums and averages the blocks that pass two successive gates.
 * Averaging is done on energies; decibels serve only for comparing with thresholds and for the
 * result. The peak and decibel helpers stand apart from this path and keep no state.
 */
#include "Loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace soundtrack {

namespace {

// Second-order filter with its coefficients already divided by a0. z1 and z2 carry history from
// sample to sample, so one instance must see one channel's samples in order.
struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0, z2 = 0;

    double run(double x)
    {
        double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The two K-weighting stages, derived for any sample rate from their analogue prototypes
// (the published 48 kHz coefficients are these at fs = 48000).
Biquad highShelf(double fs)
{
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    const double k = std::tan(M_PI * f0 / fs);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    Biquad f;
    f.b0 = (vh + vb * k / q + k * k) / a0;
    f.b1 = 2.0 * (k * k - vh) / a0;
    f.b2 = (vh - vb * k / q + k * k) / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

// The b coefficients sum to zero, so a constant offset in the signal fades out and adds nothing
// lasting to the loudness.
Biquad highPass(double fs)
{
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(M_PI * f0 / fs);
    const double a0 = 1.0 + k / q + k * k;
    Biquad f;
    f.b0 = 1.0;
    f.b1 = -2.0;
    f.b2 = 1.0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

// A mean square of 0.01 gives -20.691. Zero would give -infinity, which is why the gate tests for
// z > 0 first.
double blockLoudness(double meanSquare)
{
    return -0.691 + 10.0 * std::log10(meanSquare);
}

} // namespace

double integratedLoudness(const std::vector<float>& left, const std::vector<float>& right, double sampleRate)
{
    const size_t n = std::min(left.size(), right.size());
    // Weighted squares summed per 100 ms step; a block is four consecutive steps.
    const size_t step = size_t(std::llround(sampleRate * 0.1));
    // At 44100 Hz a step is 4410 samples; samples after the last whole step are ignored. A zero
    // step must not reach the division.
    const size_t steps = step ? n / step : 0;
    if (steps < 4)
        return -std::numeric_limits<double>::infinity();

    std::vector<double> stepEnergy(steps, 0.0);
    const std::vector<float>* channels[2] = {&left, &right};
    for (const std::vector<float>* channel : channels) {
        Biquad shelf = highShelf(sampleRate), pass = highPass(sampleRate);
        for (size_t s = 0; s < steps; ++s) {
            double sum = 0.0;
            for (size_t i = s * step; i < (s + 1) * step; ++i) {
                double y = pass.run(shelf.run((*channel)[i]));
                sum += y * y;
            }
            // Channels are added, not averaged: the same signal in both reads about 3 dB louder
            // than in one.
            stepEnergy[s] += sum;
        }
    }

    // Five steps give two blocks, 0-3 and 1-4. The early return above keeps this subtraction from
    // wrapping.
    const size_t blocks = steps - 3;
    std::vector<double> meanSquare(blocks);
    for (size_t b = 0; b < blocks; ++b)
        meanSquare[b] = (stepEnergy[b] + stepEnergy[b + 1] + stepEnergy[b + 2] + stepEnergy[b + 3]) / double(4 * step);

    auto gatedMean = [&](double threshold) {
        double sum = 0.0;
        size_t count = 0;
        for (double z : meanSquare)
            if (z > 0.0 && blockLoudness(z) > threshold) {
                sum += z;
                ++count;
            }
        // Zero can only mean that no block passed, since counted blocks are positive.
        return count ? sum / double(count) : 0.0;
    };
    const double absolute = gatedMean(-70.0);
    if (absolute <= 0.0)
        return -std::numeric_limits<double>::infinity();
    // If the first mean reads -20, blocks at or below -30 are now left out, so quiet passages do
    // not pull the result down.
    const double relative = gatedMean(blockLoudness(absolute) - 10.0);
    if (relative <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return blockLoudness(relative);
}

float samplePeak(const std::vector<float>& left, const std::vector<float>& right)
{
    float peak = 0.0f;
    for (float x : left)
        peak = std::max(peak, std::fabs(x));
    for (float x : right)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

double toDecibels(double amplitude)
{
    // Amplitude takes 20 where mean square takes 10: 0.5 gives about -6.02 dB.
    return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : -std::numeric_limits<double>::infinity();
}

} // namespace soundtrack
