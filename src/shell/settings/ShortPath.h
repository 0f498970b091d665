#pragma once
// The space-free ("short") form of a file path that the settings record and the configuration
// line carry, since the engine reads a configuration value only up to the first white space.
// Here the short form is the path percent-encoded as in a file URI: bytes other than letters,
// digits, "-._~!$&'()*+,;=:@" and "/" become %XX (upper-case hex), and runs of "/" shrink to
// one, so that no "//" (a comment to the configuration reader) can appear.

#include <cstddef>
#include <string>

// Short form of an existing file or folder's path. False, with out emptied, when path is empty,
// names nothing that exists, or the result does not fit in outSize (terminator included).
bool toShortPath(const char* path, char* out, size_t outSize);

// Long (readable) form of a short path: every %XX decoded. False, with out emptied, when the
// text holds a malformed escape, decodes to a zero byte, or the result does not fit.
bool toLongPath(const char* shortPath, char* out, size_t outSize);

// A record's path as the value of its configuration line. A short form comes back unchanged;
// any byte a short form never holds (white space, a line feed or other control byte, a
// backslash, a byte past ASCII) and the second "/" of a pair are percent-encoded as toShortPath
// would, so that a damaged or hand-made record cannot start a line, a comment or a second value
// in the configuration file. toLongPath gives the same path back from either form.
std::string shortPathAsValue(const char* path);
