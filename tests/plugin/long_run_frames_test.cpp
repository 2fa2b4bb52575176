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

enum Param : uint32_t {
    kAlertStyle = 0,
    kGlitchAmount = 1,
    kFlashSpeed = 2,
    kIntensity = 4,
    kShowBanner = 5,
    kShowBorder = 9,
};
constexpr float kFailsafeStyle = 2.0f;  // no colour bars

using Crop = std::vector<float>;  // red channel, kCrop x kCropHeight

Crop ReadCrop(const ffhost::RenderTarget& target) {
    std::vector<uint8_t> rgba(size_t{kCrop} * kCropHeight * 4);
    target.Bind();
    glReadPixels((kWidth - kCrop) / 2, (kHeight - kCropHeight) / 2, kCrop, kCropHeight, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba.data());
    ffhost::RenderTarget::Unbind();
    Crop red(size_t{kCrop} * kCropHeight);
    for (size_t i = 0; i < red.size(); ++i)
        red[i] = rgba[i * 4];
    return red;
}

// The largest normalised correlation of this frame with the previous one shifted by up to
// kMaxShift pixels either way, over the part of the crop every shift covers.
double BestCorrelation(const Crop& previous, const Crop& current) {
    const int inner = kCrop - 2 * kMaxShift;
    const int innerRows = kCropHeight - 2 * kMaxShift;
    double best = -1.0;
    for (int dy = -kMaxShift; dy <= kMaxShift; ++dy) {
        for (int dx = -kMaxShift; dx <= kMaxShift; ++dx) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = kMaxShift; y < kMaxShift + innerRows; ++y) {
                for (int x = kMaxShift; x < kMaxShift + inner; ++x) {
                    const double a = current[size_t(y) * kCrop + x];
                    const double b = previous[size_t(y + dy) * kCrop + (x + dx)];
                    sa += a;
                    sb += b;
                    saa += a * a;
                    sbb += b * b;
                    sab += a * b;
                }
            }
            const double n = double(inner) * innerRows;
            const double cov = sab / n - (sa / n) * (sb / n);
            const double va = saa / n - (sa / n) * (sa / n);
            const double vb = sbb / n - (sb / n) * (sb / n);
            if (va <= 0.0 || vb <= 0.0) return 1.0;  // a flat crop: no static at all
            best = std::max(best, cov / std::sqrt(va * vb));
        }
    }
    return best;
}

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
        ASSERT_TRUE(plugin.SetParameterFloat(h, kAlertStyle, kFailsafeStyle).Succeeded());
        ASSERT_TRUE(plugin.SetParameterFloat(h, kGlitchAmount, 0.0f).Succeeded());
        ASSERT_TRUE(plugin.SetParameterFloat(h, kFlashSpeed, 0.0f).Succeeded());
        ASSERT_TRUE(plugin.SetParameterFloat(h, kIntensity, 1.0f).Succeeded());
        for (uint32_t show = kShowBanner; show <= kShowBorder; ++show)
            ASSERT_TRUE(plugin.SetParameterFloat(h, show, 0.0f).Succeeded());

        std::vector<Crop> crops;
        for (int frame = 1; frame <= kFrames; ++frame) {
            const ffhost::CheckedAnswer drawn = instance.ProcessFrame(input, target);
            ASSERT_EQ(drawn.answer.Low(), ffgl::kSuccess);
            ASSERT_TRUE(drawn.violations.empty()) << ::testing::PrintToString(drawn.violations);
            crops.push_back(ReadCrop(target));
        }
        double worst = -1.0;
        for (int frame = 2; frame <= kFrames; ++frame) {
            const Crop& previous = crops[frame - 2];
            const Crop& current = crops[frame - 1];
            EXPECT_NE(previous, current) << "frame " << frame << " repeats the one before";
            // The steady static of the first frames and the burst of the last five.
            if (frame > 8 && frame < kFrames - 3) continue;
            const double correlation = BestCorrelation(previous, current);
            worst = std::max(worst, correlation);
            EXPECT_LE(correlation, kMostCorrelation) << "frame " << frame;
        }
        std::printf("%-45s best correlation with the previous frame: %.3f\n", c.name, worst);
        EXPECT_TRUE(instance.Deinstantiate().violations.empty());
    }
    unsetenv("ZANEBS_TEST_FRAMES_DONE");
}

}  // namespace
