// The movie layer on its own: which encoders it offers, the uncompressed layout at a size whose
// rows need padding, a recording whose process is killed, and the failures that leave no file.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "MovieProbe.h"
#include "platform/movie/Movie.h"

namespace {

struct MovieTest : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/palomire-movie-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Frame k of a width x height movie in the capture layout (B, G, R, X, bottom row first):
    // every pixel different, so that row order, padding and channel order all show.
    static std::vector<uint8_t> captured(int32_t width, int32_t height, int32_t k)
    {
        std::vector<uint8_t> rows(size_t(width) * height * 4);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &rows[(size_t(y) * width + x) * 4];
                p[0] = uint8_t(x * 7 + k);      // blue
                p[1] = uint8_t(y * 13);         // green
                p[2] = uint8_t(200 - x - y + k); // red
                p[3] = 0x55;                    // ignored
            }
        return rows;
    }
    // The same frame as a decoder gives it: R, G, B, top row first.
    static std::vector<uint8_t> decoded(int32_t width, int32_t height, int32_t k)
    {
        std::vector<uint8_t> rows = captured(width, height, k), out;
        for (int32_t y = height - 1; y >= 0; --y)
            for (int32_t x = 0; x < width; ++x) {
                const uint8_t* p = &rows[(size_t(y) * width + x) * 4];
                out.insert(out.end(), {p[2], p[1], p[0]});
            }
        return out;
    }
    static platform::MovieOptions optionsFor(const char* encoder)
    {
        platform::MovieOptions o{};
        std::snprintf(o.encoder, sizeof(o.encoder), "%s", encoder);
        o.quality = platform::defaultMovieQuality;
        return o;
    }
};

TEST_F(MovieTest, TheListHoldsTheFourEncodersWithQualityOnlyWhereItMeansSomething)
{
    platform::MovieEncoder list[64];
    int32_t n = platform::listMovieEncoders(800, 600, list, 64);
    ASSERT_GE(n, 4);
    EXPECT_STREQ(list[0].name, "rawvideo");
    struct Expected {
        const char* name;
        bool quality;
    };
    for (Expected e : {Expected{"rawvideo", false}, {"mjpeg", true}, {"ffv1", false}, {"mpeg4", true}}) {
        int found = -1;
        for (int32_t i = 0; i < n; ++i)
            if (std::strcmp(list[i].name, e.name) == 0)
                found = i;
        ASSERT_GE(found, 0) << e.name;
        EXPECT_EQ(list[found].hasQuality != 0, e.quality) << e.name;
    }
    // Encoders that cannot take 33 frames a second (MPEG-1) or need a device are not offered.
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_STRNE(list[i].name, "mpeg1video");
        EXPECT_EQ(std::strstr(list[i].name, "vaapi"), nullptr) << list[i].name;
    }
    EXPECT_EQ(platform::listMovieEncoders(800, 600, list, 1), 1);
    EXPECT_TRUE(platform::movieLibrariesRecentEnough()) << platform::movieLibraryVersions();
}

TEST_F(MovieTest, UncompressedFramesOfAnOddWidthDecodeExactly)
{
    // 33 pixels of 3 bytes: each stored row is padded from 99 to 100 bytes.
    const int32_t w = 33, h = 17;
    std::string file = path("odd.avi");
    platform::Movie* movie = platform::createMovie(file.c_str(), w, h, 33, optionsFor("rawvideo"));
    ASSERT_NE(movie, nullptr);
    for (int32_t k = 0; k < 3; ++k)
        ASSERT_TRUE(platform::writeMovieFrame(movie, captured(w, h, k).data(), k));
    platform::closeMovie(movie);

    auto info = movieprobe::probe(file);
    EXPECT_EQ(info["format_name"], "avi");
    EXPECT_EQ(info["codec_name"], "rawvideo");
    EXPECT_EQ(info["nb_read_frames"], "3");
    EXPECT_EQ(info["width"], "33");
    EXPECT_EQ(info["height"], "17");
    for (int32_t k : {0, 2})
        EXPECT_EQ(movieprobe::decodeFrame(file, k, path("frame.rgb")), decoded(w, h, k)) << "frame " << k;
    // A classic uncompressed header: 40-byte bitmap header, positive height (bottom row first).
    std::ifstream in(file, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t strf = content.find("strf");
    ASSERT_NE(strf, std::string::npos);
    int32_t headerSize, height;
    std::memcpy(&headerSize, content.data() + strf + 8, 4);
    std::memcpy(&height, content.data() + strf + 16, 4);
    EXPECT_EQ(headerSize, 40);
    EXPECT_EQ(height, 17);
}

TEST_F(MovieTest, AKilledRecordingStillPlaysUpToItsLastFrame)
{
    for (const char* encoder : {"rawvideo", "mjpeg", "ffv1", "mpeg4"}) {
        SCOPED_TRACE(encoder);
        const int32_t w = 64, h = 48;
        std::string file = path(std::string("killed-") + encoder + ".avi");
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::Movie* movie = platform::createMovie(file.c_str(), w, h, 33, optionsFor(encoder));
            for (int32_t k = 0; movie && k < 7; ++k)
                platform::writeMovieFrame(movie, captured(w, h, k * 10).data(), k);
            raise(SIGKILL); // no closing: no index, no final header
            _exit(1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        auto info = movieprobe::probe(file);
        EXPECT_EQ(info["format_name"], "avi");
        EXPECT_EQ(info["nb_read_frames"], "7");
        // The last picture is frame 6, not a neighbour (the lossy ones only come near it).
        std::vector<uint8_t> last = movieprobe::decodeFrame(file, 6, path("frame.rgb"));
        double difference = movieprobe::meanDifference(last, decoded(w, h, 60));
        EXPECT_GE(difference, 0);
        EXPECT_LT(difference, movieprobe::meanDifference(last, decoded(w, h, 50)));
        if (std::strcmp(encoder, "rawvideo") == 0 || std::strcmp(encoder, "ffv1") == 0) {
            EXPECT_EQ(difference, 0.0);
        }
    }
}

TEST_F(MovieTest, AMovieThatCannotBeMadeLeavesNoFile)
{
    std::string file = path("none.avi");
    EXPECT_EQ(platform::createMovie(file.c_str(), 64, 48, 33, optionsFor("no-such-encoder")), nullptr);
    EXPECT_EQ(platform::createMovie(file.c_str(), 64, 48, 33, optionsFor("")), nullptr);
    EXPECT_EQ(platform::createMovie(path("missing/folder.avi").c_str(), 64, 48, 33, optionsFor("ffv1")), nullptr);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(platform::writeMovieFrame(nullptr, nullptr, 0));
    platform::closeMovie(nullptr);
}

} // namespace
