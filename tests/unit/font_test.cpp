// Whole-table checks of the bitmap font: the metrics the text layout relies on, the reference
// glyphs, the stroke weight and the mapping of out-of-range codes.
#include "render/overlay/font_glyphs.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <string>

namespace {

constexpr int kCols = 16;
constexpr int kStrokeWidth = 3;
constexpr int kMinBarLength = 6;  // a run this long is a horizontal bar, not a stem or diagonal
constexpr int kMaxLitPixels = 173;

const uint16_t* Glyph(char c) {
    return GlyphForCode(static_cast<unsigned char>(c));
}

// Rows and columns as the font is described: rows 1..24 from the top, columns 0..15 from the left.
bool Lit(const uint16_t* glyph, int row, int col) {
    return (glyph[row - 1] >> (kCols - 1 - col)) & 1u;
}

struct Span {
    int top = 0;  // 0 when the glyph is empty
    int bottom = 0;
};

Span InkRows(const uint16_t* glyph) {
    Span span;
    for (int row = 1; row <= kGlyphRows; ++row) {
        if (glyph[row - 1] == 0) continue;
        if (span.top == 0) span.top = row;
        span.bottom = row;
    }
    return span;
}

int LitPixels(const uint16_t* glyph) {
    int count = 0;
    for (int row = 0; row < kGlyphRows; ++row)
        count += std::bitset<kCols>(glyph[row]).count();
    return count;
}

bool InkInColumn(const uint16_t* glyph, int col) {
    for (int row = 1; row <= kGlyphRows; ++row) {
        if (Lit(glyph, row, col)) return true;
    }
    return false;
}

int VerticalRun(const uint16_t* glyph, int row, int col) {
    int top = row;
    while (top > 1 && Lit(glyph, top - 1, col))
        --top;
    int bottom = row;
    while (bottom < kGlyphRows && Lit(glyph, bottom + 1, col))
        ++bottom;
    return bottom - top + 1;
}

std::string Name(int code) {
    return "'" + std::string(1, static_cast<char>(code)) + "'";
}

TEST(FontTable, ReferenceGlyphsAreExact) {
    struct Case {
        char c;
        std::array<uint16_t, kGlyphRows> words;
    };
    const Case cases[] = {
        {'E', {0x0000, 0x0000, 0x0000, 0x0000, 0x3FF8, 0x3FF8, 0x3FF8, 0x3800,
               0x3800, 0x3800, 0x3FF8, 0x3FF8, 0x3FF8, 0x3800, 0x3800, 0x3800,
               0x3FF8, 0x3FF8, 0x3FF8, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000}},
        {'A', {0x0000, 0x0000, 0x0000, 0x0000, 0x0780, 0x0780, 0x07C0, 0x0FC0,
               0x0FC0, 0x1CE0, 0x1CE0, 0x1CF0, 0x3870, 0x3FF0, 0x3FF8, 0x7FF8,
               0x703C, 0xF03C, 0xE01C, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000}},
        {'!', {0x0000, 0x0000, 0x0000, 0x0000, 0x0380, 0x0380, 0x0380, 0x0380,
               0x0380, 0x0380, 0x0380, 0x0300, 0x0300, 0x0300, 0x0300, 0x0000,
               0x0380, 0x0380, 0x0380, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000}},
    };
    for (const Case& t : cases) {
        for (int row = 0; row < kGlyphRows; ++row) {
            EXPECT_EQ(Glyph(t.c)[row], t.words[row]) << "'" << t.c << "' word " << row;
        }
    }
    EXPECT_EQ(LitPixels(Glyph('E')), 117);
}

TEST(FontTable, SpaceIsTheOnlyEmptyGlyph) {
    EXPECT_EQ(LitPixels(Glyph(' ')), 0);
    for (int code = 33; code <= 126; ++code) {
        EXPECT_GT(LitPixels(fontGlyphs[code - kFirstGlyphCode]), 0) << Name(code);
    }
}

TEST(FontTable, TopThreeRowsAreBlankInEveryGlyph) {
    for (int i = 0; i < kGlyphCount; ++i) {
        for (int row = 1; row <= 3; ++row) {
            EXPECT_EQ(fontGlyphs[i][row - 1], 0) << Name(i + kFirstGlyphCode) << " row " << row;
        }
    }
}

TEST(FontTable, GlyphsSitOnTheirRows) {
    struct Case {
        const char* chars;
        int top;
        int bottom;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPRSTUVWXYZ", 5, 19},
        {"Q", 5, 20},
        {"0123456789", 5, 19},
        {"acemnorsuvwxz", 9, 19},
        {"bdfhklt", 5, 19},
        {"i", 5, 19},
        {"gpqy", 9, 23},
        {"j", 5, 23},
        {",", 17, 22},
        {";", 9, 22},
        {"()[]{}|", 5, 23},
        {"$", 4, 21},
        {"@", 5, 24},
        {"_", 22, 23},
    };
    for (const Case& t : cases) {
        for (const char* c = t.chars; *c != '\0'; ++c) {
            const Span span = InkRows(Glyph(*c));
            EXPECT_EQ(span.top, t.top) << "'" << *c << "'";
            EXPECT_EQ(span.bottom, t.bottom) << "'" << *c << "'";
        }
    }
}

// The rows above the cap height and below the baseline belong to a few glyphs only; every other
// glyph must stay in rows 5 to 19 so lines of text never collide.
TEST(FontTable, OnlyTheListedGlyphsLeaveRowsFiveToNineteen) {
    const std::string belowBaseline = "Qgjpqy,;()[]{}|$@_";
    for (int code = 33; code <= 126; ++code) {
        const Span span = InkRows(fontGlyphs[code - kFirstGlyphCode]);
        const char c = static_cast<char>(code);
        EXPECT_EQ(span.top == 4, c == '$') << Name(code);
        EXPECT_GE(span.top, 4) << Name(code);
        EXPECT_EQ(span.bottom == 24, c == '@') << Name(code);
        if (span.bottom > 19) {
            EXPECT_NE(belowBaseline.find(c), std::string::npos) << Name(code);
        }
    }
}

// Every horizontal run of a letter or digit is a stem or diagonal at least three pixels wide;
// in capitals and digits every bar (a run of six or more) is three rows deep at its middle.
// A one- or two-pixel stroke anywhere in those glyphs fails one of the two.
TEST(FontTable, StrokesAreThreePixelsThick) {
    for (int code = 33; code <= 126; ++code) {
        const char c = static_cast<char>(code);
        const bool lower = c >= 'a' && c <= 'z';
        const bool capitalOrDigit = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!lower && !capitalOrDigit) continue;
        const uint16_t* glyph = fontGlyphs[code - kFirstGlyphCode];
        for (int row = 1; row <= kGlyphRows; ++row) {
            int col = 0;
            while (col < kCols) {
                if (!Lit(glyph, row, col)) {
                    ++col;
                    continue;
                }
                const int start = col;
                while (col < kCols && Lit(glyph, row, col))
                    ++col;
                const int length = col - start;
                EXPECT_GE(length, kStrokeWidth) << Name(code) << " row " << row << " col " << start;
                if (capitalOrDigit && length >= kMinBarLength) {
                    const int middle = start + length / 2;
                    EXPECT_GE(VerticalRun(glyph, row, middle), kStrokeWidth)
                        << Name(code) << " bar at row " << row << " col " << middle;
                }
            }
        }
    }
}

// The layout's batch is sized for the heaviest glyph, and its neighbour-overlap note names the
// glyphs whose ink reaches the last column.
TEST(FontTable, InkStaysWithinTheLayoutsAssumptions) {
    const std::string reachColumn15 = "%@W";
    for (int code = 33; code <= 126; ++code) {
        const uint16_t* glyph = fontGlyphs[code - kFirstGlyphCode];
        EXPECT_LE(LitPixels(glyph), kMaxLitPixels) << Name(code);
        const bool wide = reachColumn15.find(static_cast<char>(code)) != std::string::npos;
        EXPECT_EQ(InkInColumn(glyph, kCols - 1), wide) << Name(code);
    }
    EXPECT_EQ(LitPixels(Glyph('@')), kMaxLitPixels);
}

TEST(GlyphForCode, PrintableCodesIndexTheTable) {
    const int codes[] = {32, 33, 'A', 'z', 126};
    for (int code : codes) {
        EXPECT_EQ(GlyphForCode(static_cast<unsigned char>(code)), fontGlyphs[code - 32]) << code;
    }
}

TEST(GlyphForCode, CodesOutsideTheFontDrawTheBlankSpace) {
    const int codes[] = {0, 1, 10, 31, 127, 128, 160, 200, 255};
    for (int code : codes) {
        EXPECT_EQ(GlyphForCode(static_cast<unsigned char>(code)), fontGlyphs[0]) << code;
    }
}

}  // namespace
