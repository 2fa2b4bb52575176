/*
 * Checks the alert style presets, the choice of a preset from a float value, and the hue rotation
 * applied to colours. The table test compares each row with separately written expectations, so a
 * change to a preset has to be made in both places. The selection and hue tests feed literal
 * inputs, including NaN and infinities, and compare with literal results. The tests share no
 * mutable state and can run in any order.
 */
#include "animation/alert_style.h"

#include <gtest/gtest.h>

#include <limits>

#include "expected_parameters.h"
#include "render/overlay/overlay_texts.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AlertStyleTable, HoldsTheThreePresetsInOptionOrder) {
    for (int row = 0; row < kAlertStyleCount; ++row) {
        const AlertStyle& style = alertStyleTable[row];
        const expected::Style& want = expected::kStyles[row];
        EXPECT_STREQ(style.name, want.name) << "row " << row;
        EXPECT_EQ(style.color[0], want.red) << "row " << row;
        EXPECT_EQ(style.color[1], want.green) << "row " << row;
        EXPECT_EQ(style.color[2], want.blue) << "row " << row;
        EXPECT_EQ(ColorBarStyleOf(style.colorBarStyle), want.colorBarStyle) << "row " << row;
        EXPECT_EQ(style.showColorBars, want.bars != nullptr) << "row " << row;
        EXPECT_EQ(style.warnStripes, want.warnStripes) << "row " << row;
        EXPECT_EQ(style.messageIndex, want.messageIndex) << "row " << row;
        // Fatal, unlike the checks above: the index subscripts tickerMessageTable below, and going
        // on with a bad one would read outside it.
        ASSERT_GE(style.messageIndex, 0);
        ASSERT_LT(style.messageIndex, kTickerMessageCount);
        EXPECT_STREQ(tickerMessageTable[style.messageIndex], want.message) << "row " << row;
        // A null bars pointer stands for a style that shows no bars, so there is nothing to
        // compare; otherwise colorBarStyle is used directly as a row of kBarPalettes.
        if (want.bars) {
            for (int bar = 0; bar < kBarsPerPalette; ++bar)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(kBarPalettes[style.colorBarStyle].bars[bar][c],
                              (*want.bars)[bar].c[c])
                        << "row " << row << ", bar " << bar;
        }
    }
}

// The shader tells the palettes apart by their ColorBarStyle values: a value shared, or one that
// picks another row than its own, would draw the wrong bars.
TEST(AlertStyleTable, EachPalettesUniformValueSelectsItsOwnRow) {
    for (int p = 0; p < kBarPaletteCount; ++p) {
        // Row to uniform value and back must give the same row. If two rows shared a value, one of
        // them would come back as the other and fail.
        EXPECT_EQ(BarPaletteFor(ColorBarStyleOf(p)), p) << "row " << p;
        EXPECT_NE(ColorBarStyleOf(p), kNoPaletteColorBarStyle) << "row " << p;
    }
    // The value for no palette still maps to a real row, the standard bars, so the result can be
    // used as an index.
    EXPECT_EQ(BarPaletteFor(ColorBarStyleOf(kNoBarPalette)), kStandardBars);
}

TEST(SelectAlertStyle, RoundsHalfUpAndClampsToTheTable) {
    constexpr int kLast = kAlertStyleCount - 1;
    constexpr float kLastValue = static_cast<float>(kLast);
    // Halves go up: 1.49 gives row 1, 1.5 gives row 2. Past the last row the result stays there,
    // negatives and NaN give row 0. The values of 3e9 and 1e30 do not fit a 32-bit int, so they
    // fail if the float is converted before it is clamped.
    const struct {
        float value;
        int row;
    } cases[] = {
        {0.0f, 0},
        {1.0f, 1},
        {2.0f, 2},
        {0.49f, 0},
        {0.5f, 1},
        {1.49f, 1},
        {1.5f, 2},
        {kLastValue, kLast},
        {kLastValue + 0.5f, kLast},
        {kLastValue + 0.6f, kLast},
        {-0.7f, 0},
        {kLastValue + 5.5f, kLast},
        {-3.0f, 0},
        {kNaN, 0},
        {kInf, kLast},
        {-kInf, 0},
        {1e30f, kLast},
        {-1e30f, 0},
        {3e9f, kLast},
        {-3e9f, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SelectAlertStyle(c.value), c.row) << "value " << c.value;
    }
}

// Colours are red, green, blue from 0 to 1; shift is in turns, so 1.0 brings the hue back to where
// it began.
struct HueCase {
    float in[3];
    float shift;
    float out[3];
};

// The first case by hand: (1, 0.15, 0) has hue 0.15 / 6 = 0.025 turns. Adding 0.25 gives 0.275, or
// 1.65 sectors, so green is at the maximum and red has fallen to 1 - 0.65 = 0.35.
TEST(HueShift, TurnsTheHueAndKeepsValueAndSaturation) {
    const HueCase cases[] = {
        {{1.0f, 0.15f, 0.0f}, 0.25f, {0.35f, 1.0f, 0.0f}},
        {{1.0f, 0.15f, 0.0f}, 0.5f, {0.0f, 0.85f, 1.0f}},
        {{1.0f, 0.15f, 0.0f}, 1.0f, {1.0f, 0.15f, 0.0f}},
        {{1.0f, 0.0f, 0.5f}, 0.5f, {0.0f, 1.0f, 0.5f}},
        {{1.0f, 0.7f, 0.0f}, 0.5f, {0.0f, 0.3f, 1.0f}},
        {{1.0f, 0.15f, 0.0f}, 0.001f, {1.0f, 0.156f, 0.0f}},  // exactly at the threshold
        // The last two sectors, and the green and blue maximum branches (half a turn gives the
        // complement, max + min - c).
        {{1.0f, 0.0f, 0.0f}, 0.75f, {0.5f, 0.0f, 1.0f}},
        {{1.0f, 0.0f, 0.0f}, 0.9f, {1.0f, 0.0f, 0.6f}},
        {{0.2f, 0.8f, 0.4f}, 0.5f, {0.8f, 0.2f, 0.6f}},
        {{0.1f, 0.3f, 0.9f}, 0.5f, {0.9f, 0.7f, 0.1f}},
        {{1.0f, 0.0f, 0.0f}, 2.5f, {0.0f, 1.0f, 1.0f}},   // whole turns drop out
        {{1.0f, 0.0f, 0.5f}, 0.05f, {1.0f, 0.0f, 0.2f}},  // a red maximum with blue over green
        // A spread this small counts as hue 0 but keeps its saturation.
        {{0.50005f, 0.50005f, 0.5f}, 0.5f, {0.5f, 0.50005f, 0.50005f}},
    };
    constexpr float kSixDecimals = 5e-7f;
    for (const auto& c : cases) {
        // HueShift writes its result into its arguments, so it gets a copy and the failure message
        // can still print the input.
        float rgb[3] = {c.in[0], c.in[1], c.in[2]};
        HueShift(rgb[0], rgb[1], rgb[2], c.shift);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(rgb[k], c.out[k], kSixDecimals)
                << "(" << c.in[0] << ", " << c.in[1] << ", " << c.in[2] << ") by " << c.shift
                << ", component " << k;
        }
    }
}

// Equality is exact here: a round trip through hue and back could alter the last bits even with no
// turn. A negative shift counts as below the threshold and does not turn the hue backwards.
TEST(HueShift, LeavesTheColourUntouchedBelowTheThresholdOrForANonFiniteShift) {
    for (const AlertStyle& style : alertStyleTable) {
        for (float shift : {0.0005f, 0.0f, -0.25f, kNaN, kInf, -kInf}) {
            float rgb[3] = {style.color[0], style.color[1], style.color[2]};
            HueShift(rgb[0], rgb[1], rgb[2], shift);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(rgb[k], style.color[k]) << "shift " << shift << ", component " << k;
            }
        }
    }
}

// Grey has no spread between its components, hence no hue to turn, and for black a saturation of
// spread over maximum would be 0 / 0. These shifts all reach the threshold, so the colour itself
// has to be what leaves it unchanged.
TEST(HueShift, LeavesGreyAndBlackUnchangedForEveryShift) {
    for (float level : {0.5f, 0.0f, 1.0f}) {
        for (float shift : {0.001f, 0.25f, 0.5f, 0.75f, 0.999f, 1.0f, 3.7f}) {
            float rgb[3] = {level, level, level};
            HueShift(rgb[0], rgb[1], rgb[2], shift);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(rgb[k], level) << "level " << level << " by " << shift;
            }
        }
    }
}

}  // namespace
