/*
 * Keeps a list of parameter records sorted by index, which registration fills and lookups scan
 * from the front. Both register calls get their record from Slot, which finds or inserts it, and
 * then overwrite its fields. Naming an option element or changing a range only works on a record
 * that is already registered, so those calls come after registration and otherwise do nothing.
 */
#include "kit/plugin_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

const ParamInfo* CFFGLPluginManager::FindParam(uint32_t index) const {
    for (const ParamInfo& p : params)
        if (p.index == index) return &p;
    return nullptr;
}

ParamInfo* CFFGLPluginManager::FindParam(uint32_t index) {
    for (ParamInfo& p : params)
        if (p.index == index) return &p;
    return nullptr;
}

// Inserting can move the other records, so a pointer or reference obtained earlier must not be
// used after a new index is registered.
ParamInfo& CFFGLPluginManager::Slot(uint32_t index) {
    if (ParamInfo* existing = FindParam(index)) return *existing;
    // The new record goes before the first larger index: adding 2 to 0, 1, 5 gives 0, 1, 2, 5.
    // With no larger index it goes at the end.
    auto at = std::find_if(params.begin(), params.end(),
                           [index](const ParamInfo& p) { return p.index > index; });
    ParamInfo& p = *params.insert(at, ParamInfo{});
    p.index = index;
    return p;
}

void CFFGLPluginManager::RegisterParam(uint32_t index, const char* name, uint32_t type,
                                       float defaultValue) {
    ParamInfo& p = Slot(index);
    p.name = name ? name : "";
    p.type = type;
    if (type == ffgl::kTypeStandard) defaultValue = std::min(std::max(defaultValue, 0.0f), 1.0f);
    p.defaultValue = defaultValue;
    p.rangeMin = 0.0f;
    p.rangeMax = 1.0f;
    p.elements.assign(1, ParamElement{});
}

void CFFGLPluginManager::RegisterOptionParam(uint32_t index, const char* name,
                                             uint32_t elementCount, float defaultValue) {
    ParamInfo& p = Slot(index);
    p.name = name ? name : "";
    p.type = ffgl::kTypeOption;
    p.defaultValue = defaultValue;
    p.rangeMin = 0.0f;
    p.rangeMax = 1.0f;
    // Registering an index again replaces the whole list, so element names and values set before
    // are lost.
    p.elements.assign(elementCount, ParamElement{});
}

void CFFGLPluginManager::NameOptionElement(uint32_t index, uint32_t element, const char* name,
                                           float value) {
    ParamInfo* p = FindParam(index);
    // Elements count from 0, so a list of 3 accepts 0 to 2.
    if (!p || element >= p->elements.size()) return;
    p->elements[element].name = name ? name : "";
    p->elements[element].value = value;
}

void CFFGLPluginManager::SetParamRange(uint32_t index, float rangeMin, float rangeMax) {
    ParamInfo* p = FindParam(index);
    if (!p) return;
    p->rangeMin = rangeMin;
    p->rangeMax = rangeMax;
}

const char* CFFGLPluginManager::FormatDisplay(float value) {
    // A bounded write: "%f" of a value like 3e38 runs to 46 characters; the display is the first
    // 16 of them, zero-filled when shorter.
    std::memset(displayText, 0, sizeof displayText);
    std::snprintf(displayText, sizeof displayText, "%f", static_cast<double>(value));
    return displayText;
}
