#include "kit/log.h"
#include "kit/scoped_bindings.h"
#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_shader.h"
#include "render/processing/processing_shader.h"

namespace {

constexpr GLuint kOverlayPositionAttribute = 0;
constexpr GLint kOverlayPositionComponents = 2;  // x, y in overlay space

}  // namespace

FFResult ZanEBS::InitGL(const ffgl::FFGLViewportStruct* viewport) {
    LogToHost("ZanEBS: InitGL starting...");

    // A failed build has already deleted what it made; ReleaseGL frees whatever came before.
    if (!processingShader.Build(kProcessingVertexSource, kProcessingFragmentSource)) {
        LogToHost("ZanEBS: FAILED to compile processing shader!");
        return ffgl::kFail;
    }
    if (!overlayShader.Build(kOverlayVertexSource, kOverlayFragmentSource)) {
        LogToHost("ZanEBS: FAILED to compile overlay shader!");
        return ffgl::kFail;
    }
    LogToHost("ZanEBS: Shaders compiled OK");

    if (!screenQuad.Initialise(false)) {
        LogToHost("ZanEBS: FAILED to init quad!");
        return ffgl::kFail;
    }

    glGenVertexArrays(1, &overlayVao);
    glGenBuffers(1, &overlayVbo);
    {
        ffglex::ScopedVAOBinding vaoBinding(overlayVao);
        ffglex::ScopedVBOBinding vboBinding(overlayVbo);
        // Sized once for the largest batch; the overlay pass refills it and never reallocates.
        glBufferData(GL_ARRAY_BUFFER, kOverlayVboBytes, nullptr, GL_DYNAMIC_DRAW);
        glEnableVertexAttribArray(kOverlayPositionAttribute);
        glVertexAttribPointer(kOverlayPositionAttribute, kOverlayPositionComponents, GL_FLOAT,
                              GL_FALSE, 0, nullptr);
        // The vertex array goes first so it keeps overlayVbo as its attribute source; the host
        // then gets GL_ARRAY_BUFFER back at 0.
        vaoBinding.EndScope();
    }

    LogToHost("ZanEBS: InitGL SUCCESS (v2.0 simplified)");
    if (viewport) currentViewport = *viewport;
    return ffgl::kSuccess;
}

FFResult ZanEBS::ReleaseGL() {
    processingShader.Release();
    overlayShader.Release();
    screenQuad.Release();
    if (overlayVao != 0) {
        glDeleteVertexArrays(1, &overlayVao);
        overlayVao = 0;
    }
    if (overlayVbo != 0) {
        glDeleteBuffers(1, &overlayVbo);
        overlayVbo = 0;
    }
    return ffgl::kSuccess;
}
