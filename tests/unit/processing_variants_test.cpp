// The choice of processing program: a stage is left out only where its contribution is exactly
// zero in the shader's own arithmetic, and the texel read only where the picture fills the output.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/processing/processing_variants.h"

namespace {

// Kept in double so that the offsets near multiples of pi in the cases below are rounded to float
// only once, when the finished phase is stored.
constexpr double kPi = 3.14159265358979;

// The defaults at a frame where the strobe's sin is well below 0 (or above, with `lit`).
ProcessingInputs Defaults(bool lit) {
    ProcessingInputs in;
    in.alertLevel = 0.7f;
    in.showColorBars = 1.0f;
    // Style 2 is what makes the mask ask for kQztBars; styles 0 and 1 give kNtscBars instead.
    in.colorBarStyle = 2;
    in.staticAmount = 0.035f;
    in.alertFlashRate = 0.2f;
    in.blendWithInput = 0.3f;
    in.alertColor[0] = 1.0f;
    in.alertColor[2] = 0.5f;
    // sin(3.4 * phase + 2 * time): time 0, phase pi/2 / 3.4 lit, 3 pi/2 / 3.4 dark.
    in.flashPhase = static_cast<float>((lit ? 1.5707963 : 4.712389) / 3.4);
    // The texel read needs more than this flag: the padded-picture case leaves it true, lowers
    // maxUV[0] to 0.625 and still loses kTexelFetch.
    in.pictureFillsOutput = true;
    return in;
}

TEST(ProcessingVariants, StagesNeededFollowExactZeros) {
    struct Case {
        const char* name;
        // A plain function pointer, so a case's lambda must not capture anything.
        void (*change)(ProcessingInputs&);
        unsigned needed;
    };
    // Despite its name this leaves out kGlitchStage and kNtscBars, which the defaults do not call
    // for; cases that need them add them by hand.
    const unsigned kAll = kAlertStages | kStrobeStage | kQztBars | kTexelFetch;
    // What a frame at Intensity 0 keeps when it keeps the alert stages: no bars.
    const unsigned kAllButBars = kAlertStages | kStrobeStage | kTexelFetch;
    // Adding pi / 3.4 to the phase moves the sin's argument by pi, from pi/2 to 3 pi/2, so the
    // strobe goes from 1 to -1 and drops out. The pairs around a threshold pin a strict
    // comparison: glitch 0.001 is still off, 0.0011 is on.
    const Case cases[] = {
        {"defaults, lit", [](ProcessingInputs&) {}, kAll},
        {"defaults, dark", [](ProcessingInputs& in) { in.flashPhase += 3.14159265f / 3.4f; },
         kAlertStages | kQztBars | kTexelFetch},
        {"NTSC bars", [](ProcessingInputs& in) { in.colorBarStyle = 0; },
         kAlertStages | kStrobeStage | kNtscBars | kTexelFetch},
        {"palette 1 is NTSC's", [](ProcessingInputs& in) { in.colorBarStyle = 1; },
         kAlertStages | kStrobeStage | kNtscBars | kTexelFetch},
        {"bars off", [](ProcessingInputs& in) { in.showColorBars = 0.0f; }, kAllButBars},
        {"bars at their threshold", [](ProcessingInputs& in) { in.showColorBars = 0.5f; },
         kAllButBars},
        {"sin just below 0: kept",
         [](ProcessingInputs& in) { in.flashPhase = static_cast<float>(3.1420 / 3.4); }, kAll},
        {"strobe rate at the threshold", [](ProcessingInputs& in) { in.alertFlashRate = 0.001f; },
         kAlertStages | kQztBars | kTexelFetch},
        {"glitch at the threshold", [](ProcessingInputs& in) { in.glitchAmount = 0.001f; }, kAll},
        {"glitch above it", [](ProcessingInputs& in) { in.glitchAmount = 0.0011f; },
         kAll | kGlitchStage},
        {"padded picture", [](ProcessingInputs& in) { in.maxUV[0] = 0.625f; },
         kAlertStages | kStrobeStage | kQztBars},
        {"output not the picture's size",
         [](ProcessingInputs& in) { in.pictureFillsOutput = false; },
         kAlertStages | kStrobeStage | kQztBars},
        {"Intensity 0",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             // The static has to go to 0 along with the level; the case with 0.002 left over shows
             // that it keeps the alert stages by itself.
             in.staticAmount = 0.0f;
         },
         kTexelFetch},
        {"Intensity -0",
         [](ProcessingInputs& in) {
             in.alertLevel = -0.0f;
             in.staticAmount = -0.0f;
         },
         kTexelFetch},
        {"Intensity 0, NaN alert colour: the strobe's 0 weight times NaN is kept",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             in.staticAmount = 0.0f;
             // 0 times NaN is NaN, not 0, so a zero weight does not make the strobe's contribution
             // vanish here.
             in.alertColor[1] = std::numeric_limits<float>::quiet_NaN();
         },
         kAllButBars},
        {"Intensity 0, infinite strobe argument: kept",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             in.staticAmount = 0.0f;
             in.alertFlashRate = std::numeric_limits<float>::infinity();
         },
         kAllButBars},
        {"Intensity 0 with static left over: kept",
         [](ProcessingInputs& in) {
             in.alertLevel = 0.0f;
             in.staticAmount = 0.002f;
         },
         kAlertStages | kTexelFetch},
        {"Intensity 0.001", [](ProcessingInputs& in) { in.alertLevel = 0.001f; }, kAll},
        // sin about -0.05: dark early on, kept late, where a GPU's sin of the large argument
        // may be off by more.
        {"sin -0.05 at time 0: dark",
         [](ProcessingInputs& in) { in.flashPhase = static_cast<float>((kPi + 0.05) / 3.4); },
         kAlertStages | kQztBars | kTexelFetch},
        {"sin -0.05 at time 99999: kept",
         [](ProcessingInputs& in) {
             in.time = 99999.0f;
             const double turns = std::fmod(2.0 * in.time, 2.0 * kPi);
             // Solves 3.4 * phase + 2 * time = 3 pi + 0.05, less whole turns. 199998 leaves about
             // 4.21 after whole turns, so the phase is (9.47 - 4.21) / 3.4, about 1.55. Starting
             // from pi instead of 3 pi would make it negative.
             in.flashPhase = static_cast<float>((3.0 * kPi + 0.05 - turns) / 3.4);
         },
         kAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh inputs for each case, so one case's change cannot leak into the next.
        ProcessingInputs in = Defaults(true);
        c.change(in);
        EXPECT_EQ(StagesNeeded(in), c.needed);
    }
}

TEST(ProcessingVariants, TheCheapestProgramThatHoldsEveryNeededStage) {
    const unsigned kStages = kGlitchStage | kStrobeStage | kAlertStages | kQztBars | kNtscBars;
    // Counting up to the union's value covers every combination of the bits, even ones such as
    // both bar kinds together.
    for (unsigned needed = 0; needed <= (kStages | kTexelFetch); ++needed) {
        SCOPED_TRACE(needed);
        const int chosen = VariantFor(needed);
        // These bounds must be asserted before the result indexes the table.
        ASSERT_GE(chosen, 0);
        ASSERT_LT(chosen, kProcessingVariantCount);
        const unsigned has = kProcessingVariants[chosen].stages;
        // Extra stages in the program are allowed; only a missing one fails.
        EXPECT_EQ(has & needed & kStages, needed & kStages);
        // kTexelFetch is a permission, not a need: a program with the filtered read may serve a
        // frame that allows the fetch, but never the reverse.
        if ((needed & kTexelFetch) == 0) {
            EXPECT_EQ(has & kTexelFetch, 0u);
        }
        // The table's order stands for cost, so the choice must be the first entry that fits.
        // Reordering entries changes which program is expected.
        for (int cheaper = 0; cheaper < chosen; ++cheaper) {
            const unsigned other = kProcessingVariants[cheaper].stages;
            // The same two conditions as checked above for the chosen program; keep them in step.
            const bool fits = (other & needed & kStages) == (needed & kStages) &&
                              ((other & kTexelFetch) == 0 || (needed & kTexelFetch) != 0);
            EXPECT_FALSE(fits) << "program " << cheaper << " would do";
        }
    }
    // The last is the whole program, with the filtered read: the text without any switch.
    EXPECT_EQ(kProcessingVariants[kProcessingVariantCount - 1].stages, kStages);
    // With every stage and no texel read, this entry fits any mask, so a choice always exists.
    EXPECT_STREQ(kProcessingVariants[kProcessingVariantCount - 1].defines, "");
}

}  // namespace
