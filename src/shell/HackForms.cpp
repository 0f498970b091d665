#include "shell/HackForms.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/system/System.h"

// A window number: decimal, or hexadecimal after 0x; never 0.
bool parseWindowId(const char* word, uint64_t& value)
{
    if (!word || !*word)
        return false;
    const bool hex = word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const char* p = hex ? word + 2 : word;
    if (!*p)
        return false;
    // From here a failed parse can leave a partial number in value, so only the result tells
    // whether it counts.
    value = 0;
    for (; *p; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (hex && std::isxdigit(static_cast<unsigned char>(*p)))
            digit = std::tolower(static_cast<unsigned char>(*p)) - 'a' + 10;
        if (digit < 0)
            return false;
        value = value * (hex ? 16 : 10) + uint64_t(digit);
        // Checked after every digit, so the 64-bit value cannot wrap however long the word is.
        if (value > 0xffffffffu) // X window ids are 29 bits wide; more is no window
            return false;
    }
    return value != 0;
}

FrameRateFigure::FrameRateFigure(bool on_) : on(on_), frames(0), start(platform::counterNow()) {}

void FrameRateFigure::drawn()
{
    if (!on)
        return;
    ++frames;
    const uint64_t now = platform::counterNow();
    const double seconds = double(now - start) / double(platform::counterFrequency());
    // The figure covers the real time elapsed, not a nominal second: 90 frames in 1.5 seconds
    // print 60.0.
    if (seconds < 1.0)
        return;
    std::printf("palomire: %.1f frames a second\n", frames / seconds);
    std::fflush(stdout);
    frames = 0;
    start = now;
}
