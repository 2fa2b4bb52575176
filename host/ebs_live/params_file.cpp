/*
 * Turns parameter values into a JSON object and JSON back into assignments. ReadParamsFile loads a
 * file and passes it to ParseParamsText, which yields "Name=value" strings; WriteParamsFile takes
 * its text from ParamsText. Writing uses the parameter table to choose between text, switch,
 * element name and number, while reading sees only JSON types and leaves matching the names to
 * whoever takes the assignments.
 */
#include "params_file.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace ebs {

namespace {

constexpr int kFewestDigits = 1;
constexpr int kFloatDigits = 9;  // always enough to read a float back exactly
constexpr int kJsonIndent = 2;

}  // namespace

// Tries one digit more each time until the text reads back as the same float: 0.1f is done at
// "0.1", a third needs the eight digits of "0.33333334". NaN equals nothing, so it runs through
// all the digits.
std::string ShortestFloat(float value) {
    char text[32];
    for (int digits = kFewestDigits; digits <= kFloatDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

bool ParseParamsText(const std::string& text, std::vector<std::string>* assignments,
                     std::string* error) {
    // Keys in the order written: ordered_json keeps it.
    const nlohmann::ordered_json root = nlohmann::ordered_json::parse(text, nullptr, false);
    // With exceptions turned off in the call above, a syntax error comes back as a discarded
    // value.
    if (root.is_discarded()) {
        *error = "is not valid JSON";
        return false;
    }
    if (!root.is_object()) {
        *error = "must hold one JSON object, {\"Name\": value, ...}";
        return false;
    }
    // Entries are appended as they are read, so after a failure the list may already hold those
    // before the bad one.
    for (const auto& [name, value] : root.items()) {
        std::string written;
        if (value.is_string()) {
            written = value.get<std::string>();
        } else if (value.is_boolean()) {
            written = value.get<bool>() ? "on" : "off";
        } else if (value.is_number()) {
            const double number = value.get<double>();
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.9g", number);
            written = buffer;
        } else {
            *error = "gives \"" + name + "\" a " + value.type_name() +
                     "; use a number, true or false, or a string";
            return false;
        }
        assignments->push_back(name + "=" + written);
    }
    return true;
}

bool ReadParamsFile(const std::string& path, std::vector<std::string>* assignments,
                    std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the parameter file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    // The parser's messages are written as the rest of a sentence, which this function begins with
    // the file's name.
    if (!ParseParamsText(text.str(), assignments, error)) {
        *error = "the parameter file \"" + path + "\" " + *error;
        return false;
    }
    return true;
}

std::string ParamsText(const std::vector<ParameterInfo>& table,
                       const std::vector<ParameterValue>& values) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (size_t i = 0; i < table.size() && i < values.size(); ++i) {
        const ParameterInfo& info = table[i];
        const ParameterValue& value = values[i];
        if (info.name.empty()) continue;
        if (ffgl::IsTextType(info.type)) {
            root[info.name] = value.text;
        } else if (info.type == ffgl::kTypeBoolean) {
            root[info.name] = value.value >= 0.5f;
        } else {
            // An option by its element's name when the value is one; else the number.
            std::string element;
            for (const OptionElement& e : info.elements) {
                // Without a break the last match wins, as in the panel's combo preview.
                if (e.value == value.value && !e.name.empty()) element = e.name;
            }
            if (!element.empty()) {
                root[info.name] = element;
            } else if (std::isfinite(value.value)) {
                // Widening 0.1f directly would write 0.10000000149011612; going through the
                // shortest text writes 0.1. Values that are not finite are left out, since JSON
                // has no number for them.
                root[info.name] = std::strtod(ShortestFloat(value.value).c_str(), nullptr);
            }
        }
    }
    return root.dump(kJsonIndent) + "\n";
}

bool WriteParamsFile(const std::string& path, const std::vector<ParameterInfo>& table,
                     const std::vector<ParameterValue>& values, std::string* error) {
    // The text goes to a neighbour of the target first, so a failed write leaves the old file as
    // it was.
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << ParamsText(table, values);
        // Flushing brings out write errors before the rename, and the end of this block closes the
        // file.
        if (!out.flush()) {
            *error = "cannot write \"" + path + "\": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write \"" + path + "\": " + std::strerror(errno);
        // Comes after the message is built, because remove may change errno.
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ebs
