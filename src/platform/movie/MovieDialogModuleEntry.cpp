// The entry of libpalomire-movie-dialog.so: the compression dialog of MovieDialog.cpp behind a C
// table.
#include "platform/movie/MovieModules.h"

namespace {

bool chooseOptions(const platform::MovieEncoder* encoders, int32_t count, platform::MovieOptions* options,
                   platform::WhileDialogShown whileShown, void* context)
{
    return options && platform::chooseMovieOptions(encoders, count, *options, whileShown, context);
}

const platform::MovieDialogModuleTable table = {
    platform::movieModuleVersion,
    sizeof(platform::MovieDialogModuleTable),
    chooseOptions,
};

} // namespace

extern "C" __attribute__((visibility("default"))) const platform::MovieDialogModuleTable* palomireMovieDialogModule()
{
    return &table;
}
