// The GL lifecycle seen from the host: what InitGL logs and builds, what a failed InitGL leaves
// behind (nothing, once the kit's ReleaseGL has run), and what de-instantiation leaves (nothing).
// The failure paths run on test-only builds of the library that are broken in one place.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"
#include "ffgl_host/gl.h"
#include "processing_programs.h"
#include "render/overlay/overlay_layout.h"
#include "render/processing/processing_variants.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

// Far beyond the handful of names one instance and the test's own objects take.
constexpr GLuint kNamesScanned = 512;

const char kStarting[] = "ZanEBS: InitGL starting...";
const char kShadersOk[] = "ZanEBS: Shaders compiled OK";
const char kSuccess[] = "ZanEBS: InitGL SUCCESS (v2.0 simplified)";
const char kProcessingFailed[] = "ZanEBS: FAILED to compile processing shader!";
const char kOverlayFailed[] = "ZanEBS: FAILED to compile overlay shader!";
const char kQuadFailed[] = "ZanEBS: FAILED to init quad!";

// The overlay's buffers get their stores from the first frames that need them; InitGL gives none.
constexpr GLint kOverlayVboBytesAtInit = 0;
// The overlay's vertex arrays, each with a buffer of its own, used in turn frame by frame.
constexpr int kOverlayRing = 3;
constexpr GLint kQuadBytes = 6 * 5 * sizeof(float);

std::string LibraryPath(const char* file) {
    return std::string(ZANEBS_PLUGIN_DIR) + "/" + file;
}

// Every live GL object among the first names, by kind: a list to compare before and after.
std::vector<std::string> LiveObjects() {
    struct Kind {
        const char* name;
        GLboolean (*is)(GLuint);
    };
    const Kind kinds[] = {{"program", glIsProgram},
                          {"shader", glIsShader},
                          {"buffer", glIsBuffer},
                          {"vertex array", glIsVertexArray},
                          {"texture", glIsTexture},
                          {"framebuffer", glIsFramebuffer},
                          {"renderbuffer", glIsRenderbuffer}};
    std::vector<std::string> live;
    for (const Kind& kind : kinds) {
        for (GLuint name = 1; name <= kNamesScanned; ++name)
            if (kind.is(name)) live.push_back(std::string(kind.name) + " " + std::to_string(name));
    }
    return live;
}

class Lifecycle : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.Create()) << context.Error();
        ffhost::ClearCapturedLog();
    }

    void Load(const std::string& path) {
        ASSERT_TRUE(plugin.Load(path)) << plugin.Error();
        ASSERT_TRUE(plugin.InstallLogCapture());
    }

    ffhost::GLContext context;  // first, so it goes last
    ffhost::PluginLibrary plugin;
};

// ---------------------------------------------------------------------------------------------
// Log lines

TEST_F(Lifecycle, InitGLLogsItsLinesAndReleaseLogsNothing) {
    Load(ZANEBS_PLUGIN_PATH);
    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    ASSERT_FALSE(made.answer.Failed());
    EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    const std::vector<std::string> expected = {kStarting, kShadersOk, kSuccess};
    EXPECT_EQ(ffhost::CapturedLog(), expected);

    const ffhost::CheckedAnswer gone = instance.Deinstantiate();
    EXPECT_TRUE(gone.answer.Succeeded());
    EXPECT_TRUE(gone.violations.empty()) << ::testing::PrintToString(gone.violations);
    EXPECT_EQ(ffhost::CapturedLog(), expected);
}

TEST_F(Lifecycle, WithoutALogCallbackNothingIsLoggedAndFramesStillWork) {
    Load(ZANEBS_PLUGIN_PATH);
    ASSERT_TRUE(plugin.SetLogCallback(nullptr));

    ffhost::InputTexture input;
    ASSERT_TRUE(input.Create(kWidth, kHeight));
    input.Fill(ffhost::Rgba8{40, 80, 120, 255});
    ffhost::RenderTarget output;
    ASSERT_TRUE(output.Create(kWidth, kHeight));

    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    ASSERT_FALSE(made.answer.Failed());
    EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    EXPECT_TRUE(plugin.SetParameterFloat(instance.Handle(), kParamIntensity, 0.0f).Succeeded());
    const ffhost::CheckedAnswer frame = instance.ProcessFrame(input, output);
    EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
    EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
    const ffhost::Rgba8 pixel = output.PixelAt(kWidth / 2, kHeight / 2);
    EXPECT_NEAR(pixel.r, 40, 1);
    EXPECT_NEAR(pixel.b, 120, 1);
    EXPECT_TRUE(instance.Deinstantiate().violations.empty());

    EXPECT_TRUE(ffhost::CapturedLog().empty()) << ::testing::PrintToString(ffhost::CapturedLog());
}

// ---------------------------------------------------------------------------------------------
// What InitGL builds and what every way out of an instance leaves behind. A failed InitGL is
// followed by the kit's ReleaseGL, which here meets members that are already released (the
// quad cleans up after itself) or were never made; the host's own objects must survive it.

struct LifecycleCase {
    const char* library;  // file next to ZanEBS.so
    bool instantiates;
    std::vector<std::string> log;
};

void PrintTo(const LifecycleCase& c, std::ostream* os) {
    *os << c.library;
}

class LifecycleCaseTest : public Lifecycle, public ::testing::WithParamInterface<LifecycleCase> {};

TEST_P(LifecycleCaseTest, LogsItsLinesAndLeavesNoGLObjectBehind) {
    const LifecycleCase& param = GetParam();
    Load(LibraryPath(param.library));

    // The host's objects exist before and must be untouched after.
    ffhost::InputTexture input;
    ASSERT_TRUE(input.Create(kWidth, kHeight));
    ffhost::RenderTarget output;
    ASSERT_TRUE(output.Create(kWidth, kHeight));
    const std::vector<std::string> before = LiveObjects();

    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    EXPECT_EQ(ffhost::CapturedLog(), param.log);

    if (param.instantiates) {
        ASSERT_FALSE(made.answer.Failed());
        // A live instance holds its objects, so the comparison below can tell.
        EXPECT_GT(LiveObjects().size(), before.size());
        const ffhost::CheckedAnswer frame = instance.ProcessFrame(input, output);
        EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
        EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
        const ffhost::CheckedAnswer gone = instance.Deinstantiate();
        EXPECT_TRUE(gone.answer.Succeeded());
        EXPECT_TRUE(gone.violations.empty()) << ::testing::PrintToString(gone.violations);
    } else {
        EXPECT_TRUE(made.answer.Failed());
        EXPECT_FALSE(instance.IsLive());
    }
    EXPECT_EQ(LiveObjects(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LifecycleCaseTest,
    ::testing::Values(
        LifecycleCase{"ZanEBS.so", true, {kStarting, kShadersOk, kSuccess}},
        LifecycleCase{"ZanEBS_BrokenProcessingShader.so", false, {kStarting, kProcessingFailed}},
        LifecycleCase{"ZanEBS_BrokenOverlayShader.so", false, {kStarting, kOverlayFailed}},
        LifecycleCase{"ZanEBS_NoQuadBuffer.so", false, {kStarting, kShadersOk, kQuadFailed}}));

// The shape of what InitGL made, as the host's GL sees it: the processing programs and the
// overlay's, linked, whose inputs and uniforms carry the names the passes set (the whole
// processing program all fourteen, the others those their stages read), the screen quad's vertex
// array, and the overlay's, which keeps its buffer as the source of attribute 0 although the
// buffer is unbound.
struct VertexArrayShape {
    GLint buffer = 0;
    GLint components[2] = {0, 0};  // attributes 0 and 1; 0 when disabled
    GLint stride = 0;
    GLint bufferBytes = 0;
    GLint bufferUsage = 0;
};

VertexArrayShape ShapeOf(GLuint vao) {
    VertexArrayShape shape;
    glBindVertexArray(vao);
    for (GLuint attribute = 0; attribute < 2; ++attribute) {
        GLint enabled = 0;
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        if (enabled)
            glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_SIZE,
                                &shape.components[attribute]);
    }
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &shape.buffer);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &shape.stride);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(shape.buffer));
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &shape.bufferBytes);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &shape.bufferUsage);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return shape;
}

TEST_F(Lifecycle, InitGLBuildsBothProgramsAndBothVertexArrays) {
    Load(ZANEBS_PLUGIN_PATH);
    ffhost::Instance instance(plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    ASSERT_FALSE(made.answer.Failed());
    EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);

    // What even the program of an Intensity 0 frame reads: there the return of the input mixes
    // the picture with itself, which the compiler may fold away with its weight.
    const char* const everyProcessingProgram[] = {"InputTexture", "MaxUV"};
    int processingPrograms = 0, wholeProcessingPrograms = 0, overlayPrograms = 0;
    int quadArrays = 0, overlayArrays = 0;
    std::set<GLint> overlayBuffers;
    for (GLuint name = 1; name <= kNamesScanned; ++name) {
        if (glIsProgram(name)) {
            GLint linked = GL_FALSE;
            glGetProgramiv(name, GL_LINK_STATUS, &linked);
            EXPECT_EQ(linked, GL_TRUE) << "program " << name;
            if (glGetUniformLocation(name, "Color") >= 0) {
                ++overlayPrograms;
                EXPECT_EQ(glGetAttribLocation(name, "vPosition"), 0);
            } else {
                ++processingPrograms;
                for (const char* uniform : everyProcessingProgram)
                    EXPECT_GE(glGetUniformLocation(name, uniform), 0) << uniform;
                bool whole = true;
                for (const ProcessingUniform& uniform : kProcessingUniforms)
                    whole = whole && glGetUniformLocation(name, uniform.name) >= 0;
                wholeProcessingPrograms += whole;
                EXPECT_EQ(glGetAttribLocation(name, "vPosition"), 0);
                EXPECT_EQ(glGetAttribLocation(name, "vUV"), 1);
            }
        }
        if (glIsVertexArray(name)) {
            const VertexArrayShape shape = ShapeOf(name);
            if (shape.components[0] == 2) {
                ++overlayArrays;
                overlayBuffers.insert(shape.buffer);
                EXPECT_EQ(shape.components[1], 0);
                EXPECT_EQ(shape.stride, 0);
                EXPECT_EQ(shape.bufferBytes, kOverlayVboBytesAtInit);
            } else {
                ++quadArrays;
                EXPECT_EQ(shape.components[0], 3);
                EXPECT_EQ(shape.components[1], 2);
                EXPECT_EQ(shape.bufferBytes, kQuadBytes);
                EXPECT_EQ(shape.bufferUsage, GL_STATIC_DRAW);
            }
        }
    }
    const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    EXPECT_EQ(processingPrograms, support::ProcessingProgramsOn(renderer)) << renderer;
    EXPECT_EQ(wholeProcessingPrograms, 1);
    EXPECT_EQ(overlayPrograms, 1);
    EXPECT_EQ(quadArrays, 1);
    EXPECT_EQ(overlayArrays, kOverlayRing);
    EXPECT_EQ(overlayBuffers.size(), static_cast<size_t>(kOverlayRing));
    EXPECT_EQ(overlayBuffers.count(0), 0u);

    const ffhost::CheckedAnswer gone = instance.Deinstantiate();
    EXPECT_TRUE(gone.violations.empty()) << ::testing::PrintToString(gone.violations);
}

// Two instances own separate objects: releasing one leaves the other drawing.
TEST_F(Lifecycle, ReleasingOneInstanceLeavesTheOtherWhole) {
    Load(ZANEBS_PLUGIN_PATH);
    ffhost::InputTexture input;
    ASSERT_TRUE(input.Create(kWidth, kHeight));
    input.Fill(ffhost::Rgba8{200, 100, 50, 255});
    ffhost::RenderTarget output;
    ASSERT_TRUE(output.Create(kWidth, kHeight));

    ffhost::Instance first(plugin);
    ffhost::Instance second(plugin);
    ASSERT_FALSE(first.Instantiate(kWidth, kHeight).answer.Failed());
    ASSERT_FALSE(second.Instantiate(kWidth, kHeight).answer.Failed());
    EXPECT_TRUE(first.Deinstantiate().violations.empty());

    EXPECT_TRUE(plugin.SetParameterFloat(second.Handle(), kParamIntensity, 0.0f).Succeeded());
    const ffhost::CheckedAnswer frame = second.ProcessFrame(input, output);
    EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
    EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
    const ffhost::Rgba8 pixel = output.PixelAt(kWidth / 3, kHeight / 3);
    EXPECT_NEAR(pixel.r, 200, 1);
    EXPECT_NEAR(pixel.g, 100, 1);
    EXPECT_NEAR(pixel.b, 50, 1);
}

}  // namespace
