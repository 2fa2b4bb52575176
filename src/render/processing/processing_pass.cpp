#include "render/processing/processing_pass.h"

#include "kit/scoped_bindings.h"
#include "render/processing/processing_shader.h"

namespace {

const char* const kUniformNames[] = {
    "InputTexture",   "MaxUV",        "Time",        "AlertLevel", "ShowColorBars",
    "ColorBarStyle",  "StaticAmount", "StaticBurst", "FlashPhase", "AlertFlashRate",
    "BlendWithInput", "GlitchAmount", "WarnStripes", "AlertColor",
};

}  // namespace

bool ProcessingPass::BuildProgram() {
    static_assert(sizeof kUniformNames / sizeof kUniformNames[0] == kUniformCount,
                  "one name per uniform");
    if (!program.Build(kProcessingVertexSource, kProcessingFragmentSource)) return false;
    for (int u = 0; u < kUniformCount; ++u)
        locations[u] = program.FindUniform(kUniformNames[u]);
    return true;
}

bool ProcessingPass::CreateQuad() {
    return quad.Initialise(false);
}

void ProcessingPass::Release() {
    program.Release();
    quad.Release();
    for (GLint& location : locations)
        location = -1;
}

void ProcessingPass::Draw(GLuint hostFramebuffer, GLuint inputTexture,
                          const ProcessingInputs& in) const {
    // The host's framebuffer stays bound for the overlay pass and for the host.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);

    // Declared in binding order, so they are undone in reverse: texture, unit, program.
    ffglex::ScopedShaderBinding shaderBinding(program.GetGLID());
    ffglex::ScopedActiveTextureUnit unitBinding(GL_TEXTURE0 + in.inputTextureUnit);
    ffglex::Scoped2DTextureBinding textureBinding(inputTexture);

    glUniform1i(locations[kInputTexture], in.inputTextureUnit);
    glUniform2f(locations[kMaxUV], in.maxUV[0], in.maxUV[1]);
    glUniform1f(locations[kTime], in.time);
    glUniform1f(locations[kAlertLevel], in.alertLevel);
    glUniform1f(locations[kShowColorBars], in.showColorBars);
    glUniform1i(locations[kColorBarStyle], in.colorBarStyle);
    glUniform1f(locations[kStaticAmount], in.staticAmount);
    glUniform1f(locations[kStaticBurst], in.staticBurst);
    glUniform1f(locations[kFlashPhase], in.flashPhase);
    glUniform1f(locations[kAlertFlashRate], in.alertFlashRate);
    glUniform1f(locations[kBlendWithInput], in.blendWithInput);
    glUniform1f(locations[kGlitchAmount], in.glitchAmount);
    glUniform1f(locations[kWarnStripes], in.warnStripes);
    glUniform3f(locations[kAlertColor], in.alertColor[0], in.alertColor[1], in.alertColor[2]);

    quad.Draw();
}
