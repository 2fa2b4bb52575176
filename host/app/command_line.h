// Walks a command line one argument at a time, for ebs-render's and ebs-live's options: an
// option's value comes from "--name=value" or from the argument after "--name".
#pragma once

#include <string>

namespace ebs {

class CommandLine {
  public:
    // Messages go to *error; argv[0] (the program) is passed over.
    CommandLine(int argc, char** argv, std::string* error);

    // Moves to the next argument; false after the last.
    bool Next();
    // The argument, without the "=value" of a "--name=value".
    const std::string& Arg() const { return arg_; }
    // The option's value; false with "--name needs a value" when there is none.
    bool Value(std::string* out);
    // Sets *out to true for an option that takes no value; false with "--name takes no value"
    // for "--name=value".
    bool Flag(bool* out);

  private:
    int argc_;
    char** argv_;
    std::string* error_;
    int index_ = 0;
    std::string arg_;
    std::string value_;
    bool hasValue_ = false;
};

}  // namespace ebs
