/*
 * Turns "Name=Value" text into settings checked against a table of a plug-in's parameters, and
 * prints that table for people or as JSON. ReadParameters fills the table by asking the plug-in
 * about each index in turn, and the other functions work from it. ParseTrack splits a ramp into
 * keys and passes each one, or a plain value whole, to ParseSetting, which finds the parameter by
 * name and lets ParseValue check the value by type. ParameterTrack::At then gives the setting for
 * a moment, and ApplySetting sends a setting to an instance. Functions that return false leave a
 * message in *error.
 */
#include "app/parameters.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/outside_text.h"
#include "app/values.h"
#include "app/parameter_file.h"

namespace ebs {

namespace {

// Far more than any plug-in registers; guards against a count that is garbage.
constexpr uint32_t kMaxParameters = 1024;
// Bounds the element loop in ReadParameters for each option list, as kMaxParameters bounds the
// outer loop.
constexpr uint32_t kMaxElements = 1024;
// How far a typed number may be from an element's value and still choose it, since a decimal need
// not read back as exactly the same float.
constexpr float kElementTolerance = 1e-6f;
constexpr size_t kDisplayChars = 16;
constexpr int kMinNameColumn = 15;

// Works byte by byte. The cast to unsigned char is needed because tolower is undefined for
// negative values, which a plain char can give for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A std::string must not be built from a null pointer, so a null answer becomes an empty string.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Names must stay within seven characters to keep the type column of PrintParameters aligned. A
// type not listed here is shown, parsed and blended as a number.
const char* TypeName(uint32_t type) {
    switch (type) {
        case ffgl::kTypeBoolean:
            return "switch";
        case ffgl::kTypeStandard:
            return "slider";
        case ffgl::kTypeOption:
            return "option";
        case ffgl::kTypeText:
            return "text";
        case ffgl::kTypeFile:
            return "file";
        default:
            return "number";
    }
}

// Takes the text only if all of it is one finite number. strtof skips leading space by itself, so
// that is refused first; "1.5x" fails because parsing stops at the x, and "inf", "nan" and "1e99"
// fail the finite test. *value is left alone on failure.
bool ParseFloat(const std::string& text, float* value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// Gives each element's name and number, since ParseOption takes either: "Soft" (0), "Hard" (1).
std::string ElementList(const ParameterInfo& info) {
    std::string list;
    for (const OptionElement& element : info.elements) {
        if (!list.empty()) list += ", ";
        list += Quoted(element.name) + " (" + ShortNumber(element.value) + ")";
    }
    return list;
}

// Names are tried before numbers, so an element named "2" with the value 0 is what the text "2"
// chooses, even if another element has the value 2.
bool ParseOption(const ParameterInfo& info, const std::string& text, float* value) {
    for (const OptionElement& element : info.elements) {
        if (Lower(element.name) == Lower(text)) {
            *value = element.value;
            return true;
        }
    }
    float number = 0.0f;
    if (!ParseFloat(text, &number)) return false;
    for (const OptionElement& element : info.elements) {
        if (std::fabs(element.value - number) <= kElementTolerance) {
            *value = element.value;
            return true;
        }
    }
    return false;
}

// Matches whole words only, so "1" is on but "1.0" is refused.
bool ParseSwitch(const std::string& text, float* value) {
    const std::string word = Lower(text);
    if (word == "on" || word == "true" || word == "1") {
        *value = 1.0f;
        return true;
    }
    if (word == "off" || word == "false" || word == "0") {
        *value = 0.0f;
        return true;
    }
    return false;
}

// Sets index and isText before the value is checked, and a number out of range is already stored
// when it is refused, so a caller must not use *setting after false.
bool ParseValue(const ParameterInfo& info, const std::string& text, ParameterSetting* setting,
                std::string* error) {
    const std::string what = "bad value " + Quote(text) + " for " + Quote(info.name) + ": ";
    setting->index = info.index;
    setting->isText = ffgl::IsTextType(info.type);
    // Text takes whatever follows the equals sign, even nothing, and so cannot fail here.
    if (setting->isText) {
        setting->text = text;
        return true;
    }
    switch (info.type) {
        case ffgl::kTypeOption:
            if (ParseOption(info, text, &setting->value)) return true;
            *error = what + "use one of " + ElementList(info);
            return false;
        case ffgl::kTypeBoolean:
            if (ParseSwitch(text, &setting->value)) return true;
            *error = what + "it is a switch: use on, off, true, false, 1 or 0";
            return false;
        default:
            break;
    }
    // A plug-in that gives no range has NaN bounds; then any finite number is accepted. With a
    // range, both ends are allowed.
    const bool hasRange = !std::isnan(info.min) && !std::isnan(info.max);
    const std::string range =
        hasRange ? "a number from " + ShortNumber(info.min) + " to " + ShortNumber(info.max)
                 : "a number";
    if (!ParseFloat(text, &setting->value) ||
        (hasRange && (setting->value < info.min || setting->value > info.max))) {
        *error = what + "use " + range;
        return false;
    }
    return true;
}

// An option's default is shown by name only when it equals an element's value exactly; otherwise
// the bare number is printed.
std::string DefaultText(const ParameterInfo& info) {
    if (ffgl::IsTextType(info.type)) return Quoted(info.defaultText);
    if (info.type == ffgl::kTypeBoolean) return info.defaultValue >= 0.5f ? "on" : "off";
    if (info.type == ffgl::kTypeOption) {
        for (const OptionElement& element : info.elements) {
            if (element.value == info.defaultValue) return Quoted(element.name);
        }
    }
    return ShortNumber(info.defaultValue);
}

std::string Choices(const ParameterInfo& info) {
    if (info.type == ffgl::kTypeOption) return ElementList(info);
    if (info.type == ffgl::kTypeBoolean) return "on or off";
    if (ffgl::IsTextType(info.type)) return "any text";
    if (std::isnan(info.min) || std::isnan(info.max)) return "any number";
    return ShortNumber(info.min) + " to " + ShortNumber(info.max);
}

// Decides whether ParseTrack makes a ramp linear. A blend between two options or switch states
// could give a value that is neither of them, so those are held.
bool IsNumber(uint32_t type) {
    return type != ffgl::kTypeOption && type != ffgl::kTypeBoolean && !ffgl::IsTextType(type);
}

}  // namespace

// Needs at least one key, which ParseTrack provides whenever it returns true.
ParameterSetting ParameterTrack::At(double seconds) const {
    if (keys.size() == 1 || seconds <= keys.front().seconds) return keys.front().setting;
    for (size_t i = 1; i < keys.size(); ++i) {
        const Key& before = keys[i - 1];
        const Key& after = keys[i];
        // Stops at the first key later than the moment asked for. A moment exactly on a key
        // therefore belongs to the span that key starts, so a held value changes at its key's time
        // and not after it.
        if (seconds >= after.seconds) continue;
        ParameterSetting setting = before.setting;
        // Times are strictly increasing, so the span is never zero.
        if (!setting.isText && isLinear) {
            // For keys 0@0s and 1@2s, 0.5 seconds gives k = 0.25 and the value 0.25.
            const double k = (seconds - before.seconds) / (after.seconds - before.seconds);
            setting.value = static_cast<float>(before.setting.value +
                                               (after.setting.value - before.setting.value) * k);
        }
        return setting;
    }
    return keys.back().setting;
}

bool ParseTrack(const std::vector<ParameterInfo>& table, const std::string& assignment,
                ParameterTrack* track, std::string* error) {
    const size_t equals = assignment.find('=');
    const std::string name = assignment.substr(0, equals);
    // Without an equals sign the value is empty, so the text goes whole to ParseSetting below,
    // which reports the missing sign. An unknown name takes the same way to its message.
    const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
    const ParameterInfo* info = nullptr;
    for (const ParameterInfo& candidate : table) {
        if (Lower(candidate.name) == Lower(name)) info = &candidate;
    }
    track->valueText = value;
    // Keys from an earlier use of the track must not mix with the new ones.
    track->keys.clear();
    // A plain value, or any text (a headline may well hold an @), is one key.
    if (info == nullptr || ffgl::IsTextType(info->type) || value.find('@') == std::string::npos) {
        ParameterTrack::Key only;
        if (!ParseSetting(table, assignment, &only.setting, error)) return false;
        track->index = only.setting.index;
        track->keys.push_back(only);
        return true;
    }
    track->index = info->index;
    track->isLinear = IsNumber(info->type);
    size_t begin = 0;
    // The test is <= so that a trailing comma is noticed: "0@0s," leaves begin equal to the size,
    // and the empty last key is refused. After a proper last key begin is one past the size and
    // the loop ends.
    while (begin <= value.size()) {
        const size_t comma = std::min(value.find(',', begin), value.size());
        const std::string key = value.substr(begin, comma - begin);
        // The last @ separates the time, so an option's element name may itself hold one.
        const size_t at = key.rfind('@');
        ParameterTrack::Key parsed;
        if (at == std::string::npos || !ParseTime(key.substr(at + 1), &parsed.seconds)) {
            *error = "bad ramp " + Quote(value) + " for " + Quote(info->name) +
                     ": use value@time keys such as \"0@0s,1@2s\"";
            return false;
        }
        // Each key is checked as if given alone: "Size=0@0s,1@2s" is parsed as "Size=0" and then
        // "Size=1", so ranges and element names hold for every key.
        if (!ParseSetting(table, name + "=" + key.substr(0, at), &parsed.setting, error)) {
            return false;
        }
        // Equal times are refused too, because At divides by the gap between neighbouring keys.
        if (!track->keys.empty() && parsed.seconds <= track->keys.back().seconds) {
            *error = "bad ramp " + Quote(value) + " for " + Quote(info->name) +
                     ": the times must increase";
            return false;
        }
        track->keys.push_back(parsed);
        begin = comma + 1;
    }
    return true;
}

ParameterSetting DefaultSetting(const ParameterInfo& info) {
    ParameterSetting setting;
    setting.index = info.index;
    setting.isText = ffgl::IsTextType(info.type);
    setting.value = info.defaultValue;
    setting.text = info.defaultText;
    return setting;
}

// Builds one setting per parameter in table order, as ParameterFileText pairs values[i] with
// table[i].
bool PrintParametersJson(FILE* out, const std::vector<ParameterInfo>& table,
                         const std::vector<ParameterTrack>& tracks, std::string* error) {
    std::vector<ParameterSetting> values;
    for (const ParameterInfo& info : table) {
        ParameterSetting setting = DefaultSetting(info);
        const ParameterTrack* last = nullptr;
        // Runs through all the tracks without stopping, so the last one given for a parameter
        // wins.
        for (const ParameterTrack& track : tracks) {
            if (track.index == info.index) last = &track;
        }
        if (last != nullptr && last->Changes()) {
            // A ramp goes back as the text it was given in.
            setting.isText = true;
            setting.text = last->valueText;
        } else if (last != nullptr) {
            setting = last->keys.front().setting;
        }
        values.push_back(setting);
    }
    if (!CheckParameterTexts(table, values, error)) return false;
    std::fputs(ParameterFileText(table, values).c_str(), out);
    return true;
}

// Each entry's index equals its position in the table, and ApplySetting relies on that when it
// names a parameter by table[setting.index].
std::vector<ParameterInfo> ReadParameters(const ffhost::PluginLibrary& plugin) {
    std::vector<ParameterInfo> table;
    const uint32_t count = std::min(plugin.GetNumParameters().Low(), kMaxParameters);
    for (uint32_t index = 0; index < count; ++index) {
        ParameterInfo info;
        info.index = index;
        info.name = Text(plugin.GetParameterName(index).AsText());
        info.type = plugin.GetParameterType(index).Low();
        const ffhost::Answer fallback = plugin.GetParameterDefault(index);
        // The same answer is read as a pointer to text or as a float, so the type must be known
        // before the default is taken.
        if (ffgl::IsTextType(info.type)) {
            info.defaultText = Text(fallback.AsText());
        } else {
            info.defaultValue = fallback.AsFloat();
        }
        const ffhost::RangeAnswer range = plugin.GetRange(index);
        // NaN marks a missing range, which ParseValue and Choices test for.
        info.min = range.answer.Failed() ? std::nanf("") : range.min;
        info.max = range.answer.Failed() ? std::nanf("") : range.max;
        if (info.type == ffgl::kTypeOption) {
            const uint32_t elements =
                std::min(plugin.GetNumParameterElements(index).Low(), kMaxElements);
            for (uint32_t e = 0; e < elements; ++e) {
                info.elements.push_back(
                    OptionElement{Text(plugin.GetParameterElementName(index, e).AsText()),
                                  plugin.GetParameterElementValue(index, e).AsFloat()});
            }
        }
        table.push_back(info);
    }
    return table;
}

// Elements need not be in order of value: 3, 0 and 7 give 0 to 7. An option list without elements
// falls back to its host range.
ValueSpan ValueRange(const ParameterInfo& info) {
    if (info.type != ffgl::kTypeOption || info.elements.empty()) return {info.min, info.max};
    const auto [low, high] = std::minmax_element(
        info.elements.begin(), info.elements.end(),
        [](const OptionElement& a, const OptionElement& b) { return a.value < b.value; });
    return {low->value, high->value};
}

bool HasParameter(const std::vector<ParameterInfo>& table, const std::string& name) {
    for (const ParameterInfo& info : table) {
        if (Lower(info.name) == Lower(name)) return true;
    }
    return false;
}

bool ParseSetting(const std::vector<ParameterInfo>& table, const std::string& assignment,
                  ParameterSetting* setting, std::string* error) {
    // Splits at the first equals sign, so a text may contain more of them: "Title=a=b" sets Title
    // to "a=b".
    const size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
        *error = "--param takes \"Name=Value\", not " + Quote(assignment);
        return false;
    }
    const std::string name = assignment.substr(0, equals);
    for (const ParameterInfo& info : table) {
        if (Lower(info.name) == Lower(name)) {
            return ParseValue(info, assignment.substr(equals + 1), setting, error);
        }
    }
    std::string names;
    for (const ParameterInfo& info : table)
        names += (names.empty() ? "" : ", ") + Quoted(info.name);
    *error = "unknown parameter " + Quote(name) + "; the parameters are " + names;
    return false;
}

// isText picks the call, so a number's setting must not carry text here; a ramp has to be resolved
// through ParameterTrack::At first.
bool ApplySetting(const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance,
                  const std::vector<ParameterInfo>& table, const ParameterSetting& setting,
                  std::string* error) {
    const ffhost::Answer answer =
        setting.isText ? plugin.SetParameterText(instance, setting.index, setting.text.c_str())
                       : plugin.SetParameterFloat(instance, setting.index, setting.value);
    if (!answer.Failed()) return true;
    *error = "the plug-in refused the value for " + Quote(table[setting.index].name);
    return false;
}

void PrintParameters(FILE* out, const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance,
                     const std::vector<ParameterInfo>& table) {
    // The name column is as wide as the longest name, and never narrower than it has been.
    int nameWidth = kMinNameColumn;
    for (const ParameterInfo& info : table)
        nameWidth = std::max(nameWidth, static_cast<int>(info.name.size()));
    std::fprintf(out, "%zu parameters\n", table.size());
    std::fprintf(out, "%3s  %-*s %-7s %-18s %-18s %s\n", "#", nameWidth, "name", "type", "default",
                 "display", "values");
    for (const ParameterInfo& info : table) {
        const char* display = plugin.GetParameterDisplay(instance, info.index).AsText();
        // A number's display fills a 16-character field that need not end in a zero.
        const std::string shown = display == nullptr ? "-"
                                  : ffgl::IsTextType(info.type)
                                      ? Quoted(display)
                                      : std::string(display, strnlen(display, kDisplayChars));
        // The widths pad but do not cut, so a long default or display text pushes the rest of its
        // row to the right and loses nothing.
        std::fprintf(out, "%3u  %-*s %-7s %-18s %-18s %s\n", info.index, nameWidth,
                     info.name.c_str(), TypeName(info.type), DefaultText(info).c_str(),
                     shown.c_str(), Choices(info).c_str());
    }
}

}  // namespace ebs
