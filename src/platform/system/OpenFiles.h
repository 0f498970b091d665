#pragma once
// Files opened so that nothing on the disk can stop or steer the program: a file to read is
// opened without waiting (a FIFO without a writer, a terminal or a device would hold the open
// forever) and taken only when it is a regular file; a file to write is never reached through a
// link, and a new one is made only where nothing, not even a dangling link, has the name.

#include <cstdio>

namespace platform {

// Why an open failed, beside errno: the name is something other than a regular file.
enum OpenRefusal : int { OpenFailed = 0, NotRegularFile = 1 };

// Opens path for reading: O_NONBLOCK for the open itself (switched off once it is known to be a
// regular file), close-on-exec. -1 with errno set when it cannot be opened or is no regular file
// (then refusal, when given, says NotRegularFile and errno is EINVAL).
int openRegularFile(const char* path, OpenRefusal* refusal = nullptr);
// The same as a stream for binary reading; nullptr as above.
FILE* openRegularStream(const char* path, OpenRefusal* refusal = nullptr);
// Whether path names a regular file that could be opened for reading now, without waiting.
bool isReadableRegularFile(const char* path);

// Opens path for writing, from empty or at its end (append), creating it (mode 0644 before the
// umask) when missing; never through a link at path, and only when it is a regular file (a FIFO
// or a device is refused rather than waited on). nullptr with errno set otherwise.
FILE* openWritableStream(const char* path, bool append);
// Makes path as a new, empty file (mode before the umask) and opens it for writing: fails with
// EEXIST when anything has the name, a link to nowhere included. -1 with errno set otherwise.
int createNewFile(const char* path, unsigned mode);
// Whether anything at all has the name path: a file, a folder, a link (even a dangling one).
bool nameTaken(const char* path);

} // namespace platform
