// The generated soundtrack and the loudness meter that masters it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Loudness.h"

namespace {

std::vector<float> tone(double amplitude, double seconds, double hz = 997.0)
{
    std::vector<float> v(size_t(seconds * 44100));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = float(amplitude * std::sin(2.0 * M_PI * hz * double(i) / 44100.0));
    return v;
}

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

// A 997 Hz tone reads its level in LUFS when in both channels, 3 LU less in one; silence does
// not count, and nothing but silence has no loudness.
TEST(LoudnessMeter, MeasuresTonesAndGatesSilence)
{
    const std::vector<float> quiet = tone(0.1, 10.0), loud = tone(0.5, 10.0), none(441000, 0.0f);
    std::vector<float> withSilence = quiet;
    withSilence.insert(withSilence.end(), none.begin(), none.end());

    struct Case { const char* what; const std::vector<float>& left; const std::vector<float>& right; double lufs; };
    const Case cases[] = {
        {"-20 dBFS both", quiet, quiet, -20.0},
        {"-6 dBFS both", loud, loud, -6.02},
        {"-20 dBFS left only", quiet, none, -23.01},
        {"-20 dBFS then silence", withSilence, withSilence, -20.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(soundtrack::integratedLoudness(c.left, c.right, 44100.0), c.lufs, 0.1) << c.what;
    EXPECT_TRUE(std::isinf(soundtrack::integratedLoudness(none, none, 44100.0)));

    // K-weighting: a low tone counts for less than a tone at 1 kHz of the same level.
    const std::vector<float> low = tone(0.1, 10.0, 40.0);
    EXPECT_LT(soundtrack::integratedLoudness(low, low, 44100.0), -21.0);
}

TEST(Soundtrack, IsALongStereoMp3AtTheTargetLoudnessThatLoopsCleanly)
{
    char pattern[] = PALOMIRE_TEST_DIR "/soundtrack-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string first = dir + "/Data/Music/soundtrack.mp3", second = dir + "/again.mp3";

    ASSERT_EQ(std::system(("'" SOUNDTRACK_PROGRAM "' '" + first + "' > /dev/null").c_str()), 0);
    ASSERT_EQ(std::system(("'" SOUNDTRACK_PROGRAM "' '" + second + "' > /dev/null").c_str()), 0);
    const std::vector<uint8_t> bytes = readBytes(first);
    ASSERT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == readBytes(second)) << "two runs gave different files";

    const std::string probe = run("ffprobe -v error -select_streams a:0 -show_entries "
                                  "stream=codec_name,sample_rate,channels:format=duration -of default=nw=1 '" + first + "'");
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    const size_t at = probe.find("duration=");
    ASSERT_NE(at, std::string::npos) << probe;
    EXPECT_GE(std::atof(probe.c_str() + at + 9), 90.0) << probe;

    // Decoded as a player does (encoder delay and padding dropped).
    const std::string raw = dir + "/decoded.f32";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + first + "' -f f32le -acodec pcm_f32le '" + raw + "'").c_str()), 0);
    const std::vector<uint8_t> pcm = readBytes(raw);
    const size_t frames = pcm.size() / 8;
    ASSERT_GE(frames, size_t(90 * 44100));
    std::vector<float> left(frames), right(frames);
    const float* samples = reinterpret_cast<const float*>(pcm.data());
    for (size_t i = 0; i < frames; ++i) {
        left[i] = samples[2 * i];
        right[i] = samples[2 * i + 1];
    }

    const double lufs = soundtrack::integratedLoudness(left, right, 44100.0);
    const double peak = soundtrack::toDecibels(soundtrack::samplePeak(left, right));
    EXPECT_NEAR(lufs, -16.0, 0.5);
    EXPECT_LT(peak, -0.5);
    std::printf("decoded soundtrack: %.1f s, %.2f LUFS, peak %.2f dBFS\n", double(frames) / 44100.0, lufs, peak);

    // The end runs into the start: the step across the seam is no larger than the steps the
    // music itself takes from one sample to the next in the seconds either side of it.
    double largestStep = 0.0;
    for (size_t i = 1; i < 44100; ++i)
        for (const std::vector<float>* c : {&left, &right}) {
            largestStep = std::max(largestStep, double(std::fabs((*c)[i] - (*c)[i - 1])));
            largestStep = std::max(largestStep, double(std::fabs((*c)[frames - i] - (*c)[frames - i - 1])));
        }
    EXPECT_LE(std::fabs(left[0] - left[frames - 1]), largestStep);
    EXPECT_LE(std::fabs(right[0] - right[frames - 1]), largestStep);
    // and the sound does not stop there: the last and first tenths of a second are not silent.
    auto level = [&](size_t from) {
        double sum = 0.0;
        for (size_t i = from; i < from + 4410; ++i)
            sum += double(left[i]) * left[i];
        return std::sqrt(sum / 4410.0);
    };
    EXPECT_GT(level(0), 0.003);
    EXPECT_GT(level(frames - 4410), 0.003);

    std::system(("rm -rf '" + dir + "'").c_str());
}
