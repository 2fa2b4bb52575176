// Frames from late in a long run look as they do in its first minutes: the static twinkles (no
// shift of the previous frame's noise matches this frame's) and no frame repeats the one before.
// Drawn by the test-only build ZanEBSFramesDone, whose clock starts at the frame count that
// ZANEBS_TEST_FRAMES_DONE names, with only the static left in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "animation/clock.h"
#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "plugin/parameter_layout.h"
#include "static_motion.h"

namespace {

// The static lies on a fixed 1920 x 1080 grid over the output; at this size one grid cell is one
// pixel, so static that slides instead of changing shows as a shifted copy.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
// A piece from the middle, away from the stripes; tall, so the per-line part of the static (one
// value per two rows) has many lines to average.
constexpr int kCrop = 128;
constexpr int kCropHeight = 256;
constexpr int kMaxShift = 8;
constexpr int kFrames = 45;  // the first static burst covers frames 41 to 45
constexpr int64_t kFramesPerHour = 60 * 60 * 60;
constexpr double kMostCorrelation = 0.1;

constexpr float kFailsafeStyle = 2.0f;  // no colour bars

struct LateCase {
    const char* name;
    int64_t framesDone;
};

TEST(LongRun, StaticTwinklesAndNoFrameRepeatsAtAnyHour) {
    ffhost::GLContext context;
    ASSERT_TRUE(context.Create()) << context.Error();
    ffhost::PluginLibrary plugin;
    ASSERT_TRUE(plugin.Load(std::string(ZANEBS_PLUGIN_DIR) + "/ZanEBSFramesDone.so"))
        << plugin.Error();
    ffhost::InputTexture input;
    ASSERT_TRUE(input.Create(16, 16));
    input.Fill(ffhost::Rgba8{0, 0, 0, 255});
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kWidth, kHeight));

    const LateCase cases[] = {
        {"hour 0", 0},
        {"hour 10", 10 * kFramesPerHour},
        {"hour 100", 100 * kFramesPerHour},
        {"hour 1000", 1000 * kFramesPerHour},
        {"across the wrap, where the time is largest", kTimeWrapFrames - kFrames / 2},
    };
    for (const LateCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(setenv("ZANEBS_TEST_FRAMES_DONE", std::to_string(c.framesDone).c_str(), 1), 0);
        ffhost::Instance instance(plugin);
        ASSERT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
        const ffgl::FFInstanceID h = instance.Handle();
        ASSERT_TRUE(plugin.SetParameterFloat(h, kParamAlertStyle, kFailsafeStyle).Succeeded());
        ASSERT_TRUE(plugin.SetParameterFloat(h, kParamGlitchAmount, 0.0f).Succeeded());
        ASSERT_TRUE(plugin.SetParameterFloat(h, kParamFlashSpeed, 0.0f).Succeeded());
        ASSERT_TRUE(plugin.SetParameterFloat(h, kParamIntensity, 1.0f).Succeeded());
        for (uint32_t show = kFirstShowSwitch; show <= kLastShowSwitch; ++show)
            ASSERT_TRUE(plugin.SetParameterFloat(h, show, 0.0f).Succeeded());

        std::vector<support::Crop> crops;
        for (int frame = 1; frame <= kFrames; ++frame) {
            const ffhost::CheckedAnswer drawn = instance.ProcessFrame(input, target);
            ASSERT_EQ(drawn.answer.Low(), ffgl::kSuccess);
            ASSERT_TRUE(drawn.violations.empty()) << ::testing::PrintToString(drawn.violations);
            crops.push_back(support::ReadMiddleCrop(target, kWidth, kHeight, kCrop, kCropHeight));
        }
        double worst = -1.0;
        for (int frame = 2; frame <= kFrames; ++frame) {
            const support::Crop& previous = crops[frame - 2];
            const support::Crop& current = crops[frame - 1];
            EXPECT_NE(previous.red, current.red) << "frame " << frame << " repeats the one before";
            // The steady static of the first frames and the burst of the last five.
            if (frame > 8 && frame < kFrames - 3) continue;
            const double correlation =
                support::BestShiftedCorrelation(previous, current, kMaxShift);
            worst = std::max(worst, correlation);
            EXPECT_LE(correlation, kMostCorrelation) << "frame " << frame;
        }
        std::printf("%-45s best correlation with the previous frame: %.3f\n", c.name, worst);
        EXPECT_TRUE(instance.Deinstantiate().violations.empty());
    }
    unsetenv("ZANEBS_TEST_FRAMES_DONE");
}

}  // namespace
