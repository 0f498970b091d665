// The folder and the write behind the temporary copy of a packed music file. A fixed name in
// a shared temporary folder would let another user put a link or a file of their own there
// and have it overwritten or played; a folder of the user's own, reached without following
// links, and a replace by rename leave nobody else a way in.

#include "platform/media/Media.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Opens (making it first when missing) the folder at path as the user's private folder; why not
// into problem otherwise.
static bool openPrivateFolder(const char* path, char* problem, size_t problemSize)
{
    auto refuse = [&](const char* why) {
        if (problem && problemSize)
            std::snprintf(problem, problemSize, "%s %s", path, why);
        return false;
    };
    if (mkdir(path, 0700) != 0 && errno != EEXIST)
        return refuse(std::strerror(errno));
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st;
        if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
            return refuse("is a symbolic link, which is not followed");
        if (lstat(path, &st) == 0 && !S_ISDIR(st.st_mode))
            return refuse("is no folder");
        return refuse(std::strerror(errno));
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (ok && st.st_uid != geteuid()) {
        close(fd);
        return refuse("belongs to another user, so nothing of ours is kept there");
    }
    // A folder of our own that others may enter is closed to them before it is used.
    if (ok && (st.st_mode & 077) != 0)
        ok = fchmod(fd, 0700) == 0;
    close(fd);
    return ok || refuse("cannot be closed to other users");
}

static bool usableBase(const char* base)
{
    struct stat st;
    return base && base[0] == '/' && stat(base, &st) == 0 && S_ISDIR(st.st_mode);
}

bool privateTempFolder(char* out, size_t outSize, char* problem, size_t problemSize)
{
    if (problem && problemSize)
        problem[0] = '\0';
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    char path[4096];
    int n = -1;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (usableBase(runtime)) {
        n = std::snprintf(path, sizeof(path), "%s/palomire", runtime);
    } else {
        const char* base = std::getenv("TMPDIR");
        if (!usableBase(base))
            base = "/tmp";
        n = std::snprintf(path, sizeof(path), "%s/palomire-%u", base, unsigned(geteuid()));
    }
    if (n < 0 || size_t(n) >= sizeof(path) || size_t(n) >= outSize) {
        if (problem && problemSize)
            std::snprintf(problem, problemSize, "no path for the private folder fits");
        return false;
    }
    if (!openPrivateFolder(path, problem, problemSize))
        return false;
    std::memcpy(out, path, size_t(n) + 1);
    return true;
}

bool replaceFilePrivately(const char* path, const void* data, size_t size, char* error, size_t errorSize)
{
    auto fail = [&](const char* step) {
        if (error && errorSize)
            std::snprintf(error, errorSize, "%s: %s", step, std::strerror(errno));
        return false;
    };
    if (error && errorSize)
        error[0] = '\0';
    if (!path || !path[0] || (!data && size)) {
        errno = EINVAL;
        return fail("path");
    }
    char temporary[4096];
    int n = std::snprintf(temporary, sizeof(temporary), "%s.XXXXXX", path);
    if (n < 0 || size_t(n) >= sizeof(temporary)) {
        errno = ENAMETOOLONG;
        return fail("path");
    }
    // mkostemp creates the file exclusively (never through an existing name) with mode 0600.
    int fd = mkostemp(temporary, O_CLOEXEC);
    if (fd < 0)
        return fail("create");
    const char* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
        ssize_t step = write(fd, bytes + written, size - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            int saved = errno ? errno : EIO;
            close(fd);
            unlink(temporary);
            errno = saved;
            return fail("write");
        }
        written += size_t(step);
    }
    if (close(fd) != 0) {
        int saved = errno;
        unlink(temporary);
        errno = saved;
        return fail("close");
    }
    // rename replaces whatever is at path, a link included, without following it.
    if (rename(temporary, path) != 0) {
        int saved = errno;
        unlink(temporary);
        errno = saved;
        return fail("rename");
    }
    return true;
}

} // namespace platform
