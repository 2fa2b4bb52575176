#include "app/canvas.h"

#include <algorithm>
#include <cmath>

#include <stb/stb_easy_font.h>

namespace ebs {

namespace {

// stb_easy_font's capital letters stand 7 units tall from the top of the line.
constexpr int kFontUnitsTall = 7;
// Its vertices: x, y, z as floats and a four-byte colour, four per quad.
struct FontVertex {
    float x, y, z;
    uint8_t colour[4];
};
constexpr size_t kVerticesPerQuad = 4;
// The most quads stb_easy_font draws for one printable character ('X'); room for that many.
constexpr size_t kMaxQuadsPerCharacter = 11;

// stb_easy_font indexes its tables by character, so anything outside printable ASCII would read
// past them.
std::string Printable(const std::string& text) {
    std::string copy = text;
    for (char& c : copy) {
        if (c < ' ' || c > '~') c = '?';
    }
    return copy;
}

}  // namespace

void Image::Allocate(uint32_t w, uint32_t h) {
    width = w;
    height = h;
    rgba.assign(size_t{w} * h * 4, 0);
}

void FlattenOntoBlack(uint8_t* rgba, size_t pixels) {
    constexpr unsigned kOpaque = 255;
    for (uint8_t* end = rgba + pixels * 4; rgba != end; rgba += 4) {
        const unsigned alpha = rgba[3];
        if (alpha == kOpaque) continue;
        for (int c = 0; c < 3; ++c)
            rgba[c] = static_cast<uint8_t>((rgba[c] * alpha + kOpaque / 2) / kOpaque);
        rgba[3] = kOpaque;
    }
}

void BlendPixel(Image* image, int x, int y, Colour colour, float coverage) {
    if (x < 0 || y < 0 || x >= static_cast<int>(image->width) ||
        y >= static_cast<int>(image->height) || coverage <= 0.0f) {
        return;
    }
    const float k = std::min(coverage, 1.0f);
    uint8_t* p = image->Pixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    const uint8_t source[3] = {colour.r, colour.g, colour.b};
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(std::lround(p[c] + (source[c] - p[c]) * k));
    p[3] = 255;
}

void FillRect(Image* image, int x0, int y0, int x1, int y1, Colour colour, float coverage) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, static_cast<int>(image->width));
    y1 = std::min(y1, static_cast<int>(image->height));
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x)
            BlendPixel(image, x, y, colour, coverage);
    }
}

int TextWidth(const std::string& text, int scale) {
    std::string copy = Printable(text);  // stb_easy_font takes a non-const string
    return stb_easy_font_width(copy.data()) * scale;
}

int TextHeight(int scale) {
    return kFontUnitsTall * scale;
}

void DrawText(Image* image, int x, int y, int scale, const std::string& text, Colour colour) {
    std::string copy = Printable(text);
    std::vector<FontVertex> vertices(text.size() * kMaxQuadsPerCharacter * kVerticesPerQuad);
    const int quads = stb_easy_font_print(0.0f, 0.0f, copy.data(), nullptr, vertices.data(),
                                          static_cast<int>(vertices.size() * sizeof(FontVertex)));
    // Every quad is an axis-aligned rectangle: corners 0 and 2 are opposite.
    for (int q = 0; q < quads; ++q) {
        const FontVertex& a = vertices[q * kVerticesPerQuad];
        const FontVertex& c = vertices[q * kVerticesPerQuad + 2];
        FillRect(image, x + static_cast<int>(a.x) * scale, y + static_cast<int>(a.y) * scale,
                 x + static_cast<int>(c.x) * scale, y + static_cast<int>(c.y) * scale, colour);
    }
}

}  // namespace ebs
