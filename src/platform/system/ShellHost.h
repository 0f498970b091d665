#pragma once
// The wallpaper inside a desktop shell that composes its own background (GNOME Shell, through
// Palomire's extension in shells/gnome/). There the shell alone can put a window under its
// panel and its windows, so the wallpaper the user starts does not draw: it asks the shell's
// extension to start the drawing process, and lasts as long as that one runs. The extension
// listens on a local socket in $XDG_RUNTIME_DIR named after the shell's display
// ("palomire-shell-<display>"); each side checks that the other is the same user. The process
// the extension starts (the "shell child") reads from its standard input, a pipe from the
// extension, whether the meadow can be seen ("seen 1" / "seen 0" lines).
//
// The exchange on the socket, one line each, arguments percent-encoded:
//   -> start <replace 0|1> <argument>...    <- started <pid> | held <pid> | refused <text>
//   -> stop                                 <- ended <status>

#include <cstdint>

namespace platform {

// The extension's name for gnome-extensions and the shell's enabled-extensions list.
constexpr const char* gnomeExtensionUuid = "palomire@palomire";

// True in the process a shell's extension started (PALOMIRE_SHELL_CHILD=1 with standard input
// a pipe). Decided once.
bool shellChild();
// For the shell child, each turn of the frame loop: takes what the extension said without
// waiting. False while the shell says nothing of the wallpaper can be seen.
bool shellSaysSeen();
// For the shell child: true once the extension has gone (its end of the pipe closed).
bool shellGone();

// The name of the socket a shell's extension listens on for the display this process would use
// (WAYLAND_DISPLAY unless x11Only, else DISPLAY); false without XDG_RUNTIME_DIR or a display.
bool shellSocketPath(bool x11Only, char* path, int32_t size);

enum ShellRun : int32_t {
    ShellNone = -1,    // no extension listens: the wallpaper runs the usual way
};
// Called by start-up for a wallpaper run that is not the shell child: when an extension listens,
// asks it to start the wallpaper with these arguments (the mode word and the choice of display
// server left out) and waits until that one ends, following the extension through restarts of
// the shell (it waits for the socket to come back, then asks again with replace) until an end
// signal. Returns the exit status
// for the process, or ShellNone when no extension listens. Messages go to standard error.
int32_t runInShell(bool x11Only, bool replace, const char* const* arguments, int32_t count);

// Percent-encoding of one argument for the exchange (every byte but letters, digits and
// "-_./=:,+" as %XX); false when it does not fit.
bool encodeShellArgument(const char* argument, char* out, int32_t size);

} // namespace platform
