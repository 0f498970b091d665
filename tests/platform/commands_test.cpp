// The command channel on a real socket: a caller in a thread of its own, the wallpaper's side
// polled as the frame loop polls it.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "platform/system/Commands.h"

namespace {

class CommandChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/palomire-commands-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/wallpaper.sock";
    }
    void TearDown() override
    {
        platform::stopCommands();
        std::system(("rm -rf " + folder).c_str());
    }
    // Polls the wallpaper's side until a command arrives or a few seconds pass.
    std::string takeCommand()
    {
        char word[32];
        for (int i = 0; i < 500; ++i) {
            if (platform::nextCommand(word, int32_t(sizeof(word))))
                return word;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    std::future<std::pair<platform::CommandResult, std::string>> send(const char* word, int32_t waitMs = 5000)
    {
        return std::async(std::launch::async, [this, word, waitMs] {
            char answer[128];
            const platform::CommandResult result = platform::sendCommand(path.c_str(), word, waitMs, answer, 128);
            return std::make_pair(result, std::string(answer));
        });
    }
    // Sends raw bytes as a caller that does not follow the exchange; true when the wallpaper's
    // side closed the connection without an answer.
    bool closedUnanswered(const std::string& bytes)
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            return false;
        (void)!write(fd, bytes.data(), bytes.size());
        // The wallpaper's side, polled as the frame loop does, must take no command and close
        // the connection (a caller silent past its patience of two seconds included).
        char word[32];
        bool closed = false;
        for (int i = 0; i < 400 && !closed; ++i) {
            EXPECT_FALSE(platform::nextCommand(word, int32_t(sizeof(word)))) << "took \"" << word << "\"";
            char byte;
            const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
            closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            EXPECT_LE(n, 0) << "an answer was sent";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        close(fd);
        return closed;
    }

    std::string folder, path;
};

TEST_F(CommandChannel, ACommandIsTakenAndItsAnswerReachesTheCaller)
{
    ASSERT_TRUE(platform::listenForCommands(path.c_str()));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the user's alone";

    for (const char* word : {"pause", "toggle-pause"}) {
        auto caller = send(word);
        EXPECT_EQ(takeCommand(), word);
        platform::answerCommand("paused");
        const auto [result, answer] = caller.get();
        EXPECT_EQ(result, platform::CommandAnswered) << word;
        EXPECT_EQ(answer, "paused") << "one line, without its line feed";
    }
}

TEST_F(CommandChannel, NobodyListeningAndNoAnswerAreToldApart)
{
    // No socket at all, and a socket left by a wallpaper that died.
    auto nobody = send("pause");
    EXPECT_EQ(nobody.get().first, platform::CommandNobody);
    ASSERT_TRUE(platform::listenForCommands(path.c_str()));
    platform::stopCommands();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the socket goes with the channel";
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(stale);
    EXPECT_EQ(send("pause").get().first, platform::CommandNobody) << "a dead wallpaper's socket";

    // A new wallpaper takes the stale name; one that never looks at its commands gives no answer.
    ASSERT_TRUE(platform::listenForCommands(path.c_str()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send("pause", 300).get().first, platform::CommandNoAnswer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the wait is bounded";
}

TEST_F(CommandChannel, CallersThatDoNotFollowTheExchangeAreDroppedUnanswered)
{
    ASSERT_TRUE(platform::listenForCommands(path.c_str()));
    EXPECT_TRUE(closedUnanswered("Rpause\n")) << "without the command mark";
    EXPECT_TRUE(closedUnanswered("C" + std::string(64, 'x') + "\n")) << "a word longer than any command";
    // One that stops before its line ends is let go, and the next caller is served.
    EXPECT_TRUE(closedUnanswered("Cpau"));
    auto caller = send("resume");
    EXPECT_EQ(takeCommand(), "resume");
    platform::answerCommand("resumed");
    EXPECT_EQ(caller.get().second, "resumed");
}

} // namespace
