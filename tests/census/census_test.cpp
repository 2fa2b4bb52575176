// The GL call census through the real host: exact counts for the probe plug-in's known
// sequence, nothing counted outside plugMain, every entry point of the built plug-in counted,
// and the built plug-in's frames counted the same way each time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "census/gl_census.h"
#include "census/gl_record.h"
#include "ffgl_host/gl.h"
#include "processing_programs.h"
#include "render/overlay/overlay_layout.h"

namespace {

namespace census = ffhost::census;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr int kFrames = 3;
constexpr const char* kOverlaySwitches[] = {"Show Banner", "Show Ticker", "Show Seal",
                                            "Show Labels", "Show Border"};

// What the plug-in's frames ask of the GL state, by parameter name, as hooks behind the census
// see it inside plugMain. The whole budget of a frame: the viewport, and the scissor's enable and
// box where the overlay draws lines wider than a pixel.
std::map<std::string, uint64_t> g_stateQueries;

std::string StateName(GLenum name) {
    switch (name) {
        case GL_VIEWPORT:
            return "GL_VIEWPORT";
        case GL_SCISSOR_BOX:
            return "GL_SCISSOR_BOX";
        case GL_SCISSOR_TEST:
            return "GL_SCISSOR_TEST";
        default:
            return "0x" + std::to_string(name);
    }
}

void glGetIntegervHook(GLenum name, GLint* data) {
    static const void* const* const real = census::RealEntryPoint("glGetIntegerv");
    if (census::Counting()) ++g_stateQueries["glGetIntegerv(" + StateName(name) + ")"];
    reinterpret_cast<decltype(&glGetIntegervHook)> (*real)(name, data);
}

GLboolean glIsEnabledHook(GLenum name) {
    static const void* const* const real = census::RealEntryPoint("glIsEnabled");
    if (census::Counting()) ++g_stateQueries["glIsEnabled(" + StateName(name) + ")"];
    return reinterpret_cast<decltype(&glIsEnabledHook)>(*real)(name);
}

// One frame of the probe, function by function.
const std::map<std::string, uint64_t> kProbeFrame = {
    {"glGetIntegerv", 3},   {"glIsEnabled", 2},  {"glGetUniformLocation", 5},
    {"glBufferSubData", 2}, {"glDrawArrays", 4}, {"glDrawArraysInstanced", 1},
    {"glUniform1f", 1},     {"glUniform2f", 1},  {"glGetError", 1},
};

// A context, one library loaded through the host, an input and an output.
class Census : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context_.Create()) << context_.Error();
        ASSERT_TRUE(input_.Create(kWidth, kHeight));
        input_.Fill(ffhost::Rgba8{90, 120, 150, 255});
        ASSERT_TRUE(output_.Create(kWidth, kHeight));
        census::Reset();
    }
    static void DrainErrors() {
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Whether the plug-in draws its wide lines as GL lines here, rather than as triangles.
    bool ContextDrawsWideLines() const {
        GLfloat range[2] = {1.0f, 1.0f};
        glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
        return !context_.IsForwardCompatible() && range[1] >= kWidestOverlayLine;
    }
    void Load(const char* path) { ASSERT_TRUE(plugin_.Load(path)) << plugin_.Error(); }
    census::Counts Frame(ffhost::Instance* instance) {
        census::Reset();
        EXPECT_EQ(instance->ProcessFrame(input_, output_).answer.Low(), ffgl::kSuccess);
        const census::Counts counts = census::Snapshot();
        DrainErrors();
        return counts;
    }

    ffhost::GLContext context_;
    ffhost::InputTexture input_;
    ffhost::RenderTarget output_;
    ffhost::PluginLibrary plugin_;
};

TEST(CensusNames, CategoriesFollowTheFunctionNames) {
    struct Case {
        const char* name;
        bool draw, upload, lookup, location, loader;
    };
    const Case cases[] = {
        {"glDrawArrays", true, false, false, false, false},
        {"glDrawElementsInstanced", true, false, false, false, false},
        {"glMultiDrawArrays", true, false, false, false, false},
        {"glDrawBuffer", false, false, false, false, false},
        {"glDrawBuffers", false, false, false, false, false},
        {"glBufferData", false, true, false, false, false},
        {"glBufferSubData", false, true, false, false, false},
        {"glMapBufferRange", false, true, false, false, false},
        {"glNamedBufferSubData", false, true, false, false, false},
        {"glBindBuffer", false, false, false, false, false},
        {"glGetIntegerv", false, false, true, false, false},
        {"glIsEnabled", false, false, true, false, false},
        {"glGetUniformLocation", false, false, true, true, false},
        {"glGetAttribLocation", false, false, true, true, false},
        {"glGetUniformBlockIndex", false, false, true, true, false},
        {"glUniform4f", false, false, false, false, false},
        {"glXGetProcAddressARB", false, false, false, false, true},
        {"eglGetProcAddress", false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(census::IsDraw(c.name), c.draw);
        EXPECT_EQ(census::IsUpload(c.name), c.upload);
        EXPECT_EQ(census::IsLookup(c.name), c.lookup);
        EXPECT_EQ(census::IsLocationLookup(c.name), c.location);
        EXPECT_EQ(census::IsLoaderCall(c.name), c.loader);
    }
}

TEST_F(Census, CountsTheProbesKnownSequenceExactlyInsidePlugMainOnly) {
    Load(CENSUS_PROBE_PATH);
    ffhost::Instance instance(plugin_);
    instance.SetChecks(false);  // the probe's sequence raises errors on purpose
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    EXPECT_EQ(census::UncountedEntryPoints(plugin_.NativeHandle()), std::vector<std::string>{});
    // Loading went through the loaders, inside plugMain.
    EXPECT_GT(census::Snapshot().Of("glXGetProcAddressARB"), 0u);
    EXPECT_EQ(census::Snapshot().Of("eglGetProcAddress"), 1u);
    EXPECT_EQ(census::Snapshot().Of("glXGetProcAddress"), 1u);

    for (int frame = 0; frame < kFrames; ++frame) {
        const census::Counts counts = Frame(&instance);
        EXPECT_EQ(counts.perFunction, kProbeFrame) << "frame " << frame;
        EXPECT_EQ(counts.Total(), 20u);
        EXPECT_EQ(counts.Draws(), 5u);
        EXPECT_EQ(counts.Uploads(), 2u);
        EXPECT_EQ(counts.Lookups(), 11u);  // glGetIntegerv, glIsEnabled, locations, glGetError
        EXPECT_EQ(counts.LocationLookups(), 5u);
    }

    // The same sequence, and the host's own GL, outside plugMain: nothing.
    census::Reset();
    using ProbeFrame = void (*)();
    const auto probeFrame =
        reinterpret_cast<ProbeFrame>(dlsym(plugin_.NativeHandle(), "CensusProbeFrame"));
    ASSERT_NE(probeFrame, nullptr);
    probeFrame();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    glDrawArrays(GL_POINTS, 0, 0);
    (void)output_.ReadPixels();
    glFinish();
    DrainErrors();
    EXPECT_FALSE(census::Counting());
    EXPECT_EQ(census::Snapshot().perFunction, (std::map<std::string, uint64_t>{}));

    // Scopes nest: only the outermost end stops the count.
    census::Begin();
    census::Begin();
    census::End();
    glGetIntegerv(GL_VIEWPORT, viewport);
    census::End();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(census::Snapshot().perFunction,
              (std::map<std::string, uint64_t>{{"glGetIntegerv", 1}}));
}

TEST_F(Census, NamesEveryWayAroundTheCount) {
    // Not a plug-in (no plugMain), so opened as the host would open one, by hand.
    void* library = dlopen(CENSUS_ESCAPE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const std::vector<std::string> problems = census::UncountedEntryPoints(library);
    dlclose(library);
    const auto mentions = [&](const std::string& word) {
        for (const std::string& problem : problems)
            if (problem.find(word) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(mentions("glBufferSubData")) << ::testing::PrintToString(problems);
    EXPECT_TRUE(mentions("dlsym")) << ::testing::PrintToString(problems);
    EXPECT_EQ(problems.size(), 2u) << ::testing::PrintToString(problems);
}

TEST_F(Census, CountsEveryFrameOfTheBuiltPlugInTheSameWay) {
    Load(ZANEBS_PLUGIN_PATH);
    // Two instances stepped together draw the same frames, so their counts must match.
    ffhost::Instance first(plugin_);
    ffhost::Instance second(plugin_);
    ffhost::Instance processingOnly(plugin_);
    ASSERT_FALSE(first.Instantiate(kWidth, kHeight).answer.Failed());
    ASSERT_FALSE(second.Instantiate(kWidth, kHeight).answer.Failed());
    ASSERT_FALSE(processingOnly.Instantiate(kWidth, kHeight).answer.Failed());
    EXPECT_EQ(census::UncountedEntryPoints(plugin_.NativeHandle()), std::vector<std::string>{});
    for (uint32_t index = 0; index < plugin_.GetNumParameters().Low(); ++index) {
        const std::string name = plugin_.GetParameterName(index).AsText();
        for (const char* overlaySwitch : kOverlaySwitches)
            if (name == overlaySwitch)
                plugin_.SetParameterFloat(processingOnly.Handle(), index, 0.0f);
    }
    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const census::Counts a = Frame(&first);
        const census::Counts b = Frame(&second);
        const census::Counts processing = Frame(&processingOnly);
        EXPECT_GT(a.Total(), 0u);
        EXPECT_GT(a.Draws(), 0u);
        EXPECT_EQ(a.perFunction, b.perFunction);
        EXPECT_GE(processing.Draws(), 1u);
        EXPECT_LT(processing.Draws(), a.Draws());
        EXPECT_EQ(a.Of("glXGetProcAddressARB"), 0u);  // entry points are loaded once
    }
}

// The state a frame asks for, at most three queries: the viewport in force, whose every pixel
// measure the frame follows; and, only where the overlay draws lines wider than a pixel (which GL
// does not clip to the viewport), the host's scissor enable and box, to confine them and put the
// host's back. No other query, and none at all for what the frame can know.
TEST_F(Census, AsksAtMostTheViewportAndTheHostsScissorPerFrame) {
    ASSERT_TRUE(census::Hook("glGetIntegerv", reinterpret_cast<const void*>(&glGetIntegervHook)));
    ASSERT_TRUE(census::Hook("glIsEnabled", reinterpret_cast<const void*>(&glIsEnabledHook)));
    Load(ZANEBS_PLUGIN_PATH);
    ffhost::Instance full(plugin_);
    ffhost::Instance processingOnly(plugin_);
    ASSERT_FALSE(full.Instantiate(kWidth, kHeight).answer.Failed());
    ASSERT_FALSE(processingOnly.Instantiate(kWidth, kHeight).answer.Failed());
    for (uint32_t index = 0; index < plugin_.GetNumParameters().Low(); ++index) {
        const std::string name = plugin_.GetParameterName(index).AsText();
        for (const char* overlaySwitch : kOverlaySwitches)
            if (name == overlaySwitch)
                plugin_.SetParameterFloat(processingOnly.Handle(), index, 0.0f);
    }
    const std::map<std::string, uint64_t> viewportOnly = {{"glGetIntegerv(GL_VIEWPORT)", 1}};
    const std::map<std::string, uint64_t> withScissor = {{"glGetIntegerv(GL_SCISSOR_BOX)", 1},
                                                         {"glGetIntegerv(GL_VIEWPORT)", 1},
                                                         {"glIsEnabled(GL_SCISSOR_TEST)", 1}};
    for (int frame = 0; frame < kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        g_stateQueries.clear();
        const census::Counts processing = Frame(&processingOnly);
        EXPECT_EQ(g_stateQueries, viewportOnly);
        EXPECT_EQ(processing.Lookups(), 1u);

        g_stateQueries.clear();
        const census::Counts counts = Frame(&full);
        EXPECT_LE(counts.Lookups(), 3u);
        EXPECT_EQ(counts.Lookups(), counts.Of("glGetIntegerv") + counts.Of("glIsEnabled"));
        EXPECT_EQ(g_stateQueries, ContextDrawsWideLines() ? withScissor : viewportOnly);
    }
}

// The processing programs the renderer gets (processing_programs.h) and the overlay's, all at
// InitGL and none per frame.
TEST_F(Census, BuildsTheSpecialisedProgramsOnlyOnASoftwareRasteriser) {
    Load(ZANEBS_PLUGIN_PATH);
    const std::string renderer = context_.Renderer();
    census::Reset();
    ffhost::Instance instance(plugin_);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    const census::Counts made = census::Snapshot();
    const auto processingPrograms = static_cast<uint64_t>(support::ProcessingProgramsOn(renderer));
    EXPECT_EQ(made.Of("glLinkProgram"), processingPrograms + 1u) << renderer;
    // Nothing is built, nor the renderer asked, per frame.
    const census::Counts frame = Frame(&instance);
    EXPECT_EQ(frame.Of("glLinkProgram"), 0u);
    EXPECT_EQ(frame.Of("glGetString"), 0u);
}

TEST_F(Census, RecordsOneLinePerDrawOfTheBuiltPlugIn) {
    ASSERT_TRUE(census::StartRecording());
    Load(ZANEBS_PLUGIN_PATH);
    ffhost::Instance instance(plugin_);
    ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
    census::Counts counts;
    for (int frame = 0; frame < kFrames; ++frame) {
        census::ClearRecordedDraws();
        census::CaptureDraws(frame == kFrames - 1);
        counts = Frame(&instance);
    }
    census::CaptureDraws(false);
    const std::string& lines = census::RecordedDraws();
    EXPECT_GT(counts.Of("glDrawArrays"), 0u);
    EXPECT_EQ(static_cast<uint64_t>(std::count(lines.begin(), lines.end(), '\n')), counts.Draws());
    // Every vertex was found in the copies of the buffers.
    EXPECT_EQ(lines.find("??"), std::string::npos);
    // Each line: primitive, first, count and width, then uniforms, then vertices.
    size_t start = 0;
    for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = lines.substr(start, end - start);
        EXPECT_NE(line.find(" first="), std::string::npos) << line.substr(0, 200);
        EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 2) << line.substr(0, 200);
    }
    // Outside a capture nothing is added.
    census::ClearRecordedDraws();
    Frame(&instance);
    EXPECT_EQ(census::RecordedDraws(), "");
}

}  // namespace
