#include "render/processing/processing_pass.h"

#include <string>

#include "kit/scoped_bindings.h"
#include "render/processing/processing_shader.h"

namespace {

const char* const kUniformNames[] = {
    "InputTexture",   "MaxUV",        "Time",        "AlertLevel", "ShowColorBars",
    "ColorBarStyle",  "StaticAmount", "StaticBurst", "FlashPhase", "AlertFlashRate",
    "BlendWithInput", "GlitchAmount", "WarnStripes", "AlertColor", "ViewportRows",
};

#if defined(ZANEBS_TEST_FULL_PROGRAM_ONLY)
// Test-only build: every frame through the whole program, to compare the others' frames with.
constexpr bool kFullProgramOnly = true;
#else
constexpr bool kFullProgramOnly = false;
#endif
constexpr int kFullProgram = kProcessingVariantCount - 1;

}  // namespace

bool ProcessingPass::BuildProgram() {
    static_assert(sizeof kUniformNames / sizeof kUniformNames[0] == kUniformCount,
                  "one name per uniform");
    specialised = !kFullProgramOnly &&
                  SpecialisedProgramsPay(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    const std::string prelude = ProcessingPrelude();
    const std::string vertex = WithLines(kProcessingVertexSource, prelude);
    for (int v = 0; v < kProcessingVariantCount; ++v) {
        if (!specialised && v != kFullProgram) continue;
        Program& p = programs[v];
        const std::string fragment =
            WithLines(kProcessingFragmentSource, prelude + ProgramSwitches(kProcessingVariants[v]));
        if (!p.program.Build(vertex.c_str(), fragment.c_str())) {
            Release();
            return false;
        }
        for (int u = 0; u < kUniformCount; ++u)
            p.locations[u] = p.program.FindUniform(kUniformNames[u]);
    }
    return true;
}

bool ProcessingPass::CreateQuad() {
    return quad.Initialise(false);
}

void ProcessingPass::Release() {
    for (Program& p : programs) {
        p.program.Release();
        for (GLint& location : p.locations)
            location = -1;
    }
    quad.Release();
    specialised = false;
}

int ProcessingPass::ProgramFor(const ProcessingInputs& in) const {
    return specialised ? VariantFor(FrameFacts(in)) : kFullProgram;
}

void ProcessingPass::Draw(GLuint hostFramebuffer, GLuint inputTexture,
                          const ProcessingInputs& in) const {
    // The host's framebuffer stays bound for the overlay pass and for the host.
    glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);

    const Program& p = programs[ProgramFor(in)];
    const GLint* locations = p.locations;
    // Declared in binding order, so they are undone in reverse: texture, unit, program.
    ffglex::ScopedShaderBinding shaderBinding(p.program.GetGLID());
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
    glUniform2f(locations[kViewportRows], in.viewportRows[0], in.viewportRows[1]);

    quad.Draw();
}
