// The overlay's layout: the banner with its headline, the ticker bar, the seal, the border and the
// captions, each a function that appends to a draw list from the frame's plain inputs, plus the
// text routines of the bitmap font. No GL in here; the submitter draws the list.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/frame_inputs.h"
#include "render/overlay/draw_list.h"
#include "render/overlay/overlay_texts.h"
#include "render/overlay/seal.h"

// Empties `list` and records the enabled blocks in their fixed order: banner (with headline),
// ticker, seal, border, captions.
void BuildOverlay(const OverlayInputs& inputs, DrawList& list);

// What RecordOverlay made of a frame. Anything but Recorded means the list overflowed, and the
// frame's overlay is then not to be drawn at all.
enum class OverlayRecord {
    Recorded,
    Overflowed,     // an overflow the caller has reported already
    FirstOverflow,  // the first since *reported was cleared: the caller reports it
};
OverlayRecord RecordOverlay(const OverlayInputs& inputs, DrawList& list, bool* reported);

// The blocks, each in the colours and widths it sets itself (see overlay_layout.cpp).
void AddBanner(const OverlayInputs& inputs, DrawList& list);
void AddHeadline(const OverlayInputs& inputs, DrawList& list);
void AddTicker(const OverlayInputs& inputs, DrawList& list);
void AddSeal(DrawList& list, float cx, float cy, float radius, float time);
void AddBorder(DrawList& list, float inset);
void AddCaptions(const OverlayInputs& inputs, DrawList& list);

// A circle outline of at most kMaxCircleSegments separate segments, starting at angle 0.
constexpr int32_t kMaxCircleSegments = 64;
void AddCircle(DrawList& list, float cx, float cy, float radius, int32_t segments);

// Text from the 16 x 24 bitmap font. A glyph's lit pixels become as few rectangles as draw the
// same pixels as one rectangle per pixel would (see text.cpp); a cell wholly outside x 0..1 adds
// nothing.
void AddGlyph(DrawList& list, unsigned char code, float x, float y, float size);
// Left-aligned, every glyph kBoldCopies times for faux bold; null adds nothing.
constexpr int32_t kBoldCopies = 2;
void AddText(DrawList& list, const char* text, float x, float y, float size);
// Centred on cx, one copy of each glyph.
void AddTextCentered(DrawList& list, TextRef text, float cx, float y, float size);
// The first i in [0, count) for which `reached(i)` holds, where it is false up to some index and
// true from there on. Glyph positions first + float(i) * advance never fall as i grows (rounding
// keeps order), so the glyphs a window lets through form one run of indices, found by bisection:
// a megabyte of text costs its visible part, not its length.
template <class Reached>
size_t FirstReached(size_t count, Reached reached) {
    size_t low = 0, high = count;
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (reached(middle)) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low;
}

// Rectangles one glyph of `code` adds at most: its lit pixels, when no two of them can be merged.
int32_t GlyphRectBound(unsigned char code);
// The largest GlyphRectBound over the font.
int32_t MostGlyphRects();

// The main line, or the built-in headline `headlineIndex` when `own` is empty.
TextRef HeadlineText(TextRef own, int32_t headlineIndex);
// The ticker message: `own`, or the built-in long message `messageIndex` (limited to the table).
TextRef TickerText(TextRef own, int32_t messageIndex);

// Sizes and advances of the scrolling and centred texts, in overlay units.
constexpr float kCrawlSize = 0.012f;
constexpr float kCrawlAdvance = 0.0102f;
constexpr float kHeadlineSize = 0.0425f;
constexpr float kHeadlineAdvance = 0.036125f;
constexpr float kTickerSize = 0.007f;
constexpr float kTickerAdvance = 0.00595f;
// A glyph is drawn only if its x lies strictly inside this window (scrolling texts) and its cell
// reaches into x 0..1 (all texts).
constexpr float kGlyphWindowLeft = -0.02f;
constexpr float kGlyphWindowRight = 1.02f;

// The most rectangles a glyph can cost: the lit pixels of the at sign, the fullest glyph of the
// font (MostGlyphRects() says so at run time; a test holds the two together).
constexpr int32_t kMostGlyphRects = 173;

// Glyph positions one advance apart that can lie in a window `width` wide, with one to spare for
// the rounding of positions that are sums of products.
constexpr int32_t GlyphsInWindow(float width, float advance) {
    return static_cast<int32_t>(width / advance) + 2;
}
// The width of the glyph window in which a cell of `size` also reaches into 0..1.
constexpr float ScrollWindow(float size) {
    return 1.0f - (-size > kGlyphWindowLeft ? -size : kGlyphWindowLeft);
}

// How many glyphs each text of the overlay can show at once, given the culling windows; a long
// text costs no more than this whatever its length.
struct GlyphBudget {
    int32_t crawl, headline, subLine, ticker, live, marks, seal, captions;
    constexpr int32_t Total() const {
        return crawl + headline + subLine + ticker + live + marks + seal + captions;
    }
};
// The banner's and the ticker's own texts: a "!" at either end of the banner and the ticker's
// "LIVE" tag, both in faux bold.
inline constexpr char kMarkText[] = "!";
constexpr int32_t kMarkCount = 2;
inline constexpr char kLiveText[] = "LIVE";
// Their filled rectangles (the band; the ticker bar and its label box) and their rules (above
// and below the band; above the ticker bar).
constexpr int32_t kBannerRects = 1, kTickerRects = 2;
constexpr int32_t kBannerRules = 2, kTickerRules = 1;

constexpr GlyphBudget kOverlayGlyphBudget = {
    GlyphsInWindow(ScrollWindow(kCrawlSize), kCrawlAdvance),
    2 * GlyphsInWindow(1.0f + kHeadlineSize, kHeadlineAdvance),  // the line and its overdraw
    LongestHeadline(),  // the sub-line, always a built-in headline
    GlyphsInWindow(ScrollWindow(kTickerSize), kTickerAdvance),
    kBoldCopies* static_cast<int32_t>(sizeof(kLiveText) - 1),
    kBoldCopies* kMarkCount* static_cast<int32_t>(sizeof(kMarkText) - 1),
    kSealLetters,
    kCaptionLetters,
};
// Vertices of everything but text, with every block on: the filled rectangles and the lines of
// the rules, the seal and the border, each line counted as the triangles it becomes where wide
// lines are drawn so.
constexpr int32_t kOverlayShapeVertices =
    (kBannerRects + kTickerRects) * DrawList::kRectVertices +
    (kBannerRules + kTickerRules + kSealLines + kBorderLines) * DrawList::kWideLineVertices;
// The most vertices one frame can record: every glyph of the budget at its most rectangles, plus
// the shapes.
constexpr size_t kOverlayVertexBound =
    static_cast<size_t>(kOverlayGlyphBudget.Total()) * kMostGlyphRects * DrawList::kRectVertices +
    kOverlayShapeVertices;
// The widest line the overlay draws, in pixels (the banner's rules and the border).
constexpr float kWidestOverlayLine = 2.0f;

// The most commands one frame can record: one per change of kind, colour or line width.
constexpr size_t kOverlayCommandBound = 4 /* banner: band, rules, crawl and headline, marks */ +
                                        4 /* ticker: bar, rule, message and box, "LIVE" */ +
                                        2 /* seal: lines, letters */ + 1 /* border */ +
                                        2 /* captions: one per colour */;
