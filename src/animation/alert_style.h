// The alert-style presets, the colour-bar palettes they name, and the hue rotation of their
// colour. Pure; no GL. A style is one row of alertStyleTable: its option name, the registration,
// the processing shader's palettes and the programs made for the style's frames all follow from
// the rows.
#pragma once

#include <cstdint>

// Seven bars across the picture, left to right, as red, green and blue.
constexpr int kBarsPerPalette = 7;
struct BarPalette {
    int32_t value;  // the ColorBarStyle uniform that selects it
    float bars[kBarsPerPalette][3];
};

// The values of the ColorBarStyle uniform that name a palette.
enum BarPaletteValue : int32_t {
    kStandardBars = 0,  // NTSC's seven bars
    kQztPinkBars = 2,
};
// A value no palette has. The shader draws the first palette, the standard bars, for every value
// without one.
constexpr int32_t kUnlistedPalette = 1;

// The first is what the shader draws for a value no palette has.
inline constexpr BarPalette kBarPalettes[] = {
    {kStandardBars,
     {{0.75f, 0.75f, 0.75f},
      {0.75f, 0.75f, 0.0f},
      {0.0f, 0.75f, 0.75f},
      {0.0f, 0.75f, 0.0f},
      {0.75f, 0.0f, 0.75f},
      {0.75f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.75f}}},
    {kQztPinkBars,
     {{1.0f, 0.1f, 0.5f},
      {0.8f, 0.0f, 0.8f},
      {0.3f, 0.0f, 0.5f},
      {0.05f, 0.05f, 0.05f},
      {0.9f, 0.0f, 0.0f},
      {1.0f, 0.4f, 0.0f},
      {1.0f, 1.0f, 1.0f}}},
};
constexpr int kBarPaletteCount = sizeof kBarPalettes / sizeof kBarPalettes[0];

// The row in kBarPalettes the shader draws for a ColorBarStyle value.
constexpr int BarPaletteFor(int32_t colorBarStyle) {
    for (int p = 1; p < kBarPaletteCount; ++p)
        if (kBarPalettes[p].value == colorBarStyle) return p;
    return 0;
}

struct AlertStyle {
    const char* name;       // the "Alert Style" element; its value is the row number
    float color[3];         // red, green, blue before hue rotation
    int32_t colorBarStyle;  // the palette's value, passed on to the shader
    bool showColorBars;
    bool warnStripes;
    int32_t messageIndex;  // built-in ticker message shown when "Ticker Text" is empty
};

// In "Alert Style" element order.
inline constexpr AlertStyle alertStyleTable[] = {
    {"EBS Classic", {1.0f, 0.15f, 0.0f}, kStandardBars, true, true, 0},
    {"QZT Government", {1.0f, 0.0f, 0.5f}, kQztPinkBars, true, false, 1},
    // Its bars are off, so the value it passes on has no effect.
    {"Failsafe Protocol", {1.0f, 0.7f, 0.0f}, kUnlistedPalette, false, true, 2},
};
constexpr int kAlertStyleCount = sizeof alertStyleTable / sizeof alertStyleTable[0];

// The row, 0 to kAlertStyleCount - 1, for an "Alert Style" value.
int SelectAlertStyle(float value);

// Turns the hue of the colour in place by `shift` of a full turn.
void HueShift(float& red, float& green, float& blue, float shift);
