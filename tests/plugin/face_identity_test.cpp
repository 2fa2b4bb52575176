// What a host learns from the library before it makes any instance: identity, capabilities, the
// codes that must fail and the preview image.
#include <gtest/gtest.h>

#include <cstring>

#include "expected_identity.h"
#include "ffgl_host/plugin_library.h"
#include "loaded_plugin.h"
#include "plugin/parameter_layout.h"

namespace {

using ffhost::Answer;
using ffhost::PluginLibrary;

// Adds nothing to LoadedPlugin, so the library member comes from there; the subclass only gives
// these tests a suite name of their own. GoogleTest builds a fresh fixture object for each test,
// so nothing stored in the fixture carries over from one test to the next.
class PluginFace : public LoadedPlugin {};

TEST_F(PluginFace, IdentityRecordByteForByte) {
    // Asked first, before any other call: the registration happened at load.
    const Answer answer = library->GetInfo();
    ASSERT_NE(answer.AsPointer(), nullptr);
    // The record is compared as raw bytes, not field by field, so a wrong field offset or a stray
    // byte in the padding shows up too, with its index.
    unsigned char bytes[sizeof(ffgl::PluginInfoStruct)];
    std::memcpy(bytes, answer.AsPointer(), sizeof bytes);

    const auto expectedBytes = expected::IdentityRecordBytes();
    // A size mismatch stops the build, so the loop below can use one bound for both arrays.
    static_assert(sizeof bytes == expectedBytes.size(), "the record is 32 bytes");
    for (size_t i = 0; i < sizeof bytes; ++i)
        EXPECT_EQ(bytes[i], expectedBytes[i]) << "byte " << i;
}

TEST_F(PluginFace, ExtendedIdentityRecord) {
    const auto* info = library->GetExtendedInfo().As<ffgl::PluginExtendedInfoStruct>();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->PluginMajorVersion, expected::kIdentity.plugin.major);
    EXPECT_EQ(info->PluginMinorVersion, expected::kIdentity.plugin.minor);
    ASSERT_NE(info->Description, nullptr);
    EXPECT_STREQ(info->Description, expected::kIdentity.description);
    ASSERT_NE(info->About, nullptr);
    EXPECT_STREQ(info->About, expected::kIdentity.about);
    // Size 0 and a null block go together: a host has no extended data to read.
    EXPECT_EQ(info->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(info->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(PluginFace, Capabilities) {
    struct Case {
        uint32_t capability;
        uint32_t answer;
    };
    // Only 5, 10 and 11 answer 1. The rest, up to numbers far outside the usual range, must answer
    // exactly 0, which is a plain "no" and not the failure code.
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
    for (uint32_t code : codes) {
        // Each code is sent with two different arguments, so a failure cannot hang on the argument
        // being zero.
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
    // The count starts at 7 so that a write to the record by the failing call can be seen
    // afterwards.
    ffgl::GetParamEventsStruct events{0, 7, nullptr};
    struct Case {
        uint32_t code;
        const void* record;
    };
    // Where a record is given it is a real one, so a missing record cannot be the reason for the
    // failure. A null entry means the code is sent without a record.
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
    EXPECT_EQ(events.count, 7u);
}

TEST_F(PluginFace, ShortNameIsNone) {
    EXPECT_EQ(library->GetPluginShortName().Bits(), 0u);
}

TEST_F(PluginFace, InitialiseAndDeinitialiseTheLibrary) {
    // Both calls are made twice in a row, since a host may repeat them. The query must come last,
    // because it brings a prototype back.
    EXPECT_TRUE(library->Initialise().Succeeded());
    EXPECT_TRUE(library->Initialise().Succeeded());  // a prototype already there is kept
    EXPECT_TRUE(library->Deinitialise().Succeeded());
    EXPECT_TRUE(library->Deinitialise().Succeeded());  // nothing left to destroy
    // Queries after de-initialisation make a new prototype on demand.
    EXPECT_EQ(library->GetNumParameters().Bits(), uint32_t{kParamCount});
}

TEST_F(PluginFace, PreviewWithoutPixelsGivesOnlyTheSize) {
    // Both sizes start at 0, so the values checked below can only have been written by the call.
    // With a null pixel pointer a host can ask for the size first and allocate its buffer from it.
    ffgl::GetThumbnailStruct request{0, 0, nullptr};
    EXPECT_TRUE(library->GetThumbnail(&request).Succeeded());
    EXPECT_EQ(request.width, expected::kPreviewWidth);
    EXPECT_EQ(request.height, expected::kPreviewHeight);
    EXPECT_TRUE(library->GetThumbnail(nullptr).Failed());
}

TEST_F(PluginFace, PreviewPixels) {
    const ffhost::ThumbnailAnswer preview = library->GetThumbnail(true);
    ASSERT_TRUE(preview.pixelsAnswer.Succeeded());
    // The lookups below index the vector without a bounds check, so a wrong size has to end the
    // test here.
    ASSERT_EQ(preview.pixels.size(), size_t{expected::kPreviewWidth} * expected::kPreviewHeight);
    // Pixels lie row by row: with a width of 160, at(80, 86) reads index 86 * 160 + 80 = 13840.
    auto at = [&](int x, int y) {
        return preview.pixels[static_cast<size_t>(y) * expected::kPreviewWidth + x];
    };
    for (const expected::PreviewWord& w : expected::kPreviewWords)
        EXPECT_EQ(at(w.x, w.y), w.value) << "pixel (" << w.x << ", " << w.y << ")";

    // Bar widths: 22 columns for the first, 23 for the six others, along row 1.
    int widths[7] = {};
    int bar = 0;
    for (int x = 1; x < static_cast<int>(expected::kPreviewWidth); ++x) {
        // A new bar starts wherever a pixel differs from its left neighbour, so the scan begins at
        // column 1. The first change is expected at x = 22, the second at x = 45.
        if (at(x, 1) != at(x - 1, 1)) ++bar;
        // Checked before the increment, because an eighth colour would write past the end of
        // widths.
        ASSERT_LT(bar, 7);
        ++widths[bar];
    }
    // The loop skipped column 0, which belongs to the first bar: columns 1 to 21 gave 21, and this
    // makes 22. With six bars of 23 that adds up to 160.
    ++widths[0];
    EXPECT_EQ(widths[0], 22);
    for (int k = 1; k < 7; ++k)
        EXPECT_EQ(widths[k], 23) << "bar " << k;

    // The stroke of the exclamation mark: rows 86 to 92 of column 80.
    for (int y = 86; y <= 92; ++y)
        EXPECT_EQ(at(80, y), expected::kPreviewPink) << "row " << y;
    // Every pixel is opaque.
    for (uint32_t word : preview.pixels)
        ASSERT_EQ(word & 0xFFu, 0xFFu);
}

}  // namespace
