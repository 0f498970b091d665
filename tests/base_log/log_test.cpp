#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log/Color.h"
#include "base/log/MessageManager.h"
#include "base_log/TempDir.h"
#include "platform/system/System.h"

namespace {

// Opening text of a log once withoutDates has put DATE in place of the real time. Its first FONT
// tag stays open here and is closed by the last one in end, so the messages sit between the two.
const std::string head =
    "<HTML><HEAD><TITLE>Palomire Log</TITLE></HEAD><BODY bgcolor=\"#000000\"><FONT color=\"#FFFFFF\">"
    "<FONT color=\"#FFFFFF\">======== </FONT><FONT color=\"#00FF00\">Palomire Log: DATE</FONT>"
    "<FONT color=\"#FFFFFF\"> ========<BR><BR></FONT>";
const std::string end =
    "<FONT color=\"#FFFFFF\"><BR>======== </FONT><FONT color=\"#00FF00\">Log end: DATE</FONT>"
    "<FONT color=\"#FFFFFF\"> ========<BR></FONT></FONT></BODY></HTML>";

// Compares the whole file, so a change of spacing, escaping, colour or order shows up. With
// automatic line breaks off, info gets no BR at all, while an error loses its leading BR but keeps
// the one after the exclamation mark.
TEST(MessageManager, WritesEveryKindOfMessageByteForByte)
{
    TempDir dir;
    MessageManager messages;
    messages.init(dir.path().c_str(), "Palomire");
    messages.info("Loaded %d models", 3);
    messages.warning("Incorrect %s file format", "sun.lff");
    messages.setAutoLineBreak(false);
    messages.info("......");
    messages.error("Incorrect pack file version, current is %d", 100);
    messages.setAutoLineBreak(true);
    messages.info("%s", "100% <b>&"); // written literally, markup escaped
    try {
        // The exception carries the formatted text alone; the abort wording around it appears only
        // in the log.
        messages.fatal("Failed to create %s", "window");
        FAIL() << "fatal returned";
    } catch (const SFatalErrorExceptionStruct& e) {
        EXPECT_STREQ(e.text, "Failed to create window");
    }
    messages.release();

    const std::string expected = head + "Loaded 3 models<BR>"
                                        "<FONT color=\"#808080\"><BR>Warning: Incorrect sun.lff file format!<BR><BR></FONT>"
                                        "......"
                                        "<FONT color=\"#FF0000\">Error: Incorrect pack file version, current is 100!<BR></FONT>"
                                        "100% &lt;b&gt;&amp;<BR>"
                                        "<FONT color=\"#FF0000\">!!! Program Aborting: Failed to create window !!!</FONT>" +
                                 end;
    EXPECT_EQ(withoutDates(readWhole(dir / "Palomire.html")), expected);

    // The history keeps the final texts; fatal messages are not stored.
    ASSERT_EQ(messages.historyCount(), 0); // freed by release
}

// Warnings and errors are stored with prefix, exclamation mark and line breaks already added, the
// breaks as newlines where the log has BR tags.
TEST(MessageManager, HistoryKeepsFinalTextsAndKinds)
{
    TempDir dir;
    MessageManager messages;
    messages.init(dir.path().c_str(), "Palomire");
    messages.info("a");
    messages.warning("b");
    messages.setAutoLineBreak(false);
    messages.error("c");
    messages.setAutoLineBreak(true);
    EXPECT_THROW(messages.fatal("d"), SFatalErrorExceptionStruct);
    ASSERT_EQ(messages.historyCount(), 3);
    EXPECT_STREQ(messages.historyText(0), "a\n");
    EXPECT_EQ(messages.historyKind(0), Info);
    EXPECT_STREQ(messages.historyText(1), "\nWarning: b!\n\n");
    EXPECT_EQ(messages.historyKind(1), Warning);
    EXPECT_STREQ(messages.historyText(2), "Error: c!\n");
    EXPECT_EQ(messages.historyKind(2), Error);
    messages.release();
}

// The history has room for 4095 texts. Message 4095 takes the last place, index 4094, and draws
// the first report; message 4096 is logged but not stored and draws the second, hence the two
// reports expected.
TEST(MessageManager, FullHistoryIsReportedAfterEveryFurtherMessage)
{
    TempDir dir;
    MessageManager messages;
    messages.init(dir.path().c_str(), "Palomire");
    for (int i = 1; i <= 4094; ++i)
        messages.info("m%d", i);
    const std::string overflow =
        "<FONT color=\"#FF0000\"><BR>Error: Message Manager: messages buffer is overflowed!<BR><BR></FONT>";
    // The log is read while still open, so this relies on messages reaching the file before
    // release.
    EXPECT_EQ(countOf(readWhole(dir / "Palomire.html"), overflow), 0u);

    messages.setAutoLineBreak(false); // the report forces line breaks on for itself only
    messages.info("m4095");
    EXPECT_EQ(messages.historyCount(), 4095);
    EXPECT_FALSE(messages.isAutoLineBreak());
    messages.setAutoLineBreak(true);
    messages.warning("m4096");
    EXPECT_EQ(messages.historyCount(), 4095);

    std::string log = readWhole(dir / "Palomire.html");
    EXPECT_EQ(countOf(log, overflow), 2u);
    // Nothing separates m4095 from the report because automatic breaks were off; the report brings
    // its own leading break all the same.
    EXPECT_NE(log.find("m4095" + overflow), std::string::npos);
    EXPECT_NE(log.find("Warning: m4096!<BR><BR></FONT>" + overflow), std::string::npos);
    EXPECT_STREQ(messages.historyText(4094), "m4095");
    messages.release();
}

// A stored text is held to 255 characters by shortening the message, not what surrounds it. The
// info line keeps 254 of the 400 x's before its newline. The warning has 10 characters in front
// and 3 behind, leaving 242; the error, with breaks off, has 7 and 2, leaving 246.
TEST(MessageManager, LongMessagesKeepTheirDecoration)
{
    TempDir dir;
    MessageManager messages;
    messages.init(dir.path().c_str(), "Palomire");
    std::string longText(400, 'x');
    messages.info("%s", longText.c_str());
    messages.warning("%s", longText.c_str());
    messages.setAutoLineBreak(false);
    messages.error("%s", longText.c_str());
    messages.setAutoLineBreak(true);
    try {
        messages.fatal("%s", longText.c_str());
    } catch (const SFatalErrorExceptionStruct& e) {
        EXPECT_EQ(std::strlen(e.text), 255u);
    }
    ASSERT_EQ(messages.historyCount(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::strlen(messages.historyText(i)), 255u) << i;
    EXPECT_EQ(std::string(messages.historyText(0)).back(), '\n');
    // Offset 252 is 255 less the three closing characters; the error closes with two, hence 253
    // below.
    EXPECT_EQ(std::string(messages.historyText(1)).substr(252), "!\n\n");
    EXPECT_EQ(std::string(messages.historyText(2)).substr(253), "!\n");
    std::string log = readWhole(dir / "Palomire.html");
    // An x directly before the closing marks shows that the fatal text was shortened ahead of
    // them.
    EXPECT_NE(log.find("x !!!</FONT>"), std::string::npos);
    messages.release();
}

// No folder means the program's own, a relative one is taken below that, and an absolute one is
// used as given. logPath joins the parts with backslashes, while the files on disk are looked up
// with forward slashes.
TEST(MessageManager, LogPathFollowsTheFolderRules)
{
    std::string program = platform::programFolder();
    TempDir dir;
    struct Case {
        const char* folder;
        std::string path;
    } cases[] = {
        {nullptr, program + "\\LogPathTest.html"},
        {"logs", program + "\\logs\\LogPathTest.html"},
        {dir.path().c_str(), dir.path() + "\\LogPathTest.html"},
    };
    for (const Case& c : cases) {
        MessageManager messages;
        messages.init(c.folder, "LogPathTest");
        EXPECT_EQ(messages.logPath(), c.path) << (c.folder ? c.folder : "(none)");
        messages.release();
    }
    // This log lies outside the temporary folder, so TempDir would not remove it.
    unlink((program + "/LogPathTest.html").c_str());
    EXPECT_TRUE(std::filesystem::exists(dir / "LogPathTest.html"));
}

// Failing to open the log costs only the file: the error is still counted in the history and fatal
// still throws. The missing folder must not be created either.
TEST(MessageManager, WithoutALogFileMessagesAreStillStored)
{
    TempDir dir;
    std::string missing = dir / "no-such-folder";
    MessageManager messages;
    messages.init(missing.c_str(), "Palomire");
    messages.error("nowhere to write");
    EXPECT_EQ(messages.historyCount(), 1);
    EXPECT_THROW(messages.fatal("still thrown"), SFatalErrorExceptionStruct);
    messages.release();
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A folder name too long for the path gives no log rather than a cut, wrong file name.
    std::string deep = dir.path() + "/" + std::string(250, 'd');
    MessageManager cut;
    cut.init(deep.c_str(), "Palomire");
    EXPECT_STREQ(cut.logPath(), "");
    cut.info("x");
    cut.release();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Standard error of this process into a file for the life of the object.
class CapturedStderr {
public:
    explicit CapturedStderr(const std::string& path) : file(path)
    {
        // Text buffered earlier has to go to the old target before descriptor 2 changes.
        std::fflush(stderr);
        saved = dup(2);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        // Descriptor 2 now refers to the file by itself, so the extra descriptor can go.
        close(fd);
    }
    ~CapturedStderr() { restore(); }
    // Ends the capture before reading, so that buffered text is in the file and later output goes
    // to the original standard error again.
    std::string text()
    {
        restore();
        return readWhole(file);
    }

private:
    void restore()
    {
        // A value of -1 means the original is already back, which makes the destructor do nothing
        // after text().
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    std::string file;
    int saved = -1;
};

TEST(MessageManager, ALogThatCannotBeWrittenIsSaidOnceOnStandardError)
{
    // A link to a full device has the log's name: links are not followed, so the log is never
    // opened, which is said once however often it is tried (at the start, and kept open after).
    TempDir dir;
    ASSERT_EQ(symlink("/dev/full", (dir / "Palomire.html").c_str()), 0);
    CapturedStderr err(dir / "stderr.txt");
    MessageManager messages;
    messages.init(dir.path().c_str(), "Palomire");
    messages.info("first");
    messages.error("second");
    messages.warning("third");
    messages.release();
    const std::string said = err.text();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("Palomire.html cannot be written (a symbolic link has its name, and links are not followed)"),
              std::string::npos)
        << said;
    EXPECT_EQ(messages.historyCount(), 0); // released

    // A log that can be written says nothing there.
    TempDir good;
    CapturedStderr quiet(good / "stderr.txt");
    MessageManager fine;
    fine.init(good.path().c_str(), "Palomire");
    fine.error("written");
    fine.release();
    EXPECT_EQ(quiet.text(), "");
}

// A log whose writes fail (a file size limit, as a full disk does: every open works, the text
// does not go out) is said once on stderr, with the system's reason. In a child process, so that
// the limit binds nothing else.
TEST(MessageManager, ALogWhoseWritesFailIsSaidOnce)
{
    TempDir dir;
    const std::string said = dir / "stderr.txt";
    const pid_t child = fork();
    if (child == 0) {
        const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        const rlimit limit{200, 200};
        setrlimit(RLIMIT_FSIZE, &limit);
        MessageManager messages;
        messages.init(dir.path().c_str(), "Palomire");
        for (int i = 0; i < 20; ++i)
            messages.info("a line of the log that does not fit, number %d", i);
        messages.release();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string text = readWhole(said);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("Palomire.html cannot be written (File too large)"), std::string::npos) << text;
}

TEST(MessageManager, ReleaseIsSafeBeforeInitAndTwice)
{
    TempDir dir;
    MessageManager never;
    never.release();
    MessageManager messages;
    messages.init(dir.path().c_str(), "Palomire");
    messages.release();
    messages.release();
    EXPECT_EQ(countOf(readWhole(dir / "Palomire.html"), "Log end:"), 1u);
}

// The floats can be compared exactly because 0, 0.5, 0.75 and 1 all have exact binary forms.
TEST(Color, TableGivesExactFloatsAndHtml)
{
    struct Case {
        int index;
        const char* html;
        float r, g, b;
    } cases[] = {
        {0, "#000000", 0, 0, 0},    {2, "#C0C0C0", 0.75f, 0.75f, 0.75f}, {4, "#808080", 0.5f, 0.5f, 0.5f},
        {6, "#FFFFFF", 1, 1, 1},    {10, "#FF0000", 1, 0, 0},           {13, "#008080", 0, 0.5f, 0.5f},
        {15, "#00FFFF", 0, 1, 1},
    };
    for (const Case& c : cases) {
        Color color(c.index);
        EXPECT_STREQ(color.html, c.html) << c.index;
        EXPECT_EQ(color.red, c.r) << c.index;
        EXPECT_EQ(color.green, c.g) << c.index;
        EXPECT_EQ(color.blue, c.b) << c.index;
        EXPECT_EQ(color.alpha, 1.0f);
    }
    // Indexes just outside 0 to 15, on either side, give the HTML text of black.
    EXPECT_STREQ(Color(16).html, "#000000");
    EXPECT_STREQ(Color(-1).html, "#000000");
}

} // namespace
