// The host's preview image: a fixed 160 x 120 picture painted in memory with integer pixel
// operations only. No GL.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kThumbnailWidth = 160;
constexpr int32_t kThumbnailHeight = 120;

// The whole picture, row-major from the top row, kThumbnailWidth words per row.
std::vector<uint32_t> BuildThumbnail();

// Red in the top byte, alpha in the bottom one.
uint32_t PackPixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a);

// Sets every pixel of the line from (x0, y0) to (x1, y1), both ends included; points outside
// the picture are skipped. The pixels a slanted line takes depend on its direction.
void DrawThumbnailLine(std::vector<uint32_t>& image, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       uint8_t r, uint8_t g, uint8_t b, uint8_t a);
