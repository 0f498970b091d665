// The wallpaper through a desktop shell's extension: the child's side (what the shell says on
// standard input) and the side of the wallpaper the user starts (the socket's exchange).

#include "platform/system/ShellHost.h"
#include "platform/system/Commands.h"
#include "platform/system/System.h"

#include "platform/system/Signals.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// ---- The child ----

int childState = -1; // -1 not decided, 0 no, 1 yes
bool childSeen = true;
bool childGone = false;
char childLine[64];
int32_t childLineLength = 0;

void takeChildLine()
{
    childLine[childLineLength] = 0;
    if (std::strcmp(childLine, "seen 0") == 0)
        childSeen = false;
    else if (std::strcmp(childLine, "seen 1") == 0)
        childSeen = true;
    childLineLength = 0;
}

void readChildInput()
{
    if (!shellChild() || childGone)
        return;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof(buffer));
        if (n == 0) {
            childGone = true;
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                childGone = true;
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] == '\n')
                takeChildLine();
            else if (childLineLength < int32_t(sizeof(childLine)) - 1)
                childLine[childLineLength++] = buffer[i];
        }
    }
}

// ---- The socket ----

const char* environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Line {
    std::string pending;
    // Reads until a whole line is there or the wait ends: 1 a line, 0 none yet, -1 the end.
    int next(int fd, int32_t waitMs, std::string& line)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            const size_t newline = pending.find('\n');
            if (newline != std::string::npos) {
                line = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                return 1;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return 0;
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, int(left));
            if (ready < 0 && errno == EINTR)
                return 0; // a signal: the caller looks at it
            if (ready <= 0)
                continue;
            char buffer[512];
            const ssize_t n = read(fd, buffer, sizeof(buffer));
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return -1;
            if (n > 0)
                pending.append(buffer, size_t(n));
            if (pending.size() > 4096)
                return -1; // no line of the exchange is that long
        }
    }
};

// A connection to the extension of the same user; -1 when none listens or another user does.
int connectToShell(bool x11Only, bool& otherUser)
{
    otherUser = false;
    char path[108];
    if (!shellSocketPath(x11Only, path, int32_t(sizeof(path))))
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    if (!peerIsThisUser(fd, nullptr)) {
        otherUser = true;
        close(fd);
        return -1;
    }
    return fd;
}

bool sendLine(int fd, const std::string& line)
{
    const std::string text = line + "\n";
    return sendAll(fd, text.data(), text.size());
}

bool startsWith(const std::string& line, const char* word)
{
    const size_t n = std::strlen(word);
    return line.compare(0, n, word) == 0 && (line.size() == n || line[n] == ' ');
}

int32_t numberAfter(const std::string& line, const char* word)
{
    return int32_t(std::strtol(line.c_str() + std::strlen(word), nullptr, 10));
}

enum Outcome { Ended, Lost, Stopped };

// One start through the extension and its wait. status: the child's exit status when Ended, or
// the process's own when the extension refused (then Ended too).
Outcome startAndWait(int fd, bool replace, const char* const* arguments, int32_t count, int32_t& status)
{
    std::string request = replace ? "start 1" : "start 0";
    for (int32_t i = 0; i < count; ++i) {
        char encoded[2048];
        if (!encodeShellArgument(arguments[i], encoded, int32_t(sizeof(encoded)))) {
            std::fprintf(stderr, "palomire: an argument is too long to hand to the shell\n");
            status = 2;
            return Ended;
        }
        request += ' ';
        request += encoded;
    }
    if (!sendLine(fd, request))
        return Lost;
    Line reader;
    std::string line;
    // The extension answers at once; a shell that is busy may take a while. Only the end of the
    // connection means that the extension went away: a shell that does not answer at all is said.
    int got = 0;
    for (int turn = 0; turn < 600 && got == 0; ++turn) {
        got = reader.next(fd, 100, line);
        if (got < 0)
            return Lost;
        if (endSignal())
            return Stopped;
    }
    if (got == 0) {
        std::fprintf(stderr, "palomire: the shell's extension did not answer within a minute\n");
        status = 1;
        return Ended;
    }
    if (startsWith(line, "held")) {
        std::fprintf(stderr,
                     "palomire: a wallpaper is already running on this display (process %d); "
                     "palomire /s --replace takes its place\n",
                     int(numberAfter(line, "held")));
        status = anotherWallpaperStatus;
        return Ended;
    }
    if (startsWith(line, "refused")) {
        std::fprintf(stderr, "palomire: the shell's extension did not start the wallpaper: %s\n",
                     line.size() > 8 ? line.c_str() + 8 : "no reason given");
        status = 1;
        return Ended;
    }
    if (!startsWith(line, "started"))
        return Lost;
    for (;;) {
        const int got = reader.next(fd, 200, line);
        if (got < 0)
            return Lost;
        if (got > 0 && startsWith(line, "ended")) {
            status = numberAfter(line, "ended");
            return Ended;
        }
        if (endSignal()) {
            // The wallpaper ends the usual way (its files saved) before this one does.
            sendLine(fd, "stop");
            for (int turn = 0; turn < 100; ++turn) {
                const int last = reader.next(fd, 100, line);
                if (last < 0 || (last > 0 && startsWith(line, "ended")))
                    break;
            }
            return Stopped;
        }
    }
}

} // namespace

bool shellChild()
{
    if (childState < 0) {
        struct stat input {};
        childState = std::strcmp(environment("PALOMIRE_SHELL_CHILD"), "1") == 0 && fstat(0, &input) == 0 &&
                             S_ISFIFO(input.st_mode)
                         ? 1
                         : 0;
        if (childState == 1)
            fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    }
    return childState == 1;
}

bool shellSaysSeen()
{
    readChildInput();
    return childSeen;
}

bool shellGone()
{
    readChildInput();
    return childGone;
}

bool shellSocketPath(bool x11Only, char* path, int32_t size)
{
    const char* runtime = environment("XDG_RUNTIME_DIR");
    const char* wayland = environment("WAYLAND_DISPLAY");
    const char* display = !x11Only && *wayland ? wayland : environment("DISPLAY");
    if (!*runtime || !*display || size <= 0)
        return false;
    // A display given as a path keeps only its last part, as the extension names it.
    const char* slash = std::strrchr(display, '/');
    if (slash)
        display = slash + 1;
    const int n = std::snprintf(path, size_t(size), "%s/palomire-shell-%s", runtime, display);
    return n > 0 && n < size && n < int(sizeof(sockaddr_un::sun_path));
}

bool encodeShellArgument(const char* argument, char* out, int32_t size)
{
    static const char digits[] = "0123456789ABCDEF";
    int32_t n = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(argument); *c; ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           std::strchr("-_./=:,+", *c) != nullptr;
        if (n + (plain ? 1 : 3) >= size)
            return false;
        if (plain) {
            out[n++] = char(*c);
        } else {
            out[n++] = '%';
            out[n++] = digits[*c >> 4];
            out[n++] = digits[*c & 15];
        }
    }
    if (n >= size)
        return false;
    out[n] = 0;
    return true;
}

int32_t runInShell(bool x11Only, bool replace, const char* const* arguments, int32_t count)
{
    bool otherUser = false;
    int fd = connectToShell(x11Only, otherUser);
    if (fd < 0) {
        if (otherUser)
            std::fprintf(stderr, "palomire: the shell's socket belongs to another user; it is not used\n");
        return ShellNone;
    }
    for (;;) {
        int32_t status = 0;
        const Outcome outcome = startAndWait(fd, replace, arguments, count, status);
        close(fd);
        if (outcome == Ended)
            return status;
        if (outcome == Stopped)
            return 0;
        // The shell restarts, or its extension was turned off: the wallpaper comes back with it,
        // in the place of one the old shell may have left running (an X11 shell restarts in place).
        std::fprintf(stderr, "palomire: the shell's extension went away; the wallpaper comes back when it does\n");
        replace = true;
        for (fd = -1; fd < 0;) {
            if (endSignal())
                return 0;
            poll(nullptr, 0, 500);
            fd = connectToShell(x11Only, otherUser);
        }
    }
}

} // namespace platform
