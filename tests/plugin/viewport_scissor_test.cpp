// A host may draw into a viewport inside a larger framebuffer. The plug-in draws only inside
// that viewport (the border's wide lines on the frame edge would otherwise reach a pixel beyond
// it) and hands the context back with the scissor test off. (Inside the viewport the frame is
// the frame-hash test's business: the noise of the processing pass follows the window position,
// so it cannot be compared with a frame drawn at the origin.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"
#include "ffgl_host/gl.h"

namespace {

constexpr uint32_t kPictureWidth = 640;
constexpr uint32_t kPictureHeight = 360;
constexpr uint32_t kFramebufferWidth = 1024;
constexpr uint32_t kFramebufferHeight = 512;
constexpr uint32_t kViewportX = 100;
constexpr uint32_t kViewportY = 50;
constexpr int kFrames = 30;
const ffhost::Rgba8 kSurround{10, 200, 30, 255};

struct Rendered {
    std::vector<uint8_t> rgba;  // top row first
    std::vector<std::string> problems;
};

// kFrames frames into `target`, with the viewport at (x, y) and the picture's size, the viewport
// the instance was made for.
Rendered RenderInto(const ffhost::PluginLibrary& plugin, ffhost::RenderTarget& target, uint32_t x,
                    uint32_t y) {
    Rendered out;
    ffhost::InputTexture input;
    if (!input.Create(kPictureWidth, kPictureHeight)) {
        out.problems.push_back("cannot create the input");
        return out;
    }
    input.Fill(ffhost::Rgba8{120, 120, 120, 255});
    target.Clear(kSurround);
    const ffgl::FFGLViewportStruct viewport{x, y, kPictureWidth, kPictureHeight};
    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(viewport);
    if (!instance.IsLive()) {
        out.problems.push_back("instantiation failed");
        return out;
    }
    plugin.SetParameterFloat(instance.Handle(), kParamIntensity, 1.0f);
    ffhost::FrameRecord record;
    record.SetHostFramebuffer(target.Framebuffer()).AddInput(input);
    for (int frame = 1; frame <= kFrames; ++frame) {
        target.Bind();
        glViewport(static_cast<GLint>(x), static_cast<GLint>(y), kPictureWidth, kPictureHeight);
        if (plugin.ProcessOpenGL(instance.Handle(), record.Record()).Failed())
            out.problems.push_back("frame " + std::to_string(frame) + " failed");
        if (glIsEnabled(GL_SCISSOR_TEST))
            out.problems.push_back("frame " + std::to_string(frame) + " left the scissor test on");
        for (const std::string& error : ffhost::DrainGLErrors())
            out.problems.push_back("frame " + std::to_string(frame) + ": " + error);
        ffhost::RenderTarget::Unbind();
    }
    out.rgba = target.ReadPixels();
    instance.Deinstantiate();
    return out;
}

TEST(HostViewport, NothingOutsideTheViewportChanges) {
    ffhost::GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    ffhost::PluginLibrary plugin;
    ASSERT_TRUE(plugin.Load(ZANEBS_PLUGIN_PATH)) << plugin.Error();
    ffhost::RenderTarget large;
    ASSERT_TRUE(large.Create(kFramebufferWidth, kFramebufferHeight));

    const Rendered inside = RenderInto(plugin, large, kViewportX, kViewportY);
    ASSERT_TRUE(inside.problems.empty()) << ::testing::PrintToString(inside.problems);

    int outside = 0, drawn = 0;
    for (uint32_t row = 0; row < kFramebufferHeight; ++row) {
        const uint32_t fromBottom = kFramebufferHeight - 1 - row;
        for (uint32_t column = 0; column < kFramebufferWidth; ++column) {
            const uint8_t* p = &inside.rgba[(size_t{row} * kFramebufferWidth + column) * 4];
            const bool inViewport = column >= kViewportX && column < kViewportX + kPictureWidth &&
                                    fromBottom >= kViewportY &&
                                    fromBottom < kViewportY + kPictureHeight;
            const bool changed = p[0] != kSurround.r || p[1] != kSurround.g ||
                                 p[2] != kSurround.b || p[3] != kSurround.a;
            (inViewport ? drawn : outside) += changed ? 1 : 0;
        }
    }
    EXPECT_EQ(outside, 0) << "pixels changed outside the host's viewport";
    EXPECT_GT(drawn, 0) << "the frame was not drawn";
}

}  // namespace
