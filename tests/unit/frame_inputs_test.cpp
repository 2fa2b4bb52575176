// The plain values the effect hands its two passes each frame, built from its parameters and
// clock without any GL.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_texts.h"

namespace {

const ffgl::FFGLTextureStruct kPaddedTexture{640, 360, 1024, 512, 7};
const PixelRect kPictureViewport{0, 0, 640, 360};

// Reads the style parameter back from the effect, so it must be called after a test sets
// kParamAlertStyle. A reference taken earlier keeps pointing at the old table entry.
const AlertStyle& StyleOf(ZanEBS& effect) {
    return alertStyleTable[SelectAlertStyle(effect.GetParamFloat(kParamAlertStyle))];
}

TEST(FrameInputs, ProcessingValuesAtTheDefaults) {
    auto effect = std::make_unique<ZanEBS>();
    // The step is filled by hand rather than taken from AdvanceClocks, which makes the time and
    // the burst exact inputs.
    ClockStep step;
    step.effectTime = 2.5f;
    step.burstNow = 1.0f;
    const ProcessingInputs in =
        effect->ProcessingInputsFor(kPaddedTexture, StyleOf(*effect), step, kPictureViewport);
    EXPECT_EQ(in.inputTextureUnit, 0);
    EXPECT_FLOAT_EQ(in.maxUV[0], 640.0f / 1024.0f);
    EXPECT_FLOAT_EQ(in.maxUV[1], 360.0f / 512.0f);
    EXPECT_EQ(in.time, 2.5f);
    EXPECT_FLOAT_EQ(in.alertLevel, 0.7f);
    EXPECT_EQ(in.showColorBars, 1.0f);  // "QZT Government": the pink bars
    EXPECT_EQ(in.colorBarStyle, 2);
    EXPECT_FLOAT_EQ(in.staticAmount, 0.035f);
    // The burst of 1 in the step arrives scaled to 0.7, while the time above passes through
    // unchanged and can be compared exactly.
    EXPECT_FLOAT_EQ(in.staticBurst, 0.7f);
    EXPECT_FLOAT_EQ(in.alertFlashRate, 0.2f);
    EXPECT_FLOAT_EQ(in.blendWithInput, 0.3f);
    EXPECT_EQ(in.glitchAmount, 0.0f);
    EXPECT_EQ(in.warnStripes, 0.0f);
    EXPECT_FLOAT_EQ(in.alertColor[0], 1.0f);
    EXPECT_FLOAT_EQ(in.alertColor[1], 0.0f);
    EXPECT_FLOAT_EQ(in.alertColor[2], 0.5f);
}

TEST(FrameInputs, IntensityIsBoundedForBothPasses) {
    struct Case {
        float intensity;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN fails every ordered comparison, so a plain clamp need not catch it; here it must become
    // 0. Negative values are bounded by magnitude and keep their sign, and 0.25 passes untouched.
    for (const Case& c : {Case{nan, 0.0f}, Case{1e9f, kIntensityBound},
                          Case{-1e9f, -kIntensityBound}, Case{0.25f, 0.25f}}) {
        auto effect = std::make_unique<ZanEBS>();
        effect->SetParamFloat(kParamIntensity, c.intensity);
        const ClockStep step;
        EXPECT_EQ(
            effect->ProcessingInputsFor(kPaddedTexture, StyleOf(*effect), step, kPictureViewport)
                .alertLevel,
            c.expected);
        // The overlay must get the same bounded value as alertLevel, or the two passes would
        // disagree about one parameter.
        EXPECT_EQ(effect->OverlayInputsFor(StyleOf(*effect), step).intensity, c.expected);
    }
}

// The interlace rows and the texel-by-texel read follow the viewport the frame is drawn in.
TEST(FrameInputs, ProcessingValuesFollowTheFramesViewport) {
    struct Case {
        PixelRect viewport;
        ffgl::FFGLTextureStruct texture;
        bool fillsOutput;
    };
    const ffgl::FFGLTextureStruct unpadded{640, 360, 640, 360, 7};
    // The flag needs a viewport of exactly the picture's size and a texture without padding. The
    // offset 30,50 does not matter, one extra row (361) is enough to clear it, and an empty
    // picture in an empty viewport is false although the sizes agree.
    const Case cases[] = {
        {{0, 0, 640, 360}, unpadded, true},        {{30, 50, 640, 360}, unpadded, true},
        {{0, 0, 1280, 720}, unpadded, false},      {{0, 0, 640, 361}, unpadded, false},
        {{0, 0, 640, 360}, kPaddedTexture, false}, {{0, 0, 0, 0}, {0, 0, 0, 0, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.viewport.x) + "," + std::to_string(c.viewport.y) + " " +
                     std::to_string(c.viewport.width) + "x" + std::to_string(c.viewport.height));
        auto effect = std::make_unique<ZanEBS>();
        const ProcessingInputs in =
            effect->ProcessingInputsFor(c.texture, StyleOf(*effect), ClockStep{}, c.viewport);
        // Row values are the viewport's bottom and height, not bottom and top: the case at 30,50
        // gives 50 and 360.
        EXPECT_EQ(in.viewportRows[0], static_cast<float>(c.viewport.y));
        EXPECT_EQ(in.viewportRows[1], static_cast<float>(c.viewport.height));
        EXPECT_EQ(in.pictureFillsOutput, c.fillsOutput);
    }
}

TEST(FrameInputs, OverlaySwitchesAreOnFromHalf) {
    // Entry i here and entry i of the flags below must name the same switch, since the loop pairs
    // them by index.
    const uint32_t switches[] = {kParamShowBanner, kParamShowTicker, kParamShowSeal,
                                 kParamShowBorder, kParamShowLabels};
    const bool OverlayInputs::*flags[] = {&OverlayInputs::showBanner, &OverlayInputs::showTicker,
                                          &OverlayInputs::showSeal, &OverlayInputs::showBorder,
                                          &OverlayInputs::showLabels};
    for (size_t i = 0; i < 5; ++i) {
        auto effect = std::make_unique<ZanEBS>();
        effect->SetParamFloat(switches[i], 0.5f);
        EXPECT_TRUE(effect->OverlayInputsFor(StyleOf(*effect), ClockStep{}).*flags[i]) << i;
        // Just under the threshold. This half shows that the parameter is really read, because the
        // switches are on by default and 0.5 alone would pass even if it were ignored.
        effect->SetParamFloat(switches[i], 0.49f);
        const OverlayInputs off = effect->OverlayInputsFor(StyleOf(*effect), ClockStep{});
        EXPECT_FALSE(off.*flags[i]) << i;
        // The other four stay at their defaults, so each must still be on; a switch wired to a
        // second flag fails here.
        for (size_t j = 0; j < 5; ++j) {
            if (j != i) {
                EXPECT_TRUE(off.*flags[j]) << i << " changed " << j;
            }
        }
    }
}

TEST(FrameInputs, OverlayTakesTheClockTheColoursAndTheTexts) {
    auto effect = std::make_unique<ZanEBS>();
    effect->SetParamFloat(kParamAlertStyle, 0.0f);
    // A hue shift other than zero is needed to tell the turned colour from the style's own.
    effect->SetParamFloat(kParamHueShift, 0.25f);
    for (int i = 0; i < 60; ++i)
        effect->AdvanceClocks();
    const ClockState& clock = effect->Clock();
    // Two sources meet in the inputs: effectTime comes from this step, while the scrolls and the
    // headline come from the effect's own clock state. Nothing advances that clock after the loop,
    // so exact comparison holds.
    ClockStep step;
    step.effectTime = 1.0f;
    const AlertStyle& style = StyleOf(*effect);
    OverlayInputs in = effect->OverlayInputsFor(style, step);
    EXPECT_EQ(in.effectTime, 1.0f);
    EXPECT_EQ(in.bannerScroll, clock.bannerScroll);
    EXPECT_EQ(in.tickerScroll, clock.tickerScroll);
    EXPECT_EQ(in.headlineIndex, clock.headlineIndex);
    EXPECT_EQ(in.headlinePhase, clock.headlinePhase);
    float turned[3];
    effect->AlertColor(style, turned);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(in.alertColor[c], turned[c]);
        EXPECT_EQ(in.styleColor[c], style.color[c]);  // "LIVE" keeps the unturned colour
    }
    // Guards the loop above, which would also pass if the shift had no effect and both colours
    // were equal.
    EXPECT_NE(in.alertColor[1], in.styleColor[1]);
    // Built-in texts: this cycle's headline and the style's message ("EBS Classic": message 0).
    EXPECT_STREQ(in.headline.data, headlineTable[clock.headlineIndex % kHeadlineTableSize]);
    EXPECT_STREQ(in.ticker.data, tickerMessageTable[0]);

    const std::string own = "OWN LINE";
    // Text set by the user takes the place of the built-in headline and ticker. The inputs are
    // built again afterwards because they are a snapshot of the parameters.
    effect->SetParamText(kParamAlertText, own.c_str());
    effect->SetParamText(kParamTickerText, "OWN TICKER");
    in = effect->OverlayInputsFor(style, step);
    // Building the string from pointer and length checks the length as well, which a comparison up
    // to the terminator would not.
    EXPECT_EQ(std::string(in.headline.data, in.headline.length), own);
    EXPECT_EQ(std::string(in.ticker.data, in.ticker.length), "OWN TICKER");
}

}  // namespace
