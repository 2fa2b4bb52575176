// The overlay pass: flat-colour graphics blended over the processed frame. It sets up blending,
// the overlay program and vertex array once, draws the enabled blocks in a fixed order (banner
// with headline, ticker, seal, border, captions) and hands the context back in its default state.
#include <cmath>
#include <cstring>

#include "kit/scoped_bindings.h"
#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_texts.h"

namespace {

constexpr float kOverlayGate = 0.01f;  // "Intensity" at or below this draws no overlay
constexpr float kSwitchOn = 0.5f;

// Scrolling text: copies outside this window are skipped, glyphs outside the glyph window too.
constexpr float kCopyWindowLeft = -0.2f;
constexpr float kCopyWindowRight = 1.2f;
constexpr float kGlyphWindowLeft = -0.02f;
constexpr float kGlyphWindowRight = 1.02f;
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
constexpr float kCrawlSize = 0.012f;
constexpr float kCrawlAdvance = 0.0102f;
constexpr float kCrawlBaseline = 0.835f;
constexpr float kBlinkRate = 6.0f;
constexpr float kMarkLineWidth = 1.5f;
constexpr float kMarkSize = 0.015f;
constexpr float kMarkY = 0.88f;
constexpr float kLeftMarkX = 0.015f;
constexpr float kRightMarkX = 0.975f;
const char kMarkText[] = "!";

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

bool IsOn(float value) {
    return value >= kSwitchOn;
}

// 2 plus the number of whole copies of width `width` in two units. The quotient is checked before
// the conversion so that no width can make it undefined.
int32_t CopyCount(float width) {
    if (!(width > 0.0f)) return 0;
    const float quotient = -kCopySpan / width;
    if (!(quotient > -kMaxCopies)) return static_cast<int32_t>(kMaxCopies);
    return kMinCopies - static_cast<int32_t>(quotient);
}

// The host's default blend state is blending off with ONE, ZERO; the pass blends with the
// colour's alpha in between. The output's own alpha is left at the 1 the processing pass wrote:
// blended with the same factors it would hand the host a partly transparent frame wherever a
// translucent element lies.
class ScopedAlphaBlend {
  public:
    ScopedAlphaBlend() {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    ~ScopedAlphaBlend() { EndScope(); }
    ScopedAlphaBlend(const ScopedAlphaBlend&) = delete;
    ScopedAlphaBlend& operator=(const ScopedAlphaBlend&) = delete;

    void EndScope() {
        if (!active) return;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ZERO);
        active = false;
    }

  private:
    bool active = true;
};

}  // namespace

void ZanEBS::RenderOverlayPass(float effectTime) {
    if (!(FrameIntensity() > kOverlayGate)) return;
    // Only an instance whose InitGL succeeded has something to draw with.
    if (overlayShader.GetGLID() == 0 || overlayVao == 0 || overlayVbo == 0) return;
    const float alpha = FrameIntensity();

    ScopedAlphaBlend blend;
    ffglex::ScopedShaderBinding program(overlayShader.GetGLID());
    colorLocation = overlayShader.FindUniform("Color");
    ffglex::ScopedVAOBinding vertexArray(overlayVao);
    // The primitives leave overlayVbo bound; this hands the array buffer back as 0.
    ffglex::ScopedVBOBinding arrayBuffer(overlayVbo);
    float color[3];
    AlertColor(alertStyleTable[SelectAlertStyle(alertStyle)], color);

    if (IsOn(showBanner)) DrawBanner(color, effectTime);

    if (IsOn(showTicker)) {
        SetColor(0.0f, 0.0f, 0.0f, alpha * kTickerBarAlpha);
        DrawRect(0.0f, 0.0f, 1.0f, kTickerBarHeight);
        SetColor(color[0], color[1], color[2], alpha * kTickerRuleAlpha);
        glLineWidth(kThinLineWidth);
        DrawLine(0.0f, kTickerBarHeight, 1.0f, kTickerBarHeight);
        SetColor(1.0f, 1.0f, 1.0f, alpha * kTickerTextAlpha);
        DrawTicker();
    }

    if (IsOn(showSeal)) {
        const float pulse = std::sin(effectTime * kSealPulseRate) * kPulseHalf + kPulseHalf;
        SetColor(color[0], color[1], color[2], pulse * (alpha * kSealAlpha));
        glLineWidth(kSealLineWidth);
        DrawSeal(kSealCentre, kSealCentre, kSealRadius, effectTime);
    }

    if (IsOn(showBorder)) {
        const float pulse = std::sin(effectTime * kBorderPulseRate) * kPulseHalf + kPulseHalf;
        SetColor(color[0], color[1], color[2], pulse * alpha * kBorderAlpha);
        glLineWidth(kBorderLineWidth);
        DrawBorder(kBorderInset);
    }

    // After the border, although "Show Labels" comes first among the parameters.
    if (IsOn(showLabels)) DrawCaptions(color);

    vertexArray.EndScope();
    blend.EndScope();
    glLineWidth(kThinLineWidth);
    program.EndScope();
    arrayBuffer.EndScope();
}

void ZanEBS::DrawBanner(const float color[3], float effectTime) {
    const float alpha = FrameIntensity();
    SetColor(0.0f, 0.0f, 0.0f, alpha * kBandAlpha);
    DrawRect(0.0f, kBandY, 1.0f, kBandHeight);

    SetColor(color[0], color[1], color[2], alpha);
    glLineWidth(kBannerRuleWidth);
    DrawLine(0.0f, kBandY, 1.0f, kBandY);
    DrawLine(0.0f, kUpperRuleY, 1.0f, kUpperRuleY);

    DrawScrollingText(bannerCrawlText, std::strlen(bannerCrawlText), -clock.bannerScroll,
                      kCrawlAdvance, kCrawlBaseline, kCrawlSize);

    SetColor(color[0], color[1], color[2], alpha);
    DrawHeadline();

    // A sine of exactly 0 counts as off.
    const float blink = std::sin(effectTime * kBlinkRate) > 0.0f ? 1.0f : 0.0f;
    SetColor(color[0], color[1], color[2], blink * alpha);
    glLineWidth(kMarkLineWidth);
    DrawText(kMarkText, kLeftMarkX, kMarkY, kMarkSize);
    DrawText(kMarkText, kRightMarkX, kMarkY, kMarkSize);
}

void ZanEBS::DrawCaptions(const float color[3]) {
    const float alpha = FrameIntensity();
    // No batch: every lit pixel of the captions is its own draw.
    SetColor(1.0f, 1.0f, 1.0f, alpha * kSystemCaptionAlpha);
    glLineWidth(kThinLineWidth);
    for (size_t k = 0; kSystemCaption[k] != '\0'; ++k) {
        DrawGlyph(static_cast<unsigned char>(kSystemCaption[k]),
                  static_cast<float>(k) * kCaptionSize + kSystemCaptionX, kCaptionY, kCaptionSize);
    }
    SetColor(color[0], color[1], color[2], alpha * kGovernmentCaptionAlpha);
    for (size_t k = 0; kGovernmentCaption[k] != '\0'; ++k) {
        DrawGlyph(static_cast<unsigned char>(kGovernmentCaption[k]),
                  static_cast<float>(k) * kCaptionSize + kGovernmentCaptionX, kCaptionY,
                  kCaptionSize);
    }
}

// Back-to-back copies of a text, the first starting at firstX, moving left as firstX falls. Whole
// copies and single glyphs outside the windows are culled before any glyph is expanded.
void ZanEBS::DrawScrollingText(const char* text, size_t length, float firstX, float advance,
                               float baseline, float size) {
    const float width = static_cast<float>(length) * advance;
    BeginBatch();
    const int32_t copies = CopyCount(width);
    for (int32_t i = 0; i < copies; ++i) {
        const float copyX = static_cast<float>(i) * width + firstX;
        if (copyX > kCopyWindowRight) break;
        if (copyX + width < kCopyWindowLeft) continue;
        for (size_t j = 0; j < length; ++j) {
            const float x = static_cast<float>(j) * advance + copyX;
            if (x > kGlyphWindowLeft && x < kGlyphWindowRight) {
                DrawGlyph(static_cast<unsigned char>(text[j]), x, baseline, size);
            }
        }
    }
    FlushBatch();
}
