// The three alert-style presets and the hue rotation of their colour. Pure; no GL.
#pragma once

#include <cstdint>

struct AlertStyle {
    float color[3];         // red, green, blue before hue rotation
    int32_t colorBarStyle;  // 0 the standard bars, 2 the pink bars
    bool showColorBars;
    bool warnStripes;
    int32_t messageIndex;  // built-in ticker message shown when "Ticker Text" is empty
};

constexpr int kAlertStyleCount = 3;
extern const AlertStyle alertStyleTable[kAlertStyleCount];

// The row, 0 to 2, for an "Alert Style" value.
int SelectAlertStyle(float value);

// Turns the hue of the colour in place by `shift` of a full turn.
void HueShift(float& red, float& green, float& blue, float shift);
