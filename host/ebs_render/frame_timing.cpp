#include "frame_timing.h"

#include <algorithm>
#include <cmath>

#include "app/effect_steps.h"

namespace ebs {

namespace {

// Times are compared with a little slack for rounding, so that a time exactly between two ticks
// or steps goes up, as the exact arithmetic of timestamps takes it.
constexpr double kSlack = 1e-9;
// A frame is followed by a gap when the next one comes later than this many of its durations.
constexpr double kGapFactor = 1.5;

long Nearest(double value) {
    return static_cast<long>(std::floor(value + 0.5 + kSlack));
}

}  // namespace

long EffectStepsAtTime(double sinceFirst) {
    return 1 + std::max(0L, Nearest(sinceFirst * kEffectFps));
}

long FrameGrid::TickOf(double seconds) const {
    return Nearest((seconds - origin_) * fps_);
}

long FrameGrid::Show(long untilTick) {
    const long shown = std::max(0L, untilTick - next_);
    if (shown == 0) ++dropped_;
    repeated_ += std::max(0L, shown - 1);
    next_ += shown;
    return shown;
}

long FrameGrid::Add(double seconds) {
    const bool held = holding_;
    holding_ = true;
    return held ? Show(TickOf(seconds)) : 0;
}

long FrameGrid::End(double endSeconds) {
    if (!holding_) return 0;
    holding_ = false;
    return Show(std::max(TickOf(endSeconds), next_ == 0 ? 1L : 0L));
}

double TimeGaps::Add(double seconds, double duration) {
    const double previous = last_;
    const double lasted = lasting_;
    last_ = seconds;
    if (previous < 0.0) {
        lasting_ = duration > 0.0 ? duration : nominal_;
        return 0.0;
    }
    const double interval = seconds - previous;
    const bool gap = interval > kGapFactor * lasted;
    // A frame whose stream gives no duration is taken to last as long as the last interval that
    // was no gap, and never less than the clip's rate gives: a jittered or changing rate is no gap.
    if (!gap) regular_ = interval;
    lasting_ = duration > 0.0 ? duration : std::max(nominal_, regular_);
    if (!gap) return 0.0;
    if (count_++ == 0) first_ = previous + lasted;
    held_ += interval - lasted;
    return interval - lasted;
}

}  // namespace ebs
