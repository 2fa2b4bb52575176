// The effect's own clock: one fixed step of 1/60 s per processed frame, whatever the host's
// frame rate. Pure arithmetic in single precision; no GL.
#pragma once

#include <cstdint>

#include "animation/turn.h"

constexpr float kClockStep = 0.016666668f;  // 1/60 s as a 32-bit float
constexpr float kFramesPerSecond = 60.0f;
// The frame count, and with it the effect time, starts over every kTimeWrapFrames frames
// (118752, 1979.2 s): 63 spans of 10 pi s, in which every sinusoid of the effect time runs whole
// cycles, rounded to whole 0.4 s stripe periods. Why there: clock.cpp.
constexpr double kTimeTermsCommonPeriod = 10.0 * 3.14159265358979323846;  // seconds
constexpr int32_t kTimeTermsPeriodsPerWrap = 63;
constexpr int32_t kStripePeriodFrames = 24;  // 0.4 s
constexpr int32_t kTimeWrapFrames =
    static_cast<int32_t>(kTimeTermsCommonPeriod * kTimeTermsPeriodsPerWrap * kFramesPerSecond /
                             kStripePeriodFrames +
                         0.5) *
    kStripePeriodFrames;
constexpr float kBannerScrollLimit = 4.0f;
constexpr float kTickerScrollLimit = 8.0f;
constexpr float kBurstPeriod = 0.6666667f;
constexpr float kBurstLength = 0.07f;
constexpr int32_t kHeadlineCount = 8;

// Declared in this order; every member starts at zero.
struct ClockState {
    int32_t frameCount = 0;  // frames processed since the last wrap
    float bannerScroll = 0.0f;
    float tickerScroll = 0.0f;
    int32_t headlineIndex = 0;
    float headlinePhase = 0.0f;
    float burstTimer = 0.0f;
    bool burstActive = false;
    float flashPhase = 0.0f;
};

// What one step yields for the current frame and does not store.
struct ClockStep {
    float effectTime = 0.0f;  // seconds, 0 up to (not including) kTimeWrapFrames / 60
    float burstNow = 0.0f;    // 1 while the frame belongs to a static burst, else 0
};

// Steps every member of the clock once, with the "Speed" value as it is now.
ClockStep AdvanceClocks(ClockState& clock, float speed);

// The frame count of a clock after this many processed frames, so tests can look at any hour of
// a run without stepping through it. The effect itself never calls it.
void SkipFrames(ClockState& clock, int64_t frames);
