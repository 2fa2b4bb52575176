// A forward-compatible core context rejects line widths above 1 with GL_INVALID_VALUE. The
// overlay draws its wide lines there as triangles of the same width: no frame may leave a GL
// error for the host, and the frame must look like the one a context with wide lines draws.
// The host library makes plain core contexts only, so this test makes its own with EGL.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"
#include "ffgl_host/gl.h"

namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr int kFrames = 40;

// A surfaceless 4.1 core context with the forward-compatible bit, current while it lives.
class ForwardCompatibleContext {
  public:
    ForwardCompatibleContext() {
        auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getDisplay) return;
        display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return;
        if (!eglBindAPI(EGL_OPENGL_API)) return;
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     1,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE,
                                     EGL_TRUE,
                                     EGL_NONE};
        context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT) return;
        current = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
    }
    ~ForwardCompatibleContext() {
        if (context == EGL_NO_CONTEXT) return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, context);
    }
    bool IsCurrent() const { return current; }

  private:
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool current = false;
};

struct Rendered {
    std::vector<uint8_t> rgba;
    std::vector<std::string> violations;
};

// kFrames frames of "EBS Classic" at full intensity with every block on; the last is kept.
Rendered RenderFrames() {
    Rendered out;
    ffhost::PluginLibrary plugin;
    if (!plugin.Load(ZANEBS_PLUGIN_PATH)) {
        out.violations.push_back("cannot load: " + plugin.Error());
        return out;
    }
    ffhost::InputTexture input;
    ffhost::RenderTarget target;
    if (!input.Create(kWidth, kHeight) || !target.Create(kWidth, kHeight)) {
        out.violations.push_back("cannot create the host's textures");
        return out;
    }
    input.Fill(ffhost::Rgba8{120, 120, 120, 255});
    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    out.violations = made.violations;
    if (!instance.IsLive()) return out;
    plugin.SetParameterFloat(instance.Handle(), kParamIntensity, 1.0f);
    plugin.SetParameterFloat(instance.Handle(), kParamAlertStyle, 0.0f);
    for (int frame = 1; frame <= kFrames; ++frame) {
        const ffhost::CheckedAnswer drawn = instance.ProcessFrame(input, target);
        for (const std::string& line : drawn.violations)
            out.violations.push_back("frame " + std::to_string(frame) + ": " + line);
    }
    out.rgba = target.ReadPixels();
    for (const std::string& line : instance.Deinstantiate().violations)
        out.violations.push_back("deinstantiate: " + line);
    return out;
}

TEST(ForwardCompatibleContext, WideLinesLeaveNoErrorAndLookAsWide) {
    Rendered reference;
    {
        ffhost::GLContext plain;
        ASSERT_TRUE(plain.Create()) << plain.Error();
        reference = RenderFrames();
    }
    ASSERT_TRUE(reference.violations.empty()) << ::testing::PrintToString(reference.violations);

    ForwardCompatibleContext context;
    if (!context.IsCurrent()) GTEST_SKIP() << "no forward-compatible 4.1 core context from EGL";
    GLint flags = 0;
    glGetIntegerv(GL_CONTEXT_FLAGS, &flags);
    ASSERT_NE(flags & GL_CONTEXT_FLAG_FORWARD_COMPATIBLE_BIT, 0);
    const Rendered frame = RenderFrames();
    EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
    ASSERT_EQ(frame.rgba.size(), reference.rgba.size());

    // Triangles and the driver's wide lines disagree on a few pixels at the ends of the seal's
    // slanted lines (30 on llvmpipe); lines drawn one pixel thin instead of two, as a rejected
    // width leaves them, differ along every rule and the whole border (over 5,000).
    int differing = 0;
    for (size_t p = 0; p < frame.rgba.size(); p += 4) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(int(frame.rgba[p + c]) - int(reference.rgba[p + c])) > 1) {
                ++differing;
                break;
            }
        }
    }
    RecordProperty("differing_pixels", differing);
    EXPECT_LT(differing, 200) << "pixels differing from the frame with wide lines";
}

}  // namespace
