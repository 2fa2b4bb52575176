/*
 * Default behaviour for an effect's optional calls: host values are stored in the instance, and
 * queries are answered from the registered parameters and inputs.
 */
#include "kit/ffgl_plugin.h"

const char* CFFGLPlugin::GetParamDisplay(uint32_t index) {
    const ParamInfo* p = FindParam(index);
    if (!p) return nullptr;
    return ffgl::IsTextType(p->type) ? GetParamText(index) : FormatDisplay(GetParamFloat(index));
}

FFResult CFFGLPlugin::SetBeatInfo(float bpm, float barPhase) {
    hostBpm = bpm;
    hostBarPhase = barPhase;
    return ffgl::kSuccess;
}

FFResult CFFGLPlugin::SetHostInfo(const char* name, const char* version) {
    // Assigning a null pointer to a std::string is undefined, so a missing name or version is
    // stored as empty.
    hostName = name ? name : "";
    hostVersion = version ? version : "";
    return ffgl::kSuccess;
}

FFResult CFFGLPlugin::SetSampleRate(uint32_t rate) {
    sampleRate = rate;
    return ffgl::kSuccess;
}

uint32_t CFFGLPlugin::GetInputStatus(uint32_t index) {
    constexpr uint32_t kInputInUse = 1;
    return index < GetMaxInputs() ? kInputInUse : ffgl::kFail;
}

FFResult CFFGLPlugin::Resize(const ffgl::FFGLViewportStruct* viewport) {
    if (!viewport) return ffgl::kFail;
    // Copied by value, so the caller's struct need not outlive the call.
    currentViewport = *viewport;
    return ffgl::kSuccess;
}
