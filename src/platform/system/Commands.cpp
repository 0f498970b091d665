#include "platform/system/Commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// A caller that connected and has not yet sent its whole line. A line is a few bytes written at
// once, so a connection still silent after this long is dropped.
constexpr int32_t callerPatienceMs = 2000;
constexpr int32_t maxCallers = 8;
constexpr int32_t wordSize = 32;

struct Caller {
    int fd = -1;
    bool needMark = false; // the leading 'C' is still to come (our own socket's callers)
    char word[wordSize] = "";
    int32_t length = 0;
    std::chrono::steady_clock::time_point since;
};

int listening = -1;
char listeningPath[sizeof(sockaddr_un::sun_path)] = "";
Caller callers[maxCallers];
int answering = -1; // the connection of the command last taken

bool fill(sockaddr_un& address, const char* path)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof(address.sun_path))
        return false;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path);
    return true;
}

void drop(Caller& caller)
{
    if (caller.fd >= 0)
        close(caller.fd);
    caller = Caller{};
}

void queue(int fd, bool needMark)
{
    for (Caller& caller : callers)
        if (caller.fd < 0) {
            caller.fd = fd;
            caller.needMark = needMark;
            caller.since = std::chrono::steady_clock::now();
            return;
        }
    close(fd); // too many at once: the caller hears no answer
}

// Reads what a caller has sent so far; true once its line is complete.
bool readLine(Caller& caller)
{
    char buffer[64];
    for (;;) {
        const ssize_t n = read(caller.fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return false;
        if (n <= 0) {
            drop(caller); // gone before its line ended, or a broken socket
            return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (caller.needMark) {
                if (c != 'C') {
                    drop(caller);
                    return false;
                }
                caller.needMark = false;
            } else if (c == '\n') {
                caller.word[caller.length] = '\0';
                return true;
            } else if (caller.length + 1 < wordSize) {
                caller.word[caller.length++] = c;
            } else {
                drop(caller); // no command is this long
                return false;
            }
        }
    }
}

} // namespace

int listenPrivately(const char* path)
{
    sockaddr_un address;
    if (!path || !fill(address, path))
        return -1;
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const mode_t mask = umask(0177); // the socket is made 0600
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    umask(mask);
    if (!bound || listen(s, 4) != 0) {
        if (s >= 0)
            close(s);
        return -1;
    }
    return s;
}

int connectToThisUser(const char* path, int64_t* pid)
{
    sockaddr_un address;
    if (!path || !fill(address, path))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || !peerIsThisUser(fd, pid)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool peerIsThisUser(int fd, int64_t* pid)
{
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || credentials.uid != getuid())
        return false;
    if (pid)
        *pid = credentials.pid;
    return true;
}

bool sendAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t n = send(fd, bytes + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

bool listenForCommands(const char* path)
{
    stopCommands();
    if (!path)
        return false;
    // Only the display's wallpaper comes here: a socket at this name was left by one that died.
    struct stat info {};
    if (lstat(path, &info) == 0 && S_ISSOCK(info.st_mode))
        unlink(path);
    const int s = listenPrivately(path);
    if (s < 0)
        return false;
    listening = s;
    std::snprintf(listeningPath, sizeof(listeningPath), "%s", path);
    return true;
}

void takeCommandConnection(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    queue(fd, false);
}

bool nextCommand(char* word, int32_t size)
{
    if (answering >= 0)
        answerCommand("no answer");
    if (listening >= 0)
        for (;;) {
            const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0)
                break;
            if (peerIsThisUser(fd, nullptr))
                queue(fd, true);
            else
                close(fd); // another user's: closed unread
        }
    const auto now = std::chrono::steady_clock::now();
    for (Caller& caller : callers) {
        if (caller.fd < 0)
            continue;
        if (readLine(caller)) {
            std::snprintf(word, size_t(size), "%s", caller.word);
            answering = caller.fd;
            caller.fd = -1;
            caller = Caller{};
            return true;
        }
        if (caller.fd >= 0 && now - caller.since > std::chrono::milliseconds(callerPatienceMs))
            drop(caller);
    }
    return false;
}

void answerCommand(const char* line)
{
    if (answering < 0)
        return;
    char text[512];
    const int n = std::snprintf(text, sizeof(text), "%s\n", line ? line : "");
    // A caller that has gone makes the write fail; nothing more is owed to it.
    if (n > 0)
        (void)!send(answering, text, size_t(n < int(sizeof(text)) ? n : int(sizeof(text)) - 1), MSG_NOSIGNAL);
    close(answering);
    answering = -1;
}

void stopCommands()
{
    if (answering >= 0)
        answerCommand("the wallpaper is ending");
    for (Caller& caller : callers)
        drop(caller);
    if (listening >= 0) {
        close(listening);
        unlink(listeningPath);
    }
    listening = -1;
    listeningPath[0] = '\0';
}

CommandResult sendCommand(const char* path, const char* word, int32_t waitMs, char* answer, int32_t size)
{
    if (size > 0)
        answer[0] = '\0';
    // Only a wallpaper of this user is spoken to: a socket someone else listens on is nobody.
    const int fd = connectToThisUser(path, nullptr);
    if (fd < 0)
        return CommandNobody;
    char line[wordSize + 2];
    const int n = std::snprintf(line, sizeof(line), "C%s\n", word);
    if (n <= 0 || n >= int(sizeof(line)) || send(fd, line, size_t(n), MSG_NOSIGNAL) != n) {
        close(fd);
        return CommandNoAnswer;
    }
    // The answer is one line, then the end of the connection.
    int32_t used = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    bool ended = false;
    while (!ended) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ended = true;
            break;
        }
        for (ssize_t i = 0; i < got && used + 1 < size; ++i)
            answer[used++] = buffer[i];
    }
    close(fd);
    if (size > 0)
        answer[used < size ? used : size - 1] = '\0';
    while (used > 0 && (answer[used - 1] == '\n' || answer[used - 1] == '\r'))
        answer[--used] = '\0';
    return used > 0 ? CommandAnswered : CommandNoAnswer;
}

} // namespace platform
