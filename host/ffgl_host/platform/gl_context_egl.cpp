/*
 * Builds an OpenGL 4.1 core context with no window or surface, on one EGL display that the whole
 * process shares. Create takes that display or its stored error, turns the options into an
 * attribute list that suits the EGL version, makes the context current and checks which version it
 * really got before keeping it. platform_ stays set only after such a success, so IsCreated,
 * MakeCurrent and the destructor test it first. A successful Create or MakeCurrent also records
 * the object through SetCurrentOnThisThread, beside EGL's own per-thread binding.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "ffgl_host/gl.h"
#include "ffgl_host/gl_context.h"

namespace ffhost {

namespace {

constexpr const char* kInstallHint =
    "; a headless OpenGL needs the Debian packages libegl1 libgl1-mesa-dri libegl-mesa0";
constexpr EGLint kMajorVersion = 4;
constexpr EGLint kMinorVersion = 1;

// Matches whole words in a space-separated list. A bare strstr would find EGL_KHR_create_context
// inside EGL_KHR_create_context_no_error; here the character after the match is '_', so that hit
// is rejected and the search goes on.
bool HasExtension(const char* list, const char* name) {
    // eglQueryString answers null on failure, for instance where client extensions are not
    // supported; that counts as having none.
    if (list == nullptr) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// eglGetError reports the latest EGL call on this thread and resets the code, so call this
// straight after the failing step, before any other EGL call.
std::string EglFailure(const char* step) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(step) + " failed (EGL error " + code + ")" + kInstallHint;
}

// One surfaceless display for the whole process, made by the first caller whatever thread it is
// on. Terminating it while another context lives would take that context down, and
// re-initialising per context reloads the driver each time.
struct Display {
    // Stays EGL_NO_DISPLAY on every failure path, and error then holds the reason; Create tests
    // this field alone.
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLint major = 0;
    EGLint minor = 0;
    std::string error;
};

Display OpenSurfacelessDisplay() {
    Display result;
    // Client extensions are asked for without a display, because they decide whether the
    // surfaceless one can be requested at all.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_EXT_platform_base") ||
        !HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        result.error =
            std::string("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)") +
            kInstallHint;
        return result;
    }
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        result.error = std::string("eglGetPlatformDisplayEXT is missing") + kInstallHint;
        return result;
    }
    EGLDisplay candidate =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY) {
        result.error = EglFailure("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        return result;
    }
    if (!eglInitialize(candidate, &result.major, &result.minor)) {
        result.error = EglFailure("eglInitialize");
        return result;
    }
    // Display extensions can be queried only once eglInitialize has succeeded, so these checks
    // come after it.
    const char* extensions = eglQueryString(candidate, EGL_EXTENSIONS);
    // Either name permits the EGL_NO_CONFIG_KHR that Create passes to eglCreateContext.
    if (!HasExtension(extensions, "EGL_KHR_no_config_context") &&
        !HasExtension(extensions, "EGL_MESA_configless_context")) {
        result.error = std::string("EGL cannot make a context without a config") + kInstallHint;
        return result;
    }
    // Create and MakeCurrent bind with EGL_NO_SURFACE for both draw and read, which depends on
    // this extension.
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        result.error =
            std::string("EGL cannot make a context current without a surface") + kInstallHint;
        return result;
    }
    // EGL 1.5 has the version and profile attributes built in. For 1.4 this is false, so the
    // extension must supply them; 1.5 and 2.0 pass without it.
    const bool eglAtLeast15 = result.major > 1 || (result.major == 1 && result.minor >= 5);
    if (!eglAtLeast15 && !HasExtension(extensions, "EGL_KHR_create_context")) {
        result.error = "EGL " + std::to_string(result.major) + "." + std::to_string(result.minor) +
                       " without EGL_KHR_create_context cannot make a 4.1 core context" +
                       kInstallHint;
        return result;
    }
    result.display = candidate;
    return result;
}

// The static is initialised once even when threads race to it. A failed opening is kept too, so
// later Create calls report the same error without trying again.
const Display& SurfacelessDisplay() {
    static const Display display = OpenSurfacelessDisplay();
    return display;
}

// The debug context's callback; user is the GLContext's message list.
void CollectDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                         const GLchar* message, const void* user) {
    auto* messages = static_cast<std::vector<DebugMessage>*>(const_cast<void*>(user));
    DebugMessage m;
    m.source = source;
    m.type = type;
    m.id = id;
    m.severity = severity;
    // A negative length means the text ends at its zero byte; a null message leaves text empty.
    if (message != nullptr)
        m.text = length >= 0 ? std::string(message, static_cast<size_t>(length)) : message;
    messages->push_back(std::move(m));
}

}  // namespace

// The context belongs to this object and is destroyed with it; the display is the shared one and
// is never terminated here.
struct GLContext::Platform {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

GLContext::GLContext() = default;

GLContext::~GLContext() {
    if (platform_ == nullptr) return;
    if (CurrentOnThisThread() == this) SetCurrentOnThisThread(nullptr);
    // EGL puts off destroying a context that is still current, so it is released from this thread
    // first. Another thread's binding is not visible here.
    if (eglGetCurrentContext() == platform_->context) {
        eglMakeCurrent(platform_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(platform_->display, platform_->context);
}

// Builds key and value pairs closed by EGL_NONE. EGL 1.5 gets 6 + 4 + 1 = 11 entries; EGL 1.4 gets
// 6 + 2 + 1 = 9, with both options folded into one flags value that may be 0.
std::vector<int32_t> EglContextAttributes(int eglMajor, int eglMinor,
                                          const ContextOptions& options) {
    std::vector<int32_t> attributes = {
        EGL_CONTEXT_MAJOR_VERSION,       kMajorVersion,
        EGL_CONTEXT_MINOR_VERSION,       kMinorVersion,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT};
    if (eglMajor > 1 || (eglMajor == 1 && eglMinor >= 5)) {
        attributes.insert(attributes.end(),
                          {EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE,
                           options.forwardCompatible ? EGL_TRUE : EGL_FALSE,
                           EGL_CONTEXT_OPENGL_DEBUG, options.debug ? EGL_TRUE : EGL_FALSE});
    } else {
        // EGL 1.4 rejects the two 1.5 attributes; EGL_KHR_create_context has them as flags.
        EGLint flags = 0;
        if (options.forwardCompatible) flags |= EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE_BIT_KHR;
        if (options.debug) flags |= EGL_CONTEXT_OPENGL_DEBUG_BIT_KHR;
        attributes.insert(attributes.end(), {EGL_CONTEXT_FLAGS_KHR, flags});
    }
    attributes.push_back(EGL_NONE);
    return attributes;
}

bool GLContext::Create() {
    return Create(ContextOptions{});
}

bool GLContext::Create(const ContextOptions& options) {
    // A second call succeeds at once and ignores its options, so a plain context does not turn
    // into a debug one.
    if (platform_ != nullptr) return true;
    error_.clear();
    const Display& opened = SurfacelessDisplay();
    if (opened.display == EGL_NO_DISPLAY) {
        error_ = opened.error;
        return false;
    }
    EGLDisplay display = opened.display;
    // The bound API is per-thread state and starts as OpenGL ES, so it is set on each creation
    // rather than once with the display.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error_ = EglFailure("eglBindAPI(EGL_OPENGL_API)");
        return false;
    }
    // Tests make plain contexts unless they ask: a forward-compatible core context rejects wide
    // lines, which a plain core context on llvmpipe draws.
    const std::vector<int32_t> attributes =
        EglContextAttributes(opened.major, opened.minor, options);
    EGLContext context =
        eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes.data());
    if (context == EGL_NO_CONTEXT) {
        error_ = EglFailure("eglCreateContext(OpenGL 4.1 core)");
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error_ = EglFailure("eglMakeCurrent(no surface)");
        // platform_ is not set yet, so the destructor would not destroy this context.
        eglDestroyContext(display, context);
        return false;
    }
    platform_ = std::make_unique<Platform>();
    platform_->display = display;
    platform_->context = context;
    ReadVersion();
    // The driver's real answer decides: 4.0 fails on the minor number, 3.3 on the major, and 4.6
    // passes if it is a core profile.
    if (major_ < kMajorVersion || (major_ == kMajorVersion && minor_ < kMinorVersion) || !core_) {
        error_ = "the context is OpenGL " + version_ + ", not 4.1 core or later" + kInstallHint;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        // Leaves IsCreated false, so Create may be called again.
        platform_.reset();
        return false;
    }
    SetCurrentOnThisThread(this);
    if (options.debug) StartDebugOutput();
    return true;
}

void GLContext::StartDebugOutput() {
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    // The flag is read back because asking for a debug context does not prove that one was given.
    // Without it Create still succeeds, just with no messages collected.
    debug_ = (flags & GL_CONTEXT_FLAG_DEBUG_BIT) != 0;
    if (!debug_) return;
    // Synchronous, so each message arrives inside the call that caused it, on its thread.
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    // GL keeps this address, so the GLContext must not move while its context can still emit
    // messages.
    glDebugMessageCallback(CollectDebugMessage, &debugMessages_);
}

bool GLContext::IsCreated() const {
    return platform_ != nullptr;
}

// Answers false without a context or when EGL refuses, and then leaves the recorded current object
// as it was.
bool GLContext::MakeCurrent() const {
    if (platform_ == nullptr ||
        !eglMakeCurrent(platform_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, platform_->context))
        return false;
    SetCurrentOnThisThread(this);
    return true;
}

}  // namespace ffhost
