// File: reading from memory and from disk, the failure road, writing, lines and seeking.

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "FilesTestSupport.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "platform/system/System.h"

namespace {

class FileTest : public FilesTest {};

TEST_F(FileTest, ReadOfZeroBytesSucceedsEvenOnAClosedFile)
{
    File closed;
    char c = 'x';
    EXPECT_TRUE(closed.read(&c, 0));
    EXPECT_EQ(closed.tell(), 0);

    writeDisk(path("a.bin"), bytesOf("abc"));
    File file;
    ASSERT_TRUE(file.open(messages, memory, path("a.bin").c_str(), ReadData, false));
    EXPECT_TRUE(file.read(&c, 1));
    EXPECT_TRUE(file.read(&c, 0));
    EXPECT_EQ(file.tell(), 1);
    EXPECT_EQ(c, 'a');
}

TEST_F(FileTest, ReadingPastTheEndFailsWithoutMoving)
{
    writeDisk(path("ten.bin"), bytesOf("0123456789"));
    std::string name = path("ten.bin");
    File file;
    ASSERT_TRUE(file.open(messages, memory, name.c_str(), ReadData, false));
    char buffer[16] = {};
    EXPECT_TRUE(file.read(buffer, 10));
    EXPECT_TRUE(file.eof());
    int32_t before = messages.historyCount();
    EXPECT_FALSE(file.read(buffer, 1));
    EXPECT_EQ(file.tell(), 10);
    std::string expected = "Failed to read 1 bytes from \"" + name + "\" file";
    ASSERT_EQ(messagesSince(before), std::vector<std::string>{"\nError: " + expected + "!\n\n"});

    // Thrown instead: the same words, nothing logged, the file still usable.
    File throwing;
    ASSERT_TRUE(throwing.open(messages, memory, name.c_str(), ReadData, true));
    ASSERT_TRUE(throwing.read(buffer, 4));
    before = messages.historyCount();
    try {
        throwing.read(buffer, 7);
        FAIL() << "no exception";
    } catch (const SFileErrorExceptionStruct& e) {
        EXPECT_EQ(std::string(e.text), "Failed to read 7 bytes from \"" + name + "\" file");
    }
    EXPECT_EQ(messages.historyCount(), before);
    EXPECT_EQ(throwing.tell(), 4);
    EXPECT_TRUE(throwing.read(buffer, 6));
    EXPECT_EQ(std::string(buffer, 6), "456789");
}

TEST_F(FileTest, MissingFileFailsToOpen)
{
    std::string name = path("missing.bin");
    File file;
    int32_t before = messages.historyCount();
    EXPECT_FALSE(file.open(messages, memory, name.c_str(), ReadData, false));
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(messagesSince(before), std::vector<std::string>{"\nError: Failed to open " + name + " file!\n\n"});
    try {
        file.open(messages, memory, name.c_str(), ReadText, true);
        FAIL() << "no exception";
    } catch (const SFileErrorExceptionStruct& e) {
        EXPECT_EQ(std::string(e.text), "Failed to open " + name + " file");
    }
    // A folder is no file.
    EXPECT_FALSE(file.open(messages, memory, dir.c_str(), ReadData, false));
}

// Up to 4 MiB the file is read whole at open; one byte more and every read goes to the disk.
// Rewriting the disk file after the open tells the two apart; untouched, both read the same.
TEST_F(FileTest, MemoryLimitDecidesBetweenImageAndDisk)
{
    for (int32_t size : {File::memoryLimit, File::memoryLimit + 1}) {
        SCOPED_TRACE(size);
        Bytes original = patternBytes(size_t(size), uint32_t(size));
        std::string name = path("big.bin");
        writeDisk(name, original);

        File file;
        ASSERT_TRUE(file.open(messages, memory, name.c_str(), ReadData, true));
        ASSERT_EQ(file.size(), size);
        Bytes got(static_cast<size_t>(size));
        ASSERT_TRUE(file.read(got.data(), 1000));
        ASSERT_TRUE(file.read(got.data() + 1000, size - 1000));
        EXPECT_TRUE(got == original);

        file.seek(0, size - 3);
        uint8_t tail[3];
        ASSERT_TRUE(file.read(tail, 3));
        EXPECT_EQ(0, std::memcmp(tail, original.data() + size - 3, 3));

        // Overwrite the first bytes in place, then read them again through the open file.
        FILE* f = std::fopen(name.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite("ZZZZ", 1, 4, f);
        std::fclose(f);
        file.seek(0, 0);
        uint8_t head[4];
        ASSERT_TRUE(file.read(head, 4));
        bool fromDisk = std::memcmp(head, "ZZZZ", 4) == 0;
        EXPECT_EQ(fromDisk, size > File::memoryLimit);
    }
}

TEST_F(FileTest, ReadSomeIsCutAtTheEnd)
{
    writeDisk(path("five.bin"), bytesOf("hello"));
    File file;
    ASSERT_TRUE(file.open(messages, memory, path("five.bin").c_str(), ReadData, true));
    char buffer[16];
    EXPECT_EQ(file.readSome(buffer, 3), 3);
    EXPECT_EQ(file.readSome(buffer, 10), 2);
    EXPECT_EQ(std::string(buffer, 2), "lo");
    EXPECT_EQ(file.readSome(buffer, 10), 0);
    EXPECT_EQ(file.tell(), 5);
}

TEST_F(FileTest, ReadLine)
{
    std::string longLine(300, 'x');
    longLine[254] = 'A';
    longLine[255] = 'B';
    struct Case {
        std::string contents;
        std::vector<std::string> lines;
        int cutLine; // the line given as empty for its length, or -1
    } cases[] = {
        {"first\r\nsecond", {"first\r", "second"}, -1},
        // A line past 255 characters is read to its end and given as empty, never split.
        {longLine + "\nnext", {"", "next"}, 0},
        {std::string(255, 'y') + "\n", {std::string(255, 'y')}, -1},
        // The carriage return of a full line's CR LF belongs to the line's end, as the engine's
        // own save writes it; anything else past 255 characters makes the line too long.
        {std::string(255, 'y') + "\r\nnext", {std::string(255, 'y'), "next"}, -1},
        {std::string(255, 'y') + "\rz\nnext", {"", "next"}, 0},
        {std::string(255, 'y') + "\r\r\n", {""}, 0},
        {"v_bpp 32 // colour depth\n//whole comment\nend", {"v_bpp 32 ", "", "end"}, -1},
        {"\n\n", {"", ""}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents.substr(0, 40));
        writeDisk(path("lines.txt"), bytesOf(c.contents));
        File file;
        ASSERT_TRUE(file.open(messages, memory, path("lines.txt").c_str(), ReadText, true));
        for (size_t i = 0; i < c.lines.size(); ++i) {
            ASSERT_FALSE(file.eof());
            EXPECT_EQ(std::string(file.readLine()), c.lines[i]);
            EXPECT_EQ(file.lastLineTooLong(), int(i) == c.cutLine);
        }
        EXPECT_TRUE(file.eof());
    }
}

TEST_F(FileTest, SeekKeepsThePositionInsideTheFile)
{
    writeDisk(path("ten.bin"), bytesOf("0123456789"));
    writeDisk(path("empty.bin"), {});
    struct Case {
        const char* file;
        int32_t start, origin, offset, expected;
    } cases[] = {
        {"ten.bin", 0, 0, -5, 0}, {"ten.bin", 0, 0, 100, 9}, {"ten.bin", 0, 0, 4, 4},
        {"ten.bin", 6, 2, 2, 8},  {"ten.bin", 6, 2, -9, 0},  {"ten.bin", 6, 2, 50, 9},
        {"ten.bin", 6, 1, 2, 6}, // no seek from the end: nothing moves
        {"empty.bin", 0, 0, 3, 0}, {"empty.bin", 0, 2, -3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.start << " " << c.origin << " " << c.offset);
        File file;
        ASSERT_TRUE(file.open(messages, memory, path(c.file).c_str(), ReadData, true));
        char skip[16];
        ASSERT_TRUE(file.read(skip, c.start));
        file.seek(c.origin, c.offset);
        EXPECT_EQ(file.tell(), c.expected);
        if (file.size() > 0) {
            char at;
            ASSERT_TRUE(file.read(&at, 1));
            EXPECT_EQ(at, char('0' + c.expected));
        }
    }
}

TEST_F(FileTest, WritingTextAndData)
{
    File file;
    ASSERT_TRUE(file.open(messages, memory, path("text.txt").c_str(), WriteText, true));
    ASSERT_TRUE(file.write("a\nb\n\n", 5));
    ASSERT_TRUE(file.printf("%d:%s\n", 42, "x"));
    EXPECT_EQ(file.tell(), 10);
    file.close();
    EXPECT_TRUE(readDisk(path("text.txt")) == bytesOf("a\r\nb\r\n\r\n42:x\r\n"));

    // Data mode keeps bytes; printf writes no terminator; a seek back rewrites a header.
    ASSERT_TRUE(file.open(messages, memory, path("data.bin").c_str(), WriteData, true));
    ASSERT_TRUE(file.printf("%s", "HDR0"));
    ASSERT_TRUE(file.write("\n\0body", 6));
    file.seek(0, 3);
    ASSERT_TRUE(file.write("9", 1));
    file.close();
    EXPECT_TRUE(readDisk(path("data.bin")) == Bytes({'H', 'D', 'R', '9', '\n', 0, 'b', 'o', 'd', 'y'}));

    // A file opened for reading cannot be written.
    ASSERT_TRUE(file.open(messages, memory, path("data.bin").c_str(), ReadData, false));
    EXPECT_FALSE(file.write("x", 1));
}

// A file that cannot be created opens, and its first write fails through the write road.
TEST_F(FileTest, UncreatableFileFailsAtWrite)
{
    writeDisk(path("plain"), bytesOf("x"));
    std::string name = path("plain/child.txt"); // below a file: no folder can be made there
    FileManager files;
    files.init(messages, memory, dir.c_str());

    File file;
    ASSERT_TRUE(files.openFile(file, name.c_str(), WriteData, false));
    int32_t before = messages.historyCount();
    EXPECT_FALSE(file.write("abc", 3));
    EXPECT_EQ(file.tell(), 0);
    EXPECT_EQ(messagesSince(before),
              std::vector<std::string>{"\nError: Failed to write 3 bytes to \"" + name + "\" file!\n\n"});
    EXPECT_TRUE(file.printf("%s", "")); // nothing to write is no failure

    File throwing;
    ASSERT_TRUE(throwing.open(messages, memory, (dir + "/no/such/folder.txt").c_str(), WriteText, true));
    EXPECT_THROW(throwing.printf("x"), SFileErrorExceptionStruct);
    files.release();
}

TEST_F(FileTest, NamesBeyond255CharactersFailToOpen)
{
    std::string longName = dir + "/" + std::string(255 - dir.size(), 'n'); // 256 characters
    ASSERT_EQ(longName.size(), 256u);
    writeDisk(longName, bytesOf("x"));
    std::string fits = longName.substr(0, 255);
    writeDisk(fits, bytesOf("y"));

    File file;
    EXPECT_TRUE(file.open(messages, memory, fits.c_str(), ReadData, false));
    int32_t before = messages.historyCount();
    EXPECT_FALSE(file.open(messages, memory, longName.c_str(), ReadData, false));
    ASSERT_EQ(messagesSince(before).size(), 1u);
    EXPECT_EQ(messagesSince(before)[0].rfind("\nError: Failed to open ", 0), 0u);
    EXPECT_THROW(file.open(messages, memory, longName.c_str(), WriteData, true), SFileErrorExceptionStruct);

    // A relative name that fits alone but not after the program folder fails the same way.
    std::string relative(255 - std::strlen(platform::programFolder()), 'r');
    EXPECT_FALSE(file.open(messages, memory, relative.c_str(), ReadData, false));
}

// Relative names lie in the program folder (here the test program's), whatever the working
// directory: reading, the folders made for writing, and exists.
TEST_F(FileTest, RelativeNamesResolveAgainstTheProgramFolder)
{
    std::string unique = "files-test-" + std::to_string(getpid());
    std::string programFolder = platform::programFolder();
    std::string inProgram = programFolder + "/" + unique;
    RemoveOnExit cleanup{inProgram};
    writeDisk(inProgram + "/Data/note.txt", bytesOf("program folder"));
    writeDisk(dir + "/" + unique + "/Data/note.txt", bytesOf("working directory"));

    struct BackToWorkingDirectory {
        char previous[4096] = {};
        ~BackToWorkingDirectory() { EXPECT_EQ(chdir(previous), 0); }
    } back;
    ASSERT_NE(getcwd(back.previous, sizeof(back.previous)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);

    FileManager files;
    files.init(messages, memory, dir.c_str());
    File file;
    std::string relative = unique + "\\DATA\\Note.txt"; // case-blind components
    ASSERT_TRUE(files.openFile(file, relative.c_str(), ReadText, false));
    char text[32] = {};
    ASSERT_TRUE(file.read(text, file.size()));
    EXPECT_STREQ(text, "program folder");
    EXPECT_STREQ(file.name(), relative.c_str());
    EXPECT_TRUE(files.exists(relative.c_str()));
    EXPECT_FALSE(files.exists((unique + "\\Data").c_str())); // a folder is no file

    std::string written = unique + "\\Shots\\Deep\\out.txt";
    ASSERT_TRUE(files.openFile(file, written.c_str(), WriteText, true));
    ASSERT_TRUE(file.write("ok", 2));
    file.close();
    EXPECT_TRUE(readDisk(inProgram + "/Shots/Deep/out.txt") == bytesOf("ok"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + unique + "/Shots"));

    files.release();
}

} // namespace
