// palomire-tool's image group run as a user would: conversions between the three formats read
// back through the engine, the info line, and one clear line on stderr for each refusal.

#include <sys/wait.h>

#include "ImageTestSupport.h"
#include "image/ImageFiles.h"

namespace {

// The outcome of one run of the tool. The two streams are kept apart so that a test can require
// one of them to be empty.
struct ToolRun {
    int status;
    std::string out, err;
};

class ImageTool : public PictureTest {
protected:
    // Only the most derived SetUp is called by GoogleTest, so the base one has to be called here
    // by hand.
    void SetUp() override
    {
        PictureTest::SetUp();
        openFiles();
    }
    // Runs the tool through the shell inside the test's folder and reads both streams back from
    // files there. Each run truncates those files, so no text of an earlier run remains.
    ToolRun tool(const std::string& arguments)
    {
        std::string command = "cd '" + dir + "' && " + std::string(PALOMIRE_BIN_DIR) + "/palomire-tool " + arguments +
                              " >out.txt 2>err.txt";
        int raw = std::system(command.c_str());
        // std::system gives a wait status, not the exit code: on Linux an exit with 1 arrives as
        // 256. Without a normal exit the status is -1, which no exit code can equal.
        ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, {}};
        Bytes out = readDisk(path("out.txt")), err = readDisk(path("err.txt"));
        run.out.assign(out.begin(), out.end());
        run.err.assign(err.begin(), err.end());
        return run;
    }
};

TEST_F(ImageTool, ConvertsBetweenTheFormatsByExtension)
{
    Image source, back;
    fill(source, 7, 3, 32, patternBytes(7 * 3 * 4, 11));
    ASSERT_TRUE(writeTga(messages, memory, files, path("a.tga").c_str(), source));

    // Relative names are the user's, taken in the working folder.
    ToolRun run = tool("image convert a.tga b.IGF");
    ASSERT_EQ(run.status, 0) << run.err;
    // Reading by full path proves that the relative output name landed in the working folder, and
    // that an extension in capitals is accepted.
    ASSERT_TRUE(readIgf(messages, memory, files, path("b.IGF").c_str(), back));
    EXPECT_EQ(pixelsOf(back), pixelsOf(source));

    run = tool("image convert b.IGF c.jpg");
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(readJpeg(messages, memory, files, path("c.jpg").c_str(), back));
    // JPEG is lossy and has no alpha, so the depth is compared here and not the pixels.
    EXPECT_EQ(back.bitsPerPixel(), 24);

    run = tool("image info c.jpg");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "c.jpg: 7 x 3, 24 bits per pixel\n");
    run = tool("image info '" + path("a.tga") + "'");
    EXPECT_EQ(run.out, path("a.tga") + ": 7 x 3, 32 bits per pixel\n");
}

TEST_F(ImageTool, RefusalsGiveOneLineAndStatusOne)
{
    writeDisk(path("bad.tga"), Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 15, 0, 1, 2});
    struct Case {
        const char* arguments;
        std::string err;
    };
    // The third case has a bad input as well, yet the message is about the output's extension:
    // that is judged first.
    const Case cases[] = {
        {"image convert bad.tga x.igf", "palomire-tool: image convert: Incorrect " + path("bad.tga") + " file format\n"},
        {"image convert none.tga x.igf", "palomire-tool: image convert: Failed to open " + path("none.tga") + " file\n"},
        {"image convert bad.tga x.png", "palomire-tool: image convert: unknown picture format of " + path("x.png") + " (igf, tga or jpg)\n"},
        {"image info", "palomire-tool: image info: usage: palomire-tool image info FILE\n"},
        {"image shrink a.tga", "palomire-tool: image shrink: unknown command (palomire-tool image --help lists them)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
    // The first two cases name x.igf as their output, and a refused conversion must not leave it
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path("x.igf")));
}

} // namespace
