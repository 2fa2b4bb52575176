/*
 * Next moves along argv and splits "--name=value" at its first '='; Value or Flag then settles the
 * option just reached, and Value may consume one more argument, so call it once per option.
 */
#include "app/command_line.h"

namespace ebs {

CommandLine::CommandLine(int argc, char** argv, std::string* error)
    : argc_(argc), argv_(argv), error_(error) {}

bool CommandLine::Next() {
    if (++index_ >= argc_) return false;
    arg_ = argv_[index_];
    value_.clear();
    hasValue_ = false;
    const size_t equals = arg_.find('=');
    // Only arguments starting with "--" are split, so a path such as a=b.mp4 stays whole.
    if (arg_.rfind("--", 0) == 0 && equals != std::string::npos) {
        value_ = arg_.substr(equals + 1);
        arg_ = arg_.substr(0, equals);
        hasValue_ = true;
    }
    return true;
}

bool CommandLine::Value(std::string* out) {
    if (hasValue_) {
        *out = value_;
        return true;
    }
    if (index_ + 1 >= argc_) {
        *error_ = arg_ + " needs a value";
        return false;
    }
    *out = argv_[++index_];
    return true;
}

bool CommandLine::Flag(bool* out) {
    if (hasValue_) {
        *error_ = arg_ + " takes no value";
        return false;
    }
    *out = true;
    return true;
}

}  // namespace ebs
