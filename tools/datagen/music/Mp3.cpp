/*
 * Drives LAME through one whole encode in memory: configure, feed the samples in chunks, flush,
 * then patch the first frame. The order matters, because the settings are fixed before the first
 * chunk and the patch needs totals known only after the flush. Each exit after the encoder is
 * created closes it.
 */
#include "Mp3.h"

#include <algorithm>
#include <cstring>

#include <lame/lame.h>

namespace soundtrack {

bool encodeMp3(const std::vector<float>& left, const std::vector<float>& right, const Mp3Settings& settings,
               std::vector<uint8_t>& out, std::string& error)
{
    // A failure later on can leave out holding part of a stream, so callers must heed the return
    // value.
    out.clear();
    // The loop below is bounded by left alone and reads right at the same offsets.
    if (left.size() != right.size()) {
        error = "channels of different lengths";
        return false;
    }
    lame_t lame = lame_init();
    if (!lame) {
        error = "the MP3 encoder cannot start";
        return false;
    }
    lame_set_in_samplerate(lame, settings.sampleRate);
    lame_set_out_samplerate(lame, settings.sampleRate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, settings.kilobitsPerSecond);
    lame_set_quality(lame, settings.quality);
    lame_set_bWriteVbrTag(lame, 1);
    // No tags: nothing in the file that could change from one build to the next.
    lame_set_write_id3tag_automatic(lame, 0);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        error = "the MP3 encoder refuses its settings";
        return false;
    }

    const size_t chunk = 8192;
    // LAME's stated worst case for one call, here 10240 + 7200 = 17440 bytes.
    std::vector<unsigned char> buffer(chunk * 5 / 4 + 7200);
    for (size_t at = 0; at < left.size(); at += chunk) {
        // The last chunk may be short: 20000 samples go in as 8192, 8192 and 3616.
        const int n = int(std::min(chunk, left.size() - at));
        const int bytes = lame_encode_buffer_ieee_float(lame, left.data() + at, right.data() + at, n,
                                                        buffer.data(), int(buffer.size()));
        if (bytes < 0) {
            lame_close(lame);
            error = "MP3 encoding failed";
            return false;
        }
        // bytes may be zero while the encoder is still gathering a frame; nothing is appended
        // then.
        out.insert(out.end(), buffer.begin(), buffer.begin() + bytes);
    }
    const int last = lame_encode_flush(lame, buffer.data(), int(buffer.size()));
    if (last < 0) {
        lame_close(lame);
        error = "MP3 encoding failed at the end";
        return false;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + last);

    // The encoder left an empty frame at the start for the information frame.
    unsigned char tag[2880];
    const size_t tagSize = lame_get_lametag_frame(lame, tag, sizeof(tag));
    // A size above the buffer's means the tag was not written, and zero means there is none. The
    // copy overwrites bytes in place, so the stream's length stays the same.
    if (tagSize > 0 && tagSize <= sizeof(tag) && tagSize <= out.size())
        std::memcpy(out.data(), tag, tagSize);
    lame_close(lame);
    return true;
}

} // namespace soundtrack
