// The clock past the limits a show ever reaches: the frame count across its wrap, the effect
// time over days of frames, and "Speed" values no host should send, held
// for many frames and then taken back. Built with UBSan in the debug configuration, so a signed
// overflow or an out-of-range conversion fails here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <limits>
#include <vector>

#include "animation/clock.h"

namespace {

constexpr float kDefaultSpeed = 0.3f;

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
    EXPECT_TRUE(step.effectTime >= 0.0f && step.effectTime < kTimeWrapFrames / 60.0f) << what;
    EXPECT_TRUE(step.burstNow == 0.0f || step.burstNow == 1.0f) << what;
    EXPECT_TRUE(clock.bannerScroll >= 0.0f && clock.bannerScroll <= kBannerScrollLimit) << what;
    EXPECT_TRUE(clock.tickerScroll >= 0.0f && clock.tickerScroll <= kTickerScrollLimit) << what;
    EXPECT_TRUE(clock.headlinePhase >= 0.0f && clock.headlinePhase <= 1.0f) << what;
    EXPECT_TRUE(clock.flashPhase >= 0.0f && clock.flashPhase <= kFullTurn) << what;
    EXPECT_TRUE(clock.headlineIndex >= 0 && clock.headlineIndex < kHeadlineCount) << what;
}

// Across the wrap of the count the motion is exactly that of a clock whose count never got near
// it: the bursts and every phase carry on, only the effect time starts over.
TEST(ClockLimits, TheWrapChangesNothingButTheEffectTime) {
    ClockState late;
    late.frameCount = kTimeWrapFrames - 100;
    ClockState early;
    std::vector<int32_t> counts;
    for (int frame = 1; frame <= 300; ++frame) {
        const ClockStep a = AdvanceClocks(late, kDefaultSpeed);
        const ClockStep b = AdvanceClocks(early, kDefaultSpeed);
        ASSERT_EQ(a.burstNow, b.burstNow) << "frame " << frame;
        ExpectInRange(late, a, "across the wrap");
        counts.push_back(late.frameCount);
    }
    ExpectSameMotion(late, early, "300 frames across the wrap");
    EXPECT_EQ(counts[98], kTimeWrapFrames - 1);
    EXPECT_EQ(counts[99], 0);
    EXPECT_EQ(counts.back(), 200);
}

// A step of the effect time is 1/60 s to within this, as in the first half hour of a run.
constexpr double kStepTolerance = 0.005;
constexpr double kStep = 1.0 / 60.0;
constexpr int64_t kFramesPerHour = 60 * 60 * 60;

// What a frame's effect time was before it started over: the quotient reduced at 100000 s.
float EffectTimeWithoutWrap(int64_t frame) {
    return std::fmod(static_cast<float>(frame) / 60.0f, 100000.0f);
}

// 2^25 frames (155 hours): every step is 1/60 s within 0.5 %, except on a wrap frame, which comes
// every kTimeWrapFrames frames and is exactly 0; until the first one every frame's time is what it
// always was, bit for bit, so the frames of a run's first 33 minutes stay as they were.
TEST(ClockLimits, EffectTimeStepsBySixtiethsOverTwoToTheTwentyFiveFrames) {
    constexpr int64_t kFrames = int64_t{1} << 25;
    ClockState clock;
    float previous = 0.0f;
    int64_t wraps = 0;
    int64_t changedBeforeTheWrap = 0;
    double smallest = 1.0;
    double largest = 0.0;
    for (int64_t frame = 1; frame <= kFrames; ++frame) {
        const float time = AdvanceClocks(clock, kDefaultSpeed).effectTime;
        if (frame < kTimeWrapFrames && time != EffectTimeWithoutWrap(frame)) ++changedBeforeTheWrap;
        if (frame % kTimeWrapFrames == 0) {
            ASSERT_EQ(time, 0.0f) << "frame " << frame;
            ++wraps;
        } else {
            const double step = static_cast<double>(time) - static_cast<double>(previous);
            smallest = std::min(smallest, step);
            largest = std::max(largest, step);
            if (std::fabs(step - kStep) > kStep * kStepTolerance)
                FAIL() << "frame " << frame << ": step " << step * 1000.0 << " ms";
        }
        ASSERT_LT(time, static_cast<float>(kTimeWrapFrames) / 60.0f);
        previous = time;
    }
    EXPECT_EQ(changedBeforeTheWrap, 0);
    EXPECT_EQ(wraps, kFrames / kTimeWrapFrames);
    std::printf("effect time steps over 2^25 frames: %.4f to %.4f ms, %lld wraps\n",
                smallest * 1000.0, largest * 1000.0, static_cast<long long>(wraps));
}

// Any hour of a run steps as the first one does.
TEST(ClockLimits, EffectTimeStepsBySixtiethsAtAnyHour) {
    for (int64_t hour : {0, 10, 24, 100, 1000, 10000}) {
        SCOPED_TRACE("hour " + std::to_string(hour));
        ClockState clock;
        SkipFrames(clock, hour * kFramesPerHour);
        float previous = AdvanceClocks(clock, kDefaultSpeed).effectTime;
        int wraps = 0;
        for (int frame = 0; frame < 2 * kTimeWrapFrames; ++frame) {
            const float time = AdvanceClocks(clock, kDefaultSpeed).effectTime;
            if (clock.frameCount == 0) {
                ++wraps;
            } else {
                const double step = static_cast<double>(time) - static_cast<double>(previous);
                ASSERT_NEAR(step, kStep, kStep * kStepTolerance) << "frame " << frame;
            }
            previous = time;
        }
        EXPECT_EQ(wraps, 2);
    }
}

// The terms of both passes that read the effect time: what each does across the wrap frame,
// against its advance on any other frame. Each sinusoid runs off its rate in radians a second; the
// seal's twelve rays look the same after a twelfth of a turn; the stripes move 2.5 periods a
// second.
TEST(ClockLimits, TimeDrivenTermsJumpByAFifthOfAFrameAtTheWrap) {
    struct Term {
        const char* name;
        double cyclesPerSecond;
        double allowed;  // of the term's advance on a normal frame
    };
    constexpr double kTurn = 6.283185307179586;
    const Term terms[] = {
        {"blink of the marks", 6.0 / kTurn, 0.21}, {"border pulse", 3.0 / kTurn, 0.21},
        {"strobe time term", 2.0 / kTurn, 0.21},   {"seal pulse", 0.8 / kTurn, 0.21},
        {"seal rays", 0.3 * 12.0 / kTurn, 0.21},   {"stripes", 0.1 / 0.04, 0.01},
    };
    ClockState clock;
    clock.frameCount = kTimeWrapFrames - 2;
    const double before = AdvanceClocks(clock, kDefaultSpeed).effectTime;
    const double wrapped = AdvanceClocks(clock, kDefaultSpeed).effectTime;
    ASSERT_EQ(wrapped, 0.0);
    for (const Term& term : terms) {
        SCOPED_TRACE(term.name);
        const double normal = term.cyclesPerSecond * kStep;
        double advance = (wrapped - before) * term.cyclesPerSecond;
        advance -= std::floor(advance);
        EXPECT_NEAR(advance, normal, normal * term.allowed);
        std::printf("%-20s advances %.5f cycles on the wrap frame, %.5f on others\n", term.name,
                    advance, normal);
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
