// Which processing program draws a frame. On a software rasteriser a stage behind a uniform test
// still costs nearly its full price where the test fails, and a test that passes still costs the
// masking of everything behind it. So a small set of programs is made from the one shader text by
// switches: each leaves out the stages that add exactly nothing to the frames it draws, and
// drops the tests those frames are known to pass. A frame is drawn by the cheapest program whose
// conditions it meets. A stage that runs computes what it computes in the whole program, so the
// picture does not depend on the choice. No GL here: the choice is plain arithmetic on the
// frame's values.
#pragma once

#include <string>

#include "animation/alert_style.h"
#include "render/frame_inputs.h"

// What a frame's values say about its stages, as bits.
enum ProcessingFact : unsigned {
    // Stages that add something to the frame.
    kGlitchStage = 1u << 0,  // the displaced glitch lines
    kStrobeStage = 1u << 1,  // the strobe in the alert colour
    // Everything weighted by AlertLevel apart from the return of the input: bars, static,
    // stripes, the strobe and the interlace.
    kAlertStages = 1u << 2,
    kBarsStage = 1u << 3,  // the colour bars
    // The main sample may be a plain texel read instead of a filtered one: each output pixel
    // lies on one texel's centre.
    kTexelFetch = 1u << 4,
    // Tests the frame passes, exactly as the shader makes them.
    kBarsTestPasses = 1u << 5,     // ShowColorBars > kColorBarsThreshold
    kStrobeTestPasses = 1u << 6,   // AlertFlashRate over the stage threshold
    kStripesTestPasses = 1u << 7,  // WarnStripes over the stage threshold
    // Then one bit per row of kBarPalettes: the palette the shader's test picks (PaletteFact).
    kFirstPaletteFact = 1u << 8,
};
constexpr unsigned PaletteFact(int palette) {
    return kFirstPaletteFact << palette;
}
constexpr unsigned kAllFacts = PaletteFact(kBarPaletteCount) - 1;

// The switches a program is made with, as bits; ProgramSwitches writes them as defines.
enum ProcessingSwitch : unsigned {
    kNoGlitch = 1u << 0,
    kAlertOff = 1u << 1,
    kNoStrobe = 1u << 2,
    kStrobeOn = 1u << 3,
    kNoStripes = 1u << 4,
    kStripesOn = 1u << 5,
    kNoBars = 1u << 6,
    kOnePalette = 1u << 7,  // the bars of ProcessingVariant::palette alone, their test dropped
    kTexelFetchSwitch = 1u << 8,
};

struct ProcessingVariant {
    unsigned requires;  // facts a frame must have to be drawn by this program
    unsigned excludes;  // facts it must not have
    unsigned switches;  // what makes the program from the shader text
    int palette;        // the row of kBarPalettes it draws, with kOnePalette
};

// Cheapest first; the last meets every frame: the whole program, which reads the input
// filtered, as the shader text does without any switch. Which removals pay was measured at
// 1920 x 1080 on llvmpipe: the glitch, the strobe and, at Intensity 0, everything but the read
// and the return of the input; then the stage tests a style's frames pass, the stripes where a
// style has none, and one palette of bars instead of all. Frames with glitches, a padded input
// with the alert on and levels too low for the stripes' or the bars' tests take the whole
// program. Each program costs the instantiation about half a millisecond there.
//
// Every row of alertStyleTable gets two programs, made from the row: the strobe dark (about half
// of the frames at the defaults), then lit. So a new style has its programs, drawing its own
// palette, without a line here.
constexpr int kProgramsPerStyle = 2;
constexpr int kProcessingVariantCount = 2 + kProgramsPerStyle * kAlertStyleCount + 1;

struct ProcessingVariantTable {
    ProcessingVariant rows[kProcessingVariantCount];
    constexpr const ProcessingVariant& operator[](int v) const { return rows[v]; }
};

constexpr ProcessingVariantTable MakeProcessingVariants() {
    ProcessingVariantTable table{};
    int v = 0;
    // Intensity 0 without glitches: one read and the return of the input.
    table.rows[v++] = {kTexelFetch, kGlitchStage | kAlertStages,
                       kNoGlitch | kAlertOff | kTexelFetchSwitch, 0};
    table.rows[v++] = {0u, kGlitchStage | kAlertStages, kNoGlitch | kAlertOff, 0};
    for (const AlertStyle& style : alertStyleTable) {
        const int palette = style.showColorBars ? style.colorBarStyle : kStandardBars;
        ProcessingVariant dark{kTexelFetch, kGlitchStage | kStrobeStage,
                               kNoGlitch | kNoStrobe | kTexelFetchSwitch, palette};
        if (style.showColorBars) {
            dark.requires |= kBarsTestPasses | PaletteFact(palette);
            dark.switches |= kOnePalette;
        } else {
            dark.excludes |= kBarsStage;
            dark.switches |= kNoBars;
        }
        if (style.warnStripes) {
            dark.requires |= kStripesTestPasses;
            dark.switches |= kStripesOn;
        } else {
            dark.excludes |= kStripesTestPasses;
            dark.switches |= kNoStripes;
        }
        ProcessingVariant lit = dark;
        lit.requires |= kStrobeTestPasses;
        lit.excludes &= ~kStrobeStage;
        lit.switches = (dark.switches & ~kNoStrobe) | kStrobeOn;
        table.rows[v++] = dark;
        table.rows[v++] = lit;
    }
    // Everything.
    table.rows[v++] = {0u, 0u, 0u, 0};
    return table;
}
inline constexpr ProcessingVariantTable kProcessingVariants = MakeProcessingVariants();

// The defines that make `variant`'s program from the shader text, one per line.
std::string ProgramSwitches(const ProcessingVariant& variant);

// True where the programs pay for their compiling: a software rasteriser that runs both sides
// of a uniform branch, Mesa's llvmpipe or softpipe as GL_RENDERER names them. Elsewhere a
// uniform branch costs next to nothing, so only the whole program is built: GPUs, and zink,
// whose compiler folds the uniforms and which compiles each program again for every instance.
// False for no name.
bool SpecialisedProgramsPay(const char* renderer);

// What this frame's values say, as ProcessingFact bits.
unsigned FrameFacts(const ProcessingInputs& in);

// True when a frame with `facts` may be drawn by `variant`.
bool VariantMeets(const ProcessingVariant& variant, unsigned facts);

// The index in kProcessingVariants of the cheapest program for a frame with `facts`.
int VariantFor(unsigned facts);
