// JSON read from outside (parameter files, presets, slice manifests) and checked before it is
// written. The reader follows the text event by event, knowing where it is, so a hostile file is
// refused while it is read: nesting too deep for what copies and prints JSON (which recurse), a
// number no float parameter can hold, bytes that are not UTF-8. Each refusal names the key it
// was under and the line and column, with every outside text quoted bounded.
#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ebs {

// The deepest nesting of arrays and objects a file may hold: far more than any file the programs
// write (a manifest nests 2), little enough for what recurses through it.
constexpr int kMaxJsonDepth = 64;

// text as one JSON value in *value, keys in the order written. False with *error saying what is
// wrong and where, to follow the file's name: "is not valid JSON (line 3, column 7, under
// \"Speed\"; the library's reason)", "gives \"Speed\" 1e400: too large for a 32-bit float
// (line 1, column 11)", "nests arrays and objects deeper than 64 (line 1, column 65)".
bool ReadJson(const std::string& text, nlohmann::ordered_json* value, std::string* error);

// False when a text in value (a string or a key) is not UTF-8, which JSON cannot hold, with
// *error naming where by the path of keys to it: "the text of \"Alert Text\" is not UTF-8
// (byte 9)", "the text of \"settings\".\"input\" ...".
bool CheckJsonTexts(const nlohmann::ordered_json& value, std::string* error);

}  // namespace ebs
