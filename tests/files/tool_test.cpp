// palomire-tool's pack group, run as a separate program: what it writes reads back byte for byte
// through the engine's FileManager, small entries and one larger than 4 MiB alike.

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "FilesTestSupport.h"
#include "files/File.h"
#include "files/FileManager.h"
#include "files/PackWriter.h"

namespace {

// status is an exit code from 0 to 255, or -1 when the command did not exit normally, so a crash
// of the shell cannot pass for an expected 0 or 1.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

class ToolTest : public FilesTest {
protected:
    // Runs the tool through the shell and gathers what it printed. The arguments are pasted in
    // unquoted, so a path among them must hold no spaces. Both outputs go to fixed file names that
    // the next call overwrites, which is why they are read into the result before returning.
    ToolRun tool(const std::string& arguments)
    {
        std::string command = std::string(PALOMIRE_BIN_DIR) + "/palomire-tool " + arguments + " >" + path("out.txt") +
                              " 2>" + path("err.txt");
        int raw = std::system(command.c_str());
        ToolRun run;
        // std::system returns a packed wait status, on Linux 256 for an exit code of 1, so the
        // code has to be unpacked before a test can compare it.
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        Bytes out = readDisk(path("out.txt")), err = readDisk(path("err.txt"));
        run.out.assign(out.begin(), out.end());
        run.err.assign(err.begin(), err.end());
        return run;
    }

    // The tree to pack: nested folders, an empty file, and one file over the memory limit.
    std::vector<std::pair<std::string, Bytes>> makeTree(const std::string& root)
    {
        // Names are spelled with backslashes, as the pack holds them and as openFile is later
        // asked for them.
        std::vector<std::pair<std::string, Bytes>> files = {
            {"Data\\Textures\\sky.tga", patternBytes(3000, 1)},
            {"Data\\Models\\floor.mlf", patternBytes(70000, 2)},
            {"Data\\Music\\big.bin", patternBytes(size_t(File::memoryLimit) + 12345, 3)},
            {"Data\\empty.txt", {}},
            {"readme.txt", bytesOf("top level\n")},
        };
        for (auto& [name, bytes] : files) {
            std::string relative = name;
            // On disk the same names need forward slashes, or a backslash would become part of a
            // single file name.
            std::replace(relative.begin(), relative.end(), '\\', '/');
            writeDisk(root + "/" + relative, bytes);
        }
        // Pairs compare by name first, in byte order, so capitals come before small letters:
        // Data\Textures\sky.tga precedes Data\empty.txt. The list test compares the tool's whole
        // output with this order.
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(ToolTest, CreatedPackReadsBackThroughTheEngine)
{
    auto files = makeTree(path("tree"));
    std::string pack = path("packs/pack0.pak");
    // The pack lies outside the tree being packed, in a folder of its own that is later handed to
    // the FileManager, where it must turn up as pack 0.
    std::filesystem::create_directories(path("packs"));
    ToolRun created = tool("pack create " + pack + " " + path("tree"));
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_GT(std::filesystem::file_size(pack), uint64_t(File::memoryLimit)); // read on demand

    // list: every name with its size, in sorted order.
    ToolRun listed = tool("pack list " + pack);
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::ostringstream expected;
    for (auto& [name, bytes] : files)
        expected << name << '\t' << bytes.size() << '\n';
    EXPECT_EQ(listed.out, expected.str());

    FileManager manager;
    manager.init(messages, memory, path("packs").c_str());
    ASSERT_TRUE(manager.pack(0).isOpen());
    for (auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        File file;
        ASSERT_TRUE(manager.openFile(file, name.c_str(), ReadData, true));
        // The buffer below is sized from the expected bytes but filled by file.size(), so a
        // mismatch has to stop the test here, before the read could run past the buffer.
        ASSERT_EQ(file.size(), int32_t(bytes.size()));
        Bytes got(bytes.size());
        // For Data\empty.txt this is a read of zero bytes, which must succeed as well.
        ASSERT_TRUE(file.read(got.data(), file.size()));
        EXPECT_TRUE(got == bytes);
    }
    manager.release();

    EXPECT_EQ(tool("pack verify " + pack).status, 0);

    // The same tree packs to the same bytes.
    ASSERT_EQ(tool("pack create " + path("again.pak") + " " + path("tree")).status, 0);
    // Holds only if neither the pack's own path, the time nor the order in which folders are
    // scanned finds its way into the bytes.
    EXPECT_TRUE(readDisk(path("again.pak")) == readDisk(pack));

    // extract gives the tree back.
    ASSERT_EQ(tool("pack extract " + pack + " " + path("copy")).status, 0);
    for (auto& [name, bytes] : files) {
        std::string relative = name;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        EXPECT_TRUE(readDisk(path("copy/" + relative)) == bytes) << name;
    }
}

// An empty folder is not an error: create succeeds, and list prints nothing and still exits with
// 0.
TEST_F(ToolTest, EmptyFolderGivesAPackOfZeroFiles)
{
    std::filesystem::create_directories(path("empty"));
    ASSERT_EQ(tool("pack create " + path("e.pak") + " " + path("empty")).status, 0);
    EXPECT_TRUE(readDisk(path("e.pak")) == rawPack({}));
    ToolRun listed = tool("pack list " + path("e.pak"));
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out, "");
}

TEST_F(ToolTest, ListShowsControlCharactersInNamesEscaped)
{
    // A title change, a line of its own, a C1 control spelled in UTF-8 and a stray byte; the
    // accented letter is text and stays.
    PackWriter odd;
    ASSERT_TRUE(odd.addBytes("Data\\a\x1b]0;owned\x07.tga", bytesOf("x")));
    ASSERT_TRUE(odd.addBytes("b\nfake\t1", bytesOf("yy")));
    // The literal is broken after \x9b because a hex escape swallows the hex digits that follow
    // it, and the 2 would have joined it.
    ASSERT_TRUE(odd.addBytes("c\xc2\x9b" "2J\xff" " caf\xc3\xa9", bytesOf("zzz")));
    ASSERT_TRUE(odd.write(path("odd.pak")));
    ToolRun listed = tool("pack list " + path("odd.pak"));
    EXPECT_EQ(listed.status, 0);
    // An escaped byte becomes \x and two hex digits, so the C1 control shows as two escapes,
    // \xc2\x9b. The backslash after Data is left single, and a line break inside a name cannot
    // start a new line of the listing.
    const std::string expected[] = {"Data\\a\\x1b]0;owned\\x07.tga\t1\n", "b\\x0afake\\x091\t2\n",
                                    "c\\xc2\\x9b2J\\xff caf\xc3\xa9\t3\n"};
    std::string all;
    for (const std::string& line : expected)
        all += line;
    EXPECT_EQ(listed.out, all);
}

TEST_F(ToolTest, FailuresExitWithOneReason)
{
    Bytes bad = rawPack({{"a", bytesOf("abc")}});
    // One flipped bit in the first byte of an otherwise well-formed pack.
    bad[0] ^= 1;
    writeDisk(path("bad.pak"), bad);
    writeDisk(path("tree/a.txt"), bytesOf("a"));
    // Needs a file system that tells letter case apart; otherwise this write would replace a.txt
    // and there would be no clash to report.
    writeDisk(path("tree/A.TXT"), bytesOf("b"));
    PackWriter escaping;
    // PackWriter accepts this name, so the refusal expected below has to come from extract.
    ASSERT_TRUE(escaping.addBytes("..\\..\\escaped.txt", bytesOf("x")));
    ASSERT_TRUE(escaping.write(path("escape.pak")));

    struct Case {
        std::string arguments;
        std::string reason;
    } cases[] = {
        {"pack verify " + path("bad.pak"), "Incorrect pack file format"},
        {"pack list " + path("missing.pak"), "Failed to open"},
        {"pack create " + path("x.pak") + " " + path("tree"), "differ only in letter case"},
        {"pack create " + path("x.pak") + " " + path("no-such-folder"), "not a folder"},
        {"pack extract " + path("escape.pak") + " " + path("out"), "would leave the folder"},
        {"pack unpack x", "unknown command"},
        {"nosuchgroup list", "unknown group"},
        {"pack", "no command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        // Exactly one line break means the reason is a single line, with no usage text or second
        // message after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(path("escaped.txt")));
    // Two of the cases name x.pak as their output; a failed create must not leave a file there.
    EXPECT_FALSE(std::filesystem::exists(path("x.pak")));
}

// Help counts as success: it goes to standard output with status 0, whereas failures write to
// standard error and exit with 1.
TEST_F(ToolTest, HelpListsTheGroupsAndCommands)
{
    ToolRun help = tool("--help");
    EXPECT_EQ(help.status, 0);
    for (const char* command : {"pack create", "pack list", "pack extract", "pack verify"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;
}

} // namespace
