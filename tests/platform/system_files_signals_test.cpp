// The system layer's defences, on real files and real signals: reads that never wait on a FIFO or
// a device, creates that never go through a link, the end-signal watchdog, and other programs'
// text made visible.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/system/OpenFiles.h"
#include "platform/system/Signals.h"
#include "platform/system/System.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        char pattern[] = "/tmp/palomire-system-files-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string contents(const fs::path& p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything but a regular file is refused at once, a FIFO without a writer included (a blocking
// open would never return here); a regular file, also through a link, is read.
TEST(OpenFiles, OnlyRegularFilesAreOpenedForReadingAndNothingWaits)
{
    TempDir dir;
    std::ofstream(dir.path / "file") << "bytes";
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_directory(dir.path / "folder");
    fs::create_symlink(dir.path / "file", dir.path / "link");
    struct Case {
        std::string path;
        bool opens;
        platform::OpenRefusal refusal;
    } cases[] = {
        {(dir.path / "file").string(), true, platform::OpenFailed},
        {(dir.path / "link").string(), true, platform::OpenFailed},
        {(dir.path / "fifo").string(), false, platform::NotRegularFile},
        {(dir.path / "folder").string(), false, platform::NotRegularFile},
        {"/dev/zero", false, platform::NotRegularFile},
        {(dir.path / "missing").string(), false, platform::OpenFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        platform::OpenRefusal refusal = platform::NotRegularFile;
        FILE* f = platform::openRegularStream(c.path.c_str(), &refusal);
        EXPECT_EQ(f != nullptr, c.opens);
        EXPECT_EQ(refusal, c.refusal);
        EXPECT_EQ(platform::isReadableRegularFile(c.path.c_str()), c.opens);
        if (f) {
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, 5, f), 5u);
            EXPECT_STREQ(text, "bytes");
            // The descriptor blocks again, as an ordinary one does.
            EXPECT_EQ(fcntl(fileno(f), F_GETFL) & O_NONBLOCK, 0);
            std::fclose(f);
        }
    }
}

// A stream for writing is never opened through a link (its target keeps its bytes) nor on a FIFO;
// a new file is made only under a name nothing has, a dangling link included.
TEST(OpenFiles, WritesAndCreatesNeverFollowALink)
{
    TempDir dir;
    const fs::path target = dir.path / "target";
    std::ofstream(target) << "precious";
    fs::create_symlink(target, dir.path / "link");
    fs::create_symlink(dir.path / "nowhere", dir.path / "dangling");
    ASSERT_EQ(mkfifo((dir.path / "fifo").c_str(), 0600), 0);

    for (bool append : {false, true}) {
        SCOPED_TRACE(append);
        errno = 0;
        EXPECT_EQ(platform::openWritableStream((dir.path / "link").c_str(), append), nullptr);
        EXPECT_EQ(errno, ELOOP);
        EXPECT_EQ(platform::openWritableStream((dir.path / "dangling").c_str(), append), nullptr);
        EXPECT_EQ(platform::openWritableStream((dir.path / "fifo").c_str(), append), nullptr);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(contents(target), "precious");
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));

    // A plain file: written from empty, then at its end.
    const fs::path log = dir.path / "log";
    std::ofstream(log) << "old text";
    FILE* f = platform::openWritableStream(log.c_str(), false);
    ASSERT_NE(f, nullptr);
    std::fputs("one", f);
    std::fclose(f);
    f = platform::openWritableStream(log.c_str(), true);
    ASSERT_NE(f, nullptr);
    std::fputs(" two", f);
    std::fclose(f);
    EXPECT_EQ(contents(log), "one two");

    for (const char* taken : {"target", "link", "dangling", "fifo"}) {
        SCOPED_TRACE(taken);
        EXPECT_TRUE(platform::nameTaken((dir.path / taken).c_str()));
        errno = 0;
        EXPECT_EQ(platform::createNewFile((dir.path / taken).c_str(), 0600), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
    EXPECT_FALSE(platform::nameTaken((dir.path / "new").c_str()));
    const int fd = platform::createNewFile((dir.path / "new").c_str(), 0600);
    EXPECT_GE(fd, 0);
    close(fd);
    EXPECT_TRUE(fs::is_regular_file(dir.path / "new"));
}

// The child's end: exit status, or 128 + the signal; -1 when it has not ended in the time given.
int endOf(pid_t child, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

int restoredPipe = -1;
void noteRestore()
{
    const char byte = 'R';
    if (write(restoredPipe, &byte, 1) != 1)
        _exit(3);
}

// A run that never acts on SIGTERM (it waits in a FIFO's open, which no handler interrupts for
// good) is ended by the watchdog: the display restore runs first, then the signal ends the
// process. A run that takes the signal lives on, and further signals change nothing.
TEST(EndSignals, TheWatchdogEndsARunThatCannotActAndSparesOneThatDoes)
{
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (bool takes : {false, true}) {
        SCOPED_TRACE(takes ? "taken" : "stuck");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            restoredPipe = fds[1];
            platform::catchEndSignals(true);
            platform::setDisplayRestore(noteRestore);
            raise(SIGTERM);
            if (takes) {
                platform::endSignalTaken();
                for (int i = 0; i < 3; ++i) {
                    raise(i == 0 ? SIGINT : SIGHUP);
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                }
                _exit(platform::endSignal() == SIGTERM ? 0 : 4);
            }
            // Open retried on EINTR, as a library does: waits for a writer that never comes.
            while (open(fifo.c_str(), O_RDONLY) < 0 && errno == EINTR) {
            }
            _exit(5);
        }
        close(fds[1]);
        EXPECT_EQ(endOf(child, 20000), takes ? 0 : 128 + SIGTERM);
        char byte = 0;
        const ssize_t n = read(fds[0], &byte, 1);
        EXPECT_EQ(n == 1 && byte == 'R', !takes);
        close(fds[0]);
    }
}

TEST(VisibleText, ControlBytesAreShownAndTheTextIsCutWhole)
{
    struct Case {
        const char* given;
        size_t room;
        const char* shown;
    } cases[] = {
        {"xfdesktop", 64, "xfdesktop"},
        {"Evil\x1b[2J\x07", 64, "Evil\\x1b[2J\\x07"},
        {"a\\b\x7f", 64, "a\\\\b\\x7f"},
        {"ab\x1b", 6, "ab"},  // the escape does not fit whole: left out
        {"abcdef", 4, "abc"},
        {"\xc3\xa9t\xc3\xa9", 64, "\xc3\xa9t\xc3\xa9"}, // UTF-8 stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        char out[64];
        platform::visibleText(c.given, out, c.room);
        EXPECT_STREQ(out, c.shown);
    }
}

} // namespace
