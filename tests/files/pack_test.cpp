// Pack files: the layout, the refusals and their log lines, lookup rules and the order in which
// packs and the disk are searched.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "FilesTestSupport.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "files/PackFile.h"
#include "files/PackWriter.h"
#include "platform/system/System.h"

namespace {

// Adds two ways in: raw bytes opened directly as one pack, and a name read through the file
// manager, where either a pack or the disk may answer.
class PackTest : public FilesTest {
protected:
    // Opens bytes written as a pack; gives the messages the open logged.
    std::vector<std::string> openPack(PackFile& pack, const Bytes& bytes, bool& opened)
    {
        writeDisk(path("test.pak"), bytes);
        int32_t before = messages.historyCount();
        opened = pack.open(messages, memory, path("test.pak").c_str());
        return messagesSince(before);
    }

    // The bracketed texts keep a failure apart from an empty file, which gives an empty string.
    std::string readAll(FileManager& files, const std::string& name)
    {
        File file;
        if (!files.openFile(file, name.c_str(), ReadData, false))
            return "<not opened>";
        std::string text(size_t(file.size()), '\0');
        if (!file.read(text.data(), file.size()))
            return "<not read>";
        return text;
    }
};

// Overwrites four bytes in place, low byte first. Nothing is checked, so at + 3 must lie inside
// the bytes.
void set32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Masked values inside the directory: stored xor the mask.
void setMasked32(Bytes& bytes, size_t at, uint32_t value)
{
    set32(bytes, at, value);
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] ^= packMask;
}

// The writer's file must equal the hand-built pack byte for byte, with entries in the order they
// were added and an empty one among them. The .partial file must be gone after a successful write.
TEST_F(PackTest, WriterLaysOutTheFormat)
{
    std::vector<RawEntry> entries = {{"Data\\Textures\\sky.tga", bytesOf("sky bytes")}, {"empty", {}}, {"b", bytesOf("B")}};
    PackWriter writer;
    for (const RawEntry& e : entries)
        ASSERT_TRUE(writer.addBytes(e.name, e.data));
    ASSERT_TRUE(writer.write(path("out.pak")));
    EXPECT_TRUE(readDisk(path("out.pak")) == rawPack(entries));
    EXPECT_FALSE(std::filesystem::exists(path("out.pak.partial")));

    // A name and its closing zero share a one-byte length: 254 + 1 = 255 fits, 255 + 1 does not.
    // An empty name is turned down too.
    EXPECT_FALSE(writer.addBytes(std::string(255, 'n'), {}));
    EXPECT_FALSE(writer.addBytes("", {}));
    EXPECT_TRUE(writer.addBytes(std::string(254, 'n'), {}));
}

// Two names differing in case stay separate entries: find gives the first, while the second can
// still be read by its index. Index 3 is one past the last of three and fails.
TEST_F(PackTest, OpensAndReadsEntries)
{
    PackFile pack;
    bool opened = false;
    std::vector<std::string> log =
        openPack(pack, rawPack({{"Data\\a.txt", bytesOf("alpha")}, {"Data\\A.TXT", bytesOf("second")}, {"z", {}}}), opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(log, (std::vector<std::string>{"...Pack file " + path("test.pak") + " found...\n",
                                              "......It contains 3 files...\n"}));
    EXPECT_EQ(pack.fileCount(), 3);
    EXPECT_EQ(pack.find("data\\a.TXT"), 0); // the first of two case-blind equals
    EXPECT_EQ(pack.find("Data\\a.tx"), -1);
    EXPECT_EQ(pack.find("z"), 2);
    EXPECT_EQ(pack.entrySize(0), 5);
    EXPECT_EQ(pack.entrySize(2), 0);
    char buffer[8] = {};
    ASSERT_TRUE(pack.readEntry(1, buffer));
    EXPECT_STREQ(buffer, "second");
    EXPECT_FALSE(pack.readEntry(3, buffer));
    pack.close();
    EXPECT_FALSE(pack.isOpen());
    EXPECT_EQ(pack.find("z"), -1);
}

// A count of zero is a valid pack of 17 bytes, the header and the count. Even an empty name finds
// nothing in it.
TEST_F(PackTest, EmptyPackOpensAndFindsNothing)
{
    PackFile pack;
    bool opened = false;
    std::vector<std::string> log = openPack(pack, rawPack({}), opened);
    ASSERT_TRUE(opened);
    EXPECT_EQ(log.back(), "......It contains 0 files...\n");
    EXPECT_EQ(pack.find(""), -1);
    EXPECT_EQ(pack.find("anything"), -1);
}

// Every refusal: the found line, then on one line "......" and the error; the slot stays closed.
TEST_F(PackTest, BadPacksAreRefused)
{
    const std::string format = "Incorrect pack file format";
    Bytes good = rawPack({{"one", bytesOf("1111")}, {"two", bytesOf("22")}});
    // Offsets inside the masked area of good: count at 13, records "one" at 17, "two" at 22,
    // entries at 27 (offset, size) and 35.
    struct Case {
        const char* what;
        Bytes bytes;
        std::string error;
    };
    std::vector<Case> cases;
    // Each variant starts from a new copy of the good pack, so a refusal comes from its own change
    // and not from an earlier one.
    auto variant = [&](const char* what, std::string error, auto change) {
        Bytes b = good;
        change(b);
        cases.push_back({what, b, error});
    };
    variant("size field one less", format, [](Bytes& b) { set32(b, 0, uint32_t(b.size() - 1)); });
    variant("size field one more", format, [](Bytes& b) { set32(b, 0, uint32_t(b.size() + 1)); });
    variant("wrong magic", format, [](Bytes& b) { b[8] = 'X'; });
    variant("version 101", "Incorrect pack file version, current is 100", [](Bytes& b) { set32(b, 9, 101); });
    variant("negative count", format, [](Bytes& b) { setMasked32(b, 13, uint32_t(-1)); });
    variant("count beyond the file", format, [](Bytes& b) { setMasked32(b, 13, 1000000); });
    // A third name record would start at 27, where the offset 43 is stored. Taken as a length, 43
    // runs from 28 to 71, past the end at 49.
    variant("count of a truncated directory", format, [](Bytes& b) { setMasked32(b, 13, 3); });
    // The second entry starts at 47; with size 3 it would end at 50 in a file of 49 bytes.
    variant("entry past the end", format, [](Bytes& b) { setMasked32(b, 39, 3); });
    variant("entry offset past the end", format, [](Bytes& b) { setMasked32(b, 27, uint32_t(b.size())); });
    // In 32 bits 43 + 0xFFFFFFF0 wraps to 27, which looks inside the file, so a plain sum of
    // offset and size would let it pass.
    variant("entry size wrapping", format, [](Bytes& b) { setMasked32(b, 31, 0xFFFFFFF0u); });
    // The size field is set to agree with the cut file, so the size alone gives no ground for
    // refusal.
    variant("shorter than the header", format, [](Bytes& b) {
        b.resize(6);
        set32(b, 0, 6);
    });
    variant("empty file", format, [](Bytes& b) { b.clear(); });
    // A 255-byte name record whose bytes hold no zero: the name would not fit its record.
    {
        std::string name(255, 'q');
        // Just the 13 header bytes of this pack are kept. rawPack cannot build the record itself,
        // since it adds a zero and its length byte would wrap.
        Bytes b = rawPack({{"x", {}}});
        Bytes plain;
        put32(plain, 1);
        plain.push_back(255);
        plain.insert(plain.end(), name.begin(), name.end());
        // The offset is 13 + 260 + 8 = 281, exactly the file's length, and the size is 0. The
        // entry is therefore in range and the name remains the one thing wrong.
        put32(plain, uint32_t(13 + plain.size() + 8));
        put32(plain, 0);
        b.resize(13);
        for (uint8_t c : plain)
            b.push_back(c ^ packMask);
        set32(b, 0, uint32_t(b.size()));
        cases.push_back({"unterminated 255-byte name", b, format});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PackFile pack;
        bool opened = true;
        std::vector<std::string> log = openPack(pack, c.bytes, opened);
        EXPECT_FALSE(opened);
        EXPECT_FALSE(pack.isOpen());
        EXPECT_EQ(pack.find("one"), -1);
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log.front(), "...Pack file " + path("test.pak") + " found...\n");
        EXPECT_EQ(log[log.size() - 2], "......");
        EXPECT_EQ(log.back(), "Error: " + c.error + "!\n");
        // The dots are logged without a line end, so automatic breaks must be on again or later
        // messages would run together.
        EXPECT_TRUE(messages.isAutoLineBreak());
        // The stored failure is the bare text, without the "Error: " and "!" of the log line.
        EXPECT_STREQ(pack.failure(), c.error.c_str());
    }

    // In the log the error continues the dotted line.
    std::ifstream in(path("FilesTest.html"));
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(html.find("......<FONT color=\"" + std::string(Color(10).html) +
                        "\">Error: Incorrect pack file version, current is 100!<BR></FONT>"),
              std::string::npos);
}

// An absent pack also gives false, but unlike a refused one it leaves no trace in the log.
TEST_F(PackTest, MissingPackLogsNothing)
{
    PackFile pack;
    int32_t before = messages.historyCount();
    EXPECT_FALSE(pack.open(messages, memory, path("absent.pak").c_str()));
    EXPECT_EQ(messages.historyCount(), before);
    EXPECT_FALSE(pack.isOpen());
}

// Packs in a folder of the test's own; names are looked up normalised and case-blind, pack 2
// before pack 5, and any pack before the disk.
TEST_F(PackTest, FileManagerSearchesPacksInSlotOrderBeforeTheDisk)
{
    // The program folder is shared between runs, so the process id keeps two of them from using
    // the same files.
    std::string unique = "pack-order-" + std::to_string(getpid());
    std::string onDisk = unique + "\\Data\\shared.txt";
    // Declared before the files are written, so the folder goes even when an assertion leaves the
    // test early.
    RemoveOnExit cleanup{std::string(platform::programFolder()) + "/" + unique};
    writeDisk(std::string(platform::programFolder()) + "/" + unique + "/Data/shared.txt", bytesOf("disk"));
    writeDisk(std::string(platform::programFolder()) + "/" + unique + "/Data/only-disk.txt", bytesOf("only disk"));

    writeDisk(path("pack2.pak"), rawPack({{"Data\\Textures\\sky.tga", bytesOf("sky from 2")},
                                          {onDisk, bytesOf("pack 2")},
                                          {"Data\\empty.bin", {}}}));
    // Version 101 is refused, which must not keep the later slot 5 from opening.
    writeDisk(path("pack3.pak"), rawPack({{"bad", {}}}, 101));
    writeDisk(path("pack5.pak"), rawPack({{"DATA\\TEXTURES\\SKY.TGA", bytesOf("sky from 5")}, {"only5", bytesOf("five")}}));

    FileManager files;
    int32_t before = messages.historyCount();
    files.init(messages, memory, dir.c_str());
    std::vector<std::string> log = messagesSince(before);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Initialization of File Manager...\n");
    EXPECT_TRUE(files.pack(2).isOpen());
    EXPECT_FALSE(files.pack(3).isOpen());
    EXPECT_TRUE(files.pack(5).isOpen());

    EXPECT_EQ(readAll(files, "Data\\Textures\\sky.tga"), "sky from 2");
    EXPECT_EQ(readAll(files, "data\\\\textures\\\\\\SKY.tga"), "sky from 2");
    // The result packs slot and entry into one number, slot * 65536 + index; "only5" is the second
    // entry of pack 5, hence index 1.
    EXPECT_EQ(files.findInPacks("only5"), 5 * 65536 + 1);
    EXPECT_EQ(readAll(files, "only5"), "five");
    EXPECT_EQ(readAll(files, onDisk), "pack 2");
    EXPECT_EQ(readAll(files, unique + "\\Data\\only-disk.txt"), "only disk");
    EXPECT_EQ(files.findInPacks("\\Data\\empty.bin"), -1); // a leading backslash stays

    File empty;
    // An empty entry opens as a file already at its end: reading zero bytes succeeds and reading
    // one fails.
    ASSERT_TRUE(files.openFile(empty, "Data\\EMPTY.bin", ReadData, false));
    EXPECT_EQ(empty.size(), 0);
    EXPECT_TRUE(empty.eof());
    char c;
    EXPECT_TRUE(empty.read(&c, 0));
    EXPECT_FALSE(empty.read(&c, 1));

    // exists looks at the disk only.
    EXPECT_FALSE(files.exists("only5"));
    EXPECT_TRUE(files.exists(onDisk.c_str()));

    files.release();
    EXPECT_FALSE(files.pack(2).isOpen());
    // With the packs closed, the name that gave "pack 2" above now reaches the disk.
    EXPECT_EQ(readAll(files, onDisk), "disk");
}

// A refused pack serves nothing: a caller that asked for reported failures gets false and an
// error, never an exception.
TEST_F(PackTest, BadEntryNeverThrowsAtAReportingCaller)
{
    Bytes bad = rawPack({{"Data\\broken.bin", bytesOf("abcdef")}});
    // Skips the header (13), count (4), length byte (1), the 15-character name with its zero (16)
    // and the offset (4), arriving at the size field at 38.
    setMasked32(bad, 13 + 4 + 1 + 16 + 4, 600); // size reaches past the end
    writeDisk(path("pack0.pak"), bad);
    FileManager files;
    files.init(messages, memory, dir.c_str());
    EXPECT_FALSE(files.pack(0).isOpen());
    File file;
    bool opened = true;
    // Starting from true, opened can become false just through openFile's own answer.
    EXPECT_NO_THROW(opened = files.openFile(file, (dir + "/Data/broken.bin").c_str(), ReadData, false));
    EXPECT_FALSE(opened);
    files.release();
}

} // namespace
