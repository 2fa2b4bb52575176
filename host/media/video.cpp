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
// A slice's read starts this far before its first frame, so the frames around it are decoded as
// a read from the start decodes them; more than a frame at any rate a clip has.
constexpr double kSeekMarginSeconds = 1.0;
constexpr int kMaxX264Crf = 51;
constexpr int kMaxVpxSpeed = 8;
constexpr int kDefaultMp4Crf = 18;
constexpr int kDefaultWebmCrf = 32;
constexpr const char* kDefaultX264Preset = "medium";
constexpr const char* kDefaultVpxSpeed = "4";
constexpr const char* kFragmentMicroseconds = "1000000";
constexpr const char* kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                        "medium",    "slow",      "slower",   "veryslow"};

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool HasExtension(const std::string& path, const char* extension) {
    return EndsWith(Lower(path), extension);
}

// ffmpeg reads "proto:..." names as protocols and "-x" as options; the file: prefix makes any
// name a plain local file.
std::string LocalFile(const std::string& path) {
    return "file:" + path;
}

std::string Size(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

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
