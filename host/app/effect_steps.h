// How our hosts bring the effect's clock to a time. The plug-in moves its clock 1/60 s per
// processed frame, so the frame at `seconds` is drawn by the step that reaches it: one step for
// the frame at 0 and one more for every 1/60 s after.
#pragma once

#include <cmath>

namespace ebs {

// The effect steps its clock 1/60 s per processed frame.
constexpr double kEffectFps = 60.0;

// The steps done once the frame at `seconds` is drawn. A little slack keeps 2 / 60 s at two
// steps past the first whatever the rounding of the time.
inline long EffectStepsAt(double seconds) {
    constexpr double kSlack = 1e-9;
    return 1 + static_cast<long>(std::floor(seconds * kEffectFps + kSlack));
}

}  // namespace ebs
