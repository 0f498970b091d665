/*
 * Builds a colour by copying one row of a constant table, so the float channels and the HTML text
 * describe the same colour.
 */
#include "base/log/Color.h"

#include <cstring>

namespace {
struct ColorEntry {
    const char* html;
    float red, green, blue;
};

// The row's position is the colour's index, so reordering rows changes what callers get: 6 is
// white, 10 red.
const ColorEntry colorTable[16] = {
    {"#000000", 0.0f, 0.0f, 0.0f},   {"#008000", 0.0f, 0.5f, 0.0f},
    {"#C0C0C0", 0.75f, 0.75f, 0.75f}, {"#00FF00", 0.0f, 1.0f, 0.0f},
    {"#808080", 0.5f, 0.5f, 0.5f},   {"#808000", 0.5f, 0.5f, 0.0f},
    {"#FFFFFF", 1.0f, 1.0f, 1.0f},   {"#FFFF00", 1.0f, 1.0f, 0.0f},
    {"#800000", 0.5f, 0.0f, 0.0f},   {"#000080", 0.0f, 0.0f, 0.5f},
    {"#FF0000", 1.0f, 0.0f, 0.0f},   {"#0000FF", 0.0f, 0.0f, 1.0f},
    {"#800080", 0.5f, 0.0f, 0.5f},   {"#008080", 0.0f, 0.5f, 0.5f},
    {"#FF00FF", 1.0f, 0.0f, 1.0f},   {"#00FFFF", 0.0f, 1.0f, 1.0f},
};
} // namespace

Color::Color() : Color(0) {}

Color::Color(int32_t i)
{
    // An index outside the table takes black rather than reading past it.
    const ColorEntry& e = colorTable[(i >= 0 && i < 16) ? i : 0];
    // Kept as passed: Color(20) is black but its index stays 20.
    index = i;
    red = e.red;
    green = e.green;
    blue = e.blue;
    alpha = 1.0f;
    // Seven characters and the terminating zero.
    std::memcpy(html, e.html, 8);
}
