// The pixel operations of Image, checked against values worked out by hand from the rules:
// depth conversions, the red-blue swap, the flip, and every resize filter at its edges.

#include <GL/gl.h>

#include "ImageTestSupport.h"

namespace {

class ImagePixels : public PictureTest {};

TEST_F(ImagePixels, CreateKeepsABlockOfTheSameShapeAndReplacesAnother)
{
    Image image;
    EXPECT_EQ(image.pixels(), nullptr);
    fill(image, 2, 2, 24, Bytes(12, 7));
    image.create(messages, memory, 2, 2, 24);
    EXPECT_EQ(pixelsOf(image), Bytes(12, 7));

    image.create(messages, memory, 2, 2, 32);
    EXPECT_EQ(image.bitsPerPixel(), 32);
    EXPECT_EQ(image.byteCount(), 16);
    ASSERT_NE(image.pixels(), nullptr);

    // An unknown depth gives no pixels, and the transforming operations leave such an image be.
    image.create(messages, memory, 2, 2, 16);
    EXPECT_EQ(image.pixels(), nullptr);
    image.convert(24);
    image.flipVertical();
    image.resize(4, 4, Bilinear);
    EXPECT_EQ(image.pixels(), nullptr);
    EXPECT_EQ(image.glFormat(), 0u);

    image.release();
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.bitsPerPixel(), 0);
}

TEST_F(ImagePixels, PlaceholderIsFourSquaresOfPaleYellowAndBlack)
{
    Image image;
    image.makePlaceholder(messages, memory);
    ASSERT_EQ(image.byteCount(), 32 * 32 * 3);
    auto at = [&](int row, int column) { return Bytes(image.pixels() + (row * 32 + column) * 3, image.pixels() + (row * 32 + column) * 3 + 3); };
    EXPECT_EQ(at(0, 0), (Bytes{255, 255, 128}));
    EXPECT_EQ(at(15, 15), (Bytes{255, 255, 128}));
    EXPECT_EQ(at(16, 16), (Bytes{255, 255, 128}));
    EXPECT_EQ(at(31, 31), (Bytes{255, 255, 128}));
    EXPECT_EQ(at(0, 16), (Bytes{0, 0, 0}));
    EXPECT_EQ(at(16, 15), (Bytes{0, 0, 0}));
    EXPECT_EQ(image.glFormat(), unsigned(GL_RGB));
}

TEST_F(ImagePixels, ConvertsEveryPairOfDepths)
{
    struct Case {
        int32_t from, to;
        Bytes in, out;
    };
    const Case cases[] = {
        {8, 24, {17, 200}, {17, 17, 17, 200, 200, 200}},
        {8, 32, {17}, {255, 255, 255, 17}},
        {24, 8, {255, 255, 255, 1, 1, 0, 10, 20, 31}, {255, 0, 20}},
        {24, 32, {1, 2, 3}, {1, 2, 3, 255}},
        {32, 8, {1, 2, 3, 200}, {200}},
        {32, 24, {1, 2, 3, 200, 4, 5, 6, 7}, {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        int32_t count = int32_t(c.in.size()) / (c.from / 8);
        Image image, destination;
        fill(image, count, 1, c.from, c.in);
        image.convert(c.to, &destination);
        EXPECT_EQ(pixelsOf(image), c.in) << "the source stays as it was";
        EXPECT_EQ(destination.bitsPerPixel(), c.to);
        EXPECT_EQ(pixelsOf(destination), c.out);
        image.convert(c.to);
        EXPECT_EQ(pixelsOf(image), c.out);
    }
}

TEST_F(ImagePixels, ConvertToTheSameDepthCopiesIntoTheDestinationOnly)
{
    Image image, destination;
    fill(image, 1, 1, 24, {1, 2, 3});
    image.convert(24, &destination);
    EXPECT_EQ(pixelsOf(destination), (Bytes{1, 2, 3}));
    image.convert(16); // not a depth the engine converts to
    EXPECT_EQ(image.bitsPerPixel(), 24);
    EXPECT_EQ(pixelsOf(image), (Bytes{1, 2, 3}));
}

TEST_F(ImagePixels, SwapsRedAndBlueAndLeavesEightBitPicturesAlone)
{
    Image image, destination;
    fill(image, 2, 1, 24, {1, 2, 3, 4, 5, 6});
    image.swapRedBlue();
    EXPECT_EQ(pixelsOf(image), (Bytes{3, 2, 1, 6, 5, 4}));

    fill(image, 1, 1, 32, {1, 2, 3, 4});
    image.swapRedBlue(&destination);
    EXPECT_EQ(pixelsOf(destination), (Bytes{3, 2, 1, 4}));
    EXPECT_EQ(pixelsOf(image), (Bytes{1, 2, 3, 4}));

    Image grey;
    fill(grey, 2, 1, 8, {9, 8});
    fill(destination, 1, 1, 24, {50, 60, 70});
    grey.swapRedBlue(&destination);
    EXPECT_EQ(destination.width(), 1);
    EXPECT_EQ(pixelsOf(destination), (Bytes{50, 60, 70}));
    EXPECT_EQ(pixelsOf(grey), (Bytes{9, 8}));
}

TEST_F(ImagePixels, FlipReversesTheRowsAtEveryDepth)
{
    for (int32_t bits : {8, 24, 32}) {
        SCOPED_TRACE(bits);
        int32_t b = bits / 8;
        Bytes rows = patternBytes(size_t(2 * 3 * b), uint32_t(bits));
        Image image, destination;
        fill(image, 2, 3, bits, rows);
        image.flipVertical(&destination);
        EXPECT_EQ(pixelsOf(image), rows);
        Bytes expected;
        for (int32_t r = 2; r >= 0; --r)
            expected.insert(expected.end(), rows.begin() + r * 2 * b, rows.begin() + (r + 1) * 2 * b);
        EXPECT_EQ(pixelsOf(destination), expected);
        image.flipVertical();
        EXPECT_EQ(pixelsOf(image), expected);
    }
}

// A 3 x 3 grey picture, rows bottom first; the middle column is not a linear blend of its
// neighbours, so a wrong weight shows.
const Bytes grid3 = {0, 100, 200, 10, 110, 210, 40, 140, 250};

TEST_F(ImagePixels, ResizeToTheSameSizeOnlyCopies)
{
    Image image, destination;
    fill(image, 3, 3, 8, grid3);
    const uint8_t* before = image.pixels();
    image.resize(3, 3, Bilinear);
    EXPECT_EQ(image.pixels(), before);
    EXPECT_EQ(pixelsOf(image), grid3);
    image.resize(3, 3, Halve, &destination);
    EXPECT_EQ(pixelsOf(destination), grid3);
}

TEST_F(ImagePixels, NearestPicksTheScaledSourcePixel)
{
    Image image;
    fill(image, 3, 3, 8, grid3);
    image.resize(5, 2, Nearest);
    // Columns 0 0 1 1 2 of rows 0 and 2.
    EXPECT_EQ(pixelsOf(image), (Bytes{0, 0, 100, 100, 200, 40, 40, 140, 140, 250}));

    Image colour;
    fill(colour, 2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8});
    colour.resize(3, 1, Nearest);
    EXPECT_EQ(pixelsOf(colour), (Bytes{1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(ImagePixels, BilinearWeighsTheLastRowAndColumnAsTheRulesSay)
{
    Image image;
    fill(image, 3, 3, 8, grid3);
    image.resize(4, 4, Bilinear);
    auto at = [&](int row, int column) { return int(image.pixels()[row * 4 + column]); };
    EXPECT_EQ(at(0, 0), 0);
    // Last column: source column 2 alone.
    EXPECT_EQ(at(0, 3), 200);
    // Last row: 255 parts of source row 2 and 1 part of row 1.
    EXPECT_EQ(at(3, 0), (10 * 256 + 40 * 255 * 256) >> 16);   // 39
    EXPECT_EQ(at(3, 3), (210 * 256 + 250 * 255 * 256) >> 16); // 249
    // Inside: fractions 170/256 both ways from (0, 0).
    EXPECT_EQ(at(1, 1), (100 * 86 * 170 + 10 * 170 * 86 + 110 * 170 * 170) >> 16); // 73
}

TEST_F(ImagePixels, BilinearKeepsChannelsApart)
{
    Image image;
    fill(image, 2, 1, 24, {0, 255, 10, 255, 0, 30});
    image.resize(3, 1, Bilinear);
    // The middle pixel is halfway in every channel; the last is the last source pixel alone.
    EXPECT_EQ(pixelsOf(image), (Bytes{0, 255, 10, 127, 127, 20, 255, 0, 30}));
}

TEST_F(ImagePixels, SingleResultRowsAndColumnsTakeSourceCoordinateZero)
{
    for (ResizeFilter filter : {Nearest, Bilinear, Bicubic}) {
        SCOPED_TRACE(int(filter));
        Image image;
        fill(image, 3, 3, 8, grid3);
        image.resize(1, 1, filter);
        EXPECT_EQ(pixelsOf(image), Bytes{0});

        // One source row: every result row is that row, none beneath it is read.
        Image row;
        fill(row, 2, 1, 8, {10, 200});
        row.resize(2, 3, filter);
        EXPECT_EQ(pixelsOf(row), (Bytes{10, 200, 10, 200, 10, 200}));

        // One result column from a taller source, as an upload to a 1-wide texture makes.
        Image column;
        fill(column, 3, 3, 8, grid3);
        column.resize(1, 3, filter);
        EXPECT_EQ(column.width(), 1);
        EXPECT_EQ(column.pixels()[0], 0);
    }
}

TEST_F(ImagePixels, BicubicFollowsTheKernelAndClampsItsNeighbourhood)
{
    Image image;
    fill(image, 4, 1, 8, {10, 64, 128, 192});
    image.resize(7, 1, Bicubic);
    // Positions 0, 0.5, 1, 1.5, 2, 2.5 and 3 source pixels; at 0.5 the missing left neighbour is
    // the edge pixel (10), at 2.5 the missing right one is 192.
    EXPECT_EQ(pixelsOf(image), (Bytes{10, 29, 64, 94, 128, 168, 192}));

    // Overshoot beyond the byte range is clamped: the hump peaks at 318 and the dip at -64
    // halfway between the two middle pixels.
    Image hump, dip;
    fill(hump, 4, 1, 8, {0, 255, 255, 0});
    hump.resize(7, 1, Bicubic);
    EXPECT_EQ(pixelsOf(hump), (Bytes{0, 127, 255, 255, 255, 127, 0}));
    fill(dip, 4, 1, 8, {255, 0, 0, 255});
    dip.resize(7, 1, Bicubic);
    EXPECT_EQ(pixelsOf(dip), (Bytes{255, 127, 0, 0, 0, 127, 255}));

    Image flat;
    fill(flat, 3, 3, 24, Bytes(27, 77));
    flat.resize(5, 4, Bicubic);
    EXPECT_EQ(pixelsOf(flat), Bytes(5 * 4 * 3, 77));
}

TEST_F(ImagePixels, HalveAveragesTwoByTwoWithRounding)
{
    Image image;
    fill(image, 2, 1, 8, {10, 13});
    image.resize(1, 1, Halve);
    EXPECT_EQ(pixelsOf(image), Bytes{12});

    // One pixel wide: the right neighbour is the pixel itself.
    Image tall;
    fill(tall, 1, 4, 8, {1, 2, 3, 5});
    tall.resize(1, 2, Halve);
    EXPECT_EQ(pixelsOf(tall), (Bytes{(1 + 1 + 2 + 2 + 2) >> 2, (3 + 3 + 5 + 5 + 2) >> 2}));

    Image colour;
    fill(colour, 2, 2, 24, {0, 10, 255, 1, 20, 255, 2, 30, 0, 3, 40, 0});
    colour.resize(1, 1, Halve);
    EXPECT_EQ(pixelsOf(colour), (Bytes{(0 + 1 + 2 + 3 + 2) >> 2, (10 + 20 + 30 + 40 + 2) >> 2, (510 + 2) >> 2}));
}

} // namespace
