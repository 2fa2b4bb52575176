// Outside texts on their way into a message: UTF-8 checked, control characters escaped, long
// ones cut with their size said.
#include "app/outside_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Here bad_offset is the position of the first byte of the bad sequence, not of the byte where
// decoding gives up: "ab\xe2\x82" expects 2, where the cut character starts. It means nothing in
// rows with valid set.
struct Utf8Case {
    const char* what;
    std::string text;
    bool valid;
    std::size_t bad_offset;
};

TEST(OutsideText, TellsWellFormedUtf8FromEverythingElse) {
    const Utf8Case cases[] = {
        {"ascii", "SHELTER IN PLACE", true, 0},
        {"empty", "", true, 0},
        {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa2", true, 0},
        {"a stray continuation byte", "SHELTER \xff", false, 8},
        {"a lead byte cut at the end", "ab\xe2\x82", false, 2},
        {"an overlong slash", "\xc0\xaf", false, 0},
        {"an overlong three-byte form", "x\xe0\x80\xaf", false, 1},
        {"a surrogate", "\xed\xa0\x80", false, 0},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false, 0},
        {"a nul is well-formed", std::string("a\0b", 3), true, 0},
    };
    for (const Utf8Case& c : cases) {
        // No row expects 99, so a call that rejects the text without setting the offset fails. A
        // start of 0 would hide that in the three rows that expect 0.
        std::size_t offset = 99;
        EXPECT_EQ(ebs::IsValidUtf8(c.text, &offset), c.valid) << c.what;
        if (!c.valid) {
            EXPECT_EQ(offset, c.bad_offset) << c.what;
        }
    }
}

struct PrintCase {
    const char* what;
    std::string text;
    // Counted in bytes of the source text, before escaping. With limit 3, three two-byte
    // characters print as two: the limit falls inside the second, which is kept whole, so 4 bytes
    // stay.
    std::size_t limit;
    std::string printed;
};

TEST(OutsideText, PrintsControlsEscapedAndCutsWithTheSize) {
    const PrintCase cases[] = {
        {"plain", "Alert Style", 200, "Alert Style"},
        {"an escape sequence", "IHDR\x1b[2J", 200, "IHDR\\e[2J"},
        {"newline, tab, nul", std::string("a\nb\tc\0", 6), 200, "a\\nb\\tc\\x00"},
        {"not UTF-8", "SHELTER \xff", 200, "SHELTER \\xff"},
        {"a C1 control",
         "a\xc2\x9b"
         "b",
         200, "a\\xc2\\x9bb"},
        {"a backslash", "a\\b", 200, "a\\\\b"},
        {"UTF-8 kept", "\xc3\xa9t\xc3\xa9", 200, "\xc3\xa9t\xc3\xa9"},
        {"cut", std::string(1000, 'k'), 10, "kkkkkkkkkk... (1000 bytes)"},
        {"cut after a whole character", "\xc3\xa9\xc3\xa9\xc3\xa9", 3,
         "\xc3\xa9\xc3\xa9... (6 bytes)"},
    };
    for (const PrintCase& c : cases)
        EXPECT_EQ(ebs::Printable(c.text, c.limit), c.printed) << c.what;
}

TEST(OutsideText, AHugeTextIsQuotedInBoundedSpace) {
    // 50 << 20 is 52428800 bytes. Each control byte may print as four characters, hence the factor
    // 4 below; the 32 leaves room for the quotes and the size note.
    const std::string key(50 << 20, '\x01');
    const std::string quoted = ebs::Quote(key);
    EXPECT_LE(quoted.size(), 4 * ebs::kQuotedTextLimit + 32);
    EXPECT_NE(quoted.find("(52428800 bytes)"), std::string::npos) << quoted;
}

}  // namespace
