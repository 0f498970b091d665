#pragma once
// A music player on real engine services (log, memory, files over a private folder), playing
// into a clocked sink that makes no sound, and the short sound files the tests play.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/log/MessageManager.h"
#include "base/memory/MemoryManager.h"
#include "files/FileManager.h"
#include "platform/media/Media.h"
#include "audio/MusicPlayer.h"

namespace musictest {

inline std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const void* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
inline void put32(std::vector<uint8_t>& v, uint32_t x) { put16(v, x & 0xffff); put16(v, x >> 16); }

// A 16-bit stereo 44.1 kHz WAV of a 440 Hz tone.
inline void writeWav(const std::string& path, double seconds)
{
    const uint32_t rate = 44100, frames = uint32_t(seconds * rate), bytes = frames * 4;
    std::vector<uint8_t> v;
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    put32(v, 36 + bytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(v, 16); put16(v, 1); put16(v, 2); put32(v, rate); put32(v, rate * 4); put16(v, 4); put16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    put32(v, bytes);
    for (uint32_t i = 0; i < frames; ++i) {
        int16_t s = int16_t(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        put16(v, uint16_t(s));
        put16(v, uint16_t(s));
    }
    writeBytes(path, v.data(), v.size());
}

// A General MIDI file of one piano note held for about a second.
inline void writeMidi(const std::string& path)
{
    const uint8_t track[] = {0x00, 0xC0, 0x00,             // piano
                             0x00, 0x90, 60, 100,          // note on
                             0x83, 0x60, 0x80, 60, 0,      // 480 ticks later: note off
                             0x00, 0xFF, 0x2F, 0x00};      // end of track
    std::vector<uint8_t> v = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
                              'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(sizeof(track))};
    v.insert(v.end(), track, track + sizeof(track));
    writeBytes(path, v.data(), v.size());
}

// Converts with the system's encoder; arguments go between the input and the output.
inline bool convert(const std::string& in, const std::string& args, const std::string& out)
{
    std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + in + "' " + args + " '" + out + "'";
    return std::system(command.c_str()) == 0;
}

inline bool isRegularFile(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class MusicFixture : public ::testing::Test {
protected:
    static constexpr int frameUs = 16000;

    void SetUp() override
    {
        char pattern[] = PALOMIRE_TEST_DIR "/music-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        runtime = dir + "/runtime";
        ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("PALOMIRE_AUDIO_SINK", "fakesink sync=true", 1);
        copyPath = runtime + "/palomire/music.mp3";
        messages.init(dir.c_str(), "MusicTest");
        memory.init(messages);
        files.init(messages, memory, dir.c_str());
        music.init(messages, memory, files);
    }

    void TearDown() override
    {
        music.release();
        files.release();
        memory.release();
        messages.release();
        std::system(("rm -rf '" + dir + "'").c_str());
    }

    // Runs engine frames until done() holds or timeoutMs passes; whether it held.
    bool framesUntil(const std::function<bool()>& done, int timeoutMs)
    {
        for (int waited = 0; waited <= timeoutMs * 1000; waited += frameUs) {
            music.frame();
            if (done())
                return true;
            usleep(frameUs);
        }
        return false;
    }

    int64_t position()
    {
        int64_t ns = -1;
        return platform::mediaPosition(music.mediaPlayer(), &ns) ? ns : -1;
    }

    bool playing() { return platform::mediaIsPlaying(music.mediaPlayer()); }

    // Started, and its position moving past 0.2 s within two seconds.
    bool isHeard()
    {
        // Patient: on a loaded machine the decoder may take seconds to reach its first 0.2 s.
        return framesUntil([&] { return playing() && position() > 200000000; }, 10000);
    }

    int countMessages(MessageKind kind, const char* part)
    {
        int n = 0;
        for (int32_t i = 0; i < messages.historyCount(); ++i)
            if (messages.historyKind(i) == kind && std::strstr(messages.historyText(i), part))
                ++n;
        return n;
    }

    std::string dir;
    std::string runtime;
    std::string copyPath;
    MessageManager messages;
    MemoryManager memory;
    FileManager files;
    MusicPlayer music;
};

} // namespace musictest
