#include "plugin/thumbnail.h"

#include <cstddef>
#include <cstdlib>

namespace {

constexpr uint8_t kOpaque = 255;

constexpr int32_t kBarCount = 7;
constexpr int32_t kBarRows = 72;  // the bars and their scan lines cover rows 0 to 71
constexpr int32_t kScanLineSpacing = 4;
constexpr uint8_t kBarDimming = 3;
constexpr uint8_t kBarBase[kBarCount][3] = {
    {200, 200, 200}, {200, 200, 0}, {0, 200, 200}, {0, 200, 0},
    {200, 0, 200},   {200, 0, 0},   {0, 0, 200},
};

constexpr int32_t kBandTop = 80;
constexpr int32_t kBandBottom = 109;
constexpr uint8_t kBand[3] = {51, 0, 25};
constexpr uint8_t kPink[3] = {255, 0, 128};

// Warning sign and rules as (x0, y0, x1, y1), in drawing order. The direction of each slanted
// side decides which pixels it takes, so the left side runs down and the right side runs up.
constexpr int32_t kSignLines[][4] = {
    {80, 82, 70, 98},  // left side, apex to bottom-left corner
    {70, 98, 90, 98},  // base
    {90, 98, 80, 82},  // right side, bottom-right corner to apex
    {80, 86, 80, 92},  // stroke of the exclamation mark
};
constexpr int32_t kDotX = 80;
constexpr int32_t kDotY = 95;
constexpr int32_t kRuleLines[][4] = {
    {30, 104, 55, 104},
    {105, 104, 130, 104},
};

size_t PixelIndex(int32_t x, int32_t y) {
    return static_cast<size_t>(y) * kThumbnailWidth + static_cast<size_t>(x);
}

void FillRows(std::vector<uint32_t>& image, int32_t firstRow, int32_t lastRow, uint32_t pixel) {
    for (int32_t y = firstRow; y <= lastRow; ++y) {
        for (int32_t x = 0; x < kThumbnailWidth; ++x)
            image[PixelIndex(x, y)] = pixel;
    }
}

}  // namespace

uint32_t PackPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (static_cast<uint32_t>(r) << 24) | (static_cast<uint32_t>(g) << 16) |
           (static_cast<uint32_t>(b) << 8) | static_cast<uint32_t>(a);
}

void DrawThumbnailLine(std::vector<uint32_t>& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    const uint32_t pixel = PackPixel(r, g, b, a);
    // 64-bit throughout: the distance between two extreme int32 coordinates, and twice the
    // error term, do not fit in 32 bits.
    const int64_t dx = std::llabs(static_cast<int64_t>(x1) - x0);
    const int64_t dy = -std::llabs(static_cast<int64_t>(y1) - y0);
    const int64_t sx = x0 < x1 ? 1 : -1;
    const int64_t sy = y0 < y1 ? 1 : -1;
    int64_t err = dx + dy;
    int64_t x = x0;
    int64_t y = y0;
    for (;;) {
        if (x >= 0 && x < kThumbnailWidth && y >= 0 && y < kThumbnailHeight) {
            const size_t index = PixelIndex(static_cast<int32_t>(x), static_cast<int32_t>(y));
            if (index < image.size()) image[index] = pixel;
        }
        if (x == x1 && y == y1) break;
        const int64_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

std::vector<uint32_t> BuildThumbnail() {
    const uint32_t black = PackPixel(0, 0, 0, kOpaque);
    const uint32_t pink = PackPixel(kPink[0], kPink[1], kPink[2], kOpaque);
    std::vector<uint32_t> image(static_cast<size_t>(kThumbnailWidth) * kThumbnailHeight, black);

    for (int32_t k = 0; k < kBarCount; ++k) {
        const uint32_t color = PackPixel(kBarBase[k][0] / kBarDimming, kBarBase[k][1] / kBarDimming,
                                         kBarBase[k][2] / kBarDimming, kOpaque);
        // Integer division here tiles the 160 columns exactly with seven bars.
        const int32_t left = kThumbnailWidth * k / kBarCount;
        const int32_t right = kThumbnailWidth * (k + 1) / kBarCount;
        for (int32_t y = 0; y < kBarRows; ++y) {
            for (int32_t x = left; x < right; ++x)
                image[PixelIndex(x, y)] = color;
        }
    }
    for (int32_t y = 0; y < kBarRows; y += kScanLineSpacing)
        FillRows(image, y, y, black);

    FillRows(image, kBandTop, kBandBottom, PackPixel(kBand[0], kBand[1], kBand[2], kOpaque));

    for (const auto& line : kSignLines) {
        DrawThumbnailLine(image, line[0], line[1], line[2], line[3], kPink[0], kPink[1], kPink[2],
                          kOpaque);
    }
    image[PixelIndex(kDotX, kDotY)] = pink;
    for (const auto& line : kRuleLines) {
        DrawThumbnailLine(image, line[0], line[1], line[2], line[3], kPink[0], kPink[1], kPink[2],
                          kOpaque);
    }
    return image;
}
