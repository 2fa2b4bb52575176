/*
 * Makes a windowless OpenGL context through EGL, checks what the driver delivered and destroys it
 * with the object. Create takes the display shared by the process, selects desktop OpenGL, makes a
 * context without a config and makes it current without a surface; only then can ReadVersion query
 * it. A step that fails leaves its reason in error_ and platform_ null. Each object owns its
 * EGLContext but only borrows the display.
 */
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#include "host_gl_context.h"

namespace ffhost {

namespace {

constexpr const char* kInstallHint =
    "; a headless OpenGL needs the Debian packages libegl1 libgl1-mesa-dri libegl-mesa0";
constexpr EGLint kMajorVersion = 4;
constexpr EGLint kMinorVersion = 1;

// Matches whole words in a space-separated list, since strstr alone would find "EGL_KHR_image"
// inside "EGL_KHR_image_base". A partial hit is skipped by the name's length and the search goes
// on, so the name must not be empty. A null list has no extensions.
bool HasExtension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const size_t length = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord) return true;
    }
    return false;
}

// eglGetError reports the thread's latest EGL call and resets the code, so this must run straight
// after the failing call, before any cleanup.
std::string EglFailure(const char* step) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
    return std::string(step) + " failed (EGL error " + code + ")" + kInstallHint;
}

// One surfaceless display for the whole process. Terminating it while another context lives
// would take that context down, and re-initialising per context reloads the driver each time.
EGLDisplay SurfacelessDisplay(std::string* error) {
    static EGLDisplay display = EGL_NO_DISPLAY;
    if (display != EGL_NO_DISPLAY) return display;

    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!HasExtension(clientExtensions, "EGL_EXT_platform_base") ||
        !HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        *error = std::string("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)") +
                 kInstallHint;
        return EGL_NO_DISPLAY;
    }
    // A non-null address does not prove that the driver supports the function, which is why the
    // extension check comes first.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        *error = std::string("eglGetPlatformDisplayEXT is missing") + kInstallHint;
        return EGL_NO_DISPLAY;
    }
    EGLDisplay candidate =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (candidate == EGL_NO_DISPLAY) {
        *error = EglFailure("eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA)");
        return EGL_NO_DISPLAY;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(candidate, &major, &minor)) {
        *error = EglFailure("eglInitialize");
        return EGL_NO_DISPLAY;
    }
    // Display extensions can be queried only once the display is initialised, unlike the client
    // extensions above.
    const char* extensions = eglQueryString(candidate, EGL_EXTENSIONS);
    if (!HasExtension(extensions, "EGL_KHR_no_config_context") &&
        !HasExtension(extensions, "EGL_MESA_configless_context")) {
        *error = std::string("EGL cannot make a context without a config") + kInstallHint;
        return EGL_NO_DISPLAY;
    }
    if (!HasExtension(extensions, "EGL_KHR_surfaceless_context")) {
        *error = std::string("EGL cannot make a context current without a surface") + kInstallHint;
        return EGL_NO_DISPLAY;
    }
    // Stored only after every check has passed, so a failed attempt is not remembered and the next
    // call probes again.
    display = candidate;
    return display;
}

}  // namespace

// Exists only while the object holds a context; a null platform_ means there is none.
struct GLContext::Platform {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

GLContext::GLContext() = default;

GLContext::~GLContext() {
    if (platform_ == nullptr) return;
    // EGL puts off destroying a context that is still current, so it is released first. If another
    // context is current on this thread, that one stays bound.
    if (eglGetCurrentContext() == platform_->context) {
        eglMakeCurrent(platform_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(platform_->display, platform_->context);
}

bool GLContext::Create() {
    // A repeated call keeps the existing context and does not make it current again; MakeCurrent
    // does that.
    if (platform_ != nullptr) return true;
    error_.clear();
    EGLDisplay display = SurfacelessDisplay(&error_);
    if (display == EGL_NO_DISPLAY) return false;
    // The bound API is per-thread state and starts as OpenGL ES, so it must be set before
    // eglCreateContext.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error_ = EglFailure("eglBindAPI(EGL_OPENGL_API)");
        return false;
    }
    // Not forward-compatible on purpose: a forward-compatible core context rejects wide lines,
    // which a plain core context on llvmpipe draws.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 kMajorVersion,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 kMinorVersion,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE,
                                 EGL_FALSE,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        error_ = EglFailure("eglCreateContext(OpenGL 4.1 core)");
        return false;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error_ = EglFailure("eglMakeCurrent(no surface)");
        eglDestroyContext(display, context);
        return false;
    }
    platform_ = std::make_unique<Platform>();
    platform_->display = display;
    platform_->context = context;
    ReadVersion();
    // The version is compared as a pair: 3.3 fails on the major number and 4.0 on the minor, while
    // 4.6 passes if it is core.
    if (major_ < kMajorVersion || (major_ == kMajorVersion && minor_ < kMinorVersion) || !core_) {
        error_ = "the context is OpenGL " + version_ + ", not 4.1 core or later" + kInstallHint;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
        // Back to null so that IsCreated reports false, the destructor does not destroy the
        // context twice and Create can be tried again.
        platform_.reset();
        return false;
    }
    return true;
}

bool GLContext::IsCreated() const {
    return platform_ != nullptr;
}

bool GLContext::MakeCurrent() const {
    return platform_ != nullptr &&
           eglMakeCurrent(platform_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, platform_->context);
}

}  // namespace ffhost
