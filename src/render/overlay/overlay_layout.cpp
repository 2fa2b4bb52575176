// The overlay's blocks in drawing order, the banner and the captions, the scrolling text both
// crawls use, and the bounds that size the draw list.
#include "render/overlay/overlay_layout.h"

#include <cmath>
#include <cstring>

#include "render/overlay/overlay_texts.h"

namespace {

// Scrolling text: copies outside this window are skipped, glyphs outside the glyph window too.
constexpr float kCopyWindowLeft = -0.2f;
constexpr float kCopyWindowRight = 1.2f;
constexpr float kCopySpan = 2.0f;  // the copies cover at least this much width
constexpr int32_t kMinCopies = 2;
// A one-character ticker needs 338 copies; no real text gets near this, it only keeps the
// float-to-int conversion in range.
constexpr float kMaxCopies = 1048576.0f;

// Banner.
constexpr float kBandY = 0.82f;
constexpr float kBandHeight = 0.08f;
constexpr float kBandAlpha = 0.75f;
constexpr float kUpperRuleY = 0.9f;
constexpr float kBannerRuleWidth = 2.0f;
constexpr float kCrawlBaseline = 0.835f;
constexpr float kBlinkRate = 6.0f;
constexpr float kMarkLineWidth = 1.5f;
constexpr float kMarkSize = 0.015f;
constexpr float kMarkY = 0.88f;
constexpr float kLeftMarkX = 0.015f;
constexpr float kRightMarkX = 0.975f;

// Ticker bar.
constexpr float kTickerBarHeight = 0.055f;
constexpr float kTickerBarAlpha = 0.7f;
constexpr float kTickerRuleAlpha = 0.9f;
constexpr float kTickerTextAlpha = 0.9f;
constexpr float kThinLineWidth = 1.0f;

// Seal and border.
constexpr float kSealCentre = 0.5f;
constexpr float kSealRadius = 0.12f;
constexpr float kSealPulseRate = 0.8f;
constexpr float kSealAlpha = 0.35f;
constexpr float kSealLineWidth = 1.5f;
constexpr float kBorderPulseRate = 3.0f;
constexpr float kBorderAlpha = 0.4f;
constexpr float kBorderLineWidth = 2.0f;
constexpr float kBorderInset = 0.005f;
constexpr float kPulseHalf = 0.5f;  // sin * 0.5 + 0.5 runs from 0 to 1

// Captions: letters advance by a whole size, so they stand slightly apart.
constexpr float kCaptionSize = 0.008f;
constexpr float kCaptionY = 0.95f;
constexpr float kSystemCaptionX = 0.02f;
constexpr float kGovernmentCaptionX = 0.68f;
constexpr float kSystemCaptionAlpha = 0.8f;
constexpr float kGovernmentCaptionAlpha = 0.7f;

// 2 plus the number of whole copies of width `width` in two units. The quotient is checked before
// the conversion so that no width can make it undefined.
int32_t CopyCount(float width) {
    if (!(width > 0.0f)) return 0;
    const float quotient = -kCopySpan / width;
    if (!(quotient > -kMaxCopies)) return static_cast<int32_t>(kMaxCopies);
    return kMinCopies - static_cast<int32_t>(quotient);
}

}  // namespace

// Back-to-back copies of a text, the first starting at firstX, moving left as firstX falls. Whole
// copies and single glyphs outside the windows are culled before any glyph is expanded.
static void AddScrollingText(DrawList& list, TextRef text, float firstX, float advance,
                             float baseline, float size) {
    const float width = static_cast<float>(text.length) * advance;
    const int32_t copies = CopyCount(width);
    for (int32_t i = 0; i < copies; ++i) {
        const float copyX = static_cast<float>(i) * width + firstX;
        if (copyX > kCopyWindowRight) break;
        if (copyX + width < kCopyWindowLeft) continue;
        auto position = [&](size_t j) { return static_cast<float>(j) * advance + copyX; };
        // The glyphs inside the glyph window whose cells also reach into 0..1.
        const size_t begin = FirstReached(text.length, [&](size_t j) {
            const float x = position(j);
            return x > kGlyphWindowLeft && x + size >= 0.0f;
        });
        const size_t end = FirstReached(text.length, [&](size_t j) {
            const float x = position(j);
            return !(x < kGlyphWindowRight) || x > 1.0f;
        });
        for (size_t j = begin; j < end; ++j) {
            const float x = position(j);
            if (x > kGlyphWindowLeft && x < kGlyphWindowRight) {
                AddGlyph(list, static_cast<unsigned char>(text.data[j]), x, baseline, size);
            }
        }
    }
}

void BuildOverlay(const OverlayInputs& inputs, DrawList& list) {
    list.Clear();
    if (inputs.showBanner) AddBanner(inputs, list);
    if (inputs.showTicker) AddTicker(inputs, list);
    if (inputs.showSeal) {
        const float pulse = std::sin(inputs.effectTime * kSealPulseRate) * kPulseHalf + kPulseHalf;
        const float* c = inputs.alertColor;
        list.SetColor(c[0], c[1], c[2], pulse * (inputs.intensity * kSealAlpha));
        list.SetLineWidth(kSealLineWidth);
        AddSeal(list, kSealCentre, kSealCentre, kSealRadius, inputs.effectTime);
    }
    if (inputs.showBorder) {
        const float pulse =
            std::sin(inputs.effectTime * kBorderPulseRate) * kPulseHalf + kPulseHalf;
        const float* c = inputs.alertColor;
        list.SetColor(c[0], c[1], c[2], pulse * inputs.intensity * kBorderAlpha);
        list.SetLineWidth(kBorderLineWidth);
        AddBorder(list, kBorderInset);
    }
    // After the border, although "Show Labels" comes first among the parameters.
    if (inputs.showLabels) AddCaptions(inputs, list);
}

OverlayRecord RecordOverlay(const OverlayInputs& inputs, DrawList& list, bool* reported) {
    BuildOverlay(inputs, list);
    if (!list.Overflowed()) return OverlayRecord::Recorded;
    if (!reported || *reported) return OverlayRecord::Overflowed;
    *reported = true;
    return OverlayRecord::FirstOverflow;
}

void AddBanner(const OverlayInputs& inputs, DrawList& list) {
    const float alpha = inputs.intensity;
    const float* c = inputs.alertColor;
    list.SetColor(0.0f, 0.0f, 0.0f, alpha * kBandAlpha);
    list.AddRect(0.0f, kBandY, 1.0f, kBandHeight);

    list.SetColor(c[0], c[1], c[2], alpha);
    list.SetLineWidth(kBannerRuleWidth);
    list.AddLine(0.0f, kBandY, 1.0f, kBandY);
    list.AddLine(0.0f, kUpperRuleY, 1.0f, kUpperRuleY);

    AddScrollingText(list, TextRef{bannerCrawlText, std::strlen(bannerCrawlText)},
                     -inputs.bannerScroll, kCrawlAdvance, kCrawlBaseline, kCrawlSize);

    list.SetColor(c[0], c[1], c[2], alpha);
    AddHeadline(inputs, list);

    // A sine of exactly 0 counts as off.
    const float blink = std::sin(inputs.effectTime * kBlinkRate) > 0.0f ? 1.0f : 0.0f;
    list.SetColor(c[0], c[1], c[2], blink * alpha);
    list.SetLineWidth(kMarkLineWidth);
    AddText(list, kMarkText, kLeftMarkX, kMarkY, kMarkSize);
    AddText(list, kMarkText, kRightMarkX, kMarkY, kMarkSize);
}

void AddTicker(const OverlayInputs& inputs, DrawList& list) {
    const float alpha = inputs.intensity;
    const float* c = inputs.alertColor;
    list.SetColor(0.0f, 0.0f, 0.0f, alpha * kTickerBarAlpha);
    list.AddRect(0.0f, 0.0f, 1.0f, kTickerBarHeight);
    list.SetColor(c[0], c[1], c[2], alpha * kTickerRuleAlpha);
    list.SetLineWidth(kThinLineWidth);
    list.AddLine(0.0f, kTickerBarHeight, 1.0f, kTickerBarHeight);
    list.SetColor(1.0f, 1.0f, 1.0f, alpha * kTickerTextAlpha);

    constexpr float kMessageBaseline = 0.015f;
    constexpr float kLabelBoxY = 0.005f;
    constexpr float kLabelBoxWidth = 0.07f;
    constexpr float kLabelBoxHeight = 0.045f;
    constexpr float kLiveX = 0.012f;
    constexpr float kLiveY = 0.015f;
    constexpr float kLiveSize = 0.009f;
    // At scroll 0 the message starts at the right edge and moves left from there.
    AddScrollingText(list, inputs.ticker, 1.0f - inputs.tickerScroll, kTickerAdvance,
                     kMessageBaseline, kTickerSize);
    // Drawn after the message in the same colour, so it covers the message's left end.
    list.AddRect(0.0f, kLabelBoxY, kLabelBoxWidth, kLabelBoxHeight);
    // The tag keeps the style's own colour whatever the hue shift.
    const float* s = inputs.styleColor;
    list.SetColor(s[0], s[1], s[2], alpha);
    AddText(list, kLiveText, kLiveX, kLiveY, kLiveSize);
}

void AddCaptions(const OverlayInputs& inputs, DrawList& list) {
    const float alpha = inputs.intensity;
    const float* c = inputs.alertColor;
    list.SetColor(1.0f, 1.0f, 1.0f, alpha * kSystemCaptionAlpha);
    list.SetLineWidth(kThinLineWidth);
    for (size_t k = 0; kSystemCaption[k] != '\0'; ++k) {
        AddGlyph(list, static_cast<unsigned char>(kSystemCaption[k]),
                 static_cast<float>(k) * kCaptionSize + kSystemCaptionX, kCaptionY, kCaptionSize);
    }
    list.SetColor(c[0], c[1], c[2], alpha * kGovernmentCaptionAlpha);
    for (size_t k = 0; kGovernmentCaption[k] != '\0'; ++k) {
        AddGlyph(list, static_cast<unsigned char>(kGovernmentCaption[k]),
                 static_cast<float>(k) * kCaptionSize + kGovernmentCaptionX, kCaptionY,
                 kCaptionSize);
    }
}

TextRef TickerText(TextRef own, int32_t messageIndex) {
    if (own.length > 0) return own;
    int32_t message = messageIndex;
    if (message > kTickerMessageCount - 1) message = kTickerMessageCount - 1;
    if (message < 0) message = 0;
    const char* text = tickerMessageTable[message];
    return TextRef{text, std::strlen(text)};
}
