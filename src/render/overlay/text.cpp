// Text from the built-in 16 x 24 bitmap font.
//
// Drawn as one rectangle per lit font pixel, a glyph's pixels meet along shared edges; two
// neighbours share an edge exactly only when the float that ends one (left + width) equals the
// float that starts the next (its own left), and where they differ by a rounding step the pixel
// rectangles overlap or leave a sliver between them. So each glyph is stored as blocks (runs of
// lit pixels in a row, stacked over the rows that repeat the run), and a block is drawn whole
// only across the seams whose two edges are the same float at this position and size; at any
// other seam it is cut. The rectangles cover exactly the pixels, and blend them exactly as often,
// as the rectangles of single pixels would.
//
// Where the list knows the pixel grid it lands on, a seam whose two edges differ is merged too
// when no pixel centre lies near either edge: GL fills a pixel of a single-sampled framebuffer
// only by whether its centre is inside, so neither the sliver nor the overlap between the edges
// holds a centre, and the merged rectangle fills and blends the same pixels as its parts. That
// leaves a cut only where an inexact seam passes within kSeamMargin of a centre, and the frame
// draws well under half the rectangles.
#include <cmath>
#include <cstring>

#include "render/overlay/font_glyphs.h"
#include "render/overlay/overlay_layout.h"

namespace {

constexpr int kGlyphColumns = 16;
constexpr float kGlyphHeightScale = 1.5f;  // the cell is 1.5 sizes high
constexpr float kRowsPerGlyph = static_cast<float>(kGlyphRows);
constexpr float kPixelWidthScale = 0.0625f;  // 1/16 of the size
constexpr float kAdvanceScale = 0.85f;       // cells overlap by 0.15 of a size
constexpr float kBoldOffsetScale = 0.03f;    // the faux-bold copy sits half a font pixel over
constexpr float kFrameLeft = 0.0f;
constexpr float kFrameRight = 1.0f;
constexpr float kHalf = 0.5f;
// How near a pixel centre an inexact seam may pass and still be merged, in pixels. Rasterisers
// snap vertices to at least 4 bits below the pixel (GL_SUBPIXEL_BITS is at least 4), which moves
// an edge by at most 1/32 of a pixel; the rest covers the rounding of the vertex stage's mapping
// to the viewport, about 1/500 of a pixel at 16384 pixels.
constexpr double kSeamMargin = 1.0 / 16.0;
constexpr double kPixelCentre = 0.5;

// Lit columns first..last (inclusive) over rows top..bottom (inclusive, 0 the top row).
struct GlyphBlock {
    uint8_t first, last, top, bottom;
};
// A 16-bit row holds at most eight runs.
constexpr int kMaxRunsPerRow = kGlyphColumns / 2;
constexpr int kMaxBlocksPerGlyph = kGlyphRows * kMaxRunsPerRow;

struct BlockTable {
    GlyphBlock blocks[kGlyphCount][kMaxBlocksPerGlyph];
    int16_t count[kGlyphCount];
    int16_t litPixels[kGlyphCount];
};

bool Lit(uint16_t word, int column) {
    return ((word >> (kGlyphColumns - 1 - column)) & 1u) != 0;
}

// Runs of each row, each stacked onto the block above it when that block holds the same columns
// and ends on the row before.
BlockTable MakeBlockTable() {
    BlockTable table{};
    for (int g = 0; g < kGlyphCount; ++g) {
        GlyphBlock* blocks = table.blocks[g];
        int count = 0;
        int lit = 0;
        for (int r = 0; r < kGlyphRows; ++r) {
            const uint16_t word = fontGlyphs[g][r];
            for (int c = 0; c < kGlyphColumns;) {
                if (!Lit(word, c)) {
                    ++c;
                    continue;
                }
                int end = c;
                while (end + 1 < kGlyphColumns && Lit(word, end + 1))
                    ++end;
                lit += end - c + 1;
                bool stacked = false;
                for (int b = 0; b < count && !stacked; ++b) {
                    GlyphBlock& block = blocks[b];
                    if (block.first == c && block.last == end && block.bottom + 1 == r) {
                        block.bottom = static_cast<uint8_t>(r);
                        stacked = true;
                    }
                }
                if (!stacked) {
                    blocks[count++] = GlyphBlock{static_cast<uint8_t>(c), static_cast<uint8_t>(end),
                                                 static_cast<uint8_t>(r), static_cast<uint8_t>(r)};
                }
                c = end + 1;
            }
        }
        table.count[g] = static_cast<int16_t>(count);
        table.litPixels[g] = static_cast<int16_t>(lit);
    }
    return table;
}

// Made when the library is loaded, from the constant font.
const BlockTable blockTable = MakeBlockTable();

int GlyphIndex(unsigned char code) {
    return static_cast<int>(GlyphForCode(code) - fontGlyphs[0]) / kGlyphRows;
}

// The last index from `from` up to `last` that a run starting at `from` can reach: the first cut
// seam on the way, or `last`.
int NextCut(uint32_t cuts, int from, int last) {
    const uint32_t ahead = (cuts >> from) & ((1u << (last - from)) - 1u);
    return ahead != 0 ? from + __builtin_ctz(ahead) : last;
}

// Whether a seam between the edges a and b (overlay units, over `span` pixels from `origin`) must
// be cut: the edges differ, and unknown pixels or a pixel centre lie within the margin of them.
bool MustCut(float a, float b, double origin, double span) {
    if (a == b) return false;
    if (!(span > 0.0)) return true;
    // Pixel centres sit at the integers of p.
    const double pa = origin + static_cast<double>(a) * span - kPixelCentre;
    const double pb = origin + static_cast<double>(b) * span - kPixelCentre;
    const double low = std::fmin(pa, pb) - kSeamMargin, high = std::fmax(pa, pb) + kSeamMargin;
    return !(std::floor(low) == std::floor(high));
}

}  // namespace

int32_t GlyphRectBound(unsigned char code) {
    return blockTable.litPixels[GlyphIndex(code)];
}

int32_t MostGlyphRects() {
    int32_t most = 0;
    for (int g = 0; g < kGlyphCount; ++g)
        most = blockTable.litPixels[g] > most ? blockTable.litPixels[g] : most;
    return most;
}

void AddGlyph(DrawList& list, unsigned char code, float x, float y, float size) {
    // A cell wholly left or right of the frame shows nothing; skipping it keeps a megabyte of
    // "Alert Text" from costing a megabyte of glyphs every frame.
    if (x > kFrameRight || x + size < kFrameLeft) return;
    const int g = GlyphIndex(code);
    const int count = blockTable.count[g];
    if (count == 0) return;

    // The edges of every font pixel, computed as a rectangle per pixel computes them.
    const float height = size * kGlyphHeightScale;
    const float pixelWidth = size * kPixelWidthScale;
    const float pixelHeight = height / kRowsPerGlyph;
    float left[kGlyphColumns], right[kGlyphColumns];
    for (int i = 0; i < kGlyphColumns; ++i) {
        left[i] = static_cast<float>(i) * pixelWidth + x;
        right[i] = left[i] + pixelWidth;
    }
    // Rows count from the top of the cell, overlay y grows upwards.
    float bottom[kGlyphRows], top[kGlyphRows];
    for (int r = 0; r < kGlyphRows; ++r) {
        bottom[r] = (height + y) - static_cast<float>(r + 1) * pixelHeight;
        top[r] = bottom[r] + pixelHeight;
    }

    // Bit i of each mask: blocks are cut at the seam after column i (row i).
    const DrawList::PixelGrid& grid = list.Grid();
    const double spanX = grid.Known() ? grid.width : 0.0;
    const double spanY = grid.Known() ? grid.height : 0.0;
    uint32_t columnCuts = 0;
    for (int i = 0; i + 1 < kGlyphColumns; ++i)
        columnCuts |= static_cast<uint32_t>(MustCut(right[i], left[i + 1], grid.left, spanX)) << i;
    uint32_t rowCuts = 0;
    for (int r = 0; r + 1 < kGlyphRows; ++r)
        rowCuts |= static_cast<uint32_t>(MustCut(bottom[r], top[r + 1], grid.bottom, spanY)) << r;

    // Written in place when the list surely has room, else gathered here and appended whole.
    OverlayVertex gathered[kGlyphColumns * kGlyphRows * DrawList::kRectVertices];
    OverlayVertex* room = list.Room(blockTable.litPixels[g] * DrawList::kRectVertices);
    OverlayVertex* out = room ? room : gathered;
    int32_t written = 0;
    const GlyphBlock* blocks = blockTable.blocks[g];
    for (int b = 0; b < count; ++b) {
        const GlyphBlock& block = blocks[b];
        for (int c = block.first; c <= block.last;) {
            const int cEnd = NextCut(columnCuts, c, block.last);
            for (int r = block.top; r <= block.bottom;) {
                const int rEnd = NextCut(rowCuts, r, block.bottom);
                // Two counter-clockwise triangles, as DrawList::AddRectCorners makes them.
                const float x0 = left[c], y0 = bottom[rEnd], x1 = right[cEnd], y1 = top[r];
                OverlayVertex* v = &out[written];
                v[0] = {x0, y0};
                v[1] = {x1, y0};
                v[2] = {x1, y1};
                v[3] = {x0, y0};
                v[4] = {x1, y1};
                v[5] = {x0, y1};
                written += DrawList::kRectVertices;
                r = rEnd + 1;
            }
            c = cEnd + 1;
        }
    }
    if (room) {
        list.Commit(PrimitiveKind::Triangles, written);
    } else {
        list.AddTriangles(gathered, written);
    }
}

void AddText(DrawList& list, const char* text, float x, float y, float size) {
    if (!text) return;
    const float advance = size * kAdvanceScale;
    const float boldOffset = size * kBoldOffsetScale;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        const unsigned char code = static_cast<unsigned char>(text[i]);
        const float xi = static_cast<float>(i) * advance + x;
        AddGlyph(list, code, xi, y, size);
        AddGlyph(list, code, xi + boldOffset, y, size);
    }
}

void AddTextCentered(DrawList& list, TextRef text, float cx, float y, float size) {
    if (!text.data) return;
    const float advance = size * kAdvanceScale;
    const float start = cx - (static_cast<float>(text.length) * advance) * kHalf;
    auto position = [&](size_t i) { return static_cast<float>(i) * advance + start; };
    // Only the glyphs whose cells reach into 0..1 can add anything.
    const size_t begin =
        FirstReached(text.length, [&](size_t i) { return position(i) + size >= kFrameLeft; });
    const size_t end =
        FirstReached(text.length, [&](size_t i) { return position(i) > kFrameRight; });
    for (size_t i = begin; i < end; ++i)
        AddGlyph(list, static_cast<unsigned char>(text.data[i]), position(i), y, size);
}
