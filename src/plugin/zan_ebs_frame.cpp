// The effect's GL lifecycle and its frame: the parameters and the clock turned into the plain
// inputs of the two passes, then the processing pass and the overlay drawn from them.
#include "kit/gl.h"
#include "kit/log.h"
#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_layout.h"
#include "render/overlay/overlay_texts.h"

// The clock steps its headline index through kHeadlineCount values and the overlay shows entry
// index % kHeadlineTableSize: with the two apart, some headlines would never show or repeat.
static_assert(kHeadlineCount == kHeadlineTableSize, "one clock headline per table entry");

// TickerText would quietly show the last message for a style whose own is missing.
constexpr bool EveryStyleHasItsMessage() {
    for (const AlertStyle& style : alertStyleTable)
        if (style.messageIndex < 0 || style.messageIndex >= kTickerMessageCount) return false;
    return true;
}
static_assert(EveryStyleHasItsMessage(), "each style's message is in tickerMessageTable");

namespace {

constexpr int kInputTextureUnit = 0;
constexpr float kStaticBaseLevel = 0.05f;  // steady static, times "Intensity"
constexpr float kBlendWithInput = 0.3f;
constexpr float kOverlayGate = 0.01f;  // "Intensity" at or below this draws no overlay
constexpr float kSwitchOn = 0.5f;

// The first input texture record, or null when the frame cannot be drawn. A zero hardware size
// would make MaxUV infinite or NaN, so such a record counts as missing.
const ffgl::FFGLTextureStruct* UsableInput(const ffgl::ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures < 1 || !frame->inputTextures) return nullptr;
    const ffgl::FFGLTextureStruct* texture = frame->inputTextures[0];
    if (!texture || texture->HardwareWidth == 0 || texture->HardwareHeight == 0) return nullptr;
    return texture;
}

float OnOff(bool on) {
    return on ? 1.0f : 0.0f;
}

bool IsOn(float value) {
    return value >= kSwitchOn;
}

TextRef RefTo(const std::string& text) {
    return TextRef{text.c_str(), text.size()};
}

// The viewport the host has set for this frame. It may differ from the one it gave at
// instantiation or its last resize (one instance drawn into a preview and an output, a late
// resize), so it is asked for every frame; drivers answer it from their own record of the state.
PixelRect ViewportInForce() {
    GLint v[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, v);
    return PixelRect{v[0], v[1], v[2], v[3]};
}

bool IsEmpty(const PixelRect& r) {
    return r.width <= 0 || r.height <= 0;
}

}  // namespace

FFResult ZanEBS::InitGL(const ffgl::FFGLViewportStruct* viewport) {
    LogToHost("ZanEBS: InitGL starting...");

    // A failed build has already deleted what it made; ReleaseGL frees whatever came before.
    if (!processing.BuildProgram()) {
        LogToHost("ZanEBS: FAILED to compile processing shader!");
        return ffgl::kFail;
    }
    if (!overlay.BuildProgram()) {
        LogToHost("ZanEBS: FAILED to compile overlay shader!");
        return ffgl::kFail;
    }
    LogToHost("ZanEBS: Shaders compiled OK");

    if (!processing.CreateQuad()) {
        LogToHost("ZanEBS: FAILED to init quad!");
        return ffgl::kFail;
    }

    // Room for the largest overlay the culling lets through, in memory and in the buffer, so no
    // frame allocates. Without the memory every overlay is refused (and logged once).
    overlayList.Reserve(kOverlayVertexBound, kOverlayCommandBound);
    overlayOverflowReported = false;
    overlay.CreateBuffers(overlayList.VertexCapacity());
    // Asked once here, not per frame: where wide lines cannot be drawn they become triangles.
    wideLinesAsTriangles = !OverlaySubmitter::ContextDrawsLinesOf(kWidestOverlayLine);

    LogToHost("ZanEBS: InitGL SUCCESS (v2.0 simplified)");
    if (viewport) currentViewport = *viewport;
    return ffgl::kSuccess;
}

FFResult ZanEBS::ReleaseGL() {
    processing.Release();
    overlay.Release();
    return ffgl::kSuccess;
}

ProcessingInputs ZanEBS::ProcessingInputsFor(const ffgl::FFGLTextureStruct& texture,
                                             const AlertStyle& style, const ClockStep& step,
                                             const PixelRect& viewport) const {
    ProcessingInputs in;
    const float level = FrameIntensity();
    in.inputTextureUnit = kInputTextureUnit;
    in.maxUV[0] = static_cast<float>(texture.Width) / static_cast<float>(texture.HardwareWidth);
    in.maxUV[1] = static_cast<float>(texture.Height) / static_cast<float>(texture.HardwareHeight);
    in.time = step.effectTime;
    in.alertLevel = level;
    in.showColorBars = OnOff(style.showColorBars);
    in.colorBarStyle = ColorBarStyleOf(style.colorBarStyle);
    in.staticAmount = level * kStaticBaseLevel;
    in.staticBurst = step.burstNow * level;
    in.flashPhase = clock.flashPhase;
    in.alertFlashRate = params.flashSpeed;
    in.blendWithInput = kBlendWithInput;
    in.glitchAmount = params.glitchAmount;
    in.warnStripes = OnOff(style.warnStripes) * level;
    AlertColor(style, in.alertColor);
    in.viewportRows[0] = static_cast<float>(viewport.y);
    in.viewportRows[1] = static_cast<float>(viewport.height);
    in.pictureFillsOutput = !IsEmpty(viewport) && texture.Width == texture.HardwareWidth &&
                            texture.Height == texture.HardwareHeight &&
                            static_cast<uint32_t>(viewport.width) == texture.Width &&
                            static_cast<uint32_t>(viewport.height) == texture.Height;
    return in;
}

OverlayInputs ZanEBS::OverlayInputsFor(const AlertStyle& style, const ClockStep& step) const {
    OverlayInputs in;
    in.intensity = FrameIntensity();
    in.effectTime = step.effectTime;
    AlertColor(style, in.alertColor);
    for (int i = 0; i < 3; ++i)
        in.styleColor[i] = style.color[i];
    in.bannerScroll = clock.bannerScroll;
    in.tickerScroll = clock.tickerScroll;
    in.headlineIndex = clock.headlineIndex;
    in.headlinePhase = clock.headlinePhase;
    in.showBanner = IsOn(params.showBanner);
    in.showTicker = IsOn(params.showTicker);
    in.showSeal = IsOn(params.showSeal);
    in.showBorder = IsOn(params.showBorder);
    in.showLabels = IsOn(params.showLabels);
    in.headline = HeadlineText(RefTo(params.alertText), clock.headlineIndex);
    in.ticker = TickerText(RefTo(params.tickerText), style.messageIndex);
    return in;
}

FFResult ZanEBS::RenderFrame(const ffgl::ProcessOpenGLStruct* frame) {
    // Nothing may change before the input is known to be usable: a rejected frame leaves the
    // clock where it was.
    const ffgl::FFGLTextureStruct* texture = UsableInput(frame);
    if (!texture) return ffgl::kFail;

    const ClockStep step = AdvanceClocks();
    const AlertStyle& style = alertStyleTable[SelectAlertStyle(params.alertStyle)];
    // Everything that depends on the output's pixels follows this, never the viewport record the
    // kit keeps from instantiation and resizes.
    const PixelRect viewport = ViewportInForce();
    processing.Draw(frame->HostFBO, texture->Handle,
                    ProcessingInputsFor(*texture, style, step, viewport));

    // Only an instance whose InitGL succeeded has something to draw the overlay with, and an
    // empty viewport has no pixel for it.
    if (!(FrameIntensity() > kOverlayGate) || !overlay.IsReady() || IsEmpty(viewport))
        return ffgl::kSuccess;
    overlayList.DrawWideLinesAsTriangles(
        wideLinesAsTriangles ? static_cast<float>(viewport.width) : 0.0f,
        wideLinesAsTriangles ? static_cast<float>(viewport.height) : 0.0f);
    overlayList.SetPixelGrid(viewport.x, viewport.y, viewport.width, viewport.height);
    switch (RecordOverlay(OverlayInputsFor(style, step), overlayList, &overlayOverflowReported)) {
        case OverlayRecord::Recorded:
            overlay.Submit(overlayList, viewport);
            break;
        case OverlayRecord::FirstOverflow:
            LogToHost("ZanEBS: overlay draw list full, overlay skipped");
            break;
        case OverlayRecord::Overflowed:
            break;
    }
    return ffgl::kSuccess;
}
