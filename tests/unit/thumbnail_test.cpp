/*
 * Checks the preview picture word by word, from the packing of one colour, through the drawing of
 * a line, to the finished 160 by 120 image. The line tests draw in pink on a zeroed image and
 * collect the pink words as a set of points, so neither drawing order nor a pixel set twice
 * affects a comparison. The image tests read a picture built by the fixture and use the same two
 * side lists as the line tests, which ties the sign in the picture to the line routine.
 */
#include "plugin/thumbnail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

using Point = std::pair<int32_t, int32_t>;  // (x, y)

// Words hold red in the top byte and alpha in the lowest, so 0x330019FF is red 51, green 0, blue
// 25, opaque.
constexpr uint32_t kBlack = 0x000000FFu;
constexpr uint32_t kBand = 0x330019FFu;
constexpr uint32_t kPink = 0xFF0080FFu;
constexpr size_t kPixelCount = 160 * 120;

// In drawing order; each runs from its first end point to its last.
const std::vector<Point> kLeftSide = {{80, 82}, {79, 83}, {79, 84}, {78, 85}, {77, 86}, {77, 87},
                                      {76, 88}, {76, 89}, {75, 90}, {74, 91}, {74, 92}, {73, 93},
                                      {72, 94}, {72, 95}, {71, 96}, {71, 97}, {70, 98}};
const std::vector<Point> kRightSide = {{90, 98}, {89, 97}, {89, 96}, {88, 95}, {87, 94}, {87, 93},
                                       {86, 92}, {86, 91}, {85, 90}, {84, 89}, {84, 88}, {83, 87},
                                       {82, 86}, {82, 85}, {81, 84}, {81, 83}, {80, 82}};

uint32_t At(const std::vector<uint32_t>& image, int32_t x, int32_t y) {
    // Rows follow one another from y = 0, so (3, 4) is word 4 * 160 + 3 = 643. There is no bounds
    // check: callers must keep x and y inside the image.
    return image[static_cast<size_t>(y) * kThumbnailWidth + x];
}

std::set<Point> PixelsOf(const std::vector<uint32_t>& image, uint32_t word) {
    std::set<Point> points;
    for (int32_t y = 0; y < kThumbnailHeight; ++y) {
        for (int32_t x = 0; x < kThumbnailWidth; ++x) {
            if (At(image, x, y) == word) points.insert({x, y});
        }
    }
    return points;
}

std::set<Point> LinePixels(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    std::vector<uint32_t> image(kPixelCount, 0);
    // The four channels must pack to kPink, since PixelsOf looks for that exact word; the zero
    // background cannot be mistaken for it.
    DrawThumbnailLine(image, x0, y0, x1, y1, 255, 0, 128, 255);
    return PixelsOf(image, kPink);
}

std::set<Point> AsSet(const std::vector<Point>& points) {
    return std::set<Point>(points.begin(), points.end());
}

TEST(PackPixel, PutsRedHighAndAlphaLowAndStoresAlphaFirst) {
    EXPECT_EQ(PackPixel(0x12, 0x34, 0x56, 0x78), 0x12345678u);
    EXPECT_EQ(PackPixel(255, 0, 128, 255), kPink);

    const uint32_t word = PackPixel(1, 2, 3, 4);
    // Copying the bytes out shows the order in memory. Alpha comes first because a little-endian
    // machine stores the low byte of the word first.
    uint8_t bytes[4];
    std::memcpy(bytes, &word, sizeof bytes);
    EXPECT_EQ(bytes[0], 4);  // alpha
    EXPECT_EQ(bytes[1], 3);  // blue
    EXPECT_EQ(bytes[2], 2);  // green
    EXPECT_EQ(bytes[3], 1);  // red
}

TEST(DrawThumbnailLine, TakesTheListedPixelsForEachTriangleSide) {
    EXPECT_EQ(LinePixels(80, 82, 70, 98), AsSet(kLeftSide));
    EXPECT_EQ(LinePixels(90, 98, 80, 82), AsSet(kRightSide));

    // Mirrored about column 80, the right side is not the left one: the direction counts.
    std::set<Point> mirrored;
    // Column 80 stays and 90 becomes 70. The two shapes then differ in rows 86 and 94: the left
    // side has columns 77 and 72 there, the mirrored right side 78 and 73.
    for (const Point& p : kRightSide)
        mirrored.insert({160 - p.first, p.second});
    EXPECT_NE(mirrored, AsSet(kLeftSide));
    EXPECT_NE(LinePixels(70, 98, 80, 82), AsSet(kLeftSide));
}

// A column exactly halfway between two rows takes the one nearer the end. On the way to (4, 2) the
// true height is 0.5 at column 1 and 1.5 at column 3, and rows 1 and 2 are expected.
TEST(DrawThumbnailLine, StepsShallowLinesByOneErrorTermPerPixel) {
    // Both tests of a step read the same doubled error, taken before either moves.
    const struct {
        int32_t x1, y1;
        std::set<Point> pixels;
    } cases[] = {
        {2, 1, {{0, 0}, {1, 1}, {2, 1}}},
        {3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {4, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}}},
        {4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LinePixels(0, 0, c.x1, c.y1), c.pixels) << "to " << c.x1 << "," << c.y1;
    }
}

// The expected count is the larger of the two distances plus one: (0, 0) to (20, 5) gives 21, and
// a single point gives 1.
TEST(DrawThumbnailLine, IncludesBothEndsInEveryDirection) {
    const struct {
        int32_t x0, y0, x1, y1;
        size_t pixels;
    } cases[] = {
        {10, 10, 10, 10, 1},  {10, 10, 20, 10, 11}, {20, 10, 10, 10, 11},
        {10, 10, 10, 25, 16}, {10, 25, 10, 10, 16}, {0, 0, 9, 9, 10},
        {9, 0, 0, 9, 10},     {0, 0, 20, 5, 21},    {5, 20, 0, 0, 21},
    };
    for (const auto& c : cases) {
        const std::set<Point> pixels = LinePixels(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(pixels.size(), c.pixels) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
        EXPECT_EQ(pixels.count({c.x0, c.y0}), 1u);
        EXPECT_EQ(pixels.count({c.x1, c.y1}), 1u);
    }
}

TEST(DrawThumbnailLine, SetsOnlyThePixelsInsideTheImage) {
    // Row 5 from column -10 to 170: only columns 0 to 159 of it.
    std::set<Point> row;
    for (int32_t x = 0; x < kThumbnailWidth; ++x)
        row.insert({x, 5});
    // Column -1 of row 5 would be word 799, the end of row 4, and column 160 would be the start of
    // row 6. Pixels that wrapped round like this would make the set differ.
    EXPECT_EQ(LinePixels(-10, 5, 170, 5), row);

    // A diagonal entering through the top-left corner.
    EXPECT_EQ(LinePixels(-3, -3, 2, 2), (std::set<Point>{{0, 0}, {1, 1}, {2, 2}}));

    // Entirely outside, far out: nothing, and no overflow on the way.
    EXPECT_TRUE(LinePixels(INT32_MIN, INT32_MIN, INT32_MIN + 3, INT32_MIN + 5).empty());
    // The single point sits at the top of the integer range, where one more step would overflow.
    EXPECT_TRUE(LinePixels(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX).empty());
}

TEST(DrawThumbnailLine, UsesTheGivenColour) {
    std::vector<uint32_t> image(kPixelCount, 0);
    // Four different channel values, so that two swapped channels would show.
    DrawThumbnailLine(image, 3, 4, 3, 4, 0x11, 0x22, 0x33, 0x44);
    EXPECT_EQ(At(image, 3, 4), 0x11223344u);
    EXPECT_EQ(PixelsOf(image, 0).size(), kPixelCount - 1);
}

// GoogleTest makes a new fixture object for each test, so the picture is rebuilt each time.
class Thumbnail : public ::testing::Test {
  protected:
    const std::vector<uint32_t> image = BuildThumbnail();
};

TEST_F(Thumbnail, IsOneHundredSixtyByOneHundredTwentyOpaqueWords) {
    ASSERT_EQ(image.size(), kPixelCount);
    for (uint32_t word : image)
        ASSERT_EQ(word & 0xFFu, 0xFFu);
}

TEST_F(Thumbnail, HasTheListedWordValues) {
    // The first column at rows 0, 1, 72 and 80 gives one sample each of scan line, bar, gap and
    // band.
    EXPECT_EQ(image[0], kBlack);
    EXPECT_EQ(image[1 * 160], 0x424242FFu);
    EXPECT_EQ(image[72 * 160], kBlack);
    EXPECT_EQ(image[80 * 160], kBand);
}

TEST_F(Thumbnail, HasSevenDimmedBarsOfTheListedWidths) {
    const struct {
        uint32_t word;
        int32_t width;
    } bars[] = {
        {0x424242FFu, 22}, {0x424200FFu, 23}, {0x004242FFu, 23}, {0x004200FFu, 23},
        {0x420042FFu, 23}, {0x420000FFu, 23}, {0x000042FFu, 23},
    };
    for (int32_t y = 0; y < 72; ++y) {
        if (y % 4 == 0) continue;  // scan lines
        int32_t x = 0;
        for (const auto& bar : bars) {
            // x carries on from bar to bar: the first covers columns 0 to 21, the second 22 to 44.
            // The widths add up to 22 + 6 * 23 = 160.
            for (int32_t end = x + bar.width; x < end; ++x) {
                ASSERT_EQ(At(image, x, y), bar.word) << "column " << x << " row " << y;
            }
        }
        EXPECT_EQ(x, kThumbnailWidth);
    }
}

TEST_F(Thumbnail, HasBlackScanLinesAndBlackGaps) {
    for (int32_t y = 0; y < kThumbnailHeight; ++y) {
        const bool black = (y < 72 && y % 4 == 0) || (y >= 72 && y < 80) || y >= 110;
        for (int32_t x = 0; x < kThumbnailWidth; ++x) {
            // Comparing two truth values fails both for a missing black pixel and for a black one
            // outside these rows.
            ASSERT_EQ(At(image, x, y) == kBlack, black) << "column " << x << " row " << y;
        }
    }
}

TEST_F(Thumbnail, PaintsThePinkSignAndRulesAndNothingElsePink) {
    std::set<Point> expected = AsSet(kLeftSide);
    for (const Point& p : kRightSide)
        expected.insert(p);
    // The ends at columns 70 and 90 are already in the side lists; the set keeps them once.
    for (int32_t x = 70; x <= 90; ++x)
        expected.insert({x, 98});  // base
    for (int32_t y = 86; y <= 92; ++y)
        expected.insert({80, y});  // stroke
    expected.insert({80, 95});     // dot
    for (int32_t x = 30; x <= 55; ++x)
        expected.insert({x, 104});  // left rule
    for (int32_t x = 105; x <= 130; ++x)
        expected.insert({x, 104});

    EXPECT_EQ(PixelsOf(image, kPink), expected);
    EXPECT_EQ(At(image, 80, 93), kBand);
    EXPECT_EQ(At(image, 80, 94), kBand);
}

TEST_F(Thumbnail, FillsTheBandRowsWithBandColourAroundTheSign) {
    // Pink is taken from the picture itself, so this test checks the rest of the band and leaves
    // the sign's shape to the test above.
    const std::set<Point> pink = PixelsOf(image, kPink);
    for (int32_t y = 80; y <= 109; ++y) {
        for (int32_t x = 0; x < kThumbnailWidth; ++x) {
            if (pink.count({x, y}) != 0) continue;
            ASSERT_EQ(At(image, x, y), kBand) << x << "," << y;
        }
    }
}

}  // namespace
