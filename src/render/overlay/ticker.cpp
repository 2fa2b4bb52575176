// The ticker message along the bottom bar and its "LIVE" tag.
#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_texts.h"

namespace {

constexpr float kMessageSize = 0.007f;
constexpr float kMessageAdvance = 0.00595f;
constexpr float kMessageBaseline = 0.015f;
constexpr float kLabelBoxY = 0.005f;
constexpr float kLabelBoxWidth = 0.07f;
constexpr float kLabelBoxHeight = 0.045f;
const char kLiveText[] = "LIVE";
constexpr float kLiveX = 0.012f;
constexpr float kLiveY = 0.015f;
constexpr float kLiveSize = 0.009f;

}  // namespace

void ZanEBS::DrawTicker() {
    const AlertStyle& style = alertStyleTable[SelectAlertStyle(alertStyle)];
    const bool ownText = !tickerText.empty();
    int32_t message = style.messageIndex;
    if (message > kTickerMessageCount - 1) message = kTickerMessageCount - 1;
    if (message < 0) message = 0;
    const char* text = ownText ? tickerText.c_str() : tickerMessageTable[message];
    const size_t length = ownText ? tickerText.size() : std::char_traits<char>::length(text);

    // At scroll 0 the message starts at the right edge and moves left from there.
    DrawScrollingText(text, length, 1.0f - clock.tickerScroll, kMessageAdvance, kMessageBaseline,
                      kMessageSize);

    // Drawn after the message in the caller's colour, so it covers the message's left end.
    DrawRect(0.0f, kLabelBoxY, kLabelBoxWidth, kLabelBoxHeight);

    // The tag keeps the style's own colour whatever the hue shift.
    colorLocation = overlayShader.FindUniform("Color");
    SetColor(style.color[0], style.color[1], style.color[2], FrameIntensity());
    DrawText(kLiveText, kLiveX, kLiveY, kLiveSize);
}
