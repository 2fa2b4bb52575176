/*
 * Turns times in seconds, passed in by the caller, into whole steps or frames. Both clocks add
 * elapsed time to a fractional debt, hand out its whole part and carry the fraction to the next
 * call. Neither reads the time itself, so Start must set the reference before the first count.
 */
#include "effect_clock.h"

#include <algorithm>
#include <cmath>

namespace ebs {

namespace {
// Steps add up from elapsed seconds times 60; a step owed in full must not read as 0.99999.
constexpr double kRounding = 1e-6;
}  // namespace

void EffectClock::Start(double now) {
    last_ = now;
    owed_ = 0.0;
    windowSeconds_ = 0.0;
    windowSteps_ = 0;
    speed_ = 1.0;
}

void EffectClock::SetRunning(bool running, double now) {
    if (running == running_) return;
    if (running) {
        // Leaves the stopped time out of the next elapsed span, while owed_ keeps its fraction.
        last_ = now;
        windowSeconds_ = 0.0;
        windowSteps_ = 0;
    }
    running_ = running;
}

int EffectClock::StepsDue(double now) {
    if (!running_) return 0;
    const double elapsed = std::max(now - last_, 0.0);
    last_ = now;
    owed_ += elapsed * kStepsPerSecond;
    int steps = static_cast<int>(std::floor(owed_ + kRounding));
    // After a 0.1 s gap about 6 steps are owed: 3 are returned, all 6 leave the debt, and only the
    // fraction remains.
    if (steps > kMaxStepsPerFrame) {
        steps = kMaxStepsPerFrame;
        owed_ -= std::floor(owed_ + kRounding);
    } else {
        owed_ -= steps;
    }
    windowSeconds_ += elapsed;
    windowSteps_ += steps;
    runningSeconds_ += elapsed;
    steps_ += steps;
    if (windowSeconds_ >= kSpeedWindowSeconds) {
        speed_ = windowSteps_ / kStepsPerSecond / windowSeconds_;
        windowSeconds_ = 0.0;
        windowSteps_ = 0;
    }
    return steps;
}

void RecordingClock::Start(double now) {
    last_ = now;
    owed_ = 0.0;
    running_ = true;
}

void RecordingClock::SetRunning(bool running, double now) {
    if (running && !running_) last_ = now;
    running_ = running;
}

int RecordingClock::FramesDue(double now) {
    if (!running_) return 0;
    owed_ += std::max(now - last_, 0.0) * kFps;
    last_ = now;
    const int frames = static_cast<int>(std::floor(owed_ + kRounding));
    owed_ -= frames;
    return frames;
}

}  // namespace ebs
