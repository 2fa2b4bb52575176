// How long one 1920 x 1080 frame takes on this machine's GL, printed for the record. Nothing is
// asserted about the time; the frames themselves must still be drawn.
#include <gtest/gtest.h>

#include <ostream>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"
#include "plugin_host.h"
#include "ffgl_host/gl.h"

namespace {

// Runs one parameterised test twice, first with the show switches at their defaults and then with
// them set to 0, so the gap between the two printed averages is roughly what the overlay costs.
// Each run starts its own host and instance, sets the switches, then draws warm-up and timed
// frames in one loop. A failed assertion ends that run before its time is printed.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr int kWarmUpFrames = 2;
constexpr int kTimedFrames = 10;

struct BenchmarkCase {
    const char* name;
    bool overlay;
};

// ctest lists each case by its name, not by its bytes.
void PrintTo(const BenchmarkCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameTime : public ::testing::TestWithParam<BenchmarkCase> {};

TEST_P(FrameTime, FullHdFrame) {
    support::PluginHost host;
    support::HostSetup setup;
    setup.width = kWidth;
    setup.height = kHeight;
    setup.fill = ffhost::Rgba8{90, 120, 150, 255};
    ASSERT_TRUE(host.Start(setup));
    ASSERT_FALSE(host.Instantiate().answer.Failed());
    if (!GetParam().overlay) {
        for (uint32_t i = kFirstShowSwitch; i <= kLastShowSwitch; ++i)
            ASSERT_TRUE(host.Set(i, 0.0f));
    }
    // The host's state checks would be timed too.
    host.instance->SetChecks(false);

    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    for (int frame = 0; frame < kWarmUpFrames + kTimedFrames; ++frame) {
        // Frames 0 and 1 are finished by now, so first-use work in them stays out of the average;
        // frames 2 to 11 are the ten timed.
        if (frame == kWarmUpFrames) start = Clock::now();
        ASSERT_EQ(host.Frame().answer.Low(), ffgl::kSuccess);
        // Waits until GL has completed the frame. Without it the clock could measure little more
        // than queuing commands, and warm-up work could spill into the timed frames.
        glFinish();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kTimedFrames;
    std::printf("[ frame time ] %s, %ux%u on %s: %.1f ms per frame\n", GetParam().name, kWidth,
                kHeight, host.context.Renderer().c_str(), ms);

    // The frames were drawn: opaque output.
    EXPECT_EQ(host.output.PixelAt(kWidth / 2, kHeight / 2).a, 255);
    EXPECT_EQ(host.output.PixelAt(0, 0).a, 255);
}

INSTANTIATE_TEST_SUITE_P(Passes, FrameTime,
                         ::testing::Values(BenchmarkCase{"both passes, defaults", true},
                                           BenchmarkCase{"processing pass only", false}),
                         [](const ::testing::TestParamInfo<BenchmarkCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so the
                             // printed names with their spaces cannot be used.
                             return info.param.overlay ? std::string("BothPasses")
                                                       : std::string("ProcessingOnly");
                         });

}  // namespace
