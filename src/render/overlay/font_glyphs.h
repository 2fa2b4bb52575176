// The overlay's built-in 16 x 24 bitmap font for the printable ASCII codes 32 to 126. Pure data,
// no GL: the glyph drawing turns each lit bit into one overlay rectangle.
#pragma once

#include <cstdint>

constexpr int kGlyphCount = 95;
constexpr int kGlyphRows = 24;
constexpr int kFirstGlyphCode = 32;

// Glyph index = code - 32. Word r is row r counted from the top of the cell; bit 15 is the
// leftmost column (column 0), bit 0 the rightmost (column 15).
extern const uint16_t fontGlyphs[kGlyphCount][kGlyphRows];

// Any byte can reach the font from user text; codes outside 32..126 draw as the blank space.
// Wrapping c - 32 to a byte sends both the control codes and 127..255 above the last index.
inline const uint16_t* GlyphForCode(unsigned char c) {
    const int index = static_cast<unsigned char>(c - kFirstGlyphCode);
    return fontGlyphs[index < kGlyphCount ? index : 0];
}
