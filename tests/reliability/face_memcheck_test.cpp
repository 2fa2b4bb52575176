// The library's face with no GL context at all, small enough to run under Valgrind's memcheck
// (tools/valgrind.sh, from the release build without sanitizers): load and unload, every query
// on the prototype, the preview, the log callback, and instantiations that fail because no
// context is current. Memcheck then sees every byte the plug-in allocates, reads and frees.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ffgl_host/plugin_library.h"
#include "animation/alert_style.h"
#include "plugin/parameter_layout.h"

namespace {

using ffhost::PluginLibrary;

constexpr uint32_t kIndices[] = {0, 1, 5, 10, 11, 12, 13, 14, 100, 0x7FFFFFFF, 0xFFFFFFFF};

std::vector<std::string> g_lines;
void KeepLine(const char* line) {
    g_lines.push_back(line ? line : "(null)");
}

// Every query a host makes before it has a context, with the answers the table gives.
void AskEverything(const PluginLibrary& library) {
    ASSERT_NE(library.GetInfo().AsPointer(), nullptr);
    const auto* extended = library.GetExtendedInfo().As<ffgl::PluginExtendedInfoStruct>();
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(std::strlen(extended->Description), 61u);
    EXPECT_EQ(library.GetNumParameters().Low(), kParamCount);
    for (uint32_t cap = 0; cap < 20; ++cap)
        EXPECT_EQ(library.GetPluginCaps(cap).Low(), cap == 5 || cap == 10 || cap == 11 ? 1u : 0u);
    EXPECT_EQ(library.GetPluginShortName().AsPointer(), nullptr);

    for (uint32_t index : kIndices) {
        const bool known = index < kParamCount;
        SCOPED_TRACE(index);
        const char* name = library.GetParameterName(index).AsText();
        EXPECT_EQ(name != nullptr, known);
        if (name) {
            EXPECT_GT(std::strlen(name), 0u);
        }
        EXPECT_EQ(library.GetParameterType(index).Failed(), !known);
        EXPECT_EQ(library.GetParameterDefault(index).Failed(), !known);
        EXPECT_EQ(library.GetNumParameterElements(index).Failed(), !known);
        // The option list has one element per style, every other parameter one.
        const uint32_t elements =
            known && kParams[index].type == ffgl::kTypeOption ? kAlertStyleCount : 1u;
        for (uint32_t element : {0u, 1u, elements - 1, elements, 0xFFFFFFFFu}) {
            const bool exists = known && element < elements;
            EXPECT_EQ(library.GetParameterElementName(index, element).AsPointer() != nullptr,
                      exists);
            EXPECT_EQ(library.GetParameterElementValue(index, element).Failed(), !exists);
        }
        const ffhost::RangeAnswer range = library.GetRange(index);
        EXPECT_TRUE(range.answer.Succeeded());
        EXPECT_EQ(range.min, 0.0f);
        EXPECT_EQ(range.max, 1.0f);
        EXPECT_EQ(library.GetParameterUsage(index).Failed(), !known);
        EXPECT_EQ(library.GetParameterFlag(index).Failed(), !known);
        EXPECT_EQ(library.GetNumFileExtensions(index).Low(), 0u);
        EXPECT_EQ(library.GetFileExtension(index, 0).AsPointer(), nullptr);
        EXPECT_EQ(library.GetNumValueNames(index).Low(), 0u);
        EXPECT_TRUE(library.GetValueName(index, 0).Failed());
        const ffhost::TextBufferAnswer group = library.GetParameterGroup(index, 32);
        EXPECT_TRUE(group.answer.Succeeded());
        EXPECT_EQ(group.buffer, std::vector<char>(32, ffhost::TextBufferAnswer::kUntouchedByte));
    }

    // Calls that need an instance, asked without one.
    EXPECT_TRUE(library.GetParameterDisplay(nullptr, 0).Failed());
    EXPECT_TRUE(library.SetParameterFloat(nullptr, 0, 1.0f).Failed());
    EXPECT_TRUE(library.SetParameterText(nullptr, kParamAlertText, "text").Failed());
    EXPECT_TRUE(library.GetParameter(nullptr, 0).Failed());
    EXPECT_TRUE(library.DeinstantiateGL(nullptr).Failed());
    EXPECT_TRUE(library.ProcessOpenGL(nullptr, nullptr).Failed());
    EXPECT_TRUE(library.SetTime(nullptr, 1.0).Failed());
    for (uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 52u, 60u, 1000u, 0xFFFFFFFFu})
        EXPECT_TRUE(library.CallUInt(code, 0).Failed()) << code;

    const ffhost::ThumbnailAnswer preview = library.GetThumbnail(true);
    EXPECT_TRUE(preview.pixelsAnswer.Succeeded());
    ASSERT_EQ(preview.pixels.size(), 160u * 120u);
    for (uint32_t word : preview.pixels)
        ASSERT_EQ(word & 0xFFu, 0xFFu);
}

TEST(FaceWithoutContext, EveryQueryOnThePrototype) {
    PluginLibrary library;
    ASSERT_TRUE(library.Load(ZANEBS_PLUGIN_PATH)) << library.Error();
    AskEverything(library);
    // Made again after every de-initialisation, and destroyed each time.
    for (int round = 0; round < 50; ++round) {
        ASSERT_TRUE(library.Deinitialise().Succeeded());
        if (round % 2) {
            ASSERT_TRUE(library.Initialise().Succeeded());
        }
        ASSERT_EQ(library.GetNumParameters().Low(), kParamCount);
    }
    AskEverything(library);
}

TEST(FaceWithoutContext, InstantiationFailsCleanlyWithoutAContext) {
    PluginLibrary library;
    ASSERT_TRUE(library.Load(ZANEBS_PLUGIN_PATH)) << library.Error();
    ASSERT_TRUE(library.SetLogCallback(&KeepLine));
    const ffgl::FFGLViewportStruct viewport = ffhost::Viewport(64, 48);
    // Each attempt makes an instance, hands it every default, fails to load GL and destroys it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        EXPECT_TRUE(library.InstantiateGL(&viewport).Failed());
        EXPECT_TRUE(library.InstantiateGL(nullptr).Failed());
    }
    // It never got as far as InitGL, so it had nothing to log.
    EXPECT_TRUE(g_lines.empty());
    ASSERT_TRUE(library.SetLogCallback(nullptr));
    AskEverything(library);
}

TEST(FaceWithoutContext, LoadedAndUnloadedManyTimes) {
    for (int round = 0; round < 10; ++round) {
        PluginLibrary library;
        ASSERT_TRUE(library.Load(ZANEBS_PLUGIN_PATH)) << library.Error();
        ASSERT_NE(library.GetInfo().AsPointer(), nullptr);
        // Half the time the host unloads with the prototype still made.
        EXPECT_EQ(library.GetNumParameters().Low(), kParamCount);
        if (round % 2) {
            ASSERT_TRUE(library.Deinitialise().Succeeded());
        }
    }
}

}  // namespace
