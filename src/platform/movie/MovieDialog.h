#pragma once
// The compression dialog of a movie recording: the encoders listed by listMovieEncoders, a
// quality setting where the chosen encoder has one, OK and Cancel. Toolkit code stays in this
// library's sources.

#include <cstdint>

#include "platform/movie/Movie.h"

namespace platform {

// Called while the dialog is open (once when it shows, then every few tens of milliseconds),
// so that the caller's own window messages keep being handled behind the modal dialog.
using WhileDialogShown = void (*)(void* context);

// Shows the dialog, modal and without an owner window, with the first encoder selected.
// True after OK, with options filled; false after Cancel or the close box, and without showing
// anything when no display can be reached or the list is empty.
bool chooseMovieOptions(const MovieEncoder* encoders, int32_t count, MovieOptions& options,
                        WhileDialogShown whileShown = nullptr, void* context = nullptr);

} // namespace platform
