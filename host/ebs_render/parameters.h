// The plug-in's parameters as a host sees them, read through plugMain (codes 4, 5, 15, 6, 31,
// 35, 36 and 41), and the --param "Name=Value" settings checked against them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_plugin_library.h"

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

// Turns "Name=Value" into a setting; false with a message that says what is allowed.
bool ParseSetting(const std::vector<ParameterInfo>& table, const std::string& assignment,
                  ParameterSetting* setting, std::string* error);

// Sends the setting to an instance (code 8).
bool ApplySetting(const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance,
                  const std::vector<ParameterInfo>& table, const ParameterSetting& setting,
                  std::string* error);

// The table as a host shows it, with each parameter's display text (code 7) from the instance.
void PrintParameters(FILE* out, const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance,
                     const std::vector<ParameterInfo>& table);

}  // namespace ebs
