// Which processing program draws a frame. On a software rasteriser a stage behind a uniform test
// still costs nearly its full price where the test fails, so the stages whose contribution is
// exactly zero this frame are compiled out of a small set of programs, all made from the one
// shader text by switches; a frame is drawn by the cheapest program that holds every stage it
// needs. A stage that runs computes what it computes in the full program, so the picture does
// not depend on the choice. No GL here: the choice is plain arithmetic on the frame's values.
#pragma once

#include "render/frame_inputs.h"

// Optional parts of the processing program, as bits.
enum ProcessingStage : unsigned {
    kGlitchStage = 1u << 0,  // the displaced glitch lines
    kStrobeStage = 1u << 1,  // the strobe in the alert colour
    // Everything weighted by AlertLevel apart from the return of the input: bars, static,
    // stripes, the strobe and the interlace.
    kAlertStages = 1u << 2,
    // The main sample as a plain texel read instead of a filtered one (a property of the frame,
    // not a stage): exact only where each output pixel lies on one texel's centre.
    kTexelFetch = 1u << 3,
    // The colour bars of each palette; a program with the alert stages holds one or both.
    kQztBars = 1u << 4,
    kNtscBars = 1u << 5,
};

struct ProcessingVariant {
    unsigned stages;      // ProcessingStage bits the program holds
    const char* defines;  // the switches that make it from the shader text
};

// Cheapest first; the last holds every stage and reads the input filtered, as the shader text
// does without any switch. Which removals pay was measured at 1920 x 1080 on llvmpipe: the
// glitch, the strobe and, at Intensity 0, everything but the read and the return of the input;
// the bars, the static and the stripes follow the style and cost little apart. Each program
// costs the instantiation about half a millisecond there, so frames with glitches, and a padded
// input with the alert on, take the whole program.
inline constexpr ProcessingVariant kProcessingVariants[] = {
    // Intensity 0 without glitches: one read and the return of the input.
    {kTexelFetch, "#define NO_GLITCH\n#define ALERT_OFF\n#define TEXEL_FETCH\n"},
    {0u, "#define NO_GLITCH\n#define ALERT_OFF\n"},
    // The strobe dark, no glitches: the defaults on about half of their frames, in the
    // palette of their style (both palettes under a uniform test cost 12 % more).
    {kAlertStages | kQztBars | kTexelFetch,
     "#define NO_GLITCH\n#define NO_STROBE\n#define QZT_BARS\n#define TEXEL_FETCH\n"},
    {kAlertStages | kNtscBars | kTexelFetch,
     "#define NO_GLITCH\n#define NO_STROBE\n#define NTSC_BARS\n#define TEXEL_FETCH\n"},
    // No glitches: the defaults on the rest.
    {kAlertStages | kStrobeStage | kQztBars | kTexelFetch,
     "#define NO_GLITCH\n#define QZT_BARS\n#define TEXEL_FETCH\n"},
    {kAlertStages | kStrobeStage | kNtscBars | kTexelFetch,
     "#define NO_GLITCH\n#define NTSC_BARS\n#define TEXEL_FETCH\n"},
    // Everything.
    {kGlitchStage | kAlertStages | kStrobeStage | kQztBars | kNtscBars, ""},
};
inline constexpr int kProcessingVariantCount =
    sizeof kProcessingVariants / sizeof kProcessingVariants[0];

// The stages this frame cannot do without, and kTexelFetch when the plain read is exact.
unsigned StagesNeeded(const ProcessingInputs& in);

// The index in kProcessingVariants of the cheapest program for `needed`.
int VariantFor(unsigned needed);
