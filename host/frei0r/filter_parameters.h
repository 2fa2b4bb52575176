// The plug-in's parameters as frei0r parameters: sliders as doubles over 0..1 mapped onto the
// plug-in's own range, switches as booleans, the option list as a string taking an element's
// name (or its number), texts as strings. A value that cannot be taken as it is gives the nearest
// sound one and says so.
#pragma once

#include <string>
#include <vector>

#include "app/parameters.h"

namespace zf {

enum class Kind { kSlider, kSwitch, kOption, kText };

struct FilterParameter {
    ebs::ParameterInfo info;  // as the plug-in reports it
    Kind kind = Kind::kSlider;
    int frei0rType = 0;       // F0R_PARAM_*
    std::string explanation;  // made from what the plug-in reports
};

std::vector<FilterParameter> MakeFilterParameters(const std::vector<ebs::ParameterInfo>& table);

// One parameter's value as the filter keeps it: the frei0r side (a number, or a text: an
// option's element name) and the number that goes to the plug-in.
struct Value {
    double number = 0.0;
    std::string text;
    float plugin = 0.0f;
};

Value DefaultValue(const FilterParameter& parameter);

// Takes what a client passes to f0r_set_param_value (a double*, or a char** for strings) into
// *value. A bad value (NaN, out of range, an unknown element) leaves the nearest sound value and
// a line in *warning. True when the value changed.
bool TakeValue(const FilterParameter& parameter, const void* given, Value* value,
               std::string* warning);

// Writes the value the way f0r_get_param_value hands it: a double, or a pointer to the text,
// valid until the value next changes.
void GiveValue(const FilterParameter& parameter, const Value& value, void* out);

}  // namespace zf
