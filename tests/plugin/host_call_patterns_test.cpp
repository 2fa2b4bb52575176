// The call patterns of public FFGL hosts, one row each, through plugMain of the built library on
// a real OpenGL 4.1 core context. Each row checks the answers, that the plug-in leaves no GL error
// and the default state behind (a host's own pending error stays for the host), and, where a
// frame is drawn, that it is the frame a plain host gets: same size, same frame number, a fresh
// instance fed the same picture. Built into plugin_tests on Linux and into windows_tests, which
// runs the same rows on the DLL under Wine.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "expected_identity.h"
#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "animation/alert_style.h"
#include "plugin/parameter_layout.h"
#include "ffgl_host/float_bits.h"

#if defined(_WIN32)
// windows_tests.cpp: the DLL named on its command line; it owns the one WGL context of the run.
std::string CallPatternsPluginPath();
#else
std::string CallPatternsPluginPath() {
    return ZANEBS_PLUGIN_PATH;
}
#endif

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr uint32_t kResizedWidth = 80;
constexpr uint32_t kResizedHeight = 60;
constexpr uint32_t kTextType = 100;
constexpr ffhost::Rgba8 kPadding{255, 0, 255, 255};
constexpr ffhost::Rgba8 kHostClear{1, 2, 3, 4};

using ffhost::FloatBits;

ffgl::FFMixed UIntMixed(uint32_t value) {
    ffgl::FFMixed mixed;
    mixed.PointerValue = nullptr;  // the upper half zero, as a host passing 32 bits leaves it
    mixed.UIntValue = value;
    return mixed;
}

// The picture every row feeds in: a gradient, so a misplaced or flipped sample shows.
std::vector<uint8_t> Picture() {
    std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &rgba[(size_t{y} * kWidth + x) * 4];
            p[0] = static_cast<uint8_t>(x * 4);
            p[1] = static_cast<uint8_t>(y * 5);
            p[2] = static_cast<uint8_t>(255 - x * 2);
            p[3] = 255;
        }
    }
    return rgba;
}

// What a call left behind that a host would blame on the plug-in.
std::vector<std::string> Leftovers(uint32_t hostFramebuffer) {
    std::vector<std::string> found;
    for (const std::string& error : ffhost::DrainGLErrors())
        found.push_back("GL error " + error);
    for (const std::string& state : ffhost::CheckDefaultState(hostFramebuffer))
        found.push_back(state);
    return found;
}

// The default texts a host fetched at load time and keeps.
struct Defaults {
    std::vector<ffgl::FFMixed> values;
    std::vector<uint32_t> types;
};

// The rows are plain functions that take the fixture, so its parts are theirs too.
class HostCallPatterns : public ::testing::TestWithParam<const char*> {
  public:
    void SetUp() override {
#if !defined(_WIN32)
        ASSERT_TRUE(context.Create()) << context.Error();
#endif
        ASSERT_TRUE(plugin.Load(CallPatternsPluginPath())) << plugin.Error();
        ASSERT_TRUE(input.Create(kWidth, kHeight));
        input.Upload(Picture().data());
        ffhost::DrainGLErrors();
    }

    // The frame a plain host gets: a fresh instance at this size, the same picture, frame n.
    std::vector<uint8_t> PlainFrame(uint32_t width, uint32_t height, int frameNumber) {
        ffhost::RenderTarget target;
        EXPECT_TRUE(target.Create(width, height));
        ffhost::Instance plain(plugin);
        EXPECT_FALSE(plain.Instantiate(width, height).answer.Failed());
        for (int frame = 0; frame < frameNumber; ++frame)
            EXPECT_EQ(plain.ProcessFrame(input, target).answer.Low(), ffgl::kSuccess);
        EXPECT_TRUE(plain.Deinstantiate().answer.Succeeded());
        return target.ReadPixels();
    }

    void ExpectPlainFrame(const ffhost::RenderTarget& target, int frameNumber) {
        EXPECT_TRUE(target.ReadPixels() == PlainFrame(target.Width(), target.Height(), frameNumber))
            << "not the frame " << frameNumber << " a plain host gets at " << target.Width()
            << " x " << target.Height();
    }

    static void ExpectClean(const ffhost::CheckedAnswer& checked, const char* call) {
        EXPECT_TRUE(checked.violations.empty())
            << call << ": " << ::testing::PrintToString(checked.violations);
    }

    // Codes 5, 15, 6 and 41 for every parameter, as a host builds its controls.
    Defaults ProbeParameters() {
        Defaults defaults;
        EXPECT_EQ(plugin.GetNumParameters().Low(), kParamCount);
        for (uint32_t index = 0; index < kParamCount; ++index) {
            EXPECT_NE(plugin.GetParameterName(index).AsText(), nullptr) << index;
            const uint32_t type = plugin.GetParameterType(index).Low();
            const ffhost::Answer fallback = plugin.GetParameterDefault(index);
            EXPECT_FALSE(type != kTextType && fallback.Failed()) << index;
            if (type == kTextType) {
                EXPECT_NE(fallback.AsText(), nullptr) << index;
                if (fallback.AsText()) {
                    EXPECT_STREQ(fallback.AsText(), "") << index;
                }
            }
            const ffhost::RangeAnswer range = plugin.GetRange(index);
            EXPECT_TRUE(range.answer.Succeeded());
            EXPECT_EQ(range.min, 0.0f);
            EXPECT_EQ(range.max, 1.0f);
            defaults.values.push_back(fallback.raw);
            defaults.types.push_back(type);
        }
        return defaults;
    }

    // Code 8 with each default as the host kept it.
    void SendDefaults(ffgl::FFInstanceID instance, const Defaults& defaults) {
        for (uint32_t index = 0; index < defaults.values.size(); ++index) {
            ffgl::SetParameterStruct record{};
            record.ParameterNumber = index;
            record.NewParameterValue = defaults.values[index];
            if (defaults.types[index] != kTextType)
                record.NewParameterValue = UIntMixed(defaults.values[index].UIntValue);
            EXPECT_TRUE(plugin.SetParameter(instance, &record).Succeeded()) << index;
        }
    }

#if !defined(_WIN32)
    ffhost::GLContext context;  // first, so it goes last
#endif
    ffhost::PluginLibrary plugin;
    ffhost::InputTexture input;
};

void InfoAndHostNoticesBeforeAnyInstance(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    const auto* info = plugin.GetInfo().As<ffgl::PluginInfoStruct>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), expected::kIdentity.uniqueId);
    // Both need an instance; a host that sends them first gets a failure and nothing breaks.
    EXPECT_TRUE(plugin.SetHostInfo(nullptr, "Host", "1.0").Failed());
    EXPECT_TRUE(plugin.Call(ffgl::kSetSampleRate, UIntMixed(FloatBits(48000.0f))).UIntValue ==
                ffgl::kFail);
    EXPECT_TRUE(plugin.Initialise().Succeeded());

    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    ASSERT_FALSE(made.answer.Failed());
    t.ExpectClean(made, "instantiate");
    EXPECT_TRUE(plugin.SetHostInfo(instance.Handle(), "Host", "1.0").Succeeded());
    EXPECT_EQ(plugin.Call(ffgl::kSetSampleRate, UIntMixed(FloatBits(48000.0f)), instance.Handle())
                  .UIntValue,
              ffgl::kSuccess);
    t.ExpectClean(instance.ProcessFrame(t.input, target), "frame");
    t.ExpectPlainFrame(target, 1);
    t.ExpectClean(instance.Deinstantiate(), "de-instantiate");
}

void ParameterProbeThenResizeAsDeinstantiateAndInstantiate(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    EXPECT_TRUE(plugin.Initialise().Succeeded());
    t.ProbeParameters();
    ffhost::RenderTarget small;
    ASSERT_TRUE(small.Create(kWidth, kHeight));
    ffhost::Instance instance(plugin);
    ASSERT_FALSE(
        instance.Instantiate(ffgl::FFGLViewportStruct{0, 0, kWidth, kHeight}).answer.Failed());
    t.ExpectClean(instance.ProcessFrame(t.input, small), "frame");
    t.ExpectClean(instance.ProcessFrame(t.input, small), "frame");
    t.ExpectPlainFrame(small, 2);

    // The host's window grew: no code 23, a new instance at the new size instead.
    t.ExpectClean(instance.Deinstantiate(), "de-instantiate");
    ffhost::RenderTarget large;
    ASSERT_TRUE(large.Create(kResizedWidth, kResizedHeight));
    const ffhost::CheckedAnswer made =
        instance.Instantiate(ffgl::FFGLViewportStruct{0, 0, kResizedWidth, kResizedHeight});
    ASSERT_FALSE(made.answer.Failed());
    t.ExpectClean(made, "instantiate at the new size");
    t.ExpectClean(instance.ProcessFrame(t.input, large), "frame at the new size");
    t.ExpectPlainFrame(large, 1);
    t.ExpectClean(instance.Deinstantiate(), "de-instantiate");
}

void CatalogScanThenLoadAgain(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ASSERT_NE(plugin.GetInfo().AsPointer(), nullptr);
    ASSERT_NE(plugin.GetExtendedInfo().AsPointer(), nullptr);
    EXPECT_TRUE(plugin.Initialise().Succeeded());
    EXPECT_EQ(plugin.GetPluginCaps(5).Low(), 1u);
    EXPECT_EQ(plugin.GetThumbnail().width, 160u);
    t.ProbeParameters();
    EXPECT_TRUE(plugin.Deinitialise().Succeeded());
    plugin.Unload();
    ASSERT_TRUE(plugin.Load(CallPatternsPluginPath())) << plugin.Error();

    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    ASSERT_FALSE(made.answer.Failed());
    t.ExpectClean(made, "instantiate after the reload");
    t.ExpectClean(instance.ProcessFrame(t.input, target), "frame");
    t.ExpectPlainFrame(target, 1);
    t.ExpectClean(instance.Deinstantiate(), "de-instantiate");
}

// A catalogue keeps the parameter and element names it read at load time (the pointers, not
// copies) and shows them after code 2 went out: they must still read as they did.
void NamesKeptFromTheScanOutliveDeinitialise(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    EXPECT_TRUE(plugin.Initialise().Succeeded());
    struct Kept {
        const char* pointer;
        std::string text;
    };
    std::vector<Kept> kept;
    const auto keep = [&kept](const ffhost::Answer& answer) {
        ASSERT_NE(answer.AsText(), nullptr);
        kept.push_back({answer.AsText(), answer.AsText()});
    };
    for (uint32_t index = 0; index < kParamCount; ++index) {
        keep(plugin.GetParameterName(index));
    }
    for (uint32_t element = 0; element < uint32_t{kAlertStyleCount}; ++element) {
        keep(plugin.GetParameterElementName(kParamAlertStyle, element));
    }
    EXPECT_TRUE(plugin.Deinitialise().Succeeded());
    for (const Kept& name : kept)
        EXPECT_EQ(std::string(name.pointer), name.text);
}

// An instance pool: the defaults fetched at load time are sent back to a pooled instance, after
// code 2 went out, and the instance is told its new size.
void PoolReuseWithLoadTimeDefaults(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    EXPECT_TRUE(plugin.Initialise().Succeeded());
    const Defaults defaults = t.ProbeParameters();
    ffhost::RenderTarget small;
    ASSERT_TRUE(small.Create(kWidth, kHeight));
    ffhost::Instance pooled(plugin);
    ASSERT_FALSE(pooled.Instantiate(kWidth, kHeight).answer.Failed());
    // The last user's settings, none of which moves the clock.
    ASSERT_TRUE(plugin.SetParameterFloat(pooled.Handle(), 4, 0.2f).Succeeded());
    ASSERT_TRUE(
        plugin.SetParameterText(pooled.Handle(), kParamAlertText, "TAKEN OVER").Succeeded());
    t.ExpectClean(pooled.ProcessFrame(t.input, small), "frame");
    EXPECT_TRUE(plugin.Deinitialise().Succeeded());

    t.SendDefaults(pooled.Handle(), defaults);
    const ffgl::FFGLViewportStruct resized{0, 0, kResizedWidth, kResizedHeight};
    EXPECT_TRUE(plugin.Resize(pooled.Handle(), &resized).Succeeded());
    EXPECT_TRUE(Leftovers(0).empty()) << ::testing::PrintToString(Leftovers(0));
    ffhost::RenderTarget large;
    ASSERT_TRUE(large.Create(kResizedWidth, kResizedHeight));
    t.ExpectClean(pooled.ProcessFrame(t.input, large), "frame after the reuse");
    t.ExpectPlainFrame(large, 2);
    t.ExpectClean(pooled.Deinstantiate(), "de-instantiate");
}

// The host leaves GL_INVALID_ENUM pending (GL_TEXTURE_2D is no capability in a core context) and
// a texture of its own on unit 0 before the frame.
void PendingHostErrorAndATextureOnUnitZero(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    ffhost::Instance instance(plugin);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    ffhost::FrameRecord frame;
    frame.SetHostFramebuffer(target.Framebuffer()).AddInput(t.input);

    ffhost::InputTexture hosts;
    ASSERT_TRUE(hosts.Create(4, 4));
    target.Bind();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, hosts.Name());
    glEnable(GL_TEXTURE_2D);
    EXPECT_EQ(plugin.ProcessOpenGL(instance.Handle(), frame.Record()).Low(), ffgl::kSuccess);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "the host's error is gone";
    EXPECT_TRUE(Leftovers(target.Framebuffer()).empty())
        << ::testing::PrintToString(Leftovers(target.Framebuffer()));
    ffhost::RenderTarget::Unbind();
    t.ExpectPlainFrame(target, 1);
}

// The first frame fails (the host's input is not set yet); the host retries with HostFBO 0 while
// its own framebuffer and a texture on unit 0 are still bound. The plug-in draws where it is
// told and undoes its bindings to 0, whatever the host had bound.
void RetryWithHostFramebufferZero(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    target.Clear(kHostClear);
    ffhost::Instance instance(plugin);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    ffhost::FrameRecord notYet;
    notYet.SetHostFramebuffer(target.Framebuffer()).AddNullInput();
    ffhost::FrameRecord retry;
    retry.SetHostFramebuffer(0).AddInput(t.input);

    ffhost::InputTexture hosts;
    ASSERT_TRUE(hosts.Create(4, 4));
    target.Bind();
    glBindTexture(GL_TEXTURE_2D, hosts.Name());
    glEnable(GL_TEXTURE_2D);
    EXPECT_TRUE(plugin.ProcessOpenGL(instance.Handle(), notYet.Record()).Failed());
    EXPECT_EQ(plugin.ProcessOpenGL(instance.Handle(), retry.Record()).Low(), ffgl::kSuccess);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM)) << "the host's error is gone";
    // A context without a window (EGL surfaceless) has no framebuffer 0 to draw into; the draw
    // then fails in GL, which is the host's doing for naming it.
    const bool noDefaultFramebuffer =
        glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_UNDEFINED;
    std::vector<std::string> left = Leftovers(0);
    if (noDefaultFramebuffer) {
        const std::string drawError = "GL error GL_INVALID_FRAMEBUFFER_OPERATION";
        while (!left.empty() && left.front() == drawError)
            left.erase(left.begin());
    }
    EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
    ffhost::RenderTarget::Unbind();
    // The failed frame changed nothing: not the host's picture, not the clock.
    EXPECT_EQ(target.PixelAt(0, 0).r, kHostClear.r);
    EXPECT_EQ(target.PixelAt(0, 0).a, kHostClear.a);
    ffhost::RenderTarget second;
    ASSERT_TRUE(second.Create(kWidth, kHeight));
    t.ExpectClean(instance.ProcessFrame(t.input, second), "frame");
    t.ExpectPlainFrame(second, 2);
}

void ParameterEventsTwicePerFrame(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    ffhost::Instance instance(plugin);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    for (int frame = 0; frame < 3; ++frame) {
        for (int ask = 0; ask < 2; ++ask) {
            const ffhost::ParamEventsAnswer events = plugin.GetParamEvents(instance.Handle());
            EXPECT_TRUE(events.answer.Succeeded());
            EXPECT_EQ(events.count, 0u);
        }
        t.ExpectClean(instance.ProcessFrame(t.input, target), "frame");
    }
    t.ExpectPlainFrame(target, 3);
}

// Code 2 goes out first; the instances still draw and are then de-instantiated one by one.
void TeardownDeinitialiseBeforeDeinstantiate(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    ffhost::Instance first(plugin);
    ffhost::Instance second(plugin);
    ASSERT_FALSE(first.Instantiate(kWidth, kHeight).answer.Failed());
    ASSERT_FALSE(second.Instantiate(kWidth, kHeight).answer.Failed());
    t.ExpectClean(first.ProcessFrame(t.input, target), "frame");
    EXPECT_TRUE(plugin.Deinitialise().Succeeded());
    t.ExpectClean(second.ProcessFrame(t.input, target), "frame after code 2");
    t.ExpectPlainFrame(target, 1);
    const ffhost::CheckedAnswer firstGone = first.Deinstantiate();
    EXPECT_TRUE(firstGone.answer.Succeeded());
    t.ExpectClean(firstGone, "de-instantiate after code 2");
    const ffhost::CheckedAnswer secondGone = second.Deinstantiate();
    EXPECT_TRUE(secondGone.answer.Succeeded());
    t.ExpectClean(secondGone, "de-instantiate after code 2");
}

void NullInputEntryFailsAndChangesNothing(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    target.Clear(kHostClear);
    ffhost::Instance instance(plugin);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    ffhost::FrameRecord notYet;
    notYet.SetHostFramebuffer(target.Framebuffer()).AddNullInput();
    const ffhost::CheckedAnswer failed = instance.ProcessFrame(notYet.Record(), target);
    EXPECT_TRUE(failed.answer.Failed());
    t.ExpectClean(failed, "frame without its input");
    EXPECT_EQ(target.PixelAt(kWidth / 2, kHeight / 2).g, kHostClear.g);
    EXPECT_EQ(target.PixelAt(kWidth / 2, kHeight / 2).a, kHostClear.a);
    t.ExpectClean(instance.ProcessFrame(t.input, target), "frame");
    t.ExpectPlainFrame(target, 1);
}

// The host's framebuffer has a depth buffer and is cleared, colour and depth, before each frame.
void HostFramebufferWithDepthClearedEachFrame(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    GLuint colour = 0;
    GLuint depth = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    ffhost::Instance instance(plugin);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    ffhost::FrameRecord frame;
    frame.SetHostFramebuffer(framebuffer).AddInput(t.input);
    constexpr int kFrames = 3;
    for (int n = 0; n < kFrames; ++n) {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        glClearDepth(0.5);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClearDepth(1.0);
        EXPECT_EQ(plugin.ProcessOpenGL(instance.Handle(), frame.Record()).Low(), ffgl::kSuccess);
        EXPECT_TRUE(Leftovers(framebuffer).empty())
            << ::testing::PrintToString(Leftovers(framebuffer));
    }
    std::vector<uint8_t> bottomUp(size_t{kWidth} * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &depth);
    glDeleteTextures(1, &colour);
    std::vector<uint8_t> topFirst(bottomUp.size());
    const size_t row = size_t{kWidth} * 4;
    for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(&topFirst[y * row], &bottomUp[(kHeight - 1 - y) * row], row);
    EXPECT_TRUE(topFirst == t.PlainFrame(kWidth, kHeight, kFrames))
        << "not the frame a plain host gets";
}

// The picture in the corner of a power-of-two texture whose padding is magenta.
void PowerOfTwoInputTextures(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ffhost::InputTexture padded;
    ASSERT_TRUE(padded.Create(kWidth, kHeight, 128, 64, kPadding));
    padded.Upload(Picture().data());
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    ffhost::Instance instance(plugin);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    for (int frame = 0; frame < 2; ++frame)
        t.ExpectClean(instance.ProcessFrame(padded, target), "frame");
    t.ExpectPlainFrame(target, 2);
}

// Hosts send the time as a pointer to a double, as the bits of a float by value, or as null;
// the effect runs off its own clock and reads none of them.
void HostTimeInEveryForm(HostCallPatterns& t) {
    ffhost::PluginLibrary& plugin = t.plugin;
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    ffhost::Instance instance(plugin);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    const double seconds = 12.5;
    EXPECT_TRUE(plugin.SetTime(instance.Handle(), &seconds).Succeeded());
    t.ExpectClean(instance.ProcessFrame(t.input, target), "frame");
    EXPECT_EQ(
        plugin.Call(ffgl::kSetTime, UIntMixed(FloatBits(13.25f)), instance.Handle()).UIntValue,
        ffgl::kSuccess);
    t.ExpectClean(instance.ProcessFrame(t.input, target), "frame");
    EXPECT_TRUE(plugin.SetTime(instance.Handle(), static_cast<const double*>(nullptr)).Failed());
    t.ExpectClean(instance.ProcessFrame(t.input, target), "frame");
    t.ExpectPlainFrame(target, 3);
}

struct NamedRow {
    const char* name;
    void (*run)(HostCallPatterns&);
};

const NamedRow kRows[] = {
    {"InfoAndHostNoticesBeforeAnyInstance", InfoAndHostNoticesBeforeAnyInstance},
    {"ParameterProbeThenResizeAsDeinstantiateAndInstantiate",
     ParameterProbeThenResizeAsDeinstantiateAndInstantiate},
    {"CatalogScanThenLoadAgain", CatalogScanThenLoadAgain},
    {"NamesKeptFromTheScanOutliveDeinitialise", NamesKeptFromTheScanOutliveDeinitialise},
    {"PoolReuseWithLoadTimeDefaults", PoolReuseWithLoadTimeDefaults},
    {"PendingHostErrorAndATextureOnUnitZero", PendingHostErrorAndATextureOnUnitZero},
    {"RetryWithHostFramebufferZero", RetryWithHostFramebufferZero},
    {"ParameterEventsTwicePerFrame", ParameterEventsTwicePerFrame},
    {"TeardownDeinitialiseBeforeDeinstantiate", TeardownDeinitialiseBeforeDeinstantiate},
    {"NullInputEntryFailsAndChangesNothing", NullInputEntryFailsAndChangesNothing},
    {"HostFramebufferWithDepthClearedEachFrame", HostFramebufferWithDepthClearedEachFrame},
    {"PowerOfTwoInputTextures", PowerOfTwoInputTextures},
    {"HostTimeInEveryForm", HostTimeInEveryForm},
};

TEST_P(HostCallPatterns, Row) {
    for (const NamedRow& row : kRows) {
        if (GetParam() != std::string(row.name)) continue;
        row.run(*this);
        EXPECT_TRUE(Leftovers(0).empty()) << ::testing::PrintToString(Leftovers(0));
        return;
    }
    FAIL() << "no row " << GetParam();
}

std::vector<const char*> RowNames() {
    std::vector<const char*> names;
    for (const NamedRow& row : kRows)
        names.push_back(row.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Hosts, HostCallPatterns, ::testing::ValuesIn(RowNames()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

}  // namespace
