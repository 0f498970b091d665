/*
 * Turns a path into a space-free form with percent codes, and back. toShortPath takes only a path
 * that exists, toLongPath decodes without looking at the disk, and both leave an empty string in
 * the caller's buffer on failure. shortPathAsValue makes an already stored path fit for a
 * configuration line, whatever bytes it holds.
 */
#include "shell/settings/ShortPath.h"

#include <cstring>
#include <sys/stat.h>

namespace {

// Characters a file URI's path keeps as they are.
bool keepsAsIs(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminator, so a zero byte has to be ruled out first.
    return c != '\0' && std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool fail(char* out, size_t outSize)
{
    if (out && outSize > 0)
        out[0] = '\0';
    return false;
}

} // namespace

bool toShortPath(const char* path, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    struct stat info;
    if (!path || path[0] == '\0' || stat(path, &info) != 0)
        return false;

    static const char hex[] = "0123456789ABCDEF";
    size_t length = 0;
    for (const char* p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' && length > 0 && out[length - 1] == '/')
            continue;
        size_t needed = keepsAsIs(c) ? 1 : 3;
        // The >= keeps a byte for the terminator: with outSize 4, a space (three bytes) fits at
        // length 0 but not at 1.
        if (length + needed >= outSize)
            return fail(out, outSize);
        if (needed == 1) {
            out[length++] = static_cast<char>(c);
        } else {
            out[length++] = '%';
            out[length++] = hex[c >> 4];
            out[length++] = hex[c & 15];
        }
    }
    out[length] = '\0';
    return true;
}

bool toLongPath(const char* shortPath, char* out, size_t outSize)
{
    if (!out || outSize == 0)
        return false;
    out[0] = '\0';
    if (!shortPath)
        return false;
    size_t length = 0;
    for (const char* p = shortPath; *p; ++p) {
        char c = *p;
        if (c == '%') {
            int high = hexValue(p[1]);
            // The second digit is read only after a valid first one, so a "%" at the end never
            // leads past the terminator. "%00" is refused because it would cut the path short.
            int low = high < 0 ? -1 : hexValue(p[2]);
            if (low < 0 || (high == 0 && low == 0))
                return fail(out, outSize);
            c = static_cast<char>(high * 16 + low);
            p += 2;
        }
        if (length + 1 >= outSize)
            return fail(out, outSize);
        out[length++] = c;
    }
    out[length] = '\0';
    return true;
}

std::string shortPathAsValue(const char* path)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string value;
    for (const char* p = path; p && *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // Two slashes in a row would start a comment in the configuration line, so "a//b" becomes
        // "a/%2Fb". A "%" passes unchanged, or existing codes would be encoded twice.
        const bool secondSlash = c == '/' && !value.empty() && value.back() == '/';
        if ((keepsAsIs(c) || c == '%') && !secondSlash) {
            value += static_cast<char>(c);
        } else {
            value += '%';
            value += hex[c >> 4];
            value += hex[c & 15];
        }
    }
    return value;
}
