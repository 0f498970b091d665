#pragma once
// Text from files (pack entry names, texture names, the engine's messages about them) shown on a
// terminal: a control character in a name could move the cursor, retitle the window or clear
// the screen, so every byte that is not printable text is shown as \xNN instead. Valid UTF-8
// passes as it is, except the C1 controls it can spell (U+0080 to U+009F).

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string visible(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char c) {
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", c);
        out += code;
    };
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f)
                escape(c);
            else
                out += char(c);
            ++i;
            continue;
        }
        // The length of a UTF-8 sequence from its lead byte, and whether its continuations follow.
        const size_t length = (c & 0xe0) == 0xc0 ? 2 : (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
        uint32_t point = 0;
        if (valid) {
            point = c & (0x7f >> length);
            for (size_t k = 1; k < length; ++k)
                point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            const uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
            valid = point >= least && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff) &&
                    !(point >= 0x80 && point <= 0x9f);
        }
        if (!valid) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}
