// The choice of processing program: a stage is left out only where its contribution is exactly
// zero in the shader's own arithmetic, and the texel read only where the picture fills the output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "render/processing/processing_variants.h"

namespace {

constexpr double kPi = 3.14159265358979;
// The palette facts of the QZT bars and the standard bars.
constexpr unsigned kQztPalette = PaletteFact(kQztPinkBars);
constexpr unsigned kNtscPalette = PaletteFact(kStandardBars);

// The defaults at a frame where the strobe's sin is well below 0 (or above, with `lit`).
ProcessingInputs Defaults(bool lit) {
    ProcessingInputs in;
    in.alertLevel = 0.7f;
    in.showColorBars = 1.0f;
    in.colorBarStyle = ColorBarStyleOf(kQztPinkBars);
    in.staticAmount = 0.035f;
    in.alertFlashRate = 0.2f;
    in.blendWithInput = 0.3f;
    in.alertColor[0] = 1.0f;
    in.alertColor[2] = 0.5f;
    // sin(3.4 * phase + 2 * time): time 0, phase pi/2 / 3.4 lit, 3 pi/2 / 3.4 dark.
    in.flashPhase = static_cast<float>((lit ? 1.5707963 : 4.712389) / 3.4);
    in.pictureFillsOutput = true;
    return in;
}

// The facts of the defaults at a lit frame: the "QZT Government" style, no stripes.
constexpr unsigned kDefaultsLit = kAlertStages | kStrobeStage | kBarsStage | kTexelFetch |
                                  kBarsTestPasses | kQztPalette | kStrobeTestPasses;

TEST(ProgramChoice, FactsFollowExactZerosAndTheShadersTests) {
    struct Case {
        const char* name;
        void (*change)(ProcessingInputs&);
        unsigned facts;
    };
    const unsigned kNoBars = kDefaultsLit & ~kBarsStage & ~kBarsTestPasses;
    // What a frame at Intensity 0 keeps when it keeps the alert stages: no bars.
    const unsigned kLevelZero = kDefaultsLit & ~kBarsStage;
    const Case cases[] = {
        {"defaults, lit", [](ProcessingInputs&) {}, kDefaultsLit},
        {"defaults, dark", [](ProcessingInputs& in) { in.flashPhase += 3.14159265f / 3.4f; },
         kDefaultsLit & ~kStrobeStage},
        {"NTSC bars",
         [](ProcessingInputs& in) { in.colorBarStyle = ColorBarStyleOf(kStandardBars); },
         (kDefaultsLit & ~kQztPalette) | kNtscPalette},
        {"palette 1 is NTSC's", [](ProcessingInputs& in) { in.colorBarStyle = 1; },
         (kDefaultsLit & ~kQztPalette) | kNtscPalette},
        {"palette -7 is NTSC's", [](ProcessingInputs& in) { in.colorBarStyle = -7; },
         (kDefaultsLit & ~kQztPalette) | kNtscPalette},
        {"bars off", [](ProcessingInputs& in) { in.showColorBars = 0.0f; }, kNoBars},
        {"bars at their threshold", [](ProcessingInputs& in) { in.showColorBars = 0.5f; }, kNoBars},
        {"stripes on", [](ProcessingInputs& in) { in.warnStripes = 0.7f; },
         kDefaultsLit | kStripesTestPasses},
        {"stripes at their threshold", [](ProcessingInputs& in) { in.warnStripes = 0.001f; },
         kDefaultsLit},
        {"stripes just above it", [](ProcessingInputs& in) { in.warnStripes = 0.0011f; },
         kDefaultsLit | kStripesTestPasses},
        {"stripes NaN", [](ProcessingInputs& in) { in.warnStripes = std::nanf(""); }, kDefaultsLit},
        {"sin just below 0: kept",
         [](ProcessingInputs& in) { in.flashPhase = static_cast<float>(3.1420 / 3.4); },
         kDefaultsLit},
        {"strobe rate at the threshold", [](ProcessingInputs& in) { in.alertFlashRate = 0.001f; },
         kDefaultsLit & ~kStrobeStage & ~kStrobeTestPasses},
        {"glitch at the threshold", [](ProcessingInputs& in) { in.glitchAmount = 0.001f; },
         kDefaultsLit},
        {"glitch above it", [](ProcessingInputs& in) { in.glitchAmount = 0.0011f; },
         kDefaultsLit | kGlitchStage},
        {"padded picture", [](ProcessingInputs& in) { in.maxUV[0] = 0.625f; },
         kDefaultsLit & ~kTexelFetch},
        {"output not the picture's size",
         [](ProcessingInputs& in) { in.pictureFillsOutput = false; }, kDefaultsLit & ~kTexelFetch},
        {"Intensity 0",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             in.staticAmount = 0.0f;
         },
         kTexelFetch | kBarsTestPasses | kQztPalette | kStrobeTestPasses},
        {"Intensity -0",
         [](ProcessingInputs& in) {
             in.alertLevel = -0.0f;
             in.staticAmount = -0.0f;
         },
         kTexelFetch | kBarsTestPasses | kQztPalette | kStrobeTestPasses},
        {"Intensity 0, NaN alert colour: the strobe's 0 weight times NaN is kept",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             in.staticAmount = 0.0f;
             in.alertColor[1] = std::numeric_limits<float>::quiet_NaN();
         },
         kLevelZero},
        {"Intensity 0, infinite strobe argument: kept",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             in.staticAmount = 0.0f;
             in.alertFlashRate = std::numeric_limits<float>::infinity();
         },
         kLevelZero},
        {"Intensity 0 with static left over: kept",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             in.staticAmount = 0.002f;
         },
         kLevelZero & ~kStrobeStage},
        {"Intensity 0.001", [](ProcessingInputs& in) { in.alertLevel = 0.001f; }, kDefaultsLit},
        // sin about -0.05: dark early on, kept late, where a GPU's sin of the large argument
        // may be off by more.
        {"sin -0.05 at time 0: dark",
         [](ProcessingInputs& in) { in.flashPhase = static_cast<float>((kPi + 0.05) / 3.4); },
         kDefaultsLit & ~kStrobeStage},
        {"sin -0.05 at time 99999: kept",
         [](ProcessingInputs& in) {
             in.time = 99999.0f;
             const double turns = std::fmod(2.0 * in.time, 2.0 * kPi);
             in.flashPhase = static_cast<float>((3.0 * kPi + 0.05 - turns) / 3.4);
         },
         kDefaultsLit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingInputs in = Defaults(true);
        c.change(in);
        EXPECT_EQ(FrameFacts(in), c.facts);
    }
}

TEST(ProgramChoice, EachFrameTakesTheCheapestProgramItMeets) {
    std::vector<bool> chosenOnce(kProcessingVariantCount, false);
    for (unsigned facts = 0; facts <= kAllFacts; ++facts) {
        SCOPED_TRACE(facts);
        const int chosen = VariantFor(facts);
        ASSERT_GE(chosen, 0);
        ASSERT_LT(chosen, kProcessingVariantCount);
        chosenOnce[chosen] = true;
        EXPECT_TRUE(VariantMeets(kProcessingVariants[chosen], facts));
        for (int cheaper = 0; cheaper < chosen; ++cheaper)
            EXPECT_FALSE(VariantMeets(kProcessingVariants[cheaper], facts))
                << "program " << cheaper << " would do";
    }
    for (int v = 0; v < kProcessingVariantCount; ++v)
        EXPECT_TRUE(chosenOnce[v]) << "program " << v << " never draws a frame";
    // The last is the whole program, with the filtered read: the text without any switch.
    const ProcessingVariant& whole = kProcessingVariants[kProcessingVariantCount - 1];
    EXPECT_EQ(whole.requires, 0u);
    EXPECT_EQ(whole.excludes, 0u);
    EXPECT_EQ(ProgramSwitches(whole), "");
}

TEST(ProgramChoice, OnlySoftwareRasterisersGetTheSpecialisedPrograms) {
    struct Case {
        const char* renderer;
        bool pays;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"zink (llvmpipe (LLVM 15.0.6, 256 bits))", false},
        {"zink Vulkan 1.3(NVIDIA GeForce RTX 3060 (NVIDIA_PROPRIETARY))", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)", false},
        {"Intel(R) UHD Graphics 630", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.renderer ? c.renderer : "(none)");
        EXPECT_EQ(SpecialisedProgramsPay(c.renderer), c.pays);
    }
}

// A switch removes a stage or a stage's test; the program's conditions must say where that is
// exact. A switch the table does not know is a typo the shader would ignore.
TEST(ProgramChoice, EachProgramsConditionsCoverItsSwitches) {
    struct Switch {
        const char* name;
        unsigned requires;
        unsigned excludes;
    };
    const Switch switches[] = {
        {"NO_GLITCH", 0u, kGlitchStage},        {"ALERT_OFF", 0u, kAlertStages},
        {"TEXEL_FETCH", kTexelFetch, 0u},       {"NO_STROBE", 0u, kStrobeStage},
        {"STROBE_ON", kStrobeTestPasses, 0u},   {"NO_STRIPES", 0u, kStripesTestPasses},
        {"STRIPES_ON", kStripesTestPasses, 0u}, {"NO_BARS", 0u, kBarsStage},
        {"BAR_PALETTE", kBarsTestPasses, 0u},
    };
    for (int v = 0; v < kProcessingVariantCount; ++v) {
        const ProcessingVariant& variant = kProcessingVariants[v];
        std::istringstream lines(ProgramSwitches(variant));
        std::string line;
        while (std::getline(lines, line)) {
            SCOPED_TRACE("program " + std::to_string(v) + ", " + line);
            std::istringstream words(line);
            std::string directive, name, value;
            words >> directive >> name >> value;
            EXPECT_EQ(directive, "#define");
            const Switch* found = nullptr;
            for (const Switch& s : switches)
                if (name == s.name) found = &s;
            ASSERT_NE(found, nullptr) << "unknown switch";
            EXPECT_EQ(variant.requires & found->requires, found->requires);
            EXPECT_EQ(variant.excludes & found->excludes, found->excludes);
            // The one palette it keeps must be the one the shader's test picks for its frames.
            if (name == "BAR_PALETTE") {
                ASSERT_GE(variant.palette, 0);
                ASSERT_LT(variant.palette, kBarPaletteCount);
                EXPECT_EQ(value, "kBarPalette" + std::to_string(variant.palette));
                EXPECT_NE(variant.requires & PaletteFact(variant.palette), 0u);
            } else {
                EXPECT_EQ(value, "") << "a switch without a value";
            }
        }
    }
}

}  // namespace
