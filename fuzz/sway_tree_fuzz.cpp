// sway's answer to get_tree, as the wallpaper reads it from sway's socket: whatever it holds, the
// reader stays inside the text and the room it was given, and every area it returns is one the
// covering sums take.

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/wayland/Covering.h"

using platform::wayland::Area;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The text in a buffer of exactly its size, so that a read past its end is caught.
    std::vector<char> text(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    Area areas[8];
    const int32_t count = platform::wayland::swayShownWindows(text.data(), text.size(), areas, 8);
    if (count > 8 || count < -1)
        __builtin_trap();
    for (int32_t i = 0; i < count; ++i)
        if (areas[i].width <= 0 || areas[i].height <= 0)
            __builtin_trap();
    const Area output{0, 0, 1280, 720};
    platform::wayland::areaHidden(output, areas, count > 0 ? count : 0);
    return 0;
}
