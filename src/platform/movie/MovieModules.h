#pragma once
// The two modules behind Movie.h and MovieDialog.h, opened on first use (platform/system/
// Modules.h): libpalomire-movie.so holds the movie writer and the video libraries it needs,
// libpalomire-movie-dialog.so the compression dialog and the toolkit. Each exports one C
// function that returns its table of entry points; the program checks the table's version and
// size before it calls anything, so that a module of another build is refused, not called.

#include <cstdint>

#include "platform/movie/Movie.h"
#include "platform/movie/MovieDialog.h"

namespace platform {

constexpr const char* movieModuleFile = "libpalomire-movie.so";
constexpr const char* movieModuleEntry = "palomireMovieModule";
constexpr const char* movieDialogModuleFile = "libpalomire-movie-dialog.so";
constexpr const char* movieDialogModuleEntry = "palomireMovieDialogModule";
// Raised whenever a table below, or a type it passes, changes.
constexpr uint32_t movieModuleVersion = 1;

extern "C" {

struct MovieModuleTable {
    uint32_t version; // movieModuleVersion
    uint32_t size;    // sizeof(MovieModuleTable)
    bool (*librariesRecentEnough)();
    const char* (*libraryVersions)();
    int32_t (*listEncoders)(int32_t width, int32_t height, MovieEncoder* encoders, int32_t capacity);
    Movie* (*create)(const char* diskPath, int32_t width, int32_t height, int32_t framesPerSecond,
                     const MovieOptions* options);
    bool (*writeFrame)(Movie* movie, const uint8_t* rows, int32_t frameNumber);
    void (*close)(Movie* movie);
};

struct MovieDialogModuleTable {
    uint32_t version; // movieModuleVersion
    uint32_t size;    // sizeof(MovieDialogModuleTable)
    bool (*chooseOptions)(const MovieEncoder* encoders, int32_t count, MovieOptions* options,
                          WhileDialogShown whileShown, void* context);
};

} // extern "C"

} // namespace platform
