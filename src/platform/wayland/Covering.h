#pragma once
// Whether other windows hide an output entirely: the sums behind a wallpaper that sleeps while a
// compositor keeps asking it for pictures nobody sees. No connection of any kind here; the
// Wayland layer feeds it what the compositor tells (WaylandCover.cpp), tests feed it by hand.

#include <cstddef>
#include <cstdint>

namespace platform::wayland {

// A rectangle in the compositor's layout, in surface units (logical pixels).
struct Area {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Whether the areas together leave no point of the target uncovered. An empty target is never
// hidden. Areas may overlap, reach past the target or be empty.
bool areaHidden(const Area& target, const Area* areas, int32_t count);

// Reads sway's answer to get_tree (JSON) into the areas its shown windows take: every view sway
// calls visible (on the shown workspace of its output, not behind a tab or a full-screen window),
// its border and title bar included, unless the tree says it is translucent ("opacity" below 1;
// sway 1.7 does not say). Full-screen views take their output. The bands that bars and panels
// keep round an output's shown workspace (outside the workspace's rect) count as theirs. At most capacity areas; -1 when the text is not such a tree (bad
// JSON, nested deeper than any tree sway makes).
int32_t swayShownWindows(const char* json, size_t length, Area* areas, int32_t capacity);

} // namespace platform::wayland
