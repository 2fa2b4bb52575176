/*
 * Turns each parameter the plug-in reports into a frei0r one, then carries values between the two.
 * A table becomes FilterParameter records, each with a kind, and that kind decides how a value is
 * defaulted, taken and given back. A Value holds both sides together: the number or text a client
 * sees and the float meant for the plug-in, so a change has to update both. Nothing here calls the
 * plug-in or keeps state; the caller owns the records, the values and the warning string.
 */
#include "filter_parameters.h"

#include <frei0r.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace zf {
namespace {

constexpr double kOn = 1.0;
constexpr double kOff = 0.0;
// A plug-in switch is on from 0.5.
constexpr double kSwitchThreshold = 0.5;

// Six significant digits, for messages only: 0.33333333 reads 0.333333. The buffer holds the
// longest %g output with room to spare.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A range that is NaN, infinite, empty or reversed counts as none, and the slider's 0..1 then
// passes through unscaled. This also keeps the division in ToUnit from having a zero divisor.
bool HasRange(const ebs::ParameterInfo& info) {
    return std::isfinite(info.min) && std::isfinite(info.max) && info.max > info.min;
}

// The slider's 0..1 onto the plug-in's range, and back.
float ToPlugin(const ebs::ParameterInfo& info, double unit) {
    // With min 2 and max 6, a slider at 0.25 gives 2 + 0.25 * 4 = 3, and ToUnit takes 3 back to
    // 0.25.
    return HasRange(info) ? static_cast<float>(info.min + unit * (info.max - info.min))
                          : static_cast<float>(unit);
}

double ToUnit(const ebs::ParameterInfo& info, float plugin) {
    return HasRange(info) ? (plugin - info.min) / static_cast<double>(info.max - info.min) : plugin;
}

// The element whose value is nearest to `number`.
const ebs::OptionElement& NearestElement(const ebs::ParameterInfo& info, double number) {
    // The list must not be empty, since the result is dereferenced; MakeFilterParameters makes an
    // option only of a parameter with elements. On a tie the earlier element wins: 0.5 between 0
    // and 1 gives 0.
    return *std::min_element(info.elements.begin(), info.elements.end(),
                             [&](const ebs::OptionElement& a, const ebs::OptionElement& b) {
                                 return std::fabs(a.value - number) < std::fabs(b.value - number);
                             });
}

// Three elements read as "A" (0), "B" (1) or "C" (2); with two, only the "or" appears.
std::string ElementList(const ebs::ParameterInfo& info) {
    std::string list;
    for (size_t e = 0; e < info.elements.size(); ++e) {
        list += (e == 0                          ? ""
                 : e + 1 == info.elements.size() ? " or "
                                                 : ", ") +
                std::string("\"") + info.elements[e].name + "\" (" +
                Number(info.elements[e].value) + ")";
    }
    return list;
}

std::string Quoted(const FilterParameter& parameter) {
    return "\"" + parameter.info.name + "\"";
}

std::string Explanation(const FilterParameter& parameter) {
    const ebs::ParameterInfo& info = parameter.info;
    switch (parameter.kind) {
        case Kind::kSlider:
            return "0 to 1 over the plug-in's " + Number(HasRange(info) ? info.min : 0.0) + " to " +
                   Number(HasRange(info) ? info.max : 1.0) + ", default " +
                   Number(ToUnit(info, info.defaultValue));
        case Kind::kSwitch:
            return std::string("on or off, default ") +
                   (info.defaultValue >= kSwitchThreshold ? "on" : "off");
        case Kind::kOption:
            return ElementList(info) + ", default \"" +
                   NearestElement(info, info.defaultValue).name + "\"";
        case Kind::kText:
            return info.defaultText.empty() ? "a text, default empty"
                                            : "a text, default \"" + info.defaultText + "\"";
    }
    // Reached only by a kind outside the enumerators, as each case above returns.
    return "";
}

// Compares both sides, because a default keeps the plug-in's own float, and the same slider number
// mapped again may round to a slightly different one.
bool SetNumber(Value* value, double number, float plugin) {
    const bool changed = value->number != number || value->plugin != plugin;
    value->number = number;
    value->plugin = plugin;
    return changed;
}

bool TakeOption(const FilterParameter& parameter, const char* text, Value* value,
                std::string* warning) {
    const ebs::ParameterInfo& info = parameter.info;
    if (text == nullptr) text = "";
    const ebs::OptionElement* element = nullptr;
    for (const ebs::OptionElement& candidate : info.elements) {
        // Names match without regard to case. The loop does not stop at a match, so of several
        // equal names the last one counts.
        if (strcasecmp(candidate.name.c_str(), text) == 0) element = &candidate;
    }
    if (element == nullptr) {
        char* end = nullptr;
        const double number = std::strtod(text, &end);
        // The whole text has to be one finite number: an empty text, "2x" and "inf" are all turned
        // down, and the value is left untouched.
        if (end == text || *end != '\0' || !std::isfinite(number)) {
            *warning = Quoted(parameter) + " takes " + ElementList(info) + ", not \"" + text +
                       "\"; it stays \"" + value->text + "\"";
            return false;
        }
        element = &NearestElement(info, number);
        if (element->value != number) {
            *warning = Quoted(parameter) + " has no element " + Number(number) + "; taking \"" +
                       element->name + "\" (" + Number(element->value) + ")";
        }
    }
    // The element's own spelling is stored, so "RED" sent while "Red" is held is no change.
    const bool changed = value->text != element->name;
    value->text = element->name;
    value->number = element->value;
    value->plugin = element->value;
    return changed;
}

}  // namespace

std::vector<FilterParameter> MakeFilterParameters(const std::vector<ebs::ParameterInfo>& table) {
    std::vector<FilterParameter> parameters;
    for (const ebs::ParameterInfo& info : table) {
        FilterParameter parameter;
        parameter.info = info;
        if (ffgl::IsTextType(info.type)) {
            parameter.kind = Kind::kText;
        } else if (info.type == ffgl::kTypeOption && !info.elements.empty()) {
            // An option without elements matches no branch and stays a slider, the kind a record
            // starts with.
            parameter.kind = Kind::kOption;
        } else if (info.type == ffgl::kTypeBoolean) {
            parameter.kind = Kind::kSwitch;
        }
        parameter.frei0rType = parameter.kind == Kind::kSlider   ? F0R_PARAM_DOUBLE
                               : parameter.kind == Kind::kSwitch ? F0R_PARAM_BOOL
                                                                 : F0R_PARAM_STRING;
        // Needs the kind, which selects the wording, so it comes after the branches above.
        parameter.explanation = Explanation(parameter);
        parameters.push_back(parameter);
    }
    return parameters;
}

Value DefaultValue(const FilterParameter& parameter) {
    const ebs::ParameterInfo& info = parameter.info;
    Value value;
    switch (parameter.kind) {
        case Kind::kSlider:
            value.number = ToUnit(info, info.defaultValue);
            // The reported default is kept as it is, sparing it the rounding of a trip through
            // 0..1.
            value.plugin = info.defaultValue;
            break;
        case Kind::kSwitch:
            value.number = info.defaultValue >= kSwitchThreshold ? kOn : kOff;
            value.plugin = static_cast<float>(value.number);
            break;
        case Kind::kOption: {
            // A default between elements snaps to one: 1.4 among 0, 1 and 2 becomes 1.
            const ebs::OptionElement& element = NearestElement(info, info.defaultValue);
            value.text = element.name;
            value.number = element.value;
            value.plugin = element.value;
            break;
        }
        case Kind::kText:
            value.text = info.defaultText;
            break;
    }
    return value;
}

bool TakeValue(const FilterParameter& parameter, const void* given, Value* value,
               std::string* warning) {
    // Cleared first, so a warning left in the string by an earlier call cannot pass for one about
    // this value.
    warning->clear();
    if (given == nullptr) return false;
    if (parameter.frei0rType == F0R_PARAM_STRING) {
        const char* text = *static_cast<const char* const*>(given);
        if (parameter.kind == Kind::kOption) return TakeOption(parameter, text, value, warning);
        const std::string taken = text != nullptr ? text : "";
        const bool changed = value->text != taken;
        value->text = taken;
        return changed;
    }
    // Sliders and switches both arrive as a double, since frei0r passes booleans that way too.
    const double number = *static_cast<const double*>(given);
    // Tested before the clamp, which would let NaN through because its comparisons with NaN are
    // false. Infinities do clamp, to 0 or 1, with a warning.
    if (std::isnan(number)) {
        *warning = Quoted(parameter) + " takes a number from 0 to 1, not NaN; it stays " +
                   Number(value->number);
        return false;
    }
    const double clamped = std::clamp(number, 0.0, 1.0);
    if (clamped != number) {
        *warning = Quoted(parameter) + " takes a number from 0 to 1, not " + Number(number) +
                   "; taking " + Number(clamped);
    }
    if (parameter.kind == Kind::kSwitch) {
        // The switch is stored as exactly 0 or 1, so a client that sends 0.7 reads back 1, and
        // going on to 0.9 is no change.
        const double on = clamped >= kSwitchThreshold ? kOn : kOff;
        return SetNumber(value, on, static_cast<float>(on));
    }
    return SetNumber(value, clamped, ToPlugin(parameter.info, clamped));
}

void GiveValue(const FilterParameter& parameter, const Value& value, void* out) {
    if (out == nullptr) return;
    // Branches on the same type as TakeValue, so the client gets back the form it sends. An option
    // picked by number is given back as its element's name.
    if (parameter.frei0rType == F0R_PARAM_STRING) {
        *static_cast<const char**>(out) = value.text.c_str();
    } else {
        *static_cast<double*>(out) = value.number;
    }
}

}  // namespace zf
