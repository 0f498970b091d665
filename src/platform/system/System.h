#pragma once
// The operating-system services that every subsystem shares: where the program lives, how an
// engine name becomes a disk path, and the clocks. Plain functions; no state of the engine.

#include <cstddef>
#include <cstdint>

namespace platform {

// The exit status of a wallpaper that finds another one running on its display (or loses the
// race to take its place): a status of its own, so that a session manager does not start it
// again and again.
constexpr int anotherWallpaperStatus = 3;

// Folder of the running executable (from /proc/self/exe), without a trailing separator.
// Read anew at each call; "." when it cannot be read.
const char* programFolder();

// Replaces the running process with the program at path, given argv (null-terminated, argv[0]
// first); the environment and the open files go with it. Returns only when that program could
// not be started, with errno saying why.
void runInstead(const char* path, char* const* argv);

// True for a name that is already a full path on this platform (it begins with '/').
bool isFullPath(const char* name);

// Turns an engine name ("Data\\Textures\\sky.tga", backslashes, any case) into a disk path:
// backslashes become '/', and every component that does not exist with that exact case takes
// the one in its folder that matches without regard to case. Components that match nothing
// are kept as written (so a new file is created under the name given). Returns false, with
// out emptied, when the result would not fit in outSize (including the terminator).
bool toDiskPath(const char* name, char* out, size_t outSize);

// Takes out of the process's resident set the pages of the code it has run so far: every mapping
// of a file that is executable and was never written (the program's and the libraries' code). A
// page that runs again comes back from the file on its first use, so only code that no longer
// runs (start-up, the OpenGL driver's shader compiler) stays out. Returns how many bytes were
// resident in those mappings.
size_t releaseCodePages();

// Another program's text (a window's class, a window manager's name) made fit for stderr and the
// log: control bytes and DEL become \xNN, a backslash becomes \\; the rest is kept. Cut to fit
// outSize, always terminated, never in the middle of an escape.
void visibleText(const char* text, char* out, size_t outSize);

// Monotonic high-resolution counter and its ticks per second.
uint64_t counterNow();
uint64_t counterFrequency();

// Milliseconds of the monotonic clock, wrapping at 32 bits (the tick count).
uint32_t tickCountMs();

} // namespace platform
