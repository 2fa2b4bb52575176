// The platform-neutral part of GLContext: what the context turned out to be.
#include "host_gl.h"
#include "host_gl_context.h"

namespace ffhost {

namespace {
std::string GLString(GLenum name) {
    // glGetString gives null when it fails, and building a std::string from null is undefined, so
    // failure becomes an empty string.
    const GLubyte* text = glGetString(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}
}  // namespace

void GLContext::ReadVersion() {
    version_ = GLString(GL_VERSION);
    renderer_ = GLString(GL_RENDERER);
    // The zeros matter: a failed glGetIntegerv leaves its target untouched, so a context too old
    // to know these queries reads as version 0.0, not core.
    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    GLint flags = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    major_ = major;
    minor_ = minor;
    core_ = (profile & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
    forwardCompatible_ = (flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT) != 0;
}

}  // namespace ffhost
