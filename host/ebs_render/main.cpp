// ebs-render: renders the ZAN EBS Alert effect to images and video. It is an FFGL host like any
// VJ program: it loads the plug-in, instantiates it with a GL context current, sets parameters
// by their host names, hands it one input texture and an output framebuffer per frame, and
// de-instantiates it at the end. Everything that talks to the plug-in or GL goes through our
// host library.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "media/contact_sheet.h"
#include "ffgl_host/ffgl_host.h"
#include "app/file_identity.h"
#include "frame_pipeline.h"
#include "media/image_io.h"
#include "app/messages.h"
#include "app/outside_text.h"
#include "media/input.h"
#include "options.h"
#include "app/parameter_file.h"
#include "app/parameters.h"
#include "app/pending_outputs.h"
#include "app/plugin_identity.h"
#include "app/plugin_path.h"
#include "app/plugin_probe.h"
#include "app/stop_signal.h"
#include "progress.h"
#include "render_plan.h"
#include "app/test_card.h"
#include "app/values.h"
#include "app/version.h"
#include "media/video_writer.h"
#include "ffgl_host/gl.h"
#include "join.h"
#include "slice_manifest.h"
#include "zanebs_version.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDamaged = 3;  // the input is damaged (and no --keep-going)
constexpr int kExitInterrupted = 130;

// The instance that --list asks for display texts never draws; any size will do.
constexpr uint32_t kListViewportSide = 64;
constexpr size_t kBytesPerPixel = 4;
// PNG compression runs on a pool of threads beside the renderer. Measured at 1080p on 15 cores,
// a render alone keeps 3 to 5 of them busy (llvmpipe included), and each writer compresses about
// 10 frames a second: half the cores as writers brings a PNG folder to 1.1-1.2 times the render
// alone, where 3 writers took 1.9 times.
constexpr unsigned kCoresPerPngWriter = 2;
constexpr int kMinPngWriters = 2;
constexpr int kMaxPngWriters = 12;
// Frames a clip is decoded ahead of the renderer: enough to ride out the decoder's uneven pace
// (a key frame takes longer than the rest).
constexpr int kDecodedAhead = 3;
// Frames waiting for the outputs beyond one per PNG writer.
constexpr int kSpareSlots = 2;
constexpr double kPercent = 100.0;
constexpr double kMicroseconds = 1e6;

constexpr const char* kInterrupted = "interrupted; nothing was written";

bool g_printLog = false;

// Lines are kept quietly unless --log asked for them, so a refused instantiation can still say
// what the plug-in reported.
void OnLogLine(const char* line) {
    if (g_printLog) {
        std::fprintf(stderr, "%s\n", line != nullptr ? line : "(null)");
    } else {
        ffhost::PluginLibrary::AppendToCapturedLog(line);
    }
}

// Once a signal has stopped the run, what fails after it is its consequence, not news: the run
// says only that it was interrupted.
bool Fail(const std::string& message) {
    return !ebs::StopRequested() && ebs::Fail(message);
}

using ebs::RoundUp;
using ebs::ShortNumber;
using ebs::SizeText;

bool Reserve(ebs::PendingOutputs* outputs, const std::string& path, std::string* temporary) {
    std::string error;
    return outputs->Reserve(path, temporary, &error) || Fail(error);
}

bool WriteThumbnail(const ffhost::PluginLibrary& plugin, const std::string& path,
                    const std::string& finalName) {
    ebs::Image image;
    if (!ebs::ReadPreview(plugin, &image)) {
        return Fail("the plug-in has no preview image (code 42 failed)");
    }
    std::string error;
    return ebs::WriteImage(path, finalName, image, &error) || Fail(error);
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

// One run, from loading the plug-in to committing the outputs; what is rendered is decided by
// the plan, this class does the I/O. The members are declared in the order they must outlive
// each other: the context outlives every GL object, the plug-in outlives its instance, the output
// threads stop before the encoder and the contact sheet they feed, and ffmpeg is stopped before
// the temporaries it writes are removed.
class Render {
  public:
    explicit Render(const ebs::Options& options) : options_(options) {}
    int Run();

  private:
    int RenderAndCommit();
    bool ReadParameterFile();
    bool LoadPlugin();
    bool ResolveSettings();
    bool ListJson();
    bool List();
    bool CheckOutputNames();
    bool Instantiate(uint32_t width, uint32_t height);
    bool WriteThumbnailIfAsked();
    bool OpenInput();
    bool PrepareOutputs();
    bool SetUpGL();
    bool StepToTheSlice();
    bool RenderFrames();
    bool RenderTimedFrames(bool* ok);
    bool RenderGridFrames(bool* ok);
    bool NextFrame(const uint8_t** rgba, ebs::VideoFrame* frame);
    bool Output(int frame, double seconds, bool* ok);
    bool ProcessOutputFrame(int frame, double seconds);
    bool Deliver();
    bool Finish();
    void PrintSummary() const;
    ebs::SliceManifest Manifest(int lastFrame) const;
    bool CheckManifest();
    bool WriteManifest(int lastFrame, std::string* error) const;
    std::vector<std::pair<std::string, std::string>> WholeRunSettings() const;

    bool IsVideo() const { return input_.kind == ebs::InputInfo::Kind::kVideo; }

    using Clock = std::chrono::steady_clock;
    const ebs::Options& options_;
    Clock::time_point runStart_ = Clock::now();
    ffhost::GLContext context_;
    ffhost::PluginLibrary plugin_;
    std::vector<ebs::ParameterInfo> table_;
    std::vector<std::string> assignments_;  // the file's, then --param's, in order
    std::vector<ebs::ParameterTrack> tracks_;
    bool ramps_ = false;  // some parameter changes over the render
    ebs::PendingOutputs outputs_;

    ebs::InputInfo input_;
    ebs::Image picture_;  // a still input, at the output size
    ebs::RenderPlan plan_;
    std::string videoTemporary_;
    std::string pictureTemporary_;  // --out as one PNG
    std::string sheetTemporary_;
    std::string manifestTemporary_;
    std::string glRenderer_;
    long stepsDone_ = 0;
    long stepsBefore_ = 0;  // a slice's steps through the frames before it
    double stepSeconds_ = 0.0;
    int delivered_ = 0;
    double pluginSeconds_ = 0.0;

    ffhost::InputTexture texture_;
    ffhost::RenderTarget target_;
    ffhost::InputTexture stepInput_;
    ffhost::RenderTarget stepTarget_;
    ffhost::Instance instance_{plugin_};
    ebs::AsyncReadBack readBack_;
    ebs::VideoReader reader_;
    ebs::ReadAhead readAhead_;  // stops before the decoder it reads
    ebs::VideoWriter writer_;
    ebs::ContactSheet sheet_;
    ebs::FrameSink sink_;
    ebs::Progress progress_{0, false};
    // A clip's frames as they came: the first one's time, the gaps between them, whether the
    // source ended; what the grid repeated and dropped within the run's span.
    bool haveFirst_ = false;
    double firstSeconds_ = 0.0;
    ebs::TimeGaps gaps_{0.0};
    bool sourceEnded_ = false;
    long repeated_ = 0;
    long dropped_ = 0;
    // Frames at their own times: the output times of those being read back, counted from the
    // span's first frame (a slice's video starts at 0), and where the video ends.
    std::deque<double> outputTimes_;
    double spanStart_ = 0.0;
    double endSeconds_ = 0.0;
    bool warned_ = false;
    bool damaged_ = false;    // the run failed on a damaged input
    std::string damageNote_;  // what a damaged input lost, rendered with --keep-going
};

int Render::Run() {
    const int status = RenderAndCommit();
    if (status == 0 || !ebs::StopRequested()) return status;
    ebs::Fail(kInterrupted);
    return kExitInterrupted;
}

int Render::RenderAndCommit() {
    if (!ReadParameterFile()) return kExitUsage;
    if (!LoadPlugin()) return kExitFailure;
    if (!ResolveSettings()) return kExitUsage;
    if (options_.list && options_.json) return ListJson() ? 0 : kExitUsage;
    if (options_.list) return List() ? 0 : kExitFailure;
    if (!CheckOutputNames()) return kExitUsage;
    if (!WriteThumbnailIfAsked()) return kExitFailure;
    const bool render =
        !options_.output.empty() || !options_.contactSheet.empty() || options_.thumbnail.empty();
    if (render && !OpenInput()) return kExitFailure;
    if (render && !CheckManifest()) return kExitUsage;
    if (render && (!PrepareOutputs() || !SetUpGL() || !RenderFrames() || !Finish())) {
        return damaged_ ? kExitDamaged : kExitFailure;
    }
    if (ebs::StopRequested()) return kExitInterrupted;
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
    // Checked in a child process first: a file cut short can fault inside the loader itself.
    std::string error;
    if (!ebs::LoadPluginSafely(path, &plugin_, &error)) {
        return Fail("cannot load the plug-in: " + error +
                    (looked.empty() ? "" : " (looked for " + looked + "; give --plugin PATH)"));
    }
    g_printLog = options_.log;
    plugin_.SetLogCallback(&OnLogLine);
    table_ = ebs::ReadParameters(plugin_);
    return true;
}

// The file is read before the plug-in is loaded, so a broken one is a usage error whatever the
// plug-in; its names are resolved once the plug-in's table is known.
bool Render::ReadParameterFile() {
    std::string error;
    if (!options_.paramsFile.empty() &&
        !ebs::ReadParameterFile(options_.paramsFile, &assignments_, &error)) {
        return Fail(error);
    }
    assignments_.insert(assignments_.end(), options_.params.begin(), options_.params.end());
    return true;
}

bool Render::ResolveSettings() {
    std::string error;
    for (const std::string& assignment : assignments_) {
        ebs::ParameterTrack track;
        if (!ebs::ParseTrack(table_, assignment, &track, &error)) return Fail(error);
        // The last setting of a name wins, a ramp or not, as --list --json prints it.
        tracks_.erase(std::remove_if(tracks_.begin(), tracks_.end(),
                                     [&](const ebs::ParameterTrack& earlier) {
                                         return earlier.index == track.index;
                                     }),
                      tracks_.end());
        tracks_.push_back(track);
    }
    ramps_ = std::any_of(tracks_.begin(), tracks_.end(),
                         [](const ebs::ParameterTrack& track) { return track.Changes(); });
    return true;
}

bool Render::ListJson() {
    std::string error;
    return ebs::PrintParametersJson(stdout, table_, tracks_, &error) ||
           Fail(error + ": --list --json writes JSON, which holds only UTF-8 text");
}

bool Render::List() {
    if (!CreateContext(&context_) || !Instantiate(kListViewportSide, kListViewportSide)) {
        return false;
    }
    ebs::PrintParameters(stdout, plugin_, instance_.Handle(), table_);
    return true;
}

// Outputs are told apart from the files the run reads and from each other by the files they
// name, whatever the spelling, before anything is rendered.
bool Render::CheckOutputNames() {
    struct Named {
        const char* option;
        std::string path;
        ebs::FileIdentity identity;
    };
    // "-" is the standard output to most tools; frames and video go to files here.
    if (options_.output == "-") {
        return Fail("--out \"-\": ebs-render writes files, not the standard output; give a " +
                    std::string("folder or a name ending in .mp4, .webm, .mov or .gif"));
    }
    std::vector<Named> files;
    const bool fileOut = !options_.output.empty() && (ebs::IsVideoName(options_.output) ||
                                                      ebs::NamesOnePicture(options_.output));
    if (fileOut) files.push_back({"--out", options_.output, {}});
    if (!options_.contactSheet.empty())
        files.push_back({"--contact-sheet", options_.contactSheet, {}});
    if (!options_.thumbnail.empty()) files.push_back({"--thumbnail", options_.thumbnail, {}});
    ebs::ReadFiles reads;
    reads.Add("the input", options_.input);
    reads.Add("the parameter file", options_.paramsFile);
    reads.Add("the plug-in", options_.plugin.empty() ? plugin_.Path() : options_.plugin);
    for (size_t i = 0; i < files.size(); ++i) {
        Named& file = files[i];
        file.identity = ebs::IdentifyFile(file.path);
        if (file.identity.isFolder) {
            return Fail(std::string(file.option) + " \"" + file.path +
                        "\" is a folder; give a file name");
        }
        const std::string read = reads.NamedBy(file.path);
        if (!read.empty()) {
            return Fail(std::string(file.option) + " \"" + file.path + "\" is " + read +
                        "; it would be overwritten");
        }
        for (size_t j = 0; j < i; ++j) {
            if (ebs::SameFile(file.identity, files[j].identity)) {
                return Fail(std::string(files[j].option) + " \"" + files[j].path + "\" and " +
                            file.option + " \"" + file.path + "\" name the same file");
            }
        }
    }
    for (const Named& file : files) {
        if (file.option != std::string("--out") && !ebs::IsStillName(file.path)) {
            return Fail(std::string(file.option) + " \"" + file.path +
                        "\": give a name ending in .png or .jpg");
        }
    }
    // A PNG folder replaces the frame_NNNN.png files in it, whether it exists or is still to be
    // made; each frame's temporary is its name with this run's suffix, so no other output may
    // take a frame's name.
    if (!options_.output.empty() && !fileOut) {
        const std::string read = reads.NamedIn(options_.output, ebs::IsFrameFileName);
        if (!read.empty()) {
            return Fail(read + " is a frame name in the --out folder \"" + options_.output +
                        "\"; it would be overwritten");
        }
        for (const Named& file : files) {
            std::string name;
            if (!file.path.empty() && ebs::IsInFolder(file.path, options_.output, &name) &&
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
                                          WriteThumbnail(plugin_, temporary, options_.thumbnail));
}

bool Render::OpenInput() {
    std::string error;
    if (!ebs::OpenInput(options_.input, &input_, &error)) return Fail(error);
    input_.video.hdrWhite = options_.hdrWhite;
    if (input_.kind == ebs::InputInfo::Kind::kCamera) {
        return Fail("the input \"" + options_.input + "\" is a camera; ebs-live shows one live, " +
                    "ebs-render reads image and video files");
    }
    if (!ebs::PlanRender(options_, input_, ramps_, &plan_, &error)) return Fail(error);
    if (IsVideo()) return true;
    picture_.Allocate(plan_.width, plan_.height);
    if (input_.kind == ebs::InputInfo::Kind::kTestCard) {
        ebs::DrawTestCard(&picture_);
        return true;
    }
    ebs::Image loaded;
    if (!ebs::LoadStill(input_, &loaded, &error)) return Fail(error);
    if (loaded.width == plan_.width && loaded.height == plan_.height) {
        picture_ = std::move(loaded);
    } else {
        ebs::FitImage(loaded, plan_.fit, &picture_);
    }
    return true;
}

bool Render::PrepareOutputs() {
    const std::string& out = options_.output;
    std::string error;
    if (plan_.toFolder) {
        const size_t dot = out.find_last_of('.');
        const size_t slash = out.find_last_of('/');
        const bool hasExtension = dot != std::string::npos &&
                                  (slash == std::string::npos || dot > slash) &&
                                  dot + 1 < out.size();
        if (hasExtension && access(out.c_str(), F_OK) != 0) {
            return Fail("--out \"" + out + "\" names neither a folder nor a video: use a folder " +
                        "for a PNG sequence, or a name ending in .mp4, .webm, .mov or .gif");
        }
        if (!outputs_.PrepareFolder(out, &error) || !outputs_.Lock(out, true, &error)) {
            return Fail(error);
        }
    }
    return (!plan_.toVideo || Reserve(&outputs_, out, &videoTemporary_)) &&
           (!plan_.toPicture || Reserve(&outputs_, out, &pictureTemporary_)) &&
           (options_.contactSheet.empty() ||
            Reserve(&outputs_, options_.contactSheet, &sheetTemporary_)) &&
           (!plan_.sliced || Reserve(&outputs_, ebs::ManifestName(out), &manifestTemporary_));
}

bool Render::SetUpGL() {
    if (!CreateContext(&context_)) return false;
    const auto glText = [](GLenum name) {
        const GLubyte* text = glGetString(name);
        return text != nullptr ? std::string(reinterpret_cast<const char*>(text)) : "unknown";
    };
    glRenderer_ = glText(GL_RENDERER) + ", " + glText(GL_VERSION);
    if (plan_.span.first > 1 && (!stepInput_.Create(ebs::kStepSide, ebs::kStepSide) ||
                                 !stepTarget_.Create(ebs::kStepSide, ebs::kStepSide))) {
        return Fail("cannot make the 1x1 textures that step the effect in the GL context");
    }
    if (!texture_.Create(plan_.width, plan_.height, RoundUp(plan_.width, ebs::kTextureAlignment),
                         RoundUp(plan_.height, ebs::kTextureAlignment)) ||
        !target_.Create(plan_.width, plan_.height) ||
        !readBack_.Create(plan_.width, plan_.height)) {
        return Fail("cannot make " + SizeText(plan_.width, plan_.height) +
                    " textures in the GL context");
    }
    const bool isVideo = IsVideo();
    if (!isVideo) texture_.Upload(picture_.rgba.data());
    if (!Instantiate(plan_.width, plan_.height)) return false;

    // Every buffer the frame loop needs, made once.
    const size_t frameBytes = size_t{plan_.width} * plan_.height * kBytesPerPixel;
    if (!sheetTemporary_.empty()) sheet_.Plan(plan_.width, plan_.height, plan_.expectedFrames);
    std::string error;
    ebs::DecodeSettings decode;
    decode.fit = plan_.fit;
    // Every frame of the clip once, with its own time; a grid is laid on them here.
    decode.start = plan_.ReadStart();
    decode.seconds = plan_.ReadSeconds();
    decode.source = input_.video;
    decode.showLog = options_.log;
    if ((isVideo &&
         !reader_.Open(options_.input, plan_.width, plan_.height, 0.0, 0, decode, &error)) ||
        (plan_.toVideo &&
         !writer_.Open(videoTemporary_, options_.output, plan_.width, plan_.height,
                       plan_.frameTimes ? 0.0 : plan_.fps, plan_.encode, &error))) {
        return Fail(error);
    }
    if (isVideo) {
        gaps_ = ebs::TimeGaps(1.0 / (input_.video.fps > 0.0 ? input_.video.fps : plan_.fps));
        readAhead_.Start(frameBytes, kDecodedAhead, [this](uint8_t* rgba, ebs::VideoFrame* frame) {
            return reader_.ReadFrame(rgba, frame);
        });
    }

    ebs::FrameSink::Consumer inOrder;
    if (plan_.toVideo || !sheetTemporary_.empty()) {
        inOrder = [this](int frame, double seconds, const uint8_t* rgba, std::string* failure) {
            if (plan_.toVideo && !(plan_.frameTimes ? writer_.WriteFrameAt(rgba, seconds, failure)
                                                    : writer_.WriteFrame(rgba, failure))) {
                return false;
            }
            if (!sheetTemporary_.empty()) sheet_.Add(frame, rgba);
            return true;
        };
    }
    ebs::FrameSink::Consumer anyOrder;
    if (plan_.toFolder || plan_.toPicture) {
        anyOrder = [this](int frame, double, const uint8_t* rgba, std::string* failure) {
            thread_local std::vector<uint8_t> rgb;
            const std::string name = plan_.toPicture
                                         ? pictureTemporary_
                                         : ebs::PendingOutputs::TemporaryFor(
                                               options_.output + "/" + ebs::FrameFileName(frame));
            return ebs::WritePngRgb(name, plan_.width, plan_.height, rgba, &rgb, failure);
        };
    }
    // No more writers than there are frames to write, when that is known.
    const int fromCores =
        static_cast<int>(std::thread::hardware_concurrency() / kCoresPerPngWriter);
    const int writers =
        std::clamp(plan_.expectedFrames > 0 ? std::min(fromCores, plan_.expectedFrames) : fromCores,
                   kMinPngWriters, kMaxPngWriters);
    sink_.Start(frameBytes, (plan_.toFolder ? writers : 1) + kSpareSlots, inOrder, anyOrder,
                writers);
    progress_ = ebs::Progress(plan_.expectedFrames, isatty(STDERR_FILENO) != 0);
    return StepToTheSlice();
}

// The effect's clock at a slice's first frame is the whole run's: every frame before it is
// stepped as the whole run steps it, with that frame's parameter values (a ramp of "Speed"
// changes the clock's rates), only smaller and without the host checks.
bool Render::StepToTheSlice() {
    if (plan_.span.first <= 1) return true;
    const auto start = Clock::now();
    std::string error;
    const auto held = std::find_if(table_.begin(), table_.end(), [](const ebs::ParameterInfo& p) {
        return p.name == ebs::kStepHeldParameter;
    });
    const auto valueAt = [&](const ebs::ParameterInfo& info, double seconds) {
        for (const ebs::ParameterTrack& track : tracks_) {
            if (track.index == info.index) return track.At(seconds);
        }
        return ebs::DefaultSetting(info);
    };
    if (held != table_.end()) {
        ebs::ParameterSetting zero = ebs::DefaultSetting(*held);
        zero.value = 0.0f;
        if (!ebs::ApplySetting(plugin_, instance_.Handle(), table_, zero, &error)) {
            return Fail(error);
        }
    }
    instance_.SetChecks(false);
    const long before = plan_.StepsBeforeSpan();
    for (int frame = 1; frame < plan_.span.first && !ebs::StopRequested(); ++frame) {
        // Frames at their own times are read for their times; a clip that ends before the
        // slice leaves it without frames.
        const uint8_t* rgba = nullptr;
        ebs::VideoFrame timed;
        if (plan_.frameTimes && !NextFrame(&rgba, &timed)) break;
        const double seconds =
            plan_.frameTimes ? timed.seconds - firstSeconds_ : plan_.SecondsOf(frame);
        for (const ebs::ParameterTrack& track : tracks_) {
            if (track.Changes() && (held == table_.end() || track.index != held->index) &&
                !ebs::ApplySetting(plugin_, instance_.Handle(), table_, track.At(seconds),
                                   &error)) {
                return Fail(error);
            }
        }
        const long target = plan_.frameTimes
                                ? plan_.StepsAfterAt(frame, seconds, stepsDone_)
                                : std::min(plan_.StepsAfter(frame, stepsDone_), before);
        while (stepsDone_ < target) {
            if (instance_.ProcessFrame(stepInput_, stepTarget_).answer.Failed()) {
                return Fail("the plug-in failed to process frame " + std::to_string(frame) +
                            " while stepping to the slice");
            }
            ++stepsDone_;
        }
    }
    instance_.SetChecks(true);
    if (ebs::StopRequested()) return Fail(kInterrupted);
    if (held != table_.end() &&
        !ebs::ApplySetting(plugin_, instance_.Handle(), table_,
                           valueAt(*held, plan_.SecondsOf(plan_.span.first)), &error)) {
        return Fail(error);
    }
    glFinish();
    stepsBefore_ = stepsDone_;
    stepSeconds_ = std::chrono::duration<double>(Clock::now() - start).count();
    return true;
}

// The plug-in is stepped as the plan says, each step a processed frame, and the last read back.
bool Render::ProcessOutputFrame(int frame, double seconds) {
    std::string error;
    for (const ebs::ParameterTrack& track : tracks_) {
        if (track.Changes() &&
            !ebs::ApplySetting(plugin_, instance_.Handle(), table_, track.At(seconds), &error)) {
            return Fail(error);
        }
    }
    const long target = plan_.StepsAfterAt(frame, seconds, stepsDone_);
    const auto start = Clock::now();
    while (stepsDone_ < target) {
        const ffhost::CheckedAnswer answer = instance_.ProcessFrame(texture_, target_);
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
    const int frame = plan_.span.first + delivered_;
    ++delivered_;
    if (plan_.toFolder) outputs_.Add(options_.output + "/" + ebs::FrameFileName(frame));
    sink_.Submit(frame, outputTimes_.front());
    outputTimes_.pop_front();
    progress_.FrameDone();
    return true;
}

bool Render::NextFrame(const uint8_t** rgba, ebs::VideoFrame* frame) {
    *rgba = readAhead_.Next(frame);
    if (*rgba == nullptr) {
        sourceEnded_ = true;
        return false;
    }
    if (!haveFirst_) firstSeconds_ = frame->seconds;
    haveFirst_ = true;
    gaps_.Add(frame->seconds, frame->duration);
    return true;
}

// One output frame processed and read back, and the oldest read back delivered; false to stop
// the run, with *ok false when it failed here.
bool Render::Output(int frame, double seconds, bool* ok) {
    if (ebs::StopRequested() || !ProcessOutputFrame(frame, seconds)) {
        *ok = false;
        return false;
    }
    outputTimes_.push_back(seconds - spanStart_);
    return (!readBack_.Full() || Deliver()) && !sink_.Failed();
}

// Every frame of the clip once, at its own time; the frames before a slice were read while
// stepping to it. The video ends where the frame after the last would show, else where the last
// frame ends.
bool Render::RenderTimedFrames(bool* ok) {
    const uint8_t* rgba = nullptr;
    ebs::VideoFrame frame;
    const int last = plan_.span.last;
    for (int number = plan_.span.first; last == 0 || number <= last; ++number) {
        if (!NextFrame(&rgba, &frame)) break;
        const double seconds = frame.seconds - firstSeconds_;
        if (number == plan_.span.first) spanStart_ = seconds;
        texture_.Upload(rgba);
        if (!Output(number, seconds, ok)) return false;
    }
    const bool next = !sourceEnded_ && NextFrame(&rgba, &frame);
    // To the microsecond, as the libraries count time: a sum of frame times a rounding below
    // a whole frame would cut the sound a sample early.
    endSeconds_ = std::round(((next ? frame.seconds : gaps_.End()) - firstSeconds_ - spanStart_) *
                             kMicroseconds) /
                  kMicroseconds;
    return true;
}

// Each tick of the grid shows the frame due then (FrameGrid); the texture holds the frame that
// is shown until the next one is due.
bool Render::RenderGridFrames(bool* ok) {
    ebs::FrameGrid grid(plan_.fps, plan_.start);
    const uint8_t* rgba = nullptr;
    ebs::VideoFrame frame;
    const int first = plan_.span.first;
    const int last = plan_.span.last;
    bool holding = false;
    while (true) {
        const bool got = NextFrame(&rgba, &frame);
        const long ticks = got ? grid.Add(frame.seconds) : grid.End(gaps_.End());
        const long shownFrom = grid.Ticks() - ticks + 1;  // the whole run's number of the first
        const bool inSpan = shownFrom >= first && (last == 0 || shownFrom <= last);
        if (holding && ticks == 0 && inSpan) ++dropped_;
        for (long number = shownFrom; number <= grid.Ticks(); ++number) {
            if (last > 0 && number > last) return true;
            if (number < first) continue;
            if (number > std::max<long>(first, shownFrom)) ++repeated_;
            if (!Output(static_cast<int>(number), plan_.SecondsOf(static_cast<int>(number)), ok)) {
                return false;
            }
        }
        if (!got) return true;
        texture_.Upload(rgba);
        holding = true;
    }
}

bool Render::RenderFrames() {
    bool ok = true;
    if (IsVideo() && plan_.frameTimes) {
        RenderTimedFrames(&ok);
    } else if (IsVideo()) {
        RenderGridFrames(&ok);
    } else {
        for (int frame = plan_.span.first; frame <= plan_.span.last; ++frame) {
            if (!Output(frame, plan_.SecondsOf(frame), &ok)) break;
        }
    }
    while (ok && !readBack_.Empty() && !ebs::StopRequested()) {
        if (!Deliver()) break;
    }
    std::string error;
    const bool finished = sink_.Finish(&error);
    progress_.Finish();
    return finished ? ok : Fail(error);
}

bool Render::Finish() {
    const int frames = delivered_;
    WarnOnce(instance_.Deinstantiate().violations, "at de-instantiation", &warned_);
    std::string error;
    const bool stoppedEarly = IsVideo() && !sourceEnded_;
    readAhead_.Stop();
    const bool decoded = !IsVideo() || reader_.Close(stoppedEarly, &error);
    const std::string damage =
        IsVideo() ? plan_.Damage(reader_.Damage(), plan_.span.first - 1 + frames, options_.input)
                  : "";
    if (!damage.empty() && !options_.keepGoing) {
        damaged_ = true;
        return Fail(damage + "; nothing was written (--keep-going renders what decodes)");
    }
    damageNote_ = damage;
    if (!decoded) return Fail(error);
    if (frames == 0) return Fail("no frames came from the input \"" + options_.input + "\"");
    if ((plan_.toVideo && !writer_.Finish(&error, plan_.frameTimes ? endSeconds_ : 0.0)) ||
        (!sheetTemporary_.empty() &&
         !sheet_.Write(sheetTemporary_, options_.contactSheet, &error))) {
        return Fail(error);
    }
    const int lastFrame = plan_.span.first + frames - 1;
    if (plan_.toFolder) outputs_.KeepFrames(options_.output, plan_.span.first, lastFrame);
    if (plan_.sliced && !WriteManifest(lastFrame, &error)) return Fail(error);
    return true;
}

std::vector<std::pair<std::string, std::string>> Render::WholeRunSettings() const {
    const auto on = [](bool value) { return std::string(value ? "on" : "off"); };
    std::vector<std::pair<std::string, std::string>> settings = {
        {"input", options_.input.empty() ? "the test card" : options_.input},
        {"--size", SizeText(plan_.width, plan_.height)},
        {"--fit", plan_.fit == ebs::FitMode::kFill      ? "fill"
                  : plan_.fit == ebs::FitMode::kStretch ? "stretch"
                                                        : "fit"},
        {"--fps", ShortNumber(plan_.fps)},
        {"--start", ShortNumber(plan_.start)},
        {"--duration", ShortNumber(plan_.spanSeconds)},
        {"--frames", plan_.frameLimit > 0 ? std::to_string(plan_.frameLimit) : "to the end"},
        {"--step-per-frame", on(plan_.stepPerFrame)},
        {"--crf", std::to_string(plan_.encode.crf)},
        {"--encoder-preset", plan_.encode.preset},
        {"output", plan_.toFolder ? "PNG folder" : ebs::VideoExtension(options_.output)},
        {"audio", plan_.wholeAudio.audioFrom.empty()
                      ? "none"
                      : ebs::AudioPlan(options_.output, plan_.wholeAudio.audioCodec)},
    };
    for (const ebs::ParameterInfo& info : table_) {
        std::string value = "default";
        for (const ebs::ParameterTrack& track : tracks_) {
            if (track.index == info.index) value = track.valueText;
        }
        settings.emplace_back("--param " + info.name, value);
    }
    return settings;
}

ebs::SliceManifest Render::Manifest(int lastFrame) const {
    ebs::SliceManifest manifest;
    manifest.program = ZANEBS_VERSION_FULL;
    const ebs::PluginIdentity identity = ebs::ReadIdentity(plugin_);
    manifest.plugin = identity.name + " (" + identity.uniqueId + ") " + identity.pluginVersion;
    manifest.gl = glRenderer_;
    manifest.settings = WholeRunSettings();
    manifest.wholeFrames = plan_.frameLimit;
    manifest.first = plan_.span.first;
    manifest.last = lastFrame;
    manifest.toTheEnd = plan_.span.last == 0 || lastFrame == plan_.frameLimit;
    manifest.fps = plan_.fps;
    if (plan_.frameTimes) manifest.seconds = endSeconds_;
    manifest.audio = plan_.wholeAudio;
    if (plan_.toVideo) manifest.encoder = ebs::EncoderRecord(options_.output, plan_.encode);
    return manifest;
}

// A slice's manifest is JSON: what the user gave it (the input's name, the --param values, the
// sound's file, all in the whole run's settings) is checked before anything is made or rendered,
// not after the last frame.
bool Render::CheckManifest() {
    if (!plan_.sliced) return true;
    ebs::SliceManifest given;
    given.settings = WholeRunSettings();
    given.audio = plan_.wholeAudio;
    std::string error;
    return ebs::CheckManifestTexts(given, &error) ||
           Fail(error + ": a slice writes its settings as JSON (" +
                ebs::Quote(ebs::ManifestName(options_.output)) +
                "), which holds only UTF-8 text; nothing was rendered");
}

bool Render::WriteManifest(int lastFrame, std::string* error) const {
    const ebs::SliceManifest manifest = Manifest(lastFrame);
    if (!ebs::CheckManifestTexts(manifest, error)) {
        *error = "cannot write " + ebs::Quote(ebs::ManifestName(options_.output)) + ": " + *error;
        return false;
    }
    FILE* file = std::fopen(manifestTemporary_.c_str(), "wb");
    const std::string text = ebs::ManifestText(manifest);
    const bool written =
        file != nullptr && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if ((file != nullptr && std::fclose(file) != 0) || !written) {
        *error =
            "cannot write \"" + ebs::ManifestName(options_.output) + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Render::PrintSummary() const {
    const double wall = std::chrono::duration<double>(Clock::now() - runStart_).count();
    const int frames = delivered_;
    const double perFrame = frames > 0 ? pluginSeconds_ / frames : 0.0;
    // Above the effect's own rate every processed frame is one step, so it runs faster.
    const double speed = plan_.EffectSpeed();
    const std::string pace =
        speed == 1.0 ? "" : ", the effect at " + ShortNumber(speed) + "x real time";
    const std::string animation =
        options_.stepPerFrame ? "one effect step a frame (--step-per-frame)" + pace
        : speed > 1.0
            ? ShortNumber(speed) + "x real time, one effect step a frame"
            : "real time, " + ShortNumber(static_cast<double>(stepsDone_ - stepsBefore_) / frames) +
                  " effect steps a frame";
    std::fprintf(stderr,
                 "ebs-render: %d frames of %s at %s fps in %.2f s: %.1f fps; the plug-in and "
                 "read-back %.2f ms a frame, %.0f%% of the run; animation %s%s%s\n",
                 frames, SizeText(plan_.width, plan_.height).c_str(),
                 ShortNumber(plan_.fps).c_str(), wall, wall > 0.0 ? frames / wall : 0.0,
                 perFrame * 1e3, wall > 0.0 ? kPercent * pluginSeconds_ / wall : 0.0,
                 animation.c_str(), options_.output.empty() ? "" : " -> ", options_.output.c_str());
    std::fprintf(stderr,
                 "ebs-render: at most %d frames in flight (%s%d being read back, %d for "
                 "the outputs)\n",
                 ebs::AsyncReadBack::kBuffers + sink_.Slots() + (IsVideo() ? kDecodedAhead : 0),
                 IsVideo() ? (std::to_string(kDecodedAhead) + " decoded ahead, ").c_str() : "",
                 ebs::AsyncReadBack::kBuffers, sink_.Slots());
    if (plan_.sliced) {
        std::fprintf(stderr,
                     "ebs-render: slice: frames %d to %d of the whole run; the effect stepped "
                     "through the %d before in %.2f s (%ld steps)\n",
                     plan_.span.first, plan_.span.first + frames - 1, plan_.span.first - 1,
                     stepSeconds_, stepsBefore_);
    }
    for (const std::string& note : plan_.notes)
        std::fprintf(stderr, "ebs-render: %s\n", note.c_str());
    if (IsVideo() && !plan_.frameTimes) {
        std::fprintf(
            stderr,
            "ebs-render: the clip's frames on a grid of %s fps: %ld repeated, %ld dropped\n",
            ShortNumber(plan_.fps).c_str(), repeated_, dropped_);
    }
    if (gaps_.Count() > 0) {
        std::fprintf(stderr,
                     "ebs-render: held the last good frame through %.2f s of gaps in the clip's "
                     "time line (%d, the first at %.2f s), so what follows keeps its time\n",
                     gaps_.HeldSeconds(), gaps_.Count(), gaps_.First());
    }
    const std::string shortfall = plan_.Shortfall(plan_.span.first + frames - 1);
    if (!shortfall.empty()) std::fprintf(stderr, "ebs-render: %s\n", shortfall.c_str());
    if (!damageNote_.empty()) {
        std::fprintf(stderr, "ebs-render: warning: %s; rendered what decoded (--keep-going)\n",
                     damageNote_.c_str());
    }
}

int Main(int argc, char** argv) {
    ebs::Options options;
    std::string error;
    if (!ebs::ParseOptions(argc, argv, &options, &error)) {
        Fail(error);
        return kExitUsage;
    }
    if (options.help) {
        return ebs::CloseStdout(0, ebs::PrintToStdout(ebs::UsageText()));
    }
    if (options.version) return ebs::CloseStdout(ebs::PrintVersion("ebs-render", options.plugin));
    // A dead ffmpeg must show up as a failed write, not end the renderer before it cleans up;
    // so must a file larger than the process may write.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
    ebs::StopOnSignals({SIGINT, SIGTERM, SIGHUP});
    if (!options.join.empty()) return ebs::CloseStdout(ebs::JoinSlices(options));
    Render render(options);
    return ebs::CloseStdout(render.Run());
}

}  // namespace

int main(int argc, char** argv) {
    ebs::SetProgramName("ebs-render");
    return ebs::RunMain(Main, argc, argv, [] { return ebs::CloseStdout(kExitFailure); });
}
