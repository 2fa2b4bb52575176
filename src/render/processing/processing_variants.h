// Which processing program draws a frame. On a software rasteriser a stage behind a uniform test
// still costs nearly its full price where the test fails, and a test that passes still costs the
// masking of everything behind it. So a small set of programs is made from the one shader text by
// switches: each leaves out the stages that add exactly nothing to the frames it draws, and
// drops the tests those frames are known to pass. A frame is drawn by the cheapest program whose
// conditions it meets. A stage that runs computes what it computes in the full program, so the
// picture does not depend on the choice. No GL here: the choice is plain arithmetic on the
// frame's values.
#pragma once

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
    kBarsTestPasses = 1u << 5,     // ShowColorBars > 0.5
    kQztPalette = 1u << 6,         // ColorBarStyle picks the QZT bars
    kStrobeTestPasses = 1u << 7,   // AlertFlashRate over the stage threshold
    kStripesTestPasses = 1u << 8,  // WarnStripes over the stage threshold
    kAllFacts = (1u << 9) - 1,
};

struct ProcessingVariant {
    unsigned requires;    // facts a frame must have to be drawn by this program
    unsigned excludes;    // facts it must not have
    const char* defines;  // the switches that make the program from the shader text
};

// Cheapest first; the last meets every frame: the whole program, which reads the input
// filtered, as the shader text does without any switch. Which removals pay was measured at
// 1920 x 1080 on llvmpipe: the glitch, the strobe and, at Intensity 0, everything but the read
// and the return of the input; then the stage tests the styles' frames pass, the stripes where a
// style has none, and one palette of bars instead of both. Frames with glitches, a padded input
// with the alert on and levels too low for the stripes' or the bars' tests take the whole
// program. Each program costs the instantiation about half a millisecond there.
inline constexpr ProcessingVariant kProcessingVariants[] = {
    // Intensity 0 without glitches: one read and the return of the input.
    {kTexelFetch, kGlitchStage | kAlertStages,
     "#define NO_GLITCH\n#define ALERT_OFF\n#define TEXEL_FETCH\n"},
    {0u, kGlitchStage | kAlertStages, "#define NO_GLITCH\n#define ALERT_OFF\n"},
    // "QZT Government": its bars, no stripes; the strobe dark (about half of the frames at the
    // defaults), then lit.
    {kTexelFetch | kBarsTestPasses | kQztPalette, kGlitchStage | kStrobeStage | kStripesTestPasses,
     "#define NO_GLITCH\n#define NO_STROBE\n#define NO_STRIPES\n#define QZT_BARS\n"
     "#define TEXEL_FETCH\n"},
    {kTexelFetch | kBarsTestPasses | kQztPalette | kStrobeTestPasses,
     kGlitchStage | kStripesTestPasses,
     "#define NO_GLITCH\n#define STROBE_ON\n#define NO_STRIPES\n#define QZT_BARS\n"
     "#define TEXEL_FETCH\n"},
    // "EBS Classic": the NTSC bars and the stripes.
    {kTexelFetch | kBarsTestPasses | kStripesTestPasses, kGlitchStage | kStrobeStage | kQztPalette,
     "#define NO_GLITCH\n#define NO_STROBE\n#define STRIPES_ON\n#define NTSC_BARS\n"
     "#define TEXEL_FETCH\n"},
    {kTexelFetch | kBarsTestPasses | kStripesTestPasses | kStrobeTestPasses,
     kGlitchStage | kQztPalette,
     "#define NO_GLITCH\n#define STROBE_ON\n#define STRIPES_ON\n#define NTSC_BARS\n"
     "#define TEXEL_FETCH\n"},
    // "Failsafe Protocol": stripes, no bars.
    {kTexelFetch | kStripesTestPasses, kGlitchStage | kStrobeStage | kBarsStage,
     "#define NO_GLITCH\n#define NO_STROBE\n#define STRIPES_ON\n#define NO_BARS\n"
     "#define TEXEL_FETCH\n"},
    {kTexelFetch | kStripesTestPasses | kStrobeTestPasses, kGlitchStage | kBarsStage,
     "#define NO_GLITCH\n#define STROBE_ON\n#define STRIPES_ON\n#define NO_BARS\n"
     "#define TEXEL_FETCH\n"},
    // Everything.
    {0u, 0u, ""},
};
inline constexpr int kProcessingVariantCount =
    sizeof kProcessingVariants / sizeof kProcessingVariants[0];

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
