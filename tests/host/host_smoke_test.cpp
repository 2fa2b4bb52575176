// The host library itself: the context it makes, the default-state check that every plug-in test
// leans on, the GL helpers, the loader's errors and the exact bits its plugMain wrappers send.
// A fake plug-in in this file stands in wherever the real one's behaviour would get in the way.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "ffgl_host/float_bits.h"

namespace {

using ffhost::Answer;
using ffhost::GLContext;
using ffhost::PluginLibrary;
using ffhost::Rgba8;

// Each entry starts on its own indented line, so a list streamed after an assertion reads as a
// block below the message; an empty list gives an empty string. GoogleTest evaluates the streamed
// part only when the assertion fails, so the second CheckDefaultState call in such a message costs
// nothing on a pass.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// Matches by substring, so a test names only the part of a violation it cares about and the rest
// of the wording may change. An empty list gives false.
bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
    for (const std::string& line : lines) {
        if (line.find(part) != std::string::npos) return true;
    }
    return false;
}

// Copies the bits unchanged instead of converting a number, so a test can set both 32-bit halves
// of the union, including patterns no ordinary answer has. The union must be no larger than the
// eight bytes of the source.
ffgl::FFMixed Raw(uint64_t bits) {
    ffgl::FFMixed m;
    std::memcpy(&m, &bits, sizeof m);
    return m;
}

// Gives each test a new context, so state broken by one test cannot reach the next. If creation
// fails, the fatal assertion in SetUp makes GoogleTest skip the test body.
class HostGL : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(context.Create()) << context.Error(); }
    GLContext context;
};

// ---------------------------------------------------------------------------------------------
// The context

TEST_F(HostGL, ContextIsFourOneCoreAndNotForwardCompatible) {
    // The minor version counts only when the major is exactly 4: 4.1 and 5.0 pass, while 4.0 and
    // 3.3 fail.
    EXPECT_TRUE(context.MajorVersion() > 4 ||
                (context.MajorVersion() == 4 && context.MinorVersion() >= 1))
        << context.Version();
    EXPECT_TRUE(context.IsCoreProfile()) << context.Version();
    EXPECT_FALSE(context.IsForwardCompatible());
    EXPECT_FALSE(context.Renderer().empty());

    // What the missing forward-compatible bit buys: wide lines are accepted.
    glLineWidth(4.0f);
    // In a forward-compatible context a width above 1.0 raises GL_INVALID_VALUE, so an empty error
    // queue here confirms the flag tested above by its effect.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glLineWidth(1.0f);
}

// RTLD_DEFAULT searches the executable and the libraries in its global scope, so a null result
// means that no glewInit is visible there for a plug-in to bind to by accident.
TEST_F(HostGL, HostProcessHasNoGlewOfItsOwn) {
    // A host with GLEW loaded would hide a plug-in that never initialised its own.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "glewInit"), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The default-state check

TEST_F(HostGL, FreshContextIsInTheDefaultState) {
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));
    // The check asks only valid queries: it must not leave errors for the plug-in to be blamed.
    EXPECT_TRUE(ffhost::DrainGLErrors().empty());
}

// The GL objects the broken-state cases bind.
struct Objects {
    // One buffer name serves all the buffer cases, because a buffer, unlike a texture, may be
    // bound to one target after another.
    GLuint buffer = 0;
    GLuint vertexArray = 0;
    GLuint framebuffer = 0;
    GLuint program = 0;
    std::vector<GLuint> textures;  // one per texture target case: a name keeps its first target
    // The highest valid unit index, one less than the unit count the driver reports;
    // DefaultStateCheck::SetUp fills it in.
    GLint lastUnit = 0;
};

// Leaves the compile status unread: a shader that failed to compile makes the link fail, and
// LinkProgram checks that.
GLuint Compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// Builds the smallest program that can be made current. It returns 0 when linking fails, which the
// fixture's SetUp turns into a fatal failure.
GLuint LinkProgram() {
    const GLuint vertex =
        Compile(GL_VERTEX_SHADER, "#version 410 core\nvoid main() { gl_Position = vec4(0.0); }\n");
    const GLuint fragment = Compile(
        GL_FRAGMENT_SHADER, "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL keeps it until the program that holds it goes,
    // so no shader names need to be carried around for TearDown.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked == GL_TRUE ? program : 0;
}

// One way to leave the default state. breakIt must be valid GL and cause exactly one violation,
// and restore must undo all of it, since the cases run one after another in the same context.
struct BrokenState {
    std::string label;
    std::function<void(const Objects&)> breakIt;
    std::function<void(const Objects&)> restore;
    std::string expected;  // a part of the one violation the check must report
};

// Builds the cases for both table-driven tests. Hand-written cases come first, then one for each
// entry of the library's tables. The GL names are passed in when a case runs; the argument here is
// read only for lastUnit, so that must be set before the call.
std::vector<BrokenState> BrokenStates(const Objects& objects) {
    std::vector<BrokenState> cases = {
        {"program current", [](const Objects& o) { glUseProgram(o.program); },
         [](const Objects&) { glUseProgram(0); }, "program"},
        {"active texture unit 3", [](const Objects&) { glActiveTexture(GL_TEXTURE3); },
         [](const Objects&) { glActiveTexture(GL_TEXTURE0); }, "active texture is GL_TEXTURE0 + 3"},
        {"element array of vertex array 0",
         [](const Objects& o) { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, o.buffer); },
         [](const Objects&) { glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0); },
         "GL_ELEMENT_ARRAY_BUFFER of vertex array 0"},
        {"vertex array bound", [](const Objects& o) { glBindVertexArray(o.vertexArray); },
         [](const Objects&) { glBindVertexArray(0); }, "vertex array"},
        {"uniform buffer index 2",
         [](const Objects& o) {
             // glBindBufferBase sets the indexed binding and the generic one together. Clearing
             // the generic one leaves index 2 as the only thing wrong, which the count of exactly
             // one violation depends on, and shows that the check looks at indexed points too.
             glBindBufferBase(GL_UNIFORM_BUFFER, 2, o.buffer);
             glBindBuffer(GL_UNIFORM_BUFFER, 0);  // clears only the generic binding
         },
         [](const Objects&) { glBindBufferBase(GL_UNIFORM_BUFFER, 2, 0); },
         "GL_UNIFORM_BUFFER index 2"},
        {"transform feedback buffer index 1",
         [](const Objects& o) {
             // The same two steps as for the uniform buffer: only the indexed point stays bound.
             // The restore call with buffer 0 clears that point.
             glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 1, o.buffer);
             glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, 0);
         },
         [](const Objects&) { glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 1, 0); },
         "GL_TRANSFORM_FEEDBACK_BUFFER index 1"},
        {"depth mask off", [](const Objects&) { glDepthMask(GL_FALSE); },
         [](const Objects&) { glDepthMask(GL_TRUE); }, "depth mask is off"},
        {"polygon mode line", [](const Objects&) { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
         [](const Objects&) { glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); },
         "polygon mode is GL_LINE"},
        {"colour mask blue off",
         [](const Objects&) { glColorMask(GL_TRUE, GL_TRUE, GL_FALSE, GL_TRUE); },
         [](const Objects&) { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); },
         "colour mask blue is off"},
        {"another draw framebuffer",
         [](const Objects& o) { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, o.framebuffer); },
         [](const Objects&) { glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0); }, "draw framebuffer"},
        {"another read framebuffer",
         [](const Objects& o) { glBindFramebuffer(GL_READ_FRAMEBUFFER, o.framebuffer); },
         [](const Objects&) { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); }, "read framebuffer"},
    };

    // The library's tables, entry by entry: a new entry gets its case here.
    for (const ffhost::GLSwitch& item : ffhost::DefaultSwitches()) {
        // Copied into locals because the closures run long after this iteration; they capture the
        // values, not a reference to the table entry.
        const GLenum capability = item.capability;
        const bool enabled = item.enabled;
        // Both directions use this one closure. For an entry that is off by default, breaking
        // calls glEnable, the label ends in \" on\" and the violation must say \" is enabled\";
        // for one that is on by default all three turn round.
        auto set = [capability](bool on) { on ? glEnable(capability) : glDisable(capability); };
        cases.push_back({std::string(item.name) + (enabled ? " off" : " on"),
                         [set, enabled](const Objects&) { set(!enabled); },
                         [set, enabled](const Objects&) { set(enabled); },
                         std::string(item.name) + (enabled ? " is disabled" : " is enabled")});
    }
    // A value a plug-in might leave in each setting.
    const std::map<GLenum, GLint> brokenValues = {
        {GL_BLEND_SRC_RGB, GL_SRC_ALPHA},
        {GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
        {GL_BLEND_SRC_ALPHA, GL_ZERO},
        {GL_BLEND_DST_ALPHA, GL_ONE},
        {GL_BLEND_EQUATION_RGB, GL_FUNC_SUBTRACT},
        {GL_BLEND_EQUATION_ALPHA, GL_MAX},
        {GL_DEPTH_FUNC, GL_LEQUAL},
        {GL_FRONT_FACE, GL_CW},
    };
    for (const ffhost::GLEnumSetting& item : ffhost::DefaultEnumSettings()) {
        // The broken values are looked up by the enum that queries the setting, so the order of
        // the library's table does not matter.
        const auto broken = brokenValues.find(item.query);
        if (broken == brokenValues.end()) {
            // A table entry without a broken value fails the test by name, but not fatally: the
            // loop moves on and the remaining settings still get their cases.
            ADD_FAILURE() << "no broken value for " << item.what;
            continue;
        }
        // This value must differ from the entry's default, otherwise setting it breaks nothing and
        // the case finds no violation to match.
        const GLint value = broken->second;
        const auto set = item.set;
        const GLint expected = item.expected;
        cases.push_back({item.what, [set, value](const Objects&) { set(value); },
                         [set, expected](const Objects&) { set(expected); },
                         std::string(item.what) + " is " + ffhost::GLEnumName(value)});
    }
    for (const ffhost::GLBufferTarget& t : ffhost::DefaultBufferTargets()) {
        // The target is copied for the closures. The expected text is built from the table's own
        // name for it, so a report naming another target does not match.
        const GLenum target = t.target;
        cases.push_back({std::string("buffer on ") + t.name,
                         [target](const Objects& o) { glBindBuffer(target, o.buffer); },
                         [target](const Objects&) { glBindBuffer(target, 0); },
                         std::string("is bound to ") + t.name});
    }

    // Every target on the second unit, and 2D on the last unit the check must reach.
    struct TextureTarget {
        // One texture case: which target to bind and on which unit. The same target may appear
        // more than once with different units.
        GLenum target;
        std::string name;
        GLint unit;
    };
    // The order of this list decides which texture name each case uses. Its length must stay equal
    // to kTextureCases, the number of names the fixture generates.
    std::vector<TextureTarget> textureTargets;
    for (const ffhost::GLTextureTarget& t : ffhost::DefaultTextureTargets())
        textureTargets.push_back({t.target, t.name, 1});
    // The two extra 2D cases sit at both ends of the unit range, so a walk that starts at unit 1
    // or stops one short of the last unit fails.
    textureTargets.push_back({GL_TEXTURE_2D, "GL_TEXTURE_2D", objects.lastUnit});
    textureTargets.push_back({GL_TEXTURE_2D, "GL_TEXTURE_2D", 0});
    size_t textureIndex = 0;
    for (const TextureTarget& t : textureTargets) {
        const GLenum target = t.target;
        const GLint unit = t.unit;
        // Each case takes its own texture name by position. With N table entries, indices 0 to N-1
        // go to the table, N to the last unit and N+1 to unit 0. The at() in the closure throws if
        // the fixture made too few names.
        const size_t index = textureIndex++;
        cases.push_back({t.name + " on unit " + std::to_string(unit),
                         [target, unit, index](const Objects& o) {
                             glActiveTexture(GL_TEXTURE0 + unit);
                             glBindTexture(target, o.textures.at(index));
                             // Going back to unit 0 matters: a moved active unit is a violation of
                             // its own and would make two where the test allows one.
                             glActiveTexture(GL_TEXTURE0);
                         },
                         [target, unit](const Objects&) {
                             glActiveTexture(GL_TEXTURE0 + unit);
                             glBindTexture(target, 0);
                             // The unit goes back here as well, or the check after restore would
                             // still find the active texture moved.
                             glActiveTexture(GL_TEXTURE0);
                         },
                         "bound to " + t.name + " on unit " + std::to_string(unit)});
    }
    return cases;
}

// Adds the GL objects that the broken-state cases bind. They are created once per test and shared
// by all its cases.
class DefaultStateCheck : public HostGL {
  protected:
    // One texture per target, and two for the first and last units.
    const size_t kTextureCases = ffhost::DefaultTextureTargets().size() + 2;

    void SetUp() override {
        // The base must run first, because the glGen calls below need a current context.
        HostGL::SetUp();
        glGenBuffers(1, &objects.buffer);
        glGenVertexArrays(1, &objects.vertexArray);
        glGenFramebuffers(1, &objects.framebuffer);
        objects.program = LinkProgram();
        // Sized before glGenTextures, which writes that many names straight into the vector's
        // storage. A name gets its target later, at its first bind.
        objects.textures.resize(kTextureCases);
        glGenTextures(static_cast<GLsizei>(kTextureCases), objects.textures.data());
        GLint units = 0;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
        // Units are numbered from 0: a driver that reports 80 units has 79 as its last.
        objects.lastUnit = units - 1;
        ASSERT_NE(objects.program, 0u);
        // Starts the tests with an empty error queue, so an error they drain later comes from
        // their own steps and not from this set-up.
        ASSERT_TRUE(ffhost::DrainGLErrors().empty());
    }
    // Runs while the context, a member of the fixture, still exists. GL ignores the name 0 in
    // these delete calls, so a program that failed to link needs no special case.
    void TearDown() override {
        glDeleteBuffers(1, &objects.buffer);
        glDeleteVertexArrays(1, &objects.vertexArray);
        glDeleteFramebuffers(1, &objects.framebuffer);
        glDeleteProgram(objects.program);
        glDeleteTextures(static_cast<GLsizei>(objects.textures.size()), objects.textures.data());
    }
    Objects objects;
};

// Takes each case through a full round: break, check, restore, check again. The cases share one
// context, so the second check also guards the next case against leftovers.
TEST_F(DefaultStateCheck, EachBrokenRuleIsReportedOnceAndClearsWhenRestored) {
    ASSERT_TRUE(ffhost::CheckDefaultState(0).empty());
    for (const BrokenState& c : BrokenStates(objects)) {
        SCOPED_TRACE(c.label);
        c.breakIt(objects);
        // Drained before the check runs, so an error raised by breakIt is not mistaken for one
        // raised by the check's own queries.
        ASSERT_TRUE(ffhost::DrainGLErrors().empty()) << "the case itself is not valid GL";
        const std::vector<std::string> found = ffhost::CheckDefaultState(0);
        // Exactly one is the point: none means the rule is not covered, and two mean that it is
        // reported twice or that the case disturbs a second rule. The assertion is fatal because
        // found[0] is read next and because the state is still broken.
        ASSERT_EQ(found.size(), 1u) << Joined(found);
        EXPECT_NE(found[0].find(c.expected), std::string::npos) << found[0];
        c.restore(objects);
        EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));
        EXPECT_TRUE(ffhost::DrainGLErrors().empty());
    }
}

// Uses only breakIt and leaves the repair to ResetToDefaultState; restore is not called. Each case
// therefore starts from what the previous reset left behind.
TEST_F(DefaultStateCheck, ResetPutsBackEachBrokenRule) {
    for (const BrokenState& c : BrokenStates(objects)) {
        SCOPED_TRACE(c.label);
        c.breakIt(objects);
        // Proves that there is something to repair, since a reset that does nothing would
        // otherwise pass.
        ASSERT_FALSE(ffhost::CheckDefaultState(0).empty());
        ffhost::ResetToDefaultState(0);
        EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));
        EXPECT_TRUE(ffhost::DrainGLErrors().empty());
    }
}

// The element array binding belongs to the vertex array that is bound when it is set. Once vertex
// array 0 is bound again, the buffer recorded in the other one no longer affects the context's
// default state.
TEST_F(DefaultStateCheck, ElementArrayOfAnotherVertexArrayIsThatArraysBusiness) {
    glBindVertexArray(objects.vertexArray);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, objects.buffer);
    glBindVertexArray(0);
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));

    // Left bound, the vertex array is the one violation; its element buffer is not a second.
    glBindVertexArray(objects.vertexArray);
    // The element buffer is visible through the current vertex array at this moment, so a check
    // that queried it without first moving to vertex array 0 would report two violations.
    const std::vector<std::string> found = ffhost::CheckDefaultState(0);
    ASSERT_EQ(found.size(), 1u) << Joined(found);
    EXPECT_NE(found[0].find("vertex array"), std::string::npos);
    glBindVertexArray(0);
}

// The argument of CheckDefaultState is the framebuffer that the host expects to be bound, not
// always 0. The test tries it both ways round: the right one bound, then each of the two missing
// while the other is bound.
TEST_F(DefaultStateCheck, HostFramebufferMustStayBoundForDrawingAndReading) {
    glBindFramebuffer(GL_FRAMEBUFFER, objects.framebuffer);
    EXPECT_TRUE(ffhost::CheckDefaultState(objects.framebuffer).empty());
    const std::vector<std::string> found = ffhost::CheckDefaultState(0);
    // Binding GL_FRAMEBUFFER sets the draw and read bindings together, and each is its own rule,
    // hence two violations.
    EXPECT_EQ(found.size(), 2u) << Joined(found);
    EXPECT_TRUE(AnyContains(found, "draw framebuffer")) << Joined(found);
    EXPECT_TRUE(AnyContains(found, "read framebuffer")) << Joined(found);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The reverse case: framebuffer 0 is wrong when the host named another, again once for drawing
    // and once for reading.
    EXPECT_EQ(ffhost::CheckDefaultState(objects.framebuffer).size(), 2u);
}

TEST_F(DefaultStateCheck, CheckPutsBackTheUnitAndVertexArrayItMoves) {
    // The check walks the texture units and peeks at vertex array 0; it must not itself repair
    // or worsen what it reports.
    glActiveTexture(GL_TEXTURE5);
    glBindVertexArray(objects.vertexArray);
    // One violation for the active unit and one for the vertex array. Had the check compared
    // against state it had already moved, the count would be different.
    EXPECT_EQ(ffhost::CheckDefaultState(0).size(), 2u);
    GLint active = 0;
    GLint vertexArray = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    // GL_ACTIVE_TEXTURE returns the enum GL_TEXTURE0 + n, not the bare index, so it is compared
    // with GL_TEXTURE5 and not with 5.
    EXPECT_EQ(active, GL_TEXTURE5);
    EXPECT_EQ(static_cast<GLuint>(vertexArray), objects.vertexArray);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
}

TEST_F(HostGL, ErrorDrainNamesTheErrorAndEmptiesTheQueue) {
    glEnable(0x7FFF);  // no such capability
    // Compares the whole list, so a second error or a repeated one fails too. The next line shows
    // that draining also removed the error from GL's queue.
    EXPECT_EQ(ffhost::DrainGLErrors(), std::vector<std::string>{"GL_INVALID_ENUM"});
    EXPECT_TRUE(ffhost::DrainGLErrors().empty());
}

// A plain TEST without the fixture, so no context is made here. The check has to notice this
// before it queries any state, and it answers with a line of text like any other violation.
TEST(HostState, CheckWithoutContextSaysSo) {
    EXPECT_EQ(ffhost::CheckDefaultState(0),
              std::vector<std::string>{"no OpenGL context is current"});
}

// ---------------------------------------------------------------------------------------------
// Input texture, render target, frame record

std::vector<Rgba8> TextureTexels(GLuint texture, uint32_t width, uint32_t height) {
    // size_t{width} makes the product a size_t, so it is not first computed in 32 bits.
    std::vector<Rgba8> texels(size_t{width} * height);
    glBindTexture(GL_TEXTURE_2D, texture);
    // glGetTexImage writes the whole level whatever the caller wanted, so width and height must be
    // the texture's full size, padding included, not the size of the picture inside it. Four-byte
    // texels keep each row a multiple of four, so the default pack alignment adds no gaps.
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    // Leaves unit 0 without a texture, as the default-state checks after a read expect.
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

bool Same(Rgba8 a, Rgba8 b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

// Uses a picture smaller than its texture, with a different value for each pixel, so a flip, a
// shift or a write into the padding changes at least one texel that is compared.
TEST_F(HostGL, InputTexturePlacesThePictureBottomLeftWithPadding) {
    constexpr Rgba8 kPad{255, 0, 255, 255};
    // A 3 x 2 picture, top row first: reds on top, greens below.
    const uint8_t picture[] = {
        10, 0,  0, 255, 20, 0,  0, 255, 30, 0,  0, 255,  // top
        0,  10, 0, 255, 0,  20, 0, 255, 0,  30, 0, 255,  // bottom
    };
    ffhost::InputTexture input;
    // The picture is 3 x 2 and the texture 4 x 4, which leaves column 3 and rows 2 and 3 as
    // padding.
    ASSERT_TRUE(input.Create(3, 2, 4, 4, kPad));
    const ffgl::FFGLTextureStruct& r = input.Record();
    EXPECT_EQ(r.Width, 3u);
    EXPECT_EQ(r.Height, 2u);
    EXPECT_EQ(r.HardwareWidth, 4u);
    EXPECT_EQ(r.HardwareHeight, 4u);
    EXPECT_NE(r.Handle, 0u);
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));

    input.Upload(picture);
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));
    std::vector<Rgba8> texels = TextureTexels(input.Name(), 4, 4);  // GL order: row 0 at bottom
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            SCOPED_TRACE("texel " + std::to_string(x) + "," + std::to_string(y));
            const Rgba8 t = texels[y * 4 + x];
            // Either condition alone makes a texel padding: 3,0 lies to the right of the picture
            // and 0,2 above it.
            if (x >= 3 || y >= 2) {
                EXPECT_TRUE(Same(t, kPad));
            } else if (y == 0) {
                // GL's row 0 must hold the second row of the array, because Upload takes the top
                // row first. At x = 2 the expected green is 10 * 3 = 30, the last pixel of the
                // array.
                EXPECT_TRUE(Same(t, Rgba8{0, uint8_t(10 * (x + 1)), 0, 255}));  // bottom row
            } else {
                EXPECT_TRUE(Same(t, Rgba8{uint8_t(10 * (x + 1)), 0, 0, 255}));  // top row
            }
        }
    }

    input.UploadBottomUp(picture);  // now the reds are the bottom row
    texels = TextureTexels(input.Name(), 4, 4);
    // The same bytes now land without a flip: index 0 is the first red and index 4, the start of
    // the second row, is the first green. Index 3 is the padding column, which the second upload
    // must also leave alone.
    EXPECT_TRUE(Same(texels[0], Rgba8{10, 0, 0, 255}));
    EXPECT_TRUE(Same(texels[4], Rgba8{0, 10, 0, 255}));
    EXPECT_TRUE(Same(texels[3], kPad));

    input.Fill(Rgba8{1, 2, 3, 4});
    texels = TextureTexels(input.Name(), 4, 4);
    // Texel 2,1 is the top right corner of the picture. The next two lines look at its neighbours
    // outside, 3,1 to the right and 0,2 above the left edge, so Fill must stop at the picture's
    // bounds.
    EXPECT_TRUE(Same(texels[1 * 4 + 2], Rgba8{1, 2, 3, 4}));
    EXPECT_TRUE(Same(texels[1 * 4 + 3], kPad));
    EXPECT_TRUE(Same(texels[2 * 4 + 0], kPad));
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty());
    EXPECT_TRUE(ffhost::DrainGLErrors().empty());
}

TEST_F(HostGL, InputTextureRejectsAPictureLargerThanItsTexture) {
    ffhost::InputTexture input;
    // A width of 5 does not fit a texture 4 wide. The next line tries an empty picture; both must
    // be refused with no texture name left behind.
    EXPECT_FALSE(input.Create(5, 2, 4, 4));
    EXPECT_FALSE(input.Create(0, 2, 4, 4));
    EXPECT_EQ(input.Name(), 0u);
}

// Paints one row so that top and bottom can be told apart, then reads it back in both row orders
// and by single pixel.
TEST_F(HostGL, RenderTargetReadsRowZeroAsTheTop) {
    constexpr uint32_t kWidth = 4;
    constexpr uint32_t kHeight = 3;
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));
    for (uint8_t byte : target.ReadPixels())
        ASSERT_EQ(byte, 0) << "starts transparent black";

    // Paint GL's highest row, the top of the picture, red.
    target.Bind();
    // glClear obeys the scissor box, which makes it a way to paint one row without a program or a
    // vertex array.
    glEnable(GL_SCISSOR_TEST);
    // GL counts rows from the bottom, so the top of a picture three rows high is y = 2.
    glScissor(0, kHeight - 1, kWidth, 1);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour and the scissor test go back before the target is unbound, so the state
    // check at the end judges the RenderTarget and not this painting.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_SCISSOR_TEST);
    ffhost::RenderTarget::Unbind();

    const std::vector<uint8_t> top = target.ReadPixels();
    const std::vector<uint8_t> bottomUp = target.ReadPixelsBottomUp();
    ASSERT_EQ(top.size(), kWidth * kHeight * 4);
    ASSERT_EQ(bottomUp.size(), kWidth * kHeight * 4);
    const size_t rowBytes = kWidth * 4;
    // The byte offset of the last row: a row is 4 * 4 = 16 bytes, so row 2 starts at 32. The same
    // offset means the bottom row in top and the top row in bottomUp.
    const size_t lastRow = (kHeight - 1) * rowBytes;
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[3], 255);
    EXPECT_EQ(top[lastRow], 0);
    EXPECT_EQ(bottomUp[0], 0);
    EXPECT_EQ(bottomUp[lastRow], 255);
    // PixelAt counts rows from the top as ReadPixels does, so y = 0 is the red row. The far right
    // pixel shows that the row was painted to its end.
    EXPECT_TRUE(Same(target.PixelAt(kWidth - 1, 0), Rgba8{255, 0, 0, 255}));
    EXPECT_TRUE(Same(target.PixelAt(0, kHeight - 1), Rgba8{0, 0, 0, 0}));

    target.Clear(Rgba8{0, 0, 255, 255});
    EXPECT_TRUE(Same(target.PixelAt(2, 1), Rgba8{0, 0, 255, 255}));
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << Joined(ffhost::CheckDefaultState(0));
    EXPECT_TRUE(ffhost::DrainGLErrors().empty());
}

TEST_F(HostGL, RenderTargetBindIsWhatAHostDoesBeforeAFrame) {
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(40, 30));
    // A deliberately wrong viewport, so the size read back below can only come from Bind.
    glViewport(0, 0, 1, 1);
    target.Bind();
    EXPECT_TRUE(ffhost::CheckDefaultState(target.Framebuffer()).empty());
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // GL_VIEWPORT returns x, y, width and height, so the size is in elements 2 and 3.
    EXPECT_EQ(viewport[2], 40);
    EXPECT_EQ(viewport[3], 30);

    // Reading and clearing inside the frame keep the host's framebuffer bound.
    target.ReadPixels();
    target.Clear(Rgba8{0, 0, 0, 255});
    EXPECT_TRUE(ffhost::CheckDefaultState(target.Framebuffer()).empty())
        << Joined(ffhost::CheckDefaultState(target.Framebuffer()));
    ffhost::RenderTarget::Unbind();
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty());
}

TEST(HostFrameRecord, NamesItsInputsAndTheHostFramebuffer) {
    const ffgl::FFGLTextureStruct first{64, 48, 128, 64, 7};
    ffhost::FrameRecord frame;
    // The null input counts as an input: the record must have two entries with the second pointer
    // null, which lets a test hand a plug-in a missing texture.
    frame.SetHostFramebuffer(9).AddInput(first).AddNullInput();
    ffgl::ProcessOpenGLStruct* record = frame.Record();
    ASSERT_EQ(record->numInputTextures, 2u);
    ASSERT_NE(record->inputTextures, nullptr);
    ASSERT_NE(record->inputTextures[0], nullptr);
    // Compares the texture's bytes and not its address, because the frame keeps its own copy of
    // the struct.
    EXPECT_EQ(std::memcmp(record->inputTextures[0], &first, sizeof first), 0);
    EXPECT_EQ(record->inputTextures[1], nullptr);
    EXPECT_EQ(record->HostFBO, 9u);

    // A copy names its own storage, not the original's.
    ffhost::FrameRecord copy = frame;
    // The record holds raw pointers into storage owned by the FrameRecord. A member-by-member copy
    // would still point into the original, so a copy has to aim the pointers at its own storage.
    EXPECT_NE(copy.Record()->inputTextures, frame.Record()->inputTextures);
    EXPECT_EQ(copy.Record()->inputTextures[0]->Handle, 7u);

    frame.Clear();
    EXPECT_EQ(frame.Record()->numInputTextures, 0u);
    // With no inputs the table pointer must be null, not merely left pointing at an empty or old
    // table.
    EXPECT_EQ(frame.Record()->inputTextures, nullptr);
    EXPECT_EQ(frame.Record()->HostFBO, 0u);
}

// ---------------------------------------------------------------------------------------------
// Loading

std::string LibraryWithoutPlugMain() {
    // libOpenGL is loaded anyway and exports no plugMain.
    Dl_info info{};
    void* symbol = dlsym(RTLD_DEFAULT, "glGetError");
    // dladdr gives the path of the library that holds the symbol. An empty string means one of the
    // two lookups failed, and the caller asserts against that.
    return symbol != nullptr && dladdr(symbol, &info) != 0 ? info.dli_fname : "";
}

TEST(HostLoading, FailuresSayWhatIsWrong) {
    const std::string textFile = ::testing::TempDir() + "host_smoke_not_a_library.so";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before Load tries to open it.
    std::ofstream(textFile) << "just text\n";
    const std::string noPlugMain = LibraryWithoutPlugMain();
    ASSERT_FALSE(noPlugMain.empty());

    struct Case {
        std::string path;
        std::string expected;
    };
    const Case cases[] = {
        {"/nonexistent/ZanEBS.so", "not found: /nonexistent/ZanEBS.so"},
        {textFile, "not a loadable library: " + textFile},
        {noPlugMain, "exports no plugMain: " + noPlugMain},
    };
    // One case for each stage at which loading can stop: no file, a file that is not a library,
    // and a library without the entry point. Each message must include the path.
    for (const Case& c : cases) {
        PluginLibrary library;
        EXPECT_FALSE(library.Load(c.path));
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_NE(library.Error().find(c.expected), std::string::npos) << library.Error();
        // A call on a library that is not loaded throws instead of jumping through a null function
        // pointer, which would take the whole test program down.
        EXPECT_THROW(library.Call(ffgl::kGetInfo, ffgl::MixedUInt(0)), std::logic_error);
    }
}

TEST(HostLoading, BuiltPlugInExportsBothEntryPoints) {
    PluginLibrary library;
    ASSERT_TRUE(library.Load(ZANEBS_PLUGIN_PATH)) << library.Error();
    EXPECT_NE(library.PlugMainFunction(), nullptr);
    EXPECT_NE(library.SetLogCallbackFunction(), nullptr);
    EXPECT_TRUE(library.Error().empty());

    PluginLibrary moved = std::move(library);
    // Moving must empty the source, otherwise two objects would believe they own the same loaded
    // library.
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_TRUE(moved.IsLoaded());
    moved.Unload();
    // Unload brings back the state of a library never loaded: the wrappers throw as they do after
    // a failed Load.
    EXPECT_THROW(moved.GetInfo(), std::logic_error);
}

// ---------------------------------------------------------------------------------------------
// A fake plug-in that records what the wrappers send, and can misbehave on purpose.

struct FakeCall {
    // One recorded call of FakePlugMain. value keeps all 64 bits of the argument, so a test can
    // see whether the upper half was zero.
    uint32_t code = 0;
    uint64_t value = 0;
    ffgl::FFInstanceID instance = nullptr;
};

// What the fake does wrong, each at one particular call. FakePlugMain carries it out, and the
// harness must report it after that same call.
enum class Misdeed {
    kNone,
    kBlendInFrame,
    kTextureAtInstantiate,
    kUnbindInFrame,
    kErrorAtDeinstantiate
};

// All that the fake remembers and all that steers it. Pointers in the host's records may not
// outlive the call, so whatever a test wants to inspect afterwards is copied here.
struct FakePlugin {
    std::vector<FakeCall> calls;
    // Returned for each code that has no case of its own in FakePlugMain.
    ffgl::FFMixed answer = ffgl::MixedUInt(0);
    // What the frame call saw.
    ffgl::ProcessOpenGLStruct frame{};
    ffgl::FFGLTextureStruct firstTexture{};
    // No framebuffer binding is -1, so this value shows that no frame call has queried it yet.
    GLint drawFramebuffer = -1;
    GLint viewport[4] = {};
    // Copied from the records of the last call with one.
    std::vector<uint8_t> record;
    ffgl::LogCallbackFn log = nullptr;
    Misdeed misdeed = Misdeed::kNone;
    GLuint texture = 0;
};

// A global, because plugMain is a plain function with no parameter through which a test could pass
// its own object. FakeHost::SetUp resets it.
FakePlugin fake;
int fakeInstanceObject = 0;  // its address is the instance handle

// Records the call before acting on it, so a call that is then refused, such as a frame with a
// null record, still appears in the list.
ffgl::FFMixed FakePlugMain(uint32_t code, ffgl::FFMixed value, ffgl::FFInstanceID instance) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    fake.calls.push_back(FakeCall{code, bits, instance});
    switch (code) {
        case ffgl::kInstantiateGL:
            if (fake.misdeed == Misdeed::kTextureAtInstantiate) {
                glGenTextures(1, &fake.texture);
                glBindTexture(GL_TEXTURE_2D, fake.texture);
            }
            return ffgl::MixedPointer(&fakeInstanceObject);
        case ffgl::kProcessOpenGL: {
            const auto* frame = static_cast<const ffgl::ProcessOpenGLStruct*>(value.PointerValue);
            if (frame == nullptr) return ffgl::MixedUInt(ffgl::kFail);
            // A shallow copy: the counts and HostFBO stay valid, but inputTextures still points at
            // the host's storage. That is why the first texture is copied separately while the
            // call is running.
            fake.frame = *frame;
            if (frame->numInputTextures > 0 && frame->inputTextures[0] != nullptr) {
                fake.firstTexture = *frame->inputTextures[0];
            }
            // Queried before either misdeed below, so these values are what the host prepared and
            // not what the fake did to them.
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fake.drawFramebuffer);
            glGetIntegerv(GL_VIEWPORT, fake.viewport);
            if (fake.misdeed == Misdeed::kBlendInFrame) glEnable(GL_BLEND);
            if (fake.misdeed == Misdeed::kUnbindInFrame) glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return ffgl::MixedUInt(ffgl::kSuccess);
        }
        case ffgl::kDeinstantiateGL:
            // An enum that names no capability raises GL_INVALID_ENUM and changes no state, so the
            // harness has an error to report and nothing else.
            if (fake.misdeed == Misdeed::kErrorAtDeinstantiate) glEnable(0x7FFF);
            // Deleting a bound texture also unbinds it from the current context, so the fake
            // leaves no binding behind here.
            if (fake.texture != 0) glDeleteTextures(1, &fake.texture);
            fake.texture = 0;
            return ffgl::MixedUInt(ffgl::kSuccess);
        case ffgl::kGetThumbnail: {
            auto* request = static_cast<ffgl::GetThumbnailStruct*>(value.PointerValue);
            request->width = 3;
            request->height = 2;
            // The size is written on each request, the pixels only when the host supplied a
            // buffer. That lets a host ask twice: first for 3 x 2, then with room for six words.
            if (request->pixels != nullptr) {
                auto* words = static_cast<uint32_t*>(request->pixels);
                for (uint32_t i = 0; i < 6; ++i)
                    words[i] = 0xA0000000u + i;
            }
            return ffgl::MixedUInt(ffgl::kSuccess);
        }
        default:
            break;
    }
    return fake.answer;
}

void FakeSetLogCallback(ffgl::LogCallbackFn callback) {
    fake.log = callback;
}

// A library object wired to the fake's functions instead of a loaded file. It needs no GL context,
// so wrapper tests can run without one.
class FakeHost : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears the calls, the misdeed and the log callback left by the previous test, since the
        // fake outlives the fixtures.
        fake = FakePlugin{};
        library.Adopt(&FakePlugMain, &FakeSetLogCallback, "fake plug-in");
    }
    // Expects that exactly one call was recorded since the last clear. With none it returns an
    // empty record, so the test fails on the count without reading past an empty vector. The
    // reference is good only until calls is next changed.
    const FakeCall& OnlyCall() {
        EXPECT_EQ(fake.calls.size(), 1u);
        static const FakeCall none;
        return fake.calls.empty() ? none : fake.calls.back();
    }
    PluginLibrary library;
};

TEST(HostAnswer, ReadsTheValueHalfAndThePointer) {
    struct Case {
        uint64_t bits;
        uint32_t low;
        bool failed;
    };
    const Case cases[] = {
        {0x0000000000000000ull, 0u, false},
        {0x00000000FFFFFFFFull, 0xFFFFFFFFu, true},
        {0x12345678FFFFFFFFull, 0xFFFFFFFFu, true},  // only the value half decides
        {0xFFFFFFFF00000001ull, 1u, false},
    };
    for (const Case& c : cases) {
        // For 0x12345678FFFFFFFF, Low is 0xFFFFFFFF and High is 0x12345678, and the answer counts
        // as failed. For 0xFFFFFFFF00000001 the all-ones half is the upper one, so it does not.
        const Answer a{Raw(c.bits)};
        EXPECT_EQ(a.Bits(), c.bits);
        EXPECT_EQ(a.Low(), c.low);
        EXPECT_EQ(a.High(), static_cast<uint32_t>(c.bits >> 32));
        EXPECT_EQ(a.Failed(), c.failed);
    }
    // The upper half holds junk on purpose: AsFloat must read only the lower 32 bits and give
    // exactly 0.7f.
    const Answer half{Raw(0xDEADBEEF00000000ull | ffhost::FloatBits(0.7f))};
    EXPECT_EQ(half.AsFloat(), 0.7f);
}

// Pins the number that each wrapper sends as a literal, not through the named constants, so a
// wrong constant shows up as well. The arguments are only placeholders, except where a wrapper
// needs a valid record to point at.
TEST_F(FakeHost, EveryWrapperSendsItsCodeAndHandle) {
    ffgl::FFInstanceID h = &fakeInstanceObject;
    struct Case {
        const char* label;
        std::function<void()> call;
        uint32_t code;
        bool withInstance;
    };
    const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(8, 8);
    const ffgl::ProcessOpenGLStruct frame{0, nullptr, 0};
    const Case cases[] = {
        {"info", [&] { library.GetInfo(); }, 0, false},
        {"deinitialise", [&] { library.Deinitialise(); }, 2, false},
        {"count", [&] { library.GetNumParameters(); }, 4, false},
        {"name", [&] { library.GetParameterName(1); }, 5, false},
        {"default", [&] { library.GetParameterDefault(1); }, 6, false},
        {"display", [&] { library.GetParameterDisplay(h, 1); }, 7, true},
        {"set float", [&] { library.SetParameterFloat(h, 1, 0.5f); }, 8, true},
        {"set text", [&] { library.SetParameterText(h, 11, "x"); }, 8, true},
        {"get", [&] { library.GetParameter(h, 1); }, 9, true},
        {"caps", [&] { library.GetPluginCaps(5); }, 10, false},
        {"extended info", [&] { library.GetExtendedInfo(); }, 13, false},
        {"type", [&] { library.GetParameterType(1); }, 15, false},
        {"input status", [&] { library.GetInputStatus(h, 0); }, 16, true},
        {"process", [&] { library.ProcessOpenGL(h, &frame); }, 17, true},
        {"instantiate", [&] { library.InstantiateGL(&viewport); }, 18, false},
        {"deinstantiate", [&] { library.DeinstantiateGL(h); }, 19, true},
        {"time", [&] { library.SetTime(h, 1.5); }, 20, true},
        {"connect", [&] { library.Connect(h); }, 21, true},
        {"disconnect", [&] { library.Disconnect(h); }, 22, true},
        {"resize", [&] { library.Resize(h, &viewport); }, 23, true},
        {"element count", [&] { library.GetNumParameterElements(0); }, 31, false},
        {"usage", [&] { library.GetParameterUsage(1); }, 32, false},
        {"short name", [&] { library.GetPluginShortName(); }, 33, false},
        {"initialise", [&] { library.Initialise(); }, 34, false},
        {"element name", [&] { library.GetParameterElementName(0, 2); }, 35, false},
        {"element value", [&] { library.GetParameterElementValue(0, 2); }, 36, false},
        {"set element value", [&] { library.SetParameterElementValue(h, 0, 2, 1.0f); }, 37, true},
        {"beat", [&] { library.SetBeatInfo(h, 120.0f, 0.5f); }, 38, true},
        {"host info", [&] { library.SetHostInfo(h, "host", "1"); }, 39, true},
        {"sample rate", [&] { library.SetSampleRate(h, 48000); }, 40, true},
        {"range", [&] { library.GetRange(1); }, 41, false},
        {"thumbnail size", [&] { library.GetThumbnail(false); }, 42, false},
        {"file extension count", [&] { library.GetNumFileExtensions(1); }, 43, false},
        {"file extension", [&] { library.GetFileExtension(1, 0); }, 44, false},
        {"flag", [&] { library.GetParameterFlag(1); }, 45, false},
        {"events", [&] { library.GetParamEvents(h); }, 46, true},
        {"value name count", [&] { library.GetNumValueNames(1); }, 47, false},
        {"value name", [&] { library.GetValueName(1, 0); }, 48, false},
        {"enable cap", [&] { library.EnablePluginCap(h, 16); }, 49, true},
        {"group", [&] { library.GetParameterGroup(1, 8); }, 50, false},
        {"display name", [&] { library.GetParameterDisplayName(h, 1, 8); }, 51, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared before each case, because OnlyCall requires a single call. It also means that a
        // wrapper which quietly makes a second call fails here.
        fake.calls.clear();
        c.call();
        const FakeCall& call = OnlyCall();
        EXPECT_EQ(call.code, c.code);
        // Codes that concern the whole library must send a null handle; passing the instance there
        // is as wrong as leaving it out elsewhere.
        EXPECT_EQ(call.instance, c.withInstance ? h : nullptr);
    }
}

TEST_F(FakeHost, IndexArgumentsTravelAsZeroExtendedNumbers) {
    library.GetParameterName(12);
    // Compares all 64 bits, so leftover bits in the upper half of the union would fail even if the
    // lower half were 12.
    EXPECT_EQ(OnlyCall().value, 12u);
    fake.calls.clear();
    library.SetSampleRate(&fakeInstanceObject, 44100);
    EXPECT_EQ(OnlyCall().value, 44100u);
}

TEST_F(FakeHost, SetParameterPutsTheFloatInTheLowHalfAtByteEight) {
    // The record lives on the wrapper's stack, so a fake copies it during the call.
    struct Copier {
        static ffgl::FFMixed Main(uint32_t, ffgl::FFMixed value, ffgl::FFInstanceID) {
            // Uses the record while it still exists and keeps its bytes; the test unpacks them
            // after the wrapper has returned.
            fake.record.resize(sizeof(ffgl::SetParameterStruct));
            std::memcpy(fake.record.data(), value.PointerValue, fake.record.size());
            return ffgl::MixedUInt(0);
        }
    };
    library.Adopt(&Copier::Main, nullptr, "copier");
    library.SetParameterFloat(nullptr, 4, 0.7f);
    ffgl::SetParameterStruct seen{};
    std::memcpy(&seen, fake.record.data(), sizeof seen);
    EXPECT_EQ(seen.ParameterNumber, 4u);
    uint64_t valueBits;
    std::memcpy(&valueBits, &seen.NewParameterValue, sizeof valueBits);
    // 0.7f has the bits 0x3F333333, so the whole field must be 0x000000003F333333. A float
    // converted to an integer, or junk in the upper half, would differ.
    EXPECT_EQ(valueBits, uint64_t{ffhost::FloatBits(0.7f)});  // high half zero

    const char* text = "ALERT";
    library.SetParameterText(nullptr, 11, text);
    std::memcpy(&seen, fake.record.data(), sizeof seen);
    EXPECT_EQ(seen.ParameterNumber, 11u);
    // Compares addresses, not characters: the wrapper passes on the caller's own pointer, so the
    // text must stay alive for the length of the call.
    EXPECT_EQ(seen.NewParameterValue.PointerValue, text);
}

TEST_F(FakeHost, ThumbnailAsksForTheSizeThenForExactlyThatManyWords) {
    const ffhost::ThumbnailAnswer thumbnail = library.GetThumbnail();
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(thumbnail.width, 3u);
    EXPECT_EQ(thumbnail.height, 2u);
    ASSERT_EQ(thumbnail.pixels.size(), 6u);
    // The last of the 3 * 2 words, which the fake fills with 0xA0000000 plus the index. Finding 5
    // here shows that the buffer was large enough and was kept in order.
    EXPECT_EQ(thumbnail.pixels[5], 0xA0000005u);
    EXPECT_FALSE(thumbnail.pixelsAnswer.Failed());

    fake.calls.clear();
    const ffhost::ThumbnailAnswer sizeOnly = library.GetThumbnail(false);
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(sizeOnly.width, 3u);
    EXPECT_TRUE(sizeOnly.pixels.empty());
}

// The fake answers these codes without touching the record, so what comes back is what the wrapper
// put there beforehand: NaN, all ones and a marker byte. A test can thereby tell a field left
// alone from one set to zero.
TEST_F(FakeHost, OutputRecordsShowWhatThePlugInDidNotWrite) {
    const ffhost::RangeAnswer range = library.GetRange(0u);
    // NaN is not equal to itself, so this needs isnan; an EXPECT_EQ against NaN would fail even
    // when the value is right.
    EXPECT_TRUE(std::isnan(range.min));
    EXPECT_TRUE(std::isnan(range.max));
    EXPECT_EQ(library.GetParamEvents(&fakeInstanceObject).count, 0xFFFFFFFFu);
    const ffhost::TextBufferAnswer group = library.GetParameterGroup(0u, 4u);
    EXPECT_EQ(group.buffer, std::vector<char>(4, ffhost::TextBufferAnswer::kUntouchedByte));
}

TEST_F(FakeHost, LogCaptureKeepsLinesInOrderUntilCleared) {
    // The captured log is reached through free functions and not through the library object, so
    // lines from an earlier test could still be in it.
    ffhost::ClearCapturedLog();
    ASSERT_TRUE(library.InstallLogCapture());
    ASSERT_NE(fake.log, nullptr);
    fake.log("ZanEBS: first");
    // A null line must be kept as the text (null) in its place, since building a std::string from
    // a null pointer is undefined.
    fake.log(nullptr);
    fake.log("ZanEBS: second");
    EXPECT_EQ(ffhost::CapturedLog(),
              (std::vector<std::string>{"ZanEBS: first", "(null)", "ZanEBS: second"}));
    ffhost::ClearCapturedLog();
    EXPECT_TRUE(ffhost::CapturedLog().empty());
}

// ---------------------------------------------------------------------------------------------
// The instance harness: what it hands the plug-in, and that it catches a plug-in's mess.

class FakeInstance : public FakeHost {
  protected:
    void SetUp() override {
        FakeHost::SetUp();
        // The context comes first because the texture and the render target below are GL objects
        // and need it to be current.
        ASSERT_TRUE(context.Create()) << context.Error();
        ASSERT_TRUE(input.Create(20, 10, 32, 16));
        ASSERT_TRUE(target.Create(40, 30));
    }
    // Declared before input and target, so it is destroyed after them and their GL names can still
    // be released.
    GLContext context;
    ffhost::InputTexture input;
    ffhost::RenderTarget target;
};

// Compares what the fake saw during the frame with what the test prepared. The picture, the
// texture and the target all have different sizes, so mixing them up shows.
TEST_F(FakeInstance, FrameGetsTheInputTheBoundTargetAndItsViewport) {
    ffhost::Instance instance(library);
    const ffhost::CheckedAnswer made = instance.Instantiate(40, 30);
    EXPECT_TRUE(made.violations.empty()) << Joined(made.violations);
    ASSERT_EQ(instance.Handle(), &fakeInstanceObject);

    const ffhost::CheckedAnswer frame = instance.ProcessFrame(input, target);
    EXPECT_TRUE(frame.violations.empty()) << Joined(frame.violations);
    EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
    EXPECT_EQ(fake.calls.back().instance, &fakeInstanceObject);
    EXPECT_EQ(fake.frame.numInputTextures, 1u);
    EXPECT_EQ(fake.frame.HostFBO, target.Framebuffer());
    // The record must arrive byte for byte, including the padded 32 x 16 size beside the 20 x 10
    // picture.
    EXPECT_EQ(std::memcmp(&fake.firstTexture, &input.Record(), sizeof fake.firstTexture), 0);
    EXPECT_EQ(static_cast<uint32_t>(fake.drawFramebuffer), target.Framebuffer());
    EXPECT_EQ(fake.viewport[2], 40);
    EXPECT_EQ(fake.viewport[3], 30);
    EXPECT_TRUE(ffhost::CheckDefaultState(0).empty()) << "the harness unbinds after the frame";

    // With no frame record the fake answers kFail, and the harness must pass that answer on
    // instead of stepping in itself.
    EXPECT_TRUE(instance.ProcessFrame(nullptr, target).answer.Failed());
    EXPECT_TRUE(instance.Deinstantiate().violations.empty());
    EXPECT_FALSE(instance.IsLive());
}

// Runs a full life of an instance for each misdeed and looks at all three calls, so a report that
// comes too late, or is repeated after a later call, fails as well.
TEST_F(FakeInstance, EachMisdeedIsReportedAfterTheCallThatDidIt) {
    struct Case {
        const char* label;
        Misdeed misdeed;
        int call;  // 0 instantiate, 1 frame, 2 deinstantiate
        std::string expected;
    };
    const Case cases[] = {
        {"texture left bound", Misdeed::kTextureAtInstantiate, 0, "bound to GL_TEXTURE_2D"},
        {"blending left on", Misdeed::kBlendInFrame, 1, "GL_BLEND is enabled"},
        {"host framebuffer unbound", Misdeed::kUnbindInFrame, 1, "draw framebuffer 0"},
        {"error raised", Misdeed::kErrorAtDeinstantiate, 2, "GL error GL_INVALID_ENUM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fake.misdeed = c.misdeed;
        ffhost::Instance instance(library);
        // Indexed like Case::call, one list for each call, so that all three can be judged
        // together after the instance is gone.
        std::vector<std::string> found[3];
        found[0] = instance.Instantiate(40, 30).violations;
        glBindTexture(GL_TEXTURE_2D, 0);  // undo each misdeed so the next call starts clean
        found[1] = instance.ProcessFrame(input, target).violations;
        // Without this, blending left on by the frame would still be on at deinstantiation and
        // that call would no longer come back without violations.
        glDisable(GL_BLEND);
        found[2] = instance.Deinstantiate().violations;
        for (int call = 0; call < 3; ++call) {
            if (call == c.call) {
                // The guilty call needs at least the expected line and may report more: unbinding
                // the host's framebuffer, for instance, changes the draw and the read binding
                // together.
                EXPECT_TRUE(AnyContains(found[call], c.expected)) << Joined(found[call]);
            } else {
                EXPECT_TRUE(found[call].empty()) << "call " << call << Joined(found[call]);
            }
        }
    }
}

TEST_F(FakeInstance, StateAlreadyBrokenBeforeTheCallIsNotBlamedOnThePlugIn) {
    ffhost::Instance instance(library);
    ASSERT_TRUE(instance.Instantiate(40, 30).violations.empty());
    // Broken by the test itself before the call; the fake has no misdeed set. The harness
    // therefore has to look at the state before it enters the plug-in, and mark what it finds
    // there with its own prefix.
    glEnable(GL_CULL_FACE);
    const std::vector<std::string> found = instance.ProcessFrame(input, target).violations;
    EXPECT_TRUE(AnyContains(found, "before the call: GL_CULL_FACE is enabled")) << Joined(found);
    // Put right before deinstantiation, whose own check before the call would otherwise report the
    // same switch again.
    glDisable(GL_CULL_FACE);
    EXPECT_TRUE(instance.Deinstantiate().violations.empty());
}

}  // namespace
