#include "animation/clock.h"

#include <cfloat>
#include <cmath>

// The frame on which each wrap falls depends on every sum being rounded to single precision in
// the order written below; wider intermediates (x87) would move those frames.
static_assert(FLT_EVAL_METHOD == 0, "the clock needs plain single-precision float arithmetic");

namespace {

constexpr float kSpeedScale = 0.4f;  // doubled below: the crawls move 0.8 units per unit of speed
constexpr float kBannerBaseRate = 0.02f;
constexpr float kTickerBaseRate = 0.01f;
constexpr float kHeadlineSpeedRate = 3.0f;
constexpr float kHeadlineBaseRate = 0.3f;
constexpr float kHeadlineLimit = 1.0f;
constexpr float kFlashBaseRate = 0.1f;

// Where the effect time starts over (kTimeWrapFrames). A float time of t seconds steps by 1/60 s
// only to within its rounding: below 2048 s a step is 136 or 137 units of 2^-13 s (-0.39 % and
// +0.34 %), from 2048 s on it would be 68 or 69 units of 2^-12 s (+1.1 %), and within hours the
// static slides and frames repeat. So the count wraps below 2048 s, where the time-driven terms of
// both passes jump least: every sinusoid of the effect time (the "!" blink at 6 rad/s, the border
// pulse at 3, the strobe's time term at 2, the seal pulse at 0.8 and the twelve seal rays at 0.3,
// which look the same every 5 pi / 9 s) runs whole cycles in 10 pi s, and 63 of those spans come
// closest, among the multiples of 0.4 s (whole stripe periods, at 2.5 a second) below 2048 s, to a
// whole number of them. The wrap comes 3.4 ms (a fifth of a frame) before the 63rd span ends, so
// on that one frame the sinusoids advance by 20.0 ms of motion instead of 16.7 ms; the stripes and
// the glitch bands' renewal every 0.1 s keep their exact cadence. The static's hash starts over
// at the values of the run's first half hour.
static_assert(kTimeWrapFrames / kFramesPerSecond < 2048.0f, "the wrap comes below 2048 s");

// A NaN or infinite "Speed" would otherwise stick in a phase for good, since no later step can
// bring it back, and so would a finite one so large that one subtraction leaves the phase beyond
// its limit; restarting such a phase lets the animation recover with the next sane value. In the
// host's range one subtraction always suffices, so this never fires there.
void RestartIfOutOfReach(float& phase, float limit) {
    if (!std::isfinite(phase) || phase > limit) phase = 0.0f;
}

}  // namespace

ClockStep AdvanceClocks(ClockState& clock, float speed) {
    ClockStep step;

    // Up to the first wrap this is the plain quotient of the count, true division and all; the
    // count itself never comes near the float's 2^24 exact integers. A count beyond the wrap
    // (only a test sets one) starts over as well, without overflowing.
    clock.frameCount =
        clock.frameCount >= 0 && clock.frameCount < kTimeWrapFrames - 1 ? clock.frameCount + 1 : 0;
    step.effectTime = static_cast<float>(clock.frameCount) / kFramesPerSecond;

    float rate = speed * kSpeedScale;
    rate = rate + rate;

    clock.bannerScroll = clock.bannerScroll + (rate + kBannerBaseRate) * kClockStep;
    if (clock.bannerScroll > kBannerScrollLimit) clock.bannerScroll -= kBannerScrollLimit;

    clock.tickerScroll = clock.tickerScroll + (rate + kTickerBaseRate) * kClockStep;
    if (clock.tickerScroll > kTickerScrollLimit) clock.tickerScroll -= kTickerScrollLimit;

    clock.headlinePhase =
        clock.headlinePhase + (speed * kHeadlineSpeedRate + kHeadlineBaseRate) * kClockStep;
    if (clock.headlinePhase > kHeadlineLimit) {
        clock.headlinePhase -= kHeadlineLimit;
        clock.headlineIndex = (clock.headlineIndex + 1) % kHeadlineCount;
    }

    // Bursts keep their own timer so they start every 40 frames whatever the speed.
    clock.burstTimer = clock.burstTimer + kClockStep;
    step.burstNow = 0.0f;
    if (clock.burstTimer > kBurstPeriod) {
        clock.burstTimer -= kBurstPeriod;
        clock.burstActive = true;
    }
    if (clock.burstActive) {
        // The frame that ends the burst still shows it.
        step.burstNow = 1.0f;
        if (clock.burstTimer > kBurstLength) clock.burstActive = false;
    }

    clock.flashPhase = clock.flashPhase + (speed + speed + kFlashBaseRate) * kClockStep;
    if (clock.flashPhase > kFullTurn) clock.flashPhase -= kFullTurn;

    RestartIfOutOfReach(clock.bannerScroll, kBannerScrollLimit);
    RestartIfOutOfReach(clock.tickerScroll, kTickerScrollLimit);
    RestartIfOutOfReach(clock.headlinePhase, kHeadlineLimit);
    RestartIfOutOfReach(clock.flashPhase, kFullTurn);
    return step;
}

void SkipFrames(ClockState& clock, int64_t frames) {
    clock.frameCount = static_cast<int32_t>(frames % kTimeWrapFrames);
}
