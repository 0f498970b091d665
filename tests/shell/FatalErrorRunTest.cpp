// A run that meets a fatal error shows one "Fatal Error" box, and only after the engine has been
// released. The failure is a real one: an X server without the GLX extension, on which the
// engine window finds no OpenGL pixel format. The program runs from a copy in a temp folder, so
// that its log and settings files stay apart from other runs.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "TempFolder.h"

namespace {

using namespace std::chrono_literals;

// An Xvfb server of its own, without GLX; it picks a free display number and reports it.
class ServerWithoutGlx {
public:
    ServerWithoutGlx()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            std::string fd = std::to_string(fds[1]);
            if (!freopen("/dev/null", "w", stderr))
                _exit(127);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-extension", "GLX", "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The number and its line feed come in two writes; the server dies if the pipe closes
        // between them.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~ServerWithoutGlx()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    std::string display;

private:
    pid_t pid = -1;
};

// Output of a shell command run against display.
std::string run(const std::string& display, const std::string& command)
{
    std::string full = "DISPLAY=" + display + " " + command + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(full.c_str(), "r")) {
        char buffer[256];
        while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

std::vector<std::string> fatalErrorWindows(const std::string& display)
{
    std::vector<std::string> ids;
    std::string out = run(display, "xdotool search --onlyvisible --name '^Fatal Error$'");
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        if (end > start)
            ids.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return ids;
}

bool exited(pid_t pid, int& status, std::chrono::milliseconds within)
{
    auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(FatalErrorRun, ShowsOneBoxAfterTheEngineIsReleased)
{
    ServerWithoutGlx server;
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    // The server names its display before it takes connections; wait until it does.
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ready = run(server.display, "xdpyinfo >/dev/null && echo ready") == "ready\n";
        if (!ready)
            std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(ready) << "no connection to " << server.display;
    TempFolder temp;
    std::filesystem::copy_file(PALOMIRE_BIN_DIR "/palomire", temp / "palomire");
    // The box comes from the dialogs' module, which the program finds beside itself.
    std::filesystem::copy_file(PALOMIRE_BIN_DIR "/libpalomire-dialogs.so", temp / "libpalomire-dialogs.so");

    pid_t program = fork();
    if (program == 0) {
        setenv("DISPLAY", server.display.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        std::string path = temp / "palomire";
        execl(path.c_str(), path.c_str(), "/p", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(program, 0);

    std::vector<std::string> boxes;
    auto until = std::chrono::steady_clock::now() + 30s;
    int status = 0;
    bool ended = false;
    while (boxes.empty() && std::chrono::steady_clock::now() < until) {
        if (waitpid(program, &status, WNOHANG) == program) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(100ms);
        boxes = fatalErrorWindows(server.display);
    }
    ASSERT_FALSE(ended) << "the program ended without showing a box, status " << status;
    ASSERT_EQ(boxes.size(), 1u);

    // While the box is up, the log already holds the fatal error and the end that the message
    // manager's release writes.
    std::string log = readAll(temp / "Palomire-preview.html");
    EXPECT_NE(log.find("!!! Program Aborting: Failed to search a suitable pixel format !!!"), std::string::npos);
    EXPECT_NE(log.find("OpenGL window destroying:"), std::string::npos);
    EXPECT_EQ(log.size() >= 7 ? log.substr(log.size() - 7) : log, "</HTML>");

    // OK closes the box and ends the program; no second box follows.
    run(server.display, "xdotool windowfocus --sync " + boxes[0] + " key Return");
    if (!exited(program, status, 10s)) {
        kill(program, SIGKILL);
        waitpid(program, &status, 0);
        FAIL() << "the program did not end after the box was answered";
    }
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_TRUE(fatalErrorWindows(server.display).empty());
}

} // namespace
