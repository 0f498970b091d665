#pragma once
// The desktop's monitors as the user sees them: the list the server gives, which may hold
// monitors over the same pixels (an output's own monitor left beside monitors set by hand on
// it, clones of different sizes), reduced to views that show each pixel once. A plain function
// on rectangles; the rule is written down in docs/desktop.md ("Monitors that overlap").

#include <cstdint>

#include "platform/Platform.h"

namespace platform::x11 {

// Rewrites monitors[0..count) in place and returns how many are left, in the server's order
// (a merged view stands where the first of its monitors stood):
// 1. a monitor whose every pixel the others show is dropped, the largest first (so a screen
//    split by hand gives its parts, and of two alike the one listed later goes);
// 2. of two that still overlap, the larger (the earlier when alike) keeps its rectangle; the
//    other gives up the shared part when what it keeps is a rectangle, else the two become one
//    view over the rectangle that bounds them both; until no two overlap.
// Every pixel of the monitors given lies in exactly one view afterwards. Monitors of no area
// are dropped.
int32_t coverOnce(MonitorRect* monitors, int32_t count);

} // namespace platform::x11
