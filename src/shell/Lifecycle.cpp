#include "shell/Lifecycle.h"

#include <cstdio>

#include "engine/Engine.h"
#include "platform/system/Commands.h"
#include "platform/system/ShellHost.h"
#include "platform/system/Signals.h"

#include "platform/Platform.h"

namespace {

// The engine whose files a lost connection saves; one run at a time.
Engine* running = nullptr;
bool exitLogged = false;

// How long a --replace waits for the running wallpaper to save and end.
const int32_t replaceWaitMs = 5000;

// Nothing of the display may be touched here: the configuration is saved and the log ended, as a release
// would, and the platform ends the process with status 1. A release already under way has saved
// the configuration before anything of X went; saving again writes the same lines.
void connectionLost()
{
    const char* server =
        platform::chooseDisplayServer(false) == platform::ServerWayland ? "Wayland compositor" : "X server";
    std::fprintf(stderr, "palomire: the connection to the %s was lost\n", server);
    if (!running)
        return;
    MessageManager& messages = running->getMessageManager();
    messages.error("The connection to the %s was lost", server);
    running->getConfig().save();
    messages.release(); // the end of the log
}

} // namespace

void beginLifecycle(Engine& engine)
{
    running = &engine;
    exitLogged = false;
    platform::catchEndSignals(true);
    platform::onConnectionLost(connectionLost);
}

void endLifecycle()
{
    // A signal from here to the process's end changes nothing: the handler stays.
    platform::stopEndWatchdog();
    platform::onConnectionLost(nullptr);
    running = nullptr;
}

void issueExitOnEnd(Engine& engine)
{
    if (exitLogged)
        return;
    const char* why = nullptr;
    char text[64];
    if (int number = platform::endSignal()) {
        platform::endSignalTaken();
        std::snprintf(text, sizeof(text), "%s received: exiting", platform::signalName(number));
        why = text;
    }
    else if (platform::wallpaperReplaced()) {
        why = "Another wallpaper takes this display: exiting";
    }
    else if (platform::shellChild() && platform::shellGone()) {
        why = "The shell that shows the wallpaper has gone: exiting";
    }
    if (!why)
        return;
    exitLogged = true;
    engine.getMessageManager().info("\n%s\n", why);
    engine.requestExit();
}

bool claimTheDisplay(bool replace)
{
    int64_t holder = 0;
    switch (platform::claimWallpaper(replace, replaceWaitMs, holder)) {
    case platform::ClaimMade: {
        // X11's place is a selection: the commands get a socket of their own beside it, made
        // only now that the place is this process's. Wayland's lock socket takes them already.
        const platform::DisplayServer server = platform::chooseDisplayServer(false);
        char path[108];
        if (server == platform::ServerX11 && platform::commandSocketPath(server, path, int32_t(sizeof(path))) &&
            !platform::listenForCommands(path))
            std::fprintf(stderr, "palomire: the wallpaper takes no commands: %s cannot be made\n", path);
        return true;
    }
    case platform::ClaimNoDisplay:
        return true;
    case platform::ClaimHeld:
        if (holder)
            std::fprintf(stderr,
                         "palomire: a wallpaper is already running on this display (process %lld); "
                         "palomire /s --replace takes its place\n",
                         static_cast<long long>(holder));
        else
            std::fprintf(stderr, "palomire: a wallpaper is already running on this display; "
                                 "palomire /s --replace takes its place\n");
        return false;
    case platform::ClaimSuperseded:
        std::fprintf(stderr, "palomire: another palomire /s --replace took this display's place first\n");
        return false;
    case platform::ClaimTimedOut:
        std::fprintf(stderr, "palomire: the running wallpaper did not end within %d seconds\n", replaceWaitMs / 1000);
        return false;
    }
    return false;
}

void releaseTheDisplay()
{
    // The command socket goes first: one that takes this place makes its own at the same name
    // once the selection is free.
    platform::stopCommands();
    platform::releaseWallpaper();
}
