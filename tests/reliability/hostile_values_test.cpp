// Values no sane host sends, through the host boundary: every parameter set to NaN, the
// infinities, -1, 7.5 and 1e30, every text empty, null, one character, a megabyte or every byte
// from 1 to 255. Throughout, each frame answers success, hands the context back in its default
// state and draws only finite pixels into a float target (where a NaN or an infinity would spread
// through the host's mix; an 8-bit target would clamp it away); the values come back exactly as
// sent. Once the values are normal again the picture
// equals a fresh instance's after as many frames. "Speed" is the one value the instance keeps the
// mark of (its phases move by whatever rate it had, or restart at 0 when it was not finite), so
// for it the comparison leaves out what the phases drive: the banner, the ticker and the strobe.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/float_bits.h"
#include "ffgl_host/gl.h"
#include "plugin_host.h"
#include "reliability_support.h"

namespace {

using namespace reliability;

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr int kFramesBefore = 3;
constexpr int kHostileFrames = 4;
constexpr int kFramesAfter = 3;

std::string Violations(const ffhost::CheckedAnswer& checked) {
    std::string text;
    for (const std::string& v : checked.violations)
        text += "\n    " + v;
    return text;
}

struct NamedValue {
    const char* name;
    float value;
};

const NamedValue kHostileValues[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"+inf", std::numeric_limits<float>::infinity()},
    {"-inf", -std::numeric_limits<float>::infinity()},
    {"-1", -1.0f},
    {"7.5", 7.5f},
    {"1e30", 1e30f},
    {"-1e30", -1e30f},
    {"FLT_MAX", FLT_MAX},
    {"smallest denormal", std::numeric_limits<float>::denorm_min()},
};

struct TextCase {
    const char* name;
    std::string text;
    bool isNull;
};

class HostileValues : public ::testing::Test {
  protected:
    void SetUp() override {
        support::HostSetup setup;
        setup.width = kWidth;
        setup.height = kHeight;
        setup.floatTarget = true;
        ASSERT_TRUE(host.Start(setup));
        FillTestPicture(host.input);
        ASSERT_TRUE(freshOutput.CreateFloat(kWidth, kHeight));
    }

    // One frame of the hostile instance; its picture must be finite. False after a failure,
    // which ends the case.
    bool Render(ffgl::FFInstanceID instance, const char* stage) {
        const ffhost::CheckedAnswer frame =
            RenderInto(host.plugin, instance, host.input, host.output);
        const size_t bad = CountNonFinite(host.output.ReadFloatsBottomUp());
        EXPECT_TRUE(frame.answer.Succeeded()) << stage;
        EXPECT_TRUE(frame.violations.empty()) << stage << Violations(frame);
        EXPECT_EQ(bad, 0u) << stage << ": NaN or infinite channels in the picture";
        return frame.answer.Succeeded() && frame.violations.empty() && bad == 0;
    }

    // A fresh instance's picture after `frames` frames at the defaults; with `phasesHidden` the
    // banner, the ticker and the strobe are off. Made once for each schedule.
    const std::vector<float>& FreshPicture(int frames, bool phasesHidden) {
        std::vector<float>& picture = fresh[{frames, phasesHidden}];
        if (!picture.empty()) return picture;
        ffhost::Instance instance(host.plugin);
        EXPECT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
        if (phasesHidden) HidePhases(instance.Handle());
        for (int f = 0; f < frames; ++f)
            RenderInto(host.plugin, instance.Handle(), host.input, freshOutput);
        picture = freshOutput.ReadFloatsBottomUp();
        return picture;
    }

    void HidePhases(ffgl::FFInstanceID instance) {
        host.plugin.SetParameterFloat(instance, kParamShowBanner, 0.0f);
        host.plugin.SetParameterFloat(instance, kParamShowTicker, 0.0f);
        host.plugin.SetParameterFloat(instance, kParamFlashSpeed, 0.0f);
    }

    void ExpectSamePicture(const std::vector<float>& expected) {
        const std::vector<float> picture = host.output.ReadFloatsBottomUp();
        ASSERT_EQ(picture.size(), expected.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < picture.size(); ++i) {
            if (picture[i] != expected[i] && differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "first at pixel " << first / 4 << " channel " << first % 4
                                 << ": " << picture[first] << " instead of " << expected[first];
    }

    // One hostile value on a new instance, compared at the end with a fresh instance that had
    // the defaults all along; a failed check ends the case.
    void RunValueCase(uint32_t index, float value) {
        ffhost::Instance a(host.plugin);
        ASSERT_FALSE(a.Instantiate(kWidth, kHeight).answer.Failed());
        for (int f = 0; f < kFramesBefore; ++f)
            if (!Render(a.Handle(), "before")) return;

        ASSERT_TRUE(host.plugin.SetParameterFloat(a.Handle(), index, value).Succeeded());
        // Stored as it came, bit for bit, and displayed within the 16 characters.
        EXPECT_EQ(host.plugin.GetParameter(a.Handle(), index).Low(),
                  ffhost::FloatBits(value));  // NaN payloads too
        const char* display = host.plugin.GetParameterDisplay(a.Handle(), index).AsText();
        ASSERT_NE(display, nullptr);
        EXPECT_LE(strnlen(display, 64), 16u) << display;
        for (int f = 0; f < kHostileFrames; ++f)
            if (!Render(a.Handle(), "hostile")) return;

        ASSERT_TRUE(
            host.plugin.SetParameterFloat(a.Handle(), index, expected::Default(index)).Succeeded());
        if (index == kParamSpeed) HidePhases(a.Handle());
        for (int f = 0; f < kFramesAfter; ++f)
            if (!Render(a.Handle(), "after")) return;
        ExpectSamePicture(
            FreshPicture(kFramesBefore + kHostileFrames + kFramesAfter, index == kParamSpeed));
    }

    // One text on a new instance, compared at the end with a fresh instance; a failed check
    // ends the case.
    void RunTextCase(uint32_t index, const TextCase& c);

    support::PluginHost host;  // its target is the hostile instance's, in float
    ffhost::RenderTarget freshOutput;
    std::map<std::pair<int, bool>, std::vector<float>> fresh;
};

TEST_F(HostileValues, EveryParameterTakesEveryValueAndRecovers) {
    for (uint32_t index = 0; index < kFloatParamCount; ++index) {
        for (const NamedValue& hostile : kHostileValues) {
            SCOPED_TRACE(std::string(kParams[index].name) + " = " + hostile.name);
            RunValueCase(index, hostile.value);
        }
    }
}

std::vector<TextCase> HostileTexts() {
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte.push_back(static_cast<char>(b));
    std::string megabyte(size_t{1} << 20, 'W');
    for (size_t i = 0; i < megabyte.size(); i += 97)
        megabyte[i] = static_cast<char>(1 + i % 255);
    return {
        {"empty", "", false},          {"null", "", true},
        {"one character", "Q", false}, {"bytes 1 to 255", everyByte, false},
        {"1 MB", megabyte, false},
    };
}

void HostileValues::RunTextCase(uint32_t index, const TextCase& c) {
    constexpr int kBefore = 9;  // frame 10 of a fresh instance shows the headline
    constexpr int kWith = 2;
    ffhost::Instance a(host.plugin);
    ASSERT_FALSE(a.Instantiate(kWidth, kHeight).answer.Failed());
    for (int f = 0; f < kBefore; ++f)
        if (!Render(a.Handle(), "before")) return;

    const char* sent = c.isNull ? nullptr : c.text.c_str();
    ASSERT_TRUE(host.plugin.SetParameterText(a.Handle(), index, sent).Succeeded());
    const char* kept = host.plugin.GetParameter(a.Handle(), index).AsText();
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(c.text == kept) << "the text did not come back as sent";
    const char* display = host.plugin.GetParameterDisplay(a.Handle(), index).AsText();
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(c.text == display);
    for (int f = 0; f < kWith; ++f)
        if (!Render(a.Handle(), "with the text")) return;

    ASSERT_TRUE(host.plugin.SetParameterText(a.Handle(), index, "").Succeeded());
    if (!Render(a.Handle(), "after")) return;
    ExpectSamePicture(FreshPicture(kBefore + kWith + 1, false));
}

TEST_F(HostileValues, EveryTextIsKeptDrawnAndForgotten) {
    for (uint32_t index : {kParamAlertText, kParamTickerText}) {
        for (const TextCase& c : HostileTexts()) {
            SCOPED_TRACE(std::string(kParams[index].name) + " = " + c.name);
            RunTextCase(index, c);
        }
    }
}

// How many primitives one frame of `instance` draws.
uint64_t PrimitivesOfOneFrame(const ffhost::PluginLibrary& library, ffgl::FFInstanceID instance,
                              const ffhost::InputTexture& input,
                              const ffhost::RenderTarget& target) {
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    const ffhost::CheckedAnswer frame = RenderInto(library, instance, input, target);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    GLuint64 count = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
    glDeleteQueries(1, &query);
    EXPECT_TRUE(frame.answer.Succeeded());
    EXPECT_TRUE(frame.violations.empty()) << Violations(frame);
    return count;
}

// How many primitives the driver counts for one known triangle drawn by the host itself; some
// drivers answer 0 for every GL_PRIMITIVES_GENERATED query.
uint64_t PrimitivesOfOneTriangle(const ffhost::RenderTarget& target) {
    const char* vertexSource =
        "#version 410 core\nvoid main() {\n"
        "    gl_Position = vec4(float(gl_VertexID & 1), float(gl_VertexID >> 1), 0.0, 1.0);\n}\n";
    const char* fragmentSource = "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const GLuint vertex = glCreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(vertex, 1, &vertexSource, nullptr);
    glShaderSource(fragment, 1, &fragmentSource, nullptr);
    glCompileShader(vertex);
    glCompileShader(fragment);
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    GLuint query = 0;
    glGenQueries(1, &query);

    target.Bind();
    glUseProgram(program);
    glBindVertexArray(vertexArray);
    glBeginQuery(GL_PRIMITIVES_GENERATED, query);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glEndQuery(GL_PRIMITIVES_GENERATED);
    glBindVertexArray(0);
    glUseProgram(0);
    ffhost::RenderTarget::Unbind();
    GLuint64 count = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);

    glDeleteQueries(1, &query);
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return count;
}

// A megabyte of text must not cost a megabyte of glyphs per frame: the frame shows about thirty
// of them, and a host that waits seconds for every frame has stopped the show.
TEST_F(HostileValues, ALongTextCostsNoMoreDrawingThanTheFrameShows) {
    if (PrimitivesOfOneTriangle(host.output) != 1)
        GTEST_SKIP() << "this driver (" << host.context.Renderer()
                     << ") does not count one drawn triangle in GL_PRIMITIVES_GENERATED, so the "
                        "drawing cannot be measured";
    const std::string screenful(64, 'W');  // already wider than the frame at both sizes
    const std::string megabyte(size_t{1} << 20, 'W');
    for (uint32_t index : {kParamAlertText, kParamTickerText}) {
        SCOPED_TRACE(kParams[index].name);
        uint64_t primitives[2] = {0, 0};
        const std::string* texts[2] = {&screenful, &megabyte};
        for (int i = 0; i < 2; ++i) {
            ffhost::Instance instance(host.plugin);
            ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
            ASSERT_TRUE(host.plugin.SetParameterText(instance.Handle(), index, texts[i]->c_str())
                            .Succeeded());
            // Frame 10 of a fresh instance shows the headline.
            for (int f = 0; f < 9; ++f)
                RenderInto(host.plugin, instance.Handle(), host.input, host.output);
            primitives[i] =
                PrimitivesOfOneFrame(host.plugin, instance.Handle(), host.input, host.output);
        }
        EXPECT_GT(primitives[0], 0u);
        EXPECT_LE(primitives[1], primitives[0] * 2)
            << primitives[1] << " primitives for a megabyte, " << primitives[0]
            << " for 64 letters";
    }
}

}  // namespace
