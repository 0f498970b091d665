// One wallpaper per Wayland display. The running wallpaper holds a lock file in the user's own
// runtime folder ($XDG_RUNTIME_DIR, which no other user may enter), named after the
// compositor's socket, and listens on a local socket beside it (mode 0600). A second one finds
// the lock taken. One that takes over (replace) connects and says so; the running one obeys
// only a peer of its own user, then ends its run as a closed window does and gives the lock
// and the connection up last, when its configuration and log are complete, which the newcomer
// sees as the end of its connection. The same user's commands (platform/system/Commands.h)
// come on this socket too, marked by their first byte.

#include "platform/wayland/WaylandInternal.h"
#include "platform/system/Commands.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::wayland {

namespace {

int lockFile = -1;
int listening = -1;
int takerConnection = -1; // the one that takes this wallpaper's place, kept open until release
bool replaced = false;
char socketFile[sizeof(sockaddr_un::sun_path)] = "";

// The lock's and the socket's names: the compositor socket's last part and a hash of its whole
// path, so that two compositors with the same socket name in other folders do not meet.
bool namesOf(char* lock, size_t lockSize, char* socketName, size_t socketSize)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return false;
    const char* compositor = socketPath();
    uint32_t hash = 2166136261u;
    for (const char* c = compositor; *c; ++c)
        hash = (hash ^ uint8_t(*c)) * 16777619u;
    const char* base = std::strrchr(compositor, '/');
    base = base ? base + 1 : compositor;
    char stem[64];
    std::snprintf(stem, sizeof(stem), "palomire-wallpaper-%.24s-%08x", base, hash);
    const int a = std::snprintf(lock, lockSize, "%s/%s.lock", runtime, stem);
    const int b = std::snprintf(socketName, socketSize, "%s/%s.sock", runtime, stem);
    return a > 0 && size_t(a) < lockSize && b > 0 && size_t(b) < socketSize;
}

// Takes the lock without waiting; on success listens on the socket beside it.
bool takeLock(const char* lock, const char* socketName)
{
    const int fd = open(lock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid() || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return false;
    }
    // The lock is ours: a socket left by a wallpaper that died is in the way.
    unlink(socketName);
    const int s = listenPrivately(socketName);
    if (s < 0) {
        close(fd);
        return false;
    }
    lockFile = fd;
    listening = s;
    std::snprintf(socketFile, sizeof(socketFile), "%s", socketName);
    return true;
}

// Waits until the holder closes its end or the time is up.
bool waitForEnd(int fd, int32_t waitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) > 0) {
            char byte;
            const ssize_t n = read(fd, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return true;
        }
    }
}

} // namespace

bool commandSocketName(char* path, int32_t size)
{
    if (!std::getenv("WAYLAND_DISPLAY") || !*std::getenv("WAYLAND_DISPLAY"))
        return false;
    char lock[sizeof(sockaddr_un::sun_path)];
    return size > 0 && namesOf(lock, sizeof(lock), path, size_t(size));
}

WallpaperClaim claimWallpaper(bool replace, int32_t waitMs, int64_t& holder)
{
    holder = 0;
    releaseWallpaper();
    if (!openDisplay())
        return ClaimNoDisplay;
    char lock[sizeof(sockaddr_un::sun_path)], socketName[sizeof(sockaddr_un::sun_path)];
    if (!namesOf(lock, sizeof(lock), socketName, sizeof(socketName)))
        return ClaimMade; // no runtime folder of the user's: nothing to keep the place with
    // Taking the lock is one step for the kernel: two that start together cannot both have it.
    if (takeLock(lock, socketName))
        return ClaimMade;
    // The running wallpaper of this user, and its process id; -1 when none answers.
    const int fd = connectToThisUser(socketName, &holder);
    if (fd < 0) {
        // It ended meanwhile, or is still setting up its socket.
        poll(nullptr, 0, 100);
        return takeLock(lock, socketName) ? ClaimMade : ClaimHeld;
    }
    if (!replace) {
        close(fd);
        return ClaimHeld;
    }
    const char request = 'R';
    const bool asked = write(fd, &request, 1) == 1;
    const bool ended = asked && waitForEnd(fd, waitMs);
    close(fd);
    if (!ended)
        return ClaimTimedOut;
    // Its lock went with its end; a third one may have been quicker.
    return takeLock(lock, socketName) ? ClaimMade : ClaimHeld;
}

bool wallpaperReplaced()
{
    if (listening < 0 || replaced)
        return replaced;
    // Looks at what has arrived without waiting: a newcomer of this user that asks to take the
    // place. Anyone else's connection is closed unread.
    for (;;) {
        const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        const bool spoken = peerIsThisUser(fd, nullptr) && poll(&p, 1, 100) > 0 && read(fd, &byte, 1) == 1;
        if (spoken && byte == 'R') {
            replaced = true;
            if (takerConnection >= 0)
                close(takerConnection);
            takerConnection = fd;
        } else if (spoken && byte == 'C') {
            takeCommandConnection(fd);
        } else {
            close(fd);
        }
    }
    return replaced;
}

void releaseWallpaper()
{
    stopCommands();
    if (listening >= 0) {
        close(listening);
        unlink(socketFile);
    }
    // The lock goes before the connection ends, so the newcomer that sees the end finds it free.
    if (lockFile >= 0)
        close(lockFile);
    if (takerConnection >= 0)
        close(takerConnection);
    listening = takerConnection = lockFile = -1;
    socketFile[0] = 0;
    replaced = false;
}

} // namespace platform::wayland
