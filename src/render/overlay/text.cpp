// Text from the built-in 16 x 24 bitmap font: one rectangle per lit font pixel, collected in the
// vertex batch by the two layouts.
#include <cstring>

#include "plugin/zan_ebs.h"
#include "render/overlay/font_glyphs.h"

namespace {

constexpr int kGlyphColumns = 16;
constexpr float kGlyphHeightScale = 1.5f;  // the cell is 1.5 sizes high
constexpr float kRowsPerGlyph = static_cast<float>(kGlyphRows);
constexpr float kPixelWidthScale = 0.0625f;  // 1/16 of the size
constexpr float kAdvanceScale = 0.85f;       // cells overlap by 0.15 of a size
constexpr float kBoldOffsetScale = 0.03f;    // the faux-bold copy sits half a font pixel over
constexpr float kFrameLeft = 0.0f;
constexpr float kFrameRight = 1.0f;

}  // namespace

void ZanEBS::DrawGlyph(unsigned char code, float x, float y, float size) {
    // A cell wholly left or right of the frame shows nothing; skipping it keeps a megabyte of
    // "Alert Text" from costing a megabyte of glyphs every frame.
    if (x > kFrameRight || x + size < kFrameLeft) return;
    const uint16_t* rows = GlyphForCode(code);
    const float height = size * kGlyphHeightScale;
    const float pixelWidth = size * kPixelWidthScale;
    const float pixelHeight = height / kRowsPerGlyph;
    for (int r = 1; r <= kGlyphRows; ++r) {
        const uint16_t word = rows[r - 1];
        if (word == 0) continue;
        // Rows count from the top of the cell, overlay y grows upwards.
        const float rowBottom = (height + y) - static_cast<float>(r) * pixelHeight;
        for (int i = 0; i < kGlyphColumns; ++i) {
            if ((word >> (kGlyphColumns - 1 - i)) & 1u) {
                DrawRect(static_cast<float>(i) * pixelWidth + x, rowBottom, pixelWidth,
                         pixelHeight);
            }
        }
    }
}

void ZanEBS::DrawText(const char* text, float x, float y, float size) {
    if (!text) return;
    const float advance = size * kAdvanceScale;
    const float boldOffset = size * kBoldOffsetScale;
    BeginBatch();
    for (size_t i = 0; text[i] != '\0'; ++i) {
        const unsigned char code = static_cast<unsigned char>(text[i]);
        const float xi = static_cast<float>(i) * advance + x;
        DrawGlyph(code, xi, y, size);
        DrawGlyph(code, xi + boldOffset, y, size);
    }
    FlushBatch();
}

void ZanEBS::DrawTextCentered(const char* text, float cx, float y, float size) {
    if (!text) return;
    const size_t length = std::strlen(text);
    const float advance = size * kAdvanceScale;
    const float start = cx - (static_cast<float>(length) * advance) * 0.5f;
    BeginBatch();
    for (size_t i = 0; i < length; ++i) {
        DrawGlyph(static_cast<unsigned char>(text[i]), static_cast<float>(i) * advance + start, y,
                  size);
    }
    FlushBatch();
}
