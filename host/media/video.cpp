#include "media/video.h"

#include "app/values.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace ebs {

namespace {

constexpr size_t kBytesPerPixel = 4;
constexpr size_t kPlanes = 3;
constexpr uint8_t kOpaque = 255;
constexpr size_t kLogChunk = 4096;
constexpr int kQuarterTurn = 90;
constexpr int kHalfTurn = 180;
// Sizes from which an untagged clip is HD, and so BT.709, as players decide it.
constexpr uint32_t kHdWidth = 1280;
constexpr uint32_t kSdHeight = 576;
// A slice's read starts this far before its first frame, so the frames around it are decoded as
// a read from the start decodes them; more than a frame at any rate a clip has.
constexpr double kSeekMarginSeconds = 1.0;

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool HasExtension(const std::string& path, const char* extension) {
    return EndsWith(Lower(path), extension);
}

// ffmpeg reads "proto:..." names as protocols and "-x" as options; the file: prefix makes any
// name a plain local file.
std::string LocalFile(const std::string& path) {
    return "file:" + path;
}

namespace {

std::string FitFilter(uint32_t width, uint32_t height, FitMode fit) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    switch (fit) {
        case FitMode::kFit:
            return "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" +
                   h + ":(ow-iw)/2:(oh-ih)/2,setsar=1";
        case FitMode::kFill:
            return "scale=" + w + ":" + h + ":force_original_aspect_ratio=increase,crop=" + w +
                   ":" + h + ",setsar=1";
        default:
            return "scale=" + w + ":" + h + ",setsar=1";
    }
}

// swscale's name for the matrix a stream is tagged with; an untagged one is taken as players
// take it, BT.709 from HD sizes up (as stored, before any rotation) and BT.601 below.
std::string MatrixFor(const std::string& colourSpace, uint32_t width, uint32_t height) {
    const struct {
        const char* tag;
        const char* matrix;
    } kMatrices[] = {{"bt709", "bt709"},        {"smpte170m", "bt601"}, {"bt470bg", "bt601"},
                     {"bt2020nc", "bt2020"},    {"bt2020c", "bt2020"},  {"fcc", "fcc"},
                     {"smpte240m", "smpte240m"}};
    for (const auto& known : kMatrices) {
        if (colourSpace == known.tag) return known.matrix;
    }
    return width >= kHdWidth || height > kSdHeight ? "bt709" : "bt601";
}

constexpr const char* kPq = "smpte2084";
constexpr const char* kHlg = "arib-std-b67";
// The transfer characteristics read as SDR video gamma, as players show them (untagged too).
constexpr const char* kSdrTransfers[] = {
    "",        "unknown",      "reserved",     "bt709",     "smpte170m",
    "bt470m",  "bt470bg",      "gamma22",      "gamma28",   "smpte240m",
    "bt1361e", "iec61966-2-1", "iec61966-2-4", "bt2020-10", "bt2020-12"};
// ffprobe's names for the tags that zscale reads by the same names.
constexpr const char* kZscaleTransfers[] = {
    "bt709",        "bt470m",    "bt470bg",   "smpte170m", "iec61966-2-1",
    "iec61966-2-4", "bt2020-10", "bt2020-12", "smpte2084", "arib-std-b67"};
constexpr const char* kZscalePrimaries[] = {"bt709", "bt470m", "bt470bg",  "smpte170m", "smpte240m",
                                            "film",  "bt2020", "smpte431", "smpte432"};
constexpr const char* kZscaleMatrices[] = {"bt709",    "fcc",     "bt470bg", "smpte170m",
                                           "bt2020nc", "bt2020c", "gbr"};

template <size_t N>
bool Lists(const char* const (&names)[N], const std::string& name) {
    return std::find_if(std::begin(names), std::end(names),
                        [&](const char* known) { return name == known; }) != std::end(names);
}

bool CanConvert(const std::string& transfer) {
    return Lists(kSdrTransfers, transfer) || transfer == kPq || transfer == kHlg;
}

template <size_t N>
std::string ZscaleName(const char* const (&names)[N], const std::string& tag,
                       const char* otherwise) {
    return Lists(names, tag) ? tag : otherwise;
}

// "BT.2020" for ffprobe's "bt2020", as the summary names it.
std::string Tag(const std::string& primaries) {
    if (primaries == "bt2020") return "BT.2020";
    if (primaries == "bt709") return "BT.709";
    return primaries.empty() || primaries == "unknown" ? "untagged" : primaries;
}

// "num/den" or "num:den" as a number; 0 for anything else, 0/0 included.
double Ratio(const std::string& text) {
    char* end = nullptr;
    const double numerator = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || (*end != '/' && *end != ':')) return 0.0;
    const double denominator = std::strtod(end + 1, nullptr);
    return numerator > 0.0 && denominator > 0.0 ? numerator / denominator : 0.0;
}

// Pixels that are not square make the frame as wide as its display aspect says, at its height,
// rounded to even.
void ApplySampleAspect(const std::string& sampleAspect, VideoInfo* info) {
    const double aspect = Ratio(sampleAspect);
    if (aspect <= 0.0 || sampleAspect == "1:1") return;
    const double shown = info->width * aspect;
    const auto even = static_cast<uint32_t>(std::lround(shown / 2.0)) * 2;
    if (even == info->width) return;
    info->sampleAspect = sampleAspect;
    info->width = std::max<uint32_t>(2, even);
}

}  // namespace

bool IsVideoName(const std::string& path) {
    return HasExtension(path, ".mp4") || HasExtension(path, ".webm") ||
           HasExtension(path, ".mov") || HasExtension(path, ".gif");
}

bool NeedsEvenSize(const std::string& path) {
    return HasExtension(path, ".mp4") || HasExtension(path, ".webm") || HasExtension(path, ".mov");
}

std::string VideoExtension(const std::string& path) {
    const size_t dot = path.find_last_of("./");
    return dot == std::string::npos || path[dot] == '/' ? "" : Lower(path.substr(dot));
}

bool IsGifName(const std::string& path) {
    return HasExtension(path, ".gif");
}

bool TakesAudio(const std::string& path) {
    return NeedsEvenSize(path);
}

namespace {

// One frame out for each frame in, each field's missing lines from both neighbours.
constexpr const char* kDeinterlace = "bwdif=mode=send_frame:parity=auto:deint=all";

// The clip's own colours turned into BT.709 RGB at its size as shown (square pixels, rotated),
// through zimg where it can: it rounds exactly (flat colours come out as a careful player shows
// them, where swscale's fast path is a few levels off) at half the cost of swscale's accurate
// path, and hands over planar RGB, a quarter fewer bytes than RGBA. HDR and BT.2020's wide
// primaries go through linear light, where the primaries are converted and HDR is tone-mapped
// with mobius's curve, the identity up to the knee; its peak comes from the clip's mastering
// metadata. What zimg does not take (RGB, alpha, full-range JPEG formats) goes through
// swscale's accurate path as RGBA.
struct RgbChain {
    std::string filters;
    bool planar = false;  // gbrp, planes in G, B, R order; else rgba
};

bool StartsWith(const std::string& text, const char* start) {
    return text.rfind(start, 0) == 0;
}

bool ZimgTakes(const VideoInfo& source) {
    const std::string& format = source.pixelFormat;
    const bool yuv =
        StartsWith(format, "yuv") && !StartsWith(format, "yuva") && !StartsWith(format, "yuvj");
    // A decoder of our choosing is there for the alpha channel the stream's format leaves out.
    return yuv && source.decoder.empty() &&
           (source.matrix == "bt709" || source.matrix == "bt601" || source.matrix == "bt2020");
}

bool IsRgbFormat(const std::string& format) {
    return StartsWith(format, "gbr") || StartsWith(format, "rgb") || StartsWith(format, "bgr");
}

RgbChain ToRgb(const VideoInfo& source) {
    const std::string size =
        source.sampleAspect.empty()
            ? ""
            : ":w=" + std::to_string(source.width) + ":h=" + std::to_string(source.height);
    const std::string range = std::string(":rin=") + (source.range == "pc" ? "pc" : "tv");
    const ColourPath path = ColourPathFor(source);
    if (path == ColourPath::kAsTagged && !ZimgTakes(source)) {
        return {"scale=" +
                    (source.sampleAspect.empty() ? std::string()
                                                 : std::to_string(source.width) + ":" +
                                                       std::to_string(source.height) + ":") +
                    "in_color_matrix=" + source.matrix + ":in_range=" + source.range +
                    ":flags=bicubic+accurate_rnd+full_chroma_int,format=rgba,setsar=1",
                false};
    }
    if (path == ColourPath::kAsTagged) {
        const std::string matrix = source.matrix == "bt709"   ? "709"
                                   : source.matrix == "bt601" ? "170m"
                                                              : "2020_ncl";
        return {"zscale=min=" + matrix + range + ":m=gbr:r=pc" + size + ",format=gbrp,setsar=1",
                true};
    }
    const std::string linear =
        "zscale=tin=" + ZscaleName(kZscaleTransfers, source.transfer, "bt709") +
        ":pin=" + ZscaleName(kZscalePrimaries, source.primaries, "bt2020") + ":min=" +
        (IsRgbFormat(source.pixelFormat)
             ? "gbr"
             : ZscaleName(kZscaleMatrices, source.colourSpace, "bt2020nc")) +
        range + ":t=linear:p=bt709:m=gbr:r=pc:npl=" + FfmpegNumber(kSdrWhiteNits) + size +
        ",format=gbrpf32le";
    const std::string toneMap =
        path == ColourPath::kToneMapped
            ? ",tonemap=tonemap=mobius:param=" + FfmpegNumber(kToneMapKnee) + ":desat=0"
            : "";
    return {linear + toneMap + ",zscale=t=bt709:m=gbr:r=pc,format=gbrp,setsar=1", true};
}

// The probe runs quietly, so ffprobe's own lines never stand before our message; when it fails,
// a second run collects its first complaint, without the "[demuxer @ 0x...]" prefix.
std::string ProbeFailure(const std::string& path, const std::string& fallback) {
    std::string said;
    std::string ignored;
    RunAndRead({kFfprobe, "-v", "error", LocalFile(path)}, &said, &ignored,
               ChildProcess::Pipe::kFromStdoutAndStderr);
    std::string line = said.substr(0, said.find('\n'));
    if (line.rfind('[', 0) == 0 && line.find("] ") != std::string::npos) {
        line = line.substr(line.find("] ") + 2);
    }
    return line.empty() ? fallback : "ffprobe: " + line;
}

}  // namespace

bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error) {
    std::string output;
    const std::vector<std::string> argv = {
        kFfprobe,
        "-v",
        "quiet",
        "-show_entries",
        "stream=codec_type,codec_name,width,height,pix_fmt,duration,color_space,color_range,"
        "color_primaries,color_transfer,sample_aspect_ratio,field_order,avg_frame_rate,"
        "r_frame_rate:"
        "stream_side_data=rotation:stream_disposition=attached_pic:"
        "stream_tags=rotate,DURATION,alpha_mode:format=duration,format_name",
        "-of",
        "default=noprint_wrappers=1",
        LocalFile(path)};
    if (!RunAndRead(argv, &output, error)) {
        *error = "unsupported input \"" + path + "\": neither a PNG or JPEG image nor a video " +
                 "ffmpeg can read (" + ProbeFailure(path, *error) + ")";
        return false;
    }
    // Streams come in order, each starting with its codec name and type; the first video
    // stream and the first audio stream count.
    std::istringstream lines(output);
    std::string codec;
    std::string type;
    bool haveVideo = false;
    bool inFirstVideo = false;
    bool inFormat = false;  // the container's entries come after every stream's
    double videoSeconds = 0.0;
    double containerSeconds = 0.0;
    std::string colourSpace;
    std::string sampleAspect;
    double averageRate = 0.0;
    double baseRate = 0.0;
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "codec_name") codec = value;
        if (key == "codec_type") {
            type = value;
            inFirstVideo = type == "video" && !haveVideo;
            haveVideo = haveVideo || type == "video";
            if (type == "audio" && info->audioCodec.empty()) info->audioCodec = codec;
        }
        if (inFirstVideo && key == "width")
            info->width = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (inFirstVideo && key == "height")
            info->height = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (inFirstVideo && key == "color_space") colourSpace = value;
        if (inFirstVideo && key == "color_primaries") info->primaries = value;
        if (inFirstVideo && key == "pix_fmt") info->pixelFormat = value;
        if (inFirstVideo && key == "color_transfer") info->transfer = value;
        if (inFirstVideo && key == "field_order") info->fieldOrder = value;
        if (inFirstVideo && key == "sample_aspect_ratio") sampleAspect = value;
        if (inFirstVideo && key == "avg_frame_rate") averageRate = Ratio(value);
        if (inFirstVideo && key == "r_frame_rate") baseRate = Ratio(value);
        if (inFirstVideo && key == "DISPOSITION:attached_pic") info->coverArt = value == "1";
        if (inFirstVideo && !inFormat && key == "TAG:alpha_mode" && value == "1") {
            if (codec == "vp8") info->decoder = "libvpx";
            if (codec == "vp9") info->decoder = "libvpx-vp9";
        }
        if (inFirstVideo && key == "color_range" && (value == "tv" || value == "pc"))
            info->range = value;
        if (inFirstVideo && (key == "rotation" || key == "TAG:rotate"))
            info->rotation = std::atoi(value.c_str());
        // The picture's own length, when the container says it (Matroska as a tag), counts:
        // the sound may run on past it.
        double seconds = 0.0;
        if (inFirstVideo && !inFormat && key == "duration")
            videoSeconds = std::max(0.0, std::strtod(value.c_str(), nullptr));
        if (inFirstVideo && !inFormat && key == "TAG:DURATION" && ParseTime(value, &seconds))
            videoSeconds = seconds;
        if (inFormat && key == "duration")
            containerSeconds = std::max(0.0, std::strtod(value.c_str(), nullptr));
        // Single pictures come through ffmpeg's image readers.
        if (key == "format_name") {
            inFormat = true;
            info->still = EndsWith(value, "_pipe") || value == "image2";
        }
    }
    info->seconds = videoSeconds > 0.0 ? videoSeconds : containerSeconds;
    if (info->width == 0 || info->height == 0) {
        *error = "unsupported input \"" + path + "\": it has no video stream";
        return false;
    }
    info->matrix = MatrixFor(colourSpace, info->width, info->height);
    info->colourSpace = colourSpace;
    info->fps = averageRate > 0.0 ? averageRate : baseRate;
    if (!CanConvert(info->transfer)) {
        *error = "cannot convert the colours of \"" + path + "\": its transfer characteristic is " +
                 info->transfer + "; SDR video gamma and HDR (PQ, HLG) are converted to BT.709";
        return false;
    }
    ApplySampleAspect(sampleAspect, info);
    if (std::abs(info->rotation) % kHalfTurn == kQuarterTurn) std::swap(info->width, info->height);
    return true;
}

ColourPath ColourPathFor(const VideoInfo& info) {
    if (info.transfer == kPq || info.transfer == kHlg) return ColourPath::kToneMapped;
    if (info.primaries == "bt2020") return ColourPath::kFromBt2020;
    return ColourPath::kAsTagged;
}

bool IsInterlaced(const VideoInfo& info) {
    return info.fieldOrder == "tt" || info.fieldOrder == "bb" || info.fieldOrder == "tb" ||
           info.fieldOrder == "bt";
}

std::vector<std::string> InputNotes(const VideoInfo& info) {
    std::vector<std::string> notes;
    switch (ColourPathFor(info)) {
        case ColourPath::kToneMapped:
            notes.push_back(std::string("colour: HDR (") + (info.transfer == kPq ? "PQ" : "HLG") +
                            ", " + Tag(info.primaries) +
                            " primaries) tone-mapped to BT.709 SDR: unchanged up to the knee at " +
                            FfmpegNumber(kToneMapKnee * kSdrWhiteNits) + " nits (" +
                            FfmpegNumber(kToneMapKnee * 100.0) +
                            " % of SDR white), brighter highlights rolled off (mobius)");
            break;
        case ColourPath::kFromBt2020:
            notes.push_back("colour: BT.2020 primaries converted to BT.709's");
            break;
        default:
            if (info.primaries == "smpte170m" || info.primaries == "bt470bg" ||
                info.primaries == "bt470m") {
                notes.push_back("colour: the input's BT.601 primaries (" + info.primaries +
                                ") are shown as BT.709, as players show them, without conversion");
            }
            break;
    }
    if (!info.sampleAspect.empty()) {
        notes.push_back("pixels: the input's are not square (sample aspect " + info.sampleAspect +
                        "); it is shown as " + std::to_string(info.width) + "x" +
                        std::to_string(info.height) + " with square pixels");
    }
    if (IsInterlaced(info)) {
        notes.push_back(std::string("fields: the input is interlaced (") +
                        (info.fieldOrder[0] == 't' ? "top" : "bottom") +
                        " field first); deinterlaced with bwdif, one frame per frame");
    }
    return notes;
}

bool DecodeStill(const std::string& path, const VideoInfo& info, Image* image, std::string* error,
                 bool quiet) {
    image->Allocate(info.width, info.height);
    const std::vector<std::string> argv = {kFfmpeg,
                                           "-hide_banner",
                                           "-loglevel",
                                           quiet ? "quiet" : "error",
                                           "-nostdin",
                                           "-i",
                                           LocalFile(path),
                                           "-frames:v",
                                           "1",
                                           "-vf",
                                           FitFilter(info.width, info.height, FitMode::kStretch),
                                           "-pix_fmt",
                                           "rgba",
                                           "-f",
                                           "rawvideo",
                                           "pipe:1"};
    ChildProcess ffmpeg;
    if (!ffmpeg.Start(argv, ChildProcess::Pipe::kFromStdout, error)) return false;
    const bool got = ffmpeg.Read(image->rgba.data(), image->rgba.size()) == image->rgba.size();
    if (ffmpeg.Wait() != 0 || !got) {
        *error = "cannot decode \"" + path + "\" with ffmpeg";
        return false;
    }
    return true;
}

bool VideoReader::Open(const std::string& path, uint32_t width, uint32_t height, double fps,
                       int maxFrames, const DecodeSettings& settings, std::string* error) {
    Close(true, error);  // a reader opened again ends what it was decoding
    frameBytes_ = size_t{width} * height * kBytesPerPixel;
    const VideoInfo& source = settings.source;
    // Every line at its level and each frame's time (decode_log.h), read on a thread of ours.
    std::vector<std::string> argv = {kFfmpeg,      "-hide_banner", "-loglevel",
                                     "level+info", "-nostats",     "-nostdin"};
    // At a rate of our own, the clip keeps its own timestamps (from 0 at its start) and the
    // output's frames are laid on a grid from the start time, so a read that begins later, as a
    // slice's does, gives each output frame the picture a read from the start gives it: a frame
    // is only chosen from its neighbours, which the margin before the seek brings in. Every
    // decoded frame once has no grid to seek by, so that read starts where the whole run's does
    // and passes over the frames before the slice without converting them.
    const bool onGrid = fps > 0.0;
    const double grid = settings.start;
    const double seek =
        onGrid ? std::max(grid, grid + settings.skipFrames / fps - kSeekMarginSeconds) : grid;
    if (seek > 0.0) argv.insert(argv.end(), {"-ss", FfmpegNumber(seek)});
    if (settings.seconds > 0.0)
        argv.insert(argv.end(), {"-t", FfmpegNumber(settings.seconds - (seek - grid))});
    // The log's times count from the start either way.
    if (onGrid) argv.insert(argv.end(), {"-copyts", "-start_at_zero"});
    log_ = DecodeLog(onGrid ? grid : 0.0);
    if (!source.decoder.empty()) argv.insert(argv.end(), {"-c:v", source.decoder});
    std::string chain = std::string(kFrameLogFilter) + ",";
    if (IsInterlaced(source)) chain += kDeinterlace + std::string(",");
    if (onGrid) chain += "fps=" + FfmpegNumber(fps) + ":start_time=" + FfmpegNumber(grid) + ",";
    if (settings.skipFrames > 0)
        chain += "trim=start_frame=" + std::to_string(settings.skipFrames) + ",";
    const RgbChain rgb = ToRgb(source);
    planes_.resize(rgb.planar ? size_t{width} * height * kPlanes : 0);
    chain += rgb.filters + "," + FitFilter(width, height, settings.fit);
    argv.insert(argv.end(), {"-i", LocalFile(path), "-an", "-sn", "-vf", chain});
    // Every decoded frame once, however the container times them.
    if (!onGrid) argv.insert(argv.end(), {"-fps_mode", "passthrough"});
    argv.insert(argv.end(), {"-pix_fmt", rgb.planar ? "gbrp" : "rgba", "-f", "rawvideo"});
    if (maxFrames > 0) {
        argv.push_back("-frames:v");
        argv.push_back(std::to_string(maxFrames));
    }
    argv.push_back("pipe:1");
    if (!ffmpeg_.Start(argv, ChildProcess::Pipe::kFromStdout, error, true)) return false;
    logReader_ =
        std::thread(&VideoReader::ReadLog, this, ffmpeg_.TakeErrorPipe(), settings.showLog);
    return true;
}

void VideoReader::ReadLog(int fd, bool echo) {
    char chunk[kLogChunk];
    std::string line;
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            // ffmpeg ends a progress line with \r; either ends a line here.
            if (chunk[i] != '\n' && chunk[i] != '\r') {
                line += chunk[i];
                continue;
            }
            if (!line.empty()) log_.Feed(line, echo);
            line.clear();
        }
    }
    if (!line.empty()) log_.Feed(line, echo);
    close(fd);
}

VideoReader::~VideoReader() {
    ffmpeg_.Kill();
    if (logReader_.joinable()) logReader_.join();
}

bool VideoReader::ReadFrame(uint8_t* rgba) {
    if (planes_.empty()) {
        if (ffmpeg_.Read(rgba, frameBytes_) != frameBytes_) return false;
        FlattenOntoBlack(rgba, frameBytes_ / kBytesPerPixel);
        return true;
    }
    if (ffmpeg_.Read(planes_.data(), planes_.size()) != planes_.size()) return false;
    const size_t pixels = planes_.size() / kPlanes;
    const uint8_t* g = planes_.data();
    const uint8_t* b = g + pixels;
    const uint8_t* r = b + pixels;
    for (size_t i = 0; i < pixels; ++i, rgba += kBytesPerPixel) {
        rgba[0] = r[i];
        rgba[1] = g[i];
        rgba[2] = b[i];
        rgba[3] = kOpaque;
    }
    return true;
}

bool VideoReader::Close(bool stoppedEarly, std::string* error) {
    if (stoppedEarly) ffmpeg_.Kill();
    const int status = stoppedEarly ? 0 : ffmpeg_.Wait();
    if (logReader_.joinable()) logReader_.join();
    if (status != 0) {
        const std::string& said = log_.Damage().firstMessage;
        *error = "ffmpeg could not decode the input (exit status " + std::to_string(status) + ")" +
                 (said.empty() ? "" : ": " + said);
        return false;
    }
    return true;
}

}  // namespace ebs
