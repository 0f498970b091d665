// Taking a desktop program's background away from what its window shows, so that only its
// icons are drawn over the meadow.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/x11/DesktopPixels.h"

using platform::x11::dominantColour;
using platform::x11::separateFromBackground;

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// What drawing the premultiplied result over a colour gives: the desktop pixel again when the
// colour is the desktop's background.
Rgb over(const uint8_t rgba[4], Rgb below)
{
    auto channel = [&](int c, uint8_t b) {
        const int v = rgba[c] + (b * (255 - rgba[3]) + 127) / 255;
        return static_cast<uint8_t>(v > 255 ? 255 : v);
    };
    return {channel(0, below.r), channel(1, below.g), channel(2, below.b)};
}

} // namespace

TEST(DesktopPixels, ForegroundOverItsBackgroundGivesThePixelBack)
{
    struct Case {
        Rgb pixel, background;
        int alphaAtLeast, alphaAtMost;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 0, 0},                 // background itself: clear
        {{255, 255, 255}, {0, 0, 0}, 255, 255},       // white label on black: opaque
        {{128, 128, 128}, {0, 0, 0}, 127, 129},       // an anti-aliased edge: half cover
        {{30, 40, 60}, {30, 40, 60}, 0, 0},           // a picture's pixel equal to itself
        {{200, 210, 220}, {30, 40, 60}, 180, 255},    // a bright icon over a dark picture
        {{10, 10, 10}, {200, 200, 200}, 240, 255},    // a dark shadow over a light picture
        {{31, 41, 61}, {30, 40, 60}, 0, 0},           // a picture's last bit of noise: clear
        {{90, 0, 0}, {0, 0, 255}, 255, 255},          // nothing of the blue left: opaque
    };
    for (const Case& c : cases) {
        const uint8_t pixel[3] = {c.pixel.r, c.pixel.g, c.pixel.b};
        const uint8_t background[3] = {c.background.r, c.background.g, c.background.b};
        uint8_t out[4];
        separateFromBackground(pixel, background, out);
        SCOPED_TRACE(testing::Message() << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]) << " over "
                                        << int(background[0]) << "," << int(background[1]) << "," << int(background[2]));
        EXPECT_GE(out[3], c.alphaAtLeast);
        EXPECT_LE(out[3], c.alphaAtMost);
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_LE(out[ch], out[3]) << "premultiplied colour above its cover";
        if (out[3] == 0)
            continue;
        const Rgb back = over(out, c.background);
        EXPECT_NEAR(back.r, c.pixel.r, 2);
        EXPECT_NEAR(back.g, c.pixel.g, 2);
        EXPECT_NEAR(back.b, c.pixel.b, 2);
    }
}

TEST(DesktopPixels, OneColourFillingMostOfADesktopIsItsBackground)
{
    // 100 pixels: 70 black, the rest spread over icon colours.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 100; ++i) {
        const uint8_t v = i < 70 ? 0 : static_cast<uint8_t>(100 + i);
        rgb.insert(rgb.end(), {v, v, static_cast<uint8_t>(v / 2)});
    }
    uint8_t colour[3] = {1, 2, 3};
    ASSERT_TRUE(dominantColour(rgb, colour));
    EXPECT_EQ(colour[0], 0);
    EXPECT_EQ(colour[1], 0);
    EXPECT_EQ(colour[2], 0);

    // A picture (no colour on half of it) has no background colour.
    std::vector<uint8_t> picture;
    for (int i = 0; i < 100; ++i)
        picture.insert(picture.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i % 7), 9});
    EXPECT_FALSE(dominantColour(picture, colour));
    EXPECT_FALSE(dominantColour({}, colour));
}

TEST(DesktopPixels, APublishedPictureCountsOnlyWhereTheDesktopShowsIt)
{
    std::vector<uint8_t> desktop(30, 50), picture(30, 50); // ten pixels
    for (int i = 0; i < 4 * 3; ++i)
        desktop[i] = 250; // four of them icons
    picture[29] = 52;     // and the last bits of noise
    EXPECT_TRUE(platform::x11::mostlyEqual(desktop, picture));
    for (int i = 0; i < 6 * 3; ++i)
        desktop[i] = 250; // six of ten differ: another desktop's picture
    EXPECT_FALSE(platform::x11::mostlyEqual(desktop, picture));
    EXPECT_FALSE(platform::x11::mostlyEqual(desktop, std::vector<uint8_t>(27, 50)));
}

TEST(DesktopPixels, InsideAnIconItsPixelsAreOpaqueAndItsEdgesKeepTheirCover)
{
    // A 5 x 5 block of one background colour with a 3 x 3 icon of a colour close to it: the
    // middle pixel lies wholly inside the icon, the icon's ring on its edge.
    const uint8_t background[3] = {32, 48, 64};
    const uint8_t icon[3] = {82, 148, 226};
    uint8_t pixels[5 * 5 * 3];
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            const bool inIcon = x >= 1 && x <= 3 && y >= 1 && y <= 3;
            for (int c = 0; c < 3; ++c)
                pixels[(y * 5 + x) * 3 + c] = inIcon ? icon[c] : background[c];
        }
    uint8_t rgba[5 * 5 * 4];
    platform::x11::iconsOfBlock(pixels, background, true, 5, 5, rgba);
    const uint8_t* middle = &rgba[(2 * 5 + 2) * 4];
    EXPECT_EQ(middle[3], 255);
    EXPECT_EQ(middle[0], icon[0]);
    EXPECT_EQ(middle[1], icon[1]);
    EXPECT_EQ(middle[2], icon[2]);
    const uint8_t* edge = &rgba[(1 * 5 + 2) * 4];
    EXPECT_GT(edge[3], 0);
    EXPECT_LT(edge[3], 255) << "an icon's edge pixel keeps the least cover that gives it back";
    EXPECT_EQ(rgba[3], 0) << "the background is clear";
}

TEST(DesktopPixels, AShadowUnderALabelStaysAShadow)
{
    // A 5 x 5 block of a navy backdrop darkened evenly by a label's soft shadow (40 % black), a
    // white stroke of text across its middle row.
    const uint8_t background[3] = {28, 38, 58};
    uint8_t pixels[5 * 5 * 3];
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                pixels[(y * 5 + x) * 3 + c] = y == 2 ? 255 : static_cast<uint8_t>(background[c] * 6 / 10);
    uint8_t rgba[5 * 5 * 4];
    platform::x11::iconsOfBlock(pixels, background, true, 5, 5, rgba);
    const uint8_t* shadow = &rgba[(1 * 5 + 2) * 4];
    EXPECT_NEAR(shadow[3], 102, 8) << "the shadow keeps its cover, not the backdrop's colour made opaque";
    EXPECT_LE(shadow[0] + shadow[1] + shadow[2], 6) << "and its black";
    const Rgb overRed = over(shadow, {200, 0, 0});
    EXPECT_NEAR(overRed.r, 120, 6) << "over another picture it darkens that picture";
    EXPECT_EQ(rgba[(2 * 5 + 2) * 4 + 3], 255) << "the text itself is opaque";
}
