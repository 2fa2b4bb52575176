// The platform-neutral part of GLContext: what the context turned out to be.
#include <cstdio>

#include "ffgl_host/gl.h"
#include "ffgl_host/gl_context.h"

namespace ffhost {

namespace {
// Per thread because GL itself keeps a current context for each thread. The pointer does not own
// the context.
thread_local const GLContext* t_current = nullptr;

// The debug message types a test fails on.
bool IsFinding(uint32_t type) {
    return type == GL_DEBUG_TYPE_ERROR || type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR ||
           type == GL_DEBUG_TYPE_PERFORMANCE;
}

const char* TypeName(uint32_t type) {
    switch (type) {
        case GL_DEBUG_TYPE_ERROR:
            return "error";
        case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
            return "undefined behaviour";
        case GL_DEBUG_TYPE_PERFORMANCE:
            return "performance";
        default:
            return "other";
    }
}

std::string GLString(GLenum name) {
    const GLubyte* text = glGetString(name);
    // glGetString gives null on an error, and building a std::string from null is undefined, so
    // that case becomes an empty string.
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}
}  // namespace

void GLContext::SetCurrentOnThisThread(const GLContext* context) {
    t_current = context;
}

const GLContext* GLContext::CurrentOnThisThread() {
    return t_current;
}

// debugMessagesTaken_ is the index of the first message not yet looked at, and is mutable so that
// it can advance through the const pointer. With 5 messages stored and 3 taken, this call looks at
// indexes 3 and 4.
std::vector<std::string> TakeDebugFindings() {
    std::vector<std::string> findings;
    const GLContext* context = GLContext::CurrentOnThisThread();
    if (context == nullptr) return findings;
    const std::vector<DebugMessage>& messages = context->debugMessages_;
    for (size_t i = context->debugMessagesTaken_; i < messages.size(); ++i) {
        const DebugMessage& m = messages[i];
        if (!IsFinding(m.type)) continue;
        char id[16];
        std::snprintf(id, sizeof id, "%u", m.id);
        findings.push_back(std::string("GL debug message (") + TypeName(m.type) + ", id " + id +
                           "): " + m.text);
    }
    // Moves past the skipped messages as well, so types that are not findings are not examined
    // again.
    context->debugMessagesTaken_ = messages.size();
    return findings;
}

// Needs the new context to be current, since every query goes to the calling thread's context.
void GLContext::ReadVersion() {
    version_ = GLString(GL_VERSION);
    renderer_ = GLString(GL_RENDERER);
    // The zeros stand if a query fails, because glGetIntegerv then leaves its target untouched.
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
