/*
 * Checks ReadJson and CheckJsonTexts on values written in the tests: what is refused and how the
 * refusal names the key and the place, and what is accepted and in which order. In the tables an
 * empty expected message stands for acceptance. Json is the library's ordered variant, so key
 * order is part of what comparisons and dumps see.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "app/json_reading.h"
#include "app/outside_text.h"

namespace {

using Json = nlohmann::ordered_json;

// Wraps `inside` in `depth` arrays: Nested(2, "1") gives [[1]]. With the default the innermost
// array is empty.
std::string Nested(int depth, const std::string& inside = "") {
    return std::string(static_cast<size_t>(depth), '[') + inside +
           std::string(static_cast<size_t>(depth), ']');
}

// What a float parameter can hold reads; what it cannot is refused with where it is.
TEST(JsonReading, RefusesWhatTheProgramsCannotHoldNamingTheKeyLineAndColumn) {
    // Five thousand nines overflow a double as well as a float, so both the number and the
    // library's reason, which repeats it, have to be cut.
    const std::string digits(5000, '9');
    // Columns count from 1: in {"Speed": 1e400} the key takes 2 to 8, the colon 9, the space 10,
    // and the number starts at 11. 1e400 is beyond a double, so the library's overflow text
    // follows the position; 1e39 fits a double but not a float, so the program's own check refuses
    // it. 1e-46 is under half the smallest float above 0, about 1.4e-45, and would round to 0.
    const struct {
        std::string text;
        std::string says;  // empty: read
    } cases[] = {
        {"{\"Speed\": 0}", ""},
        {"{\"Speed\": -0.0}", ""},
        {"{\"Speed\": 1e-39}", ""},           // below FLT_MIN, but a float holds it
        {"{\"Speed\": 3.40282347e+38}", ""},  // FLT_MAX as it is written back
        {"{\"Speed\": 18446744073709551615}", ""},
        {"{\"Speed\": 1e400}",
         "gives \"Speed\" 1e400: too large for a 32-bit float (line 1, column 11; "
         "[json.exception.out_of_range.406] number overflow parsing '1e400')"},
        {"{\"Speed\":\n  -1e400}",
         "gives \"Speed\" -1e400: too large for a 32-bit float (line 2, "
         "column 3; [json.exception.out_of_range.406]"},
        {"{\"Speed\": 1e39}",
         "gives \"Speed\" 1e39: too large for a 32-bit float (line 1, column 11)"},
        {"{\"Speed\": 1e-400}",
         "gives \"Speed\" 1e-400: too small for a 32-bit float, which would hold 0 (line 1, "
         "column 11)"},
        {"{\"Speed\": 1e-46}", "gives \"Speed\" 1e-46: too small"},
        {"{\"Speed\": 1" + std::string(40, '0') + "}", "too large for a 32-bit float"},
        {"{\"Speed\": " + digits + "}",
         "gives \"Speed\" " + digits.substr(0, ebs::kQuotedTextLimit) +
             "... (5000 bytes): too large for a 32-bit float (line 1, column 11; "
             "[json.exception.out_of_range.406] number overflow parsing '" +
             digits.substr(0, ebs::kQuotedTextLimit - 66)},
        // At the end of the text, with no byte after the number.
        {"1e39", "holds 1e39: too large for a 32-bit float (line 1, column 1)"},
        {"{\"audio\": {\"start\": 0.5, \"seconds\": [1, 1e39]}}",
         "gives \"audio\".\"seconds\"[1] 1e39: too large for a 32-bit float (line 1, column 41)"},
        {"{\"Alert Text\": \"SHELTER \xff\"}",
         "is not valid JSON (line 1, column 25, under \"Alert Text\"; "
         "[json.exception.parse_error.101]"},
        {"{\"SHELTER \xff\": 1}", "is not valid JSON (line 1, column 11; "},
        {"{\"Speed\": \"\\ud800\"}", "is not valid JSON (line 1, column 18, under \"Speed\"; "},
        {Nested(ebs::kMaxJsonDepth), ""},
        {Nested(ebs::kMaxJsonDepth + 1),
         "nests arrays and objects deeper than 64 under [0][0][0]...[0] (line 1, column 65)"},
        {Nested(10000), "nests arrays and objects deeper than 64"},
        {"{\"Speed\": 0.5", "is not valid JSON (line 1, column 13; "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ebs::Printable(c.text));
        Json value;
        std::string error;
        const bool read = ebs::ReadJson(c.text, &value, &error);
        EXPECT_EQ(read, c.says.empty()) << error;
        if (!c.says.empty()) {
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
        // Bounded whatever the text: a key, a number and the library's reason are cut.
        EXPECT_LT(error.size(), 2000u) << error.size();
    }
}

TEST(JsonReading, ReadsWhatTheLibraryReadsInTheOrderWritten) {
    const std::string text =
        R"({"b": [1, -2, 2.5, "x", true, null, {}, []], "a": {"c": {"d": "\u00e9"}}, "b2": 0})";
    Json value;
    std::string error;
    ASSERT_TRUE(ebs::ReadJson(text, &value, &error)) << error;
    EXPECT_EQ(value, Json::parse(text));
    // Comparing values takes 1 and 1.0 as equal, but their dumps differ, so this also pins which
    // numbers are read as integers.
    EXPECT_EQ(value.dump(), Json::parse(text).dump());
    // A key given twice keeps its first place and the last value, as the library's parser does.
    ASSERT_TRUE(ebs::ReadJson(R"({"x": 1, "y": 2, "x": 3})", &value, &error)) << error;
    EXPECT_EQ(value.dump(), R"({"x":3,"y":2})");
}

// Keys are quoted bounded and with their control characters shown, in every refusal.
TEST(JsonReading, QuotesAHostileKeyBoundedAndEscaped) {
    // 1 << 20 is the 1048576 bytes the message reports. The number after the key is what gets
    // refused, so the message has to quote the key.
    const std::string huge(1 << 20, 'K');
    Json value;
    std::string error;
    EXPECT_FALSE(ebs::ReadJson("{\"" + huge + "\": 1e400}", &value, &error));
    EXPECT_NE(
        error.find("gives \"" + huge.substr(0, ebs::kQuotedTextLimit) + "... (1048576 bytes)\""),
        std::string::npos)
        << error.substr(0, 400);
    EXPECT_LT(error.size(), 2000u);
    // The doubled backslashes leave JSON escapes in the text, since a raw control byte inside a
    // JSON string would be a syntax error. The parser turns them into ESC and BEL, and the message
    // must show those as \e and \x07.
    EXPECT_FALSE(ebs::ReadJson("{\"\\u001b[31mRED\\u0007\": 1e39}", &value, &error));
    EXPECT_NE(error.find("gives \"\\e[31mRED\\x07\" 1e39"), std::string::npos) << error;
}

TEST(JsonReading, CheckingTextsNamesTheFirstThatIsNotUtf8) {
    // Bytes count from 1 within the text: "SHELTER " fills 8, so the bad one is byte 9. The bytes
    // ed a0 80 encode a surrogate, which UTF-8 forbids, hence byte 1. The library makes an object
    // of a list of pairs that start with a string, and an array of other lists such as {"a", ...}.
    const struct {
        Json value;
        std::string says;  // empty: every text is UTF-8
    } cases[] = {
        {Json{{"Alert Text", "SHELTER \xc3\xa9"}}, ""},
        {Json{{"Speed", 0.5}, {"Alert Text", "SHELTER \xff"}},
         "the text of \"Alert Text\" is not UTF-8 (byte 9)"},
        {Json{{"settings", {{"input", "card\xff.png"}}}},
         "the text of \"settings\".\"input\" is not UTF-8 (byte 5)"},
        {Json{{"list", {"a", "\xed\xa0\x80"}}}, "the text of \"list\"[1] is not UTF-8 (byte 1)"},
        {Json{{"Old \xff", 1}}, "the name \"Old \\xff\" is not UTF-8 (byte 5)"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(ebs::CheckJsonTexts(c.value, &error), c.says.empty()) << error;
        // The whole message is compared, so an accepted row also shows that `error` stays empty.
        EXPECT_EQ(error, c.says);
    }
}

}  // namespace
