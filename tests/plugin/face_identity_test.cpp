// What a host learns from the library before it makes any instance: identity, capabilities, the
// codes that must fail and the preview image.
#include <gtest/gtest.h>

#include <cstring>

#include "ffgl_host/plugin_library.h"
#include "loaded_plugin.h"
#include "plugin/parameter_layout.h"

namespace {

using ffhost::Answer;
using ffhost::PluginLibrary;

// Calls the loaded library with no instance and no GL context, and compares its raw answers with
// literal values. An answer is a single word that a test reads as bits, as a pointer or as a
// failure, so each check has to pick the reading that fits its code. The tests share the library
// held by the fixture, and one of them initialises and de-initialises it, so no test may count on
// a prototype being there already or being absent.
class PluginFace : public LoadedPlugin {};

// Compares the record as raw bytes, so a change in field order, padding or terminators shows up
// even when the field values look right. The integers are spelled low byte first, which ties the
// expectation to a little-endian machine.
TEST_F(PluginFace, IdentityRecordByteForByte) {
    // Asked first, before any other call: the registration happened at load.
    const Answer answer = library->GetInfo();
    ASSERT_NE(answer.AsPointer(), nullptr);
    unsigned char bytes[sizeof(ffgl::PluginInfoStruct)];
    std::memcpy(bytes, answer.AsPointer(), sizeof bytes);

    // The parts add up to the 32 bytes: 4 + 4 for the version, 4 for the identifier, 13 + 3 for
    // the name and 4 for the type. The identifier fills its field, so it has no terminator and
    // can't be read as a C string.
    const unsigned char expected[32] = {
        2,   0,   0,   0,                                                 // API major
        1,   0,   0,   0,                                                 // API minor
        'V', 'Q', '3', '7',                                               // identifier, no zero
        'Z', 'A', 'N', ' ', 'E', 'B', 'S', ' ', 'A', 'l', 'e', 'r', 't',  // 13 characters
        0,   0,   0,                                                      // then three zeros
        0,   0,   0,   0,                                                 // effect
    };
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
}

// The pointers are asserted before the strings are compared, because a null here must end the test
// and not be dereferenced. The extended data is expected to be absent in both ways at once: size
// zero and a null block.
TEST_F(PluginFace, ExtendedIdentityRecord) {
    const auto* info = library->GetExtendedInfo().As<ffgl::PluginExtendedInfoStruct>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->PluginMajorVersion, 2u);
    EXPECT_EQ(info->PluginMinorVersion, 0u);
    ASSERT_NE(info->Description, nullptr);
    EXPECT_STREQ(info->Description,
                 "QZT Emergency Broadcast System overlay with propaganda alerts");
    ASSERT_NE(info->About, nullptr);
    EXPECT_STREQ(info->About, "Fernwhistle Atelier");
    EXPECT_EQ(info->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(info->FreeFrameExtendedDataBlock, nullptr);
}

// Support is answered with 1 and lack of support with 0, so an unknown capability gets a plain 0.
// Three entries are supported; the others include neighbours of those three and values far out of
// range, which would expose a check by range in place of one by exact value.
TEST_F(PluginFace, Capabilities) {
    struct Case {
        uint32_t capability;
        uint32_t answer;
    };
    const Case cases[] = {
        {5, 1},  {10, 1}, {11, 1}, {16, 0}, {0, 0},    {1, 0},           {2, 0},
        {3, 0},  {4, 0},  {6, 0},  {9, 0},  {12, 0},   {15, 0},          {17, 0},
        {18, 0}, {20, 0}, {50, 0}, {99, 0}, {1000, 0}, {0xFFFFFFFEu, 0},
    };
    for (const Case& c : cases) {
        const Answer a = library->GetPluginCaps(c.capability);
        EXPECT_EQ(a.Bits(), c.answer) << "capability " << c.capability;
    }
}

TEST_F(PluginFace, CodesWithoutMeaningFail) {
    const uint32_t codes[] = {1,  3,  11, 12, 14, 24, 25, 26,  27,   28,         29,
                              30, 52, 53, 54, 55, 60, 61, 100, 1000, 0xFFFFFFFFu};
    // Two different inputs are tried for each code, so that the failure is shown to come from the
    // code itself and not from an argument of zero.
    for (uint32_t code : codes) {
        EXPECT_TRUE(library->CallUInt(code, 0).Failed()) << "code " << code;
        EXPECT_TRUE(library->CallUInt(code, 7).Failed()) << "code " << code;
    }
}

TEST_F(PluginFace, InstanceCodesFailWithoutAnInstance) {
    // Each of these needs an instance; a null handle must fail, never reach an object.
    double time = 1.0;
    ffgl::FFGLViewportStruct viewport{0, 0, 64, 64};
    ffgl::SetBeatInfoStruct beat{120.0f, 0.5f};
    ffgl::SetHostInfoStruct host{"host", "1.0"};
    ffgl::SetParameterStruct set{};
    ffgl::ProcessOpenGLStruct frame{};
    // The count starts at 7 so that a write into the record can be noticed: a handler that ran and
    // reported no events would leave 0 there.
    ffgl::GetParamEventsStruct events{0, 7, nullptr};
    struct Case {
        uint32_t code;
        const void* record;
    };
    // Where a filled record is given, the missing instance is the thing left to refuse, since a
    // null record is a separate reason to fail.
    const Case cases[] = {
        {ffgl::kGetParameterDisplay, nullptr},
        {ffgl::kSetParameter, &set},
        {ffgl::kGetParameter, nullptr},
        {ffgl::kGetInputStatus, nullptr},
        {ffgl::kProcessOpenGL, &frame},
        {ffgl::kDeinstantiateGL, nullptr},
        {ffgl::kSetTime, &time},
        {ffgl::kConnect, nullptr},
        {ffgl::kDisconnect, nullptr},
        {ffgl::kResize, &viewport},
        {ffgl::kSetBeatInfo, &beat},
        {ffgl::kSetHostInfo, &host},
        {ffgl::kSetSampleRate, nullptr},
        {ffgl::kGetParamEvents, &events},
        {ffgl::kEnablePluginCap, nullptr},
        {ffgl::kSetParameterElementValue, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(library->CallPointer(c.code, c.record, nullptr).Failed()) << "code " << c.code;
    // The failed call must leave the caller's record as it was.
    EXPECT_EQ(events.count, 7u);
}

// Zero here reads as a null pointer, which is an answer of its own and not the failure code.
TEST_F(PluginFace, ShortNameIsNone) {
    EXPECT_EQ(library->GetPluginShortName().Bits(), 0u);
}

// Both calls can be repeated: a second one finds its work done and still succeeds. The order
// matters for the last check, which has to run with the prototype already destroyed.
TEST_F(PluginFace, InitialiseAndDeinitialiseTheLibrary) {
    EXPECT_TRUE(library->Initialise().Succeeded());
    EXPECT_TRUE(library->Initialise().Succeeded());  // a prototype already there is kept
    EXPECT_TRUE(library->Deinitialise().Succeeded());
    EXPECT_TRUE(library->Deinitialise().Succeeded());  // nothing left to destroy
    // Queries after de-initialisation make a new prototype on demand.
    EXPECT_EQ(library->GetNumParameters().Bits(), uint32_t{kParamCount});
}

// A host can ask for the size first, allocate 160 x 120 pixels and then ask again with a buffer.
// The null pixel pointer is therefore a valid request, while a null request has nowhere to put the
// size and fails.
TEST_F(PluginFace, PreviewWithoutPixelsGivesOnlyTheSize) {
    ffgl::GetThumbnailStruct request{0, 0, nullptr};
    EXPECT_TRUE(library->GetThumbnail(&request).Succeeded());
    EXPECT_EQ(request.width, 160u);
    EXPECT_EQ(request.height, 120u);
    EXPECT_TRUE(library->GetThumbnail(nullptr).Failed());
}

TEST_F(PluginFace, PreviewPixels) {
    const ffhost::ThumbnailAnswer preview = library->GetThumbnail(true);
    ASSERT_TRUE(preview.pixelsAnswer.Succeeded());
    ASSERT_EQ(preview.pixels.size(), 160u * 120u);
    // Pixels are stored row by row, 160 to a row, so (80, 82) is word 82 * 160 + 80 = 13200.
    auto at = [&](int x, int y) { return preview.pixels[static_cast<size_t>(y) * 160 + x]; };
    // The lowest byte of each word is the alpha, which is why all three constants end in FF.
    constexpr uint32_t kBlack = 0x000000FFu, kBand = 0x330019FFu, kPink = 0xFF0080FFu;

    EXPECT_EQ(at(0, 0), kBlack);  // a scan line
    EXPECT_EQ(at(0, 1), 0x424242FFu);
    EXPECT_EQ(at(0, 72), kBlack);
    EXPECT_EQ(at(0, 80), kBand);
    EXPECT_EQ(at(80, 82), kPink);  // apex
    EXPECT_EQ(at(80, 95), kPink);  // dot
    EXPECT_EQ(at(80, 93), kBand);
    EXPECT_EQ(at(30, 104), kPink);
    // At row 104 the pink shape reaches 50 columns to either side of the apex column: 80 - 50 = 30
    // and 80 + 50 = 130. Column 131 is already band, which pins the right edge exactly.
    EXPECT_EQ(at(130, 104), kPink);
    EXPECT_EQ(at(131, 104), kBand);

    // Bar widths: 22 columns for the first, 23 for the six others, along row 1.
    int widths[7] = {};
    int bar = 0;
    for (int x = 1; x < 160; ++x) {
        // A new bar is recognised by a change of colour between neighbours, so the bars start at
        // columns 22, 45, 68, 91, 114 and 137. Row 1 is used because row 0 is a black scan line
        // and would show no bars.
        if (at(x, 1) != at(x - 1, 1)) ++bar;
        // Stops the test before an eighth colour run could write past the end of widths.
        ASSERT_LT(bar, 7);
        ++widths[bar];
    }
    // The loop starts at column 1 to have a left neighbour, so column 0 is added here. The total
    // is then 22 + 6 * 23 = 160.
    ++widths[0];
    EXPECT_EQ(widths[0], 22);
    for (int k = 1; k < 7; ++k)
        EXPECT_EQ(widths[k], 23) << "bar " << k;

    // The stroke of the exclamation mark: rows 86 to 92 of column 80.
    for (int y = 86; y <= 92; ++y)
        EXPECT_EQ(at(80, y), kPink) << "row " << y;
    // Every pixel is opaque.
    for (uint32_t word : preview.pixels)
        ASSERT_EQ(word & 0xFFu, 0xFFu);
}

}  // namespace
