// The music player's per-frame step while music plays: a look at the player's message queue
// that must cost next to nothing and never wait.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "platform/media/Media.h"
#include "audio/MusicPlayer.h"

namespace {

// Ten seconds of a quiet tone as a 16-bit stereo 44.1 kHz WAV.
void writeTone(const std::string& path)
{
    const uint32_t rate = 44100, frames = rate * 10, bytes = frames * 4;
    std::vector<uint8_t> v;
    auto put16 = [&](uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); };
    auto put32 = [&](uint32_t x) { put16(x & 0xffff); put16(x >> 16); };
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put32(36 + bytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(16); put16(1); put16(2); put32(rate); put32(rate * 4); put16(4); put16(16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = int16_t(3000.0 * std::sin(2.0 * M_PI * 220.0 * i / rate));
        put16(uint16_t(s));
        put16(uint16_t(s));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), std::streamsize(v.size()));
}

void BM_MusicFrameWhilePlaying(benchmark::State& state)
{
    char folder[] = "/tmp/palomire-music-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = folder, tone = dir + "/tone.wav";
    setenv("PALOMIRE_AUDIO_SINK", "fakesink sync=true", 0);
    writeTone(tone);

    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    MusicPlayer music;
    messages.init(dir.c_str(), "MusicBench");
    memory.init(messages);
    files.init(messages, memory, dir.c_str());
    music.init(messages, memory, files);
    music.open(tone.c_str());
    music.setLooping(true);
    music.play();
    // Let the player get going so that the frames measured are those of a playing player.
    usleep(200000);

    for (auto _ : state)
        music.frame();

    state.counters["playing"] = platform::mediaIsPlaying(music.mediaPlayer()) ? 1 : 0;
    music.release();
    files.release();
    memory.release();
    messages.release();
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_MusicFrameWhilePlaying);

} // namespace
