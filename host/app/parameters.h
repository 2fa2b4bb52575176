// The plug-in's parameters as a host sees them, read through plugMain (codes 4, 5, 15, 6, 31,
// 35, 36 and 41), and the --param "Name=Value" settings checked against them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ffgl_host/plugin_library.h"

namespace ebs {

struct OptionElement {
    std::string name;
    float value;
};

struct ParameterInfo {
    uint32_t index = 0;
    std::string name;
    uint32_t type = 0;
    float defaultValue = 0.0f;  // float-valued types
    std::string defaultText;    // text-valued types
    float min = 0.0f;           // the host range of a slider; NaN when the plug-in gives none
    float max = 0.0f;
    std::vector<OptionElement> elements;  // option lists only
};

struct ParameterSetting {
    uint32_t index = 0;
    bool isText = false;
    float value = 0.0f;
    std::string text;
};

std::vector<ParameterInfo> ReadParameters(const ffhost::PluginLibrary& plugin);

// The smallest and largest value a parameter takes: its host range, but for an option list the
// smallest and largest of its elements' values (its host range is 0 to 1 whatever they are).
struct ValueSpan {
    float min;
    float max;
};
ValueSpan ValueRange(const ParameterInfo& info);

// Whether the table has a parameter of this name (as ParseSetting matches names: any case).
bool HasParameter(const std::vector<ParameterInfo>& table, const std::string& name);

// Turns "Name=Value" into a setting; false with a message that says what is allowed.
bool ParseSetting(const std::vector<ParameterInfo>& table, const std::string& assignment,
                  ParameterSetting* setting, std::string* error);

// A parameter's value over the render: one key for a constant value, or keys at times in
// seconds, linear between them for sliders and numbers and held from key to key for options,
// switches and texts. Before the first key the first value holds, after the last the last.
struct ParameterTrack {
    struct Key {
        double seconds = 0.0;
        ParameterSetting setting;
    };
    uint32_t index = 0;
    bool isLinear = false;  // sliders and numbers
    std::vector<Key> keys;
    std::string valueText;  // the value as given, for printing it back

    bool Changes() const { return keys.size() > 1; }
    ParameterSetting At(double seconds) const;
};

// "Name=Value" or, for anything but a text, a ramp "Name=v@t,v@t,..." with times as
// ParseTime reads them, in increasing order.
bool ParseTrack(const std::vector<ParameterInfo>& table, const std::string& assignment,
                ParameterTrack* track, std::string* error);

// A parameter's default value as a setting.
ParameterSetting DefaultSetting(const ParameterInfo& info);

// Every parameter's value (its default, or the track's; a ramp as its text) as the JSON object
// that ReadParameterFile (parameter_file.h) reads. False, with nothing printed, when a text is
// not UTF-8, which JSON cannot hold (*error names the parameter).
bool PrintParametersJson(FILE* out, const std::vector<ParameterInfo>& table,
                         const std::vector<ParameterTrack>& tracks, std::string* error);

// Sends the setting to an instance (code 8).
bool ApplySetting(const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance,
                  const std::vector<ParameterInfo>& table, const ParameterSetting& setting,
                  std::string* error);

// The table as a host shows it, with each parameter's display text (code 7) from the instance.
void PrintParameters(FILE* out, const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance,
                     const std::vector<ParameterInfo>& table);

}  // namespace ebs
