// How the programs report a failure: one line on stderr that starts with the program's name.
#pragma once

#include <string>

namespace ebs {

// Set once, first thing in main ("ebs-render").
void SetProgramName(const char* name);
const char* ProgramName();

// Prints "ebs-render: message" on stderr and answers false, so a step can `return Fail(...)`.
bool Fail(const std::string& message);

}  // namespace ebs
