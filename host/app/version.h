// --version, the same in every program: the program's version, then the plug-in its search
// finds and what that plug-in says it is. help2man reads the first line.
#pragma once

#include <string>

namespace ebs {

// Prints on stdout, for example
//   ebs-render 2.0+g394e06c
//   plug-in: /usr/lib/zanebs/ZanEBS.so
//   name: ZAN EBS Alert, unique id: ZEBS, plug-in version: 2.0, FFGL API: 2.1
// and answers the exit status: 0, or 1 when the plug-in cannot be found or loaded (the first
// line is still printed, and stderr says why). plugin is the --plugin given, empty for the
// search.
int PrintVersion(const char* program, const std::string& plugin);

}  // namespace ebs
