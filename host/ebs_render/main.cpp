// ebs-render: renders the ZAN EBS Alert effect to images and video. It is an FFGL host like any
// VJ program: it loads the plug-in, instantiates it with a GL context current, sets parameters
// by their host names, hands it one input texture and an output framebuffer per frame, and
// de-instantiates it at the end. Everything that talks to the plug-in or GL goes through our
// host library.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "contact_sheet.h"
#include "ffgl_host.h"
#include "image_io.h"
#include "options.h"
#include "parameters.h"
#include "pending_outputs.h"
#include "progress.h"
#include "test_card.h"
#include "video.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

constexpr uint32_t kCardWidth = 1280;
constexpr uint32_t kCardHeight = 720;
constexpr int kDefaultFrames = 120;
constexpr double kEffectFps = 60.0;  // the effect steps its clock 1/60 s per frame
// Hosts hand plug-ins textures larger than the picture; padding to a multiple of 64 does the
// same here, so the plug-in's use of the hardware size is exercised on every run.
constexpr uint32_t kTextureAlignment = 64;
// The instance that --list asks for display texts never draws; any size will do.
constexpr uint32_t kListViewportSide = 64;
constexpr const char* kPluginFileName = "ZanEBS.so";
constexpr size_t kBytesPerPixel = 4;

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

bool Fail(const std::string& message) {
    std::fprintf(stderr, "ebs-render: %s\n", message.c_str());
    return false;
}

std::string DefaultPluginPath() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return kPluginFileName;
    std::string path(self, static_cast<size_t>(length));
    const size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + kPluginFileName;
}

uint32_t RoundUp(uint32_t value, uint32_t step) {
    return (value + step - 1) / step * step;
}

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool FitsTheLimit(uint32_t width, uint32_t height, const std::string& path) {
    if (width <= ebs::kMaxSide && height <= ebs::kMaxSide) return true;
    return Fail("the input \"" + path + "\" is " + SizeText(width, height) +
                "; give --size up to " + SizeText(ebs::kMaxSide, ebs::kMaxSide));
}

struct Input {
    enum class Kind { kTestCard, kImage, kVideo };
    Kind kind = Kind::kTestCard;
    ebs::Image picture;  // the still picture, at the output size
    ebs::VideoInfo video;
};

bool OpenInput(const ebs::Options& options, Input* input, uint32_t* width, uint32_t* height) {
    std::string error;
    if (options.input.empty()) {
        *width = options.width != 0 ? options.width : kCardWidth;
        *height = options.height != 0 ? options.height : kCardHeight;
        input->picture.Allocate(*width, *height);
        ebs::DrawTestCard(&input->picture);
        return true;
    }
    const std::string& path = options.input;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || access(path.c_str(), R_OK) != 0) {
        return Fail("cannot read the input \"" + path + "\": " + std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return Fail("the input \"" + path + "\" is a folder; give an image or a video file");
    }
    if (ebs::LooksLikePngOrJpeg(path)) {
        input->kind = Input::Kind::kImage;
        ebs::Image loaded;
        if (!ebs::LoadImage(path, &loaded, &error)) return Fail(error);
        *width = options.width != 0 ? options.width : loaded.width;
        *height = options.height != 0 ? options.height : loaded.height;
        if (!FitsTheLimit(*width, *height, path)) return false;
        if (*width == loaded.width && *height == loaded.height) {
            input->picture = std::move(loaded);
        } else {
            input->picture.Allocate(*width, *height);
            ebs::ScaleImage(loaded.rgba.data(), loaded.width, loaded.height, &input->picture);
        }
        return true;
    }
    if (!ebs::IsOnPath(ebs::kFfmpeg) || !ebs::IsOnPath(ebs::kFfprobe)) {
        return Fail("the input \"" + path + "\" is not a PNG or JPEG image; reading video needs " +
                    "ffmpeg and ffprobe on PATH (Debian package ffmpeg)");
    }
    input->kind = Input::Kind::kVideo;
    if (!ebs::ProbeVideo(path, &input->video, &error)) return Fail(error);
    *width = options.width != 0 ? options.width : input->video.width;
    *height = options.height != 0 ? options.height : input->video.height;
    return FitsTheLimit(*width, *height, path);
}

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
    const ffhost::ThumbnailAnswer preview = plugin.GetThumbnail();
    if (preview.sizeAnswer.Failed() || preview.pixelsAnswer.Failed() || preview.pixels.empty()) {
        return Fail("the plug-in has no preview image (code 42 failed)");
    }
    // Preview words hold red in the top byte and alpha in the bottom one.
    ebs::Image image;
    image.Allocate(preview.width, preview.height);
    for (size_t i = 0; i < preview.pixels.size(); ++i) {
        const uint32_t word = preview.pixels[i];
        image.rgba[i * 4 + 0] = static_cast<uint8_t>(word >> 24);
        image.rgba[i * 4 + 1] = static_cast<uint8_t>(word >> 16);
        image.rgba[i * 4 + 2] = static_cast<uint8_t>(word >> 8);
        image.rgba[i * 4 + 3] = static_cast<uint8_t>(word);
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
// its instance, and ffmpeg is stopped before the temporaries it writes are removed.
class Render {
  public:
    explicit Render(const ebs::Options& options) : options_(options) {}
    int Run();

  private:
    bool LoadPlugin();
    bool ReadSettings();
    bool List();
    bool Instantiate(uint32_t width, uint32_t height);
    bool WriteThumbnailIfAsked();
    bool PrepareOutputs();
    bool SetUpGL();
    bool RenderFrames();
    bool Finish();
    void PrintSummary() const;

    const ebs::Options& options_;
    ffhost::GLContext context_;
    ffhost::PluginLibrary plugin_;
    std::vector<ebs::ParameterInfo> table_;
    std::vector<ebs::ParameterSetting> settings_;
    ebs::PendingOutputs outputs_;

    Input source_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    double fps_ = kEffectFps;
    int expectedFrames_ = 0;  // for the progress bar and the contact sheet; 0 when unknown
    int frameLimit_ = 0;      // 0: to the end of the clip
    bool toFolder_ = false;
    bool toVideo_ = false;
    std::string videoTemporary_;
    std::string sheetTemporary_;

    ffhost::InputTexture input_;
    ffhost::RenderTarget target_;
    ffhost::Instance instance_{plugin_};
    ebs::VideoReader reader_;
    ebs::VideoWriter writer_;
    ebs::ContactSheet sheet_;
    std::vector<uint8_t> frameIn_;
    std::vector<uint8_t> pixels_;
    ebs::Progress progress_{0, false};
    bool warned_ = false;
};

int Render::Run() {
    if (!LoadPlugin()) return kExitFailure;
    if (!ReadSettings()) return kExitUsage;
    if (options_.list) return List() ? 0 : kExitFailure;
    if (!WriteThumbnailIfAsked()) return kExitFailure;
    const bool render =
        !options_.output.empty() || !options_.contactSheet.empty() || options_.thumbnail.empty();
    if (render && (!OpenInput(options_, &source_, &width_, &height_) || !PrepareOutputs() ||
                   !SetUpGL() || !RenderFrames())) {
        return g_interrupted ? kExitInterrupted : kExitFailure;
    }
    if (render && !Finish()) return kExitFailure;
    std::string error;
    if (!outputs_.CommitAll(&error)) {
        Fail(error);
        return kExitFailure;
    }
    if (render) PrintSummary();
    return 0;
}

bool Render::LoadPlugin() {
    const std::string path = options_.plugin.empty() ? DefaultPluginPath() : options_.plugin;
    if (!plugin_.Load(path)) return Fail("cannot load the plug-in: " + plugin_.Error());
    g_printLog = options_.log;
    plugin_.SetLogCallback(&OnLogLine);
    table_ = ebs::ReadParameters(plugin_);
    return true;
}

bool Render::ReadSettings() {
    std::string error;
    for (const std::string& assignment : options_.params) {
        ebs::ParameterSetting setting;
        if (!ebs::ParseSetting(table_, assignment, &setting, &error)) return Fail(error);
        settings_.push_back(setting);
    }
    return true;
}

bool Render::List() {
    if (!CreateContext(&context_) || !Instantiate(kListViewportSide, kListViewportSide)) {
        return false;
    }
    ebs::PrintParameters(stdout, plugin_, instance_.Handle(), table_);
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
    for (const ebs::ParameterSetting& setting : settings_) {
        if (!ebs::ApplySetting(plugin_, instance_.Handle(), table_, setting, &error)) {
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

bool Render::PrepareOutputs() {
    const bool isVideo = source_.kind == Input::Kind::kVideo;
    fps_ = options_.fps > 0.0 ? options_.fps : kEffectFps;
    // A clip's length is known only at its end; its duration gives the estimate.
    expectedFrames_ = options_.frames > 0 ? options_.frames
                      : isVideo ? static_cast<int>(std::ceil(source_.video.seconds * fps_))
                                : kDefaultFrames;
    frameLimit_ = options_.frames > 0 ? options_.frames : isVideo ? 0 : kDefaultFrames;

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
                        "for a PNG sequence, or a name ending in .mp4, .webm or .gif");
        }
        if (!outputs_.PrepareFolder(out, &error)) return Fail(error);
    }
    if (toVideo_ && !ebs::IsOnPath(ebs::kFfmpeg)) {
        return Fail("writing \"" + out + "\" needs ffmpeg on PATH (Debian package ffmpeg); " +
                    "or give --out a folder for a PNG sequence");
    }
    return (!toVideo_ || Reserve(&outputs_, out, &videoTemporary_)) &&
           (options_.contactSheet.empty() ||
            Reserve(&outputs_, options_.contactSheet, &sheetTemporary_));
}

bool Render::SetUpGL() {
    if (!CreateContext(&context_)) return false;
    if (!input_.Create(width_, height_, RoundUp(width_, kTextureAlignment),
                       RoundUp(height_, kTextureAlignment)) ||
        !target_.Create(width_, height_)) {
        return Fail("cannot make " + SizeText(width_, height_) + " textures in the GL context");
    }
    const bool isVideo = source_.kind == Input::Kind::kVideo;
    if (!isVideo) input_.Upload(source_.picture.rgba.data());
    if (!Instantiate(width_, height_)) return false;

    // Every buffer the frame loop needs, made once.
    const size_t frameBytes = size_t{width_} * height_ * kBytesPerPixel;
    frameIn_.resize(isVideo ? frameBytes : 0);
    pixels_.resize(frameBytes);
    if (!sheetTemporary_.empty()) sheet_.Plan(width_, height_, expectedFrames_);
    std::string error;
    if ((isVideo &&
         !reader_.Open(options_.input, width_, height_, fps_, options_.frames, &error)) ||
        (toVideo_ &&
         !writer_.Open(videoTemporary_, options_.output, width_, height_, fps_, &error))) {
        return Fail(error);
    }
    progress_ = ebs::Progress(expectedFrames_, isatty(STDERR_FILENO) != 0);
    return true;
}

bool Render::RenderFrames() {
    const bool isVideo = source_.kind == Input::Kind::kVideo;
    std::string error;
    bool ok = true;
    for (int frame = 1; frameLimit_ == 0 || frame <= frameLimit_; ++frame) {
        if (g_interrupted) {
            ok = Fail("interrupted; nothing was written");
            break;
        }
        if (isVideo) {
            if (!reader_.ReadFrame(frameIn_.data())) break;
            input_.Upload(frameIn_.data());
        }
        const auto start = std::chrono::steady_clock::now();
        const ffhost::CheckedAnswer answer = instance_.ProcessFrame(input_, target_);
        target_.ReadPixels(&pixels_);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (answer.answer.Failed()) {
            ok = Fail("the plug-in failed to process frame " + std::to_string(frame));
            break;
        }
        WarnOnce(answer.violations, "on frame " + std::to_string(frame), &warned_);

        if (toFolder_) {
            const std::string name = options_.output + "/" + ebs::FrameFileName(frame);
            ok = ebs::WritePng(outputs_.Add(name), width_, height_, pixels_.data(), &error);
        }
        if (ok && toVideo_) ok = writer_.WriteFrame(pixels_.data(), &error);
        if (!ok) {
            Fail(error);
            break;
        }
        if (!sheetTemporary_.empty()) sheet_.Add(frame, pixels_.data());
        progress_.FrameDone(seconds);
    }
    progress_.Finish();
    return ok;
}

bool Render::Finish() {
    const int frames = progress_.Frames();
    WarnOnce(instance_.Deinstantiate().violations, "at de-instantiation", &warned_);
    std::string error;
    const bool stoppedEarly = options_.frames > 0 && frames == options_.frames;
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
    const double mean = progress_.MeanFrameSeconds();
    std::fprintf(stderr,
                 "ebs-render: %d frames of %s in %.2f s; %.2f ms per frame in the plug-in and "
                 "read-back (%.1f fps)%s%s\n",
                 progress_.Frames(), SizeText(width_, height_).c_str(), progress_.ElapsedSeconds(),
                 mean * 1e3, mean > 0.0 ? 1.0 / mean : 0.0, options_.output.empty() ? "" : " -> ",
                 options_.output.c_str());
}

}  // namespace

int main(int argc, char** argv) {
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
    // A dead ffmpeg must show up as a failed write, not end the renderer before it cleans up.
    signal(SIGPIPE, SIG_IGN);
    struct sigaction stop {};
    stop.sa_handler = OnSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    Render render(options);
    return render.Run();
}
