#pragma once
// One of the sixteen fixed colours of the log and the 2-D layer, chosen by index.

#include <cstdint>

class Color {
public:
    Color();                    // black
    explicit Color(int32_t index);

    int32_t index;
    float red, green, blue, alpha; // exactly 0, 0.5, 0.75 or 1; alpha always 1
    char html[8];                  // "#RRGGBB"
};
