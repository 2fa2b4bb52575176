// The parameters in the order the host sees them, written down once: index, name, type, default,
// range and the member that keeps the value. Registration, the accessors, the frame and every
// test that walks the parameters read this table. Plain constants without GL, so that code outside
// the effect (the tests among it) speaks of a parameter exactly as the effect registers it.
#pragma once

#include <cstdint>
#include <string>

#include "kit/ffgl_records.h"

enum ParamIndex : uint32_t {
    kParamAlertStyle,
    kParamGlitchAmount,
    kParamFlashSpeed,
    kParamSpeed,
    kParamIntensity,
    kParamShowBanner,
    kParamShowTicker,
    kParamShowSeal,
    kParamShowLabels,
    kParamShowBorder,
    kParamHueShift,
    kParamAlertText,
    kParamTickerText,
    kParamCount,
};

// What the effect keeps of each parameter, one member per row of kParams. The values start as the
// rows' defaults (ZanEBS's constructor).
struct ParamValues {
    float alertStyle;
    float glitchAmount;
    float flashSpeed;
    float speed;
    float intensity;
    float showBanner;
    float showTicker;
    float showSeal;
    float showLabels;
    float showBorder;
    float hueShift;
    std::string alertText;
    std::string tickerText;
};

// Where moving a parameter cannot change the picture, as bits; the tests that move every
// parameter and look for a change read them.
enum ParamUnseen : unsigned {
    kSeenEverywhere = 0,
    // At Intensity 0 the picture comes back as it went in, glitches aside, and the overlay is
    // not drawn: nothing this parameter changes shows.
    kUnseenAtIntensityZero = 1u << 0,
    // Its minimum and maximum draw alike (a whole turn).
    kEndsDrawAlike = 1u << 1,
};

struct ParamRow {
    ParamIndex index;
    const char* name;    // as the host shows it
    uint32_t type;       // FFGL's type code; "Alert Style"'s option list holds the alert styles
    float defaultValue;  // 0 for a text, whose default text is empty
    float rangeMin, rangeMax;        // what the host is told
    float ParamValues::*number;      // the member of a float-valued parameter, else null
    std::string ParamValues::*text;  // the member of a text, else null
    unsigned unseen;                 // ParamUnseen bits
};

// Every range is 0 to 1, "Alert Style" included, though its element values reach 2.
inline constexpr ParamRow kParams[] = {
    {kParamAlertStyle, "Alert Style", ffgl::kTypeOption, 1.0f, 0.0f, 1.0f, &ParamValues::alertStyle,
     nullptr, kUnseenAtIntensityZero},
    {kParamGlitchAmount, "Glitch Amount", ffgl::kTypeStandard, 0.0f, 0.0f, 1.0f,
     &ParamValues::glitchAmount, nullptr, kSeenEverywhere},
    {kParamFlashSpeed, "Flash Speed", ffgl::kTypeStandard, 0.2f, 0.0f, 1.0f,
     &ParamValues::flashSpeed, nullptr, kUnseenAtIntensityZero},
    {kParamSpeed, "Speed", ffgl::kTypeStandard, 0.3f, 0.0f, 1.0f, &ParamValues::speed, nullptr,
     kUnseenAtIntensityZero},
    {kParamIntensity, "Intensity", ffgl::kTypeStandard, 0.7f, 0.0f, 1.0f, &ParamValues::intensity,
     nullptr, kSeenEverywhere},
    {kParamShowBanner, "Show Banner", ffgl::kTypeBoolean, 1.0f, 0.0f, 1.0f,
     &ParamValues::showBanner, nullptr, kUnseenAtIntensityZero},
    {kParamShowTicker, "Show Ticker", ffgl::kTypeBoolean, 1.0f, 0.0f, 1.0f,
     &ParamValues::showTicker, nullptr, kUnseenAtIntensityZero},
    {kParamShowSeal, "Show Seal", ffgl::kTypeBoolean, 1.0f, 0.0f, 1.0f, &ParamValues::showSeal,
     nullptr, kUnseenAtIntensityZero},
    {kParamShowLabels, "Show Labels", ffgl::kTypeBoolean, 1.0f, 0.0f, 1.0f,
     &ParamValues::showLabels, nullptr, kUnseenAtIntensityZero},
    {kParamShowBorder, "Show Border", ffgl::kTypeBoolean, 1.0f, 0.0f, 1.0f,
     &ParamValues::showBorder, nullptr, kUnseenAtIntensityZero},
    {kParamHueShift, "Hue Shift", ffgl::kTypeStandard, 0.0f, 0.0f, 1.0f, &ParamValues::hueShift,
     nullptr, kUnseenAtIntensityZero | kEndsDrawAlike},
    {kParamAlertText, "Alert Text", ffgl::kTypeText, 0.0f, 0.0f, 1.0f, nullptr,
     &ParamValues::alertText, kUnseenAtIntensityZero},
    {kParamTickerText, "Ticker Text", ffgl::kTypeText, 0.0f, 0.0f, 1.0f, nullptr,
     &ParamValues::tickerText, kUnseenAtIntensityZero},
};

constexpr bool RowsFollowTheIndices() {
    for (uint32_t i = 0; i < kParamCount; ++i)
        if (kParams[i].index != i || !kParams[i].number == !kParams[i].text ||
            !kParams[i].text != !ffgl::IsTextType(kParams[i].type))
            return false;
    return true;
}
static_assert(sizeof kParams / sizeof kParams[0] == kParamCount, "one row per index");
static_assert(RowsFollowTheIndices(), "row i is index i, with one member of its own kind");

// The rows' defaults: what a new effect object holds.
inline ParamValues DefaultParamValues() {
    ParamValues values{};
    for (const ParamRow& row : kParams)
        if (row.number) values.*row.number = row.defaultValue;
    return values;
}

// The row of `index`, or null for an index that is not a parameter.
constexpr const ParamRow* ParamFor(uint32_t index) {
    return index < kParamCount ? &kParams[index] : nullptr;
}

// The five overlay switches are consecutive; the texts come last, after every float.
constexpr uint32_t kFirstShowSwitch = kParamShowBanner;
constexpr uint32_t kLastShowSwitch = kParamShowBorder;
constexpr uint32_t FirstTextParam() {
    uint32_t i = 0;
    while (i < kParamCount && !kParams[i].text)
        ++i;
    return i;
}
constexpr uint32_t kFirstTextParam = FirstTextParam();
constexpr uint32_t kFloatParamCount = kFirstTextParam;
constexpr bool TextsComeLast() {
    for (uint32_t i = kFirstTextParam; i < kParamCount; ++i)
        if (!kParams[i].text) return false;
    return true;
}
static_assert(TextsComeLast(), "the texts come after every float");
