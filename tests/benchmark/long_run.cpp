// ebs-long-run: runs one instance of the plug-in for many hours of frames (1 x 1, overlay off,
// as fast as the GL goes) and, at each checkpoint hour, looks at a window of frames at 1920 x
// 1080: the Time uniform the plug-in sets (read by the GL census's record mode), so the step of
// the effect time per frame, and the static (best correlation of each frame's noise with the
// previous frame's, over shifts of up to 8 pixels; repeated frames). Prints one line per
// checkpoint; nothing is asserted.
//
// Usage: ebs-long-run [--plugin PATH] [--hours H] [--window FRAMES]
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation/clock.h"
#include "ffgl_host/ffgl_host.h"
#include "census/gl_record.h"
#include "ffgl_host/gl.h"
#include "app/plugin_path.h"
#include "plugin/parameter_layout.h"
#include "static_motion.h"

namespace {

constexpr int64_t kFramesPerHour = 60 * 60 * 60;
constexpr uint32_t kWideWidth = 1920;  // the static's own grid: one cell per pixel
constexpr uint32_t kWideHeight = 1080;
constexpr int kCrop = 128;
// Tall, so the per-line part of the static (one value per two rows) has many lines to average.
constexpr int kCropHeight = 512;
constexpr int kMaxShift = 8;
constexpr int kSyncEvery = 4096;  // frames queued before waiting for the GL
constexpr double kStep = 1.0 / 60.0;

struct Options {
    std::string plugin;
    double hours = 100.0;
    int window = 240;
};

bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--plugin" && hasValue) {
            options->plugin = argv[++i];
        } else if (arg == "--hours" && hasValue) {
            options->hours = std::atof(argv[++i]);
        } else if (arg == "--window" && hasValue) {
            options->window = std::max(2, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: ebs-long-run [--plugin PATH] [--hours H] [--window N]\n");
            return false;
        }
    }
    options->plugin = ebs::FindPlugin(options->plugin);
    return options->hours > 0.0;
}

// The Time uniform of the processing draw in the recorded lines of one frame.
bool RecordedTime(const std::string& lines, float* time) {
    const size_t at = lines.find(" Time=");
    if (at == std::string::npos) return false;
    const uint32_t bits = static_cast<uint32_t>(std::strtoul(lines.c_str() + at + 6, nullptr, 16));
    std::memcpy(time, &bits, sizeof *time);
    return true;
}

class LongRun {
  public:
    explicit LongRun(const Options& options) : options_(options) {}

    int Run() {
        if (!ffhost::census::StartRecording()) {
            std::fprintf(stderr, "ebs-long-run: the GL census cannot hook the GL functions\n");
            return 1;
        }
        if (!context_.Create()) {
            std::fprintf(stderr, "ebs-long-run: %s\n", context_.Error().c_str());
            return 1;
        }
        if (!plugin_.Load(options_.plugin)) {
            std::fprintf(stderr, "ebs-long-run: %s\n", plugin_.Error().c_str());
            return 1;
        }
        if (!tinyInput_.Create(1, 1) || !tiny_.Create(1, 1) ||
            !wide_.Create(kWideWidth, kWideHeight))
            return 1;
        tinyInput_.Fill(ffhost::Rgba8{0, 0, 0, 255});
        ffhost::Instance instance(plugin_);
        if (instance.Instantiate(1, 1).answer.Failed()) {
            std::fprintf(stderr, "ebs-long-run: instantiation failed\n");
            return 1;
        }
        instance.SetChecks(false);
        // Only the static, the stripes and the interlace: the terms the effect time drives in the
        // processing pass, with nothing drawn over them.
        const ffgl::FFInstanceID h = instance.Handle();
        plugin_.SetParameterFloat(h, kParamAlertStyle, 2.0f);
        plugin_.SetParameterFloat(h, kParamGlitchAmount, 0.0f);
        plugin_.SetParameterFloat(h, kParamFlashSpeed, 0.0f);
        plugin_.SetParameterFloat(h, kParamIntensity, 1.0f);
        for (uint32_t show = kFirstShowSwitch; show <= kLastShowSwitch; ++show)
            plugin_.SetParameterFloat(h, show, 0.0f);

        std::printf("%s: %d frames at 1920 x 1080 at each checkpoint, 1 x 1 between\n",
                    options_.plugin.c_str(), options_.window);
        std::printf("%8s %12s %11s %11s %11s %6s %6s %8s %8s\n", "hour", "frame", "time (s)",
                    "step min", "step max", "wraps", "off", "corr", "repeats");
        const int64_t total = static_cast<int64_t>(options_.hours * kFramesPerHour);
        // Hours; the second window takes in the first wrap of the effect time.
        const double firstWrap =
            double(kTimeWrapFrames - options_.window / 2) / double(kFramesPerHour);
        const std::vector<double> checkpoints = {0.0,  firstWrap, 1.0,   10.0,  24.0,
                                                 50.0, 77.7,      100.0, 1000.0};
        int64_t frame = 0;
        const auto started = std::chrono::steady_clock::now();
        int64_t tinyFrames = 0;
        for (double hour : checkpoints) {
            const int64_t at = static_cast<int64_t>(hour * kFramesPerHour);
            if (at > total) break;
            for (; frame < at; ++frame, ++tinyFrames) {
                plugin_.ProcessOpenGL(h, Record(tiny_));
                if (frame % kSyncEvery == 0) glFinish();
            }
            frame += Window(h, hour, frame);
        }
        glFinish();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%" PRId64 " frames in %.0f s (%.1f us a frame at 1 x 1)\n", frame, seconds,
                    1e6 * seconds / static_cast<double>(std::max<int64_t>(tinyFrames, 1)));
        return 0;
    }

  private:
    ffgl::ProcessOpenGLStruct* Record(const ffhost::RenderTarget& target) {
        record_.Clear().SetHostFramebuffer(target.Framebuffer()).AddInput(tinyInput_);
        target.Bind();
        return record_.Record();
    }

    // One checkpoint: the window's frames at full size. Answers the frames it processed.
    int Window(ffgl::FFInstanceID h, double hour, int64_t firstFrame) {
        double smallest = 1.0;
        double largest = 0.0;
        int wraps = 0;
        int offStep = 0;  // steps more than 0.5 % from 1/60 s, wraps aside
        int repeats = 0;
        double worst = -1.0;
        float previousTime = 0.0f;
        float firstTime = 0.0f;
        support::Crop previousCrop;
        for (int i = 0; i < options_.window; ++i) {
            ffhost::census::ClearRecordedDraws();
            ffhost::census::CaptureDraws(true);
            plugin_.ProcessOpenGL(h, Record(wide_));
            ffhost::census::CaptureDraws(false);
            float time = 0.0f;
            if (!RecordedTime(ffhost::census::RecordedDraws(), &time)) time = NAN;
            support::Crop crop =
                support::ReadMiddleCrop(wide_, kWideWidth, kWideHeight, kCrop, kCropHeight);
            if (i == 0) firstTime = time;
            if (i > 0) {
                const double step = double(time) - double(previousTime);
                if (step < 0.0) {
                    ++wraps;
                } else {
                    smallest = std::min(smallest, step);
                    largest = std::max(largest, step);
                    if (std::fabs(step - kStep) > kStep * 0.005) ++offStep;
                }
                if (crop.red == previousCrop.red) ++repeats;
                worst =
                    std::max(worst, support::BestShiftedCorrelation(previousCrop, crop, kMaxShift));
            }
            previousTime = time;
            previousCrop = std::move(crop);
        }
        std::printf("%8.1f %12" PRId64 " %11.3f %8.3f ms %8.3f ms %6d %6d %8.3f %8d\n", hour,
                    firstFrame + 1, double(firstTime), smallest * 1000.0, largest * 1000.0, wraps,
                    offStep, worst, repeats);
        std::fflush(stdout);
        return options_.window;
    }

    Options options_;
    ffhost::GLContext context_;  // first, so it goes last
    ffhost::PluginLibrary plugin_;
    ffhost::InputTexture tinyInput_;
    ffhost::RenderTarget tiny_;
    ffhost::RenderTarget wide_;
    ffhost::FrameRecord record_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return 2;
    return LongRun(options).Run();
}
