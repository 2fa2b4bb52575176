/*
 * Runs the parsers for counts, sizes, frame rates and times over tables of accepted and refused
 * text, then checks the functions that format numbers and round sizes. A parser returns whether it
 * took the text and stores its result through a pointer. The count, size and rate loops preset
 * that result, so they also prove that refused text leaves it alone. The last test feeds a
 * formatted rate back through the rate parser.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/values.h"

namespace {

// Both bounds are inclusive. "-1" is refused although the range starts at -5, so it is the sign
// that is not accepted, and "007" is decimal 7. strtoll clamps an overflow to LLONG_MAX, which a
// bounds check alone would let through.
TEST(ParseCount, TakesDecimalDigitsInRangeOnly) {
    const struct {
        const char* text;
        long long low;
        long long high;
        bool ok;
        long long value;
    } cases[] = {
        {"1", 1, 10, true, 1},
        {"10", 1, 10, true, 10},
        {"0", 0, 63, true, 0},
        {"007", 1, 10, true, 7},
        {"0", 1, 10, false, 0},
        {"11", 1, 10, false, 0},
        {"", 1, 10, false, 0},
        {"-1", -5, 10, false, 0},
        {"+1", 1, 10, false, 0},
        {" 1", 1, 10, false, 0},
        {"1 ", 1, 10, false, 0},
        {"12a", 1, 100, false, 0},
        {"1.5", 1, 10, false, 0},
        {"0x10", 1, 100, false, 0},
        {"9223372036854775807", 1, 10, false, 0},
        {"9223372036854775807", 1, LLONG_MAX, true, LLONG_MAX},
        {"9223372036854775808", 1, LLONG_MAX, false, 0},  // overflow, not the largest number
        {"99999999999999999999999", 1, 10, false, 0},
    };
    for (const auto& c : cases) {
        // No accepted case gives -1, so finding it afterwards shows that nothing was stored.
        long long value = -1;
        EXPECT_EQ(ebs::ParseCount(c.text, c.low, c.high, &value), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : -1) << c.text;
    }
}

// Each side runs from 1 to 8192. "0x10" is refused as a width of zero, not read as hexadecimal.
TEST(ParseSize, TakesWxHWithEitherXAndSidesUpToTheLimit) {
    const struct {
        const char* text;
        bool ok;
        uint32_t width;
        uint32_t height;
    } cases[] = {
        {"640x360", true, 640, 360},
        {"640X360", true, 640, 360},
        {"1x1", true, 1, 1},
        {"8192x8192", true, 8192, 8192},
        {"8193x10", false, 0, 0},
        {"10x8193", false, 0, 0},
        {"0x10", false, 0, 0},
        {"640", false, 0, 0},
        {"x360", false, 0, 0},
        {"640x", false, 0, 0},
        {"640x360x2", false, 0, 0},
        {"640 x360", false, 0, 0},
        {"-640x360", false, 0, 0},
        {"+640x360", false, 0, 0},
        {"4294967937x360", false, 0, 0},  // 641 after a 32-bit wrap
        {"99999999999999999999x1", false, 0, 0},
    };
    for (const auto& c : cases) {
        // In "10x8193" the width is fine by itself, so a parser that stored it before checking the
        // height would fail here.
        uint32_t width = 7;
        uint32_t height = 7;
        EXPECT_EQ(ebs::ParseSize(c.text, &width, &height), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(width, c.width) << c.text;
            EXPECT_EQ(height, c.height) << c.text;
        } else {
            EXPECT_TRUE(width == 7 && height == 7) << c.text << " changed the size";
        }
    }
}

// A rate is a decimal number or a ratio of whole numbers, which is why "1.5/2" is refused. The
// limit of 1000 is inclusive and applies to the quotient, so "2000/1" is too high.
TEST(ParseFps, TakesARateAboveZeroUpToTheLimit) {
    const struct {
        const char* text;
        bool ok;
        double fps;
    } cases[] = {
        {"30", true, 30.0},
        {"29.97", true, 29.97},
        {"1000", true, 1000.0},
        {"0.5", true, 0.5},
        {"1e2", true, 100.0},
        {"0", false, 0},
        {"1000.5", false, 0},
        {"-1", false, 0},
        {".5", false, 0},
        {"30fps", false, 0},
        {"", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"1e999", false, 0},
        {" 30", false, 0},
        {"0x1E", false, 0},
        {"30000/1001", true, 30000.0 / 1001},
        {"24/1", true, 24.0},
        {"30/0", false, 0},
        {"1/x", false, 0},
        {"/30", false, 0},
        {"30/", false, 0},
        {"2000/1", false, 0},
        {"1.5/2", false, 0},
    };
    for (const auto& c : cases) {
        double fps = -1.0;
        EXPECT_EQ(ebs::ParseFps(c.text, &fps), c.ok) << c.text;
        // Exact equality works for 30000/1001 because the expected value comes from the same
        // double division.
        EXPECT_EQ(fps, c.ok ? c.fps : -1.0) << c.text;
    }
}

// Up to three fields are read as hours, minutes and seconds: "1:02:03.5" is 3600 + 120 + 3.5 =
// 3723.5. Zero is a valid time, though not a valid rate.
TEST(ParseTime, TakesSecondsAndClockTimes) {
    const struct {
        const char* text;
        bool ok;
        double seconds;
    } cases[] = {
        {"2.5", true, 2.5},   {"2.5s", true, 2.5},
        {"1:30", true, 90.0}, {"1:02:03.5", true, 3723.5},
        {"0", true, 0.0},     {"1:2:3:4", false, 0},
        {"-1", false, 0},     {"", false, 0},
        {"1:", false, 0},     {"abc", false, 0},
        {"1e999", false, 0},  {"2.5ss", false, 0},
    };
    for (const auto& c : cases) {
        double seconds = -1.0;
        EXPECT_EQ(ebs::ParseTime(c.text, &seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST(SizesShown, AsTheyAreTypedAndPadded) {
    EXPECT_EQ(ebs::SizeText(1280, 720), "1280x720");
    // An exact multiple stays as it is, 65 goes up to 128, and zero stays zero instead of becoming
    // a whole step.
    EXPECT_EQ(ebs::RoundUp(1, 64), 64u);
    EXPECT_EQ(ebs::RoundUp(64, 64), 64u);
    EXPECT_EQ(ebs::RoundUp(65, 64), 128u);
    EXPECT_EQ(ebs::RoundUp(0, 64), 0u);
}

// Each reader keeps the precision it relies on: a person six digits, a number they gave in full,
// ffmpeg enough to find the ratio again.
TEST(NumbersShown, EachWithThePrecisionItsReaderNeeds) {
    const double ntsc = 30000.0 / 1001.0;
    // Six significant digits give 29.9700, and the trailing zeros are dropped. The same limit
    // turns 20000000 into "2e+07" below.
    EXPECT_EQ(ebs::ShortNumber(ntsc), "29.97");
    EXPECT_EQ(ebs::ShortNumber(0.5), "0.5");
    EXPECT_EQ(ebs::ShortNumber(20000000.0), "2e+07");
    EXPECT_EQ(ebs::FullNumber(20000000.0), "20000000");
    EXPECT_EQ(ebs::FullNumber(2.5), "2.5");
    EXPECT_EQ(ebs::FfmpegNumber(ntsc), "29.97002997003");
    double back = 0.0;
    ASSERT_TRUE(ebs::ParseFps(ebs::FfmpegNumber(ntsc), &back));
    // The thirteen digits written are about 3e-14 away from the true ratio, so the comparison
    // needs a tolerance.
    EXPECT_NEAR(back, ntsc, 1e-12);
}

}  // namespace
