// Movie.h and MovieDialog.h as the program sees them: each call goes to the module that holds the
// real code, opened at the first call that needs it. Without the module a movie cannot be made:
// the calls answer as the libraries would when nothing works (no encoders, no movie, Cancel), and
// what is missing is said once on standard error and by movieModuleProblem.

#include "platform/movie/MovieModules.h"
#include "platform/system/Modules.h"


namespace platform {

namespace {

ProgramModule movieModule, dialogModule;

const MovieModuleTable* movies()
{
    return openModuleTable<MovieModuleTable>(movieModule, movieModuleFile, movieModuleEntry, movieModuleVersion,
                                             "no movies can be recorded");
}

} // namespace

const char* movieModuleProblem()
{
    return movies() ? nullptr : movieModule.problem;
}

bool movieLibrariesRecentEnough()
{
    const MovieModuleTable* table = movies();
    return table && table->librariesRecentEnough();
}

const char* movieLibraryVersions()
{
    const MovieModuleTable* table = movies();
    return table ? table->libraryVersions() : movieModule.problem;
}

int32_t listMovieEncoders(int32_t width, int32_t height, MovieEncoder* encoders, int32_t capacity)
{
    const MovieModuleTable* table = movies();
    return table ? table->listEncoders(width, height, encoders, capacity) : 0;
}

Movie* createMovie(const char* diskPath, int32_t width, int32_t height, int32_t framesPerSecond,
                   const MovieOptions& options)
{
    const MovieModuleTable* table = movies();
    return table ? table->create(diskPath, width, height, framesPerSecond, &options) : nullptr;
}

bool writeMovieFrame(Movie* movie, const uint8_t* rows, int32_t frameNumber)
{
    // A movie exists only when the module made it.
    return movie && movies()->writeFrame(movie, rows, frameNumber);
}

void closeMovie(Movie* movie)
{
    if (movie)
        movies()->close(movie);
}

bool chooseMovieOptions(const MovieEncoder* encoders, int32_t count, MovieOptions& options,
                        WhileDialogShown whileShown, void* context)
{
    if (!encoders || count <= 0)
        return false;
    const MovieDialogModuleTable* table =
        openModuleTable<MovieDialogModuleTable>(dialogModule, movieDialogModuleFile, movieDialogModuleEntry,
                                                movieModuleVersion, "the compression dialog cannot be shown");
    return table && table->chooseOptions(encoders, count, &options, whileShown, context);
}

} // namespace platform
