// The overlay's layout on the draw list, without GL: the list's commands and merging, its
// overflow, the glyph blocks (which must cover exactly the pixels one rectangle per pixel would),
// the blocks' positions, order and colours, and the bound the list is reserved with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "animation/alert_style.h"
#include "kit/log.h"
#include "render/overlay/draw_list.h"
#include "render/overlay/font_glyphs.h"
#include "render/overlay/overlay_layout.h"
#include "render/overlay/overlay_texts.h"

namespace {

constexpr size_t kRoomy = kOverlayVertexBound;

DrawList Reserved(size_t vertices = kRoomy, size_t commands = kOverlayCommandBound) {
    DrawList list;
    EXPECT_TRUE(list.Reserve(vertices, commands));
    return list;
}

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectColor(const DrawCommand& command, float r, float g, float b, float a) {
    EXPECT_FLOAT_EQ(command.color[0], r);
    EXPECT_FLOAT_EQ(command.color[1], g);
    EXPECT_FLOAT_EQ(command.color[2], b);
    EXPECT_FLOAT_EQ(command.color[3], a);
}

// ---------------------------------------------------------------------------------------------
// The list

TEST(DrawList, RectanglesAreTwoCounterClockwiseTrianglesInTodaysOrder) {
    DrawList list = Reserved();
    list.SetColor(0.1f, 0.2f, 0.3f, 0.4f);
    list.AddRect(0.25f, 0.5f, 0.125f, -0.25f);  // a negative extent is kept
    ASSERT_EQ(list.VertexCount(), 6);
    const OverlayVertex expected[] = {{0.25f, 0.5f}, {0.375f, 0.5f},  {0.375f, 0.25f},
                                      {0.25f, 0.5f}, {0.375f, 0.25f}, {0.25f, 0.25f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(list.Vertices()[i].x, expected[i].x) << i;
        EXPECT_EQ(list.Vertices()[i].y, expected[i].y) << i;
    }
    ASSERT_EQ(list.CommandCount(), 1);
    const DrawCommand& command = list.Commands()[0];
    EXPECT_EQ(command.kind, PrimitiveKind::Triangles);
    EXPECT_EQ(command.first, 0);
    EXPECT_EQ(command.count, 6);
    ExpectColor(command, 0.1f, 0.2f, 0.3f, 0.4f);
}

TEST(DrawList, APrimitiveExtendsTheLastCommandOnlyWhenKindColourAndLineWidthMatch) {
    struct Step {
        const char* what;
        void (*add)(DrawList&);
        int commands;  // after the step
    };
    const Step steps[] = {
        {"first rectangle", [](DrawList& l) { l.AddRect(0, 0, 1, 1); }, 1},
        {"same colour", [](DrawList& l) { l.AddRect(0, 0, 1, 1); }, 1},
        {"width change, triangles",
         [](DrawList& l) {
             l.SetLineWidth(2.5f);
             l.AddRect(0, 0, 1, 1);
         },
         1},
        {"a line", [](DrawList& l) { l.AddLine(0, 0, 1, 1); }, 2},
        {"another line", [](DrawList& l) { l.AddLine(0, 0, 1, 1); }, 2},
        {"line width change",
         [](DrawList& l) {
             l.SetLineWidth(1.5f);
             l.AddLine(0, 0, 1, 1);
         },
         3},
        {"colour change",
         [](DrawList& l) {
             l.SetColor(1, 1, 1, 0.5f);
             l.AddLine(0, 0, 1, 1);
         },
         4},
        {"same colour set again",
         [](DrawList& l) {
             l.SetColor(1, 1, 1, 0.5f);
             l.AddLine(0, 0, 1, 1);
         },
         4},
        {"alpha -0 is other bits than 0",
         [](DrawList& l) {
             l.SetColor(1, 1, 1, 0.5f);
             l.AddRect(0, 0, 1, 1);
             l.SetColor(1, 1, 1, -0.0f);
             l.AddRect(0, 0, 1, 1);
             l.SetColor(1, 1, 1, 0.0f);
             l.AddRect(0, 0, 1, 1);
         },
         7},
    };
    DrawList list = Reserved(kRoomy, 16);
    for (const Step& step : steps) {
        step.add(list);
        EXPECT_EQ(list.CommandCount(), step.commands) << step.what;
    }
    // Commands tile the vertices in order.
    int32_t next = 0;
    for (int32_t i = 0; i < list.CommandCount(); ++i) {
        EXPECT_EQ(list.Commands()[i].first, next) << i;
        next += list.Commands()[i].count;
    }
    EXPECT_EQ(next, list.VertexCount());
    EXPECT_TRUE(SameBits(list.Commands()[1].lineWidth, 2.5f));
    EXPECT_TRUE(SameBits(list.Commands()[2].lineWidth, 1.5f));
}

TEST(DrawList, AnAppendThatDoesNotFitOverflowsAndNothingAfterItIsKept) {
    DrawList list = Reserved(14, 2);
    list.AddRect(0, 0, 1, 1);
    list.AddRect(0, 0, 1, 1);
    EXPECT_FALSE(list.Overflowed());
    list.AddLine(0, 0, 1, 1);  // 12 + 2 fits exactly
    EXPECT_FALSE(list.Overflowed());
    EXPECT_EQ(list.VertexCount(), 14);
    list.AddLine(0, 0, 1, 1);
    EXPECT_TRUE(list.Overflowed());
    EXPECT_EQ(list.VertexCount(), 14);

    list.Clear();
    EXPECT_FALSE(list.Overflowed());
    EXPECT_EQ(list.VertexCount(), 0);
    EXPECT_EQ(list.CommandCount(), 0);
    // Out of commands: the third colour does not fit, and a later primitive that would have
    // fitted an existing command is refused too.
    list.AddRect(0, 0, 1, 1);
    list.AddLine(0, 0, 1, 1);
    list.AddRect(0, 0, 1, 1);
    EXPECT_TRUE(list.Overflowed());
    list.AddLine(0, 0, 1, 1);
    EXPECT_EQ(list.VertexCount(), 8);
    EXPECT_EQ(list.CommandCount(), 2);
}

std::vector<std::string>* capturedLines = nullptr;
void CaptureLine(const char* line) {
    if (capturedLines) capturedLines->push_back(line);
}

OverlayInputs EverythingOn() {
    OverlayInputs in;
    in.intensity = 0.7f;
    in.effectTime = 0.1f;  // the marks blink on
    const float c[3] = {1.0f, 0.2f, 0.6f};
    const float s[3] = {0.9f, 0.1f, 0.5f};
    for (int i = 0; i < 3; ++i) {
        in.alertColor[i] = c[i];
        in.styleColor[i] = s[i];
    }
    in.bannerScroll = 0.0f;
    in.tickerScroll = 0.5f;
    in.headlineIndex = 2;
    in.headlinePhase = 0.5f;
    in.showBanner = in.showTicker = in.showSeal = in.showBorder = in.showLabels = true;
    in.headline = HeadlineText(TextRef{}, in.headlineIndex);
    in.ticker = TickerText(TextRef{}, 1);
    return in;
}

// The layout reports the first overflow of an instance for the effect to log; it never talks to
// the host itself.
TEST(DrawList, AFrameThatOverflowsIsRefusedAndLoggedOnce) {
    std::vector<std::string> lines;
    capturedLines = &lines;
    SetLogCallback(CaptureLine);
    DrawList list = Reserved(100, kOverlayCommandBound);
    bool reported = false;
    EXPECT_EQ(RecordOverlay(EverythingOn(), list, &reported), OverlayRecord::FirstOverflow);
    EXPECT_EQ(RecordOverlay(EverythingOn(), list, &reported), OverlayRecord::Overflowed);
    EXPECT_TRUE(reported);

    // With room for it the same frame records.
    DrawList roomy = Reserved();
    EXPECT_EQ(RecordOverlay(EverythingOn(), roomy, &reported), OverlayRecord::Recorded);
    // A list that could not be reserved refuses every overlay, reported once per flag.
    DrawList none;
    bool noneReported = false;
    EXPECT_EQ(RecordOverlay(EverythingOn(), none, &noneReported), OverlayRecord::FirstOverflow);
    EXPECT_EQ(RecordOverlay(EverythingOn(), none, &noneReported), OverlayRecord::Overflowed);
    EXPECT_EQ(RecordOverlay(EverythingOn(), none, nullptr), OverlayRecord::Overflowed);
    EXPECT_TRUE(lines.empty()) << lines.front();
    SetLogCallback(nullptr);
    capturedLines = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Glyphs

// The pixel edges of a glyph at (x, y, size), computed as one rectangle per pixel computes them.
struct PixelEdges {
    float left[16], right[16], bottom[24], top[24];
    PixelEdges(float x, float y, float size) {
        const float height = size * 1.5f;
        const float pw = size * 0.0625f;
        const float ph = height / 24.0f;
        for (int i = 0; i < 16; ++i) {
            left[i] = static_cast<float>(i) * pw + x;
            right[i] = left[i] + pw;
        }
        for (int r = 0; r < 24; ++r) {
            bottom[r] = (height + y) - static_cast<float>(r + 1) * ph;
            top[r] = bottom[r] + ph;
        }
    }
};

int IndexOf(const float* edges, int count, float value) {
    for (int i = 0; i < count; ++i)
        if (SameBits(edges[i], value)) return i;
    return -1;
}

// Checks that the rectangles of one glyph are unions of its pixel rectangles, joined only across
// seams whose two edges are the same float, and that each lit pixel is covered exactly once.
void ExpectSamePixelsAsOneRectPerPixel(unsigned char code, float x, float y, float size) {
    DrawList list = Reserved(kMostGlyphRects * DrawList::kRectVertices, 1);
    AddGlyph(list, code, x, y, size);
    ASSERT_FALSE(list.Overflowed());
    const PixelEdges e(x, y, size);
    const uint16_t* rows = GlyphForCode(code);
    int covered[24][16] = {};
    const OverlayVertex* v = list.Vertices();
    ASSERT_EQ(list.VertexCount() % 6, 0);
    const int rects = list.VertexCount() / 6;
    EXPECT_LE(rects, GlyphRectBound(code));
    for (int q = 0; q < rects; ++q) {
        const OverlayVertex* r = &v[q * 6];
        const int c0 = IndexOf(e.left, 16, r[0].x), c1 = IndexOf(e.right, 16, r[1].x);
        const int rowBottom = IndexOf(e.bottom, 24, r[0].y), rowTop = IndexOf(e.top, 24, r[2].y);
        ASSERT_TRUE(c0 >= 0 && c1 >= c0 && rowTop >= 0 && rowBottom >= rowTop)
            << "code " << int(code) << " rect " << q << " is not on the pixel edges";
        for (int c = c0; c < c1; ++c)
            EXPECT_TRUE(SameBits(e.right[c], e.left[c + 1])) << "merged across an inexact seam";
        for (int row = rowTop; row < rowBottom; ++row)
            EXPECT_TRUE(SameBits(e.bottom[row], e.top[row + 1])) << "merged across an inexact seam";
        for (int row = rowTop; row <= rowBottom; ++row)
            for (int c = c0; c <= c1; ++c)
                ++covered[row][c];
    }
    for (int row = 0; row < 24; ++row) {
        for (int c = 0; c < 16; ++c) {
            const int lit = (rows[row] >> (15 - c)) & 1;
            ASSERT_EQ(covered[row][c], lit)
                << "code " << int(code) << " at x " << x << " row " << row << " column " << c;
        }
    }
}

TEST(Glyphs, BlocksCoverExactlyTheLitPixelsOnceWhereverTheGlyphStands) {
    // Sizes and positions of every text of the overlay, and some awkward ones.
    const float sizes[] = {0.012f, 0.0425f, 0.017f, 0.007f, 0.009f, 0.015f, 0.036f, 0.008f};
    const float xs[] = {0.0f, 0.5f, 0.123456f, 0.97f, -0.004f, 0.3333333f};
    const float ys[] = {0.835f, 0.52f, 0.015f, 0.95f, 0.1f};
    for (int code = 32; code < 127; ++code)
        for (float size : sizes)
            for (float x : xs)
                for (float y : ys)
                    ExpectSamePixelsAsOneRectPerPixel(static_cast<unsigned char>(code), x, y, size);
}

TEST(Glyphs, WhereEverySeamIsExactAGlyphIsItsBlocks) {
    // Size 16 makes every pixel edge an integer, so every seam is exact: "E" is its three bars
    // and two stems, "!" a stem in two widths and a dot.
    struct Case {
        char code;
        int rects;
    };
    for (const Case& c : {Case{'E', 5}, Case{'!', 3}, Case{' ', 0}}) {
        DrawList list = Reserved();
        AddGlyph(list, static_cast<unsigned char>(c.code), 0.0f, 0.0f, 16.0f);
        EXPECT_EQ(list.VertexCount(), c.rects * 6) << c.code;
    }
    // "E"'s top bar: columns 2 to 12, rows 5 to 7 (from the top) of a 24-high cell.
    DrawList list = Reserved();
    AddGlyph(list, 'E', 0.0f, 0.0f, 16.0f);
    const OverlayVertex* bar = list.Vertices();
    EXPECT_EQ(bar[0].x, 2.0f);
    EXPECT_EQ(bar[0].y, 17.0f);
    EXPECT_EQ(bar[2].x, 13.0f);
    EXPECT_EQ(bar[2].y, 20.0f);
}

TEST(Glyphs, RectBoundsAreTheLitPixels) {
    EXPECT_EQ(GlyphRectBound('E'), 117);
    EXPECT_EQ(GlyphRectBound('`'), 7);
    EXPECT_EQ(GlyphRectBound('@'), 173);
    EXPECT_EQ(GlyphRectBound(' '), 0);
    EXPECT_EQ(GlyphRectBound(200), 0);  // outside the font: the blank
    EXPECT_EQ(MostGlyphRects(), kMostGlyphRects);
}

TEST(Glyphs, CellsWhollyOutsideTheFrameAddNothing) {
    struct Case {
        float x;
        bool drawn;
    };
    const float size = 0.02f;
    for (const Case& c : {Case{1.0f, true}, Case{1.0001f, false}, Case{-0.02f, true},
                          Case{-0.0201f, false}, Case{0.5f, true}}) {
        DrawList list = Reserved();
        AddGlyph(list, 'A', c.x, 0.5f, size);
        EXPECT_EQ(list.VertexCount() > 0, c.drawn) << c.x;
    }
}

TEST(Glyphs, BoldTextIsTwoCopiesHalfAPixelApart) {
    DrawList bold = Reserved(), single = Reserved();
    AddText(bold, "I", 0.3f, 0.4f, 0.016f);
    AddGlyph(single, 'I', 0.3f, 0.4f, 0.016f);
    AddGlyph(single, 'I', 0.3f + 0.016f * 0.03f, 0.4f, 0.016f);
    ASSERT_EQ(bold.VertexCount(), single.VertexCount());
    EXPECT_EQ(std::memcmp(bold.Vertices(), single.Vertices(),
                          sizeof(OverlayVertex) * static_cast<size_t>(bold.VertexCount())),
              0);
    DrawList none = Reserved();
    AddText(none, nullptr, 0.3f, 0.4f, 0.016f);
    AddText(none, "", 0.3f, 0.4f, 0.016f);
    EXPECT_EQ(none.VertexCount(), 0);
}

// A rasteriser's view of a rectangle on a pixel grid: the pixel centres it fills, counted per
// pixel, with the corners snapped to `subpixelBits` bits below the pixel (0: not snapped) and the
// usual half-open rule, left and bottom edges in, right and top out.
struct GridRaster {
    DrawList::PixelGrid grid;
    int subpixelBits;
    std::map<std::pair<long, long>, int> filled;

    double Snap(double window) const {
        if (subpixelBits == 0) return window;
        const double steps = std::ldexp(1.0, subpixelBits);
        return std::round(window * steps) / steps;
    }
    void Fill(float x0, float y0, float x1, float y1) {
        const double left = Snap(grid.left + x0 * grid.width);
        const double right = Snap(grid.left + x1 * grid.width);
        const double bottom = Snap(grid.bottom + y0 * grid.height);
        const double top = Snap(grid.bottom + y1 * grid.height);
        for (long c = static_cast<long>(std::ceil(left - 0.5)); c + 0.5 < right; ++c)
            for (long r = static_cast<long>(std::ceil(bottom - 0.5)); r + 0.5 < top; ++r)
                ++filled[{c, r}];
    }
};

// Checks that on `grid` the rectangles of one glyph fill the same pixels, each as often, as one
// rectangle per lit pixel does, on rasterisers of 4 and 8 subpixel bits and an unsnapped one.
void ExpectSameFilledPixels(const DrawList::PixelGrid& grid, unsigned char code, float x, float y,
                            float size) {
    DrawList list = Reserved(kMostGlyphRects * DrawList::kRectVertices, 1);
    list.SetPixelGrid(grid.left, grid.bottom, grid.width, grid.height);
    AddGlyph(list, code, x, y, size);
    ASSERT_FALSE(list.Overflowed());
    const PixelEdges e(x, y, size);
    const uint16_t* rows = GlyphForCode(code);
    for (int bits : {0, 4, 8}) {
        GridRaster merged{grid, bits, {}}, single{grid, bits, {}};
        const OverlayVertex* v = list.Vertices();
        for (int q = 0; q < list.VertexCount() / 6; ++q)
            merged.Fill(v[q * 6].x, v[q * 6].y, v[q * 6 + 2].x, v[q * 6 + 2].y);
        for (int row = 0; row < 24; ++row)
            for (int c = 0; c < 16; ++c)
                if ((rows[row] >> (15 - c)) & 1)
                    single.Fill(e.left[c], e.bottom[row], e.right[c], e.top[row]);
        EXPECT_EQ(merged.filled, single.filled)
            << "code " << int(code) << " at x " << x << " size " << size << " on " << grid.width
            << " x " << grid.height << " from " << grid.left << ", " << bits << " subpixel bits";
    }
}

TEST(Glyphs, OnAKnownPixelGridFewerRectanglesFillTheSamePixels) {
    const DrawList::PixelGrid grids[] = {
        {0, 0, 1920, 1080}, {5, 2, 640, 360}, {0, 0, 3840, 2160}, {0, 0, 1280, 720}};
    const float sizes[] = {0.012f, 0.0425f, 0.007f, 0.017f, 0.036f};
    const float xs[] = {0.5f, 0.123456f, 0.3333333f, -0.004f};
    const float ys[] = {0.835f, 0.015f, 0.1f};
    for (const DrawList::PixelGrid& grid : grids)
        for (int code = 33; code < 127; code += 3)
            for (float size : sizes)
                for (float x : xs)
                    for (float y : ys)
                        ExpectSameFilledPixels(grid, static_cast<unsigned char>(code), x, y, size);

    // A grid placed so that a pixel centre lies between the two edges of an inexact seam of "E"'s
    // top bar: merged there, the centre would be filled once instead of never or twice.
    const float size = 0.0425f, x = 0.123456f, y = 0.5f;
    const PixelEdges e(x, y, size);
    int seam = -1;
    for (int c = 2; c < 12 && seam < 0; ++c)
        if (!SameBits(e.right[c], e.left[c + 1])) seam = c;
    ASSERT_GE(seam, 0);
    const double width = 1920.0;
    const double middle = (static_cast<double>(e.right[seam]) + e.left[seam + 1]) * 0.5;
    ExpectSameFilledPixels({0.5 - middle * width, 0, width, 1080}, 'E', x, y, size);

    // The overlay of a frame at 1080p comes down to well under half its rectangles.
    DrawList exact = Reserved(), gridded = Reserved();
    gridded.SetPixelGrid(0, 0, 1920, 1080);
    BuildOverlay(EverythingOn(), exact);
    BuildOverlay(EverythingOn(), gridded);
    EXPECT_LT(gridded.VertexCount() * 2, exact.VertexCount());
}

// ---------------------------------------------------------------------------------------------
// The blocks

TEST(OverlayLayout, BlocksComeInTheirOrderWithTheirColoursAndWidths) {
    const OverlayInputs in = EverythingOn();
    DrawList list = Reserved();
    BuildOverlay(in, list);
    ASSERT_FALSE(list.Overflowed());
    const float I = in.intensity;
    const float* C = in.alertColor;
    const float* S = in.styleColor;
    const float seal = (std::sin(in.effectTime * 0.8f) * 0.5f + 0.5f) * (I * 0.35f);
    const float borderAlpha = (std::sin(in.effectTime * 3.0f) * 0.5f + 0.5f) * I * 0.4f;
    struct Expected {
        PrimitiveKind kind;
        float r, g, b, a;
        float width;  // lines only
    };
    const PrimitiveKind T = PrimitiveKind::Triangles, L = PrimitiveKind::Lines;
    const Expected expected[] = {
        {T, 0, 0, 0, I * 0.75f, 0},                // band
        {L, C[0], C[1], C[2], I, 2.0f},            // rules
        {T, C[0], C[1], C[2], I, 0},               // crawl, headline, sub-line, marks (blink on)
        {T, 0, 0, 0, I * 0.7f, 0},                 // ticker bar
        {L, C[0], C[1], C[2], I * 0.9f, 1.0f},     // its rule
        {T, 1, 1, 1, I * 0.9f, 0},                 // message and label box
        {T, S[0], S[1], S[2], I, 0},               // "LIVE"
        {L, C[0], C[1], C[2], seal, 1.5f},         // rings, star, rays
        {T, C[0], C[1], C[2], seal, 0},            // "QZT"
        {L, C[0], C[1], C[2], borderAlpha, 2.0f},  // border
        {T, 1, 1, 1, I * 0.8f, 0},                 // first caption
        {T, C[0], C[1], C[2], I * 0.7f, 0},        // second caption
    };
    ASSERT_EQ(list.CommandCount(), static_cast<int32_t>(std::size(expected)));
    EXPECT_LE(static_cast<size_t>(list.CommandCount()), kOverlayCommandBound);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const DrawCommand& command = list.Commands()[i];
        SCOPED_TRACE("command " + std::to_string(i));
        EXPECT_EQ(command.kind, expected[i].kind);
        ExpectColor(command, expected[i].r, expected[i].g, expected[i].b, expected[i].a);
        if (command.kind == L) {
            EXPECT_EQ(command.lineWidth, expected[i].width);
        }
    }
    // Fixed geometry: the band, the rules, the seal's rings and the border.
    const OverlayVertex* v = list.Vertices();
    EXPECT_EQ(v[0].x, 0.0f);
    EXPECT_EQ(v[0].y, 0.82f);
    EXPECT_EQ(v[2].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].y, 0.9f);
    const DrawCommand& rules = list.Commands()[1];
    EXPECT_EQ(rules.count, 4);
    EXPECT_EQ(v[rules.first].y, 0.82f);
    EXPECT_EQ(v[rules.first + 2].y, 0.9f);
    const DrawCommand& sealLines = list.Commands()[7];
    EXPECT_EQ(sealLines.count, 2 * (48 + 36 + 5 + 12));
    EXPECT_FLOAT_EQ(v[sealLines.first].x, 0.62f);  // the outer ring starts at angle 0
    EXPECT_FLOAT_EQ(v[sealLines.first].y, 0.5f);
    EXPECT_FLOAT_EQ(v[sealLines.first + 2 * 48].x, 0.5f + 0.084f);  // the inner ring
    const DrawCommand& border = list.Commands()[9];
    ASSERT_EQ(border.count, 16);
    EXPECT_EQ(v[border.first + 8].x, 0.005f);
    EXPECT_FLOAT_EQ(v[border.first + 9].x, 0.995f);
    // The label box is the last rectangle of the message's command.
    const DrawCommand& message = list.Commands()[5];
    const OverlayVertex* box = &v[message.first + message.count - 6];
    EXPECT_EQ(box[0].x, 0.0f);
    EXPECT_EQ(box[0].y, 0.005f);
    EXPECT_FLOAT_EQ(box[2].x, 0.07f);
    EXPECT_FLOAT_EQ(box[2].y, 0.05f);
}

TEST(OverlayLayout, EachSwitchAddsOnlyItsBlock) {
    struct Case {
        const char* name;
        bool OverlayInputs::*flag;
        int commands;
    };
    const Case cases[] = {{"banner", &OverlayInputs::showBanner, 3},
                          {"ticker", &OverlayInputs::showTicker, 4},
                          {"seal", &OverlayInputs::showSeal, 2},
                          {"border", &OverlayInputs::showBorder, 1},
                          {"labels", &OverlayInputs::showLabels, 2}};
    for (const Case& c : cases) {
        OverlayInputs in = EverythingOn();
        in.showBanner = in.showTicker = in.showSeal = in.showBorder = in.showLabels = false;
        in.*c.flag = true;
        DrawList list = Reserved();
        BuildOverlay(in, list);
        EXPECT_EQ(list.CommandCount(), c.commands) << c.name;
    }
    OverlayInputs off = EverythingOn();
    off.showBanner = off.showTicker = off.showSeal = off.showBorder = off.showLabels = false;
    DrawList list = Reserved();
    BuildOverlay(off, list);
    EXPECT_EQ(list.VertexCount(), 0);
}

TEST(OverlayLayout, MarksBlinkOffIntoACommandOfTheirOwnAtAlphaZero) {
    OverlayInputs in = EverythingOn();
    in.showTicker = in.showSeal = in.showBorder = in.showLabels = false;
    in.effectTime = 0.0f;  // sin 0 counts as off
    DrawList list = Reserved();
    BuildOverlay(in, list);
    ASSERT_EQ(list.CommandCount(), 4);
    ExpectColor(list.Commands()[3], in.alertColor[0], in.alertColor[1], in.alertColor[2], 0.0f);
    // Both "!" (each twice, for faux bold) in cells of 0.015 x 0.0225 at (0.015, 0.88) and
    // (0.975, 0.88).
    const DrawCommand& marks = list.Commands()[3];
    for (int32_t i = marks.first; i < marks.first + marks.count; ++i) {
        const OverlayVertex v = list.Vertices()[i];
        const bool left = v.x >= 0.015f && v.x <= 0.015f + 0.015f * 1.03f;
        const bool right = v.x >= 0.975f && v.x <= 0.975f + 0.015f * 1.03f;
        EXPECT_TRUE(left || right) << v.x;
        EXPECT_TRUE(v.y >= 0.88f && v.y <= 0.88f + 0.0225f) << v.y;
    }
}

TEST(OverlayLayout, HeadlineShowsOnlyInsideItsWindowAndTheTextsResolve) {
    OverlayInputs in = EverythingOn();
    in.showTicker = in.showSeal = in.showBorder = in.showLabels = false;
    auto vertices = [&in]() {
        DrawList list = Reserved();
        BuildOverlay(in, list);
        return list.VertexCount();
    };
    in.headlinePhase = 0.05f;
    const int32_t hidden = vertices();
    in.headlinePhase = 0.9f;
    EXPECT_EQ(vertices(), hidden);
    in.headlinePhase = 0.5f;
    EXPECT_GT(vertices(), hidden);

    EXPECT_STREQ(HeadlineText(TextRef{}, 2).data, headlineTable[2]);
    EXPECT_STREQ(HeadlineText(TextRef{}, 10).data, headlineTable[2]);
    const TextRef own{"OWN", 3};
    EXPECT_EQ(HeadlineText(own, 5).data, own.data);
    EXPECT_STREQ(TickerText(TextRef{}, kTickerMessageCount + 3).data,
                 tickerMessageTable[kTickerMessageCount - 1]);
    EXPECT_STREQ(TickerText(TextRef{}, -1).data, tickerMessageTable[0]);
    EXPECT_EQ(TickerText(own, 1).length, 3u);
}

TEST(OverlayLayout, CaptionLettersStandAWholeSizeApart) {
    OverlayInputs in = EverythingOn();
    in.showBanner = in.showTicker = in.showSeal = in.showBorder = false;
    DrawList list = Reserved();
    BuildOverlay(in, list);
    ASSERT_EQ(list.CommandCount(), 2);
    // "EMERGENCY ...": its first rectangle is the top bar of "E", at column 2 of a cell at 0.02.
    const OverlayVertex first = list.Vertices()[0];
    EXPECT_FLOAT_EQ(first.x, 0.02f + 2 * 0.008f / 16);
    // "QZT WORLD GOVERNMENT" starts at 0.68.
    const OverlayVertex second = list.Vertices()[list.Commands()[1].first];
    EXPECT_GE(second.x, 0.68f);
    EXPECT_LT(second.x, 0.68f + 0.008f);
}

// ---------------------------------------------------------------------------------------------
// Wide lines where the context cannot draw them

TEST(WideLines, LinesWiderThanAPixelBecomeParallelogramsAcrossTheirMinorAxis) {
    DrawList list = Reserved();
    list.DrawWideLinesAsTriangles(640.0f, 360.0f);
    list.SetLineWidth(2.0f);
    list.AddLine(0.0f, 0.5f, 1.0f, 0.5f);  // x-major: one pixel up and down
    list.AddLine(0.5f, 0.0f, 0.5f, 1.0f);  // y-major: one pixel left and right
    list.SetLineWidth(1.5f);               // rounds to 2 pixels, as GL rounds it
    const OverlayVertex pair[] = {{0.25f, 0.25f}, {0.75f, 0.5f}};
    list.AddLines(pair, 2);
    list.SetLineWidth(1.0f);
    list.AddLine(0.0f, 0.0f, 1.0f, 1.0f);  // a one-pixel line stays a line
    ASSERT_EQ(list.CommandCount(), 2);
    EXPECT_EQ(list.Commands()[0].kind, PrimitiveKind::Triangles);
    EXPECT_EQ(list.Commands()[0].count, 3 * DrawList::kWideLineVertices);
    EXPECT_EQ(list.Commands()[1].kind, PrimitiveKind::Lines);
    EXPECT_EQ(list.Commands()[1].count, 2);
    const OverlayVertex* v = list.Vertices();
    const float up = 1.0f / 360.0f, side = 1.0f / 640.0f;
    const OverlayVertex horizontal[] = {{0, 0.5f - up}, {1, 0.5f - up}, {1, 0.5f + up},
                                        {0, 0.5f - up}, {1, 0.5f + up}, {0, 0.5f + up}};
    const OverlayVertex vertical[] = {{0.5f - side, 0}, {0.5f - side, 1}, {0.5f + side, 1},
                                      {0.5f - side, 0}, {0.5f + side, 1}, {0.5f + side, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, horizontal[i].x) << i;
        EXPECT_FLOAT_EQ(v[i].y, horizontal[i].y) << i;
        EXPECT_FLOAT_EQ(v[6 + i].x, vertical[i].x) << i;
        EXPECT_FLOAT_EQ(v[6 + i].y, vertical[i].y) << i;
    }
    // The slanted pair is x-major in pixels (320 across, 90 up).
    EXPECT_FLOAT_EQ(v[12].y, 0.25f - up);
    EXPECT_FLOAT_EQ(v[12].x, 0.25f);
}

TEST(WideLines, AFrameKeepsNoWideLineAndStaysWithinItsBounds) {
    DrawList list = Reserved();
    list.DrawWideLinesAsTriangles(1920.0f, 1080.0f);
    BuildOverlay(EverythingOn(), list);
    ASSERT_FALSE(list.Overflowed());
    EXPECT_LE(static_cast<size_t>(list.CommandCount()), kOverlayCommandBound);
    for (int32_t i = 0; i < list.CommandCount(); ++i) {
        const DrawCommand& command = list.Commands()[i];
        if (command.kind == PrimitiveKind::Lines) {
            EXPECT_LE(command.lineWidth, 1.0f) << i;
        }
    }
    // The ticker's one-pixel rule is still a line; the rules, seal and border became triangles.
    int lines = 0;
    for (int32_t i = 0; i < list.CommandCount(); ++i)
        lines += list.Commands()[i].kind == PrimitiveKind::Lines ? 1 : 0;
    EXPECT_EQ(lines, 1);
    list.DrawWideLinesAsTriangles(0.0f, 0.0f);
    BuildOverlay(EverythingOn(), list);
    lines = 0;
    for (int32_t i = 0; i < list.CommandCount(); ++i)
        lines += list.Commands()[i].kind == PrimitiveKind::Lines ? 1 : 0;
    EXPECT_EQ(lines, 4);
}

// ---------------------------------------------------------------------------------------------
// The bound

TEST(OverlayBound, TheGlyphBudgetFollowsTheCullingWindows) {
    // Crawl: cells in (-0.012 .. 1] at 0.0102 apart; ticker (-0.007 .. 1] at 0.00595; headline
    // (-0.0425 .. 1] at 0.036125, twice.
    EXPECT_EQ(kOverlayGlyphBudget.crawl, 99 + 2);
    EXPECT_EQ(kOverlayGlyphBudget.ticker, 169 + 2);
    EXPECT_EQ(kOverlayGlyphBudget.headline, 2 * (28 + 2));
    EXPECT_EQ(kOverlayGlyphBudget.Total(), 101 + 60 + 32 + 171 + 8 + 4 + 3 + 46);
    EXPECT_EQ(kOverlayVertexBound, size_t{425} * 173 * 6 + 3 * 6 + 112 * 6);
    size_t longest = 0;
    for (const char* headline : headlineTable)
        longest = std::max(longest, std::strlen(headline));
    EXPECT_EQ(static_cast<int32_t>(longest), kOverlayGlyphBudget.subLine);
}

TEST(OverlayBound, NoFrameOfTheFullestTextsExceedsIt) {
    // The at sign is the fullest glyph; a megabyte of it in both texts, and a one-character text
    // (hundreds of copies), over the whole of both scrolls and every headline.
    const std::string megabyte(1u << 20, '@');
    const TextRef texts[] = {TextRef{megabyte.data(), megabyte.size()}, TextRef{"@", 1},
                             TextRef{"@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@", 40}};
    DrawList list = Reserved();
    int32_t most = 0;
    for (const TextRef& text : texts) {
        OverlayInputs in = EverythingOn();
        in.headline = text;
        in.ticker = text;
        for (int step = 0; step < 200; ++step) {
            in.bannerScroll = static_cast<float>(step) * 0.02f;
            in.tickerScroll = static_cast<float>(step) * 0.04f;
            in.effectTime = static_cast<float>(step) * 0.1f;
            in.headlineIndex = step % 8;
            BuildOverlay(in, list);
            ASSERT_FALSE(list.Overflowed()) << step;
            EXPECT_LE(static_cast<size_t>(list.VertexCount()), kOverlayVertexBound);
            EXPECT_LE(static_cast<size_t>(list.CommandCount()), kOverlayCommandBound);
            most = std::max(most, list.VertexCount());
        }
    }
    // Merging keeps real frames far below the bound, which holds for rectangles of single pixels.
    RecordProperty("most_vertices", most);
    EXPECT_GT(most, 0);
}

TEST(OverlayBound, HoldsForEveryStyleSwitchAndTextLength) {
    // Each style's built-in message; the 32 settings of the five switches; own texts of each
    // length class in the fullest glyph (none, so the built-in ones; one glyph, hundreds of
    // copies; a headline window's worth; a ticker window's worth; a megabyte); wide lines kept
    // and drawn as triangles; over scrolls and headlines.
    const std::string megabyte(1u << 20, '@');
    const std::string one(1, '@'), headlineWide(40, '@'), tickerWide(180, '@');
    const TextRef texts[] = {TextRef{}, TextRef{one.data(), one.size()},
                             TextRef{headlineWide.data(), headlineWide.size()},
                             TextRef{tickerWide.data(), tickerWide.size()},
                             TextRef{megabyte.data(), megabyte.size()}};
    constexpr int kSwitches = 5;
    constexpr int kSteps = 4;
    DrawList list = Reserved();
    for (int style = 0; style < kAlertStyleCount; ++style) {
        for (int on = 0; on < (1 << kSwitches); ++on) {
            for (const TextRef& text : texts) {
                for (const bool triangles : {false, true}) {
                    list.DrawWideLinesAsTriangles(triangles ? 1920.0f : 0.0f,
                                                  triangles ? 1080.0f : 0.0f);
                    OverlayInputs in = EverythingOn();
                    in.showBanner = (on & 1) != 0;
                    in.showTicker = (on & 2) != 0;
                    in.showSeal = (on & 4) != 0;
                    in.showBorder = (on & 8) != 0;
                    in.showLabels = (on & 16) != 0;
                    in.ticker = TickerText(text, alertStyleTable[style].messageIndex);
                    for (int step = 0; step < kSteps; ++step) {
                        in.headlineIndex = step;
                        in.headline = HeadlineText(text, in.headlineIndex);
                        in.bannerScroll = static_cast<float>(step) * 0.37f;
                        in.tickerScroll = static_cast<float>(step) * 0.61f;
                        in.effectTime = static_cast<float>(step) * 0.7f + 0.1f;
                        BuildOverlay(in, list);
                        ASSERT_FALSE(list.Overflowed())
                            << "style " << style << ", switches " << on << ", text of "
                            << text.length << ", step " << step;
                        ASSERT_LE(static_cast<size_t>(list.CommandCount()), kOverlayCommandBound);
                    }
                }
            }
        }
    }
}

}  // namespace
