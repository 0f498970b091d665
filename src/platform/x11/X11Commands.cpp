// The name of the X11 wallpaper's command socket (platform/system/Commands.h). The selection
// keeps one wallpaper per screen; the socket, made once the selection is won, is named after the
// same screen: the display's name with its screen number (":1" and ":1.0" are one display).

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::x11 {

bool commandSocketName(char* path, int32_t size)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("DISPLAY");
    if (!runtime || runtime[0] != '/' || !display || !*display || size <= 0)
        return false;
    char name[256];
    const char* colon = std::strrchr(display, ':');
    const bool hasScreen = colon && std::strchr(colon, '.');
    std::snprintf(name, sizeof(name), "%s%s", display, hasScreen || !colon ? "" : ".0");
    uint32_t hash = 2166136261u;
    for (const char* c = name; *c; ++c)
        hash = (hash ^ uint8_t(*c)) * 16777619u;
    // The readable part keeps letters, digits, '.' and '-' of the name; the hash tells apart what
    // that leaves alike.
    char readable[25];
    int32_t used = 0;
    for (const char* c = name; *c && used + 1 < int32_t(sizeof(readable)); ++c) {
        const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                           *c == '.' || *c == '-';
        readable[used++] = plain ? *c : '_';
    }
    readable[used] = '\0';
    const int n = std::snprintf(path, size_t(size), "%s/palomire-wallpaper-x11-%s-%08x.sock", runtime, readable, hash);
    return n > 0 && n < size;
}

} // namespace platform::x11
