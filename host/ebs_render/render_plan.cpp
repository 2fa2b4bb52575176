#include "render_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/values.h"

namespace ebs {

namespace {

constexpr int kDefaultFrames = 120;
// GIF delays are whole hundredths of a second, and players show 1/100 s as 1/10 s.
constexpr double kGifTicksPerSecond = 100.0;
constexpr int kGifMinTicks = 2;
constexpr double kGifDefaultFps = 25.0;
constexpr uint32_t kGifDefaultMaxWidth = 640;
// Frame times are compared with a little slack for rounding.
constexpr double kTimeSlack = 1e-9;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

// Whole numbers in full, others as %g does.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

bool FitsTheLimit(uint32_t width, uint32_t height, const std::string& path, std::string* error) {
    if (width <= kMaxSide && height <= kMaxSide) return true;
    *error = "the input \"" + path + "\" is " + SizeText(width, height) + "; give --size up to " +
             SizeText(kMaxSide, kMaxSide);
    return false;
}

FitMode FitOf(Options::Fit fit) {
    switch (fit) {
        case Options::Fit::kFill:
            return FitMode::kFill;
        case Options::Fit::kStretch:
            return FitMode::kStretch;
        default:
            return FitMode::kFit;
    }
}

// --size, else the input's own size; a GIF is kept to a sane width, and 4:2:0 and 4:2:2
// video gets even sides, scaled rather than padded.
void ChooseSize(const Options& options, const InputInfo& input, RenderPlan* plan) {
    uint32_t width = options.width != 0 ? options.width : input.width;
    uint32_t height = options.height != 0 ? options.height : input.height;
    const std::string& out = options.output;
    if (options.width == 0 && IsGifName(out) && width > kGifDefaultMaxWidth) {
        height = std::max<uint32_t>(
            1, static_cast<uint32_t>(std::lround(double(height) * kGifDefaultMaxWidth / width)));
        width = kGifDefaultMaxWidth;
        plan->notes.push_back("a GIF is rendered " + std::to_string(kGifDefaultMaxWidth) +
                              " wide unless --size says otherwise: " + SizeText(width, height));
    }
    if (NeedsEvenSize(out) && (width % 2 != 0 || height % 2 != 0)) {
        const uint32_t evenWidth = std::max(2u, width & ~1u);
        const uint32_t evenHeight = std::max(2u, height & ~1u);
        plan->notes.push_back(SizeText(width, height) + " became " +
                              SizeText(evenWidth, evenHeight) +
                              ": this video format needs even sides");
        width = evenWidth;
        height = evenHeight;
    }
    plan->width = width;
    plan->height = height;
}

bool PlanTiming(const Options& options, const InputInfo& input, RenderPlan* plan,
                std::string* error) {
    const bool isVideo = input.kind == InputInfo::Kind::kVideo;
    plan->fps = options.fps > 0.0 ? options.fps : kEffectFps;
    // A rate beyond what --fps takes is a container's guess, not the picture's.
    plan->clipRate = isVideo && options.fps <= 0.0 && input.video.fps > 0.0 &&
                     input.video.fps <= kMaxFps && !IsGifName(options.output);
    if (plan->clipRate) {
        plan->fps = input.video.fps;
        plan->notes.push_back("rate: the clip's own, " + Seconds(plan->fps) +
                              " fps; every frame of it processed once");
    }
    if (IsGifName(options.output)) {
        const double wanted = options.fps > 0.0 ? options.fps : kGifDefaultFps;
        plan->gifTicks =
            std::max(kGifMinTicks, static_cast<int>(std::lround(kGifTicksPerSecond / wanted)));
        plan->fps = kGifTicksPerSecond / plan->gifTicks;
        plan->notes.push_back("GIF at " + Seconds(plan->fps) + " fps (" +
                              std::to_string(plan->gifTicks) + "/100 s a frame" +
                              (options.fps > 0.0 && plan->fps != options.fps
                                   ? ", the nearest a GIF can carry to " + Seconds(options.fps)
                                   : "") +
                              ")");
    }
    plan->start = options.start;
    plan->spanSeconds = options.duration;
    // Counted in floating point and checked before any conversion, so no count wraps.
    const double durationFrames =
        options.duration > 0.0 ? std::max(1.0, std::ceil(options.duration * plan->fps - kTimeSlack))
                               : 0.0;
    if (durationFrames > double(kMaxFrames)) {
        *error = "--duration " + Number(options.duration) + " s is more than " +
                 std::to_string(kMaxFrames) + " frames at " + Seconds(plan->fps) + " fps";
        return false;
    }
    const int asked = options.frames > 0 ? options.frames : static_cast<int>(durationFrames);
    // A clip's length is known only at its end; its duration gives the estimate.
    const double clipSeconds = std::max(0.0, input.video.seconds - options.start);
    const double clipFrames = std::ceil(clipSeconds * plan->fps - kTimeSlack);
    plan->expectedFrames = asked > 0 ? asked
                           : isVideo ? static_cast<int>(std::min(clipFrames, double(kMaxFrames)))
                                     : kDefaultFrames;
    plan->frameLimit = asked > 0 ? asked : isVideo ? 0 : kDefaultFrames;
    return true;
}

bool PlanOutputs(const Options& options, const InputInfo& input, RenderPlan* plan,
                 std::string* error) {
    const std::string& out = options.output;
    plan->toVideo = !out.empty() && IsVideoName(out);
    plan->toFolder = !out.empty() && !plan->toVideo;
    plan->encode.crf = options.crf;
    plan->encode.preset = options.encoderPreset;
    if ((plan->encode.crf >= 0 || !plan->encode.preset.empty()) && !plan->toVideo) {
        *error = "--crf and --encoder-preset are for .mp4 and .webm outputs";
        return false;
    }
    if (plan->toVideo && !CheckEncoderSettings(out, plan->encode, error)) return false;
    const std::string& audio = input.video.audioCodec;
    if (input.kind != InputInfo::Kind::kVideo || audio.empty()) return true;
    if (options.noAudio) {
        plan->notes.push_back("audio: left out (--no-audio)");
    } else if (!plan->toVideo || !TakesAudio(out)) {
        plan->notes.push_back("audio: not kept; only .mp4, .webm and .mov carry it");
    } else {
        plan->encode.audioFrom = options.input;
        plan->encode.audioCodec = audio;
        plan->encode.audioStart = options.start;
        // As long as the picture that is rendered: what is asked, within what the clip holds.
        const double asked = plan->frameLimit > 0 ? plan->frameLimit / plan->fps : 0.0;
        const double clip = std::max(0.0, input.video.seconds - options.start);
        plan->encode.audioSeconds = asked > 0.0 && (clip <= 0.0 || asked < clip) ? asked : clip;
        plan->notes.push_back("audio: " + AudioPlan(out, audio));
    }
    return true;
}

}  // namespace

double RenderPlan::SecondsOf(int frame) const {
    return (frame - 1) / fps;
}

long RenderPlan::StepsAfter(int frame, long stepsDone) const {
    if (stepPerFrame) return stepsDone + 1;
    const long due = 1 + static_cast<long>(std::floor(SecondsOf(frame) * kEffectFps + kTimeSlack));
    if (repeatsAllowed && frame > 1 && due <= stepsDone) return stepsDone;
    return std::max(stepsDone + 1, due);
}

double RenderPlan::EffectSpeed() const {
    if (stepPerFrame || (fps > kEffectFps && !repeatsAllowed)) return fps / kEffectFps;
    return 1.0;
}

std::string RenderPlan::Shortfall(int delivered) const {
    const std::string ended = "warning: the input ended after frame " + std::to_string(delivered);
    if (!fromClip || delivered == 0) return "";
    if (frameLimit > 0 && delivered < frameLimit) {
        return ended + ", before the " + std::to_string(frameLimit) + " frames asked for";
    }
    // The declared length rounds to a frame either way.
    if (frameLimit == 0 && delivered + 1 < expectedFrames) {
        return ended + " of the " + std::to_string(expectedFrames) +
               " its length declares; it may be cut short or damaged";
    }
    return "";
}

bool PlanRender(const Options& options, const InputInfo& input, bool ramps, RenderPlan* plan,
                std::string* error) {
    *plan = RenderPlan{};
    const bool isVideo = input.kind == InputInfo::Kind::kVideo;
    plan->fit = FitOf(options.fit);
    if (isVideo) plan->notes = InputNotes(input.video);
    ChooseSize(options, input, plan);
    if (input.kind != InputInfo::Kind::kTestCard &&
        !FitsTheLimit(plan->width, plan->height, input.path, error)) {
        return false;
    }
    if (!isVideo && options.start > 0.0) {
        *error = "--start needs a video input";
        return false;
    }
    if (!PlanTiming(options, input, plan, error)) return false;
    if (isVideo && options.start >= input.video.seconds && input.video.seconds > 0.0) {
        *error = "--start " + Seconds(options.start) + " is past the end of \"" + input.path +
                 "\" (" + Seconds(input.video.seconds) + " s)";
        return false;
    }
    plan->stepPerFrame = options.stepPerFrame;
    plan->fromClip = isVideo;
    // A video's next picture needs a processed frame, so its effect runs fast instead.
    plan->repeatsAllowed = !isVideo && !ramps;
    return PlanOutputs(options, input, plan, error);
}

}  // namespace ebs
