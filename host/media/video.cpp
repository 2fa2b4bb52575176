#include "media/video.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/display.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/outside_text.h"
#include "app/values.h"
#include "media/av.h"

namespace ebs {

namespace {

constexpr size_t kBytesPerPixel = 4;
constexpr size_t kPlanes = 3;
constexpr uint8_t kOpaque = 255;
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
// FFmpeg's names for the tags that zscale reads by the same names.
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

// "BT.2020" for FFmpeg's "bt2020", as the summary names it.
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
        range + ":t=linear:p=bt709:m=gbr:r=pc:npl=" + FfmpegNumber(source.hdrWhite) + size +
        ",format=gbrpf32le";
    const std::string toneMap =
        path == ColourPath::kToneMapped
            ? ",tonemap=tonemap=mobius:param=" + FfmpegNumber(kToneMapKnee) + ":desat=0"
            : "";
    return {linear + toneMap + ",zscale=t=bt709:m=gbr:r=pc,format=gbrp,setsar=1", true};
}

// The libraries' name for a colour tag, as the summary and the colour chain know them: "unknown"
// for an unspecified one.
constexpr const char* kUnknown = "unknown";

std::string TagName(const char* name, bool unspecified) {
    return name == nullptr || unspecified ? kUnknown : name;
}

// A field of an enum type as a file set it: a damaged stream can put any number there, which
// need be no value of the enum, so it is read as the integer it holds.
template <typename Enum>
int Raw(const Enum& field) {
    static_assert(sizeof(Enum) == sizeof(int), "an enum held as an int");
    int value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

// The library's name for a tag value below count; null for any other number.
template <typename Enum>
const char* NameBelow(int value, int count, const char* (*name)(Enum)) {
    return value >= 0 && value < count ? name(static_cast<Enum>(value)) : nullptr;
}

const char* FieldOrderName(int order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE:
            return "progressive";
        case AV_FIELD_TT:
            return "tt";
        case AV_FIELD_BB:
            return "bb";
        case AV_FIELD_TB:
            return "tb";
        case AV_FIELD_BT:
            return "bt";
        default:
            return kUnknown;
    }
}

// The display matrix a stream carries, if any.
const int32_t* DisplayMatrix(const AVStream* stream) {
    return reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
}

}  // namespace

namespace {

// What an opened input holds, as ProbeVideo tells it.
bool Probe(const av::Format& format, const std::string& path, VideoInfo* info, std::string* error) {
    // The first video stream and the first audio stream count.
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        const AVCodecParameters* codec = stream->codecpar;
        if (codec->codec_type == AVMEDIA_TYPE_AUDIO && info->audioCodec.empty()) {
            const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec->codec_id);
            info->audioCodec = descriptor != nullptr ? descriptor->name : kUnknown;
        }
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO && video == nullptr) video = stream;
    }
    // Single pictures come through the libraries' image readers.
    const std::string formatName = format->iformat->name;
    info->still = EndsWith(formatName, "_pipe") || formatName == "image2";
    const double containerSeconds =
        format->duration != AV_NOPTS_VALUE
            ? std::max(0.0, static_cast<double>(format->duration) / AV_TIME_BASE)
            : 0.0;
    if (video == nullptr || video->codecpar->width <= 0 || video->codecpar->height <= 0) {
        *error = "unsupported input \"" + path + "\": it has no video stream";
        return false;
    }
    const AVCodecParameters* codec = video->codecpar;
    info->width = static_cast<uint32_t>(codec->width);
    info->height = static_cast<uint32_t>(codec->height);
    const int space = Raw(codec->color_space);
    const int primaries = Raw(codec->color_primaries);
    const int transfer = Raw(codec->color_trc);
    const int range = Raw(codec->color_range);
    const std::string colourSpace = TagName(NameBelow(space, AVCOL_SPC_NB, av_color_space_name),
                                            space == AVCOL_SPC_UNSPECIFIED);
    info->primaries = TagName(NameBelow(primaries, AVCOL_PRI_NB, av_color_primaries_name),
                              primaries == AVCOL_PRI_UNSPECIFIED);
    info->transfer = TagName(NameBelow(transfer, AVCOL_TRC_NB, av_color_transfer_name),
                             transfer == AVCOL_TRC_UNSPECIFIED);
    const char* pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(codec->format));
    info->pixelFormat = pixelFormat != nullptr ? pixelFormat : kUnknown;
    info->fieldOrder = FieldOrderName(Raw(codec->field_order));
    if (range == AVCOL_RANGE_MPEG) info->range = "tv";
    if (range == AVCOL_RANGE_JPEG) info->range = "pc";
    info->coverArt = (video->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    const AVDictionaryEntry* alpha = av_dict_get(video->metadata, "alpha_mode", nullptr, 0);
    if (alpha != nullptr && std::string(alpha->value) == "1") {
        if (codec->codec_id == AV_CODEC_ID_VP8) info->decoder = "libvpx";
        if (codec->codec_id == AV_CODEC_ID_VP9) info->decoder = "libvpx-vp9";
    }
    const AVDictionaryEntry* rotate = av_dict_get(video->metadata, "rotate", nullptr, 0);
    if (rotate != nullptr) info->rotation = std::atoi(rotate->value);
    if (const int32_t* matrix = DisplayMatrix(video)) {
        const double degrees = av_display_rotation_get(matrix);
        if (std::isfinite(degrees)) info->rotation = static_cast<int>(degrees);
    }
    // The picture's own length, when the container says it (Matroska as a tag), counts: the
    // sound may run on past it.
    double videoSeconds = 0.0;
    if (video->duration != AV_NOPTS_VALUE)
        videoSeconds = std::max(0.0, video->duration * av_q2d(video->time_base));
    const AVDictionaryEntry* tagged = av_dict_get(video->metadata, "DURATION", nullptr, 0);
    double seconds = 0.0;
    if (tagged != nullptr && ParseTime(tagged->value, &seconds)) videoSeconds = seconds;
    info->seconds = videoSeconds > 0.0 ? videoSeconds : containerSeconds;
    const AVRational sampleAspect =
        av_guess_sample_aspect_ratio(format.get(), const_cast<AVStream*>(video), nullptr);
    const double averageRate = av_q2d(video->avg_frame_rate);
    const double baseRate = av_q2d(video->r_frame_rate);
    info->matrix = MatrixFor(colourSpace, info->width, info->height);
    info->colourSpace = colourSpace;
    info->fps = averageRate > 0.0 ? averageRate : baseRate > 0.0 ? baseRate : 0.0;
    if (!CanConvert(info->transfer)) {
        *error = "cannot convert the colours of \"" + path + "\": its transfer characteristic is " +
                 info->transfer + "; SDR video gamma and HDR (PQ, HLG) are converted to BT.709";
        return false;
    }
    if (sampleAspect.num > 0 && sampleAspect.den > 0) {
        ApplySampleAspect(std::to_string(sampleAspect.num) + ":" + std::to_string(sampleAspect.den),
                          info);
    }
    if (std::abs(info->rotation) % kHalfTurn == kQuarterTurn) std::swap(info->width, info->height);
    return true;
}

std::string Unreadable(const std::string& path, const std::string& reason) {
    return "unsupported input \"" + path + "\": neither a PNG or JPEG image nor a video " +
           "ffmpeg can read (" + reason + ")";
}

}  // namespace

bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error) {
    std::string reason;
    const av::Format format = av::OpenInput(path, nullptr, nullptr, nullptr, 0, nullptr, &reason);
    if (!format) {
        *error = Unreadable(path, reason);
        return false;
    }
    return Probe(format, path, info, error);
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
            notes.push_back(
                std::string("colour: HDR (") + (info.transfer == kPq ? "PQ" : "HLG") + ", " +
                Tag(info.primaries) + " primaries) tone-mapped to BT.709 SDR with SDR white at " +
                FfmpegNumber(info.hdrWhite) + " nits (--hdr-white): unchanged up to the knee at " +
                FfmpegNumber(kToneMapKnee * info.hdrWhite) + " nits (" +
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

namespace {

// Decoded frames waiting for the reader, made once when a clip is opened.
constexpr int kDecodedAhead = 4;
// Frames further apart than this many intervals leave a gap.
constexpr double kGapIntervals = 1.5;
// More failed decodes than this share of them all ends the read as a failure, as the ffmpeg
// command's default does.
constexpr double kMaxErrorRate = 2.0 / 3.0;
// The scaler's flags wherever a scale filter names none, as the ffmpeg command gives them.
constexpr const char* kScaleFlags = "flags=bicubic";
// A camera that sends no frame for this long has stopped; one with none ready is asked again
// after the pause.
constexpr auto kCameraStall = std::chrono::seconds(5);
constexpr auto kCameraPoll = std::chrono::milliseconds(2);
// A whole turn, and how far from a quarter turn a rotation still counts as one, in degrees.
constexpr double kWholeTurn = 360.0;
constexpr double kTurnTolerance = 1.0;
constexpr double kTurnRounding = 0.9;

// The filters that turn a picture as its display matrix says, as players (and the ffmpeg
// command) apply it; each followed by a comma, or empty.
std::string RotationFilters(const int32_t* matrix) {
    if (matrix == nullptr) return "";
    double theta = -std::round(av_display_rotation_get(matrix));
    if (!std::isfinite(theta)) return "";
    theta -= kWholeTurn * std::floor(theta / kWholeTurn + kTurnRounding / kWholeTurn);
    const auto near = [&](double degrees) { return std::fabs(theta - degrees) < kTurnTolerance; };
    if (near(kQuarterTurn)) return matrix[3] > 0 ? "transpose=cclock_flip," : "transpose=clock,";
    if (near(kHalfTurn)) {
        return std::string(matrix[0] < 0 ? "hflip," : "") + (matrix[4] < 0 ? "vflip," : "");
    }
    if (near(kHalfTurn + kQuarterTurn))
        return matrix[3] < 0 ? "transpose=clock_flip," : "transpose=cclock,";
    if (std::fabs(theta) > kTurnTolerance) return "rotate=" + FfmpegNumber(theta) + "*PI/180,";
    return matrix[4] < 0 ? "vflip," : "";
}

// Copies a filtered frame, in rgba or gbrp, into tightly packed RGBA.
void CopyToRgba(const AVFrame* frame, uint8_t* rgba) {
    const auto width = static_cast<size_t>(frame->width);
    if (frame->format == AV_PIX_FMT_RGBA) {
        for (int y = 0; y < frame->height; ++y) {
            std::memcpy(rgba + y * width * kBytesPerPixel, frame->data[0] + y * frame->linesize[0],
                        width * kBytesPerPixel);
        }
        return;
    }
    // Each pixel packed into one word as it lies in memory, so the compiler makes the loop one of
    // wide loads and shuffles.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA packed as a little-endian word");
    constexpr uint32_t kAlpha = uint32_t{kOpaque} << 24;
    for (int y = 0; y < frame->height; ++y) {
        const uint8_t* __restrict g = frame->data[0] + y * frame->linesize[0];
        const uint8_t* __restrict b = frame->data[1] + y * frame->linesize[1];
        const uint8_t* __restrict r = frame->data[2] + y * frame->linesize[2];
        uint8_t* __restrict row = rgba + y * width * kBytesPerPixel;
        for (size_t x = 0; x < width; ++x) {
            const uint32_t pixel = r[x] | uint32_t{g[x]} << 8 | uint32_t{b[x]} << 16 | kAlpha;
            std::memcpy(row + x * kBytesPerPixel, &pixel, sizeof pixel);
        }
    }
}

// Microseconds from a time as the ffmpeg command reads one.
int64_t Microseconds(const std::string& text) {
    int64_t value = 0;
    return av_parse_time(&value, text.c_str(), 1) < 0 ? 0 : value;
}

}  // namespace

// What a read asks for: the filters after the input's own rotation and the seek's trim, the
// pixel format they end in, and the span.
struct DecodeRequest {
    std::string chain;
    const char* pixelFormat = "rgba";  // or "gbrp"
    std::string decoder;               // empty: the stream's own
    std::string seek;                  // the time to seek to; empty: from the start
    std::string seconds;               // how much from there; empty: to the end
    double origin = 0.0;               // the clip time damage is counted from
    int maxFrames = 0;                 // 0: all
    bool camera = false;               // a live input: no seeking, a stall ends it
    int64_t maxPixels = 0;             // the decoder's limit on a picture; 0: its own
};

// Demuxing, decoding and filtering one input, frame by frame (Next) on the caller's thread, or
// ahead of the reader on a thread of its own (Start, Take).
class Decoding {
  public:
    Decoding() = default;
    ~Decoding() { Stop(); }
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    bool Open(const std::string& url, const AVInputFormat* input, AVDictionary** options,
              AVIOContext* io, const DecodeRequest& request, std::string* error);
    // 1: *out holds the next frame; 0: the end (or stopped); AVERROR(EAGAIN): a live input has
    // none ready yet; another negative code: filtering failed (fatal() says how).
    int Next(AVFrame* out);

    void Start(size_t width, size_t height);
    bool Take(uint8_t* rgba, VideoFrame* frame);
    void Stop();

    // Once stopped, or between calls of Next.
    const DecodeDamage& Damage() const { return damage_; }
    // Why the read failed; empty when it did not.
    std::string Failure() const;

  private:
    static int Interrupted(void* opaque) {
        return static_cast<const Decoding*>(opaque)->stop_.load() ? 1 : 0;
    }
    void Report(int code, const char* what);
    bool Filter();
    bool Configure(const AVFrame* frame);
    void Account(const AVFrame* frame);
    void Run();

    DecodeRequest request_;
    av::Format format_;
    av::Codec codec_;
    av::Packet packet_;
    av::Frame decoded_;
    av::Frame held_;  // a frame of a new size or format, for the graph made for it
    bool holding_ = false;
    const AVStream* stream_ = nullptr;
    int64_t offset_ = 0;  // the container's start, in the stream's time base
    av::Graph graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    int graphWidth_ = 0;
    int graphHeight_ = 0;
    int graphFormat_ = -1;
    bool inputEnded_ = false;
    bool decoderEnded_ = false;
    bool sourceClosed_ = false;
    bool sinkEnded_ = false;
    int64_t endMicroseconds_ = AV_NOPTS_VALUE;  // where the last decoded frame ends
    int delivered_ = 0;
    int decodes_ = 0;
    int failedDecodes_ = 0;
    std::string fatal_;

    // The span damage is placed in, as the trim at the head of the chain passes frames.
    int64_t startPts_ = AV_NOPTS_VALUE;
    int64_t spanPts_ = 0;  // 0: to the end
    int64_t firstPts_ = AV_NOPTS_VALUE;
    double lastDuration_ = 0.0;
    DecodeDamage damage_;
    bool errorPending_ = false;
    bool corruptPending_ = false;
    bool outputDamaged_ = false;
    bool lastDamaged_ = false;  // the frame Next gave last

    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;  // guards the members below
    std::condition_variable changed_;
    std::vector<av::Frame> slots_;
    std::vector<VideoFrame> times_;
    std::deque<int> ready_;
    std::vector<int> free_;
    bool ended_ = false;
    int width_ = 0;  // of the frames the reader takes
    int height_ = 0;
};

bool Decoding::Open(const std::string& url, const AVInputFormat* input, AVDictionary** options,
                    AVIOContext* io, const DecodeRequest& request, std::string* error) {
    request_ = request;
    const AVIOInterruptCB interrupt = {&Decoding::Interrupted, this};
    std::string reason;
    format_ = av::OpenInput(url, input, options, &interrupt,
                            request.camera ? AVFMT_FLAG_NONBLOCK : 0, io, &reason);
    const auto fail = [&](const std::string& why) {
        *error = "cannot decode the input " + Quote(url) + ": " + why;
        return false;
    };
    if (!format_) return fail(reason);
    const int index = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) return fail("it has no video stream");
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        if (static_cast<int>(i) != index) format_->streams[i]->discard = AVDISCARD_ALL;
    }
    stream_ = format_->streams[index];
    const AVCodec* decoder = request.decoder.empty()
                                 ? avcodec_find_decoder(stream_->codecpar->codec_id)
                                 : avcodec_find_decoder_by_name(request.decoder.c_str());
    if (decoder == nullptr) return fail("no decoder for its video is built into FFmpeg here");
    codec_.reset(avcodec_alloc_context3(decoder));
    packet_.reset(av_packet_alloc());
    decoded_.reset(av_frame_alloc());
    held_.reset(av_frame_alloc());
    if (!codec_ || !packet_ || !decoded_ || !held_) return fail(av::ErrorText(AVERROR(ENOMEM)));
    int code = avcodec_parameters_to_context(codec_.get(), stream_->codecpar);
    codec_->pkt_timebase = stream_->time_base;
    codec_->framerate = stream_->avg_frame_rate;
    if (request.maxPixels > 0) codec_->max_pixels = request.maxPixels;
    // As many threads as libavcodec picks for the machine; the frames are the same either way.
    AVDictionary* decoderOptions = nullptr;
    av_dict_set(&decoderOptions, "threads", "auto", 0);
    if (code >= 0) code = avcodec_open2(codec_.get(), decoder, &decoderOptions);
    av_dict_free(&decoderOptions);
    if (code < 0) return fail(av::ErrorText(code));

    // The clip's own time line from the container's start, as the reads of every slice see it.
    if (format_->start_time != AV_NOPTS_VALUE)
        offset_ = av_rescale_q(format_->start_time, AV_TIME_BASE_Q, stream_->time_base);
    const AVRational rate =
        av_guess_frame_rate(format_.get(), const_cast<AVStream*>(stream_), nullptr);
    if (rate.num > 0 && rate.den > 0) damage_.frameSeconds = av_q2d(av_inv_q(rate));
    if (!request.seek.empty()) {
        const int64_t seek = Microseconds(request.seek);
        startPts_ = av_rescale_q(seek, AV_TIME_BASE_Q, stream_->time_base);
        int64_t target = seek + (format_->start_time != AV_NOPTS_VALUE ? format_->start_time : 0);
        // Demuxers that seek by decoding time land a little early for streams that reorder.
        bool reorders = false;
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            reorders = reorders || format_->streams[i]->codecpar->video_delay > 0;
        if (!(format_->iformat->flags & AVFMT_SEEK_TO_PTS) && reorders)
            target -= 3 * AV_TIME_BASE / 23;
        // A seek that fails reads from the start, which the trim then passes over.
        avformat_seek_file(format_.get(), -1, INT64_MIN, target, target, 0);
    }
    if (!request.seconds.empty())
        spanPts_ = av_rescale_q(Microseconds(request.seconds), AV_TIME_BASE_Q, stream_->time_base);
    return true;
}

std::string Decoding::Failure() const {
    if (!fatal_.empty()) return fatal_;
    if (failedDecodes_ > 0 && failedDecodes_ > kMaxErrorRate * (decodes_ + failedDecodes_)) {
        return "the input could not be decoded: " + damage_.firstMessage;
    }
    return "";
}

void Decoding::Report(int code, const char* what) {
    ++damage_.errors;
    errorPending_ = true;
    outputDamaged_ = true;
    if (damage_.firstMessage.empty())
        damage_.firstMessage = std::string(what) + ": " + av::ErrorText(code);
}

int Decoding::Next(AVFrame* out) {
    for (;;) {
        if (stop_) return 0;
        if (request_.maxFrames > 0 && delivered_ >= request_.maxFrames) return 0;
        if (graph_ && !sinkEnded_) {
            const int got = av_buffersink_get_frame(sink_, out);
            if (got >= 0) {
                ++delivered_;
                lastDamaged_ = outputDamaged_;
                outputDamaged_ = false;
                return 1;
            }
            if (got == AVERROR_EOF) {
                sinkEnded_ = true;
            } else if (got != AVERROR(EAGAIN)) {
                fatal_ = "filtering the input failed: " + av::ErrorText(got);
                return got;
            }
        }
        if (holding_) {
            // What the old graph still held is out; a new one for the new size or format.
            holding_ = false;
            av_frame_move_ref(decoded_.get(), held_.get());
            graph_.reset();
            if (!Filter()) return AVERROR(EINVAL);
            continue;
        }
        if (sinkEnded_) return 0;
        if (decoderEnded_) {
            if (!graph_ || sourceClosed_) return 0;
            // The input ends where its last frame does, as the ffmpeg command ends it.
            const int64_t end =
                endMicroseconds_ == AV_NOPTS_VALUE
                    ? AV_NOPTS_VALUE
                    : av_rescale_q_rnd(
                          endMicroseconds_, AV_TIME_BASE_Q, stream_->time_base,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
            av_buffersrc_close(source_, end, AV_BUFFERSRC_FLAG_PUSH);
            sourceClosed_ = true;
            continue;
        }
        const int received = avcodec_receive_frame(codec_.get(), decoded_.get());
        if (received >= 0) {
            if (!Filter()) return AVERROR(EINVAL);
            continue;
        }
        if (received == AVERROR_EOF || (received == AVERROR(EAGAIN) && inputEnded_)) {
            decoderEnded_ = true;
            continue;
        }
        if (received != AVERROR(EAGAIN)) {
            Report(received, "decoding failed");
            ++failedDecodes_;
            if (inputEnded_) continue;
        }
        const int read = av_read_frame(format_.get(), packet_.get());
        if (read == AVERROR(EAGAIN)) return read;
        if (read < 0) {
            if (read != AVERROR_EOF && !stop_) Report(read, "reading the input failed");
            avcodec_send_packet(codec_.get(), nullptr);
            inputEnded_ = true;
            continue;
        }
        if (packet_->stream_index != stream_->index) {
            av_packet_unref(packet_.get());
            continue;
        }
        if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0)
            Report(AVERROR_INVALIDDATA, "the demuxer reports a corrupt packet");
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= offset_;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= offset_;
        const int sent = avcodec_send_packet(codec_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            Report(sent, "the decoder refused a packet");
            ++failedDecodes_;
        } else {
            ++decodes_;
        }
    }
}

// The frame just decoded, into the graph (made for it when it is the first, or when its size or
// format changed, once the old graph has given what it held).
bool Decoding::Filter() {
    AVFrame* frame = decoded_.get();
    if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        ++damage_.corruptFrames;
        corruptPending_ = true;
        outputDamaged_ = true;
    }
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) frame->pts = frame->best_effort_timestamp;
    if (frame->pts != AV_NOPTS_VALUE) {
        const int64_t duration =
            frame->pkt_duration > 0
                ? av_rescale_q(frame->pkt_duration, stream_->time_base, AV_TIME_BASE_Q)
            : codec_->framerate.num > 0
                ? av_rescale_q(1, av_inv_q(codec_->framerate), AV_TIME_BASE_Q)
                : 0;
        endMicroseconds_ = av_rescale_q(frame->pts, stream_->time_base, AV_TIME_BASE_Q) + duration;
    }
    if (graph_ && (frame->width != graphWidth_ || frame->height != graphHeight_ ||
                   frame->format != graphFormat_)) {
        av_frame_move_ref(held_.get(), frame);
        holding_ = true;
        return true;
    }
    Account(frame);
    if (!graph_ && !Configure(frame)) return false;
    const int pushed = av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_PUSH);
    av_frame_unref(frame);
    if (pushed < 0 && pushed != AVERROR_EOF) {
        fatal_ = "filtering the input failed: " + av::ErrorText(pushed);
        return false;
    }
    return true;
}

bool Decoding::Configure(const AVFrame* frame) {
    const auto fail = [this](int code) {
        fatal_ = "cannot set up the filters for the input: " + av::ErrorText(code);
        graph_.reset();
        return false;
    };
    graph_.reset(avfilter_graph_alloc());
    if (!graph_) return fail(AVERROR(ENOMEM));
    graph_->scale_sws_opts = av_strdup(kScaleFlags);
    const AVRational base = stream_->time_base;
    const AVRational aspect =
        frame->sample_aspect_ratio.den != 0 ? frame->sample_aspect_ratio : AVRational{0, 1};
    std::string args = "video_size=" + std::to_string(frame->width) + "x" +
                       std::to_string(frame->height) + ":pix_fmt=" + std::to_string(frame->format) +
                       ":time_base=" + std::to_string(base.num) + "/" + std::to_string(base.den) +
                       ":pixel_aspect=" + std::to_string(aspect.num) + "/" +
                       std::to_string(aspect.den);
    const AVRational rate =
        av_guess_frame_rate(format_.get(), const_cast<AVStream*>(stream_), nullptr);
    if (rate.num > 0 && rate.den > 0)
        args += ":frame_rate=" + std::to_string(rate.num) + "/" + std::to_string(rate.den);
    int code = avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                            args.c_str(), nullptr, graph_.get());
    if (code >= 0) {
        code = avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out",
                                            nullptr, nullptr, graph_.get());
    }
    if (code < 0) return fail(code);
    const AVFrameSideData* side = av_frame_get_side_data(frame, AV_FRAME_DATA_DISPLAYMATRIX);
    const int32_t* matrix =
        side != nullptr ? reinterpret_cast<const int32_t*>(side->data) : DisplayMatrix(stream_);
    std::string trim;
    if (!request_.seek.empty()) trim += ":start=" + request_.seek;
    if (!request_.seconds.empty()) trim += ":duration=" + request_.seconds;
    if (!trim.empty()) trim = "trim=" + trim.substr(1) + ",";
    const std::string description =
        RotationFilters(matrix) + trim + request_.chain + ",format=" + request_.pixelFormat;
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (outputs == nullptr || inputs == nullptr) {
        avfilter_inout_free(&outputs);
        avfilter_inout_free(&inputs);
        return fail(AVERROR(ENOMEM));
    }
    outputs->name = av_strdup("in");
    outputs->filter_ctx = source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = sink_;
    code = avfilter_graph_parse_ptr(graph_.get(), description.c_str(), &inputs, &outputs, nullptr);
    avfilter_inout_free(&outputs);
    avfilter_inout_free(&inputs);
    if (code >= 0) code = avfilter_graph_config(graph_.get(), nullptr);
    if (code < 0) return fail(code);
    graphWidth_ = frame->width;
    graphHeight_ = frame->height;
    graphFormat_ = frame->format;
    sinkEnded_ = false;
    sourceClosed_ = false;
    return true;
}

// Places a decoded frame in the span, with what was reported before it, and finds the gaps
// between frames.
void Decoding::Account(const AVFrame* frame) {
    if (frame->pts == AV_NOPTS_VALUE) return;
    if (startPts_ != AV_NOPTS_VALUE && frame->pts < startPts_) return;
    if (firstPts_ == AV_NOPTS_VALUE) firstPts_ = frame->pts;
    if (spanPts_ > 0 && frame->pts - firstPts_ >= spanPts_) return;
    const double seconds = frame->pts * av_q2d(stream_->time_base) - request_.origin;
    if (corruptPending_ && damage_.firstCorrupt < 0.0) damage_.firstCorrupt = seconds;
    if (errorPending_ && damage_.firstError < 0.0) damage_.firstError = seconds;
    corruptPending_ = false;
    errorPending_ = false;
    // Each frame lasts as long as the stream says, so a clip whose rate changes has no gaps.
    const double interval = lastDuration_ > 0.0 ? lastDuration_ : damage_.frameSeconds;
    if (damage_.lastFrame >= 0.0 && interval > 0.0 &&
        seconds - damage_.lastFrame > kGapIntervals * interval) {
        if (damage_.firstGap < 0.0) damage_.firstGap = damage_.lastFrame + interval;
        damage_.missingSeconds += seconds - damage_.lastFrame - interval;
    }
    damage_.lastFrame = seconds;
    lastDuration_ =
        frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(stream_->time_base) : 0.0;
}

void Decoding::Start(size_t width, size_t height) {
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    for (int i = 0; i < kDecodedAhead; ++i) {
        slots_.emplace_back(av_frame_alloc());
        free_.push_back(i);
    }
    times_.resize(kDecodedAhead);
    thread_ = std::thread(&Decoding::Run, this);
}

void Decoding::Run() {
    auto lastFrame = std::chrono::steady_clock::now();
    for (;;) {
        int slot = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stop_ || !free_.empty(); });
            if (stop_) break;
            slot = free_.back();
            free_.pop_back();
        }
        AVFrame* frame = slots_[slot].get();
        int got = 0;
        while ((got = Next(frame)) == AVERROR(EAGAIN)) {
            if (std::chrono::steady_clock::now() - lastFrame > kCameraStall) {
                fatal_ = "stopped sending frames";
                got = 0;
                break;
            }
            std::this_thread::sleep_for(kCameraPoll);
        }
        lastFrame = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (got != 1) {
            free_.push_back(slot);
            break;
        }
        const AVRational base = av_buffersink_get_time_base(sink_);
        VideoFrame& time = times_[slot];
        time.seconds = frame->pts != AV_NOPTS_VALUE ? frame->pts * av_q2d(base) : 0.0;
        time.duration = frame->pkt_duration > 0 ? frame->pkt_duration * av_q2d(base) : 0.0;
        time.damaged = lastDamaged_;
        ready_.push_back(slot);
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool Decoding::Take(uint8_t* rgba, VideoFrame* frame) {
    int slot = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ended_ || !ready_.empty(); });
        if (ready_.empty()) return false;
        slot = ready_.front();
        ready_.pop_front();
    }
    AVFrame* decoded = slots_[slot].get();
    // The chain ends in the size asked for; anything else would not fit the caller's buffer.
    const bool fits = decoded->width == width_ && decoded->height == height_;
    if (fits) {
        CopyToRgba(decoded, rgba);
        if (decoded->format == AV_PIX_FMT_RGBA)
            FlattenOntoBlack(rgba, size_t{static_cast<size_t>(width_)} * height_);
        if (frame != nullptr) *frame = times_[slot];
    }
    av_frame_unref(decoded);
    std::lock_guard<std::mutex> lock(mutex_);
    free_.push_back(slot);
    changed_.notify_all();
    return fits;
}

void Decoding::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool DecodeStill(const std::string& path, const VideoInfo& info, Image* image, std::string* error) {
    image->Allocate(info.width, info.height);
    DecodeRequest request;
    request.chain = FitFilter(info.width, info.height, FitMode::kStretch);
    request.maxFrames = 1;
    Decoding decoding;
    std::string reason;
    const av::Frame frame(av_frame_alloc());
    if (!frame || !decoding.Open(path, nullptr, nullptr, nullptr, request, &reason) ||
        decoding.Next(frame.get()) != 1 || frame->width != static_cast<int>(info.width) ||
        frame->height != static_cast<int>(info.height)) {
        *error = "cannot decode \"" + path + "\" with FFmpeg's libraries";
        return false;
    }
    CopyToRgba(frame.get(), image->rgba.data());
    return true;
}

namespace {

// How VideoReader reads a clip at width x height: fps 0 for every frame once, else on a grid.
DecodeRequest SpecFor(uint32_t width, uint32_t height, double fps, int maxFrames,
                      const DecodeSettings& settings) {
    const VideoInfo& source = settings.source;
    // At a rate of our own, the output's frames are laid on a grid from the start time of the
    // clip's own time line, so a read that begins later, as a slice's does, gives each output
    // frame the picture a read from the start gives it: a frame is only chosen from its
    // neighbours, which the margin before the seek brings in. Every decoded frame once has no
    // grid to seek by, so that read starts where the whole run's does and passes over the
    // frames before the slice without converting them.
    const bool onGrid = fps > 0.0;
    const double grid = settings.start;
    const double seek =
        onGrid ? std::max(grid, grid + settings.skipFrames / fps - kSeekMarginSeconds) : grid;
    DecodeRequest request;
    if (seek > 0.0) request.seek = FfmpegNumber(seek);
    if (settings.seconds > 0.0) request.seconds = FfmpegNumber(settings.seconds - (seek - grid));
    request.origin = grid;
    request.decoder = source.decoder;
    request.maxFrames = maxFrames;
    std::string chain;
    if (IsInterlaced(source)) chain += kDeinterlace + std::string(",");
    if (onGrid) chain += "fps=" + FfmpegNumber(fps) + ":start_time=" + FfmpegNumber(grid) + ",";
    if (settings.skipFrames > 0)
        chain += "trim=start_frame=" + std::to_string(settings.skipFrames) + ",";
    const RgbChain rgb = ToRgb(source);
    request.chain = chain + rgb.filters + "," + FitFilter(width, height, settings.fit);
    request.pixelFormat = rgb.planar ? "gbrp" : "rgba";
    return request;
}

}  // namespace

bool DecodeMemory(const uint8_t* data, size_t size, uint32_t width, uint32_t height, int maxFrames,
                  uint64_t maxPixels, int* frames, DecodeDamage* damage, std::string* error) {
    constexpr const char* kName = "memory";
    *frames = 0;
    DecodeSettings settings;
    {
        av::Memory memory{data, size, 0};
        const av::Io io = av::MemoryIo(&memory);
        std::string reason = av::ErrorText(AVERROR(ENOMEM));
        const av::Format format =
            io ? av::OpenInput(kName, nullptr, nullptr, nullptr, 0, io.get(), &reason) : nullptr;
        if (!format) {
            *error = Unreadable(kName, reason);
            return false;
        }
        if (!Probe(format, kName, &settings.source, error)) return false;
    }
    const VideoInfo& source = settings.source;
    if (uint64_t{source.width} * source.height > maxPixels) {
        *error = "the clip is " + std::to_string(source.width) + "x" +
                 std::to_string(source.height) + ", more than is decoded here";
        return false;
    }
    av::Memory memory{data, size, 0};
    const av::Io io = av::MemoryIo(&memory);
    Decoding decoding;
    DecodeRequest request = SpecFor(width, height, 0.0, maxFrames, settings);
    request.maxPixels = maxPixels;
    const av::Frame frame(av_frame_alloc());
    if (!io || !frame) {
        *error = av::ErrorText(AVERROR(ENOMEM));
        return false;
    }
    if (!decoding.Open(kName, nullptr, nullptr, io.get(), request, error)) return false;
    std::vector<uint8_t> rgba(size_t{width} * height * kBytesPerPixel);
    while (decoding.Next(frame.get()) == 1) {
        if (frame->width == static_cast<int>(width) && frame->height == static_cast<int>(height))
            CopyToRgba(frame.get(), rgba.data());
        av_frame_unref(frame.get());
        ++*frames;
    }
    *damage = decoding.Damage();
    *error = decoding.Failure();
    return error->empty();
}

VideoReader::VideoReader() = default;

VideoReader::~VideoReader() {
    std::string ignored;
    Close(true, &ignored);
}

bool VideoReader::Open(const std::string& path, uint32_t width, uint32_t height, double fps,
                       int maxFrames, const DecodeSettings& settings, std::string* error) {
    Close(true, error);  // a reader opened again ends what it was decoding
    damage_ = DecodeDamage{};
    const DecodeRequest request = SpecFor(width, height, fps, maxFrames, settings);
    auto decoding = std::make_unique<Decoding>();
    if (!decoding->Open(path, nullptr, nullptr, nullptr, request, error)) return false;
    decoding->Start(width, height);
    decoding_ = std::move(decoding);
    echo_ = settings.showLog;
    if (echo_) av::EchoLog(true);
    return true;
}

bool VideoReader::OpenCamera(const std::string& device, uint32_t width, uint32_t height,
                             std::string* error) {
    Close(true, error);
    av::Initialise();
    const AVInputFormat* v4l2 = av_find_input_format("v4l2");
    if (v4l2 == nullptr) {
        *error = "cannot read the camera " + Quote(device) +
                 ": FFmpeg's libraries here have no v4l2 input";
        return false;
    }
    DecodeRequest request;
    request.chain = "scale=" + std::to_string(width) + ":" + std::to_string(height);
    request.camera = true;
    auto decoding = std::make_unique<Decoding>();
    if (!decoding->Open(device, v4l2, nullptr, nullptr, request, error)) return false;
    decoding->Start(width, height);
    decoding_ = std::move(decoding);
    return true;
}

bool VideoReader::ReadFrame(uint8_t* rgba, VideoFrame* frame) {
    return decoding_ && decoding_->Take(rgba, frame);
}

bool VideoReader::Close(bool stoppedEarly, std::string* error) {
    if (!decoding_) return true;
    decoding_->Stop();
    damage_ = decoding_->Damage();
    const std::string failure = decoding_->Failure();
    decoding_.reset();
    if (echo_) av::EchoLog(false);
    echo_ = false;
    if (!stoppedEarly && !failure.empty()) {
        *error = failure;
        return false;
    }
    return true;
}

}  // namespace ebs
