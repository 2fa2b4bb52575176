#include "animation/clock.h"

#include <cfloat>
#include <cmath>
#include <limits>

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

    // After 2^31 - 1 frames (about 414 days at 60 frames a second) the count starts over at 1, so
    // effectTime runs again as in a fresh instance instead of overflowing; the phases carry on.
    if (clock.frameCount == std::numeric_limits<int32_t>::max()) {
        clock.frameCount = 1;
    } else {
        clock.frameCount = clock.frameCount + 1;
    }
    // A true division, not a multiplication by the step: that is what puts the wrap exactly on
    // frame 6,000,000.
    step.effectTime = std::fmod(static_cast<float>(clock.frameCount) / kFramesPerSecond, kTimeWrap);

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
