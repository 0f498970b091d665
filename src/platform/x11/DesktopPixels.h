#pragma once
// The pixel work of showing a desktop program's icons over the wallpaper: taking the desktop's
// own background away from what its window shows. Plain functions on 8-bit RGB pixels.

#include <cstdint>
#include <vector>

namespace platform::x11 {

// The least opacity a foreground needs to give pixel over background, and that foreground
// premultiplied by it: out is RGBA. A pixel equal to its background comes out fully clear;
// anti-aliased edges keep their partial cover. Called for each changed desktop pixel.
void separateFromBackground(const uint8_t* pixel, const uint8_t* background, uint8_t* out);

// A block of desktop pixels (RGB, width x height, rows packed) over its background (the same
// shape, or one RGB pixel for a background of one colour) as the icon picture (RGBA,
// premultiplied): what differs from the background and lies wholly inside an icon (all eight
// neighbours differ too) is opaque, as the icon is; edges keep the least cover that gives their
// pixel back. The block's outer ring has fewer neighbours: read a block one pixel larger on
// each side than what is kept. fillInside false keeps the least cover everywhere (while the
// user drags a selection rectangle, which desktop programs draw see-through).
void iconsOfBlock(const uint8_t* pixels, const uint8_t* background, bool oneColour, int width, int height,
                  uint8_t* rgba, bool fillInside = true);

// The colour that fills at least half of an RGB picture (a desktop drawn in one colour);
// false when no colour does (a picture).
bool dominantColour(const std::vector<uint8_t>& rgb, uint8_t colour[3]);

// Whether two RGB pictures of one size agree (within the last bits) on at least half of their
// pixels: a desktop window and the picture it says it draws behind its icons.
bool mostlyEqual(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace platform::x11
