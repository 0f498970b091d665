// The entry of libpalomire-movie.so: the movie writer of Movie.cpp behind a C table.
#include "platform/movie/MovieModules.h"

namespace {

// The table passes options as a pointer while createMovie takes a reference, so null is turned
// into a failed creation before it is dereferenced.
platform::Movie* create(const char* diskPath, int32_t width, int32_t height, int32_t framesPerSecond,
                        const platform::MovieOptions* options)
{
    return options ? platform::createMovie(diskPath, width, height, framesPerSecond, *options) : nullptr;
}

// Filled by position: the order must follow the fields of MovieModuleTable, with version and size
// first.
const platform::MovieModuleTable table = {
    platform::movieModuleVersion,     sizeof(platform::MovieModuleTable),
    platform::movieLibrariesRecentEnough, platform::movieLibraryVersions,
    platform::listMovieEncoders,      create,
    platform::writeMovieFrame,        platform::closeMovie,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::MovieModuleTable* palomireMovieModule()
{
    return &table;
}
