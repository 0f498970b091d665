#pragma once
// Whether OpenGL's extension text names an extension: the test the renderer and its cache share.

#include <cstring>

// The name occurs as a whole word of the extension text (none: false).
inline bool listedExtension(const char* text, const char* name) {
    if (!text) return false;
    const size_t n = std::strlen(name);
    for (const char* p = std::strstr(text, name); p; p = std::strstr(p + 1, name))
        if ((p == text || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}
