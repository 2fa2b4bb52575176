/*
 * Steps a ClockState frame by frame through AdvanceClocks and checks both the returned ClockStep
 * and the state left behind. The effect time follows the frame count, the bursts follow a timer
 * that ignores the speed, and four phases (banner, ticker, headline, flash) move at rates that
 * depend on it. Each test starts from a default clock, sometimes with one or two fields set first
 * to reach an edge quickly. Exact float comparisons are deliberate: they pin the frame on which a
 * value wraps and show that two clocks moved identically.
 */
#include "animation/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr float kDefaultSpeed = 0.3f;

// Drops the returned ClockStep, so it suits tests that look only at the state after the last
// frame.
void RunFrames(ClockState& clock, float speed, int frames) {
    for (int i = 0; i < frames; ++i)
        AdvanceClocks(clock, speed);
}

TEST(ClockEffectTime, FollowsTheFrameCountAndWrapsAtTheWrapFrame) {
    struct EffectTimeCase {
        int32_t countBefore;
        float expected;
        int32_t countAfter;
    };
    // AdvanceClocks counts the frame before deriving the time: a count of 59 becomes 60, and 60 /
    // 60 gives 1 s. On the wrap frame both the count and the time are 0.
    const EffectTimeCase cases[] = {
        {0, 0.016666668f, 1},  // the first frame is never at 0
        {59, 1.0f, 60},
        {kTimeWrapFrames - 2, 1979.1833f, kTimeWrapFrames - 1},
        {kTimeWrapFrames - 1, 0.0f, 0},  // the wrap frame starts over at 0
    };
    for (const auto& c : cases) {
        ClockState clock;
        clock.frameCount = c.countBefore;
        EXPECT_EQ(AdvanceClocks(clock, kDefaultSpeed).effectTime, c.expected)
            << "frame " << c.countBefore + 1;
        EXPECT_EQ(clock.frameCount, c.countAfter);
    }
}

// Exact equality holds because the time comes from the count; adding 1/60 sixty times could leave
// a rounding error.
TEST(ClockEffectTime, IsExactlyOneSecondAfterSixtyFrames) {
    ClockState clock;
    ClockStep step;
    for (int i = 0; i < 60; ++i)
        step = AdvanceClocks(clock, kDefaultSpeed);
    EXPECT_EQ(step.effectTime, 1.0f);
}

TEST(ClockFrameCount, ACountBeyondTheWrapStartsOverInsteadOfOverflowing) {
    ClockState clock;
    // One below the maximum, so the increment itself still fits in int32_t. The result lies far
    // beyond kTimeWrapFrames and must go to 0, not merely be reduced by one wrap length.
    clock.frameCount = std::numeric_limits<int32_t>::max() - 1;

    EXPECT_EQ(AdvanceClocks(clock, kDefaultSpeed).effectTime, 0.0f);
    EXPECT_EQ(clock.frameCount, 0);

    EXPECT_EQ(AdvanceClocks(clock, kDefaultSpeed).effectTime, 0.016666668f);
    EXPECT_EQ(clock.frameCount, 1);

    // The phases do not notice the count starting over.
    ClockState fresh;
    RunFrames(fresh, kDefaultSpeed, 2);
    EXPECT_EQ(clock.bannerScroll, fresh.bannerScroll);
    EXPECT_EQ(clock.tickerScroll, fresh.tickerScroll);
    EXPECT_EQ(clock.headlinePhase, fresh.headlinePhase);
    EXPECT_EQ(clock.flashPhase, fresh.flashPhase);
    EXPECT_EQ(clock.burstTimer, fresh.burstTimer);
}

TEST(ClockBurst, CoversFramesOneToFiveOfEveryFortyWhateverTheSpeed) {
    for (float speed : {0.0f, kDefaultSpeed, 1.0f, -0.5f}) {
        ClockState clock;
        for (int frame = 1; frame <= 1000; ++frame) {
            // The first forty frames have no burst; after that the bursts cover frames 41 to 45,
            // 81 to 85 and so on.
            const bool inBurst = frame > 40 && frame % 40 >= 1 && frame % 40 <= 5;
            EXPECT_EQ(AdvanceClocks(clock, speed).burstNow, inBurst ? 1.0f : 0.0f)
                << "speed " << speed << " frame " << frame;
        }
    }
}

TEST(ClockBurst, TimerReachesThePeriodExactlyOnFrameFortyWithoutABurst) {
    ClockState clock;
    RunFrames(clock, kDefaultSpeed, 40);
    // Reaching the period is not enough to start a burst; that takes the next step, on frame 41. A
    // timer that rounded to just above the period here would move the burst a frame early.
    EXPECT_EQ(clock.burstTimer, kBurstPeriod);
    EXPECT_FALSE(clock.burstActive);
}

struct HeadlineCase {
    float speed;
    int firstAdvance;
    int secondAdvance;
};

TEST(ClockHeadline, AdvancesOnTheFramesTheRateGives) {
    // At speed 1 the phase gains 0.055 a frame, so it first passes 1 on frame 19, at 1.045. The
    // excess of 0.045 is carried over, which brings the second advance on frame 37; restarting
    // from 0 would delay it to frame 38.
    const HeadlineCase cases[] = {
        {kDefaultSpeed, 51, 101},
        {0.0f, 201, 401},
        {1.0f, 19, 37},
    };
    for (const auto& c : cases) {
        ClockState clock;
        std::vector<int> advances;
        int32_t index = 0;
        for (int frame = 1; frame <= c.secondAdvance; ++frame) {
            AdvanceClocks(clock, c.speed);
            // Noting each change of index also catches an advance too many, while a late second
            // one leaves the list short because the loop ends on its expected frame.
            if (clock.headlineIndex != index) advances.push_back(frame);
            index = clock.headlineIndex;
        }
        EXPECT_EQ(advances, (std::vector<int>{c.firstAdvance, c.secondAdvance}))
            << "speed " << c.speed;
        EXPECT_EQ(clock.headlineIndex, 2);
    }
}

TEST(ClockHeadline, IndexSevenAdvancesToZero) {
    ClockState clock;
    clock.headlineIndex = 7;
    // One step at the default speed adds 0.02, giving 1.019, so the index moves on and a phase of
    // about 0.019 remains.
    clock.headlinePhase = 0.999f;
    AdvanceClocks(clock, kDefaultSpeed);
    EXPECT_EQ(clock.headlineIndex, 0);
    EXPECT_GT(clock.headlinePhase, 0.0f);
    EXPECT_LT(clock.headlinePhase, 0.1f);
}

TEST(ClockBanner, FirstWrapsOnFrame924AtTheDefaultSpeed) {
    ClockState clock;
    int firstWrap = 0;
    float previous = clock.bannerScroll;
    // The bound of 2000 ends the loop if the banner does not wrap, leaving firstWrap at 0 so that
    // the check below fails. A step is about 0.00433, and 924 of them give 4.004, just past the
    // limit of 4.
    for (int frame = 1; frame <= 2000 && firstWrap == 0; ++frame) {
        AdvanceClocks(clock, kDefaultSpeed);
        if (clock.bannerScroll < previous) firstWrap = frame;
        previous = clock.bannerScroll;
    }
    EXPECT_EQ(firstWrap, 924);
    EXPECT_GT(clock.bannerScroll, 0.0f);
    EXPECT_LT(clock.bannerScroll, 0.01f);
}

// Starting points that one step at speed 0 lands exactly on the limit.
struct LimitCase {
    const char* name;
    // A pointer to member lets one loop set and read a different phase for each case.
    float ClockState::*phase;
    float start;
    float limit;
};

TEST(ClockLimits, AValueEqualToItsLimitIsKeptUntilTheNextStep) {
    // Each start is the limit less one frame at speed 0. For headlinePhase that frame is 0.3 / 60
    // = 0.005, so 0.995 lands on 1. Wrapping needs a value above the limit, so the index must
    // still be 0 at that point.
    const LimitCase cases[] = {
        {"bannerScroll", &ClockState::bannerScroll, 3.99966669f, kBannerScrollLimit},
        {"tickerScroll", &ClockState::tickerScroll, 7.99983311f, kTickerScrollLimit},
        {"headlinePhase", &ClockState::headlinePhase, 0.995000005f, 1.0f},
        {"flashPhase", &ClockState::flashPhase, 6.28151894f, kFullTurn},
    };
    for (const auto& c : cases) {
        ClockState clock;
        clock.*c.phase = c.start;
        AdvanceClocks(clock, 0.0f);
        EXPECT_EQ(clock.*c.phase, c.limit) << c.name;
        EXPECT_EQ(clock.headlineIndex, 0) << c.name;

        AdvanceClocks(clock, 0.0f);
        EXPECT_GT(clock.*c.phase, 0.0f) << c.name;
        EXPECT_LT(clock.*c.phase, 0.01f) << c.name;
    }
}

// Expected movement after 30 frames, which is half the rate per second. The banner figures, for
// example, fit a rate of 0.02 + 0.8 * speed: 0.26 a second at 0.3, hence 0.13.
struct RateCase {
    float speed;
    float banner;
    float ticker;
    float headlineCycles;
    float flash;
};

TEST(ClockRates, HalfASecondMovesEveryPhaseByHalfItsRate) {
    // Speed 0 included: every phase keeps moving at its base rate.
    const RateCase cases[] = {
        {0.0f, 0.01f, 0.005f, 0.15f, 0.05f},
        {kDefaultSpeed, 0.13f, 0.125f, 0.6f, 0.35f},
        {1.0f, 0.41f, 0.405f, 1.65f, 1.05f},
    };
    constexpr float kTolerance = 1e-5f;
    for (const auto& c : cases) {
        ClockState clock;
        RunFrames(clock, c.speed, 30);
        EXPECT_NEAR(clock.bannerScroll, c.banner, kTolerance) << "speed " << c.speed;
        EXPECT_NEAR(clock.tickerScroll, c.ticker, kTolerance) << "speed " << c.speed;
        // The phase alone loses whole cycles when it wraps, so the index is added back: 1.65
        // cycles show as index 1 and phase 0.65.
        EXPECT_NEAR(clock.headlineIndex + clock.headlinePhase, c.headlineCycles, kTolerance)
            << "speed " << c.speed;
        EXPECT_NEAR(clock.flashPhase, c.flash, kTolerance) << "speed " << c.speed;
    }
}

TEST(ClockRates, ANegativeSpeedLetsPhasesFallWithoutWrapping) {
    ClockState clock;
    for (int frame = 1; frame <= 3000; ++frame) {
        const ClockState before = clock;
        AdvanceClocks(clock, -1.0f);
        ASSERT_LT(clock.bannerScroll, before.bannerScroll) << "frame " << frame;
        ASSERT_LT(clock.tickerScroll, before.tickerScroll) << "frame " << frame;
        ASSERT_LT(clock.headlinePhase, before.headlinePhase) << "frame " << frame;
        ASSERT_LT(clock.flashPhase, before.flashPhase) << "frame " << frame;
    }
    EXPECT_EQ(clock.headlineIndex, 0);
    // The tolerance leaves room for rounding built up over 3000 float additions.
    EXPECT_NEAR(clock.bannerScroll, -39.0f, 0.05f);  // 50 s at -0.78 units a second
}

TEST(ClockSpeed, ANonFiniteSpeedDoesNotStickInThePhases) {
    ClockState fresh;
    // One step from zero is the reference: a clock whose phases were restarted by a bad speed must
    // match it after its next normal step.
    AdvanceClocks(fresh, kDefaultSpeed);

    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        ClockState clock;
        RunFrames(clock, kDefaultSpeed, 100);
        AdvanceClocks(clock, bad);
        EXPECT_EQ(clock.frameCount, 101) << bad;
        EXPECT_EQ(clock.bannerScroll, 0.0f) << bad;
        EXPECT_EQ(clock.tickerScroll, 0.0f) << bad;
        EXPECT_EQ(clock.headlinePhase, 0.0f) << bad;
        EXPECT_EQ(clock.flashPhase, 0.0f) << bad;
        // Only the range is checked, since the index, unlike the phases, need not return to 0.
        EXPECT_GE(clock.headlineIndex, 0) << bad;
        EXPECT_LT(clock.headlineIndex, kHeadlineCount) << bad;

        AdvanceClocks(clock, kDefaultSpeed);
        EXPECT_EQ(clock.bannerScroll, fresh.bannerScroll) << bad;
        EXPECT_EQ(clock.tickerScroll, fresh.tickerScroll) << bad;
        EXPECT_EQ(clock.headlinePhase, fresh.headlinePhase) << bad;
        EXPECT_EQ(clock.flashPhase, fresh.flashPhase) << bad;
    }
}

}  // namespace
