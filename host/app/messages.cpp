#include "app/messages.h"

#include <cstdio>

namespace ebs {

namespace {

const char* g_programName = "ebs";

}  // namespace

void SetProgramName(const char* name) {
    g_programName = name;
}

const char* ProgramName() {
    return g_programName;
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", g_programName, message.c_str());
    return false;
}

}  // namespace ebs
