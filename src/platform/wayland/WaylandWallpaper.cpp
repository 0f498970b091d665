// One wallpaper per Wayland display. The running wallpaper listens on an abstract local socket
// named after the compositor's socket path; a second one finds the name taken. One that takes
// over (replace) connects and says so; the running one then ends its run as a closed window
// does and closes the socket last, when its configuration and log are complete, which the
// newcomer sees as the end of its connection.

#include "platform/wayland/WaylandInternal.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::wayland {

namespace {

int listening = -1;
int takerConnection = -1; // the one that takes this wallpaper's place, kept open until release
bool replaced = false;

socklen_t addressOf(sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The first byte 0 makes the name abstract: nothing on disk, gone with the process.
    const int n = std::snprintf(address.sun_path + 1, sizeof(address.sun_path) - 1, "palomire-wallpaper:%s",
                                socketPath());
    const size_t length = n < 0 ? 0 : std::min(size_t(n), sizeof(address.sun_path) - 2);
    return socklen_t(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool listenOnName()
{
    sockaddr_un address;
    const socklen_t length = addressOf(address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    listening = fd;
    return true;
}

// A connection to the running wallpaper, and its process id; -1 when none listens.
int connectToHolder(int64_t& holder)
{
    sockaddr_un address;
    const socklen_t length = addressOf(address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    ucred credentials{};
    socklen_t size = sizeof(credentials);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0)
        holder = credentials.pid;
    return fd;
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

WallpaperClaim claimWallpaper(bool replace, int32_t waitMs, int64_t& holder)
{
    holder = 0;
    releaseWallpaper();
    if (!openDisplay())
        return ClaimNoDisplay;
    // Taking the name is one step for the kernel: two that start together cannot both have it.
    if (listenOnName())
        return ClaimMade;
    const int fd = connectToHolder(holder);
    if (fd < 0)
        return listenOnName() ? ClaimMade : ClaimHeld; // it ended meanwhile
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
    // Its socket went with its end; a third one may have been quicker.
    return listenOnName() ? ClaimMade : ClaimHeld;
}

bool wallpaperReplaced()
{
    if (listening < 0 || replaced)
        return replaced;
    // Looks at what has arrived without waiting: a newcomer that asks to take the place.
    for (;;) {
        const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            break;
        pollfd p{fd, POLLIN, 0};
        char byte = 0;
        if (poll(&p, 1, 100) > 0 && read(fd, &byte, 1) == 1 && byte == 'R') {
            replaced = true;
            if (takerConnection >= 0)
                close(takerConnection);
            takerConnection = fd;
        } else {
            close(fd);
        }
    }
    return replaced;
}

void releaseWallpaper()
{
    if (listening >= 0)
        close(listening);
    if (takerConnection >= 0)
        close(takerConnection);
    listening = takerConnection = -1;
    replaced = false;
}

} // namespace platform::wayland
