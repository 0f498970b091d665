#pragma once
// Files rewritten so that no setting is ever lost: the new bytes go to a new file in the same
// folder, which is flushed to the disk and closed, every step checked, and only then renamed
// over the old one. Whatever fails on the way, the old file stays as it was and the new one is
// removed; the step that failed and the system's reason are kept for the caller's message.

#include <cstddef>

namespace platform {

// One replacement under way. The fields are the helpers' own; descriptor is open between a
// successful beginReplacement and finishReplacement or abandonReplacement.
struct Replacement {
    int descriptor = -1;
    char target[4096] = {};
    char temporary[4096 + 8] = {};
    const char* failedStep = nullptr; // "create", "write", "seek", "fsync", "close", "rename"
    int error = 0;                    // errno of that step
};

// Creates the new file beside path (path itself is not touched), with the old file's permission
// bits, or those a plain create would give. False, with the step noted, when it cannot.
bool beginReplacement(Replacement& replacement, const char* path);
// Writes all count bytes at the file's position, retrying short writes and interruptions.
bool writeReplacement(Replacement& replacement, const void* bytes, size_t count);
// Flushes the new file to the disk, closes it and renames it over the target. On failure the
// new file is removed and the target stays whole.
bool finishReplacement(Replacement& replacement);
// Closes and removes the new file; the target stays whole. Safe when nothing is under way.
void abandonReplacement(Replacement& replacement);
// "write: No space left on device": the failed step and its reason, into out.
const char* replacementProblem(const Replacement& replacement, char* out, size_t size);

// The whole replacement of path by count bytes. False when any step fails; problem (when given)
// then holds replacementProblem's text.
bool replaceFile(const char* path, const void* bytes, size_t count, char* problem = nullptr, size_t problemSize = 0);

} // namespace platform
