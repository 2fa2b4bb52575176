#include "plugin/zan_ebs.h"

#include <algorithm>
#include <cmath>
#if defined(ZANEBS_TEST_FRAMES_DONE_FROM_ENVIRONMENT)
#include <cstdlib>
#endif

namespace {

// Type codes in index order; "Alert Style" (0) is the option list.
constexpr uint32_t kParamTypes[kParamCount] = {
    ffgl::kTypeOption,   ffgl::kTypeStandard, ffgl::kTypeStandard, ffgl::kTypeStandard,
    ffgl::kTypeStandard, ffgl::kTypeBoolean,  ffgl::kTypeBoolean,  ffgl::kTypeBoolean,
    ffgl::kTypeBoolean,  ffgl::kTypeBoolean,  ffgl::kTypeStandard, ffgl::kTypeText,
    ffgl::kTypeText,
};

constexpr float kDefaultAlertStyle = 1.0f;

const char kEmptyText[] = "";

}  // namespace

ZanEBS::ZanEBS() : CFFGLPlugin(false) {
    // One element per style row, valued by its row number, which SelectAlertStyle gives back.
    RegisterOptionParam(kParamAlertStyle, kParamNames[kParamAlertStyle], kAlertStyleCount,
                        kDefaultAlertStyle);
    for (uint32_t e = 0; e < kAlertStyleCount; ++e)
        NameOptionElement(kParamAlertStyle, e, alertStyleTable[e].name, static_cast<float>(e));
    // Each default is what this object answers for the index now: the members' initial values,
    // and 0.0 for the texts, whose default text stays empty.
    for (uint32_t i = kParamGlitchAmount; i < kParamCount; ++i)
        RegisterParam(i, kParamNames[i], kParamTypes[i], GetParamFloat(i));
    SetMinimumInputCount(1);
    SetMaximumInputCount(1);
#if defined(ZANEBS_TEST_FRAMES_DONE_FROM_ENVIRONMENT)
    // Test-only build: each object starts as if it had processed this many frames already, so a
    // test can draw frames from any hour of a run.
    if (const char* done = std::getenv("ZANEBS_TEST_FRAMES_DONE"))
        SkipFrames(clock, std::strtoll(done, nullptr, 10));
#endif
}

// Releases tickerText, then alertText, then the GL-resource members (memory only: ReleaseGL has
// deleted their names already), then the registry.
ZanEBS::~ZanEBS() = default;

FFResult ZanEBS::SetParamFloat(uint32_t index, float value) {
    switch (index) {
        case kParamAlertStyle:
            alertStyle = value;
            break;
        case kParamGlitchAmount:
            glitchAmount = value;
            break;
        case kParamFlashSpeed:
            flashSpeed = value;
            break;
        case kParamSpeed:
            speed = value;
            break;
        case kParamIntensity:
            intensity = value;
            break;
        case kParamShowBanner:
            showBanner = value;
            break;
        case kParamShowTicker:
            showTicker = value;
            break;
        case kParamShowSeal:
            showSeal = value;
            break;
        case kParamShowLabels:
            showLabels = value;
            break;
        case kParamShowBorder:
            showBorder = value;
            break;
        case kParamHueShift:
            hueShift = value;
            break;
        default:
            return ffgl::kFail;
    }
    return ffgl::kSuccess;
}

float ZanEBS::GetParamFloat(uint32_t index) {
    switch (index) {
        case kParamAlertStyle:
            return alertStyle;
        case kParamGlitchAmount:
            return glitchAmount;
        case kParamFlashSpeed:
            return flashSpeed;
        case kParamSpeed:
            return speed;
        case kParamIntensity:
            return intensity;
        case kParamShowBanner:
            return showBanner;
        case kParamShowTicker:
            return showTicker;
        case kParamShowSeal:
            return showSeal;
        case kParamShowLabels:
            return showLabels;
        case kParamShowBorder:
            return showBorder;
        case kParamHueShift:
            return hueShift;
        default:
            return 0.0f;
    }
}

FFResult ZanEBS::SetParamText(uint32_t index, const char* text) {
    std::string* target = index == kParamAlertText    ? &alertText
                          : index == kParamTickerText ? &tickerText
                                                      : nullptr;
    if (!target) return ffgl::kFail;
    // assign() keeps the old text if it cannot allocate; plugMain turns the throw into a failure.
    target->assign(text ? text : kEmptyText);
    return ffgl::kSuccess;
}

const char* ZanEBS::GetParamText(uint32_t index) {
    if (index == kParamAlertText) return alertText.c_str();
    if (index == kParamTickerText) return tickerText.c_str();
    return kEmptyText;
}

ClockStep ZanEBS::AdvanceClocks() {
    return ::AdvanceClocks(clock, speed);
}

void ZanEBS::AlertColor(const AlertStyle& style, float rgb[3]) const {
    rgb[0] = style.color[0];
    rgb[1] = style.color[1];
    rgb[2] = style.color[2];
    HueShift(rgb[0], rgb[1], rgb[2], hueShift);
}

float ZanEBS::FrameIntensity() const {
    if (std::isnan(intensity)) return 0.0f;
    return std::min(std::max(intensity, -kIntensityBound), kIntensityBound);
}

FFResult CreateZanEBS(CFFGLPlugin** slot) {
    if (!slot) return ffgl::kFail;
    *slot = nullptr;
    try {
        *slot = new ZanEBS();
    } catch (...) {
        *slot = nullptr;
        return ffgl::kFail;
    }
    return ffgl::kSuccess;
}
