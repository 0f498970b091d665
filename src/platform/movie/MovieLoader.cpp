// Movie.h and MovieDialog.h as the program sees them: each call goes to the module that holds the
// real code, opened at the first call that needs it. Without the module a movie cannot be made:
// the calls answer as the libraries would when nothing works (no encoders, no movie, Cancel), and
// what is missing is said once on standard error and by movieModuleProblem.

#include "platform/movie/MovieModules.h"
#include "platform/system/Modules.h"

#include <cstdio>

namespace platform {

namespace {

struct LoadedModule {
    const void* table = nullptr;
    bool tried = false;
    char problem[1024] = {};
};

LoadedModule movieModule, dialogModule;

// Opens fileName once and checks its table's version and size (the first two fields of both
// tables); the failure stays for the rest of the run.
template <typename Table, typename Entry>
const Table* load(LoadedModule& module, const char* fileName, const char* entryName, const char* feature)
{
    if (!module.tried) {
        module.tried = true;
        if (void* entry = openProgramModule(fileName, entryName, module.problem, sizeof(module.problem))) {
            const Table* table = reinterpret_cast<Entry>(entry)();
            if (table && table->version == movieModuleVersion && table->size == sizeof(Table))
                module.table = table;
            else
                std::snprintf(module.problem, sizeof(module.problem), "%s is of another build of the program",
                              fileName);
        }
        if (!module.table)
            std::fprintf(stderr, "palomire: %s: %s\n", feature, module.problem);
    }
    return static_cast<const Table*>(module.table);
}

const MovieModuleTable* movies()
{
    return load<MovieModuleTable, MovieModuleEntry>(movieModule, movieModuleFile, movieModuleEntry,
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
    const MovieDialogModuleTable* table = load<MovieDialogModuleTable, MovieDialogModuleEntry>(
        dialogModule, movieDialogModuleFile, movieDialogModuleEntry, "the compression dialog cannot be shown");
    return table && table->chooseOptions(encoders, count, &options, whileShown, context);
}

} // namespace platform
