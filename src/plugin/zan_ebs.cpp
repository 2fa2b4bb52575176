#include "plugin/zan_ebs.h"

#include <algorithm>
#include <cmath>
#if defined(ZANEBS_TEST_FRAMES_DONE_FROM_ENVIRONMENT)
#include <cstdlib>
#endif

namespace {

const char kEmptyText[] = "";

}  // namespace

ZanEBS::ZanEBS() : CFFGLPlugin(false) {
    // Each default is what this object answers for the index now: the members' initial values,
    // and 0.0 for the texts, whose default text stays empty.
    for (const ParamRow& row : kParams) {
        if (row.type == ffgl::kTypeOption) {
            // The option list is the alert styles, each valued by its row, which
            // SelectAlertStyle gives back.
            RegisterOptionParam(row.index, row.name, kAlertStyleCount, GetParamFloat(row.index));
            for (uint32_t e = 0; e < kAlertStyleCount; ++e)
                NameOptionElement(row.index, e, alertStyleTable[e].name, static_cast<float>(e));
        } else {
            RegisterParam(row.index, row.name, row.type, GetParamFloat(row.index));
        }
        SetParamRange(row.index, row.rangeMin, row.rangeMax);
    }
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
    const ParamRow* row = ParamFor(index);
    if (!row || !row->number) return ffgl::kFail;
    params.*row->number = value;
    return ffgl::kSuccess;
}

float ZanEBS::GetParamFloat(uint32_t index) {
    const ParamRow* row = ParamFor(index);
    return row && row->number ? params.*row->number : 0.0f;
}

FFResult ZanEBS::SetParamText(uint32_t index, const char* text) {
    const ParamRow* row = ParamFor(index);
    if (!row || !row->text) return ffgl::kFail;
    // assign() keeps the old text if it cannot allocate; plugMain turns the throw into a failure.
    (params.*row->text).assign(text ? text : kEmptyText);
    return ffgl::kSuccess;
}

const char* ZanEBS::GetParamText(uint32_t index) {
    const ParamRow* row = ParamFor(index);
    return row && row->text ? (params.*row->text).c_str() : kEmptyText;
}

ClockStep ZanEBS::AdvanceClocks() {
    return ::AdvanceClocks(clock, params.speed);
}

void ZanEBS::AlertColor(const AlertStyle& style, float rgb[3]) const {
    rgb[0] = style.color[0];
    rgb[1] = style.color[1];
    rgb[2] = style.color[2];
    HueShift(rgb[0], rgb[1], rgb[2], params.hueShift);
}

float ZanEBS::FrameIntensity() const {
    if (std::isnan(params.intensity)) return 0.0f;
    return std::min(std::max(params.intensity, -kIntensityBound), kIntensityBound);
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
