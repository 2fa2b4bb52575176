// Where our hosts find the plug-in: --plugin as given, made absolute; else ZanEBS.so beside the
// running program, then where cmake --install puts it relative to an installed program.
#pragma once

#include <string>

namespace ebs {

// The plug-in to load. `looked`, when not null, gets the candidates that were tried and not
// found, for an error message; the first candidate is returned when none exists.
// A candidate that cannot be reached for its permissions is named with "(permission denied)".
std::string FindPlugin(const std::string& given, std::string* looked = nullptr);

// The same search for a library loaded into another program (the frei0r filter): ZanEBS.so in
// `folder` (with its trailing slash), then in `installedDir` relative to it.
std::string FindPluginFrom(const std::string& folder, const std::string& installedDir,
                           std::string* looked = nullptr);

// For --help: the folders FindPlugin searches, in order, for `program` (say "ebs-render").
std::string PluginSearchText(const std::string& program);

}  // namespace ebs
