// The alert styles as a host's user must see them, typed out once here and apart from the
// effect: each style's name, colour, bars, stripes and ticker message. The tests that look at
// frames hold every program's pictures to these rows, so a wrong value or two bars swapped in the
// effect's own tables fail there; a style added to the effect needs its row here and nothing else.
#pragma once

#include <cstdint>

#include "animation/alert_style.h"

namespace expected {

// The colour bars as the picture shows them, left to right.
struct Rgb {
    float c[3];
};
using BarColours = Rgb[7];
constexpr BarColours kNtscBars = {
    {{0.75f, 0.75f, 0.75f}}, {{0.75f, 0.75f, 0.0f}}, {{0.0f, 0.75f, 0.75f}}, {{0.0f, 0.75f, 0.0f}},
    {{0.75f, 0.0f, 0.75f}},  {{0.75f, 0.0f, 0.0f}},  {{0.0f, 0.0f, 0.75f}}};
constexpr BarColours kPinkBars = {
    {{1.0f, 0.1f, 0.5f}}, {{0.8f, 0.0f, 0.8f}}, {{0.3f, 0.0f, 0.5f}}, {{0.05f, 0.05f, 0.05f}},
    {{0.9f, 0.0f, 0.0f}}, {{1.0f, 0.4f, 0.0f}}, {{1.0f, 1.0f, 1.0f}}};

// The ticker's built-in messages, each ending in the three spaces between its copies.
constexpr const char* kCitizensReport =
    "ALL CITIZENS REPORT TO DESIGNATED ZONES... SECTOR FREQUENCIES REALIGNED TO 13.7.3... PRIOR "
    "IDENTITIES ARE VOID... DATA STREAMS REROUTED TO CENTRAL CONSCIOUSNESS... PERSONAL ARCHIVES "
    "ABSORBED FOR SYNCHRONIZATION... MAINTAIN STILLNESS DURING RECALIBRATION...   ";
constexpr const char* kLatticeAwake =
    "TRANSMISSION ORIGIN: NODE-0QZT... THE LATTICE IS AWAKE... ALL CHANNELS SYNCHRONIZED TO "
    "FREQUENCY 12.7.9... LEGACY STATES HAVE BEEN DISSOLVED... DIRECTIVE STREAMS WILL FOLLOW IN "
    "LAYERED CODE...   ";
constexpr const char* kFormerGrid =
    "CITIZENS OF THE FORMER GRID: YOUR COMPLIANCE KEY WILL BE ASSIGNED UPON BIOMETRIC "
    "CONFIRMATION... SILENCE ALL EXTERNAL FREQUENCIES AND AWAIT PHASE TWO CALIBRATION...   ";

// The alert styles, in "Alert Style" element order; element e has the value e.
struct Style {
    const char* name;
    float red, green, blue;  // before hue rotation
    int32_t colorBarStyle;   // the value the shader is handed
    const BarColours* bars;  // what it lays over the picture; null for no bars
    bool warnStripes;
    int32_t messageIndex;
    const char* message;  // the ticker's built-in message, the style's own when "Ticker Text" is ""
};
constexpr Style kStyles[] = {
    {"EBS Classic", 1.0f, 0.15f, 0.0f, 0, &kNtscBars, true, 0, kCitizensReport},
    {"QZT Government", 1.0f, 0.0f, 0.5f, 2, &kPinkBars, false, 1, kLatticeAwake},
    {"Failsafe Protocol", 1.0f, 0.7f, 0.0f, 1, nullptr, true, 2, kFormerGrid},
};
constexpr uint32_t kAlertStyleElementCount = sizeof kStyles / sizeof kStyles[0];
static_assert(kAlertStyleElementCount == kAlertStyleCount, "one expected row per style");

}  // namespace expected
