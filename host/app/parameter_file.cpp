#include "app/parameter_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/json_reading.h"
#include "app/outside_text.h"

namespace ebs {

namespace {

constexpr int kFewestDigits = 1;
constexpr int kFloatDigits = 9;   // always enough to read a float back exactly
constexpr int kNumberDigits = 9;  // what a float parameter can hold of a number in the file
constexpr int kJsonIndent = 2;
constexpr const char* kObjectExample = "{\"Intensity\": 0.5}";
// As many links as the kernel follows before it gives up (ELOOP).
constexpr int kMaxLinks = 40;
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr mode_t kModeBits = 07777;

// The file a write to path lands in: the end of a chain of symlinks, each relative to its own
// folder, so the link the user made stays where it is.
std::string WriteTarget(const std::string& path) {
    std::string target = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat link {};
        if (lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        std::vector<char> text(static_cast<size_t>(std::max<off_t>(link.st_size, 0)) + 1);
        const ssize_t got = readlink(target.c_str(), text.data(), text.size());
        if (got <= 0 || static_cast<size_t>(got) >= text.size()) break;
        std::string next(text.data(), static_cast<size_t>(got));
        const size_t slash = target.rfind('/');
        if (next[0] != '/' && slash != std::string::npos) next = target.substr(0, slash + 1) + next;
        target = next;
    }
    return target;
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
    nlohmann::ordered_json root;
    if (!ReadJson(text, &root, error)) {
        *error += std::string("; it must hold one JSON object such as ") + kObjectExample;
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
            // As written, so a parameter that takes no switch value says what it was given.
            written = value.get<bool>() ? "true" : "false";
        } else if (value.is_number()) {
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%.*g", kNumberDigits, value.get<double>());
            written = buffer;
        } else {
            *error = "gives " + Quote(name) + " a " + value.type_name() +
                     ", not a number, true/false or a text";
            return false;
        }
        assignments->push_back(name + "=" + written);
    }
    return true;
}

bool ReadParameterFile(const std::string& path, std::vector<std::string>* assignments,
                       std::string* error) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        *error = "the parameter file " + Quote(path) + " is a folder; give a JSON file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the parameter file " + Quote(path) + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseParameterText(text.str(), assignments, error)) {
        *error = "the parameter file " + Quote(path) + " " + *error;
        return false;
    }
    return true;
}

namespace {

nlohmann::ordered_json ParameterJson(const std::vector<ParameterInfo>& table,
                                     const std::vector<ParameterSetting>& values,
                                     const std::string& kept = "") {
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
    if (!kept.empty()) {
        nlohmann::ordered_json old;
        std::string unreadable;
        if (ReadJson(kept, &old, &unreadable) && old.is_object()) {
            for (const auto& [name, value] : old.items()) {
                if (!HasParameter(table, name) && !root.contains(name)) root[name] = value;
            }
        }
    }
    return root;
}

}  // namespace

bool CheckParameterTexts(const std::vector<ParameterInfo>& table,
                         const std::vector<ParameterSetting>& values, std::string* error) {
    return CheckJsonTexts(ParameterJson(table, values), error);
}

std::string ParameterFileText(const std::vector<ParameterInfo>& table,
                              const std::vector<ParameterSetting>& values,
                              const std::string& kept) {
    // CheckParameterTexts has refused what is not UTF-8; should any reach here, it is replaced
    // rather than thrown.
    return ParameterJson(table, values, kept)
               .dump(kJsonIndent, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
           "\n";
}

bool WriteParameterFile(const std::string& path, const std::vector<ParameterInfo>& table,
                        const std::vector<ParameterSetting>& values, std::string* error,
                        const std::string& kept) {
    if (!CheckParameterTexts(table, values, error)) {
        *error = "cannot write " + Quote(path) + ": " + *error + ", which a JSON file cannot hold";
        return false;
    }
    // Made before the temporary is, so nothing is left should making it fail.
    return WriteFileSafely(path, ParameterFileText(table, values, kept), error);
}

bool WriteFileSafely(const std::string& path, const std::string& text, std::string* error) {
    const std::string target = WriteTarget(path);
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    // Root may write anything: the mode is what says the user meant the file to stay.
    if (exists && S_ISREG(existing.st_mode) && (existing.st_mode & kWriteBits) == 0) {
        *error = "cannot write " + Quote(path) + ": the file is read-only";
        return false;
    }
    // Replacing the file would get round its permissions, as its folder's may allow.
    if (exists && access(target.c_str(), W_OK) != 0) {
        *error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
        return false;
    }
    const std::string temporary = target + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush()) {
            *error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
            std::remove(temporary.c_str());
            return false;
        }
    }
    if ((exists && chmod(temporary.c_str(), existing.st_mode & kModeBits) != 0) ||
        std::rename(temporary.c_str(), target.c_str()) != 0) {
        *error = "cannot write " + Quote(path) + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace ebs
