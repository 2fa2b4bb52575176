// GLContext on Windows: a hidden window for the pixel format, a legacy context to reach
// wglCreateContextAttribsARB, then the 4.1 core context that is kept. Under Wine this ends up in
// Mesa through GLX, so it needs an X server (xvfb-run).
#include <windows.h>

#include "ffgl_host/gl.h"
#include "ffgl_host/gl_context.h"

namespace ffhost {

namespace {

constexpr const char* kInstallHint =
    "; on Windows this needs an OpenGL 4.1 driver, under Wine an X display (run it with "
    "xvfb-run; Debian packages wine64 xvfb xauth libgl1-mesa-dri)";
constexpr int kMajorVersion = 4;
constexpr int kMinorVersion = 1;

// From WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int WGL_CONTEXT_MAJOR_VERSION_ARB = 0x2091;
constexpr int WGL_CONTEXT_MINOR_VERSION_ARB = 0x2092;
constexpr int WGL_CONTEXT_FLAGS_ARB = 0x2094;
constexpr int WGL_CONTEXT_PROFILE_MASK_ARB = 0x9126;
constexpr int WGL_CONTEXT_CORE_PROFILE_BIT_ARB = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

constexpr const wchar_t* kWindowClass = L"ZanEBSHostGLWindow";

std::string Failure(const char* step) {
    return std::string(step) + " failed (error " + std::to_string(GetLastError()) + ")" +
           kInstallHint;
}

bool RegisterWindowClass() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // CS_OWNDC: the device context, and the pixel format set on it, last as long as the window.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    registered =
        RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return registered;
}

}  // namespace

struct GLContext::Platform {
    HWND window = nullptr;
    HDC dc = nullptr;
    HGLRC context = nullptr;

    ~Platform() {
        if (context != nullptr) {
            if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
            wglDeleteContext(context);
        }
        if (dc != nullptr) ReleaseDC(window, dc);
        if (window != nullptr) DestroyWindow(window);
    }
};

GLContext::GLContext() = default;

GLContext::~GLContext() = default;

bool GLContext::Create() {
    if (platform_ != nullptr) return true;
    error_.clear();
    if (!RegisterWindowClass()) {
        error_ = Failure("RegisterClassExW");
        return false;
    }
    auto made = std::make_unique<Platform>();
    // Never shown: it only carries the pixel format; frames go to framebuffer objects.
    made->window = CreateWindowExW(0, kWindowClass, L"ZanEBS host", WS_OVERLAPPEDWINDOW, 0, 0, 64,
                                   64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (made->window == nullptr) {
        error_ = Failure("CreateWindowExW");
        return false;
    }
    made->dc = GetDC(made->window);
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.cStencilBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int formatIndex = made->dc != nullptr ? ChoosePixelFormat(made->dc, &format) : 0;
    if (formatIndex == 0 || !SetPixelFormat(made->dc, formatIndex, &format)) {
        error_ = Failure("ChoosePixelFormat/SetPixelFormat");
        return false;
    }

    // wglCreateContextAttribsARB is an extension: its address comes from a current context.
    HGLRC legacy = wglCreateContext(made->dc);
    if (legacy == nullptr || !wglMakeCurrent(made->dc, legacy)) {
        error_ = Failure("wglCreateContext (legacy)");
        if (legacy != nullptr) wglDeleteContext(legacy);
        return false;
    }
    auto createContextAttribs = reinterpret_cast<CreateContextAttribsFn>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    // Not forward-compatible on purpose: a forward-compatible core context rejects wide lines,
    // which a plain core context draws.
    const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB,
                              kMajorVersion,
                              WGL_CONTEXT_MINOR_VERSION_ARB,
                              kMinorVersion,
                              WGL_CONTEXT_PROFILE_MASK_ARB,
                              WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                              WGL_CONTEXT_FLAGS_ARB,
                              0,
                              0};
    if (createContextAttribs != nullptr)
        made->context = createContextAttribs(made->dc, nullptr, attributes);
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (createContextAttribs == nullptr) {
        error_ = std::string("wglCreateContextAttribsARB is missing") + kInstallHint;
        return false;
    }
    if (made->context == nullptr) {
        error_ = Failure("wglCreateContextAttribsARB(OpenGL 4.1 core)");
        return false;
    }
    if (!wglMakeCurrent(made->dc, made->context)) {
        error_ = Failure("wglMakeCurrent");
        return false;
    }

    // The host's own GLEW, not the plug-in's: see ffgl_host/gl.h.
    glewExperimental = GL_TRUE;
    const GLenum loaded = glewInit();
    // GLEW probes with calls that a core context may reject; those errors are not the plug-in's.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (loaded != GLEW_OK) {
        error_ = std::string("glewInit failed: ") +
                 reinterpret_cast<const char*>(glewGetErrorString(loaded)) + kInstallHint;
        return false;
    }
    platform_ = std::move(made);
    ReadVersion();
    if (major_ < kMajorVersion || (major_ == kMajorVersion && minor_ < kMinorVersion) || !core_) {
        error_ = "the context is OpenGL " + version_ + ", not 4.1 core or later" + kInstallHint;
        platform_.reset();
        return false;
    }
    return true;
}

bool GLContext::IsCreated() const {
    return platform_ != nullptr;
}

bool GLContext::MakeCurrent() const {
    return platform_ != nullptr && wglMakeCurrent(platform_->dc, platform_->context);
}

}  // namespace ffhost
