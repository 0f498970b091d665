// Our TGA and JPEG readers and writers against an independent implementation: ImageMagick's
// convert writes pictures in every variant the reader accepts, and decodes what our writers
// write. Pixels must agree exactly for TGA and within a small tolerance for JPEG (two JPEG
// decoders may round the inverse transform differently).

#include <sys/wait.h>

#include "ImageTestSupport.h"
#include "image/ImageFiles.h"

namespace {

class ImagePeer : public PictureTest {
protected:
    void SetUp() override
    {
        PictureTest::SetUp();
        openFiles();
        ASSERT_EQ(run("convert -version >/dev/null 2>&1"), 0) << "ImageMagick's convert is needed (scripts/install-deps)";
        // A picture with long runs (left half) and noise (right half), so run-length files hold
        // both kinds of packet; its width is odd so that packets cross rows.
        source.assign(size_t(width * height * 4), 0);
        Bytes noise = patternBytes(source.size(), 3);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t* p = &source[size_t((y * width + x) * 4)];
                const uint8_t* n = &noise[size_t((y * width + x) * 4)];
                bool flat = x < width / 2;
                p[0] = flat ? uint8_t(40 * y) : n[0];
                p[1] = flat ? 200 : n[1];
                p[2] = flat ? 17 : n[2];
                p[3] = flat ? 255 : n[3];
            }
        // PAM with alpha, top row first.
        std::string head = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                           "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
        Bytes pam(head.begin(), head.end());
        pam.insert(pam.end(), source.begin(), source.end());
        writeDisk(path("source.pam"), pam);
    }

    static int run(const std::string& command)
    {
        int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // ImageMagick's decode of file as raw bytes of the given channel layout (gray, rgb, rgba),
    // top row first: it keeps a file's row order as an orientation tag, which -auto-orient applies.
    Bytes peerDecode(const std::string& file, const char* layout)
    {
        std::string out = path("peer.raw");
        std::filesystem::remove(out);
        EXPECT_EQ(run("convert '" + file + "' -auto-orient -depth 8 " + layout + ":'" + out + "' 2>/dev/null"), 0) << file;
        return readDisk(out);
    }

    // Our image's bytes turned to top row first, as the peer gives them.
    static Bytes topFirst(const Image& image)
    {
        Bytes out;
        size_t row = size_t(image.width() * image.bytesPerPixel());
        for (int32_t r = image.height() - 1; r >= 0; --r)
            out.insert(out.end(), image.pixels() + r * row, image.pixels() + (r + 1) * row);
        return out;
    }

    static int worstDifference(const Bytes& a, const Bytes& b)
    {
        if (a.size() != b.size())
            return 1000;
        int worst = 0;
        for (size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
        return worst;
    }

    // The source picture at a depth of ours, bottom row first.
    void sourceImage(Image& image, int32_t bits)
    {
        Image rgba;
        Bytes bottomFirst;
        size_t row = size_t(width * 4);
        for (int32_t r = height - 1; r >= 0; --r)
            bottomFirst.insert(bottomFirst.end(), source.begin() + r * row, source.begin() + (r + 1) * row);
        fill(rgba, width, height, 32, bottomFirst);
        if (bits == 8) { // as luminance, not as the alpha a 32-to-8 conversion would keep
            Image rgb;
            rgba.convert(24, &rgb);
            rgb.convert(8, &image);
        } else {
            rgba.convert(bits, &image);
        }
    }

    const int32_t width = 37, height = 9;
    Bytes source; // RGBA, top row first
};

TEST_F(ImagePeer, TgaFilesWrittenByThePeerReadAsThePeerReadsThem)
{
    struct Case {
        const char* what;
        const char* options;
        int32_t bits;        // ours
        const char* layout;  // the peer's raw layout to compare with
        uint8_t type, depth; // what the file must be, to know the variant was made
    };
    const Case cases[] = {
        {"24 bottom origin", "-alpha off", 24, "rgb", 2, 24},
        {"24 top origin", "-alpha off -orient TopLeft", 24, "rgb", 2, 24},
        {"24 run-length", "-alpha off -compress RLE", 24, "rgb", 10, 24},
        {"32", "", 32, "rgba", 2, 32},
        {"32 run-length top origin", "-compress RLE -orient TopLeft", 32, "rgba", 10, 32},
        {"8 grey", "-alpha off -type Grayscale", 8, "gray", 3, 8},
        {"8 grey run-length", "-alpha off -type Grayscale -compress RLE", 8, "gray", 11, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = path("peer.tga");
        ASSERT_EQ(run("convert '" + path("source.pam") + "' " + c.options + " '" + file + "'"), 0);
        Bytes bytes = readDisk(file);
        ASSERT_GE(bytes.size(), 18u);
        ASSERT_EQ(bytes[2], c.type);
        ASSERT_EQ(bytes[16], c.depth);
        Image image;
        ASSERT_TRUE(readTga(messages, memory, files, file.c_str(), image));
        EXPECT_EQ(image.bitsPerPixel(), c.bits);
        EXPECT_EQ(image.width(), width);
        EXPECT_EQ(image.height(), height);
        EXPECT_EQ(topFirst(image), peerDecode(file, c.layout));
    }
}

TEST_F(ImagePeer, SixteenBitTgaKeepsTheFiveBitChannels)
{
    for (const char* options : {"-alpha off -depth 5", "-depth 5 -compress RLE"}) {
        SCOPED_TRACE(options);
        std::string file = path("peer16.tga");
        ASSERT_EQ(run("convert '" + path("source.pam") + "' " + options + " '" + file + "'"), 0);
        ASSERT_EQ(readDisk(file)[16], 16);
        Image image;
        ASSERT_TRUE(readTga(messages, memory, files, file.c_str(), image));
        ASSERT_EQ(image.bitsPerPixel(), 32);
        Bytes ours = topFirst(image), peer = peerDecode(file, "rgba");
        ASSERT_EQ(ours.size(), peer.size());
        // The peer widens five bits v to v * 255 / 31; ours shifts them up by three.
        for (size_t i = 0; i < ours.size(); ++i) {
            if (i % 4 == 3)
                continue; // alpha is the top bit of each value, which this peer ignores when reading
            int five = (peer[i] * 31 + 127) / 255;
            ASSERT_EQ(ours[i], five << 3) << "byte " << i;
        }
    }
}

TEST_F(ImagePeer, JpegFilesWrittenByThePeerDecodeClosely)
{
    for (bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colour");
        std::string file = path("peer.jpg");
        ASSERT_EQ(run("convert '" + path("source.pam") + "' -alpha off " + (grey ? "-type Grayscale " : "") +
                      "-quality 90 '" + file + "'"),
                  0);
        Image image;
        ASSERT_TRUE(readJpeg(messages, memory, files, file.c_str(), image));
        EXPECT_EQ(image.bitsPerPixel(), grey ? 8 : 24);
        EXPECT_LE(worstDifference(topFirst(image), peerDecode(file, grey ? "gray" : "rgb")), 2);
    }
}

TEST_F(ImagePeer, ThePeerReadsWhatOurWritersWrite)
{
    struct Case {
        int32_t bits;
        const char* layout;
    };
    for (const Case& c : {Case{8, "gray"}, Case{24, "rgb"}, Case{32, "rgba"}}) {
        SCOPED_TRACE(c.bits);
        Image image;
        sourceImage(image, c.bits);
        std::string tga = path("ours.tga");
        ASSERT_TRUE(writeTga(messages, memory, files, tga.c_str(), image));
        EXPECT_EQ(peerDecode(tga, c.layout), topFirst(image));

        if (c.bits == 32)
            continue;
        std::string jpeg = path("ours.jpg");
        ASSERT_TRUE(writeJpeg(messages, memory, files, jpeg.c_str(), image));
        Image back;
        ASSERT_TRUE(readJpeg(messages, memory, files, jpeg.c_str(), back));
        EXPECT_LE(worstDifference(peerDecode(jpeg, c.layout), topFirst(back)), 2);
        std::string info = path("identify.txt");
        ASSERT_EQ(run("identify -format '%w %h %Q %[colorspace]' '" + jpeg + "' >'" + info + "'"), 0);
        Bytes text = readDisk(info);
        EXPECT_EQ(std::string(text.begin(), text.end()),
                  std::to_string(width) + " " + std::to_string(height) + " 85 " + (c.bits == 8 ? "Gray" : "sRGB"));
    }
}

} // namespace
