// The thirteen parameters in the order the host sees them: their indices and the names the host
// shows. Plain constants without GL, so that code outside the effect (the tests among it) speaks
// of a parameter exactly as the effect registers it.
#pragma once

#include <cstdint>

enum ParamIndex : uint32_t {
    kParamAlertStyle = 0,
    kParamGlitchAmount = 1,
    kParamFlashSpeed = 2,
    kParamSpeed = 3,
    kParamIntensity = 4,
    kParamShowBanner = 5,
    kParamShowTicker = 6,
    kParamShowSeal = 7,
    kParamShowLabels = 8,
    kParamShowBorder = 9,
    kParamHueShift = 10,
    kParamAlertText = 11,
    kParamTickerText = 12,
    kParamCount = 13,
};

// The five overlay switches are consecutive; the two texts come last, after every float.
constexpr uint32_t kFirstShowSwitch = kParamShowBanner;
constexpr uint32_t kLastShowSwitch = kParamShowBorder;
constexpr uint32_t kFirstTextParam = kParamAlertText;
constexpr uint32_t kFloatParamCount = kFirstTextParam;

// The names in index order.
constexpr const char* kParamNames[kParamCount] = {
    "Alert Style", "Glitch Amount", "Flash Speed", "Speed",       "Intensity",
    "Show Banner", "Show Ticker",   "Show Seal",   "Show Labels", "Show Border",
    "Hue Shift",   "Alert Text",    "Ticker Text",
};
