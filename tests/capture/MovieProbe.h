#pragma once
// What a movie file holds, as the system's own tools read it: ffprobe for the container and
// stream, ffmpeg for decoded pictures (top row first, red, green, blue).

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace movieprobe {

inline std::string run(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
        out.append(buffer, n);
    pclose(p);
    return out;
}

inline std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// key=value lines of ffprobe about the file's format and its first video stream; frames are
// counted by reading the whole stream (nb_read_frames), not taken from the header.
inline std::map<std::string, std::string> probe(const std::string& path)
{
    std::string text = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                           "format=format_name:stream=codec_name,width,height,r_frame_rate,nb_read_frames "
                           "-of default=noprint_wrappers=1 " +
                           quoted(path) + " 2>/dev/null");
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// Picture number index of the movie as 24-bit RGB, top row first; empty when it cannot be decoded.
inline std::vector<uint8_t> decodeFrame(const std::string& path, int index, const std::string& scratch)
{
    std::remove(scratch.c_str());
    run("ffmpeg -v error -y -i " + quoted(path) + " -vf 'select=eq(n\\," + std::to_string(index) +
        ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 " + quoted(scratch) + " 2>/dev/null");
    std::ifstream in(scratch, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mean absolute difference of two byte arrays of the same size (-1 when the sizes differ).
inline double meanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
    return sum / double(a.size());
}

} // namespace movieprobe
