#include "platform/system/Signals.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace platform {

namespace {

// Written by the handler only; the first signal wins, a second one changes nothing.
volatile sig_atomic_t arrived = 0;
volatile sig_atomic_t watching = 0; // the watchdog is armed for this run
volatile sig_atomic_t taken = 0;    // the run acts on the signal
DisplayRestore volatile displayRestore = nullptr;

// How long a run may take to act on the signal before the watchdog ends it.
constexpr unsigned watchdogSeconds = 1;

void noteSignal(int number)
{
    if (arrived)
        return;
    arrived = number;
    if (watching)
        alarm(watchdogSeconds);
}

// The run did not act on the signal in time (a wait that never returns): the display is put back
// as a crash puts it back, and the signal ends the process as it would have without a handler.
void endStuckRun(int)
{
    if (!watching || taken || !arrived)
        return;
    if (DisplayRestore restore = displayRestore)
        restore();
    const int number = arrived;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(number, &fallback, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}

} // namespace

bool catchEndSignals(bool watchdog)
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a sleeping wait returns with EINTR
    bool ok = true;
    taken = 0;
    watching = 0;
    if (watchdog) {
        struct sigaction alarmAction {};
        alarmAction.sa_handler = endStuckRun;
        sigemptyset(&alarmAction.sa_mask);
        ok = sigaction(SIGALRM, &alarmAction, nullptr) == 0;
        watching = ok ? 1 : 0;
    }
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ok = sigaction(number, &action, nullptr) == 0 && ok;
    // A signal that came before the handler was in place has been lost with the default action;
    // one already noted by an earlier run still counts.
    if (watching && arrived)
        alarm(watchdogSeconds);
    return ok;
}

void endSignalTaken()
{
    taken = 1;
    alarm(0);
}

void stopEndWatchdog()
{
    watching = 0;
    alarm(0);
}

void restoreEndSignals()
{
    stopEndWatchdog();
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        signal(number, SIG_DFL);
}

void setDisplayRestore(DisplayRestore restore)
{
    displayRestore = restore;
}

int endSignal()
{
    return arrived;
}

const char* signalName(int number)
{
    switch (number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

} // namespace platform
