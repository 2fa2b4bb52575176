// The effect's GL lifecycle and its frame: the parameters and the clock turned into the plain
// inputs of the two passes, then the processing pass and the overlay drawn from them.
#include "kit/log.h"
#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_layout.h"
#include "render/overlay/overlay_texts.h"

// The clock steps its headline index through kHeadlineCount values and the overlay shows entry
// index % kHeadlineTableSize: with the two apart, some headlines would never show or repeat.
static_assert(kHeadlineCount == kHeadlineTableSize, "one clock headline per table entry");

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
                                             const AlertStyle& style, const ClockStep& step) const {
    ProcessingInputs in;
    const float level = FrameIntensity();
    in.inputTextureUnit = kInputTextureUnit;
    in.maxUV[0] = static_cast<float>(texture.Width) / static_cast<float>(texture.HardwareWidth);
    in.maxUV[1] = static_cast<float>(texture.Height) / static_cast<float>(texture.HardwareHeight);
    in.time = step.effectTime;
    in.alertLevel = level;
    in.showColorBars = OnOff(style.showColorBars);
    in.colorBarStyle = static_cast<int>(style.colorBarStyle);
    in.staticAmount = level * kStaticBaseLevel;
    in.staticBurst = step.burstNow * level;
    in.flashPhase = clock.flashPhase;
    in.alertFlashRate = params.flashSpeed;
    in.blendWithInput = kBlendWithInput;
    in.glitchAmount = params.glitchAmount;
    in.warnStripes = OnOff(style.warnStripes) * level;
    AlertColor(style, in.alertColor);
    const PixelRect viewport = HostViewport();
    in.viewportRows[0] = static_cast<float>(viewport.y);
    in.viewportRows[1] = static_cast<float>(viewport.height);
    const ffgl::FFGLViewportStruct& output = currentViewport;
    in.pictureFillsOutput = texture.Width == texture.HardwareWidth &&
                            texture.Height == texture.HardwareHeight &&
                            output.width == texture.Width && output.height == texture.Height;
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

PixelRect ZanEBS::HostViewport() const {
    // Sizes beyond the int range are no viewport a GL context has.
    constexpr uint32_t kLargest = 1u << 30;
    const ffgl::FFGLViewportStruct& v = currentViewport;
    if (v.x > kLargest || v.y > kLargest || v.width > kLargest || v.height > kLargest) return {};
    return PixelRect{static_cast<int32_t>(v.x), static_cast<int32_t>(v.y),
                     static_cast<int32_t>(v.width), static_cast<int32_t>(v.height)};
}

FFResult ZanEBS::RenderFrame(const ffgl::ProcessOpenGLStruct* frame) {
    // Nothing may change before the input is known to be usable: a rejected frame leaves the
    // clock where it was.
    const ffgl::FFGLTextureStruct* texture = UsableInput(frame);
    if (!texture) return ffgl::kFail;

    const ClockStep step = AdvanceClocks();
    const AlertStyle& style = alertStyleTable[SelectAlertStyle(params.alertStyle)];
    processing.Draw(frame->HostFBO, texture->Handle, ProcessingInputsFor(*texture, style, step));

    // Only an instance whose InitGL succeeded has something to draw the overlay with.
    if (!(FrameIntensity() > kOverlayGate) || !overlay.IsReady()) return ffgl::kSuccess;
    // In pixels of the viewport the host gave at instantiation or its last resize.
    overlayList.DrawWideLinesAsTriangles(
        wideLinesAsTriangles ? static_cast<float>(currentViewport.width) : 0.0f,
        wideLinesAsTriangles ? static_cast<float>(currentViewport.height) : 0.0f);
    const PixelRect grid = HostViewport();
    overlayList.SetPixelGrid(grid.x, grid.y, grid.width, grid.height);
    switch (RecordOverlay(OverlayInputsFor(style, step), overlayList, &overlayOverflowReported)) {
        case OverlayRecord::Recorded:
            overlay.Submit(overlayList, grid);
            break;
        case OverlayRecord::FirstOverflow:
            LogToHost("ZanEBS: overlay draw list full, overlay skipped");
            break;
        case OverlayRecord::Overflowed:
            break;
    }
    return ffgl::kSuccess;
}
