/*
 * Makes the plug-in calls that need the GL context and collects what is wrong with that context on
 * either side of each. Each call goes the same way: check before, call through the library, check
 * after, with both checks writing to the one list returned beside the answer. The handle from a
 * successful instantiation is kept for the frames and is given up by de-instantiation or the
 * destructor.
 */
#include "ffgl_host/instance.h"

#include "ffgl_host/gl.h"
#include "ffgl_host/gl_context.h"
#include "ffgl_host/gl_state.h"

namespace ffhost {

namespace {

uint32_t DrawFramebuffer() {
    GLint framebuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    return static_cast<uint32_t>(framebuffer);
}

// The prefix stays a plain pointer so a clean frame builds no strings at all.
void Append(std::vector<std::string>* to, const std::vector<std::string>& lines,
            const char* prefix) {
    for (const std::string& line : lines)
        to->push_back(prefix + line);
}

}  // namespace

// Deinstantiate() nulls the handle, so an instance already ended that way is not ended twice. The
// library must outlive this object, which holds only a reference to it.
Instance::~Instance() {
    if (handle_ != nullptr) library_.DeinstantiateGL(handle_);
}

void Instance::CheckBefore(uint32_t framebuffer, std::vector<std::string>* violations) const {
    if (!checks_) return;
    // Drained first so that errors already pending are not mistaken for ones the state check's own
    // queries raise; those are collected by the second drain.
    Append(violations, DrainGLErrors(), "before the call: GL error ");
    Append(violations, CheckDefaultState(framebuffer), "before the call: ");
    Append(violations, DrainGLErrors(), "before the call: the state check raised ");
    Append(violations, TakeDebugFindings(), "before the call: ");
}

void Instance::CheckAfter(uint32_t framebuffer, std::vector<std::string>* violations) const {
    if (!checks_) return;
    Append(violations, DrainGLErrors(), "GL error ");
    Append(violations, CheckDefaultState(framebuffer), "");
    Append(violations, DrainGLErrors(), "the state check raised ");
    // A debug context also reports errors, undefined behaviour and slow paths as messages.
    Append(violations, TakeDebugFindings(), "");
}

CheckedAnswer Instance::Instantiate(uint32_t width, uint32_t height) {
    return Instantiate(Viewport(width, height));
}

CheckedAnswer Instance::Instantiate(const ffgl::FFGLViewportStruct& viewport) {
    CheckedAnswer result{};
    glViewport(static_cast<GLint>(viewport.x), static_cast<GLint>(viewport.y),
               static_cast<GLsizei>(viewport.width), static_cast<GLsizei>(viewport.height));
    // Whatever is bound now counts as the host's framebuffer, and the plug-in has to leave it
    // bound.
    const uint32_t framebuffer = DrawFramebuffer();
    CheckBefore(framebuffer, &result.violations);
    result.answer = library_.InstantiateGL(&viewport);
    // A failed answer leaves handle_ untouched, so a new instance stays not live.
    if (!result.answer.Failed()) handle_ = result.answer.AsPointer();
    CheckAfter(framebuffer, &result.violations);
    return result;
}

CheckedAnswer Instance::ProcessFrame(const InputTexture& input, const RenderTarget& target) {
    // The record lives in a member, so the pointers inside it stay valid throughout the call.
    frame_.Clear().SetHostFramebuffer(target.Framebuffer()).AddInput(input);
    return ProcessFrame(frame_.Record(), target);
}

CheckedAnswer Instance::ProcessFrame(const ffgl::ProcessOpenGLStruct* frame,
                                     const RenderTarget& target) {
    CheckedAnswer result{};
    // Runs before the target is bound and expects the current draw framebuffer, so its framebuffer
    // part can only report a differing read binding.
    CheckBefore(DrawFramebuffer(), &result.violations);
    target.Bind();
    result.answer = library_.ProcessOpenGL(handle_, frame);
    // The contract is about the framebuffer named in the record; without a record, the one the
    // host bound.
    CheckAfter(frame != nullptr ? frame->HostFBO : target.Framebuffer(), &result.violations);
    // Only after the check, which expects the host's framebuffer still bound.
    RenderTarget::Unbind();
    return result;
}

CheckedAnswer Instance::Deinstantiate() {
    CheckedAnswer result{};
    const uint32_t framebuffer = DrawFramebuffer();
    CheckBefore(framebuffer, &result.violations);
    result.answer = library_.DeinstantiateGL(handle_);
    handle_ = nullptr;
    CheckAfter(framebuffer, &result.violations);
    return result;
}

}  // namespace ffhost
