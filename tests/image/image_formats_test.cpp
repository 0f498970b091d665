// The picture files: IGF, TGA and JPEG read and written through the engine's File and
// FileManager, the choice of reader and writer by name, and damaged files, each of which must
// give its message, false, and (through loadImage) the placeholder picture.

#include "ImageTestSupport.h"
#include "image/ImageFiles.h"

namespace {

// Each test makes files in memory with igfFile or tgaFile, or writes them with the engine's
// writers, and then checks the exact bytes on disk, the pixels read back and the messages logged.
// Engine images hold the bottom row first with channels in red, green, blue order, so most
// expected values show how a format's own order is turned into that one. The file manager is
// opened over the test's empty temporary folder, and a test that needs packed files has to open it
// again.
class ImageFormats : public PictureTest {
protected:
    void SetUp() override
    {
        // The base must run first: openFiles hands the folder, the message manager and the memory
        // manager it prepares to the file manager.
        PictureTest::SetUp();
        openFiles();
    }

    // Builds an IGF file by hand. The header takes 25 bytes: a 4-byte length, the five letters at
    // offsets 4 to 8, then version, width, height and depth at 4 bytes each. The length counts the
    // whole file, itself included, so six pixel bytes give 31. Nothing checks the sizes against
    // pixels, which lets the damage cases make files that contradict themselves.
    Bytes igfFile(uint32_t version, int32_t width, int32_t height, int32_t bits, const Bytes& pixels)
    {
        Bytes out;
        put32(out, uint32_t(25 + pixels.size()));
        out.insert(out.end(), {'V', 'N', 'I', 'G', 'F'});
        put32(out, version);
        put32(out, uint32_t(width));
        put32(out, uint32_t(height));
        put32(out, uint32_t(bits));
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }

    // An 18-byte TGA header followed by body.
    Bytes tgaFile(uint8_t type, int32_t width, int32_t height, uint8_t depth, uint8_t descriptor, const Bytes& body,
                  uint8_t idLength = 0, uint16_t mapLength = 0, uint8_t mapBits = 0)
    {
        // The colour map flag follows from mapLength, so a caller asks for a map just by giving
        // its number of entries; the entries themselves must then lead the body, after any image
        // ID.
        Bytes out = {idLength, uint8_t(mapLength ? 1 : 0), type};
        put16(out, 0);
        put16(out, mapLength);
        out.push_back(mapBits);
        put16(out, 0);
        put16(out, 0);
        put16(out, uint32_t(width));
        put16(out, uint32_t(height));
        out.push_back(depth);
        out.push_back(descriptor);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

    // Reads a file of the given bytes with reader; gives the reader's result.
    template <typename Reader> bool readBytes(Reader reader, const Bytes& bytes, Image& image, const char* name = "pic")
    {
        // The file is truncated if it exists, so cases in a loop can share one name without seeing
        // bytes of the case before.
        writeDisk(path(name), bytes);
        return reader(messages, memory, files, path(name).c_str(), image);
    }
};

// Comparing with a file built from pixelsOf(image) shows that IGF stores rows and channels in the
// engine's order and without row padding: at 24 bits a row of 5 pixels takes 15 bytes, and three
// rows take 45, not 48.
TEST_F(ImageFormats, IgfRoundTripsEveryDepthAndRecordsItsLength)
{
    for (int32_t bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        Image image, back;
        fill(image, 5, 3, bits, patternBytes(size_t(5 * 3 * bits / 8), uint32_t(bits)));
        ASSERT_TRUE(writeIgf(messages, memory, files, path("a.igf").c_str(), image));
        Bytes file = readDisk(path("a.igf"));
        ASSERT_EQ(file.size(), size_t(25 + 5 * 3 * bits / 8));
        EXPECT_EQ(file, igfFile(101, 5, 3, bits, pixelsOf(image)));
        ASSERT_TRUE(readIgf(messages, memory, files, path("a.igf").c_str(), back));
        EXPECT_EQ(back.width(), 5);
        EXPECT_EQ(back.height(), 3);
        EXPECT_EQ(back.bitsPerPixel(), bits);
        EXPECT_EQ(pixelsOf(back), pixelsOf(image));
    }
}

TEST_F(ImageFormats, TgaWriterLaysOutHeaderAndTopRowFirst)
{
    Image image;
    fill(image, 2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}); // bottom row first
    ASSERT_TRUE(writeTga(messages, memory, files, path("a.tga").c_str(), image));
    // The upper row 7..12 comes first, each pixel as blue, green, red, so 7, 8, 9 is stored as 9,
    // 8, 7. Bit 0x20 of the descriptor is what tells a reader that the top row leads.
    Bytes expected = tgaFile(2, 2, 2, 24, 0x20, {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4});
    expected[1] = 0;
    EXPECT_EQ(readDisk(path("a.tga")), expected);

    Image grey, back;
    fill(grey, 3, 2, 8, {0, 1, 2, 200, 201, 202});
    ASSERT_TRUE(writeTga(messages, memory, files, path("g.tga").c_str(), grey));
    Bytes file = readDisk(path("g.tga"));
    // An 8-bit image goes out as a colour-mapped picture: 18 header bytes, 256 map entries of 3
    // bytes, then 6 indices, 792 bytes in all.
    ASSERT_EQ(file.size(), size_t(18 + 768 + 6));
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 18), tgaFile(1, 3, 2, 8, 0x20, {}, 0, 256, 24));
    // Entry i of the map is the grey (i, i, i), so an index and its luminance are the same number
    // and a reader may skip the map without changing the picture.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Bytes(file.begin() + 18 + 3 * i, file.begin() + 21 + 3 * i), Bytes(3, uint8_t(i))) << i;
    // The indices start at 18 + 768 = 786, again with the top row first.
    EXPECT_EQ(Bytes(file.begin() + 786, file.end()), (Bytes{200, 201, 202, 0, 1, 2}));
    ASSERT_TRUE(readTga(messages, memory, files, path("g.tga").c_str(), back));
    EXPECT_EQ(back.bitsPerPixel(), 8);
    EXPECT_EQ(pixelsOf(back), pixelsOf(grey));

    Image alpha;
    fill(alpha, 1, 1, 32, {1, 2, 3, 4});
    ASSERT_TRUE(writeTga(messages, memory, files, path("c.tga").c_str(), alpha));
    // The image still holds the grey picture here, so the reader also has to replace the old size
    // and depth. The fourth byte coming back as 4 shows that alpha is kept.
    ASSERT_TRUE(readTga(messages, memory, files, path("c.tga").c_str(), back));
    EXPECT_EQ(pixelsOf(back), (Bytes{1, 2, 3, 4}));
}

TEST_F(ImageFormats, TgaReaderTurnsRowsAndChannelsIntoTheEngineLayout)
{
    // The same 2 x 2 picture stored bottom row first and top row first.
    Bytes bottomFirst = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The two pixel rows are swapped whole; the order inside a row stays the same, since the
    // descriptor bit concerns only rows.
    Bytes topFirst = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
    Image bottom, top;
    ASSERT_TRUE(readBytes(readTga, tgaFile(2, 2, 2, 24, 0, bottomFirst), bottom));
    ASSERT_TRUE(readBytes(readTga, tgaFile(2, 2, 2, 24, 0x20, topFirst), top));
    EXPECT_EQ(pixelsOf(bottom), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    EXPECT_EQ(pixelsOf(top), pixelsOf(bottom));

    Image image;
    Bytes sixteen;
    // Each 16-bit value holds alpha in the top bit, then five bits each of red, green and blue.
    // 0x8000 is therefore opaque black, and 0x7FFF is white with alpha 0, its channels being 31 <<
    // 3 = 248 rather than 255.
    put16(sixteen, 0x8000);
    put16(sixteen, 0x7FFF);
    // Red 31, green 0 and blue 21 differ from each other, so a swap of red and blue would show:
    // the result must be 248, 0, 168.
    put16(sixteen, 0x7C00 | 0x0015);
    ASSERT_TRUE(readBytes(readTga, tgaFile(2, 3, 1, 16, 0, sixteen), image));
    EXPECT_EQ(image.bitsPerPixel(), 32);
    EXPECT_EQ(pixelsOf(image), (Bytes{0, 0, 0, 255, 248, 248, 248, 0, 248, 0, 21 << 3, 0}));

    // An image ID and a colour map of 15-bit entries (two bytes each) are skipped, and the
    // indices are taken as luminance.
    Bytes mapped = {'i', 'd', '!', 0x11, 0x22, 0x33, 0x44, 9, 7};
    // The bytes to skip are 3 for the ID and 2 * 2 for the map. Were 15 bits rounded down to one
    // byte, the reader would start two bytes early and give 0x33, 0x44.
    ASSERT_TRUE(readBytes(readTga, tgaFile(1, 2, 1, 8, 0, mapped, 3, 2, 15), image));
    EXPECT_EQ(image.bitsPerPixel(), 8);
    EXPECT_EQ(pixelsOf(image), (Bytes{9, 7}));
}

TEST_F(ImageFormats, TgaRunLengthPacketsRepeatAndCopy)
{
    // 128 copies of one pixel (head 255), then a raw packet of two.
    Bytes body = {255, 30, 20, 10, 1, 1, 2, 3, 4, 5, 6};
    Image image;
    // A packet head holds the count less one in its low seven bits, and the top bit marks a
    // repeat: 255 means 128 copies of one stored pixel, 1 means two pixels stored in full.
    // Together they fill the 130 pixels exactly.
    ASSERT_TRUE(readBytes(readTga, tgaFile(10, 130, 1, 24, 0, body), image));
    ASSERT_EQ(image.byteCount(), 130 * 3);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(Bytes(image.pixels() + 3 * i, image.pixels() + 3 * i + 3), (Bytes{10, 20, 30})) << i;
    // The raw packet starts at byte 128 * 3 = 384, and its pixels are turned from blue first to
    // red first like the repeated one.
    EXPECT_EQ(Bytes(image.pixels() + 384, image.pixels() + 390), (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST_F(ImageFormats, DamagedFilesAreReportedAndRejected)
{
    Bytes igf = igfFile(101, 2, 1, 24, {1, 2, 3, 4, 5, 6});
    Bytes wrongMagic = igf;
    // Offset 8 is the last of the five letters, so a reader that compares fewer of them would miss
    // this.
    wrongMagic[8] = 'X';
    Bytes wrongSize = igf;
    // The length says 32 while the file has 31 bytes.
    wrongSize[0] += 1;
    Bytes truncated = igfFile(101, 2, 2, 24, {1, 2, 3, 4, 5, 6});
    truncated[0] = uint8_t(truncated.size()); // the size field agrees, the pixels are missing
    // A picture of two pixels: the packets of the cases are measured against this. Head 0x82
    // repeats three pixels and 0x02 copies three, both one too many; 0x80 gives one and then the
    // data ends; 0x01 promises six bytes where four follow.
    Bytes rle = tgaFile(10, 2, 1, 24, 0, {});
    struct Case {
        const char* what;
        bool (*reader)(MessageManager&, MemoryManager&, FileManager&, const char*, Image&);
        Bytes bytes;
        const char* message;
    };
    auto withRle = [&](const Bytes& packets) {
        Bytes out = rle;
        out.insert(out.end(), packets.begin(), packets.end());
        return out;
    };
    // A message with %s is completed with the file's name below; one without it is compared as it
    // stands. The byte counts are those of the read that fails, such as 2 * 2 * 3 = 12 for pixels
    // and 18 for a TGA header.
    const Case cases[] = {
        {"igf magic", readIgf, wrongMagic, "Incorrect %s file format"},
        {"igf size field", readIgf, wrongSize, "Incorrect %s file format"},
        {"igf version 100", readIgf, igfFile(100, 2, 1, 24, {1, 2, 3, 4, 5, 6}), "Incorrect %s format version, current is 101"},
        {"igf depth 16", readIgf, igfFile(101, 2, 1, 16, {1, 2, 3, 4}), "Incorrect %s file format"},
        {"igf negative width", readIgf, igfFile(101, -2, 1, 8, {}), "Incorrect %s file format"},
        // Sides whose product times the depth overflows 64 bits (found by the fuzzer).
        {"igf size past any pixel block", readIgf, igfFile(101, INT32_MAX, INT32_MAX, 24, {}), "Incorrect %s file format"},
        {"igf truncated pixels", readIgf, truncated, "Failed to read 12 bytes"},
        {"igf truncated header", readIgf, Bytes(igf.begin(), igf.begin() + 9), "Failed to read 13 bytes"},
        {"tga depth 15", readTga, tgaFile(2, 1, 1, 15, 0, {0, 0}), "Incorrect %s file format"},
        {"tga truncated header", readTga, Bytes(10, 0), "Failed to read 18 bytes"},
        {"tga truncated pixels", readTga, tgaFile(2, 2, 2, 24, 0, {1, 2, 3}), "Failed to read 12 bytes"},
        {"tga colour map beyond the end", readTga, tgaFile(1, 1, 1, 8, 0, {1}, 0, 256, 24), "Incorrect %s file format"},
        {"tga packet beyond the picture", readTga, withRle({0x82, 1, 2, 3}), "Incorrect %s file format"},
        {"tga raw packet beyond the picture", readTga, withRle({0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9}), "Incorrect %s file format"},
        {"tga packets end early", readTga, withRle({0x80, 1, 2, 3}), "Incorrect %s file format"},
        {"tga packet data cut", readTga, withRle({0x01, 1, 2, 3, 4}), "Incorrect %s file format"},
        {"jpeg garbage", readJpeg, patternBytes(3000, 5), "Incorrect %s file format"},
        {"jpeg empty", readJpeg, {}, "Incorrect %s file format"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This must be the same name that readBytes is given below, because the expected message
        // contains the full path.
        std::string name = path("damaged");
        char expected[512];
        std::snprintf(expected, sizeof(expected), c.message, name.c_str());
        int32_t before = messages.historyCount();
        Image image;
        // The image starts with a pixel of its own, so the null pointer after the failure proves
        // that the reader released the old contents and did not merely leave an empty image alone.
        fill(image, 1, 1, 8, {1});
        EXPECT_FALSE(readBytes(c.reader, c.bytes, image, "damaged"));
        EXPECT_EQ(image.pixels(), nullptr) << "a failed read leaves the image released";
        EXPECT_EQ(countContaining(before, expected), 1) << (messagesSince(before).empty() ? "" : messagesSince(before)[0]);
        // One fault gives one message: a second one from a deeper or a calling function would fail
        // here even if the expected text is present.
        EXPECT_EQ(messagesSince(before).size(), 1u);
    }
}

TEST_F(ImageFormats, JpegRoundTripStaysCloseAndKeepsGreyPicturesGrey)
{
    // A smooth picture, which JPEG at quality 85 keeps within a few levels.
    Image image, back;
    image.create(messages, memory, 40, 24, 24);
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            uint8_t* p = image.pixels() + (y * 40 + x) * 3;
            // The largest values are 39 * 6 = 234 and 23 * 10 = 230, so no byte wraps round and
            // the picture has no sharp edge that JPEG would blur.
            p[0] = uint8_t(x * 6);
            p[1] = uint8_t(y * 10);
            p[2] = uint8_t(128);
        }
    ASSERT_TRUE(writeJpeg(messages, memory, files, path("a.jpg").c_str(), image));
    ASSERT_TRUE(readJpeg(messages, memory, files, path("a.jpg").c_str(), back));
    ASSERT_EQ(back.width(), 40);
    ASSERT_EQ(back.height(), 24);
    ASSERT_EQ(back.bitsPerPixel(), 24);
    int worst = 0;
    for (int32_t i = 0; i < image.byteCount(); ++i)
        worst = std::max(worst, std::abs(int(image.pixels()[i]) - int(back.pixels()[i])));
    // Turned rows would put green 0 against 230, and exchanged channels would differ by up to 128,
    // so either mistake is far outside the tolerance.
    EXPECT_LE(worst, 8) << "rows must keep their order (bottom first) and channels theirs";

    // 32 bits go out as 24; 8 bits stay one channel.
    Image alpha;
    image.convert(32, &alpha);
    ASSERT_TRUE(writeJpeg(messages, memory, files, path("b.jpg").c_str(), alpha));
    ASSERT_TRUE(readJpeg(messages, memory, files, path("b.jpg").c_str(), back));
    EXPECT_EQ(back.bitsPerPixel(), 24);
    Image grey;
    image.convert(8, &grey);
    ASSERT_TRUE(writeJpeg(messages, memory, files, path("g.jpg").c_str(), grey));
    ASSERT_TRUE(readJpeg(messages, memory, files, path("g.jpg").c_str(), back));
    EXPECT_EQ(back.bitsPerPixel(), 8);
    // The last byte is the right end of the top row, so this compares a single grey level at one
    // corner.
    EXPECT_NEAR(back.pixels()[back.byteCount() - 1], grey.pixels()[grey.byteCount() - 1], 6);
}

TEST_F(ImageFormats, JpegCutShortStillDecodesItsFirstRows)
{
    Image image, full, cut;
    // Noise compresses badly and spreads the data over the whole height, so half of the file still
    // holds complete rows from the top.
    fill(image, 64, 64, 24, patternBytes(64 * 64 * 3, 9));
    ASSERT_TRUE(writeJpeg(messages, memory, files, path("full.jpg").c_str(), image));
    ASSERT_TRUE(readJpeg(messages, memory, files, path("full.jpg").c_str(), full));
    Bytes bytes = readDisk(path("full.jpg"));
    bytes.resize(bytes.size() / 2);
    int32_t before = messages.historyCount();
    ASSERT_TRUE(readBytes(readJpeg, bytes, cut, "cut.jpg"));
    // A shortened stream counts as success: the reader returns true and logs nothing, unlike the
    // garbage and empty files among the damaged ones.
    EXPECT_EQ(messagesSince(before).size(), 0u);
    ASSERT_EQ(cut.width(), 64);
    ASSERT_EQ(cut.height(), 64);
    // The stream's first rows are the top of the picture: the last image rows.
    size_t row = 64 * 3;
    // The comparison is with the decode of the whole file, not with the source, because JPEG is
    // lossy. It covers just image row 63; what fills the rows after the cut is left open.
    EXPECT_EQ(Bytes(cut.pixels() + 63 * row, cut.pixels() + 64 * row), Bytes(full.pixels() + 63 * row, full.pixels() + 64 * row));
}

TEST_F(ImageFormats, JpegWriterFailuresAreReported)
{
    Image image;
    fill(image, 2, 2, 24, Bytes(12, 100));
    struct Case {
        std::string name;
        int32_t width;
    };
    const Case cases[] = {
        {path("no-such-folder/a.jpg"), 2}, // cannot be created
        {path("empty.jpg"), 0},            // libjpeg refuses a picture without rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image picture;
        // The height follows the width, so the second case is a 0 x 0 picture with no bytes, and
        // fill's size check holds for both: 2 * 2 * 3 = 12 or 0.
        fill(picture, c.width, c.width ? 2 : 0, 24, Bytes(size_t(c.width * (c.width ? 2 : 0) * 3), 100));
        int32_t before = messages.historyCount();
        EXPECT_FALSE(writeJpeg(messages, memory, files, c.name.c_str(), picture));
        EXPECT_EQ(countContaining(before, "Failed to save " + c.name), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(path("empty.jpg"))) << "no half-written picture is left";
}

TEST_F(ImageFormats, LoadImageChoosesTheReaderByExtensionUnderTheTextureFolder)
{
    // SetUp opened the manager before any pack existed, and openFilesWith initialises it again
    // once pack0.pak is written. The two writers below run in between, while it is released.
    files.release();
    Image tga;
    fill(tga, 1, 1, 24, {1, 2, 3});
    ASSERT_TRUE(writeTga(messages, memory, files, path("x.tga").c_str(), tga));
    ASSERT_TRUE(writeIgf(messages, memory, files, path("x.igf").c_str(), tga));
    // The pack spells the extensions in another case than the names asked for, so the tests also
    // rely on a lookup that ignores case. The last entry is noise under a known extension: the
    // reader is chosen, then fails.
    openFilesWith({{"Data\\Textures\\Pics\\a.TGA", readDisk(path("x.tga"))},
                   {"Data\\Textures\\b.Igf", readDisk(path("x.igf"))},
                   {"Data\\Textures\\bad.jpg", patternBytes(100, 1)}});

    struct Case {
        const char* name;
        bool result;
        const char* message; // none: nothing reported
        bool placeholder;
    };
    // The result and the placeholder are separate: "empty" in either case is a valid request for
    // the placeholder, giving true and no message, while the failures give the same picture with
    // false and one message.
    const Case cases[] = {
        {"Pics\\a.tga", true, nullptr, false},
        {"\\B.IGF", true, nullptr, false}, // a leading backslash doubles the separator
        {"empty", true, nullptr, true},
        {"EMPTY", true, nullptr, true},
        {"a.png", false, "Unknown \"Data\\Textures\\a.png\" image type", true},
        {"a.jpeg", false, "Unknown \"Data\\Textures\\a.jpeg\" image type", true},
        {"missing.tga", false, "Failed to open Data\\Textures\\missing.tga file", true},
        {"bad.jpg", false, "Incorrect Data\\Textures\\bad.jpg file format", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        int32_t before = messages.historyCount();
        EXPECT_EQ(loadImage(messages, memory, files, c.name, image), c.result);
        if (c.message)
            EXPECT_EQ(countContaining(before, c.message), 1);
        else
            EXPECT_EQ(messagesSince(before).size(), 0u);
        EXPECT_EQ(isPlaceholder(image), c.placeholder);
        if (!c.placeholder) {
            // Both files were written from the same single pixel, so one expected value serves the
            // TGA and the IGF.
            EXPECT_EQ(pixelsOf(image), (Bytes{1, 2, 3}));
        }
    }
}

TEST_F(ImageFormats, SaveImageChoosesTheWriterByTheLastThreeLetters)
{
    Image image;
    fill(image, 1, 1, 24, {1, 2, 3});
    struct Case {
        std::string name;
        const char* starts; // the first bytes of what is written; none: nothing written
    };
    // The letters need no dot before them and may be in either case. The bare name q7z comes out
    // as IGF, while pic.png writes nothing.
    const Case cases[] = {
        {"shot.IGF", "VNIGF"}, {"shotigf", "VNIGF"}, {"q7z", "VNIGF"}, {"ab.Tga", nullptr},
        {"pic.jpg", "\xFF\xD8"}, {"pic.png", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name of three letters or fewer can only be relative: it lands in the program folder.
        bool relative = c.name.size() <= 3;
        std::string name = relative ? c.name : path(c.name);
        std::string disk = relative ? std::string(PALOMIRE_TEST_DIR) + "/" + c.name : name;
        // True is expected for each name, pic.png included, so the result alone does not tell a
        // caller that a file was written.
        EXPECT_TRUE(saveImage(messages, memory, files, name.c_str(), image));
        // The bytes are taken before a relative file is deleted, so the program folder is left
        // without it and the checks below work on the copy.
        Bytes written = readDisk(disk);
        if (relative)
            std::filesystem::remove(disk);
        // This name has no starts value although it is written, so it must be handled before the
        // branch that expects no file. A single 24-bit pixel makes 18 + 3 bytes, and byte 2 is the
        // type for uncompressed colour.
        if (c.name == "ab.Tga") {
            ASSERT_EQ(written.size(), 18u + 3u);
            EXPECT_EQ(written[2], 2);
        } else if (!c.starts) {
            EXPECT_FALSE(std::filesystem::exists(name));
        } else if (c.starts[0] == 'V') {
            ASSERT_GE(written.size(), 9u);
            // The letters follow the 4-byte length, hence offsets 4 to 8 and the minimum of 9
            // bytes above.
            EXPECT_EQ(std::string(written.begin() + 4, written.begin() + 9), c.starts);
        } else {
            ASSERT_GE(written.size(), 2u);
            // The two bytes every JPEG stream begins with are compared as numbers, since a plain
            // char may hold 0xFF as a negative value and would not equal the unsigned byte.
            EXPECT_EQ(written[0], 0xFF);
            EXPECT_EQ(written[1], 0xD8);
        }
    }
}

} // namespace
