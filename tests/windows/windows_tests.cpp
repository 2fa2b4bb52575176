// The Windows build (ZanEBS.dll) driven through our host on a WGL context, under Wine or on
// Windows, and compared with what the Linux build answered and drew (write_linux_reference).
//
// Usage: windows_tests --plugin=PATH\ZanEBS.dll --reference=DIR [gtest flags]
// Ends with a line "N passed, M failed".
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "expected_identity.h"
#include "expected_parameters.h"
#include "face_description.h"
#include "frame_cases.h"
#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"

namespace {

std::string g_pluginPath;
std::string g_referenceDir;
ffhost::GLContext* g_context = nullptr;

bool ReadFile(const std::string& path, std::string* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The stretch of a long line (a row of preview words) where it first differs from the other.
std::string AroundFirstDifference(const std::string& line, const std::string& other) {
    size_t at = 0;
    while (at < line.size() && at < other.size() && line[at] == other[at])
        ++at;
    const size_t from = at > 60 ? at - 60 : 0;
    return (from > 0 ? "..." : "") + line.substr(from, 140) +
           (from + 140 < line.size() ? "..." : "");
}

class WindowsBuild : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(g_context, nullptr);
        ASSERT_TRUE(g_context->IsCreated()) << g_context->Error();
        ASSERT_TRUE(plugin_.Load(g_pluginPath)) << plugin_.Error();
    }
    ffhost::PluginLibrary plugin_;
};

TEST(WindowsContext, IsOpenGL41CoreAndNotForwardCompatible) {
    ASSERT_NE(g_context, nullptr);
    ASSERT_TRUE(g_context->IsCreated()) << g_context->Error();
    std::printf("WGL context: OpenGL %s on %s\n", g_context->Version().c_str(),
                g_context->Renderer().c_str());
    EXPECT_TRUE(g_context->MajorVersion() > 4 ||
                (g_context->MajorVersion() == 4 && g_context->MinorVersion() >= 1))
        << g_context->Version();
    EXPECT_TRUE(g_context->IsCoreProfile());
    // Wide lines, which the overlay draws, are refused in a forward-compatible context.
    EXPECT_FALSE(g_context->IsForwardCompatible());
}

TEST_F(WindowsBuild, ExportsBothEntryPointsAndSurvivesReload) {
    EXPECT_NE(plugin_.PlugMainFunction(), nullptr);
    EXPECT_NE(plugin_.SetLogCallbackFunction(), nullptr);
    // Hosts load a plug-in to scan it and again to use it: the static registration must be
    // rebuilt after FreeLibrary.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("load round " + std::to_string(round));
        plugin_.Unload();
        ASSERT_TRUE(plugin_.Load(g_pluginPath)) << plugin_.Error();
        const auto* info = plugin_.GetInfo().As<ffgl::PluginInfoStruct>();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(std::string(info->PluginUniqueID, 4), expected::kIdentity.uniqueId);
        EXPECT_EQ(plugin_.GetNumParameters().Low(), uint32_t{kParamCount});
    }
}

TEST_F(WindowsBuild, IdentityRecordBytes) {
    const auto expectedBytes = expected::IdentityRecordBytes();
    const auto* info = static_cast<const unsigned char*>(plugin_.GetInfo().AsPointer());
    ASSERT_NE(info, nullptr);
    for (size_t i = 0; i < expectedBytes.size(); ++i)
        EXPECT_EQ(info[i], expectedBytes[i]) << "byte " << i;

    const auto* extended = plugin_.GetExtendedInfo().As<ffgl::PluginExtendedInfoStruct>();
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->PluginMajorVersion, expected::kIdentity.plugin.major);
    EXPECT_EQ(extended->PluginMinorVersion, expected::kIdentity.plugin.minor);
    ASSERT_NE(extended->Description, nullptr);
    EXPECT_STREQ(extended->Description, expected::kIdentity.description);
    ASSERT_NE(extended->About, nullptr);
    EXPECT_STREQ(extended->About, expected::kIdentity.about);
    EXPECT_EQ(extended->FreeFrameExtendedDataSize, 0u);
    EXPECT_EQ(extended->FreeFrameExtendedDataBlock, nullptr);
}

TEST_F(WindowsBuild, ParameterNamesTypesDefaultsAndDisplays) {
    ASSERT_EQ(plugin_.GetNumParameters().Low(), expected::kParameterCount);
    ffhost::Instance instance(plugin_);
    ffhost::CheckedAnswer made = instance.Instantiate(64, 48);
    ASSERT_FALSE(made.answer.Failed());
    EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    for (uint32_t index = 0; index < expected::kParameterCount; ++index) {
        const expected::Parameter& e = expected::kParameters[index];
        SCOPED_TRACE(e.name);
        const char* name = plugin_.GetParameterName(index).AsText();
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, e.name);
        EXPECT_EQ(plugin_.GetParameterType(index).Low(), e.type);
        const char* display = plugin_.GetParameterDisplay(instance.Handle(), index).AsText();
        ASSERT_NE(display, nullptr);
        EXPECT_STREQ(display, e.display);
        const ffhost::RangeAnswer range = plugin_.GetRange(index);
        EXPECT_EQ(range.min, e.min);
        EXPECT_EQ(range.max, e.max);
        if (e.type == expected::kTypeText) {
            const char* fallback = plugin_.GetParameterDefault(index).AsText();
            ASSERT_NE(fallback, nullptr);
            EXPECT_STREQ(fallback, "");
        } else {
            EXPECT_EQ(plugin_.GetParameterDefault(index).AsFloat(), e.defaultValue);
            EXPECT_EQ(plugin_.GetParameter(instance.Handle(), index).AsFloat(), e.defaultValue);
        }
    }
    // "%f" of a large value is cut to 16 characters, whatever the C runtime.
    ASSERT_FALSE(plugin_.SetParameterFloat(instance.Handle(), kParamIntensity, 1.0e20f).Failed());
    const char* cut = plugin_.GetParameterDisplay(instance.Handle(), kParamIntensity).AsText();
    ASSERT_NE(cut, nullptr);
    EXPECT_STREQ(cut, "1000000020040877");
    EXPECT_TRUE(instance.Deinstantiate().violations.empty());
}

TEST_F(WindowsBuild, PreviewImageWords) {
    const ffhost::ThumbnailAnswer preview = plugin_.GetThumbnail();
    ASSERT_EQ(preview.sizeAnswer.Low(), 0u);
    ASSERT_EQ(preview.width, expected::kPreviewWidth);
    ASSERT_EQ(preview.height, expected::kPreviewHeight);
    ASSERT_EQ(preview.pixels.size(), size_t{expected::kPreviewWidth} * expected::kPreviewHeight);
    for (const expected::PreviewWord& w : expected::kPreviewWords) {
        EXPECT_EQ(preview.pixels[w.y * expected::kPreviewWidth + w.x], w.value)
            << "pixel (" << w.x << ", " << w.y << ")";
    }
}

TEST_F(WindowsBuild, FaceMatchesLinuxBuild) {
    std::string text;
    ASSERT_TRUE(ReadFile(g_referenceDir + "/face.txt", &text))
        << "no " << g_referenceDir << "/face.txt: run write_linux_reference first";
    const std::vector<std::string> reference = SplitLines(text);
    std::vector<std::string> violations;
    const std::vector<std::string> windows = wincheck::DescribeFace(plugin_, &violations);
    EXPECT_TRUE(violations.empty()) << ::testing::PrintToString(violations);

    EXPECT_EQ(windows.size(), reference.size());
    int reported = 0;
    for (size_t i = 0; i < std::max(windows.size(), reference.size()) && reported < 12; ++i) {
        const std::string w = i < windows.size() ? windows[i] : "(none)";
        const std::string l = i < reference.size() ? reference[i] : "(none)";
        if (w == l) continue;
        ADD_FAILURE() << "line " << i + 1 << "\n  Linux:   " << AroundFirstDifference(l, w)
                      << "\n  Windows: " << AroundFirstDifference(w, l);
        ++reported;
    }
}

TEST_F(WindowsBuild, InstancesKeepTheHostDefaultState) {
    // Several live at once, of different sizes, each drawing before any is torn down.
    const uint32_t sizes[][2] = {{64, 48}, {640, 360}, {1, 1}};
    ffhost::InputTexture input;
    ASSERT_TRUE(input.Create(16, 16, 32, 32, ffhost::Rgba8{255, 0, 255, 255}));
    input.Fill(ffhost::Rgba8{10, 200, 30, 255});
    std::vector<std::unique_ptr<ffhost::Instance>> instances;
    std::vector<std::unique_ptr<ffhost::RenderTarget>> targets;
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        instances.push_back(std::make_unique<ffhost::Instance>(plugin_));
        targets.push_back(std::make_unique<ffhost::RenderTarget>());
        ASSERT_TRUE(targets.back()->Create(size[0], size[1]));
        ffhost::CheckedAnswer made = instances.back()->Instantiate(size[0], size[1]);
        ASSERT_FALSE(made.answer.Failed());
        EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    }
    for (size_t i = 0; i < instances.size(); ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        for (int frame = 0; frame < 3; ++frame) {
            ffhost::CheckedAnswer drawn = instances[i]->ProcessFrame(input, *targets[i]);
            EXPECT_EQ(drawn.answer.Low(), 0u);
            EXPECT_TRUE(drawn.violations.empty()) << ::testing::PrintToString(drawn.violations);
        }
        // Processed output is opaque whatever the input.
        EXPECT_EQ(targets[i]->PixelAt(0, 0).a, 255);
    }
    for (size_t i = instances.size(); i-- > 0;) {
        SCOPED_TRACE("instance " + std::to_string(i));
        ffhost::CheckedAnswer gone = instances[i]->Deinstantiate();
        EXPECT_EQ(gone.answer.Low(), 0u);
        EXPECT_TRUE(gone.violations.empty()) << ::testing::PrintToString(gone.violations);
    }
}

// What the two builds' pictures of one frame differ by. Tiles are 80 x 72 pixels (8 x 5 over the
// frame); their channel means and spreads are what noise of another rounding keeps alike.
struct Comparison {
    int maxDifference = 0;  // any channel, any pixel
    double meanDifference = 0.0;
    double worstTileMean = 0.0;    // largest difference of a tile's channel mean
    double worstTileSpread = 0.0;  // largest difference of a tile's channel standard deviation
};

constexpr uint32_t kTileWidth = 80;
constexpr uint32_t kTileHeight = 72;

Comparison Compare(const std::vector<uint8_t>& windows, const std::vector<uint8_t>& reference) {
    Comparison c;
    uint64_t sum = 0;
    for (size_t i = 0; i < windows.size(); ++i) {
        const int delta = std::abs(int{windows[i]} - int{reference[i]});
        c.maxDifference = std::max(c.maxDifference, delta);
        sum += static_cast<uint64_t>(delta);
    }
    c.meanDifference = static_cast<double>(sum) / static_cast<double>(windows.size());

    for (uint32_t ty = 0; ty < wincheck::kFrameHeight; ty += kTileHeight) {
        for (uint32_t tx = 0; tx < wincheck::kFrameWidth; tx += kTileWidth) {
            for (int channel = 0; channel < 3; ++channel) {
                double moments[2][2] = {};  // [build][sum, sum of squares]
                for (uint32_t y = ty; y < ty + kTileHeight; ++y) {
                    for (uint32_t x = tx; x < tx + kTileWidth; ++x) {
                        const size_t i = (size_t{y} * wincheck::kFrameWidth + x) * 4 + channel;
                        const double values[2] = {static_cast<double>(windows[i]),
                                                  static_cast<double>(reference[i])};
                        for (int b = 0; b < 2; ++b) {
                            moments[b][0] += values[b];
                            moments[b][1] += values[b] * values[b];
                        }
                    }
                }
                const double n = double{kTileWidth} * kTileHeight;
                double mean[2];
                double spread[2];
                for (int b = 0; b < 2; ++b) {
                    mean[b] = moments[b][0] / n;
                    spread[b] = std::sqrt(std::max(0.0, moments[b][1] / n - mean[b] * mean[b]));
                }
                c.worstTileMean = std::max(c.worstTileMean, std::fabs(mean[0] - mean[1]));
                c.worstTileSpread = std::max(c.worstTileSpread, std::fabs(spread[0] - spread[1]));
            }
        }
    }
    return c;
}

const char* NoiseName(wincheck::Noise noise) {
    switch (noise) {
        case wincheck::Noise::None:
            return "none";
        case wincheck::Noise::Steady:
            return "steady";
        case wincheck::Noise::Heavy:
            return "heavy";
    }
    return "?";
}

TEST_F(WindowsBuild, FramesMatchLinuxBuild) {
    static_assert(
        wincheck::kFrameWidth % kTileWidth == 0 && wincheck::kFrameHeight % kTileHeight == 0,
        "tiles cover the frame");
    // Rounding of the C runtime's sinf and cosf (overlay pulses, hue rotation) may move a
    // channel by a step; anything more in a noise-free frame is a real difference.
    constexpr int kPixelTolerance = 2;
    // Two unrelated draws of the steady static move a tile's channel mean by about 0.2 at
    // Intensity 1; those of a burst (static at 0.735 and more) by about 3, mostly through the
    // per-line term, which has only 72 independent lines in a tile. The limits are some 7 to 10
    // of those deviations, far below what a missing or misplaced element changes.
    constexpr double kSteadyTileTolerance = 2.0;
    constexpr double kHeavyTileTolerance = 20.0;
    int worstMax = 0;
    double worstMean = 0.0;
    for (const wincheck::FrameCase& frameCase : wincheck::FrameCases()) {
        SCOPED_TRACE(frameCase.name);
        const wincheck::RenderedCase rendered = wincheck::RenderCase(plugin_, frameCase);
        ASSERT_TRUE(rendered.error.empty()) << rendered.error;
        EXPECT_TRUE(rendered.violations.empty()) << ::testing::PrintToString(rendered.violations);
        ASSERT_EQ(rendered.frames.size(), frameCase.frames.size());
        // The steady static mixes in at most 5 % of Intensity of a noise value per channel.
        const int steadyTolerance =
            kPixelTolerance + static_cast<int>(std::ceil(255.0f * 0.05f * frameCase.intensity));
        for (size_t i = 0; i < rendered.frames.size(); ++i) {
            const wincheck::KeptFrame& kept = frameCase.frames[i];
            const std::string file = wincheck::FrameFileName(frameCase, kept.number);
            SCOPED_TRACE(file);
            std::string bytes;
            ASSERT_TRUE(ReadFile(g_referenceDir + "/" + file, &bytes)) << "no reference " << file;
            const std::vector<uint8_t> reference(bytes.begin(), bytes.end());
            ASSERT_EQ(reference.size(), rendered.frames[i].size());
            const Comparison c = Compare(rendered.frames[i], reference);
            std::printf("frame %-30s noise %-6s max %3d mean %.4f tile mean %.3f spread %.3f\n",
                        file.c_str(), NoiseName(kept.noise), c.maxDifference, c.meanDifference,
                        c.worstTileMean, c.worstTileSpread);
            worstMax = std::max(worstMax, c.maxDifference);
            worstMean = std::max(worstMean, c.meanDifference);
            switch (kept.noise) {
                case wincheck::Noise::None:
                    EXPECT_LE(c.maxDifference, kPixelTolerance);
                    break;
                case wincheck::Noise::Steady:
                    EXPECT_LE(c.maxDifference, steadyTolerance);
                    EXPECT_LE(c.worstTileMean, kSteadyTileTolerance);
                    EXPECT_LE(c.worstTileSpread, kSteadyTileTolerance);
                    break;
                case wincheck::Noise::Heavy:
                    EXPECT_LE(c.worstTileMean, kHeavyTileTolerance);
                    EXPECT_LE(c.worstTileSpread, kHeavyTileTolerance);
                    break;
            }
        }
    }
    std::printf("frames against Linux: largest difference %d, largest mean difference %.4f\n",
                worstMax, worstMean);
}

class ClosingLine : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::printf("%d passed, %d failed\n", unit.successful_test_count(),
                    unit.failed_test_count());
        std::fflush(stdout);
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The host call patterns (tests/plugin/host_call_patterns_test.cpp, built into this program too)
// run on the DLL named on the command line, on this program's context.

std::string CallPatternsPluginPath() {
    return g_pluginPath;
}

// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--plugin=", 0) == 0) g_pluginPath = arg.substr(9);
        if (arg.rfind("--reference=", 0) == 0) g_referenceDir = arg.substr(12);
    }
    if (g_pluginPath.empty() || g_referenceDir.empty()) {
        std::fprintf(stderr, "usage: windows_tests --plugin=ZanEBS.dll --reference=DIR\n");
        return 2;
    }
    ffhost::GLContext context;  // one for the whole run, as a host has
    if (!context.Create()) std::fprintf(stderr, "no GL context: %s\n", context.Error().c_str());
    g_context = &context;
    ::testing::UnitTest::GetInstance()->listeners().Append(new ClosingLine);
    const int result = RUN_ALL_TESTS();
    g_context = nullptr;
    return result;
}
