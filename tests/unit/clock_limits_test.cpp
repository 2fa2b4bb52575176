// The clock past the limits a show ever reaches: the frame count at the end of its range, the
// effect time around its wraps over the whole range, and "Speed" values no host should send, held
// for many frames and then taken back. Built with UBSan in the debug configuration, so a signed
// overflow or an out-of-range conversion fails here too.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "animation/clock.h"

namespace {

constexpr float kDefaultSpeed = 0.3f;
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

void ExpectSameMotion(const ClockState& clock, const ClockState& reference, const char* what) {
    EXPECT_EQ(clock.bannerScroll, reference.bannerScroll) << what;
    EXPECT_EQ(clock.tickerScroll, reference.tickerScroll) << what;
    EXPECT_EQ(clock.headlineIndex, reference.headlineIndex) << what;
    EXPECT_EQ(clock.headlinePhase, reference.headlinePhase) << what;
    EXPECT_EQ(clock.burstTimer, reference.burstTimer) << what;
    EXPECT_EQ(clock.burstActive, reference.burstActive) << what;
    EXPECT_EQ(clock.flashPhase, reference.flashPhase) << what;
}

void ExpectInRange(const ClockState& clock, const ClockStep& step, const char* what) {
    EXPECT_TRUE(step.effectTime >= 0.0f && step.effectTime < kTimeWrap) << what;
    EXPECT_TRUE(step.burstNow == 0.0f || step.burstNow == 1.0f) << what;
    EXPECT_TRUE(clock.bannerScroll >= 0.0f && clock.bannerScroll <= kBannerScrollLimit) << what;
    EXPECT_TRUE(clock.tickerScroll >= 0.0f && clock.tickerScroll <= kTickerScrollLimit) << what;
    EXPECT_TRUE(clock.headlinePhase >= 0.0f && clock.headlinePhase <= 1.0f) << what;
    EXPECT_TRUE(clock.flashPhase >= 0.0f && clock.flashPhase <= kFullTurn) << what;
    EXPECT_TRUE(clock.headlineIndex >= 0 && clock.headlineIndex < kHeadlineCount) << what;
}

// Across the end of the count the motion is exactly that of a clock whose count never got near
// it: the bursts and every phase carry on, only the effect time starts over.
TEST(ClockLimits, CountingPastTheLastFrameChangesNothingButTheEffectTime) {
    ClockState late;
    late.frameCount = kMaxCount - 100;
    ClockState early;
    std::vector<int32_t> counts;
    for (int frame = 1; frame <= 300; ++frame) {
        const ClockStep a = AdvanceClocks(late, kDefaultSpeed);
        const ClockStep b = AdvanceClocks(early, kDefaultSpeed);
        ASSERT_EQ(a.burstNow, b.burstNow) << "frame " << frame;
        ExpectInRange(late, a, "past the last frame");
        counts.push_back(late.frameCount);
    }
    ExpectSameMotion(late, early, "300 frames across the end of the count");
    EXPECT_EQ(counts[99], kMaxCount);
    EXPECT_EQ(counts[100], 1);
    EXPECT_EQ(counts.back(), 200);
}

// effectTime over the whole range of the count, a few frames either side of every wrap point of
// 6,000,000 frames and of the end of the count: always in [0, 100000), rising between wraps and
// falling only where a wrap is.
TEST(ClockLimits, EffectTimeStaysInRangeOverTheWholeCount) {
    constexpr int32_t kWrapFrames = 6000000;
    std::vector<int32_t> starts;
    for (int64_t wrap = kWrapFrames; wrap < kMaxCount; wrap += kWrapFrames)
        starts.push_back(static_cast<int32_t>(wrap - 50));
    starts.push_back(kMaxCount - 50);
    for (int32_t start : starts) {
        ClockState clock;
        clock.frameCount = start;
        float previous = -1.0f;
        int falls = 0;
        for (int i = 0; i < 100; ++i) {
            const ClockStep step = AdvanceClocks(clock, kDefaultSpeed);
            ASSERT_TRUE(step.effectTime >= 0.0f && step.effectTime < kTimeWrap)
                << "frame " << clock.frameCount << ": " << step.effectTime;
            if (step.effectTime < previous) ++falls;
            previous = step.effectTime;
        }
        // One wrap in each window; the window at the end of the count also has the restart.
        EXPECT_LE(falls, 2) << "from frame " << start;
        EXPECT_GE(falls, start == kMaxCount - 50 ? 1 : 0) << "from frame " << start;
    }
}

struct SpeedCase {
    const char* name;
    float speed;
};

// A speed no step can carry a phase back from: each frame restarts what it broke, the count and
// the bursts go on untouched, and once "Speed" is sane again the phases run exactly as a fresh
// clock's do.
TEST(ClockLimits, SpeedsBeyondReachRecoverOnceTakenBack) {
    const SpeedCase cases[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
        {"+inf", std::numeric_limits<float>::infinity()},
        {"-inf", -std::numeric_limits<float>::infinity()},
        {"FLT_MAX", FLT_MAX},
        {"1e30", 1e30f},
        {"1e8", 1e8f},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClockState clock;
        ClockState bursts;  // the same frames at a sane speed, for the burst pattern
        for (int frame = 1; frame <= 70; ++frame) {
            const float speed = frame > 10 ? c.speed : kDefaultSpeed;
            const ClockStep step = AdvanceClocks(clock, speed);
            ASSERT_EQ(step.burstNow, AdvanceClocks(bursts, kDefaultSpeed).burstNow)
                << "frame " << frame;
            ExpectInRange(clock, step, "while held");
        }
        EXPECT_EQ(clock.frameCount, 70);

        // Every phase restarted on the last frame it was held.
        EXPECT_EQ(clock.bannerScroll, 0.0f);
        EXPECT_EQ(clock.tickerScroll, 0.0f);
        EXPECT_EQ(clock.headlinePhase, 0.0f);
        EXPECT_EQ(clock.flashPhase, 0.0f);

        ClockState fresh;
        fresh.headlineIndex = clock.headlineIndex;
        fresh.burstTimer = clock.burstTimer;
        fresh.burstActive = clock.burstActive;
        for (int frame = 0; frame < 500; ++frame) {
            AdvanceClocks(clock, kDefaultSpeed);
            AdvanceClocks(fresh, kDefaultSpeed);
        }
        ExpectSameMotion(clock, fresh, "500 sane frames after the restart");
    }
}

}  // namespace
