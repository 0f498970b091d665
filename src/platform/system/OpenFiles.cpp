#include "platform/system/OpenFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Refuses an open descriptor unless it is a regular file; true when it is one.
bool keepIfRegular(int fd, OpenRefusal* refusal)
{
    struct stat st;
    const bool known = fstat(fd, &st) == 0;
    if (known && S_ISREG(st.st_mode))
        return true;
    const int error = known ? EINVAL : errno;
    if (refusal && known)
        *refusal = NotRegularFile;
    close(fd);
    errno = error;
    return false;
}

// A regular file's reads never wait; the flag is dropped anyway so that the descriptor behaves
// as an ordinary one wherever it goes.
void clearNonBlocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

} // namespace

int openRegularFile(const char* path, OpenRefusal* refusal)
{
    if (refusal)
        *refusal = OpenFailed;
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || !keepIfRegular(fd, refusal))
        return -1;
    clearNonBlocking(fd);
    return fd;
}

FILE* openRegularStream(const char* path, OpenRefusal* refusal)
{
    const int fd = openRegularFile(path, refusal);
    if (fd < 0)
        return nullptr;
    FILE* stream = fdopen(fd, "rb");
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

bool isReadableRegularFile(const char* path)
{
    const int fd = openRegularFile(path);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

FILE* openWritableStream(const char* path, bool append)
{
    if (!path || !path[0]) {
        errno = ENOENT;
        return nullptr;
    }
    // Truncated only once it is known to be a regular file of its own, not a link's target.
    const int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND : 0),
                        0644);
    if (fd < 0) {
        // A FIFO nobody reads refuses a writer that will not wait (ENXIO): it is no file either.
        struct stat st;
        if (errno == ENXIO && lstat(path, &st) == 0 && !S_ISREG(st.st_mode))
            errno = EINVAL;
        return nullptr;
    }
    if (!keepIfRegular(fd, nullptr))
        return nullptr;
    clearNonBlocking(fd);
    if (!append && ftruncate(fd, 0) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return nullptr;
    }
    FILE* stream = fdopen(fd, append ? "ab" : "wb");
    if (!stream) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

int createNewFile(const char* path, unsigned mode)
{
    if (!path || !path[0]) {
        errno = ENOENT;
        return -1;
    }
    // O_EXCL with O_CREAT fails on any name that exists, a symbolic link included, even one whose
    // target is missing: the name is taken in one step or not at all.
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool nameTaken(const char* path)
{
    struct stat st;
    return path && lstat(path, &st) == 0;
}

} // namespace platform
