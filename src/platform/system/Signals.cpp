#include "platform/system/Signals.h"

#include <signal.h>

#include <initializer_list>

namespace platform {

namespace {

// Written by the handler only; the first signal wins, a second one changes nothing.
volatile sig_atomic_t arrived = 0;

void noteSignal(int number)
{
    if (!arrived)
        arrived = number;
}

} // namespace

bool catchEndSignals()
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: a sleeping wait returns with EINTR
    bool ok = true;
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        ok = sigaction(number, &action, nullptr) == 0 && ok;
    return ok;
}

void restoreEndSignals()
{
    for (int number : {SIGTERM, SIGINT, SIGHUP})
        signal(number, SIG_DFL);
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
