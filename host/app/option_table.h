// A program's command line as a table: each option is a row of its name, the name of its value
// (none for a flag), its help text and what it does with the value. The same rows walk the
// arguments and print --help, so the help cannot leave an option out.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace ebs {

// What a row does with its value ("" for a flag); false with *error set when the value is
// malformed. option is the row's name, for that message (empty for an operand).
using OptionHandler =
    std::function<bool(const std::string& option, const std::string& value, std::string* error)>;

struct OptionRow {
    const char* name;             // "--size"
    const char* alias = nullptr;  // a second spelling ("-h"), accepted but not listed
    // The value's name in the help ("WxH"); null for a flag, which takes no value.
    const char* argument = nullptr;
    // Lines after the first are indented under it; null keeps the row out of the help (an
    // older spelling that still works).
    const char* help = "";
    OptionHandler handle;
};

// The handlers most rows need: a flag sets *flag; a value is kept (the last one given wins) or
// added to a list (a repeatable option).
OptionHandler SetFlag(bool* flag);
OptionHandler KeepValue(std::string* value);
OptionHandler AppendValue(std::vector<std::string>* values);
// An operand handler for a program that takes at most one INPUT.
OptionHandler OneInput(std::string* input);

// Typed values: each reads its kind and refuses anything else in one wording,
//   --frames takes a whole number from 1 to 10000000, not "ten"
// so two options of a kind cannot describe it two ways.
// A whole number from low to high into any integer type that holds high; what names it in the
// message ("a UDP port").
template <typename Integer>
OptionHandler Count(Integer* value, long long low, long long high,
                    const char* what = "a whole number");
// A time as ParseTime reads it; a duration is a time above 0.
OptionHandler Time(double* seconds);
OptionHandler Duration(double* seconds);
// A frame rate as ParseFps reads it.
OptionHandler Rate(double* fps);
// A frame size, WxH.
OptionHandler Size(uint32_t* width, uint32_t* height);
// A file or folder to write: any name but an empty one, which would leave the output out.
OptionHandler OutputName(std::string* name);
// One name of a set, each standing for a value: Choice(&fit, {{"fit", kFit}, {"fill", kFill}}).
template <typename T>
OptionHandler Choice(T* value, std::initializer_list<std::pair<const char*, T>> names);

// --hdr-white, the same in every program: the luminance in cd/m2 at which HDR (PQ, HLG) is taken
// to have SDR's white when it is tone-mapped; by default the common grading level.
constexpr double kDefaultHdrWhite = 203.0;
constexpr int kMinHdrWhite = 80;
constexpr int kMaxHdrWhite = 1000;
OptionRow HdrWhiteOption(double* nits);

// The message for a refused value: option + " takes " + what + ", not " + Quote(value).
bool Refuse(const std::string& option, const std::string& what, const std::string& value,
            std::string* error);

class OptionTable {
  public:
    // usage: "Usage: ebs-render [options] [INPUT]"; intro: what comes before the options;
    // closing: what comes after them (empty for nothing).
    OptionTable(std::string usage, std::string intro, std::string closing);

    void Add(OptionRow row);
    // What to do with an argument that is not an option; without it such an argument is an
    // unknown option.
    void OnOperand(OptionHandler handle);
    // The message for an argument no row names; by default
    //   unknown option "--colour" (see --help)
    void OnUnknown(std::function<std::string(const std::string& arg)> message);

    // Walks argv (argv[0] is the program) through the rows; false with *error for an unknown
    // option, a missing value ("--out needs a value"), a flag given one ("--log takes no
    // value") or what a handler refused.
    bool Parse(int argc, char** argv, std::string* error) const;
    // The --help text: usage, intro, "Options:", a row each, closing.
    std::string Help() const;

  private:
    const OptionRow* Find(const std::string& arg) const;

    std::string usage_;
    std::string intro_;
    std::string closing_;
    std::vector<OptionRow> rows_;
    OptionHandler operand_;
    std::function<std::string(const std::string&)> unknown_;
};

// The parts of the typed values that need no type.
bool ReadCount(const std::string& option, const std::string& text, long long low, long long high,
               const char* what, long long* value, std::string* error);
std::string ChoiceText(const std::vector<const char*>& names);

template <typename Integer>
OptionHandler Count(Integer* value, long long low, long long high, const char* what) {
    return [=](const std::string& option, const std::string& text, std::string* error) {
        long long count = 0;
        if (!ReadCount(option, text, low, high, what, &count, error)) return false;
        *value = static_cast<Integer>(count);
        return true;
    };
}

template <typename T>
OptionHandler Choice(T* value, std::initializer_list<std::pair<const char*, T>> names) {
    std::vector<std::pair<std::string, T>> rows(names.begin(), names.end());
    return [value, rows](const std::string& option, const std::string& text, std::string* error) {
        std::vector<const char*> shown;
        for (const auto& [name, meaning] : rows) {
            if (text == name) {
                *value = meaning;
                return true;
            }
            shown.push_back(name.c_str());
        }
        return Refuse(option, ChoiceText(shown), text, error);
    };
}

}  // namespace ebs
