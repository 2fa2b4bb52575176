// A plug-in whose every frame makes a known sequence of GL calls, each through a different way a
// plug-in reaches GL: OpenGL 1.1 linked from libOpenGL, GLEW's pointers, glXGetProcAddress and
// eglGetProcAddress. CensusProbeFrame runs the same sequence outside plugMain.
#include <GL/glew.h>
#include <EGL/egl.h>

#include "kit/ffgl_records.h"

// libGLX's loader, declared here so the probe needs no X11 headers.
extern "C" void (*glXGetProcAddress(const GLubyte* name))();

namespace {

using Uniform1f = void (*)(GLint, GLfloat);
using Uniform2f = void (*)(GLint, GLfloat, GLfloat);

Uniform1f g_uniform1f = nullptr;  // from eglGetProcAddress
Uniform2f g_uniform2f = nullptr;  // from glXGetProcAddress
int g_instance = 0;

bool Load() {
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    if (result != GLEW_OK && result != GLEW_ERROR_NO_GLX_DISPLAY) return false;
    g_uniform1f = reinterpret_cast<Uniform1f>(eglGetProcAddress("glUniform1f"));
    g_uniform2f = reinterpret_cast<Uniform2f>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glUniform2f")));
    return glGetUniformLocation != nullptr && glBufferSubData != nullptr &&
           glDrawArraysInstanced != nullptr && g_uniform1f != nullptr && g_uniform2f != nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void CensusProbeFrame() {
    GLint value[4];
    for (int i = 0; i < 3; ++i)
        glGetIntegerv(GL_VIEWPORT, value);  // direct
    for (int i = 0; i < 2; ++i)
        glIsEnabled(GL_BLEND);  // direct
    for (int i = 0; i < 5; ++i)
        glGetUniformLocation(0, "probe");  // GLEW
    for (int i = 0; i < 2; ++i)
        glBufferSubData(GL_ARRAY_BUFFER, 0, 0, nullptr);  // GLEW
    for (int i = 0; i < 4; ++i)
        glDrawArrays(GL_POINTS, 0, 0);          // direct
    glDrawArraysInstanced(GL_POINTS, 0, 0, 0);  // GLEW
    g_uniform1f(0, 0.0f);
    g_uniform2f(0, 0.0f, 0.0f);
    // The sequence raises errors (no program, no buffer); the host drains the rest.
    glGetError();
}

extern "C" __attribute__((visibility("default"))) ffgl::FFMixed plugMain(uint32_t code,
                                                                         ffgl::FFMixed value,
                                                                         ffgl::FFInstanceID) {
    (void)value;
    switch (code) {
        case ffgl::kInstantiateGL:
            return Load() ? ffgl::MixedPointer(&g_instance) : ffgl::MixedUInt(ffgl::kFail);
        case ffgl::kProcessOpenGL:
            CensusProbeFrame();
            return ffgl::MixedUInt(ffgl::kSuccess);
        case ffgl::kDeinstantiateGL:
            return ffgl::MixedUInt(ffgl::kSuccess);
        default:
            return ffgl::MixedUInt(ffgl::kFail);
    }
}
