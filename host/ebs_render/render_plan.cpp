/*
 * Settles everything about a run before any work starts: PlanRender fills a RenderPlan from the
 * options and the input's description, or stops with a message at the first thing it cannot
 * honour. The planning steps run in a fixed order, size, timing, outputs, then slice, because each
 * reads fields the earlier ones left in the plan, such as frameLimit and encode. The RenderPlan
 * methods then work from the finished plan alone: where reading starts, how many effect steps
 * stand behind each output frame, and, once the last frame's number is known, what the clip failed
 * to deliver.
 */
#include "render_plan.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/values.h"

namespace ebs {

namespace {

constexpr int kDefaultFrames = 120;
// GIF delays are whole hundredths of a second, and players show 1/100 s as 1/10 s.
constexpr double kGifTicksPerSecond = 100.0;
// Caps a GIF at 100 / 2 = 50 fps, however high --fps is.
constexpr int kGifMinTicks = 2;
// Exactly 4 ticks a frame, so the default needs no rounding.
constexpr double kGifDefaultFps = 25.0;
constexpr uint32_t kGifDefaultMaxWidth = 640;
// The one output name that is a single frame rather than a folder of them.
constexpr const char* kPictureExtension = ".png";
// Frame times are compared with a little slack for rounding.
constexpr double kTimeSlack = 1e-9;
constexpr const char* kMovExtension = ".mov";
// How far before a slice's first frame on a grid reading starts.
constexpr double kSliceSeekMarginSeconds = 1.0;

bool IsMovName(const std::string& out) {
    return HasExtension(out, kMovExtension);
}

// A time in a clip, to the hundredth of a second.
std::string Moment(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Looks at the size ChooseSize settled on rather than the input's own, so a large input can pass
// once a GIF's width cap or --size has brought it down.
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
    // Zero in options means not given. The later tests on options.width keep a size the user chose
    // from being scaled to the GIF width.
    uint32_t width = options.width != 0 ? options.width : input.width;
    uint32_t height = options.height != 0 ? options.height : input.height;
    const std::string& out = options.output;
    if (options.width == 0 && IsGifName(out) && width > kGifDefaultMaxWidth) {
        // The height has to be worked out before width is overwritten, as it needs the old ratio:
        // 1920x1080 gives 1080 * 640 / 1920 = 360. A very flat input, say 4000x2, would round to
        // 0, so 1 is the least.
        height = std::max<uint32_t>(
            1, static_cast<uint32_t>(std::lround(double(height) * kGifDefaultMaxWidth / width)));
        width = kGifDefaultMaxWidth;
        plan->notes.push_back("a GIF is rendered " + std::to_string(kGifDefaultMaxWidth) +
                              " wide unless --size says otherwise: " + SizeText(width, height));
    }
    if (NeedsEvenSize(out) && (width % 2 != 0 || height % 2 != 0)) {
        // Clearing the lowest bit rounds an odd side down, 1281 to 1280. A side of 1 would become
        // 0, so it is raised to 2 instead.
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

// Settles fps first and the frame counts after it, since every count is a length in seconds
// multiplied by the final rate.
bool PlanTiming(const Options& options, const InputInfo& input, RenderPlan* plan,
                std::string* error) {
    const bool isVideo = input.kind == InputInfo::Kind::kVideo;
    const std::string& out = options.output;
    const bool keepsTimes = IsVideoName(out) && !IsGifName(out);
    if (options.fpsSource && (!isVideo || !keepsTimes)) {
        *error = !isVideo ? "--fps source needs a video input: it keeps each of its frames' times"
                          : "--fps source keeps each frame's own time, which only .mp4, .webm "
                            "and .mov outputs carry; PNG folders and GIFs take one rate";
        return false;
    }
    // This is only the first choice of rate: a clip's own rate replaces it below, and for a GIF
    // the rate its whole ticks allow replaces either. A still input without --fps keeps kEffectFps
    // unless the output is a GIF.
    plan->fps = options.fps > 0.0 ? options.fps : kEffectFps;
    // A rate beyond what --fps takes is a container's guess, not the picture's.
    plan->clipRate = isVideo && options.fps <= 0.0 && input.video.fps > 0.0 &&
                     input.video.fps <= kMaxFps && !IsGifName(out);
    // .mov is made for editors, which want one rate, unless the times are asked for.
    plan->frameTimes = options.fpsSource || (plan->clipRate && keepsTimes && !IsMovName(out));
    if (plan->clipRate) plan->fps = input.video.fps;
    if (plan->frameTimes) {
        plan->notes.push_back(
            "rate: the clip's own" +
            (plan->clipRate ? ", " + ShortNumber(plan->fps) + " fps on average" : std::string()) +
            "; every frame of it processed once, at its own time");
    } else if (plan->clipRate) {
        plan->notes.push_back("rate: the clip's own average, " + ShortNumber(plan->fps) +
                              " fps, on a fixed grid");
    }
    if (IsGifName(options.output)) {
        const double wanted = options.fps > 0.0 ? options.fps : kGifDefaultFps;
        // A GIF can only show whole ticks, so the wanted rate is rounded to ticks and fps is then
        // taken back from them. --fps 30 gives 100 / 30 = 3.33, so 3 ticks and 33.33 fps; --fps 60
        // gives 1.67, so 2 ticks and 50 fps. Keeping the wanted rate in fps would let the effect's
        // clock drift from what the GIF shows.
        plan->gifTicks =
            std::max(kGifMinTicks, static_cast<int>(std::lround(kGifTicksPerSecond / wanted)));
        plan->fps = kGifTicksPerSecond / plan->gifTicks;
        plan->notes.push_back("GIF at " + ShortNumber(plan->fps) + " fps (" +
                              std::to_string(plan->gifTicks) + "/100 s a frame" +
                              (options.fps > 0.0 && plan->fps != options.fps
                                   ? ", the nearest a GIF can carry to " + ShortNumber(options.fps)
                                   : "") +
                              ")");
    }
    plan->start = options.start;
    plan->spanSeconds = options.duration;
    // Counted in floating point and checked before any conversion, so no count wraps.
    const double durationFrames =
        options.duration > 0.0 ? std::max(1.0, std::ceil(options.duration * plan->fps - kTimeSlack))
                               : 0.0;
    // A part of a frame counts as a whole one: 2.5 s at 25 fps is 62.5, so 63 frames. The slack
    // keeps a product that rounding left a hair above 50 from becoming 51. The limit also makes
    // the cast to int below fit.
    if (durationFrames > double(kMaxFrames)) {
        *error = "--duration " + FullNumber(options.duration) + " s is more than " +
                 std::to_string(kMaxFrames) + " frames at " + ShortNumber(plan->fps) + " fps";
        return false;
    }
    // --frames wins over --duration when both are given; 0 means that neither was.
    const int asked = options.frames > 0 ? options.frames : static_cast<int>(durationFrames);
    // A clip's length is known only at its end; its duration gives the estimate.
    const double clipSeconds = std::max(0.0, input.video.seconds - options.start);
    // A length of 0 gives ceil(-1e-9), which is 0, the value the plan uses for an unknown count.
    const double clipFrames = std::ceil(clipSeconds * plan->fps - kTimeSlack);
    // This is an estimate, while frameLimit is the count that ends the run. A 10 s clip at 30 fps
    // with neither --frames nor --duration expects 300 frames but has a limit of 0, so frames
    // beyond the estimate are still rendered.
    plan->expectedFrames = asked > 0 ? asked
                           : isVideo ? static_cast<int>(std::min(clipFrames, double(kMaxFrames)))
                                     : kDefaultFrames;
    // Frames at their own times are read for --duration's span of the clip, whatever their count.
    plan->frameLimit = plan->frameTimes && options.frames == 0 ? 0
                       : asked > 0                             ? asked
                       : isVideo                               ? 0
                                                               : kDefaultFrames;
    // Leaves --frames and --duration out on purpose: FramesDue sets this against frameLimit to
    // tell a clip that broke off from a request longer than the clip.
    plan->declaredFrames = isVideo ? static_cast<int>(std::min(clipFrames, double(kMaxFrames))) : 0;
    return true;
}

// Needs frameLimit from PlanTiming, and leaves encode.audioFrom empty unless sound goes into the
// output, which is how PlanSlice tells whether there is any to hand over.
bool PlanOutputs(const Options& options, const InputInfo& input, RenderPlan* plan,
                 std::string* error) {
    const std::string& out = options.output;
    // At most one of the three flags is set, and none when there is no --out.
    plan->toVideo = !out.empty() && IsVideoName(out);
    plan->toPicture = !out.empty() && NamesOnePicture(out);
    plan->toFolder = !out.empty() && !plan->toVideo && !plan->toPicture;
    // A limit of 0, a clip read to its end, is refused as well, since nothing promises that it
    // holds just one frame.
    if (plan->toPicture && plan->frameLimit != 1) {
        *error = "--out \"" + out + "\" is one picture, and this run makes " +
                 (plan->frameLimit > 1 ? std::to_string(plan->frameLimit) + " frames"
                                       : std::string("as many frames as the clip has")) +
                 ": give --frames 1, or a folder for a PNG sequence (--out " +
                 out.substr(0, out.size() - std::strlen(kPictureExtension)) + "/)";
        return false;
    }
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
        // Frames at their own times end where they end: the writer cuts the sound there.
        const double asked = plan->frameTimes       ? plan->spanSeconds
                             : plan->frameLimit > 0 ? plan->frameLimit / plan->fps
                                                    : 0.0;
        const double clip = std::max(0.0, input.video.seconds - options.start);
        // The shorter of the two lengths wins, and 0 stands for unknown in both. For a 10 s clip
        // at 30 fps, --frames 60 asks for 2 s and gets 2 s, while --frames 600 asks for 20 s and
        // gets the clip's 10 s. If the clip's length is unknown, what was asked is used as it is.
        plan->encode.audioSeconds = asked > 0.0 && (clip <= 0.0 || asked < clip) ? asked : clip;
        plan->notes.push_back("audio: " + AudioPlan(out, audio));
    }
    return true;
}

// A slice is a part of a whole output that --join puts together again.
bool PlanSlice(const Options& options, RenderPlan* plan, std::string* error) {
    // A whole run is the span from 1 to its limit, so the methods that look at span need no
    // separate case for it. A limit of 0 carries over as an open end.
    plan->span.last = plan->frameLimit;
    if (!IsSlice(options)) return true;
    const std::string& out = options.output;
    if (out.empty() || IsGifName(out) || plan->toPicture) {
        *error = !IsGifName(out)
                     ? "a slice needs --out: a PNG folder, or a .mp4, .webm or .mov file"
                     : "a GIF cannot be sliced: its palette is made from the whole clip; "
                       "give a PNG folder, .mp4, .webm or .mov";
        return false;
    }
    if (!options.contactSheet.empty()) {
        *error = "--contact-sheet samples the whole run; make it from the joined output";
        return false;
    }
    // Uses the whole run's expectedFrames, so this must come before that field is cut down to the
    // slice's share below.
    if (!SliceSpan(options, plan->frameLimit, plan->expectedFrames, &plan->span, error)) {
        return false;
    }
    plan->sliced = true;
    const int frames = plan->SpanFrames();
    // An open span has no count of its own, so the estimate is reduced to what follows its first
    // frame: 300 expected with a first frame of 201 leaves 100. The first frame may lie beyond the
    // estimate, hence the floor of 0.
    plan->expectedFrames =
        frames > 0 ? frames : std::max(0, plan->expectedFrames - plan->span.first + 1);
    // The sound is cut once for the whole run at --join, so no slice carries its own.
    if (!plan->encode.audioFrom.empty()) {
        // Copied before the fields are emptied, so wholeAudio keeps the source, start and length
        // that PlanOutputs worked out for the whole run, not for this slice.
        plan->wholeAudio = plan->encode;
        plan->encode.audioFrom.clear();
        plan->encode.audioCodec.clear();
        // Finds the note PlanOutputs wrote by its opening word, so the two texts must change
        // together.
        for (std::string& note : plan->notes) {
            if (note.rfind("audio: ", 0) == 0) note += ", by --join for the whole run";
        }
    }
    return true;
}

}  // namespace

// The ending is matched in any case, and a bare ".png" is not taken for a picture. The answer
// depends on the disk at the time of the call: an existing folder called "shots.png" counts as a
// folder.
bool NamesOnePicture(const std::string& out) {
    const size_t extension = std::strlen(kPictureExtension);
    struct stat info {};
    return out.size() > extension &&
           strcasecmp(out.c_str() + out.size() - extension, kPictureExtension) == 0 &&
           !(stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool SliceSpan(const Options& options, int wholeFrames, int expectedFrames, FrameSpan* span,
               std::string* error) {
    *span = FrameSpan{1, wholeFrames};
    // An exact count is preferred; a clip read to its end has only the estimate to be divided by.
    const int known = wholeFrames > 0 ? wholeFrames : expectedFrames;
    const std::string whole = "the whole run's " + std::to_string(known) + " frames";
    if (options.sliceCount > 0) {
        if (known <= 0) {
            *error =
                "--slice needs the whole run's length: the input's is unknown; give --frames "
                "or --duration";
            return false;
        }
        // With more slices than frames, some slices would get an empty span.
        if (options.sliceCount > known) {
            *error = "--slice " + std::to_string(options.sliceIndex) + "/" +
                     std::to_string(options.sliceCount) + ": " + whole + " make fewer slices";
            return false;
        }
        // The last frame of slice k. Each slice starts one past the edge before it, so neighbours
        // always meet: 100 frames in 3 slices have the edges 0, 33, 66 and 100, giving 1-33, 34-66
        // and 67-100. The product is taken in long long because k * known can exceed an int.
        const auto edge = [&](int k) {
            return static_cast<int>(static_cast<long long>(k) * known / options.sliceCount);
        };
        span->first = edge(options.sliceIndex - 1) + 1;
        const bool toTheEnd = wholeFrames == 0 && options.sliceIndex == options.sliceCount;
        span->last = toTheEnd ? 0 : edge(options.sliceIndex);
        return true;
    }
    // An end that is not given stays where the whole run has it.
    if (options.framesFrom > 0) span->first = options.framesFrom;
    if (options.framesTo > 0) span->last = options.framesTo;
    // A clip's length is only an estimate, so only a run of a known length refuses.
    if (wholeFrames > 0 && (span->first > wholeFrames || span->last > wholeFrames)) {
        const bool from = span->first > wholeFrames;
        *error = std::string(from ? "--frames-from " : "--frames-to ") +
                 std::to_string(from ? span->first : span->last) + " is past " + whole;
        return false;
    }
    return true;
}

double RenderPlan::SecondsOf(int frame) const {
    return (frame - 1) / fps;
}

// For --start 5 and a slice from frame 301 at 30 fps, reading starts at 5 + 10 - 1 = 14 s. A slice
// that begins within the first second would land before --start, so it is held there.
double RenderPlan::ReadStart() const {
    if (frameTimes || span.first <= 1) return start;
    return std::max(start, start + SecondsOf(span.first) - kSliceSeekMarginSeconds);
}

// Takes off what ReadStart skipped, so that reading ends at the same moment of the clip. With
// --start 5, --duration 20 and a read from 14 s, 11 s are left, and both ways end at 25 s.
double RenderPlan::ReadSeconds() const {
    return spanSeconds > 0.0 ? spanSeconds - (ReadStart() - start) : 0.0;
}

// Gives the running total of steps, not the steps for this frame. A total equal to stepsDone means
// that the frame repeats the last picture, which frame 1 can't do, having none before it.
// Otherwise the total always grows: with 28 steps done and 30 due it becomes 30, with 28 due it
// becomes 29.
long RenderPlan::WholeRunStepsAfter(int frame, double seconds, long stepsDone) const {
    if (stepPerFrame) return stepsDone + 1;
    const long due = frameTimes ? EffectStepsAtTime(seconds) : EffectStepsAt(seconds);
    if (repeatsAllowed && frame > 1 && due <= stepsDone) return stepsDone;
    return std::max(stepsDone + 1, due);
}

long RenderPlan::StepsAfter(int frame, long stepsDone) const {
    return StepsAfterAt(frame, SecondsOf(frame), stepsDone);
}

// A slice's first frame can be one that the whole run only repeats. The slice has no earlier
// picture to show, so at least one step is forced here, and StepsBeforeSpan holds one back to make
// room for it.
long RenderPlan::StepsAfterAt(int frame, double seconds, long stepsDone) const {
    const long steps = WholeRunStepsAfter(frame, seconds, stepsDone);
    return frame == span.first ? std::max(stepsDone + 1, steps) : steps;
}

// Walks through every earlier frame instead of using a formula, since the at-least-one-step rule
// makes each total depend on the one before. If the whole run stands at 7 steps and the first
// frame repeats, this returns 6, and StepsAfterAt's forced step brings it to 7 again. A whole run
// never enters the loop and gets 0.
long RenderPlan::StepsBeforeSpan() const {
    long steps = 0;
    for (int frame = 1; frame < span.first; ++frame)
        steps = WholeRunStepsAfter(frame, SecondsOf(frame), steps);
    return span.first > 1 && WholeRunStepsAfter(span.first, SecondsOf(span.first), steps) == steps
               ? steps - 1
               : steps;
}

// 120 fps without repeats runs at 2, and --step-per-frame at 30 fps runs at 0.5.
double RenderPlan::EffectSpeed() const {
    if (stepPerFrame || (fps > kEffectFps && !repeatsAllowed)) return fps / kEffectFps;
    return 1.0;
}

// Stays silent when EndedEarly holds, because Damage then reports the same loss. What remains is
// mainly a request longer than the clip: 400 frames asked of a clip that declares 300.
std::string RenderPlan::Shortfall(int lastFrame) const {
    if (!fromClip || lastFrame < span.first || EndedEarly(lastFrame)) return "";
    if (span.last > 0 && lastFrame < span.last) {
        return "warning: the input ended after frame " + std::to_string(lastFrame) +
               ", before the " +
               (sliced ? "frame " + std::to_string(span.last) + " asked for"
                       : std::to_string(frameLimit) + " frames asked for");
    }
    return "";
}

// An unknown declared length gives 0, so EndedEarly can never hold for such a clip.
int RenderPlan::FramesDue() const {
    const int due = frameLimit > 0 ? std::min(frameLimit, declaredFrames) : declaredFrames;
    return sliced && span.last > 0 ? std::min(due, span.last) : due;
}

// The declared length rounds to a frame either way.
bool RenderPlan::EndedEarly(int lastFrame) const {
    // One frame short is accepted: with 300 due, a run that stops at 299 is whole and one that
    // stops at 298 ended early.
    return fromClip && lastFrame + 1 < FramesDue();
}

std::string RenderPlan::Damage(const DecodeDamage& damage, int lastFrame,
                               const std::string& path) const {
    const bool fewer = EndedEarly(lastFrame);
    if (!damage.Reported() && !fewer) return "";
    // Where the video ends, by its last frame when ffmpeg showed it; what is missing at the end
    // is what gaps between frames do not explain.
    const double frame = damage.frameSeconds > 0.0 ? damage.frameSeconds : 1.0 / fps;
    // All times here count from the run's start in the clip. The last frame's time is where it
    // begins, so its duration is added: a frame at 7.96 s lasting 0.04 s ends at 8 s, and with 10
    // s due the tail is 2 s. Without that time, the count of rendered frames stands in.
    const double ended = damage.lastFrame >= 0.0 ? damage.lastFrame + frame : lastFrame / fps;
    const double tail = FramesDue() / fps - ended;
    // Too few frames alone doesn't prove an early end, as gaps inside the clip lower the count
    // too. If the tail is no more than a frame and gaps were found, the gaps explain it.
    const bool endedEarly = fewer && (tail > frame || damage.missingSeconds <= 0.0);
    // A frame the decoder flagged and a gap between frames are placed exactly; an error line
    // only after the demuxer and decoder have worked ahead, so a clip that ends early is placed
    // by its end.
    const bool placed = damage.firstCorrupt >= 0.0 || damage.firstGap >= 0.0;
    // A negative time means that nothing of the kind was seen, so the smaller is taken only when
    // both are known; otherwise -1 would win.
    const double exact = damage.firstCorrupt < 0.0 ? damage.firstGap
                         : damage.firstGap < 0.0   ? damage.firstCorrupt
                                                   : std::min(damage.firstCorrupt, damage.firstGap);
    const double firstBad = placed                     ? exact
                            : endedEarly               ? ended
                            : damage.firstError >= 0.0 ? damage.firstError
                                                       : std::max(0.0, damage.lastFrame);
    std::vector<std::string> lost;
    if (damage.corruptFrames > 0) {
        lost.push_back(std::to_string(damage.corruptFrames) + " frame" +
                       (damage.corruptFrames == 1 ? "" : "s") +
                       " decoded with errors, as the decoder concealed them");
    }
    if (damage.missingSeconds > 0.0) {
        lost.push_back(Moment(damage.missingSeconds) + " missing between frames");
    }
    if (endedEarly) {
        // The tail can be negative when the count is short but the last frame's time is not, so
        // the text shows 0 at the least.
        lost.push_back("its video ends " + Moment(std::max(tail, 0.0)) + " before " +
                       (frameLimit > 0 && frameLimit < declaredFrames
                            ? "the " + std::to_string(frameLimit) + " frames asked for"
                            : "its declared length"));
    }
    // Quotes the decoder when nothing above says what went wrong, and also when its errors led to
    // neither a flagged frame nor an early end. It also keeps the list from being empty, which
    // would leave the sentence without an ending.
    if (lost.empty() || (damage.errors > 0 && damage.corruptFrames == 0 && !endedEarly)) {
        lost.push_back("the decoder reported \"" + damage.firstMessage + "\"");
    }
    // Adding start turns a time within the run into a position in the input file, where a user
    // would look for it.
    std::string text =
        "the input \"" + path + "\" is damaged from " + Moment(start + firstBad) + ": ";
    for (size_t i = 0; i < lost.size(); ++i)
        text += (i > 0 ? "; " : "") + lost[i];
    return text;
}

bool PlanRender(const Options& options, const InputInfo& input, bool ramps, RenderPlan* plan,
                std::string* error) {
    *plan = RenderPlan{};
    const bool isVideo = input.kind == InputInfo::Kind::kVideo;
    plan->fit = FitOf(options.fit);
    // This assigns the list rather than adding to it, so it has to come before ChooseSize and the
    // later steps append their notes.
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
    // Can be tested only when the clip's length is known. PlanTiming has already run by now, but
    // it holds the remaining length at 0 or more, so a start past the end does no harm there.
    if (isVideo && options.start >= input.video.seconds && input.video.seconds > 0.0) {
        *error = "--start " + ShortNumber(options.start) + " is past the end of \"" + input.path +
                 "\" (" + ShortNumber(input.video.seconds) + " s)";
        return false;
    }
    plan->stepPerFrame = options.stepPerFrame;
    plan->fromClip = isVideo;
    // A video's next picture needs a processed frame, so its effect runs fast instead.
    plan->repeatsAllowed = !isVideo && !ramps;
    // PlanSlice must come second: it moves the audio settings that PlanOutputs fills in and relies
    // on toPicture.
    return PlanOutputs(options, input, plan, error) && PlanSlice(options, plan, error);
}

}  // namespace ebs
