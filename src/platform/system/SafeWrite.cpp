/*
 * Replaces a file by writing the new content to a temporary file beside it and renaming that over
 * the target, which keeps its old content until the rename. A Replacement carries the descriptor,
 * both paths and the first failure from begin through any number of writes to finish or abandon. A
 * failed write leaves the temporary file for one of those two to remove.
 */
#include "platform/system/SafeWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Keeps only the first failure, so later steps cannot hide the cause. Call it before anything else
// can change errno.
bool failed(Replacement& r, const char* step)
{
    if (!r.failedStep) {
        r.failedStep = step;
        r.error = errno;
    }
    return false;
}

} // namespace

bool beginReplacement(Replacement& r, const char* path)
{
    r = Replacement();
    const int n = std::snprintf(r.target, sizeof(r.target), "%s", path ? path : "");
    // Zero means a null or empty path, a count of at least the buffer size one that was cut; both
    // stop before a file is created.
    if (n <= 0 || n >= int(sizeof(r.target))) {
        errno = ENAMETOOLONG;
        return failed(r, "create");
    }
    // The same folder, so that the rename is one step of one file system.
    std::snprintf(r.temporary, sizeof(r.temporary), "%s.XXXXXX", r.target);
    r.descriptor = mkstemp(r.temporary);
    if (r.descriptor < 0) {
        r.temporary[0] = '\0';
        return failed(r, "create");
    }
    struct stat old;
    mode_t mode;
    // mkstemp creates the file for its owner alone, and the rename carries that mode along. So the
    // old file's mode is copied, or a new file gets the usual one: umask 022 gives 0644.
    if (stat(r.target, &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        // The mask can only be read by setting it, so it is put back at once.
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(r.descriptor, mode) != 0) {
        failed(r, "create");
        abandonReplacement(r);
        return false;
    }
    return true;
}

bool writeReplacement(Replacement& r, const void* bytes, size_t count)
{
    if (r.descriptor < 0)
        return failed(r, "write");
    const char* from = static_cast<const char*>(bytes);
    size_t written = 0;
    while (written < count) {
        const ssize_t n = ::write(r.descriptor, from + written, count - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return failed(r, "write");
        }
        // A write may take less than asked: if 4096 of 10000 bytes go out, the next round offers
        // the remaining 5904.
        written += size_t(n);
    }
    return true;
}

bool finishReplacement(Replacement& r)
{
    if (r.descriptor < 0)
        return failed(r, "write");
    bool ok = r.failedStep == nullptr;
    // The content must reach the disk before the rename, or a crash could leave the target's name
    // on incomplete data.
    if (ok && fsync(r.descriptor) != 0)
        ok = failed(r, "fsync");
    // A close that fails may have lost what the disk had not taken yet.
    if (::close(r.descriptor) != 0 && ok)
        ok = failed(r, "close");
    r.descriptor = -1;
    if (ok && std::rename(r.temporary, r.target) != 0)
        ok = failed(r, "rename");
    if (!ok)
        unlink(r.temporary);
    // Cleared so that a later abandonReplacement has nothing to unlink.
    r.temporary[0] = '\0';
    return ok;
}

void abandonReplacement(Replacement& r)
{
    if (r.descriptor >= 0)
        ::close(r.descriptor);
    r.descriptor = -1;
    if (r.temporary[0])
        unlink(r.temporary);
    r.temporary[0] = '\0';
}

const char* replacementProblem(const Replacement& r, char* out, size_t size)
{
    if (size == 0)
        return out;
    if (!r.failedStep)
        std::snprintf(out, size, "no failure");
    else
        std::snprintf(out, size, "%s: %s", r.failedStep, std::strerror(r.error));
    return out;
}

bool replaceFile(const char* path, const void* bytes, size_t count, char* problem, size_t problemSize)
{
    Replacement* r = new Replacement();
    bool ok = beginReplacement(*r, path) && writeReplacement(*r, bytes, count) && finishReplacement(*r);
    if (!ok) {
        // Needed after a failed write; after a failed begin or finish it finds nothing left to
        // release. The recorded failure survives it.
        abandonReplacement(*r);
        if (problem)
            replacementProblem(*r, problem, problemSize);
    }
    delete r;
    return ok;
}

} // namespace platform
