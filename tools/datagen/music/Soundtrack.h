#pragma once
// The wallpaper's soundtrack, composed and played by code: a calm pastoral piece in D major
// (flute melody, string pads, harp arpeggios, soft bass, shaker and frame drum, birdsong) of 32
// bars at 72 beats a minute. It is rendered as one period of an endless loop: whatever rings on
// past the last bar (releases, plucks, reverberation) is folded back over the first bars, so
// the end runs into the start without a seam. Everything comes from a fixed seed: the same
// source gives the same samples.

#include <cstdint>
#include <vector>

namespace soundtrack {

constexpr int sampleRate = 44100;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// One period of the loop, unmastered (the level is whatever the mix gives).
Stereo renderSoundtrack();

struct Mastering {
    double targetLufs = -16.0;  // integrated loudness to reach
    double ceilingDb = -1.0;    // no sample above this
};

struct MasterReport {
    double loudnessLufs = 0.0;  // after mastering
    double peakDb = 0.0;        // sample peak after mastering
    double gainDb = 0.0;        // gain applied before any limiting
    bool limited = false;       // the ceiling had to be enforced
};

// Brings the loop to the target loudness; peaks above the ceiling are held down by a smooth
// limiter that treats the signal as circular (so the seam stays clean). Works in place.
MasterReport master(Stereo& sound, const Mastering& settings);

} // namespace soundtrack
