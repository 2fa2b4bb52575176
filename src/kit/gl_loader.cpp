#include "kit/gl_loader.h"

#include <mutex>

#include "kit/gl.h"

namespace {

// The entry points beyond OpenGL 1.1 that the effect calls.
bool EntryPointsPresent() {
    const void* const required[] = {
        reinterpret_cast<const void*>(glCreateShader),
        reinterpret_cast<const void*>(glShaderSource),
        reinterpret_cast<const void*>(glCompileShader),
        reinterpret_cast<const void*>(glGetShaderiv),
        reinterpret_cast<const void*>(glGetShaderInfoLog),
        reinterpret_cast<const void*>(glDeleteShader),
        reinterpret_cast<const void*>(glCreateProgram),
        reinterpret_cast<const void*>(glAttachShader),
        reinterpret_cast<const void*>(glLinkProgram),
        reinterpret_cast<const void*>(glGetProgramiv),
        reinterpret_cast<const void*>(glGetProgramInfoLog),
        reinterpret_cast<const void*>(glDeleteProgram),
        reinterpret_cast<const void*>(glUseProgram),
        reinterpret_cast<const void*>(glGetUniformLocation),
        reinterpret_cast<const void*>(glUniform1i),
        reinterpret_cast<const void*>(glUniform1f),
        reinterpret_cast<const void*>(glUniform2f),
        reinterpret_cast<const void*>(glUniform3f),
        reinterpret_cast<const void*>(glUniform4f),
        reinterpret_cast<const void*>(glGenBuffers),
        reinterpret_cast<const void*>(glBindBuffer),
        reinterpret_cast<const void*>(glBufferData),
        reinterpret_cast<const void*>(glBufferSubData),
        reinterpret_cast<const void*>(glDeleteBuffers),
        reinterpret_cast<const void*>(glGenVertexArrays),
        reinterpret_cast<const void*>(glBindVertexArray),
        reinterpret_cast<const void*>(glDeleteVertexArrays),
        reinterpret_cast<const void*>(glEnableVertexAttribArray),
        reinterpret_cast<const void*>(glVertexAttribPointer),
        reinterpret_cast<const void*>(glBindFramebuffer),
        reinterpret_cast<const void*>(glActiveTexture),
    };
    for (const void* entry : required)
        if (!entry) return false;
    return true;
}

bool TryLoad() {
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    if (result == GLEW_OK) return EntryPointsPresent();
#ifdef GLEW_ERROR_NO_GLX_DISPLAY
    // GLEW built for GLX answers this under an EGL context with no X display, after it has
    // loaded the core entry points; what matters is whether those are there.
    if (result == GLEW_ERROR_NO_GLX_DISPLAY) return EntryPointsPresent();
#endif
    return false;
}

}  // namespace

bool LoadGLOnce() {
    // Hosts may instantiate on several threads, each with its own context: the first caller
    // loads (glewExperimental and GLEW's entry points are process-wide) while the others wait,
    // and every caller then reads the result the first one wrote.
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = TryLoad(); });
    return loaded;
}
