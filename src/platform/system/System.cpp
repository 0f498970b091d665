#include "platform/system/System.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const char* programFolder()
{
    static char folder[4096];
    // readlink writes no terminator, so one byte is held back for the one added below.
    ssize_t n = readlink("/proc/self/exe", folder, sizeof(folder) - 1);
    if (n <= 0) {
        std::strcpy(folder, ".");
        return folder;
    }
    folder[n] = '\0';
    char* slash = std::strrchr(folder, '/');
    // A program in the root keeps its slash: "/game" gives "/", while "/opt/game/run" gives
    // "/opt/game".
    if (slash == folder)
        folder[1] = '\0';
    else if (slash)
        *slash = '\0';
    return folder;
}

void runInstead(const char* path, char* const* argv)
{
    // What this process printed so far stays ahead of what the other one prints.
    std::fflush(stdout);
    std::fflush(stderr);
    execv(path, argv);
}

bool isFullPath(const char* name)
{
    return name && name[0] == '/';
}

// Finds in folder an entry equal to component without regard to case; copies its real name.
static bool findCaseless(const char* folder, const char* component, char* real, size_t realSize)
{
    DIR* dir = opendir(folder[0] ? folder : "/");
    if (!dir)
        return false;
    bool found = false;
    while (dirent* entry = readdir(dir)) {
        // Where several entries differ only in case, the first one readdir lists wins, and that
        // order is not sorted.
        if (strcasecmp(entry->d_name, component) == 0 && std::strlen(entry->d_name) < realSize) {
            std::strcpy(real, entry->d_name);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

bool toDiskPath(const char* name, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    if (!name)
        return false;
    size_t nameLength = std::strlen(name);
    if (nameLength + 1 > outSize)
        return false;

    // Backslashes to slashes; the components are then checked one by one.
    char path[4096];
    if (nameLength >= sizeof(path))
        return false;
    for (size_t i = 0; i <= nameLength; ++i)
        path[i] = name[i] == '\\' ? '/' : name[i];

    char result[4096];
    size_t length = 0;
    result[0] = '\0';
    const char* p = path;
    if (*p == '/') {
        result[length++] = '/';
        result[length] = '\0';
        while (*p == '/')
            ++p;
    }
    // Once a component matches nothing, whatever follows it cannot exist either, so the rest is
    // copied as written without searching folders.
    bool parentExists = true;
    while (*p) {
        const char* end = std::strchr(p, '/');
        size_t componentLength = end ? size_t(end - p) : std::strlen(p);
        char component[256];
        if (componentLength >= sizeof(component))
            return false;
        std::memcpy(component, p, componentLength);
        component[componentLength] = '\0';

        char candidate[4096];
        size_t base = length;
        if (base + componentLength + 2 > sizeof(candidate))
            return false;
        std::memcpy(candidate, result, base);
        std::memcpy(candidate + base, component, componentLength + 1);

        struct stat st;
        // An exact match wins before any folder is searched. lstat does not follow links, so a
        // link whose target is gone still counts as existing.
        if (parentExists && componentLength > 0 && std::strcmp(component, ".") != 0 &&
            std::strcmp(component, "..") != 0 && lstat(candidate, &st) != 0) {
            char real[256];
            char folder[4096];
            std::memcpy(folder, result, base);
            folder[base] = '\0';
            if (base > 1 && folder[base - 1] == '/')
                folder[base - 1] = '\0';
            // With data/Sky.tga on disk, "Data\sky.tga" first looks for "Data" in "." and gets
            // "data"; result becomes "data/", its slash is cut for the search in "data", and
            // "sky.tga" becomes "Sky.tga".
            if (findCaseless(base ? folder : ".", component, real, sizeof(real))) {
                std::memcpy(candidate + base, real, std::strlen(real) + 1);
            } else {
                parentExists = false;
            }
        }
        size_t candidateLength = std::strlen(candidate);
        std::memcpy(result, candidate, candidateLength + 1);
        length = candidateLength;
        if (!end)
            break;
        result[length++] = '/';
        result[length] = '\0';
        p = end;
        while (*p == '/')
            ++p;
    }
    if (length + 1 > outSize)
        return false;
    std::memcpy(out, result, length + 1);
    return true;
}

uint64_t counterNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t counterFrequency()
{
    return 1000000000ull;
}

uint32_t tickCountMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 5 s and 250000000 ns give 5250. The cast drops the high bits, so the count restarts at 0
    // after about 49.7 days; unsigned 32-bit subtraction of two readings still gives the right
    // span across one wrap.
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

void visibleText(const char* text, char* out, size_t outSize)
{
    if (outSize == 0)
        return;
    size_t at = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        char piece[5];
        size_t length = 1;
        piece[0] = char(*p);
        if (*p < 0x20 || *p == 0x7f) {
            std::snprintf(piece, sizeof(piece), "\\x%02x", *p);
            length = 4;
        } else if (*p == '\\') {
            piece[1] = '\\';
            length = 2;
        }
        if (at + length >= outSize)
            break;
        std::memcpy(out + at, piece, length);
        at += length;
    }
    out[at] = '\0';
}

} // namespace platform
