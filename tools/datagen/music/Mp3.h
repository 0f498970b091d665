#pragma once
// MP3 encoding of the soundtrack. The stream begins with an information frame that tells
// players how many samples of encoder delay and padding to drop, so a player that honours it
// joins the end of the loop to its start without a gap.

#include <cstdint>
#include <string>
#include <vector>

namespace soundtrack {

struct Mp3Settings {
    int sampleRate = 44100;
    int kilobitsPerSecond = 192;  // constant bit rate, joint stereo
    int quality = 3;              // the encoder's 0 (best) .. 9 (fastest)
};

// Encodes two channels of full-scale floats. False, with error set, when the encoder refuses.
bool encodeMp3(const std::vector<float>& left, const std::vector<float>& right, const Mp3Settings& settings,
               std::vector<uint8_t>& out, std::string& error);

} // namespace soundtrack
