// palomire-soundtrack OUT.mp3: composes, plays and masters the wallpaper's soundtrack and
// writes it as MP3. Prints the length, loudness and peak it reached.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Loudness.h"
#include "Mp3.h"
#include "Soundtrack.h"

namespace {

// Makes every folder along path (not path itself).
void makeFolders(const std::string& path)
{
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

// Writes through a temporary file renamed at the end, so that a failed run leaves no half file.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    makeFolders(path);
    const std::string temporary = path + ".part";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: palomire-soundtrack OUT.mp3\n");
        return 1;
    }
    soundtrack::Stereo sound = soundtrack::renderSoundtrack();
    const soundtrack::MasterReport report = soundtrack::master(sound, soundtrack::Mastering());

    std::vector<uint8_t> mp3;
    std::string error;
    if (!soundtrack::encodeMp3(sound.left, sound.right, soundtrack::Mp3Settings(), mp3, error)) {
        std::fprintf(stderr, "palomire-soundtrack: %s\n", error.c_str());
        return 1;
    }
    if (!writeFile(argv[1], mp3)) {
        std::fprintf(stderr, "palomire-soundtrack: cannot write %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    std::printf("soundtrack: %.1f s, %.1f LUFS, peak %.1f dBFS%s, %zu bytes\n",
                double(sound.left.size()) / soundtrack::sampleRate, report.loudnessLufs, report.peakDb,
                report.limited ? " (limited)" : "", mp3.size());
    return 0;
}
