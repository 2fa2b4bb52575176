// What every door's fuzzer holds a program's message to: a refusal says why, in one bounded line
// a terminal shows as it is (valid UTF-8, no control characters), whatever the input held. A
// broken rule aborts, so libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/outside_text.h"

namespace fuzz {

// Longer than any message quoting a few outside texts cut to ebs::kQuotedTextLimit.
constexpr std::size_t kMessageLimit = 4096;

inline void Fail(const char* what, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", what, ebs::Quote(message, kMessageLimit).c_str());
    std::abort();
}

// where: what gave the message ("ParseOptions"), for the report.
inline void CheckMessage(const char* where, const std::string& message) {
    if (message.empty()) Fail(where, "refused with an empty message");
    if (message.size() > kMessageLimit) Fail(where, "a message of unbounded length");
    if (!ebs::IsValidUtf8(message)) Fail(where, "a message that is not UTF-8: " + message);
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) Fail(where, "a control character in " + message);
    }
}

}  // namespace fuzz
