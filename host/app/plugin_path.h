// Where our hosts find the plug-in: --plugin as given, made absolute; else ZanEBS.so beside the
// running program, then where cmake --install puts it relative to an installed program.
#pragma once

#include <string>

namespace ebs {

// The plug-in to load. `looked`, when not null, gets the candidates that were tried and not
// found, for an error message; the first candidate is returned when none exists.
std::string FindPlugin(const std::string& given, std::string* looked = nullptr);

}  // namespace ebs
