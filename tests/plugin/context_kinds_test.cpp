// The face and the frame in the kinds of context a host may hand over: a debug context, whose
// KHR_debug messages of type error, undefined behaviour or performance fail the call they came
// from (our Instance reports them with the GL errors and the state check), and a
// forward-compatible one, which rejects what core profiles deprecate.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "animation/alert_style.h"
#include "plugin/parameter_layout.h"
#include "plugin_host.h"
#include "ffgl_host/gl.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;
constexpr int kFramesPerStyle = 12;  // two renewals of the glitch bands

struct Kind {
    const char* name;
    ffhost::ContextOptions options;
};

std::ostream& operator<<(std::ostream& out, const Kind& kind) {
    return out << kind.name;
}

const Kind kDebug{"debug", {false, true}};
const Kind kForwardCompatible{"forward_compatible", {true, false}};
const Kind kForwardCompatibleDebug{"forward_compatible_debug", {true, true}};

class ContextKind : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        const Kind& kind = GetParam();
        support::HostSetup setup;
        setup.width = kWidth;
        setup.height = kHeight;
        setup.textureWidth = 256;
        setup.textureHeight = 128;
        setup.padding = ffhost::Rgba8{255, 0, 255, 255};
        setup.fill = ffhost::Rgba8{40, 120, 200, 255};
        setup.context = kind.options;
        ASSERT_TRUE(host.Start(setup));
        ASSERT_EQ(host.context.IsForwardCompatible(), kind.options.forwardCompatible);
        ASSERT_EQ(host.context.IsDebug(), kind.options.debug);
        const ffhost::CheckedAnswer made = host.Instantiate();
        ASSERT_FALSE(made.answer.Failed());
        EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    }

    void TearDown() override {
        if (host.instance && host.instance->IsLive()) {
            const ffhost::CheckedAnswer gone = host.instance->Deinstantiate();
            EXPECT_TRUE(gone.answer.Succeeded());
            EXPECT_TRUE(gone.violations.empty()) << ::testing::PrintToString(gone.violations);
        }
        host.instance.reset();
        // Whatever the test's own GL calls raised after the last checked call.
        EXPECT_TRUE(ffhost::DrainGLErrors().empty());
        EXPECT_TRUE(ffhost::TakeDebugFindings().empty());
    }

    void Set(uint32_t index, float value) { EXPECT_TRUE(host.Set(index, value)) << index; }

    // Every style with glitches on, each for a dozen frames.
    void RenderEveryStyle() {
        Set(kParamGlitchAmount, 1.0f);
        for (int style = 0; style < kAlertStyleCount; ++style) {
            Set(kParamAlertStyle, static_cast<float>(style));
            for (int frame = 0; frame < kFramesPerStyle; ++frame) {
                const ffhost::CheckedAnswer drawn = host.Frame();
                ASSERT_EQ(drawn.answer.Low(), ffgl::kSuccess);
                ASSERT_TRUE(drawn.violations.empty())
                    << "style " << style << ", frame " << frame << ": "
                    << ::testing::PrintToString(drawn.violations);
            }
        }
    }

    support::PluginHost host;
};

// Instantiation, every parameter query and setter, a second instance and de-instantiation.
TEST_P(ContextKind, FaceCallsRaiseNothing) {
    const uint32_t count = host.plugin.GetNumParameters().Low();
    ASSERT_EQ(count, uint32_t{kParamCount});
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NE(host.plugin.GetParameterDisplay(host.instance->Handle(), i).AsText(), nullptr)
            << i;
        if (kParams[i].text)
            EXPECT_TRUE(
                host.plugin.SetParameterText(host.instance->Handle(), i, "TEST").Succeeded());
        else
            Set(i, 0.5f);
    }
    ffhost::Instance second(host.plugin);
    const ffhost::CheckedAnswer made = second.Instantiate(kWidth, kHeight);
    ASSERT_FALSE(made.answer.Failed());
    EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    const ffhost::CheckedAnswer gone = second.Deinstantiate();
    EXPECT_TRUE(gone.violations.empty()) << ::testing::PrintToString(gone.violations);
    EXPECT_TRUE(ffhost::DrainGLErrors().empty());
    EXPECT_TRUE(ffhost::TakeDebugFindings().empty());
}

// The processing pass alone: every Show switch off leaves the overlay pass nothing to draw.
TEST_P(ContextKind, FramesWithoutTheOverlayRaiseNothing) {
    for (uint32_t i = kFirstShowSwitch; i <= kLastShowSwitch; ++i)
        Set(i, 0.0f);
    Set(kParamIntensity, 1.0f);
    RenderEveryStyle();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ContextKind,
                         ::testing::Values(kDebug, kForwardCompatible, kForwardCompatibleDebug),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// Both passes, every overlay block on, in a context that draws wide lines.
class DebugContext : public ContextKind {};

TEST_P(DebugContext, FramesWithTheOverlayRaiseNothing) {
    Set(kParamIntensity, 1.0f);
    RenderEveryStyle();
}

INSTANTIATE_TEST_SUITE_P(Kinds, DebugContext, ::testing::Values(kDebug),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// A forward-compatible context rejects glLineWidth above 1: the overlay must draw its wide lines
// another way there and leave no error behind.
class ForwardCompatibleContext : public ContextKind {};

TEST_P(ForwardCompatibleContext, FramesWithTheOverlayRaiseNothing) {
    Set(kParamIntensity, 1.0f);
    RenderEveryStyle();
}

INSTANTIATE_TEST_SUITE_P(Kinds, ForwardCompatibleContext,
                         ::testing::Values(kForwardCompatible, kForwardCompatibleDebug),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param.name);
                         });

// The checks themselves: a debug context reports a wrong call as a finding, once.
TEST(DebugContextCheck, AWrongCallIsAFinding) {
    ffhost::GLContext context;
    ASSERT_TRUE(context.Create(kDebug.options)) << context.Error();
    glBindBuffer(GL_TEXTURE_2D, 0);  // not a buffer target: GL_INVALID_ENUM
    EXPECT_EQ(ffhost::DrainGLErrors(), std::vector<std::string>{"GL_INVALID_ENUM"});
    const std::vector<std::string> findings = ffhost::TakeDebugFindings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("(error"), std::string::npos) << findings[0];
    EXPECT_TRUE(ffhost::TakeDebugFindings().empty());
}

// The attributes for EGL 1.4 displays (Mesa's softpipe, for one) name the flags the way
// EGL_KHR_create_context does; the EGL 1.5 attributes would be rejected there.
TEST(EglContextAttributes, FlagsByEglVersion) {
    struct Case {
        int major, minor;
        ffhost::ContextOptions options;
        std::vector<int32_t> tail;  // after version and profile
    };
    const Case cases[] = {
        {1, 5, {false, false}, {0x31B1, 0, 0x31B0, 0}},
        {1, 5, {true, true}, {0x31B1, 1, 0x31B0, 1}},
        {1, 4, {false, false}, {0x30FC, 0}},
        {1, 4, {true, false}, {0x30FC, 2}},
        {1, 4, {true, true}, {0x30FC, 3}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> expected = {0x3098, 4, 0x30FB, 1, 0x30FD, 1};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        expected.push_back(0x3038);  // EGL_NONE
        EXPECT_EQ(ffhost::EglContextAttributes(c.major, c.minor, c.options), expected)
            << "EGL " << c.major << "." << c.minor;
    }
}

// A run on a second driver says which (tools/test.sh: zink), so a driver that failed to load and
// fell back to another cannot pass for it.
TEST(Driver, IsTheOneTheRunAskedFor) {
    const char* expected = std::getenv("ZANEBS_EXPECT_RENDERER");
    if (expected == nullptr) GTEST_SKIP() << "ZANEBS_EXPECT_RENDERER is not set";
    ffhost::GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    EXPECT_NE(context.Renderer().find(expected), std::string::npos) << context.Renderer();
}

}  // namespace
