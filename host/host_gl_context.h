// A headless OpenGL 4.1 core context, current on the calling thread for the object's lifetime.
// On Linux: EGL surfaceless (Mesa), no window and no X server; draw into framebuffer objects.
#pragma once

#include <memory>
#include <string>

namespace ffhost {

class GLContext {
  public:
    GLContext();
    ~GLContext();  // releases and destroys the context
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Makes a 4.1 core, not forward-compatible context and makes it current. False when no
    // usable EGL or GL is found; Error() then says which step failed and what to install.
    bool Create();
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
};

}  // namespace ffhost
