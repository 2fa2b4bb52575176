// Parameter values in a JSON file, as ebs-render's --params and --list --json and ebs-live's
// --params and "Save values" use it: one object, {"Name": value, ...}, with the plug-in's host
// names as keys and the values --param takes: numbers, booleans for switches, and strings (texts,
// option element names, or any value --param accepts written as text, a ramp among them).
#pragma once

#include <string>
#include <vector>

#include "app/parameters.h"

namespace ebs {

// One "Name=Value" assignment per key, in the file's order, for ParseSetting or ParseTrack to
// check against the plug-in. The text is read as ReadJson reads it: nesting, numbers a float
// cannot hold and bytes that are not UTF-8 are refused. On failure the message says what is
// wrong with the text and where ("is not valid JSON (line 3, column 7; ...)"); ReadParameterFile
// puts the file's name in front of it.
bool ParseParameterText(const std::string& text, std::vector<std::string>* assignments,
                        std::string* error);
bool ReadParameterFile(const std::string& path, std::vector<std::string>* assignments,
                       std::string* error);

// False when a text of values (or a name of table) is not UTF-8, which JSON cannot hold, with
// *error naming the parameter: "the text of \"Alert Text\" is not UTF-8 (byte 9)". Whatever
// writes ParameterFileText's text checks this first.
bool CheckParameterTexts(const std::vector<ParameterInfo>& table,
                         const std::vector<ParameterSetting>& values, std::string* error);
// The JSON object for values[i] of table[i], in table order: a setting held as text (a text
// parameter's, or a value as --param takes it, such as a ramp) as a string, a switch as true or
// false, an option by its element's name, anything else as the shortest number that reads back
// as the same float. Parameters with no name, and numbers that are not finite, are left out.
// The entries of kept (a parameter file's text) whose names the table does not have follow, as
// they were written, so a preset keeps what another build of the plug-in gave it.
std::string ParameterFileText(const std::vector<ParameterInfo>& table,
                              const std::vector<ParameterSetting>& values,
                              const std::string& kept = "");
// Writes text through a temporary beside the file, so a reader never sees half of it; a symlink
// stays a link and the file it names is written, with the mode it had. A read-only file is
// refused, and the old file stays whole whatever fails.
bool WriteFileSafely(const std::string& path, const std::string& text, std::string* error);
// The parameter file's text, written as WriteFileSafely writes; texts that are not UTF-8 are
// refused before anything is written (CheckParameterTexts).
bool WriteParameterFile(const std::string& path, const std::vector<ParameterInfo>& table,
                        const std::vector<ParameterSetting>& values, std::string* error,
                        const std::string& kept = "");

// The shortest decimal that reads back as the same float ("0.3" for 0.3f).
std::string ShortestFloat(float value);

}  // namespace ebs
