// A headless OpenGL 4.1 core context, current on the calling thread for the object's lifetime.
// On Linux: EGL surfaceless (Mesa), no window and no X server; draw into framebuffer objects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ffhost {

// What kind of 4.1 core context to make. Forward-compatible contexts drop deprecated features
// (wide lines among them); a debug context reports through KHR_debug, synchronously, to a
// callback that collects the messages.
struct ContextOptions {
    bool forwardCompatible = false;
    bool debug = false;
};

// The eglCreateContext attributes (EGL_NONE-terminated) for a 4.1 core context of this kind on
// a display of EGL version major.minor: EGL 1.5 names the flags as attributes of their own, an
// EGL 1.4 display with EGL_KHR_create_context takes them as bits of EGL_CONTEXT_FLAGS_KHR.
std::vector<int32_t> EglContextAttributes(int eglMajor, int eglMinor,
                                          const ContextOptions& options);

// One message of a debug context, as GL reported it.
struct DebugMessage {
    uint32_t source = 0;
    uint32_t type = 0;
    uint32_t id = 0;
    uint32_t severity = 0;
    std::string text;
};

class GLContext {
  public:
    GLContext();
    ~GLContext();  // releases and destroys the context
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes a 4.1 core, not forward-compatible context and makes it current. False when no
    // usable EGL or GL is found; Error() then says which step failed and what to install.
    bool Create();
    // The same with the kind asked for (EGL only). The context becomes this thread's current one
    // for TakeDebugFindings below.
    bool Create(const ContextOptions& options);
    bool IsCreated() const;
    bool MakeCurrent() const;
    const std::string& Error() const { return error_; }

    // Read once after creation.
    const std::string& Version() const { return version_; }    // GL_VERSION
    const std::string& Renderer() const { return renderer_; }  // GL_RENDERER
    int MajorVersion() const { return major_; }
    int MinorVersion() const { return minor_; }
    bool IsCoreProfile() const { return core_; }
    bool IsForwardCompatible() const { return forwardCompatible_; }
    bool IsDebug() const { return debug_; }

  private:
    struct Platform;  // the EGL or WGL objects
    std::unique_ptr<Platform> platform_;
    void ReadVersion();  // platform-neutral: fills the strings and numbers above from GL

    std::string error_;
    std::string version_;
    std::string renderer_;
    int major_ = 0;
    int minor_ = 0;
    bool core_ = false;
    bool forwardCompatible_ = false;
    bool debug_ = false;

    // Filled by the debug callback, on the thread that made the GL call.
    std::vector<DebugMessage> debugMessages_;
    mutable size_t debugMessagesTaken_ = 0;
    void StartDebugOutput();
    static void SetCurrentOnThisThread(const GLContext* context);
    static const GLContext* CurrentOnThisThread();
    friend std::vector<std::string> TakeDebugFindings();
};

// The messages of type error, undefined behaviour or performance that the debug context current
// on this thread (made by Create(options) or MakeCurrent) has reported since the last call, one
// line each; empty for any other context. Our Instance adds them to every call's findings.
std::vector<std::string> TakeDebugFindings();

}  // namespace ffhost
