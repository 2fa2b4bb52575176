#include "app/parameter_file.h"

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
constexpr int kFloatDigits = 9;   // always enough to read a float back exactly
constexpr int kNumberDigits = 9;  // what a float parameter can hold of a number in the file
constexpr int kJsonIndent = 2;
constexpr const char* kObjectExample = "{\"Intensity\": 0.5}";

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

std::string ShortestFloat(float value) {
    char text[32];
    for (int digits = kFewestDigits; digits <= kFloatDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}

bool ParseParameterText(const std::string& text, std::vector<std::string>* assignments,
                        std::string* error) {
    // Keys in the order written: ordered_json keeps it.
    const nlohmann::ordered_json root =
        nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) {
        *error = std::string("is not valid JSON: it must hold one JSON object such as ") +
                 kObjectExample;
        return false;
    }
    if (!root.is_object()) {
        *error = std::string("is not a JSON object: it must hold one JSON object such as ") +
                 kObjectExample;
        return false;
    }
    for (const auto& [name, value] : root.items()) {
        std::string written;
        if (value.is_string()) {
            written = value.get<std::string>();
        } else if (value.is_boolean()) {
            written = value.get<bool>() ? "on" : "off";
        } else if (value.is_number()) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.*g", kNumberDigits, value.get<double>());
            written = buffer;
        } else {
            *error = "gives " + Quoted(name) + " a " + value.type_name() +
                     ", not a number, true/false or a text";
            return false;
        }
        assignments->push_back(name + "=" + written);
    }
    return true;
}

bool ReadParameterFile(const std::string& path, std::vector<std::string>* assignments,
                       std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the parameter file " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseParameterText(text.str(), assignments, error)) {
        *error = "the parameter file " + Quoted(path) + " " + *error;
        return false;
    }
    return true;
}

std::string ParameterFileText(const std::vector<ParameterInfo>& table,
                              const std::vector<ParameterSetting>& values) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (size_t i = 0; i < table.size() && i < values.size(); ++i) {
        const ParameterInfo& info = table[i];
        const ParameterSetting& value = values[i];
        if (info.name.empty()) continue;
        if (value.isText || ffgl::IsTextType(info.type)) {
            root[info.name] = value.text;
        } else if (info.type == ffgl::kTypeBoolean) {
            root[info.name] = value.value >= 0.5f;
        } else {
            // An option by its element's name when the value is one; else the number.
            const OptionElement* element = nullptr;
            for (const OptionElement& e : info.elements) {
                if (element == nullptr && e.value == value.value && !e.name.empty()) element = &e;
            }
            if (element != nullptr) {
                root[info.name] = element->name;
            } else if (std::isfinite(value.value)) {
                root[info.name] = std::strtod(ShortestFloat(value.value).c_str(), nullptr);
            }
        }
    }
    return root.dump(kJsonIndent) + "\n";
}

bool WriteParameterFile(const std::string& path, const std::vector<ParameterInfo>& table,
                        const std::vector<ParameterSetting>& values, std::string* error) {
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << ParameterFileText(table, values);
        if (!out.flush()) {
            *error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + Quoted(path) + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ebs
