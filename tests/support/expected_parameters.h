// The parameters as a host must see them, typed out once here and apart from the effect:
// the oracle the face tests hold the plug-in's answers to, and the defaults other tests start
// from. The indices and names the tests address the parameters by come from the effect's own
// GL-free layout header, which the face tests thereby check too.
#pragma once

#include <cstdint>

#include "expected_styles.h"
#include "plugin/parameter_layout.h"

namespace expected {

// FFGL's parameter type codes.
constexpr uint32_t kTypeBoolean = 0;
constexpr uint32_t kTypeStandard = 10;
constexpr uint32_t kTypeOption = 11;
constexpr uint32_t kTypeText = 100;

struct Parameter {
    const char* name;
    uint32_t type;
    float defaultValue;   // the exact 32-bit float; 0 for the texts, whose default text is ""
    const char* display;  // the display text of the default
    float min, max;       // the range the host is told
};

// Every range is 0 to 1, "Alert Style" included, though its element values reach 2.
constexpr Parameter kParameters[] = {
    {"Alert Style", kTypeOption, 1.0f, "1.000000", 0.0f, 1.0f},
    {"Glitch Amount", kTypeStandard, 0.0f, "0.000000", 0.0f, 1.0f},
    {"Flash Speed", kTypeStandard, 0.2f, "0.200000", 0.0f, 1.0f},
    {"Speed", kTypeStandard, 0.3f, "0.300000", 0.0f, 1.0f},
    {"Intensity", kTypeStandard, 0.7f, "0.700000", 0.0f, 1.0f},
    {"Show Banner", kTypeBoolean, 1.0f, "1.000000", 0.0f, 1.0f},
    {"Show Ticker", kTypeBoolean, 1.0f, "1.000000", 0.0f, 1.0f},
    {"Show Seal", kTypeBoolean, 1.0f, "1.000000", 0.0f, 1.0f},
    {"Show Labels", kTypeBoolean, 1.0f, "1.000000", 0.0f, 1.0f},
    {"Show Border", kTypeBoolean, 1.0f, "1.000000", 0.0f, 1.0f},
    {"Hue Shift", kTypeStandard, 0.0f, "0.000000", 0.0f, 1.0f},
    {"Alert Text", kTypeText, 0.0f, "", 0.0f, 1.0f},
    {"Ticker Text", kTypeText, 0.0f, "", 0.0f, 1.0f},
};
// Sized by its rows, so a parameter added to the effect and not here fails to build, rather than
// reading past the end.
constexpr uint32_t kParameterCount = sizeof kParameters / sizeof kParameters[0];
static_assert(kParameterCount == kParamCount, "one expected row per parameter of the effect");

// The defaults of the float parameters, in index order.
constexpr float Default(uint32_t index) {
    return kParameters[index].defaultValue;
}

}  // namespace expected
