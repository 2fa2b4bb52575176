#include "live_window.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "app/messages.h"
#include "ffgl_host/gl.h"
#include "panel.h"

// Last: Xlib's macros (Status, None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xproto.h>
// After Xproto.h, whose types it uses.
#include <GL/glxproto.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace ebs {

namespace {

constexpr int kGlMajor = 4;
constexpr int kGlMinor = 1;
constexpr const char* kGlslVersion = "#version 410 core";
constexpr const char* kWindowTitle = "ebs-live - ZAN EBS Alert";
constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr float kFontPixels = 15.0f;
constexpr float kPanelWidth = 400.0f;
constexpr float kPanelHeight = 900.0f;
// However small the window, the picture keeps this share of its width beside the panel.
constexpr float kMinPictureShare = 0.4f;
// The window starts at the frame's size plus the panel, shrunk to fit this much of the screen.
constexpr float kScreenShare = 0.9f;
// Idle, the loop still looks at the plug-in's file and for signals this often.
constexpr double kIdleWaitSeconds = 0.25;

// The exit status when the display went away.
constexpr int kDisplayLostStatus = 1;

// GLFW's error callback carries no context.
std::string g_glfwError;

// Nor do Xlib's error handlers, which are process-wide.
std::function<void()> g_displayLost;
std::atomic<bool> g_displayLosing{false};
// What tells an error about the window itself: its X id and GLX's first error code (-1: none).
unsigned long g_window = 0;
int g_glxFirstError = -1;

// The first thread to find the display gone finishes what must be finished and ends the
// process itself: Xlib would end it through exit handlers that still talk to the display.
[[noreturn]] void LoseDisplay() {
    if (!g_displayLosing.exchange(true)) {
        if (g_displayLost) g_displayLost();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(kDisplayLostStatus);
    }
    while (true)
        pause();
}

// Xlib calls this when the connection breaks, from whichever thread noticed.
int OnXIoError(Display*) {
    LoseDisplay();
}

// An error that says the window or its GL drawable is no more: the server destroyed it (it is
// going away), or the driver lost its swap chain with the display.
bool WindowGone(const XErrorEvent& error) {
    if (error.error_code == BadWindow || error.error_code == BadDrawable) {
        return error.resourceid == g_window;
    }
    if (g_glxFirstError < 0) return false;
    switch (error.error_code - g_glxFirstError) {
        case GLXBadDrawable:
        case GLXBadCurrentWindow:
        case GLXBadCurrentDrawable:
        case GLXBadWindow:
            return true;
        default:
            return false;
    }
}

// Xlib's own answer to a protocol error is to end the process. One that means the window is
// gone is a lost display; any other is told and the window goes on.
int OnXError(Display* display, XErrorEvent* error) {
    if (WindowGone(*error)) LoseDisplay();
    char text[128] = "";
    XGetErrorText(display, error->error_code, text, sizeof text);
    std::fprintf(stderr, "ebs-live: X error %s (request %d.%d), ignored\n", text,
                 error->request_code, error->minor_code);
    return 0;
}

// GLFW 3.3 puts Xlib's default handler back after the calls it guards itself, so this is
// installed again before each look at the display.
void HoldXErrorHandler() {
    XSetErrorHandler(&OnXError);
}

void OnGlfwError(int, const char* description) {
    g_glfwError = description != nullptr ? description : "unknown error";
}

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// Keeps every library loaded now (the GL driver's among them) loaded until the process ends,
// except the plug-in copies, which reloads must be able to unload. The driver keeps some
// allocations for the life of the process; unloaded at glfwTerminate, they could no longer be
// traced to it by a leak checker.
void PinLibrariesOutside(const std::string& pluginFolder) {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* folder) {
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const std::string& skip = *static_cast<std::string*>(folder);
            if (!name.empty() && (skip.empty() || name.rfind(skip, 0) != 0)) {
                dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        const_cast<std::string*>(&pluginFolder));
}

}  // namespace

LiveWindow::~LiveWindow() {
    Close();
}

void LiveWindow::OnDisplayLost(std::function<void()> lost) {
    g_displayLost = std::move(lost);
}

bool LiveWindow::Open(uint32_t windowWidth, uint32_t windowHeight, uint32_t frameWidth,
                      uint32_t frameHeight, bool vsync, const std::string& keepLoaded,
                      int monitor) {
    vsync_ = vsync;
    glfwSetErrorCallback(&OnGlfwError);
    if (!glfwInit()) {
        return Fail("no display to open a window on (" + g_glfwError +
                    "); run it in a desktop session, or under xvfb-run");
    }
    glfw_ = true;
    XSetIOErrorHandler(&OnXIoError);
    int monitors = 0;
    glfwGetMonitors(&monitors);
    if (monitor > monitors) {
        monitorRefused_ = true;
        return Fail("--monitor takes a monitor from 1 to " + std::to_string(monitors) +
                    " (this display has " + std::to_string(monitors) +
                    (monitors == 1 ? " monitor" : " monitors") + "), not " +
                    std::to_string(monitor));
    }
    monitor_ = monitor;
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, kGlMajor);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, kGlMinor);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    // Not forward-compatible: FFGL hosts hand plug-ins a plain core context (wide lines work).
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_FALSE);
    glfwWindowHint(GLFW_SRGB_CAPABLE, GLFW_FALSE);

    int width = static_cast<int>(windowWidth);
    int height = static_cast<int>(windowHeight);
    if (width == 0) {
        float w = static_cast<float>(frameWidth) + kPanelWidth;
        float h = static_cast<float>(frameHeight);
        GLFWmonitor* monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
        if (mode != nullptr) {
            const float fit =
                std::min({1.0f, mode->width * kScreenShare / w, mode->height * kScreenShare / h});
            if (fit < 1.0f) {
                // Shrink the picture, keep the panel's width.
                const float picture =
                    std::min(mode->width * kScreenShare - kPanelWidth,
                             frameWidth * mode->height * kScreenShare / frameHeight);
                w = std::max(picture, kPanelWidth) + kPanelWidth;
                h = picture * frameHeight / frameWidth;
            }
        }
        width = static_cast<int>(w);
        // Tall enough for the whole panel when the screen is.
        const float panelHeight =
            mode != nullptr ? std::min(kPanelHeight, mode->height * kScreenShare) : kPanelHeight;
        height = static_cast<int>(std::max(h, panelHeight));
    }
    window_ = glfwCreateWindow(width, height, kWindowTitle, nullptr, nullptr);
    if (window_ == nullptr) {
        return Fail("no OpenGL " + std::to_string(kGlMajor) + "." + std::to_string(kGlMinor) +
                    " core context for a window (" + g_glfwError +
                    "); the display's driver must offer OpenGL 4.1 core (Mesa's llvmpipe does)");
    }
    glfwMakeContextCurrent(window_);
    g_window = glfwGetX11Window(window_);
    int glxOpcode = 0;
    int glxFirstEvent = 0;
    if (!XQueryExtension(glfwGetX11Display(), "GLX", &glxOpcode, &glxFirstEvent,
                         &g_glxFirstError)) {
        g_glxFirstError = -1;
    }
    HoldXErrorHandler();
    PinLibrariesOutside(keepLoaded);
    glfwSwapInterval(vsync_ ? 1 : 0);

    GLint major = 0;
    GLint minor = 0;
    GLint profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    const std::string version = Text(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    const std::string renderer = Text(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    if (major * 10 + minor < kGlMajor * 10 + kGlMinor ||
        (profile & GL_CONTEXT_CORE_PROFILE_BIT) == 0) {
        return Fail("the window's context is OpenGL " + version + "; the plug-in needs 4.1 core");
    }
    description_ = renderer + "\nGL " + version;
    std::fprintf(stderr, "ebs-live: %s, GL %s\n", renderer.c_str(), version.c_str());

    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, [](GLFWwindow* window, int key, int, int action, int mods) {
        static_cast<LiveWindow*>(glfwGetWindowUserPointer(window))->OnKey(key, action, mods);
    });
    // Anything that can change what the window shows, so an idle window redraws only then.
    // ImGui's callbacks, installed next, call these first.
    glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double, double) { Touched(w); });
    glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int, int, int) { Touched(w); });
    glfwSetScrollCallback(window_, [](GLFWwindow* w, double, double) { Touched(w); });
    glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned int) { Touched(w); });
    glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int) { Touched(w); });
    glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int) { Touched(w); });
    glfwSetWindowSizeCallback(window_, [](GLFWwindow* w, int, int) { Touched(w); });
    glfwSetFramebufferSizeCallback(window_, [](GLFWwindow* w, int, int) { Touched(w); });
    glfwSetWindowRefreshCallback(window_, [](GLFWwindow* w) { Touched(w); });
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    Panel::Style(access(kFontPath, R_OK) == 0 ? kFontPath : "", kFontPixels);
    // ImGui's callbacks call ours first.
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init(kGlslVersion);
    imgui_ = true;
    return true;
}

void LiveWindow::Close() {
    if (imgui_) {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext();
        imgui_ = false;
    }
    if (window_ != nullptr) glfwDestroyWindow(window_);
    window_ = nullptr;
    if (glfw_) glfwTerminate();
    glfw_ = false;
}

void LiveWindow::Touched(GLFWwindow* window) {
    static_cast<LiveWindow*>(glfwGetWindowUserPointer(window))->touched_ = true;
}

bool LiveWindow::TakeTouched() {
    const bool touched = touched_;
    touched_ = false;
    return touched;
}

void LiveWindow::OnKey(int key, int action, int mods) {
    touched_ = true;
    if (action != GLFW_PRESS || (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0) {
        return;
    }
    // Typing into a text field is not a command.
    if (imgui_ && ImGui::GetIO().WantTextInput) return;
    keys_.push_back(key);
}

void LiveWindow::PollEvents(bool idle) {
    HoldXErrorHandler();
    if (idle) {
        glfwWaitEventsTimeout(kIdleWaitSeconds);
    } else {
        glfwPollEvents();
    }
}

bool LiveWindow::ShouldClose() const {
    return glfwWindowShouldClose(window_) != 0;
}

void LiveWindow::RequestClose() {
    glfwSetWindowShouldClose(window_, GLFW_TRUE);
}

std::vector<int> LiveWindow::TakeKeys() {
    std::vector<int> keys;
    keys.swap(keys_);
    return keys;
}

void LiveWindow::SetTitle(const std::string& title) {
    if (title == title_) return;
    title_ = title;
    glfwSetWindowTitle(window_, title.c_str());
}

void LiveWindow::ToggleFullscreen() {
    // The monitors glfwGetMonitors lists, the main one first; one unplugged since is the main.
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    GLFWmonitor* monitor =
        monitor_ > 0 && monitor_ <= count ? monitors[monitor_ - 1] : glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (!fullscreen_) {
        if (mode == nullptr) return;
        int* p = windowedPlacement_;
        glfwGetWindowPos(window_, &p[0], &p[1]);
        glfwGetWindowSize(window_, &p[2], &p[3]);
        glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
        fullscreen_ = true;
    } else {
        const int* p = windowedPlacement_;
        glfwSetWindowMonitor(window_, nullptr, p[0], p[1], p[2], p[3], GLFW_DONT_CARE);
        fullscreen_ = false;
    }
    glfwSwapInterval(vsync_ ? 1 : 0);
}

LiveWindow::Layout LiveWindow::Measure() const {
    Layout layout;
    glfwGetFramebufferSize(window_, &layout.framebufferWidth, &layout.framebufferHeight);
    glfwGetWindowSize(window_, &layout.width, &layout.height);
    layout.scale =
        layout.width > 0 ? static_cast<float>(layout.framebufferWidth) / layout.width : 1.0f;
    layout.panelWidth =
        std::min(kPanelWidth, static_cast<float>(layout.width) * (1.0f - kMinPictureShare));
    return layout;
}

// The output frame, as large as fits beside the panel, keeping its shape.
void LiveWindow::BeginFrame(const Layout& layout, bool panelShown,
                            const ffhost::RenderTarget& target) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, layout.framebufferWidth, layout.framebufferHeight);
    glClearColor(0.02f, 0.02f, 0.025f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const float areaWidth = static_cast<float>(layout.framebufferWidth) -
                            (panelShown ? layout.panelWidth * layout.scale : 0.0f);
    if (areaWidth > 0.0f && layout.framebufferHeight > 0 && target.Framebuffer() != 0) {
        const float fit = std::min(areaWidth / target.Width(),
                                   static_cast<float>(layout.framebufferHeight) / target.Height());
        const int width = static_cast<int>(std::lround(target.Width() * fit));
        const int height = static_cast<int>(std::lround(target.Height() * fit));
        const int x = static_cast<int>((areaWidth - width) / 2.0f);
        const int y = (layout.framebufferHeight - height) / 2;
        pictureLeft_ = static_cast<float>(x) / layout.scale;
        pictureTop_ = static_cast<float>(layout.framebufferHeight - y - height) / layout.scale;
        pictureWidth_ = static_cast<float>(width) / layout.scale;
        pictureHeight_ = static_cast<float>(height) / layout.scale;
        const bool exact = width == static_cast<int>(target.Width()) &&
                           height == static_cast<int>(target.Height());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
        glBlitFramebuffer(0, 0, static_cast<GLint>(target.Width()),
                          static_cast<GLint>(target.Height()), x, y, x + width, y + height,
                          GL_COLOR_BUFFER_BIT, exact ? GL_NEAREST : GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
}

void LiveWindow::EndFrame() {
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    HoldXErrorHandler();
    glfwSwapBuffers(window_);
}

}  // namespace ebs
