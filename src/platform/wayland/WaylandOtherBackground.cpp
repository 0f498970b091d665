// Other programs of the user that draw on the compositor's background layer (swaybg), which the
// compositor shows over the wallpaper: said once, and looked for on each output.

#include "platform/wayland/WaylandInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>

namespace platform::wayland {

namespace {

char notice[320] = "";
bool noticePending = false;

// The outputs the user's swaybg processes on this compositor (their WAYLAND_DISPLAY, or its
// socket given as a path, is ours) draw on: each one's "-o NAME" arguments, "*" for all of them.
// The count of such processes, 0 when none runs.
int32_t backgroundProgramOutputs(char outputs[][32], int32_t capacity, int32_t& outputCount)
{
    outputCount = 0;
    const char* ours = std::getenv("WAYLAND_DISPLAY");
    if (!ours || !*ours)
        return 0;
    DIR* processes = opendir("/proc");
    if (!processes)
        return 0;
    int32_t found = 0;
    while (dirent* entry = readdir(processes)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        char path[300], comm[32] = "";
        std::snprintf(path, sizeof(path), "/proc/%s/comm", entry->d_name);
        FILE* f = std::fopen(path, "r");
        if (!f)
            continue;
        const bool named = std::fgets(comm, sizeof(comm), f) && std::strcmp(comm, "swaybg\n") == 0;
        std::fclose(f);
        if (!named)
            continue;
        std::snprintf(path, sizeof(path), "/proc/%s/environ", entry->d_name);
        f = std::fopen(path, "r"); // readable only for processes of this user
        if (!f)
            continue;
        char text[8192];
        size_t n = std::fread(text, 1, sizeof(text) - 1, f);
        std::fclose(f);
        text[n] = 0;
        bool here = false;
        for (size_t at = 0; at < n && !here; at += std::strlen(text + at) + 1) {
            const char* v = text + at;
            if (std::strncmp(v, "WAYLAND_DISPLAY=", 16) == 0) {
                const char* theirs = v + 16;
                const char* base = std::strrchr(theirs, '/');
                here = std::strcmp(theirs, ours) == 0 || (base && std::strcmp(base + 1, ours) == 0);
            }
        }
        if (!here)
            continue;
        ++found;
        std::snprintf(path, sizeof(path), "/proc/%s/cmdline", entry->d_name);
        f = std::fopen(path, "r");
        if (!f)
            continue;
        n = std::fread(text, 1, sizeof(text) - 1, f);
        std::fclose(f);
        text[n] = 0;
        // Without -o it draws on every output.
        bool named_output = false;
        for (size_t at = 0; at < n; at += std::strlen(text + at) + 1) {
            const char* word = text + at;
            if ((std::strcmp(word, "-o") == 0 || std::strcmp(word, "--output") == 0) && at + 3 < n) {
                const char* name = text + at + std::strlen(word) + 1;
                named_output = true;
                if (outputCount < capacity)
                    std::snprintf(outputs[outputCount++], 32, "%s", name);
            }
        }
        if (!named_output && outputCount < capacity)
            std::snprintf(outputs[outputCount++], 32, "*");
    }
    closedir(processes);
    return found;
}

// What the last look found, and when it was.
constexpr int32_t mostBackgroundOutputs = 16;
char backgroundOutputs[mostBackgroundOutputs][32];
int32_t backgroundOutputCount = 0;
int64_t lastBackgroundLookMs = -1;

} // namespace

void noteOtherBackground()
{
    // sway's own background program, which its stock configuration starts ("output * bg"),
    // takes the background layer first, and the compositor shows it over the wallpaper.
    char outputs[mostBackgroundOutputs][32];
    int32_t count = 0;
    if (!link.layerShell || backgroundProgramOutputs(outputs, mostBackgroundOutputs, count) == 0)
        return;
    std::snprintf(notice, sizeof(notice),
                  "swaybg draws on the same background layer and hides the meadow: remove the "
                  "\"output * bg\" line of the sway configuration and reload it (swaymsg reload)");
    noticePending = true;
    std::fprintf(stderr, "palomire: %s\n", notice);
}

bool otherBackgroundOver(const Output& output)
{
    if (!link.layerShell || !windowSpans() || overlayRun())
        return false;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t nowMs = int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (lastBackgroundLookMs < 0 || nowMs - lastBackgroundLookMs >= 2000) {
        lastBackgroundLookMs = nowMs;
        backgroundProgramOutputs(backgroundOutputs, mostBackgroundOutputs, backgroundOutputCount);
    }
    for (int32_t i = 0; i < backgroundOutputCount; ++i)
        if (std::strcmp(backgroundOutputs[i], "*") == 0 ||
            (output.connector[0] && std::strcmp(backgroundOutputs[i], output.connector) == 0))
            return true;
    return false;
}

bool takeWindowNotice(char* text, int32_t size, bool& problem)
{
    if (!noticePending || size <= 0)
        return false;
    noticePending = false;
    std::snprintf(text, size_t(size), "%s", notice);
    problem = true;
    return true;
}

} // namespace platform::wayland
