// A program's command line as a table: each option is a row of its name, the name of its value
// (none for a flag), its help text and what it does with the value. The same rows walk the
// arguments and print --help, so the help cannot leave an option out.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ebs {

// What a row does with its value ("" for a flag); false with *error set when the value is
// malformed.
using OptionHandler = std::function<bool(const std::string& value, std::string* error)>;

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

}  // namespace ebs
