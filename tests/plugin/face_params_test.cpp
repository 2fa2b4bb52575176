// The parameters as a host sees them: the prototype's answers to the queries, and the
// setter and getter rules of a live instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "ffgl_host/gl_context.h"
#include "ffgl_host/gl_resources.h"
#include "ffgl_host/gl_state.h"
#include "ffgl_host/instance.h"
#include "ffgl_host/plugin_library.h"
#include "expected_parameters.h"
#include "loaded_plugin.h"
#include "ffgl_host/float_bits.h"

namespace {

using ffhost::Answer;
using ffhost::PluginLibrary;

using ffhost::FloatBits;

using expected::kParameters;

// Checks parameters at two levels: the library's prototype, asked without an instance, and live
// instances made under a GL context. A shared table of expected names, types, defaults and display
// texts drives the loops, so both levels are held to the same values. Floats are mostly compared
// by bit pattern, texts through the returned pointer. The indices here start one past the last
// registered parameter and end at the largest 32-bit value; tests that need just one unknown index
// take the first, where an off-by-one bound would show.
const uint32_t kUnregistered[] = {kParamCount, 14, 100, 0xFFFFFFFFu};

// Queries here go to the prototype, so no GL context is needed unless a test makes its own.
class Library : public LoadedPlugin {};

// Also pins how the library says that something does not exist: counts and file extensions answer
// 0, while a value name fails.
TEST_F(Library, PrototypeAnswersNamesTypesAndDefaults) {
    EXPECT_EQ(library->GetNumParameters().Bits(), kParamCount);
    for (uint32_t i = 0; i < kParamCount; ++i) {
        SCOPED_TRACE(kParameters[i].name);
        ASSERT_NE(library->GetParameterName(i).AsText(), nullptr);
        EXPECT_STREQ(library->GetParameterName(i).AsText(), kParameters[i].name);
        EXPECT_EQ(library->GetParameterType(i).Bits(), kParameters[i].type);
        const Answer def = library->GetParameterDefault(i);
        // The type decides how the answer word is read. A text default is a pointer to an empty
        // string and must not be null; any other default is the float's bit pattern, so 0.0 and
        // -0.0 would count as different.
        if (kParameters[i].type == expected::kTypeText) {
            ASSERT_NE(def.AsText(), nullptr);
            EXPECT_STREQ(def.AsText(), "");
        } else {
            EXPECT_EQ(def.Bits(), FloatBits(kParameters[i].defaultValue));
        }
        EXPECT_EQ(library->GetParameterUsage(i).Bits(), 0u);
        EXPECT_EQ(library->GetParameterFlag(i).Bits(), 1u);
        EXPECT_EQ(library->GetNumFileExtensions(i).Bits(), 0u);
        EXPECT_EQ(library->GetFileExtension(i, 0).Bits(), 0u);
        EXPECT_EQ(library->GetNumValueNames(i).Bits(), 0u);
        EXPECT_TRUE(library->GetValueName(i, 0).Failed());
    }
}

// Queries that return a name answer null for an unknown index, so a caller can test the pointer.
// The queries that return a number fail instead, because 0 would be a valid type, flag or value.
TEST_F(Library, UnregisteredIndicesFailOrAnswerNull) {
    for (uint32_t i : kUnregistered) {
        SCOPED_TRACE(i);
        EXPECT_EQ(library->GetParameterName(i).Bits(), 0u);
        EXPECT_TRUE(library->GetParameterType(i).Failed());
        EXPECT_TRUE(library->GetParameterDefault(i).Failed());
        EXPECT_TRUE(library->GetNumParameterElements(i).Failed());
        EXPECT_EQ(library->GetParameterElementName(i, 0).Bits(), 0u);
        EXPECT_TRUE(library->GetParameterElementValue(i, 0).Failed());
        EXPECT_TRUE(library->GetParameterUsage(i).Failed());
        EXPECT_TRUE(library->GetParameterFlag(i).Failed());
    }
}

TEST_F(Library, OptionElements) {
    EXPECT_EQ(library->GetNumParameterElements(0).Bits(), expected::kAlertStyleElementCount);
    for (uint32_t e = 0; e < expected::kAlertStyleElementCount; ++e) {
        ASSERT_NE(library->GetParameterElementName(0, e).AsText(), nullptr);
        EXPECT_STREQ(library->GetParameterElementName(0, e).AsText(), expected::kStyles[e].name);
        // An element's value is its position as a float, so element 2 answers 2.0.
        EXPECT_EQ(library->GetParameterElementValue(0, e).Bits(), FloatBits(float(e)));
    }
    // One past the last element: the name is null and the value fails, the same split as for an
    // unknown parameter.
    const uint32_t beyond = expected::kAlertStyleElementCount;
    EXPECT_EQ(library->GetParameterElementName(0, beyond).Bits(), 0u);
    EXPECT_TRUE(library->GetParameterElementValue(0, beyond).Failed());

    // Every other parameter has one element with an empty name and value 0.
    for (uint32_t i = 1; i < kParamCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(library->GetNumParameterElements(i).Bits(), 1u);
        ASSERT_NE(library->GetParameterElementName(i, 0).AsText(), nullptr);
        EXPECT_STREQ(library->GetParameterElementName(i, 0).AsText(), "");
        EXPECT_EQ(library->GetParameterElementValue(i, 0).Bits(), 0u);
        EXPECT_EQ(library->GetParameterElementName(i, 1).Bits(), 0u);
        EXPECT_TRUE(library->GetParameterElementValue(i, 1).Failed());
    }
    // A null record names no parameter or element, and is refused in the same two ways.
    EXPECT_EQ(library->CallPointer(ffgl::kGetParameterElementName, nullptr).Bits(), 0u);
    EXPECT_TRUE(library->CallPointer(ffgl::kGetParameterElementValue, nullptr).Failed());
}

// The range query does not look at whether the index is registered, unlike the type and default
// queries, which fail for the same indices.
TEST_F(Library, RangeIsZeroToOneForEveryIndex) {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const ffhost::RangeAnswer range = library->GetRange(i);
        EXPECT_TRUE(range.answer.Succeeded()) << kParameters[i].name;
        EXPECT_EQ(range.min, kParameters[i].min) << kParameters[i].name;
        EXPECT_EQ(range.max, kParameters[i].max) << kParameters[i].name;
    }
    // Indices nobody registered answer the same range.
    for (uint32_t i : {uint32_t{kParamCount}, 500u}) {
        const ffhost::RangeAnswer range = library->GetRange(i);
        EXPECT_TRUE(range.answer.Succeeded()) << i;
        EXPECT_EQ(range.min, 0.0f) << i;
        EXPECT_EQ(range.max, 1.0f) << i;
    }
    // The range is returned through the record, so without one the call fails.
    EXPECT_TRUE(library->GetRange(nullptr).Failed());
}

// The call reports success yet writes nothing, not even a terminator, so a host must not take
// success to mean that the buffer holds a string.
TEST_F(Library, TextBufferCodesCopyNothing) {
    for (uint32_t i : {uint32_t{kParamAlertStyle}, uint32_t{kParamAlertText}, kUnregistered[0]}) {
        const ffhost::TextBufferAnswer group = library->GetParameterGroup(i, 32);
        EXPECT_TRUE(group.answer.Succeeded());
        for (char c : group.buffer)
            ASSERT_EQ(c, ffhost::TextBufferAnswer::kUntouchedByte);
    }
    // A buffer of size zero and a missing record are the cases that do fail.
    EXPECT_TRUE(library->GetParameterGroup(0u, 0u).answer.Failed());
    EXPECT_TRUE(library->GetParameterGroup(nullptr).Failed());
}

// A live instance: needs the GL context current while it is made and destroyed.
class Instance : public Library {
  protected:
    // Hides the base class's static method, and GoogleTest calls just this one, so the base has to
    // be called by hand. The library is loaded before the context is made, and one context serves
    // all tests of the suite.
    static void SetUpTestSuite() {
        Library::SetUpTestSuite();
        context = new ffhost::GLContext();
        ASSERT_TRUE(context->Create()) << context->Error();
    }
    // Undoes the setup in reverse: the context goes first, while the library is still loaded.
    static void TearDownTestSuite() {
        delete context;
        context = nullptr;
        Library::TearDownTestSuite();
    }
    // Each test gets a fresh 64 x 36 instance, so values set by one test can't reach the next. The
    // GL state is checked right after creation, so that state left changed by the constructor is
    // reported here and not blamed on the test body.
    void SetUp() override {
        const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(64, 36);
        instance = library->Instantiate(&viewport);
        ASSERT_NE(instance, nullptr);
        for (const std::string& finding : ffhost::CheckDefaultState(0))
            ADD_FAILURE() << finding;
    }
    // GoogleTest runs this even when SetUp stopped on a failed assertion, so the handle may still
    // be null. The second state check covers what the test body and the destruction of the
    // instance left behind.
    void TearDown() override {
        if (instance) {
            EXPECT_TRUE(library->DeinstantiateGL(instance).Succeeded());
        }
        for (const std::string& finding : ffhost::CheckDefaultState(0))
            ADD_FAILURE() << finding;
    }
    float GetFloat(uint32_t index) const {
        return library->GetParameter(instance, index).AsFloat();
    }
    std::string Display(uint32_t index) const {
        const char* text = library->GetParameterDisplay(instance, index).AsText();
        return text ? text : "(null)";
    }

    static ffhost::GLContext* context;
    ffgl::FFInstanceID instance = nullptr;
};
ffhost::GLContext* Instance::context = nullptr;

TEST_F(Instance, FreshInstanceAnswersTheDefaults) {
    for (uint32_t i = 0; i < kParamCount; ++i) {
        SCOPED_TRACE(kParameters[i].name);
        const Answer value = library->GetParameter(instance, i);
        if (kParameters[i].type == expected::kTypeText) {
            ASSERT_NE(value.AsText(), nullptr);
            EXPECT_STREQ(value.AsText(), "");
        } else {
            EXPECT_EQ(value.Bits(), FloatBits(kParameters[i].defaultValue));
            // Ties the instance to the prototype as well as to the table, so the two can't drift
            // apart.
            EXPECT_EQ(value.Bits(), library->GetParameterDefault(i).Bits());
        }
        EXPECT_EQ(Display(i), kParameters[i].display);
    }
    // 0.0 for an unknown index
    EXPECT_EQ(library->GetParameter(instance, kUnregistered[0]).Bits(), 0u);
    // An unknown index has no display text and answers null, while its value just above is 0.0.
    EXPECT_EQ(library->GetParameterDisplay(instance, kUnregistered[0]).Bits(), 0u);
}

// The setter neither clamps to the 0 to 1 range nor rejects infinities. Bits are compared because
// 1e-40 is a subnormal: flushed to zero, it would differ from the stored pattern. Index 0 takes
// fractions too, although it is an option parameter.
TEST_F(Instance, FloatsAreStoredAsTheyCome) {
    const float values[] = {7.5f,
                            -1.0f,
                            1e30f,
                            0.25f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            1e-40f};
    for (uint32_t i = 0; i <= 10; ++i) {
        for (float v : values) {
            EXPECT_TRUE(library->SetParameterFloat(instance, i, v).Succeeded());
            EXPECT_EQ(library->GetParameter(instance, i).Bits(), FloatBits(v)) << i << " " << v;
        }
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(library->SetParameterFloat(instance, 3, nan).Succeeded());
    // A NaN is unequal to itself and its payload bits may change on the way, so only its being a
    // NaN is checked.
    EXPECT_TRUE(std::isnan(GetFloat(3)));
}

TEST_F(Instance, FloatSetterRejectsTextAndUnknownIndices) {
    // A known text is stored first, so that the rejected float calls can be shown to have left it
    // alone.
    ASSERT_TRUE(library->SetParameterText(instance, kParamAlertText, "KEEP").Succeeded());
    // Code 8 routes an index by its type: float for every unregistered index, which fails.
    for (uint32_t i : kUnregistered)
        EXPECT_TRUE(library->SetParameterFloat(instance, i, 1.0f).Failed()) << i;
    EXPECT_STREQ(library->GetParameter(instance, kParamAlertText).AsText(), "KEEP");
    EXPECT_TRUE(library->SetParameter(instance, nullptr).Failed());
}

TEST_F(Instance, TextSetterRules) {
    EXPECT_TRUE(
        library->SetParameterText(instance, kParamAlertText, "SHELTER IN PLACE").Succeeded());
    // The getter and the display query both give the full text; the 16-character limit on number
    // displays does not apply to texts.
    EXPECT_STREQ(library->GetParameter(instance, kParamAlertText).AsText(), "SHELTER IN PLACE");
    EXPECT_EQ(Display(kParamAlertText), "SHELTER IN PLACE");
    EXPECT_TRUE(library->SetParameterText(instance, kParamTickerText, "ONE").Succeeded());
    EXPECT_STREQ(library->GetParameter(instance, kParamTickerText).AsText(), "ONE");

    // A null text empties the parameter.
    EXPECT_TRUE(library->SetParameterText(instance, kParamAlertText, nullptr).Succeeded());
    // Emptied means an empty string, not a null pointer, so a host can read the result without a
    // test.
    ASSERT_NE(library->GetParameter(instance, kParamAlertText).AsText(), nullptr);
    EXPECT_STREQ(library->GetParameter(instance, kParamAlertText).AsText(), "");

    // The text is copied, whatever its length.
    std::string big(1 << 20, 'X');
    // Two bytes outside printable ASCII go into the megabyte of text, to show that the setter does
    // not filter or stop at them.
    big[12345] = '\x01';
    big[54321] = '\xFF';
    EXPECT_TRUE(library->SetParameterText(instance, kParamTickerText, big.c_str()).Succeeded());
    // Changing the caller's buffer after the call proves the copy: had the instance kept the
    // pointer, its first character would now read Y.
    big[0] = 'Y';
    const char* stored = library->GetParameter(instance, kParamTickerText).AsText();
    ASSERT_NE(stored, nullptr);
    // The length is 1 << 20 = 1048576, so nothing was cut off.
    EXPECT_EQ(std::strlen(stored), big.size());
    EXPECT_EQ(stored[0], 'X');
    EXPECT_EQ(stored[54321], '\xFF');
}

TEST_F(Instance, SetRecordCarriesTheFloatInTheLowHalfAtByteEight) {
    ffgl::SetParameterStruct record{};
    record.ParameterNumber = 4;
    // The float travels as its bit pattern inside an integer field: 0.5 goes in as 0x3F000000 and
    // must come back as 0.5.
    record.NewParameterValue.UIntValue = FloatBits(0.5f);
    EXPECT_TRUE(library->SetParameter(instance, &record).Succeeded());
    EXPECT_EQ(GetFloat(4), 0.5f);
}

// Numbers are shown as printf's "%f" gives them, six decimals, then cut. 0.7 gives "0.700000",
// 1e-7 gives "0.000000", and -3e38 gives its sign and the first 15 digits.
TEST_F(Instance, DisplayTexts) {
    struct Case {
        uint32_t index;
        float value;
    };
    const Case cases[] = {
        {4, 0.7f},        {0, 2.0f},     {3, -1.5f},    {1, 1e-7f},
        {2, 123456.789f}, {10, 3.0e38f}, {5, -3.0e38f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(library->SetParameterFloat(instance, c.index, c.value).Succeeded());
        // The longest case, -3e38, takes 47 characters and a terminator, so 64 bytes hold it uncut
        // and the cut is made by the test alone.
        char full[64];
        std::snprintf(full, sizeof full, "%f", static_cast<double>(c.value));
        // At most the first 16 characters; 3e38 is 46 characters long in "%f".
        EXPECT_EQ(Display(c.index), std::string(full).substr(0, 16)) << c.value;
    }
    // Index 10 still holds 3e38 from the loop, since the case after it sets index 5.
    const char* display = library->GetParameterDisplay(instance, 10).AsText();
    EXPECT_EQ(std::strlen(display), 16u);
}

TEST_F(Instance, ElementValuesAreTheInstancesOwn) {
    // Element 2 of parameter 0 starts at 2.0. Setting it to 5.0 on the instance must show through
    // the instance and leave the prototype's 2.0 as it was.
    EXPECT_TRUE(library->SetParameterElementValue(instance, 0, 2, 5.0f).Succeeded());
    EXPECT_EQ(library->GetParameterElementValue(0, 2, instance).AsFloat(), 5.0f);
    EXPECT_EQ(library->GetParameterElementValue(0, 2).AsFloat(), 2.0f);  // the prototype's
    EXPECT_TRUE(library
                    ->SetParameterElementValue(instance, kParamAlertStyle,
                                               expected::kAlertStyleElementCount, 1.0f)
                    .Failed());
    EXPECT_TRUE(library->SetParameterElementValue(instance, kUnregistered[0], 0, 1.0f).Failed());
    // The same query can be asked with a handle; the rejected call above must not have added an
    // element.
    EXPECT_EQ(library->GetNumParameterElements(kParamAlertStyle, instance).Bits(),
              expected::kAlertStyleElementCount);
    EXPECT_EQ(library->GetParameterFlag(kParamTickerText, instance).Bits(), 1u);
}

// A missing record fails while a harmless notification succeeds, so a host can send these calls
// without checking for support first.
TEST_F(Instance, InstanceCallsAnswerAsAKitDefault) {
    // Input 0 is the single valid input: it answers 1, and the next index already fails.
    EXPECT_EQ(library->GetInputStatus(instance, 0).Bits(), 1u);
    EXPECT_TRUE(library->GetInputStatus(instance, 1).Failed());
    EXPECT_TRUE(library->GetInputStatus(instance, 0xFFFFFFFFu).Failed());
    EXPECT_TRUE(library->SetTime(instance, 12.5).Succeeded());
    EXPECT_TRUE(library->SetTime(instance, static_cast<const double*>(nullptr)).Failed());
    EXPECT_TRUE(library->SetBeatInfo(instance, 128.0f, 0.25f).Succeeded());
    EXPECT_TRUE(library->SetBeatInfo(instance, nullptr).Failed());
    // A null field inside the record is accepted; a null record is not.
    EXPECT_TRUE(library->SetHostInfo(instance, "Host", nullptr).Succeeded());
    EXPECT_TRUE(library->SetHostInfo(instance, nullptr).Failed());
    EXPECT_TRUE(library->SetSampleRate(instance, 48000).Succeeded());
    EXPECT_TRUE(library->Connect(instance).Succeeded());
    EXPECT_TRUE(library->Disconnect(instance).Succeeded());
    const ffgl::FFGLViewportStruct resized = ffhost::Viewport(128, 72);
    EXPECT_TRUE(library->Resize(instance, &resized).Succeeded());
    EXPECT_TRUE(library->Resize(instance, nullptr).Failed());
    // Capability 5 is one that the library reports as supported, yet asking to enable it on an
    // instance fails.
    EXPECT_TRUE(library->EnablePluginCap(instance, 5).Failed());
    EXPECT_TRUE(library->ProcessOpenGL(instance, nullptr).Failed());

    const ffhost::ParamEventsAnswer events = library->GetParamEvents(instance);
    EXPECT_TRUE(events.answer.Succeeded());
    EXPECT_EQ(events.count, 0u);
    EXPECT_TRUE(library->GetParamEvents(instance, nullptr).Failed());

    // Success with an untouched buffer again means that no name was supplied. A zero size or a
    // missing instance fails.
    const ffhost::TextBufferAnswer name = library->GetParameterDisplayName(instance, 4, 16);
    EXPECT_TRUE(name.answer.Succeeded());
    EXPECT_EQ(name.buffer[0], ffhost::TextBufferAnswer::kUntouchedByte);
    EXPECT_TRUE(library->GetParameterDisplayName(instance, 4, 0).answer.Failed());
    EXPECT_TRUE(library->GetParameterDisplayName(nullptr, 4, 16).answer.Failed());
}

// Checked through the raw answer and through the convenience call, which turns the failure into a
// null handle.
TEST_F(Instance, NullViewportMakesNoInstance) {
    EXPECT_TRUE(library->InstantiateGL(nullptr).Failed());
    EXPECT_EQ(library->Instantiate(nullptr), nullptr);
}

TEST_F(Instance, InstancesKeepTheirOwnValues) {
    const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(32, 32);
    ffgl::FFInstanceID second = library->Instantiate(&viewport);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(library->SetParameterFloat(instance, 4, 0.1f).Succeeded());
    ASSERT_TRUE(library->SetParameterText(instance, kParamAlertText, "FIRST").Succeeded());
    // The second instance still has the default 0.7 after the first was set to 0.1.
    EXPECT_EQ(library->GetParameter(second, 4).Bits(), FloatBits(0.7f));
    EXPECT_STREQ(library->GetParameter(second, kParamAlertText).AsText(), "");
    // TearDown destroys just the fixture's own instance, so a test that makes another must destroy
    // it itself.
    EXPECT_TRUE(library->DeinstantiateGL(second).Succeeded());
    // The prototype's defaults did not move either.
    EXPECT_EQ(library->GetParameterDefault(4).Bits(), FloatBits(0.7f));
}

// Each instance keeps its own display text: reading another instance's does not change a text
// the host still holds.
TEST_F(Instance, DisplayTextsAreTheInstancesOwn) {
    const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(32, 32);
    ffgl::FFInstanceID second = library->Instantiate(&viewport);
    ASSERT_NE(second, nullptr);
    // 0.25 and 0.75 are exact in binary, so their six-decimal texts involve no rounding.
    ASSERT_TRUE(library->SetParameterFloat(instance, 4, 0.25f).Succeeded());
    ASSERT_TRUE(library->SetParameterFloat(second, 4, 0.75f).Succeeded());
    // The pointer is kept, not copied into a string, because the test is about the memory behind
    // it: with one shared buffer it would read "0.750000" after the next call.
    const char* first = library->GetParameterDisplay(instance, 4).AsText();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(library->GetParameterDisplay(second, 4).AsText(), "0.750000");
    EXPECT_STREQ(first, "0.250000");
    EXPECT_TRUE(library->DeinstantiateGL(second).Succeeded());
}

// The instance is valid here, so the null record alone must cause the failure.
TEST_F(Instance, NullRecordsFailOnALiveInstance) {
    EXPECT_TRUE(library->CallPointer(ffgl::kSetParameterElementValue, nullptr, instance).Failed());
    EXPECT_TRUE(library->CallPointer(ffgl::kGetParameterDisplayName, nullptr, instance).Failed());
    EXPECT_TRUE(library->CallPointer(ffgl::kSetParameter, nullptr, instance).Failed());
    EXPECT_TRUE(library->CallPointer(ffgl::kGetParameterElementValue, nullptr, instance).Failed());
}

TEST_F(Instance, DeinitialiseLeavesLiveInstancesWorking) {
    // The value is set before the library is de-initialised and read after it, which shows that it
    // lives in the instance and not in the prototype.
    ASSERT_TRUE(library->SetParameterFloat(instance, 4, 0.25f).Succeeded());
    EXPECT_TRUE(library->Deinitialise().Succeeded());
    EXPECT_EQ(library->GetParameter(instance, 4).AsFloat(), 0.25f);
    // Routing a text still needs the registered types: a new prototype is made on demand.
    EXPECT_TRUE(library->SetParameterText(instance, kParamAlertText, "AFTER").Succeeded());
    EXPECT_STREQ(library->GetParameter(instance, kParamAlertText).AsText(), "AFTER");
    EXPECT_EQ(Display(4), "0.250000");
}

// Renders the same frames with two instances, one given host times and one never given any, and
// requires identical pixels. It uses the plain library fixture because it makes its own context
// and instances.
TEST_F(Library, HostTimeChangesNothingInThePicture) {
    // Declared before the texture, targets and instances: locals are destroyed in reverse order,
    // so the context outlives the GL objects that need it.
    ffhost::GLContext glContext;
    ASSERT_TRUE(glContext.Create()) << glContext.Error();
    constexpr uint32_t kWidth = 96, kHeight = 54;
    ffhost::InputTexture input;
    ASSERT_TRUE(input.Create(kWidth, kHeight));
    input.Fill(ffhost::Rgba8{40, 120, 200, 255});
    // Each instance draws into its own target, so neither can overwrite the picture that the other
    // is compared by.
    ffhost::RenderTarget withTime, withoutTime;
    ASSERT_TRUE(withTime.Create(kWidth, kHeight));
    ASSERT_TRUE(withoutTime.Create(kWidth, kHeight));
    ffhost::Instance timed(*library), plain(*library);
    ASSERT_FALSE(timed.Instantiate(kWidth, kHeight).answer.Failed());
    ASSERT_FALSE(plain.Instantiate(kWidth, kHeight).answer.Failed());

    // Through a burst (frames 41 to 45), with host times that jump about.
    for (int frame = 1; frame <= 43; ++frame) {
        // The times run -5, -10, 1e9, -20, -25, 1e9 and so on: negative, going backwards and
        // leaping far ahead, so any use of them in the animation should show.
        const double hostTime = frame % 3 == 0 ? 1e9 : -5.0 * frame;
        ASSERT_TRUE(library->SetTime(timed.Handle(), hostTime).Succeeded());
        // Both instances process one frame per pass with the same input, which keeps their frame
        // counts equal; otherwise a difference could come from the animation itself.
        const ffhost::CheckedAnswer a = timed.ProcessFrame(input, withTime);
        const ffhost::CheckedAnswer b = plain.ProcessFrame(input, withoutTime);
        ASSERT_TRUE(a.answer.Succeeded() && b.answer.Succeeded());
        ASSERT_TRUE(a.violations.empty()) << ::testing::PrintToString(a.violations);
    }
    // Compares the pictures after frame 43, the middle of the burst, where a shift in timing is
    // most likely to be visible.
    EXPECT_EQ(withTime.ReadPixels(), withoutTime.ReadPixels());
    // Destroyed explicitly while the context is current, so that violations found during
    // destruction are reported as well.
    EXPECT_TRUE(timed.Deinstantiate().violations.empty());
    EXPECT_TRUE(plain.Deinstantiate().violations.empty());
}

}  // namespace
