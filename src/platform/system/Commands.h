#pragma once
// The running wallpaper's command channel: a local socket of mode 0600 in the user's own runtime
// folder ($XDG_RUNTIME_DIR), named after the display, on which the same user's `palomire --pause`
// and its kind, and the settings dialogs' OK, speak to the wallpaper of that display. On Wayland
// it is the socket of the one-per-display lock; on X11 (where the lock is a selection) a socket of
// its own, made once the selection is won. Each side checks that the other is the same user.
//
// The exchange: the caller sends 'C', a command word and a line feed; the wallpaper answers one
// line and closes. (On the lock's socket a lone 'R' asks the wallpaper to give its place up.)

#include <cstddef>
#include <cstdint>

namespace platform {

// ---- The wallpaper's side ----

// Called once the display is won (X11): listens on a socket at path, made 0600, in place of a
// socket a dead wallpaper left there. False when it cannot be made; the run goes on unsteered.
bool listenForCommands(const char* path);
// Called by the lock's own socket (Wayland) for a connection of this user whose first byte was
// 'C': the command's word follows on it. The channel takes the descriptor over.
void takeCommandConnection(int fd);
// Called by the frame loop each turn: the next command word that has arrived ("pause", ...),
// without waiting; false when none. Each command taken must be answered before the next is.
bool nextCommand(char* word, int32_t size);
// Answers the command last taken with one line (no line feed needed) and ends its connection.
void answerCommand(const char* line);
// Called when the run is released: stops listening (the socket goes) and drops what is pending.
void stopCommands();

// ---- Local sockets that only this user reaches (the channel's and the Wayland lock's) ----

// A listening socket at path, non-blocking, close-on-exec, made 0600; -1 when it cannot be made
// (a path too long for a socket's name included). What stood at path is the caller's to clear.
int listenPrivately(const char* path);
// A connection to the socket at path whose listener is this user, and its process id when pid
// is given; -1 when nothing listens there or another user does.
int connectToThisUser(const char* path, int64_t* pid);
// Whether the peer of a connected local socket is this user; its process id when pid is given.
bool peerIsThisUser(int fd, int64_t* pid);
// Sends all size bytes on a connected socket, again after a signal's interruption; false when
// the peer is gone (never SIGPIPE) or the socket fails.
bool sendAll(int fd, const void* data, size_t size);

// ---- The caller's side ----

enum CommandResult : int32_t {
    CommandAnswered = 0, // answer holds the wallpaper's line
    CommandNobody = 1,   // no wallpaper of this user listens at path
    CommandNoAnswer = 2, // it took the command and gave no answer in time
};
// Sends a command word to the wallpaper listening at path and waits up to waitMs for its line.
CommandResult sendCommand(const char* path, const char* word, int32_t waitMs, char* answer, int32_t size);

} // namespace platform
