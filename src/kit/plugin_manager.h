// The per-object parameter registry: what each parameter is called, its type, its default and its
// option elements, plus the input counts. Every effect object carries one; the kit answers the
// host's parameter queries from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/ffgl_records.h"

using FFResult = uint32_t;

// Names are the effect's own string constants, not copies: the kit hands hosts pointers to them,
// and hosts keep those from a catalogue scan long after the object that registered them is gone.
struct ParamElement {
    const char* name = "";
    float value = 0.0f;
};

struct ParamInfo {
    uint32_t index = 0;
    const char* name = "";
    uint32_t type = ffgl::kTypeStandard;
    float defaultValue = 0.0f;
    float rangeMin = 0.0f;
    float rangeMax = 1.0f;
    std::vector<ParamElement> elements;
};

class CFFGLPluginManager {
  public:
    CFFGLPluginManager() = default;
    CFFGLPluginManager(const CFFGLPluginManager&) = delete;
    CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

    uint32_t GetNumParams() const { return static_cast<uint32_t>(params.size()); }
    // Null for an index that is not registered.
    const ParamInfo* FindParam(uint32_t index) const;
    ParamInfo* FindParam(uint32_t index);

    uint32_t GetMinInputs() const { return minInputs; }
    uint32_t GetMaxInputs() const { return maxInputs; }

  protected:
    ~CFFGLPluginManager() = default;  // objects are destroyed through CFFGLPlugin
    // "%f" of a value, cut to its first 16 characters, in this object's own buffer; the next
    // display call on the same object overwrites it, other objects' texts stay as they were.
    const char* FormatDisplay(float value);

    // A type-10 default is clamped to 0..1; every parameter gets range 0..1 and one element with
    // an empty name and value 0. Every name must live as long as the library (a string literal).
    void RegisterParam(uint32_t index, const char* name, uint32_t type, float defaultValue);
    // An option list (type 11) of elementCount elements, named with NameOptionElement.
    void RegisterOptionParam(uint32_t index, const char* name, uint32_t elementCount,
                             float defaultValue);
    void NameOptionElement(uint32_t index, uint32_t element, const char* name, float value);
    // The range the host is told for a registered parameter, in place of 0..1.
    void SetParamRange(uint32_t index, float rangeMin, float rangeMax);
    void SetMinimumInputCount(uint32_t count) { minInputs = count; }
    void SetMaximumInputCount(uint32_t count) { maxInputs = count; }

  private:
    ParamInfo& Slot(uint32_t index);

    static constexpr size_t kDisplayChars = 16;

    std::vector<ParamInfo> params;  // kept in index order
    char displayText[kDisplayChars + 1] = {};
    uint32_t minInputs = 0;
    uint32_t maxInputs = 0;
};
