// An RGBA8 picture in memory with the few drawing operations the test card and the contact sheet
// need. Row 0 is the top, as image files store it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ebs {

struct Colour {
    uint8_t r, g, b;
};

struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first

    void Allocate(uint32_t w, uint32_t h);
    uint8_t* Pixel(uint32_t x, uint32_t y) { return rgba.data() + (size_t{y} * width + x) * 4; }
};

// Composites RGBA pixels onto black and makes them opaque, as the letterbox around them is: what
// a picture hides under transparency (often a colour nobody meant to show) never reaches the
// effect.
void FlattenOntoBlack(uint8_t* rgba, size_t pixels);

// Mixes the colour over one pixel with coverage 0..1; pixels outside the picture are ignored.
void BlendPixel(Image* image, int x, int y, Colour colour, float coverage);
// Fills [x0, x1) x [y0, y1), clipped to the picture.
void FillRect(Image* image, int x0, int y0, int x1, int y1, Colour colour, float coverage = 1.0f);

// Text in stb_easy_font's small bitmap face, each of its pixels drawn as scale x scale.
int TextWidth(const std::string& text, int scale);
int TextHeight(int scale);
void DrawText(Image* image, int x, int y, int scale, const std::string& text, Colour colour);

}  // namespace ebs
