// One plug-in instance driven the way a host drives it, with the host contract checked around
// every call that hands the plug-in the GL context.
#pragma once

#include <string>
#include <vector>

#include "ffgl_host/gl_resources.h"
#include "ffgl_host/plugin_library.h"

namespace ffhost {

// The plug-in's answer plus everything wrong with the context right after the call: GL errors,
// departures from the default state, and (prefixed "before the call: ") anything that was
// already wrong before it, which is then the test's own doing.
struct CheckedAnswer {
    Answer answer;
    std::vector<std::string> violations;
};

class Instance {
  public:
    explicit Instance(const PluginLibrary& library) : library_(library) {}
    // De-instantiates a live instance, ignoring the answer. The GL context must still be current.
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Code 18 with the viewport (0, 0, width, height); the viewport is set as well, as hosts do.
    CheckedAnswer Instantiate(uint32_t width, uint32_t height);
    CheckedAnswer Instantiate(const ffgl::FFGLViewportStruct& viewport);

    // Code 17: binds the target's framebuffer, sets the viewport to its size, hands the plug-in a
    // frame record naming the input and the target, then checks the state with the target's
    // framebuffer as the host's, and finally unbinds it.
    CheckedAnswer ProcessFrame(const InputTexture& input, const RenderTarget& target);
    // The same with a record the test built (or null). Its HostFBO is passed as given and is
    // the framebuffer expected bound afterwards.
    CheckedAnswer ProcessFrame(const ffgl::ProcessOpenGLStruct* frame, const RenderTarget& target);

    // Code 19, then the handle is forgotten whatever the answer.
    CheckedAnswer Deinstantiate();

    bool IsLive() const { return handle_ != nullptr; }
    ffgl::FFInstanceID Handle() const { return handle_; }
    const PluginLibrary& Library() const { return library_; }

    // Benchmarks switch the checks off; the answers are the same.
    void SetChecks(bool enabled) { checks_ = enabled; }

  private:
    // Errors and state found before a call, so they are not blamed on the plug-in.
    void CheckBefore(uint32_t framebuffer, std::vector<std::string>* violations) const;
    void CheckAfter(uint32_t framebuffer, std::vector<std::string>* violations) const;

    const PluginLibrary& library_;
    ffgl::FFInstanceID handle_ = nullptr;
    FrameRecord frame_;
    bool checks_ = true;
};

}  // namespace ffhost
