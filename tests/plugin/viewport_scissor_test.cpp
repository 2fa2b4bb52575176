// A host may draw into a viewport inside a larger framebuffer. The plug-in draws only inside
// that viewport (the border's wide lines on the frame edge would otherwise reach a pixel beyond
// it) and hands the context back with the scissor test off. (Inside the viewport the frame is
// the frame-hash test's business: the noise of the processing pass follows the window position,
// so it cannot be compared with a frame drawn at the origin.)
//
// The viewport and the scissor that count are the ones in force at the frame: a host may draw an
// instance at another size than it was made for, and may confine it with a scissor of its own,
// which it gets back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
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

// Pixels in which two pictures of the same size differ.
size_t Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t differing = 0;
    for (size_t i = 0; i + 4 <= a.size() && i + 4 <= b.size(); i += 4)
        differing +=
            a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2] || a[i + 3] != b[i + 3];
    return differing;
}

// A context, the plug-in and a flat grey picture at 640 x 360; instances made at a size, with
// "Intensity" 1 and, where asked, every overlay block off (the interlace alone then shows the
// output's rows).
class FrameSize : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.Create()) << context.Error();
        ASSERT_TRUE(plugin.Load(ZANEBS_PLUGIN_PATH)) << plugin.Error();
        ASSERT_TRUE(input.Create(kPictureWidth, kPictureHeight));
        input.Fill(ffhost::Rgba8{120, 120, 120, 255});
    }

    std::unique_ptr<ffhost::Instance> MakeInstance(uint32_t width, uint32_t height, bool overlay) {
        auto instance = std::make_unique<ffhost::Instance>(plugin);
        const ffhost::CheckedAnswer made = instance->Instantiate(width, height);
        EXPECT_FALSE(made.answer.Failed());
        EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
        plugin.SetParameterFloat(instance->Handle(), kParamIntensity, 1.0f);
        if (!overlay) {
            for (uint32_t i = kFirstShowSwitch; i <= kLastShowSwitch; ++i)
                plugin.SetParameterFloat(instance->Handle(), i, 0.0f);
        }
        return instance;
    }

    // One frame into `target` with the viewport at its size, as a host draws; read back.
    std::vector<uint8_t> Frame(ffhost::Instance& instance, const ffhost::RenderTarget& target) {
        const ffhost::CheckedAnswer frame = instance.ProcessFrame(input, target);
        EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
        EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
        return target.ReadPixels();
    }

    ffhost::GLContext context;  // first, so it goes last
    ffhost::PluginLibrary plugin;
    ffhost::InputTexture input;
};

// Made at 640 x 360, drawn at 1280 x 720 with no resize: the frame of an instance made at
// 1280 x 720, overlay and interlace alike.
TEST_F(FrameSize, FollowsTheViewportInForceNotTheOneItWasMadeFor) {
    constexpr uint32_t kOutputWidth = 1280, kOutputHeight = 720;
    constexpr int kLastFrame = 70;
    for (bool overlay : {true, false}) {
        SCOPED_TRACE(overlay ? "overlay on" : "overlay off");
        auto small = MakeInstance(kPictureWidth, kPictureHeight, overlay);
        auto matching = MakeInstance(kOutputWidth, kOutputHeight, overlay);
        ffhost::RenderTarget drawn, expected;
        ASSERT_TRUE(drawn.Create(kOutputWidth, kOutputHeight));
        ASSERT_TRUE(expected.Create(kOutputWidth, kOutputHeight));
        for (int frame = 1; frame <= kLastFrame; ++frame) {
            const std::vector<uint8_t> got = Frame(*small, drawn);
            const std::vector<uint8_t> want = Frame(*matching, expected);
            if (frame % 10 == 0) {
                EXPECT_EQ(Differing(got, want), 0u) << "frame " << frame;
            }
        }
    }
}

// One instance drawn into a preview and an output of different sizes, frame by frame: each
// frame is the one of an instance made at that size, stepped as often.
TEST_F(FrameSize, OneInstanceDrawnAtTwoSizesGivesEachSizesFrame) {
    constexpr std::array<std::array<uint32_t, 2>, 2> kSizes = {{{640, 360}, {1280, 720}}};
    constexpr int kFrames = 24;
    auto both = MakeInstance(kSizes[0][0], kSizes[0][1], true);
    std::unique_ptr<ffhost::Instance> single[2];
    ffhost::RenderTarget bothTargets[2], singleTargets[2];
    for (int s = 0; s < 2; ++s) {
        single[s] = MakeInstance(kSizes[s][0], kSizes[s][1], true);
        ASSERT_TRUE(bothTargets[s].Create(kSizes[s][0], kSizes[s][1]));
        ASSERT_TRUE(singleTargets[s].Create(kSizes[s][0], kSizes[s][1]));
    }
    for (int frame = 1; frame <= kFrames; ++frame) {
        const int s = frame % 2;
        const std::vector<uint8_t> got = Frame(*both, bothTargets[s]);
        std::vector<uint8_t> want;
        for (int k = 0; k < 2; ++k) {
            std::vector<uint8_t> picture = Frame(*single[k], singleTargets[k]);
            if (k == s) want = std::move(picture);
        }
        EXPECT_EQ(Differing(got, want), 0u) << "frame " << frame << " at " << kSizes[s][0];
    }
}

// A resize (code 23) is answered and its record kept, but the frame is drawn in the viewport in
// force: resized to other sizes and an offset and still drawn at 640 x 360, an instance gives the
// frames of one never resized.
TEST_F(FrameSize, ResizeRecordIsNotWhatTheFrameFollows) {
    constexpr int kFrames = 12;
    auto resized = MakeInstance(kPictureWidth, kPictureHeight, true);
    auto plain = MakeInstance(kPictureWidth, kPictureHeight, true);
    ffhost::RenderTarget drawn, expected;
    ASSERT_TRUE(drawn.Create(kPictureWidth, kPictureHeight));
    ASSERT_TRUE(expected.Create(kPictureWidth, kPictureHeight));
    const ffgl::FFGLViewportStruct records[] = {
        {0, 0, 1280, 720}, {100, 50, 320, 180}, {0, 0, 1, 1}, {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (int frame = 1; frame <= kFrames; ++frame) {
        const ffgl::FFGLViewportStruct& record = records[frame % 4];
        EXPECT_TRUE(plugin.Resize(resized->Handle(), &record).Succeeded());
        const std::vector<uint8_t> got = Frame(*resized, drawn);
        const std::vector<uint8_t> want = Frame(*plain, expected);
        EXPECT_EQ(Differing(got, want), 0u) << "frame " << frame;
    }
}

// A host that confines the layer with its own scissor, or has the test off with a box of its
// own, in either kind of context (where wide lines are GL lines, and where they are triangles):
// nothing is drawn outside its box, inside it the frame is the unconfined one, and the host's
// enable and box are as it set them when the frame returns.
struct ScissorCase {
    const char* name;
    bool forwardCompatible;
    bool hostTest;
    std::array<GLint, 4> box;
};

std::ostream& operator<<(std::ostream& out, const ScissorCase& c) {
    return out << c.name;
}

class HostScissor : public ::testing::TestWithParam<ScissorCase> {};

TEST_P(HostScissor, ConfinesTheFrameAndIsHandedBack) {
    const ScissorCase& c = GetParam();
    ffhost::GLContext context;
    ffhost::ContextOptions options;
    options.forwardCompatible = c.forwardCompatible;
    ASSERT_TRUE(context.Create(options)) << context.Error();
    ffhost::PluginLibrary plugin;
    ASSERT_TRUE(plugin.Load(ZANEBS_PLUGIN_PATH)) << plugin.Error();
    ffhost::InputTexture input;
    ASSERT_TRUE(input.Create(kPictureWidth, kPictureHeight));
    input.Fill(ffhost::Rgba8{120, 120, 120, 255});
    ffhost::RenderTarget confined, unconfinedTarget;
    ASSERT_TRUE(confined.Create(kPictureWidth, kPictureHeight));
    ASSERT_TRUE(unconfinedTarget.Create(kPictureWidth, kPictureHeight));
    ffhost::Instance confinedInstance(plugin), freeInstance(plugin);
    ASSERT_FALSE(confinedInstance.Instantiate(kPictureWidth, kPictureHeight).answer.Failed());
    ASSERT_FALSE(freeInstance.Instantiate(kPictureWidth, kPictureHeight).answer.Failed());
    for (ffhost::Instance* instance : {&confinedInstance, &freeInstance})
        plugin.SetParameterFloat(instance->Handle(), kParamIntensity, 1.0f);

    ffhost::FrameRecord confinedRecord, freeRecord;
    confinedRecord.SetHostFramebuffer(confined.Framebuffer()).AddInput(input);
    freeRecord.SetHostFramebuffer(unconfinedTarget.Framebuffer()).AddInput(input);
    const auto inBox = [&c](uint32_t x, uint32_t fromBottom) {
        return !c.hostTest ||
               (static_cast<GLint>(x) >= c.box[0] && static_cast<GLint>(x) < c.box[0] + c.box[2] &&
                static_cast<GLint>(fromBottom) >= c.box[1] &&
                static_cast<GLint>(fromBottom) < c.box[1] + c.box[3]);
    };
    for (int frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        confined.Clear(kSurround);
        confined.Bind();
        glViewport(0, 0, kPictureWidth, kPictureHeight);
        glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
        if (c.hostTest) glEnable(GL_SCISSOR_TEST);
        EXPECT_EQ(plugin.ProcessOpenGL(confinedInstance.Handle(), confinedRecord.Record()).Low(),
                  ffgl::kSuccess);
        EXPECT_EQ(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, c.hostTest);
        std::array<GLint, 4> box{};
        glGetIntegerv(GL_SCISSOR_BOX, box.data());
        EXPECT_EQ(box, c.box);
        glDisable(GL_SCISSOR_TEST);
        glScissor(0, 0, kPictureWidth, kPictureHeight);
        EXPECT_EQ(ffhost::DrainGLErrors(), std::vector<std::string>{});
        EXPECT_EQ(ffhost::CheckDefaultState(confined.Framebuffer()), std::vector<std::string>{});
        ffhost::RenderTarget::Unbind();

        const ffhost::CheckedAnswer freeFrame =
            freeInstance.ProcessFrame(freeRecord.Record(), unconfinedTarget);
        EXPECT_TRUE(freeFrame.violations.empty()) << ::testing::PrintToString(freeFrame.violations);

        const std::vector<uint8_t> got = confined.ReadPixels();
        const std::vector<uint8_t> unconfined = unconfinedTarget.ReadPixels();
        size_t outsideChanged = 0, insideWrong = 0;
        for (uint32_t row = 0; row < kPictureHeight; ++row) {
            for (uint32_t column = 0; column < kPictureWidth; ++column) {
                const size_t i = (size_t{row} * kPictureWidth + column) * 4;
                const uint8_t* p = &got[i];
                if (inBox(column, kPictureHeight - 1 - row)) {
                    insideWrong += !std::equal(p, p + 4, &unconfined[i]);
                } else {
                    outsideChanged += p[0] != kSurround.r || p[1] != kSurround.g ||
                                      p[2] != kSurround.b || p[3] != kSurround.a;
                }
            }
        }
        EXPECT_EQ(outsideChanged, 0u) << "pixels drawn outside the host's scissor box";
        EXPECT_EQ(insideWrong, 0u) << "pixels inside the box unlike the unconfined frame";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostScissor,
    ::testing::Values(ScissorCase{"left_half_on", false, true, {0, 0, 320, 360}},
                      ScissorCase{"inner_box_on", false, true, {100, 40, 300, 200}},
                      ScissorCase{"off_with_its_own_box", false, false, {7, 9, 100, 50}},
                      ScissorCase{"left_half_on_forward_compatible", true, true, {0, 0, 320, 360}},
                      ScissorCase{"off_forward_compatible", true, false, {7, 9, 100, 50}}),
    [](const ::testing::TestParamInfo<ScissorCase>& info) { return std::string(info.param.name); });

}  // namespace
