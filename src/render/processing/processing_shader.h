// The processing program: one full-frame pass that turns the host's picture into the alert.
// The uniforms it reads are set, by name, in processing_pass.cpp.
#pragma once

#include <string>

extern const char kProcessingVertexSource[];
extern const char kProcessingFragmentSource[];

// The shader's constants that the CPU's frame facts (processing_variants.cpp) reckon with too.
// They reach the shader text through ProcessingPrelude, so both sides read the same numbers.
constexpr float kStageThreshold = 0.001f;    // a stage runs where its control exceeds this
constexpr float kColorBarsThreshold = 0.5f;  // the bars run where ShowColorBars exceeds this
constexpr float kFlashRateScale = 12.0f;     // the strobe's frequency per unit of its rate
constexpr float kFlashTimeRate = 2.0f;       // the strobe's phase per second

// GLSL for the top of both stages: the constants above, one array per palette of kBarPalettes
// (alert_style.h), and PALETTE_BARS(x), the bar at x of the palette ColorBarStyle selects.
std::string ProcessingPrelude();

// A stage's text with `lines` after its first line, the "#version" line, which must stay first.
std::string WithLines(const char* source, const std::string& lines);

// The name of a palette's array in the prelude, for a program that draws that palette alone.
std::string BarPaletteArray(int palette);
