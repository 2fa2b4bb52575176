#include "kit/scoped_bindings.h"
#include "plugin/zan_ebs.h"

namespace {

constexpr int kInputTextureUnit = 0;
constexpr float kStaticBaseLevel = 0.05f;  // steady static, times "Intensity"
constexpr float kBlendWithInput = 0.3f;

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

}  // namespace

FFResult ZanEBS::RenderFrame(const ffgl::ProcessOpenGLStruct* frame) {
    // Nothing may change before the input is known to be usable: a rejected frame leaves the
    // clock where it was.
    const ffgl::FFGLTextureStruct* texture = UsableInput(frame);
    if (!texture) return ffgl::kFail;

    const ClockStep step = AdvanceClocks();
    const AlertStyle& style = alertStyleTable[SelectAlertStyle(alertStyle)];
    RenderProcessingPass(*texture, frame->HostFBO, style, step);
    // The overlay pass gates itself on "Intensity".
    RenderOverlayPass(step.effectTime);
    return ffgl::kSuccess;
}

void ZanEBS::RenderProcessingPass(const ffgl::FFGLTextureStruct& texture, GLuint hostFbo,
                                  const AlertStyle& style, const ClockStep& step) {
    // The host's framebuffer stays bound for the overlay pass and for the host.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFbo);

    // Declared in binding order, so they are undone in reverse: texture, unit, program.
    ffglex::ScopedShaderBinding shaderBinding(processingShader.GetGLID());
    ffglex::ScopedActiveTextureUnit unitBinding(GL_TEXTURE0 + kInputTextureUnit);
    ffglex::Scoped2DTextureBinding textureBinding(texture.Handle);

    const float maxU =
        static_cast<float>(texture.Width) / static_cast<float>(texture.HardwareWidth);
    const float maxV =
        static_cast<float>(texture.Height) / static_cast<float>(texture.HardwareHeight);

    processingShader.Set("InputTexture", kInputTextureUnit);
    processingShader.Set("MaxUV", maxU, maxV);
    processingShader.Set("Time", step.effectTime);
    const float level = FrameIntensity();
    processingShader.Set("AlertLevel", level);
    processingShader.Set("ShowColorBars", OnOff(style.showColorBars));
    processingShader.Set("ColorBarStyle", static_cast<int>(style.colorBarStyle));
    processingShader.Set("StaticAmount", level * kStaticBaseLevel);
    processingShader.Set("StaticBurst", step.burstNow * level);
    processingShader.Set("FlashPhase", clock.flashPhase);
    processingShader.Set("AlertFlashRate", flashSpeed);
    processingShader.Set("BlendWithInput", kBlendWithInput);
    processingShader.Set("GlitchAmount", glitchAmount);
    processingShader.Set("WarnStripes", OnOff(style.warnStripes) * level);
    float color[3];
    AlertColor(style, color);
    processingShader.Set("AlertColor", color[0], color[1], color[2]);

    screenQuad.Draw();
}
