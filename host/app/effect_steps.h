// How our hosts bring the effect's clock to a time. The plug-in moves its clock 1/60 s per
// processed frame, so the frame at `seconds` is drawn by the step that reaches it: one step for
// the frame at 0 and one more for every 1/60 s after.
#pragma once

#include <cmath>
#include <cstdint>

namespace ebs {

// The effect steps its clock 1/60 s per processed frame.
constexpr double kEffectFps = 60.0;

// The steps done once the frame at `seconds` is drawn. A little slack keeps 2 / 60 s at two
// steps past the first whatever the rounding of the time.
inline long EffectStepsAt(double seconds) {
    constexpr double kSlack = 1e-9;
    return 1 + static_cast<long>(std::floor(seconds * kEffectFps + kSlack));
}

// Hosts hand plug-ins textures larger than the picture; our hosts pad theirs to a multiple of 64,
// so the plug-in's use of the hardware size is exercised on every run, and every host of ours
// hands the same textures and gets the same pictures.
constexpr uint32_t kTextureAlignment = 64;

// Steps taken only to move the clock (those before a slice's first frame, a seek's) are drawn at
// the smallest size a host can ask, with "Intensity" held at 0: the overlay is then skipped, which
// is most of a frame's cost on a software rasteriser, and neither it nor "Intensity" moves the
// clock or leaves anything behind.
constexpr uint32_t kStepSide = 1;
constexpr const char* kStepHeldParameter = "Intensity";

}  // namespace ebs
