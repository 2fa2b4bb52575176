// ebs-render: renders the ZAN EBS Alert effect to images and video. It is an FFGL host like any
// VJ program: it loads the plug-in, instantiates it with a GL context current, sets parameters
// by their host names, hands it one input texture and an output framebuffer per frame, and
// de-instantiates it at the end. Everything that talks to the plug-in or GL goes through our
// host library.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/child_process.h"
#include "app/contact_sheet.h"
#include "ffgl_host/ffgl_host.h"
#include "app/file_identity.h"
#include "frame_pipeline.h"
#include "app/image_io.h"
#include "app/messages.h"
#include "options.h"
#include "app/parameter_file.h"
#include "app/parameters.h"
#include "app/pending_outputs.h"
#include "app/plugin_identity.h"
#include "app/plugin_path.h"
#include "progress.h"
#include "app/test_card.h"
#include "app/values.h"
#include "app/version.h"
#include "app/video.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr uint32_t kCardWidth = 1280;
constexpr uint32_t kCardHeight = 720;
constexpr int kDefaultFrames = 120;
constexpr double kEffectFps = 60.0;  // the effect steps its clock 1/60 s per processed frame
// GIF delays are whole hundredths of a second, and players show 1/100 s as 1/10 s.
constexpr double kGifTicksPerSecond = 100.0;
constexpr int kGifMinTicks = 2;
constexpr double kGifDefaultFps = 25.0;
constexpr uint32_t kGifDefaultMaxWidth = 640;
// Hosts hand plug-ins textures larger than the picture; padding to a multiple of 64 does the
// same here, so the plug-in's use of the hardware size is exercised on every run.
constexpr uint32_t kTextureAlignment = 64;
// The instance that --list asks for display texts never draws; any size will do.
constexpr uint32_t kListViewportSide = 64;
constexpr size_t kBytesPerPixel = 4;
// PNG compression runs on a pool of threads beside the renderer; llvmpipe wants the rest.
constexpr unsigned kCoresPerPngWriter = 4;
constexpr int kMinPngWriters = 2;
constexpr int kMaxPngWriters = 6;
// Frames waiting for the outputs beyond one per PNG writer.
constexpr int kSpareSlots = 2;
constexpr double kPercent = 100.0;
// Frame times are compared with a little slack for rounding.
constexpr double kTimeSlack = 1e-9;

volatile sig_atomic_t g_interrupted = 0;
bool g_printLog = false;

void OnSignal(int) {
    g_interrupted = 1;
}

// Lines are kept quietly unless --log asked for them, so a refused instantiation can still say
// what the plug-in reported.
void OnLogLine(const char* line) {
    if (g_printLog) {
        std::fprintf(stderr, "%s\n", line != nullptr ? line : "(null)");
    } else {
        ffhost::PluginLibrary::AppendToCapturedLog(line);
    }
}

using ebs::Fail;
using ebs::RoundUp;
using ebs::SizeText;

std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
}

bool FitsTheLimit(uint32_t width, uint32_t height, const std::string& path) {
    if (width <= ebs::kMaxSide && height <= ebs::kMaxSide) return true;
    return Fail("the input \"" + path + "\" is " + SizeText(width, height) +
                "; give --size up to " + SizeText(ebs::kMaxSide, ebs::kMaxSide));
}

ebs::FitMode FitOf(ebs::Options::Fit fit) {
    switch (fit) {
        case ebs::Options::Fit::kFill:
            return ebs::FitMode::kFill;
        case ebs::Options::Fit::kStretch:
            return ebs::FitMode::kStretch;
        default:
            return ebs::FitMode::kFit;
    }
}

struct Input {
    enum class Kind { kTestCard, kImage, kVideo };
    Kind kind = Kind::kTestCard;
    ebs::Image picture;  // the still picture, at the output size
    ebs::VideoInfo video;
};

// Creates every output file's temporary now, so an unwritable name fails before any rendering.
bool Reserve(ebs::PendingOutputs* outputs, const std::string& path, std::string* temporary) {
    *temporary = outputs->Add(path);
    FILE* file = std::fopen(temporary->c_str(), "wb");
    if (file == nullptr) {
        return Fail("cannot write \"" + path + "\": " + std::strerror(errno));
    }
    std::fclose(file);
    return true;
}

bool WriteThumbnail(const ffhost::PluginLibrary& plugin, const std::string& path) {
    ebs::Image image;
    if (!ebs::ReadPreview(plugin, &image)) {
        return Fail("the plug-in has no preview image (code 42 failed)");
    }
    std::string error;
    return ebs::WritePng(path, image, &error) || Fail(error);
}

bool CreateContext(ffhost::GLContext* context) {
    return context->Create() || Fail("no usable OpenGL: " + context->Error());
}

void WarnOnce(const std::vector<std::string>& violations, const std::string& when, bool* warned) {
    if (violations.empty() || *warned) return;
    *warned = true;
    std::fprintf(stderr, "ebs-render: warning: %s the plug-in left the GL context changed:\n",
                 when.c_str());
    for (const std::string& line : violations)
        std::fprintf(stderr, "  %s\n", line.c_str());
}

// One run, from loading the plug-in to committing the outputs. The members are declared in the
// order they must outlive each other: the context outlives every GL object, the plug-in outlives
// its instance, the output threads stop before the encoder and the contact sheet they feed, and
// ffmpeg is stopped before the temporaries it writes are removed.
class Render {
  public:
    explicit Render(const ebs::Options& options) : options_(options) {}
    int Run();

  private:
    bool LoadPlugin();
    bool ReadSettings();
    bool List();
    bool CheckOutputNames();
    bool Instantiate(uint32_t width, uint32_t height);
    bool WriteThumbnailIfAsked();
    bool OpenInput();
    bool ChooseSize(uint32_t naturalWidth, uint32_t naturalHeight);
    bool PlanTiming();
    bool PrepareOutputs();
    bool SetUpGL();
    bool RenderFrames();
    bool ProcessOutputFrame(int frame);
    bool Deliver();
    bool Finish();
    void PrintSummary() const;

    using Clock = std::chrono::steady_clock;
    const ebs::Options& options_;
    Clock::time_point runStart_ = Clock::now();
    ffhost::GLContext context_;
    ffhost::PluginLibrary plugin_;
    std::vector<ebs::ParameterInfo> table_;
    std::vector<ebs::ParameterTrack> tracks_;
    bool ramps_ = false;  // some parameter changes over the render
    ebs::PendingOutputs outputs_;

    Input source_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    double fps_ = kEffectFps;
    int expectedFrames_ = 0;  // for the progress bar and the contact sheet; 0 when unknown
    int frameLimit_ = 0;      // 0: to the end of the clip
    double spanSeconds_ = 0;  // of the input that is read; 0: to its end
    bool toFolder_ = false;
    bool toVideo_ = false;
    std::string videoTemporary_;
    std::string sheetTemporary_;
    ebs::EncodeSettings encode_;
    std::vector<std::string> notes_;  // said after the summary
    long stepsDone_ = 0;
    int delivered_ = 0;
    double pluginSeconds_ = 0.0;

    ffhost::InputTexture input_;
    ffhost::RenderTarget target_;
    ffhost::Instance instance_{plugin_};
    ebs::AsyncReadBack readBack_;
    ebs::VideoReader reader_;
    ebs::VideoWriter writer_;
    ebs::ContactSheet sheet_;
    ebs::FrameSink sink_;
    std::vector<uint8_t> frameIn_;
    ebs::Progress progress_{0, false};
    bool warned_ = false;
};

int Render::Run() {
    if (!ReadSettings()) return kExitUsage;
    if (!LoadPlugin()) return kExitFailure;
    if (!ReadSettings()) return kExitUsage;
    if (options_.list) return List() ? 0 : kExitFailure;
    if (!CheckOutputNames()) return kExitUsage;
    if (!WriteThumbnailIfAsked()) return kExitFailure;
    const bool render =
        !options_.output.empty() || !options_.contactSheet.empty() || options_.thumbnail.empty();
    if (render &&
        (!OpenInput() || !PlanTiming() || !PrepareOutputs() || !SetUpGL() || !RenderFrames())) {
        return g_interrupted ? kExitInterrupted : kExitFailure;
    }
    if (render && !Finish()) return g_interrupted ? kExitInterrupted : kExitFailure;
    if (g_interrupted) {
        Fail("interrupted; nothing was written");
        return kExitInterrupted;
    }
    std::string error;
    if (!outputs_.CommitAll(&error)) {
        Fail(error);
        return kExitFailure;
    }
    if (render) PrintSummary();
    return 0;
}

bool Render::LoadPlugin() {
    std::string looked;
    const std::string path = ebs::FindPlugin(options_.plugin, &looked);
    if (!plugin_.Load(path)) {
        return Fail("cannot load the plug-in: " + plugin_.Error() +
                    (looked.empty() ? "" : " (looked for " + looked + "; give --plugin PATH)"));
    }
    g_printLog = options_.log;
    plugin_.SetLogCallback(&OnLogLine);
    table_ = ebs::ReadParameters(plugin_);
    return true;
}

// Called before the plug-in is loaded (for the file alone) and after (for the names).
bool Render::ReadSettings() {
    std::string error;
    std::vector<std::string> assignments;
    if (!options_.paramsFile.empty() &&
        !ebs::ReadParameterFile(options_.paramsFile, &assignments, &error)) {
        return Fail(error);
    }
    if (table_.empty()) return true;
    assignments.insert(assignments.end(), options_.params.begin(), options_.params.end());
    tracks_.clear();
    for (const std::string& assignment : assignments) {
        ebs::ParameterTrack track;
        if (!ebs::ParseTrack(table_, assignment, &track, &error)) return Fail(error);
        ramps_ = ramps_ || track.Changes();
        tracks_.push_back(track);
    }
    return true;
}

bool Render::List() {
    if (options_.json) {
        ebs::PrintParametersJson(stdout, table_, tracks_);
        return true;
    }
    if (!CreateContext(&context_) || !Instantiate(kListViewportSide, kListViewportSide)) {
        return false;
    }
    ebs::PrintParameters(stdout, plugin_, instance_.Handle(), table_);
    return true;
}

// Outputs are told apart from the input and from each other by the files they name, whatever
// the spelling, before anything is rendered.
bool Render::CheckOutputNames() {
    struct Named {
        const char* option;
        std::string path;
        ebs::FileIdentity identity;
    };
    std::vector<Named> files;
    const bool videoOut = !options_.output.empty() && ebs::IsVideoName(options_.output);
    if (videoOut) files.push_back({"--out", options_.output, {}});
    if (!options_.contactSheet.empty())
        files.push_back({"--contact-sheet", options_.contactSheet, {}});
    if (!options_.thumbnail.empty()) files.push_back({"--thumbnail", options_.thumbnail, {}});
    const ebs::FileIdentity input =
        options_.input.empty() ? ebs::FileIdentity{} : ebs::IdentifyFile(options_.input);
    for (size_t i = 0; i < files.size(); ++i) {
        Named& file = files[i];
        file.identity = ebs::IdentifyFile(file.path);
        if (file.identity.isFolder) {
            return Fail(std::string(file.option) + " \"" + file.path +
                        "\" is a folder; give a file name");
        }
        if (ebs::SameFile(file.identity, input)) {
            return Fail(std::string(file.option) + " \"" + file.path + "\" is the input \"" +
                        options_.input + "\"; it would be overwritten");
        }
        for (size_t j = 0; j < i; ++j) {
            if (ebs::SameFile(file.identity, files[j].identity)) {
                return Fail(std::string(files[j].option) + " \"" + files[j].path + "\" and " +
                            file.option + " \"" + file.path + "\" name the same file");
            }
        }
    }
    // A PNG folder replaces the frame_NNNN.png files in it.
    if (!options_.output.empty() && !videoOut) {
        const ebs::FileIdentity folder = ebs::IdentifyFile(options_.output);
        files.push_back({"the input", options_.input, {}});
        for (const Named& file : files) {
            std::string name;
            if (!file.path.empty() && ebs::IsInFolder(file.path, folder, &name) &&
                ebs::IsFrameFileName(name)) {
                return Fail(std::string(file.option) + " \"" + file.path +
                            "\" is a frame name in the --out folder \"" + options_.output +
                            "\"; it would be overwritten");
            }
        }
    }
    return true;
}

bool Render::Instantiate(uint32_t width, uint32_t height) {
    ffhost::ClearCapturedLog();
    const ffhost::CheckedAnswer made = instance_.Instantiate(width, height);
    if (made.answer.Failed()) {
        std::string reported;
        for (const std::string& line : ffhost::CapturedLog())
            reported += "\n  " + line;
        return Fail("the plug-in refused to instantiate at " + SizeText(width, height) +
                    (reported.empty() ? "" : "; it reported:" + reported));
    }
    WarnOnce(made.violations, "at instantiation", &warned_);
    std::string error;
    for (const ebs::ParameterTrack& track : tracks_) {
        if (!ebs::ApplySetting(plugin_, instance_.Handle(), table_, track.At(0.0), &error)) {
            return Fail(error);
        }
    }
    return true;
}

bool Render::WriteThumbnailIfAsked() {
    std::string temporary;
    return options_.thumbnail.empty() || (Reserve(&outputs_, options_.thumbnail, &temporary) &&
                                          WriteThumbnail(plugin_, temporary));
}

bool Render::OpenInput() {
    std::string error;
    if (options_.input.empty()) {
        if (!ChooseSize(kCardWidth, kCardHeight)) return false;
        source_.picture.Allocate(width_, height_);
        ebs::DrawTestCard(&source_.picture);
        return options_.start <= 0.0 || Fail("--start needs a video input");
    }
    const std::string& path = options_.input;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0) {
        return Fail("cannot read the input \"" + path + "\": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return Fail("the input \"" + path + "\" is a folder; give an image or a video file");
    }
    ebs::Image loaded;
    if (ebs::LooksLikePngOrJpeg(path)) {
        if (!ebs::LoadImage(path, &loaded, &error)) return Fail(error);
    } else {
        if (!ebs::IsOnPath(ebs::kFfmpeg) || !ebs::IsOnPath(ebs::kFfprobe)) {
            return Fail("the input \"" + path + "\" is not a PNG or JPEG image; reading other " +
                        "images and video needs ffmpeg and ffprobe on PATH (Debian package " +
                        "ffmpeg)");
        }
        if (!ebs::ProbeVideo(path, &source_.video, &error)) return Fail(error);
        if (!source_.video.still) {
            source_.kind = Input::Kind::kVideo;
            return ChooseSize(source_.video.width, source_.video.height) &&
                   FitsTheLimit(width_, height_, path);
        }
        if (!FitsTheLimit(source_.video.width, source_.video.height, path) ||
            !ebs::DecodeStill(path, source_.video, &loaded, &error)) {
            return Fail(error);
        }
    }
    source_.kind = Input::Kind::kImage;
    if (!ChooseSize(loaded.width, loaded.height) || !FitsTheLimit(width_, height_, path)) {
        return false;
    }
    if (options_.start > 0.0) return Fail("--start needs a video input");
    if (width_ == loaded.width && height_ == loaded.height) {
        source_.picture = std::move(loaded);
    } else {
        source_.picture.Allocate(width_, height_);
        ebs::FitImage(loaded, FitOf(options_.fit), &source_.picture);
    }
    return true;
}

// --size, else the input's own size; a GIF is kept to a sane width, and 4:2:0 and 4:2:2
// video gets even sides, scaled rather than padded.
bool Render::ChooseSize(uint32_t naturalWidth, uint32_t naturalHeight) {
    width_ = options_.width != 0 ? options_.width : naturalWidth;
    height_ = options_.height != 0 ? options_.height : naturalHeight;
    const std::string& out = options_.output;
    if (options_.width == 0 && ebs::IsGifName(out) && width_ > kGifDefaultMaxWidth) {
        height_ = std::max<uint32_t>(
            1, static_cast<uint32_t>(std::lround(double(height_) * kGifDefaultMaxWidth / width_)));
        width_ = kGifDefaultMaxWidth;
        notes_.push_back("a GIF is rendered " + std::to_string(kGifDefaultMaxWidth) +
                         " wide unless --size says otherwise: " + SizeText(width_, height_));
    }
    if (ebs::NeedsEvenSize(out) && (width_ % 2 != 0 || height_ % 2 != 0)) {
        const uint32_t evenWidth = std::max(2u, width_ & ~1u);
        const uint32_t evenHeight = std::max(2u, height_ & ~1u);
        notes_.push_back(SizeText(width_, height_) + " became " + SizeText(evenWidth, evenHeight) +
                         ": this video format needs even sides");
        width_ = evenWidth;
        height_ = evenHeight;
    }
    return true;
}

bool Render::PlanTiming() {
    const bool isVideo = source_.kind == Input::Kind::kVideo;
    fps_ = options_.fps > 0.0 ? options_.fps : kEffectFps;
    if (ebs::IsGifName(options_.output)) {
        const double wanted = options_.fps > 0.0 ? options_.fps : kGifDefaultFps;
        const int ticks =
            std::max(kGifMinTicks, static_cast<int>(std::lround(kGifTicksPerSecond / wanted)));
        fps_ = kGifTicksPerSecond / ticks;
        notes_.push_back("GIF at " + Seconds(fps_) + " fps (" + std::to_string(ticks) +
                         "/100 s a frame" +
                         (options_.fps > 0.0 && fps_ != options_.fps
                              ? ", the nearest a GIF can carry to " + Seconds(options_.fps)
                              : "") +
                         ")");
    }
    spanSeconds_ = options_.duration;
    const int durationFrames =
        options_.duration > 0.0
            ? std::max(1, static_cast<int>(std::ceil(options_.duration * fps_ - kTimeSlack)))
            : 0;
    const int asked = options_.frames > 0 ? options_.frames : durationFrames;
    // A clip's length is known only at its end; its duration gives the estimate.
    const double clipSeconds = std::max(0.0, source_.video.seconds - options_.start);
    expectedFrames_ = asked > 0 ? asked
                      : isVideo ? static_cast<int>(std::ceil(clipSeconds * fps_ - kTimeSlack))
                                : kDefaultFrames;
    frameLimit_ = asked > 0 ? asked : isVideo ? 0 : kDefaultFrames;
    if (isVideo && options_.start >= source_.video.seconds && source_.video.seconds > 0.0) {
        return Fail("--start " + Seconds(options_.start) + " is past the end of \"" +
                    options_.input + "\" (" + Seconds(source_.video.seconds) + " s)");
    }
    return true;
}

bool Render::PrepareOutputs() {
    const std::string& out = options_.output;
    toVideo_ = !out.empty() && ebs::IsVideoName(out);
    toFolder_ = !out.empty() && !toVideo_;
    std::string error;
    if (toFolder_) {
        const size_t dot = out.find_last_of('.');
        const size_t slash = out.find_last_of('/');
        const bool hasExtension = dot != std::string::npos &&
                                  (slash == std::string::npos || dot > slash) &&
                                  dot + 1 < out.size();
        if (hasExtension && access(out.c_str(), F_OK) != 0) {
            return Fail("--out \"" + out + "\" names neither a folder nor a video: use a folder " +
                        "for a PNG sequence, or a name ending in .mp4, .webm, .mov or .gif");
        }
        if (!outputs_.PrepareFolder(out, &error)) return Fail(error);
    }
    encode_.crf = options_.crf;
    encode_.preset = options_.encoderPreset;
    if ((encode_.crf >= 0 || !encode_.preset.empty()) && !toVideo_) {
        return Fail("--crf and --encoder-preset are for .mp4 and .webm outputs");
    }
    if (toVideo_ && !ebs::CheckEncoderSettings(out, encode_, &error)) return Fail(error);
    if (toVideo_ && !ebs::IsOnPath(ebs::kFfmpeg)) {
        return Fail("writing \"" + out + "\" needs ffmpeg on PATH (Debian package ffmpeg); " +
                    "or give --out a folder for a PNG sequence");
    }
    const std::string& audio = source_.video.audioCodec;
    if (source_.kind == Input::Kind::kVideo && !audio.empty()) {
        if (options_.noAudio) {
            notes_.push_back("audio: left out (--no-audio)");
        } else if (!toVideo_ || !ebs::TakesAudio(out)) {
            notes_.push_back("audio: not kept; only .mp4, .webm and .mov carry it");
        } else {
            encode_.audioFrom = options_.input;
            encode_.audioCodec = audio;
            encode_.audioStart = options_.start;
            encode_.audioSeconds = frameLimit_ > 0 ? frameLimit_ / fps_ : spanSeconds_;
            notes_.push_back("audio: " + ebs::AudioPlan(out, audio));
        }
    }
    return (!toVideo_ || Reserve(&outputs_, out, &videoTemporary_)) &&
           (options_.contactSheet.empty() ||
            Reserve(&outputs_, options_.contactSheet, &sheetTemporary_));
}

bool Render::SetUpGL() {
    if (!CreateContext(&context_)) return false;
    if (!input_.Create(width_, height_, RoundUp(width_, kTextureAlignment),
                       RoundUp(height_, kTextureAlignment)) ||
        !target_.Create(width_, height_) || !readBack_.Create(width_, height_)) {
        return Fail("cannot make " + SizeText(width_, height_) + " textures in the GL context");
    }
    const bool isVideo = source_.kind == Input::Kind::kVideo;
    if (!isVideo) input_.Upload(source_.picture.rgba.data());
    if (!Instantiate(width_, height_)) return false;

    // Every buffer the frame loop needs, made once.
    const size_t frameBytes = size_t{width_} * height_ * kBytesPerPixel;
    frameIn_.resize(isVideo ? frameBytes : 0);
    if (!sheetTemporary_.empty()) sheet_.Plan(width_, height_, expectedFrames_);
    std::string error;
    ebs::DecodeSettings decode;
    decode.fit = FitOf(options_.fit);
    decode.start = options_.start;
    decode.seconds = spanSeconds_;
    if ((isVideo &&
         !reader_.Open(options_.input, width_, height_, fps_, frameLimit_, decode, &error)) ||
        (toVideo_ &&
         !writer_.Open(videoTemporary_, options_.output, width_, height_, fps_, encode_, &error))) {
        return Fail(error);
    }

    ebs::FrameSink::Consumer inOrder;
    if (toVideo_ || !sheetTemporary_.empty()) {
        inOrder = [this](int frame, const uint8_t* rgba, std::string* failure) {
            if (toVideo_ && !writer_.WriteFrame(rgba, failure)) return false;
            if (!sheetTemporary_.empty()) sheet_.Add(frame, rgba);
            return true;
        };
    }
    ebs::FrameSink::Consumer anyOrder;
    if (toFolder_) {
        anyOrder = [this](int frame, const uint8_t* rgba, std::string* failure) {
            thread_local std::vector<uint8_t> rgb;
            const std::string name = options_.output + "/" + ebs::FrameFileName(frame);
            return ebs::WritePngRgb(ebs::PendingOutputs::TemporaryFor(name), width_, height_, rgba,
                                    &rgb, failure);
        };
    }
    const int writers =
        std::clamp(static_cast<int>(std::thread::hardware_concurrency() / kCoresPerPngWriter),
                   kMinPngWriters, kMaxPngWriters);
    sink_.Start(frameBytes, (toFolder_ ? writers : 1) + kSpareSlots, inOrder, anyOrder, writers);
    progress_ = ebs::Progress(expectedFrames_, isatty(STDERR_FILENO) != 0);
    return true;
}

// Output frame k shows the effect at (k - 1) / fps seconds: the plug-in is stepped as many
// 1/60 s frames as that takes, each of them processed, since its clock only moves on processed
// frames. --step-per-frame steps it once.
bool Render::ProcessOutputFrame(int frame) {
    const double seconds = (frame - 1) / fps_;
    std::string error;
    for (const ebs::ParameterTrack& track : tracks_) {
        if (track.Changes() &&
            !ebs::ApplySetting(plugin_, instance_.Handle(), table_, track.At(seconds), &error)) {
            return Fail(error);
        }
    }
    const long due = 1 + static_cast<long>(std::floor(seconds * kEffectFps + kTimeSlack));
    // Above 60 fps a still input with nothing ramping shows the last frame again until the
    // next step is due; a video's next picture needs a processed frame, so its effect runs fast.
    const bool repeat = !options_.stepPerFrame && frame > 1 && due <= stepsDone_ &&
                        source_.kind != Input::Kind::kVideo && !ramps_;
    long target = std::max(stepsDone_ + 1, due);
    if (options_.stepPerFrame) target = stepsDone_ + 1;
    if (repeat) target = stepsDone_;
    const auto start = Clock::now();
    while (stepsDone_ < target) {
        const ffhost::CheckedAnswer answer = instance_.ProcessFrame(input_, target_);
        ++stepsDone_;
        if (answer.answer.Failed()) {
            return Fail("the plug-in failed to process frame " + std::to_string(frame));
        }
        WarnOnce(answer.violations, "on frame " + std::to_string(frame), &warned_);
    }
    readBack_.Start(target_);
    pluginSeconds_ += std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

// The oldest frame read back goes to the outputs.
bool Render::Deliver() {
    uint8_t* slot = sink_.Acquire();
    if (slot == nullptr) return false;
    readBack_.TakeOldest(slot);
    ++delivered_;
    if (toFolder_) outputs_.Add(options_.output + "/" + ebs::FrameFileName(delivered_));
    sink_.Submit(delivered_);
    progress_.FrameDone(0.0);
    return true;
}

bool Render::RenderFrames() {
    const bool isVideo = source_.kind == Input::Kind::kVideo;
    bool ok = true;
    for (int frame = 1; frameLimit_ == 0 || frame <= frameLimit_; ++frame) {
        if (g_interrupted) {
            ok = Fail("interrupted; nothing was written");
            break;
        }
        if (sink_.Failed()) break;
        if (isVideo) {
            if (!reader_.ReadFrame(frameIn_.data())) break;
            input_.Upload(frameIn_.data());
        }
        if (!ProcessOutputFrame(frame)) {
            ok = false;
            break;
        }
        if (readBack_.Full() && !Deliver()) break;
    }
    while (ok && !readBack_.Empty() && !g_interrupted) {
        if (!Deliver()) break;
    }
    std::string error;
    if (!sink_.Finish(&error)) ok = Fail(error);
    progress_.Finish();
    return ok;
}

bool Render::Finish() {
    const int frames = delivered_;
    WarnOnce(instance_.Deinstantiate().violations, "at de-instantiation", &warned_);
    std::string error;
    const bool stoppedEarly = frameLimit_ > 0 && frames == frameLimit_;
    if (source_.kind == Input::Kind::kVideo && !reader_.Close(stoppedEarly, &error)) {
        return Fail(error);
    }
    if (frames == 0) return Fail("no frames came from the input \"" + options_.input + "\"");
    if ((toVideo_ && !writer_.Finish(&error)) ||
        (!sheetTemporary_.empty() && !sheet_.Write(sheetTemporary_, &error))) {
        return Fail(error);
    }
    if (toFolder_) outputs_.KeepFramesUpTo(options_.output, frames);
    return true;
}

void Render::PrintSummary() const {
    const double wall = std::chrono::duration<double>(Clock::now() - runStart_).count();
    const int frames = delivered_;
    const double perFrame = frames > 0 ? pluginSeconds_ / frames : 0.0;
    const std::string animation =
        options_.stepPerFrame ? "one effect step a frame (--step-per-frame)"
                              : "real time, " + Seconds(static_cast<double>(stepsDone_) / frames) +
                                    " effect steps a frame";
    std::fprintf(stderr,
                 "ebs-render: %d frames of %s at %s fps in %.2f s: %.1f fps; the plug-in and "
                 "read-back %.2f ms a frame, %.0f%% of the run; animation %s%s%s\n",
                 frames, SizeText(width_, height_).c_str(), Seconds(fps_).c_str(), wall,
                 wall > 0.0 ? frames / wall : 0.0, perFrame * 1e3,
                 wall > 0.0 ? kPercent * pluginSeconds_ / wall : 0.0, animation.c_str(),
                 options_.output.empty() ? "" : " -> ", options_.output.c_str());
    std::fprintf(stderr,
                 "ebs-render: at most %d frames in flight (%d being read back, %d for "
                 "the outputs)\n",
                 ebs::AsyncReadBack::kBuffers + sink_.Slots(), ebs::AsyncReadBack::kBuffers,
                 sink_.Slots());
    for (const std::string& note : notes_)
        std::fprintf(stderr, "ebs-render: %s\n", note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    ebs::SetProgramName("ebs-render");
    ebs::Options options;
    std::string error;
    if (!ebs::ParseOptions(argc, argv, &options, &error)) {
        Fail(error);
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(ebs::UsageText(), stdout);
        return 0;
    }
    if (options.version) return ebs::PrintVersion("ebs-render", options.plugin);
    // A dead ffmpeg must show up as a failed write, not end the renderer before it cleans up;
    // so must a file larger than the process may write.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnSignal;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &stop, nullptr);
    Render render(options);
    return render.Run();
}
