// Text that comes from outside (a file, a datagram, a library's reason, a name on the command
// line) before it is quoted in a message or a log line, or written as JSON: checked for UTF-8,
// cut to a bounded length with its full size said, control characters shown escaped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ebs {

// The most bytes of an outside text a message quotes; longer ones are cut there.
constexpr std::size_t kQuotedTextLimit = 200;

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). When it is not, *bad_offset (if given) is the byte offset of the first bad byte.
bool IsValidUtf8(std::string_view text, std::size_t* bad_offset = nullptr);

// text made safe to print: control characters (C0, DEL, and bytes that are not UTF-8) shown as
// \n, \t, \e or \xNN; cut after `limit` bytes of the original, at a character's end, with
// "... (N bytes)" naming the whole size. Never longer than about 4 × limit + 32 bytes.
std::string Printable(std::string_view text, std::size_t limit = kQuotedTextLimit);

// Printable(text) in double quotes: "\"SHELTER \\xff\"".
std::string Quote(std::string_view text, std::size_t limit = kQuotedTextLimit);

}  // namespace ebs
