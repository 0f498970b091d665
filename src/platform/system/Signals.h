#pragma once
// The signals that end a run: SIGTERM (a service manager, a screensaver daemon), SIGINT (Ctrl+C)
// and SIGHUP (the session's end). Their handler only notes the signal; the frame loop looks at
// the note every turn and ends the run the usual way, so the configuration is saved, the log
// ended and the display put back as after a closed window.

namespace platform {

// Called by start-up before a run starts: installs the handler for the three signals. Without
// SA_RESTART, so that a wait the loop sleeps in returns at once. False when one could not be set.
bool catchEndSignals();
// Called by start-up once the run is released: the three signals end the process again at once
// (a fatal error's message box then does not outlive a SIGTERM).
void restoreEndSignals();
// Called by the frame loop: the number of the first end signal that arrived, 0 while none has.
int endSignal();
// The signal's name ("SIGTERM"), for the log; "a signal" for any other number.
const char* signalName(int number);

} // namespace platform
