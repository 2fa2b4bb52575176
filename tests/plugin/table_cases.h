// Settings made from the effect's own tables, for the tests that must cover every parameter and
// every style without naming them: a parameter or style added to the tables joins those tests by
// being there. Which values each parameter is moved to follows from its row of the layout; what
// the picture must then show comes from the expected records, never from these tables.
#pragma once

#include <cctype>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "animation/alert_style.h"
#include "plugin/parameter_layout.h"

namespace table_cases {

// The text a moved text parameter takes.
constexpr const char* kMovedText = "MOVED TEXT 0123";

// One parameter at one value: a float, or for a text parameter a text.
struct Setting {
    uint32_t index;
    float value;
    std::string text;
};

inline bool IsText(const ParamRow& row) {
    return row.text != nullptr;
}

// The values a parameter is moved to: a switch both ways, each element of an option, a slider's
// ends and middle, a text empty and changed.
inline std::vector<Setting> MovesOf(const ParamRow& row) {
    std::vector<Setting> moves;
    if (IsText(row)) {
        moves.push_back({row.index, 0.0f, ""});
        moves.push_back({row.index, 0.0f, kMovedText});
    } else if (row.type == ffgl::kTypeOption) {
        for (int e = 0; e < kAlertStyleCount; ++e)
            moves.push_back({row.index, static_cast<float>(e), ""});
    } else if (row.type == ffgl::kTypeBoolean) {
        moves.push_back({row.index, row.rangeMin, ""});
        moves.push_back({row.index, row.rangeMax, ""});
    } else {
        moves.push_back({row.index, row.rangeMin, ""});
        moves.push_back({row.index, (row.rangeMin + row.rangeMax) / 2.0f, ""});
        moves.push_back({row.index, row.rangeMax, ""});
    }
    return moves;
}

// Each parameter at a random value of its kind (an element, a switch either way, anywhere in a
// slider's range, a text empty or changed).
inline std::vector<Setting> RandomSettings(std::mt19937& random) {
    std::vector<Setting> settings;
    for (const ParamRow& row : kParams) {
        if (IsText(row)) {
            settings.push_back({row.index, 0.0f, random() % 2 ? kMovedText : ""});
        } else if (row.type == ffgl::kTypeOption) {
            settings.push_back({row.index, static_cast<float>(random() % kAlertStyleCount), ""});
        } else if (row.type == ffgl::kTypeBoolean) {
            settings.push_back({row.index, random() % 2 ? row.rangeMax : row.rangeMin, ""});
        } else {
            std::uniform_real_distribution<float> over(row.rangeMin, row.rangeMax);
            settings.push_back({row.index, over(random), ""});
        }
    }
    return settings;
}

inline bool Apply(const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance,
                  const Setting& s) {
    return IsText(kParams[s.index])
               ? plugin.SetParameterText(instance, s.index, s.text.c_str()).Succeeded()
               : plugin.SetParameterFloat(instance, s.index, s.value).Succeeded();
}

// A name for ctest's list: letters, digits and underscores.
inline std::string Identifier(const std::string& text) {
    std::string name;
    for (const char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// 0.5 as "0.5", 1 as "1".
inline std::string ShortNumber(float value) {
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// "Glitch_Amount_0_5", "Ticker_Text_changed".
inline std::string NameOf(const Setting& s) {
    const ParamRow& row = kParams[s.index];
    if (IsText(row)) return Identifier(row.name) + (s.text.empty() ? "_empty" : "_changed");
    return Identifier(std::string(row.name) + " " + ShortNumber(s.value));
}

// The two test builds that together draw with every program: the whole program for every frame,
// and the specialised programs wherever a frame meets one, on every renderer.
struct Library {
    const char* name;
    const char* file;
};
inline constexpr Library kLibraries[] = {
    {"whole", "ZanEBSWholeProgram.so"},
    {"specialised", "ZanEBSSpecialisedEverywhere.so"},
};

inline std::string PathOf(const Library& library) {
    return std::string(ZANEBS_PLUGIN_DIR) + "/" + library.file;
}

}  // namespace table_cases
