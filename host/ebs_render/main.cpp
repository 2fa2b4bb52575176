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
        if (*width > 8192 || *height > 8192) {
            return Fail("the input \"" + path + "\" is " + SizeText(loaded.width, loaded.height) +
                        "; give --size up to 8192x8192");
        }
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
    if (*width > 8192 || *height > 8192) {
        return Fail("the video \"" + path + "\" is " + SizeText(*width, *height) +
                    "; give --size up to 8192x8192");
    }
    return true;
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

bool Instantiate(ffhost::Instance* instance, const ffhost::PluginLibrary& plugin, uint32_t width,
                 uint32_t height, const std::vector<ebs::ParameterInfo>& table,
                 const std::vector<ebs::ParameterSetting>& settings) {
    ffhost::ClearCapturedLog();
    if (instance->Instantiate(width, height).answer.Failed()) {
        std::string reported;
        for (const std::string& line : ffhost::CapturedLog())
            reported += "\n  " + line;
        return Fail("the plug-in refused to instantiate at " + SizeText(width, height) +
                    (reported.empty() ? "" : "; it reported:" + reported));
    }
    std::string error;
    for (const ebs::ParameterSetting& setting : settings) {
        if (!ebs::ApplySetting(plugin, instance->Handle(), table, setting, &error)) {
            return Fail(error);
        }
    }
    return true;
}

void WarnOnce(const std::vector<std::string>& violations, const std::string& when, bool* warned) {
    if (violations.empty() || *warned) return;
    *warned = true;
    std::fprintf(stderr, "ebs-render: warning: %s the plug-in left the GL context changed:\n",
                 when.c_str());
    for (const std::string& line : violations)
        std::fprintf(stderr, "  %s\n", line.c_str());
}

int Run(const ebs::Options& options) {
    // Declared first so it is destroyed last: every GL object below needs it current.
    ffhost::GLContext context;
    ffhost::PluginLibrary plugin;
    const std::string pluginPath = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
    if (!plugin.Load(pluginPath)) {
        Fail("cannot load the plug-in: " + plugin.Error());
        return kExitFailure;
    }
    g_printLog = options.log;
    plugin.SetLogCallback(&OnLogLine);

    std::string error;
    const std::vector<ebs::ParameterInfo> table = ebs::ReadParameters(plugin);
    std::vector<ebs::ParameterSetting> settings;
    for (const std::string& spec : options.params) {
        ebs::ParameterSetting setting;
        if (!ebs::ParseSetting(table, spec, &setting, &error)) {
            Fail(error);
            return kExitUsage;
        }
        settings.push_back(setting);
    }

    if (options.list) {
        ffhost::Instance instance(plugin);
        if (!CreateContext(&context) || !Instantiate(&instance, plugin, kListViewportSide,
                                                     kListViewportSide, table, settings)) {
            return kExitFailure;
        }
        ebs::PrintParameters(stdout, plugin, instance.Handle(), table);
        return 0;
    }

    ebs::PendingOutputs outputs;
    std::string thumbnailTemporary;
    if (!options.thumbnail.empty() && (!Reserve(&outputs, options.thumbnail, &thumbnailTemporary) ||
                                       !WriteThumbnail(plugin, thumbnailTemporary))) {
        return kExitFailure;
    }
    const bool render =
        !options.output.empty() || !options.contactSheet.empty() || options.thumbnail.empty();
    if (!render) {
        return outputs.CommitAll(&error) || Fail(error) ? 0 : kExitFailure;
    }

    Input source;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!OpenInput(options, &source, &width, &height)) return kExitFailure;
    const bool isVideo = source.kind == Input::Kind::kVideo;
    const double fps = options.fps > 0.0 ? options.fps : kEffectFps;
    // For a clip the count is known only at its end; the duration gives the bar its estimate.
    const int expected = options.frames > 0 ? options.frames
                         : isVideo ? static_cast<int>(std::ceil(source.video.seconds * fps))
                                   : kDefaultFrames;
    const int limit = options.frames > 0 ? options.frames : isVideo ? 0 : kDefaultFrames;

    const bool toFolder = !options.output.empty() && !ebs::IsVideoName(options.output);
    const bool toVideo = !options.output.empty() && !toFolder;
    if (toFolder) {
        const std::string& out = options.output;
        const size_t dot = out.find_last_of('.');
        const size_t slash = out.find_last_of('/');
        const bool hasExtension = dot != std::string::npos &&
                                  (slash == std::string::npos || dot > slash) &&
                                  dot + 1 < out.size();
        if (hasExtension && access(out.c_str(), F_OK) != 0) {
            Fail("--out \"" + out + "\" names neither a folder nor a video: use a folder for a " +
                 "PNG sequence, or a name ending in .mp4, .webm or .gif");
            return kExitUsage;
        }
        if (!outputs.PrepareFolder(out, &error)) {
            Fail(error);
            return kExitFailure;
        }
    }
    if ((toVideo || isVideo) && !ebs::IsOnPath(ebs::kFfmpeg)) {
        Fail("writing \"" + options.output + "\" needs ffmpeg on PATH (Debian package ffmpeg); " +
             "or give --out a folder for a PNG sequence");
        return kExitFailure;
    }
    std::string videoTemporary;
    std::string sheetTemporary;
    if ((toVideo && !Reserve(&outputs, options.output, &videoTemporary)) ||
        (!options.contactSheet.empty() &&
         !Reserve(&outputs, options.contactSheet, &sheetTemporary))) {
        return kExitFailure;
    }

    if (!CreateContext(&context)) return kExitFailure;
    ffhost::InputTexture input;
    ffhost::RenderTarget target;
    if (!input.Create(width, height, RoundUp(width, kTextureAlignment),
                      RoundUp(height, kTextureAlignment)) ||
        !target.Create(width, height)) {
        Fail("cannot make " + SizeText(width, height) + " textures in the GL context");
        return kExitFailure;
    }
    if (!isVideo) input.Upload(source.picture.rgba.data());
    ffhost::Instance instance(plugin);
    if (!Instantiate(&instance, plugin, width, height, table, settings)) return kExitFailure;

    ebs::VideoReader reader;
    ebs::VideoWriter writer;
    std::vector<uint8_t> frameIn(isVideo ? size_t{width} * height * kBytesPerPixel : 0);
    std::vector<uint8_t> pixels(size_t{width} * height * kBytesPerPixel);
    if ((isVideo && !reader.Open(options.input, width, height, fps, options.frames, &error)) ||
        (toVideo && !writer.Open(videoTemporary, options.output, width, height, fps, &error))) {
        Fail(error);
        return kExitFailure;
    }
    ebs::ContactSheet sheet;
    if (!sheetTemporary.empty()) sheet.Plan(width, height, expected);

    ebs::Progress progress(expected, isatty(STDERR_FILENO) != 0);
    bool warned = false;
    for (int frame = 1; limit == 0 || frame <= limit; ++frame) {
        if (g_interrupted) {
            progress.Finish();
            Fail("interrupted; nothing was written");
            return kExitInterrupted;
        }
        if (isVideo) {
            if (!reader.ReadFrame(frameIn.data())) break;
            input.Upload(frameIn.data());
        }
        const auto start = std::chrono::steady_clock::now();
        const ffhost::CheckedAnswer answer = instance.ProcessFrame(input, target);
        target.ReadPixels(&pixels);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (answer.answer.Failed()) {
            progress.Finish();
            Fail("the plug-in failed to process frame " + std::to_string(frame));
            return kExitFailure;
        }
        WarnOnce(answer.violations, "on frame " + std::to_string(frame), &warned);

        if (toFolder) {
            const std::string name = options.output + "/" + ebs::FrameFileName(frame);
            if (!ebs::WritePng(outputs.Add(name), width, height, pixels.data(), &error)) {
                progress.Finish();
                Fail(error);
                return kExitFailure;
            }
        }
        if (toVideo && !writer.WriteFrame(pixels.data(), &error)) {
            progress.Finish();
            Fail(error);
            return kExitFailure;
        }
        if (!sheetTemporary.empty()) sheet.Add(frame, pixels.data());
        progress.FrameDone(seconds);
    }
    progress.Finish();
    const int frames = progress.Frames();
    WarnOnce(instance.Deinstantiate().violations, "at de-instantiation", &warned);

    if (isVideo && !reader.Close(options.frames > 0 && frames == options.frames, &error)) {
        Fail(error);
        return kExitFailure;
    }
    if (frames == 0) {
        Fail("no frames came from the input \"" + options.input + "\"");
        return kExitFailure;
    }
    if ((toVideo && !writer.Finish(&error)) ||
        (!sheetTemporary.empty() && !sheet.Write(sheetTemporary, &error))) {
        Fail(error);
        return kExitFailure;
    }
    if (toFolder) outputs.KeepFramesUpTo(options.output, frames);
    if (!outputs.CommitAll(&error)) {
        Fail(error);
        return kExitFailure;
    }

    const double mean = progress.MeanFrameSeconds();
    std::fprintf(stderr,
                 "ebs-render: %d frames of %s in %.2f s; %.2f ms per frame in the plug-in and "
                 "read-back (%.1f fps)%s%s\n",
                 frames, SizeText(width, height).c_str(), progress.ElapsedSeconds(), mean * 1e3,
                 mean > 0.0 ? 1.0 / mean : 0.0, options.output.empty() ? "" : " -> ",
                 options.output.c_str());
    return 0;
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
    return Run(options);
}
