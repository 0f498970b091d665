#pragma once
// The signals that end a run: SIGTERM (a service manager, a screensaver daemon), SIGINT (Ctrl+C)
// and SIGHUP (the session's end). Their handler only notes the signal; the frame loop looks at
// the note every turn and ends the run the usual way, so the configuration is saved, the log
// ended and the display put back as after a closed window.

namespace platform {

// Called by start-up before a run starts: installs the handler for the three signals. Without
// SA_RESTART, so that a wait the loop sleeps in returns at once. A second signal, whenever it
// comes (the shutdown included), changes nothing. With watchdog, a signal the run has not taken
// (endSignalTaken) within a second ends the process the way a crash does: the display is put
// back (setDisplayRestore) and the signal is raised again with its default action. False when
// one could not be set.
bool catchEndSignals(bool watchdog = false);
// Called by the frame loop as it starts ending the run for the signal: the watchdog stands down.
void endSignalTaken();
// Called by start-up once the run is released: the watchdog stands down; the handler stays, so
// that a signal during the rest of the shutdown changes nothing.
void stopEndWatchdog();
// Called before a fatal error's message box: the three signals end the process again at once
// (the box then does not outlive a SIGTERM).
void restoreEndSignals();
// Called by the display layer once it has changed the display: what the watchdog calls, inside a
// signal handler, before it ends the process. Must be async-signal-safe. nullptr: nothing.
using DisplayRestore = void (*)();
void setDisplayRestore(DisplayRestore restore);
// Called by the frame loop: the number of the first end signal that arrived, 0 while none has.
int endSignal();
// The signal's name ("SIGTERM"), for the log; "a signal" for any other number.
const char* signalName(int number);

} // namespace platform
