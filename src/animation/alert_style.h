// The alert-style presets, the colour-bar palettes they name, and the hue rotation of their
// colour. Pure; no GL. A style is one row of alertStyleTable: its option name, the registration,
// the processing shader's palettes and the programs made for the style's frames all follow from
// the rows.
#pragma once

#include <cstdint>

// Seven bars across the picture, left to right, as red, green and blue.
constexpr int kBarsPerPalette = 7;
struct BarPalette {
    float bars[kBarsPerPalette][3];
};

// A palette is known by its row in kBarPalettes, and by nothing else: the styles, the programs
// made for them and the shader's arrays all count rows. Only the ColorBarStyle uniform speaks
// another numbering, through ColorBarStyleOf.
enum BarPaletteRow : int32_t {
    kNoBarPalette = -1,  // a style without bars
    kStandardBars,       // NTSC's seven bars
    kQztPinkBars,
};

// In row order. The first is what the shader draws for a ColorBarStyle value no palette has.
inline constexpr BarPalette kBarPalettes[] = {
    {{{0.75f, 0.75f, 0.75f},
      {0.75f, 0.75f, 0.0f},
      {0.0f, 0.75f, 0.75f},
      {0.0f, 0.75f, 0.0f},
      {0.75f, 0.0f, 0.75f},
      {0.75f, 0.0f, 0.0f},
      {0.0f, 0.0f, 0.75f}}},
    {{{1.0f, 0.1f, 0.5f},
      {0.8f, 0.0f, 0.8f},
      {0.3f, 0.0f, 0.5f},
      {0.05f, 0.05f, 0.05f},
      {0.9f, 0.0f, 0.0f},
      {1.0f, 0.4f, 0.0f},
      {1.0f, 1.0f, 1.0f}}},
};
constexpr int kBarPaletteCount = sizeof kBarPalettes / sizeof kBarPalettes[0];

// The value of the ColorBarStyle uniform for a row: 0 for the standard bars and 2, 3, ... for
// the rows after it. Without bars it is 1, a value no palette has.
constexpr int32_t kNoPaletteColorBarStyle = 1;
constexpr int32_t ColorBarStyleOf(int palette) {
    if (palette <= kNoBarPalette) return kNoPaletteColorBarStyle;
    return palette == kStandardBars ? 0 : palette + 1;
}

// The row the shader draws for a ColorBarStyle value: the palette of that value, else the first.
constexpr int BarPaletteFor(int32_t colorBarStyle) {
    for (int p = 1; p < kBarPaletteCount; ++p)
        if (ColorBarStyleOf(p) == colorBarStyle) return p;
    return kStandardBars;
}

struct AlertStyle {
    const char* name;             // the "Alert Style" element; its value is the row number
    float color[3];               // red, green, blue before hue rotation
    BarPaletteRow colorBarStyle;  // the row of its bars in kBarPalettes, or kNoBarPalette
    bool showColorBars;
    bool warnStripes;
    int32_t messageIndex;  // built-in ticker message shown when "Ticker Text" is empty
};

// In "Alert Style" element order.
inline constexpr AlertStyle alertStyleTable[] = {
    {"EBS Classic", {1.0f, 0.15f, 0.0f}, kStandardBars, true, true, 0},
    {"QZT Government", {1.0f, 0.0f, 0.5f}, kQztPinkBars, true, false, 1},
    {"Failsafe Protocol", {1.0f, 0.7f, 0.0f}, kNoBarPalette, false, true, 2},
};
constexpr int kAlertStyleCount = sizeof alertStyleTable / sizeof alertStyleTable[0];

constexpr bool EveryStyleNamesItsBars() {
    for (const AlertStyle& style : alertStyleTable)
        if (style.showColorBars != (style.colorBarStyle != kNoBarPalette) ||
            style.colorBarStyle >= kBarPaletteCount)
            return false;
    return true;
}
static_assert(EveryStyleNamesItsBars(), "a style with bars names a row, one without names none");

// The row, 0 to kAlertStyleCount - 1, for an "Alert Style" value.
int SelectAlertStyle(float value);

// Turns the hue of the colour in place by `shift` of a full turn.
void HueShift(float& red, float& green, float& blue, float shift);
