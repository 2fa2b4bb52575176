#include "media/video_writer.h"

#include "app/values.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace ebs {

namespace {

constexpr size_t kBytesPerPixel = 4;
// Our frames are converted to YUV and tagged as HD video is: BT.709 primaries, transfer and
// matrix, limited range; the setparams filter marks the frames so every encoder writes the tags.
// 4:2:0 outputs are converted here (RgbaToYuv420), the rest by swscale.
constexpr const char* kTagsBt709 =
    "setparams=color_primaries=bt709:color_trc=bt709:colorspace=bt709:range=tv";
constexpr const char* kScaleToBt709 = "scale=out_color_matrix=bt709:out_range=tv,";
// BT.709's luma weights, and limited range: 219 levels of luma from 16, 224 of chroma about 128.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kLumaLevels = 219.0;
constexpr double kChromaLevels = 224.0;
constexpr double kFullLevels = 255.0;
constexpr int kLumaFloor = 16;
constexpr int kChromaMiddle = 128;
constexpr int kFractionBits = 16;
constexpr int kMaxX264Crf = 51;
constexpr int kMaxVpxSpeed = 8;
constexpr int kDefaultMp4Crf = 18;
constexpr int kDefaultWebmCrf = 32;
constexpr const char* kDefaultX264Preset = "medium";
constexpr const char* kDefaultVpxSpeed = "4";
constexpr const char* kFragmentMicroseconds = "1000000";
constexpr const char* kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                        "medium",    "slow",      "slower",   "veryslow"};

std::string Size(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool IsOneOf(const std::string& codec, const std::vector<std::string>& codecs) {
    return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

// The audio codecs each container takes as they are, and what anything else becomes.
struct AudioRule {
    std::vector<std::string> copied;
    std::vector<std::string> encoder;
};

AudioRule AudioRuleFor(const std::string& finalName) {
    if (HasExtension(finalName, ".webm")) {
        return {{"opus", "vorbis"}, {"-c:a", "libopus", "-b:a", "160k"}};
    }
    if (HasExtension(finalName, ".mov")) {
        return {{"aac", "alac", "mp3", "ac3", "pcm_s16le", "pcm_s24le", "pcm_s16be", "pcm_s24be"},
                {"-c:a", "pcm_s16le"}};
    }
    return {{"aac", "mp3", "ac3", "eac3", "alac"}, {"-c:a", "aac", "-b:a", "192k"}};
}

// True for the outputs whose frames reach ffmpeg as 4:2:0 YUV converted here.
bool TakesYuv420(const std::string& finalName) {
    return HasExtension(finalName, ".mp4") || HasExtension(finalName, ".webm");
}

// Weights in fixed point, for one pixel's luma and for a 2x2 block's chroma from its sums.
struct Bt709Weights {
    int32_t y[3];
    int32_t cb[3];
    int32_t cr[3];
};

Bt709Weights MakeBt709Weights() {
    const double kg = 1.0 - kKr - kKb;
    const double luma = kLumaLevels / kFullLevels;
    const double chroma = kChromaLevels / kFullLevels;
    const double one = double(1 << kFractionBits);
    const double cbScale = chroma / (2.0 * (1.0 - kKb)) / 4.0;  // four pixels summed
    const double crScale = chroma / (2.0 * (1.0 - kKr)) / 4.0;
    const auto fixed = [&](double weight) {
        return static_cast<int32_t>(std::lround(weight * one));
    };
    return {{fixed(kKr * luma), fixed(kg * luma), fixed(kKb * luma)},
            {fixed(-kKr * cbScale), fixed(-kg * cbScale), fixed((1.0 - kKb) * cbScale)},
            {fixed((1.0 - kKr) * crScale), fixed(-kg * crScale), fixed(-kKb * crScale)}};
}

// BT.709 limited-range 4:2:0, each chroma sample from its 2x2 block (width and height even), as
// swscale's accurate path rounds it.
void RgbaToYuv420(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* yuv) {
    static const Bt709Weights w = MakeBt709Weights();
    constexpr int32_t half = 1 << (kFractionBits - 1);
    constexpr int32_t lumaOffset = (kLumaFloor << kFractionBits) + half;
    constexpr int32_t chromaOffset = (kChromaMiddle << kFractionBits) + half;
    uint8_t* luma = yuv;
    uint8_t* cb = luma + size_t{width} * height;
    uint8_t* cr = cb + size_t{width / 2} * (height / 2);
    const size_t stride = size_t{width} * kBytesPerPixel;
    for (uint32_t y = 0; y < height; y += 2) {
        const uint8_t* top = rgba + y * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* lumaTop = luma + size_t{y} * width;
        uint8_t* lumaBottom = lumaTop + width;
        uint8_t* cbRow = cb + size_t{y / 2} * (width / 2);
        uint8_t* crRow = cr + size_t{y / 2} * (width / 2);
        for (uint32_t x = 0; x < width; x += 2) {
            const uint8_t* p[4] = {top + x * kBytesPerPixel, top + (x + 1) * kBytesPerPixel,
                                   bottom + x * kBytesPerPixel, bottom + (x + 1) * kBytesPerPixel};
            uint8_t* out[4] = {lumaTop + x, lumaTop + x + 1, lumaBottom + x, lumaBottom + x + 1};
            int32_t r = 0, g = 0, b = 0;
            for (int i = 0; i < 4; ++i) {
                *out[i] = static_cast<uint8_t>(
                    (w.y[0] * p[i][0] + w.y[1] * p[i][1] + w.y[2] * p[i][2] + lumaOffset) >>
                    kFractionBits);
                r += p[i][0];
                g += p[i][1];
                b += p[i][2];
            }
            cbRow[x / 2] = static_cast<uint8_t>(
                (w.cb[0] * r + w.cb[1] * g + w.cb[2] * b + chromaOffset) >> kFractionBits);
            crRow[x / 2] = static_cast<uint8_t>(
                (w.cr[0] * r + w.cr[1] * g + w.cr[2] * b + chromaOffset) >> kFractionBits);
        }
    }
}

}  // namespace

VideoEncoder EncoderFor(const std::string& finalName, const EncodeSettings& settings) {
    const bool custom = settings.crf >= 0;
    const std::string threads = std::to_string(kEncoderThreads);
    if (HasExtension(finalName, ".mp4")) {
        // x264 shares the frames out among its threads (ffmpeg turns its sliced threads off)
        // and takes its lookahead's threads from their count, the preset and the frame's
        // height, so the one count fixes both.
        return {"libx264",
                "yuv420p",
                {{"-crf", std::to_string(custom ? settings.crf : kDefaultMp4Crf)},
                 {"-preset", settings.preset.empty() ? kDefaultX264Preset : settings.preset},
                 {"-threads", threads}}};
    }
    if (HasExtension(finalName, ".webm")) {
        // libvpx with row threads codes alike with any count of threads above one, but
        // otherwise with one, which ffmpeg would give it on a one-core machine.
        return {"libvpx-vp9",
                "yuv420p",
                {{"-b:v", "0"},
                 {"-crf", std::to_string(custom ? settings.crf : kDefaultWebmCrf)},
                 {"-row-mt", "1"},
                 {"-deadline", "good"},
                 {"-cpu-used", settings.preset.empty() ? kDefaultVpxSpeed : settings.preset},
                 {"-threads", threads}}};
    }
    if (HasExtension(finalName, ".mov")) {
        // ProRes 422 HQ, what editors take without transcoding; each frame is coded alone, the
        // same with any count of threads, which is held all the same.
        return {"prores_ks", "yuv422p10le", {{"-profile:v", "3"}, {"-threads", threads}}};
    }
    // The GIF encoder has no threads; it and the palette filters code alike on any machine.
    return {"gif", "pal8", {}};
}

namespace {

// What follows after in text, up to until; empty when text does not hold it.
std::string Between(const std::string& text, const std::string& after, const std::string& until) {
    const size_t start = text.find(after);
    if (start == std::string::npos) return "";
    const size_t from = start + after.size();
    const size_t end = text.find(until, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Where ffmpeg's verbose log or the coded stream tells the version of the library behind an
// encoder: x264 writes its build into the stream, libvpx logs its version.
struct LibraryMark {
    const char* encoder;
    const char* after;
    const char* until;
    const char* name;
};
constexpr LibraryMark kLibraryMarks[] = {{"libx264", "x264 - core ", " - ", "x264 core "},
                                         {"libvpx-vp9", "] v", "\n", "libvpx "}};
constexpr const char* kNotReported = "not reported";

std::string Reported(const std::string& version, const std::string& name) {
    return !version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) ? name + version
                                                                                    : kNotReported;
}

// yuvIn: the frames come as BT.709 4:2:0 already, and need only the tags.
std::vector<std::string> EncoderArguments(const std::string& finalName,
                                          const EncodeSettings& settings, bool yuvIn) {
    const VideoEncoder encoder = EncoderFor(finalName, settings);
    // A palette made from the clip itself keeps the flat overlay colours clean.
    std::vector<std::string> arguments =
        IsGifName(finalName)
            ? std::vector<std::string>{"-filter_complex",
                                       "split[a][b];[a]palettegen=stats_mode=full[p];[b][p]"
                                       "paletteuse"}
            : std::vector<std::string>{
                  "-vf", yuvIn ? kTagsBt709 : std::string(kScaleToBt709) + kTagsBt709};
    arguments.insert(arguments.end(), {"-c:v", encoder.name, "-pix_fmt", encoder.pixelFormat});
    for (const auto& option : encoder.options)
        arguments.insert(arguments.end(), {option.first, option.second});
    if (settings.fragmented && HasExtension(finalName, ".mp4")) {
        arguments.insert(arguments.end(), {"-movflags", "+empty_moov+default_base_moof",
                                           "-frag_duration", kFragmentMicroseconds, "-f", "mp4"});
        return arguments;
    }
    for (const std::string& arg : MuxerArguments(finalName))
        arguments.push_back(arg);
    return arguments;
}

}  // namespace

std::vector<std::string> AudioArguments(const std::string& finalName,
                                        const std::string& audioCodec) {
    const AudioRule rule = AudioRuleFor(finalName);
    if (IsOneOf(audioCodec, rule.copied)) return {"-c:a", "copy"};
    return rule.encoder;
}

std::vector<std::string> MuxerArguments(const std::string& finalName) {
    // Matroska's muxer otherwise gives the file and its tracks random identities.
    if (HasExtension(finalName, ".webm")) return {"-fflags", "+bitexact", "-f", "webm"};
    if (HasExtension(finalName, ".mov")) return {"-f", "mov"};
    if (IsGifName(finalName)) return {"-f", "gif"};
    return {"-movflags", "+faststart", "-f", "mp4"};
}

std::string AudioPlan(const std::string& finalName, const std::string& audioCodec) {
    const AudioRule rule = AudioRuleFor(finalName);
    if (IsOneOf(audioCodec, rule.copied)) return "copied (" + audioCodec + ")";
    return "re-encoded (" + audioCodec + " -> " + rule.encoder[1] + ")";
}

std::vector<std::pair<std::string, std::string>> EncoderRecord(const std::string& finalName,
                                                               const EncodeSettings& settings) {
    const VideoEncoder encoder = EncoderFor(finalName, settings);
    std::vector<std::pair<std::string, std::string>> record = {
        {"name", encoder.name}, {"pixel format", encoder.pixelFormat}};
    record.insert(record.end(), encoder.options.begin(), encoder.options.end());
    // One small frame coded by the same encoder, its stream and log read together: ffmpeg tags
    // the stream with its libavcodec's version.
    std::string said;
    std::string ignored;
    RunAndRead({kFfmpeg, "-hide_banner", "-loglevel", "verbose", "-nostdin", "-f", "lavfi", "-i",
                "color=size=64x64:rate=1", "-frames:v", "1", "-c:v", encoder.name, "-pix_fmt",
                encoder.pixelFormat, "-f", "rawvideo", "pipe:1"},
               &said, &ignored, ChildProcess::Pipe::kFromStdoutAndStderr);
    record.emplace_back("libavcodec", Reported(Between(said, ": Lavc", " "), ""));
    std::string library = "libavcodec's own";
    for (const LibraryMark& mark : kLibraryMarks) {
        if (encoder.name == mark.encoder)
            library = Reported(Between(said, mark.after, mark.until), mark.name);
    }
    record.emplace_back("library", library);
    return record;
}

bool CheckEncoderSettings(const std::string& finalName, const EncodeSettings& settings,
                          std::string* error) {
    const bool mp4 = HasExtension(finalName, ".mp4");
    const bool webm = HasExtension(finalName, ".webm");
    if ((settings.crf >= 0 || !settings.preset.empty()) && !mp4 && !webm) {
        *error = "--crf and --encoder-preset are for .mp4 and .webm outputs";
        return false;
    }
    if (mp4 && settings.crf > kMaxX264Crf) {
        *error = "--crf for .mp4 is from 0 to " + std::to_string(kMaxX264Crf);
        return false;
    }
    if (mp4 && !settings.preset.empty() &&
        std::find(std::begin(kX264Presets), std::end(kX264Presets), settings.preset) ==
            std::end(kX264Presets)) {
        *error =
            "--encoder-preset for .mp4 is one of ultrafast, superfast, veryfast, faster, "
            "fast, medium, slow, slower, veryslow; not \"" +
            settings.preset + "\"";
        return false;
    }
    if (webm && !settings.preset.empty() &&
        (settings.preset.size() != 1 || settings.preset[0] < '0' ||
         settings.preset[0] > '0' + kMaxVpxSpeed)) {
        *error = "--encoder-preset for .webm is a speed from 0 (best) to 8 (fastest); not \"" +
                 settings.preset + "\"";
        return false;
    }
    return true;
}

bool VideoWriter::Open(const std::string& path, const std::string& finalName, uint32_t width,
                       uint32_t height, double fps, std::string* error) {
    return Open(path, finalName, width, height, fps, EncodeSettings{}, error);
}

bool VideoWriter::Open(const std::string& path, const std::string& finalName, uint32_t width,
                       uint32_t height, double fps, const EncodeSettings& settings,
                       std::string* error) {
    width_ = width;
    height_ = height;
    frameBytes_ = size_t{width} * height * kBytesPerPixel;
    const bool yuv = TakesYuv420(finalName) && width % 2 == 0 && height % 2 == 0;
    yuv_.resize(yuv ? size_t{width} * height * 3 / 2 : 0);
    std::vector<std::string> argv = {kFfmpeg,     "-hide_banner",
                                     "-loglevel", "error",
                                     "-f",        "rawvideo",
                                     "-pix_fmt",  yuv ? "yuv420p" : "rgba",
                                     "-s",        Size(width, height),
                                     "-r",        FfmpegNumber(fps),
                                     "-i",        "pipe:0"};
    const bool audio = !settings.audioFrom.empty() && TakesAudio(finalName);
    if (audio) {
        if (settings.audioStart > 0.0)
            argv.insert(argv.end(), {"-ss", FfmpegNumber(settings.audioStart)});
        if (settings.audioSeconds > 0.0)
            argv.insert(argv.end(), {"-t", FfmpegNumber(settings.audioSeconds)});
        // The sound stops with the picture, also when the clip gave fewer frames than it said.
        argv.insert(argv.end(), {"-i", LocalFile(settings.audioFrom), "-map", "0:v:0", "-map",
                                 "1:a:0", "-shortest"});
        for (const std::string& arg : AudioArguments(finalName, settings.audioCodec))
            argv.push_back(arg);
    }
    for (const std::string& arg : EncoderArguments(finalName, settings, yuv))
        argv.push_back(arg);
    argv.push_back("-y");
    argv.push_back(LocalFile(path));
    return ffmpeg_.Start(argv, ChildProcess::Pipe::kToStdin, error);
}

bool VideoWriter::WriteFrame(const uint8_t* rgba, std::string* error, int times) {
    if (!yuv_.empty()) RgbaToYuv420(rgba, width_, height_, yuv_.data());
    const uint8_t* frame = yuv_.empty() ? rgba : yuv_.data();
    const size_t bytes = yuv_.empty() ? frameBytes_ : yuv_.size();
    for (int i = 0; i < times; ++i) {
        if (!ffmpeg_.Write(frame, bytes)) {
            *error = "ffmpeg stopped taking frames (see its message above)";
            return false;
        }
    }
    return true;
}

bool VideoWriter::Finish(std::string* error) {
    const int status = ffmpeg_.Wait();
    if (status != 0) {
        *error = "ffmpeg failed to encode the video (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace ebs
