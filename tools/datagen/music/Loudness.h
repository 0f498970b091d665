#pragma once
// Programme loudness of a stereo signal as broadcasters measure it: K-weighting (a high shelf
// for the head's effect and a high pass), mean square over 400 ms blocks stepped by 100 ms,
// an absolute gate at -70 LUFS and a relative gate 10 LU below the loudness of the blocks
// that passed the first. Also the sample peak, to keep a master clear of clipping.

#include <cstddef>
#include <vector>

namespace soundtrack {

// Integrated loudness in LUFS of the two channels (equal weights), at the given sample rate.
// Returns -infinity when no block passes the gates (silence, or a signal shorter than a block).
double integratedLoudness(const std::vector<float>& left, const std::vector<float>& right, double sampleRate);

// Largest absolute sample value of the two channels.
float samplePeak(const std::vector<float>& left, const std::vector<float>& right);

// Decibels of a linear amplitude (-infinity for 0).
double toDecibels(double amplitude);

} // namespace soundtrack
