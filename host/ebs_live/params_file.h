// Parameter values in a JSON file: one object, {"Name": value, ...}, with the plug-in's host
// names as keys and the values --param takes: numbers, booleans for switches, and strings (texts,
// option element names, or any value --param accepts written as text).
#pragma once

#include <string>
#include <vector>

#include "parameters.h"

namespace ebs {

// One "Name=Value" assignment per key, in the file's order, for ParseSetting to check.
bool ReadParamsFile(const std::string& path, std::vector<std::string>* assignments,
                    std::string* error);
bool ParseParamsText(const std::string& text, std::vector<std::string>* assignments,
                     std::string* error);

// A value as it is held between frames: the float of a float-valued parameter or the text.
struct ParameterValue {
    float value = 0.0f;
    std::string text;
};

// The JSON object for the values, one per entry of the table, in table order.
std::string ParamsText(const std::vector<ParameterInfo>& table,
                       const std::vector<ParameterValue>& values);
// Writes through a temporary beside the file, so a reader never sees half of it.
bool WriteParamsFile(const std::string& path, const std::vector<ParameterInfo>& table,
                     const std::vector<ParameterValue>& values, std::string* error);

// The shortest decimal that reads back as the same float ("0.3" for 0.3f).
std::string ShortestFloat(float value);

}  // namespace ebs
