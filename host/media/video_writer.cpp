/*
 * Turns RGBA frames into a coded MP4, WebM, MOV or GIF through FFmpeg's libraries, and joins coded
 * slices into one file without coding them again. Open sets up encoder, container, conversion and
 * sound, writes the header and starts a thread; from then on the caller copies frames into a small
 * ring of slots and the thread takes them out, converts, encodes and muxes them. Ring positions,
 * flags and the error text are shared under one mutex, with a progress counter that tells a slow
 * encoder from a stuck one. Finish has to follow the last frame: it lets the queue run empty,
 * gives the last packet its length and reports failures, whereas destroying an open writer drops
 * what is still queued. The encoder's choice depends on the final name's extension and the
 * settings alone, so a check or a record made beforehand agrees with what Open uses.
 */
#include "media/video_writer.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/outside_text.h"
#include "app/values.h"
#include "media/audio_track.h"
#include "media/av_encode.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <vpx/vpx_codec.h>
}

namespace ebs {

namespace {

constexpr size_t kBytesPerPixel = 4;
// Our frames are converted to YUV and tagged as HD video is: BT.709 primaries, transfer and
// matrix, limited range. 4:2:0 outputs are converted here (RgbaToYuv420), the rest by swscale.
// BT.709's luma weights, and limited range: 219 levels of luma from 16, 224 of chroma about 128.
constexpr double kKr = 0.2126;
constexpr double kKb = 0.0722;
constexpr double kLumaLevels = 219.0;
constexpr double kChromaLevels = 224.0;
constexpr double kFullLevels = 255.0;
constexpr int kLumaFloor = 16;
constexpr int kChromaMiddle = 128;
// The weights are scaled by 65536. The largest sums in RgbaToYuv420 are about 15.8 million, far
// below what an int32_t holds, so there is room to spare at 16 bits but not for many more.
constexpr int kFractionBits = 16;
constexpr int kMaxX264Crf = 51;
constexpr int kMaxVpxSpeed = 8;
constexpr int kDefaultMp4Crf = 18;
constexpr int kDefaultWebmCrf = 32;
constexpr const char* kDefaultX264Preset = "medium";
constexpr const char* kDefaultVpxSpeed = "4";
constexpr const char* kFragmentMicroseconds = "1000000";
// A palette made from the clip itself keeps the flat overlay colours clean.
constexpr const char* kGifFilter =
    "[in]split[a][b];[a]palettegen=stats_mode=full[p];[b][p]paletteuse[out]";
// The time base of a variable-rate output's frames.
constexpr int kVariableTimeScale = 90000;
// ffmpeg's precision for a rate given as a decimal number.
constexpr int kRateDenominatorLimit = 1001000;
// Frames queued for the encoder's thread.
constexpr int kQueuedFrames = 4;
// An encoder that takes no frame and gives no packet for this long has stopped.
constexpr double kStallSeconds = 20.0;
// CheckEncoderSettings accepts these names alone for .mp4, and its error message spells the same
// list out, so the two change together.
constexpr const char* kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                        "medium",    "slow",      "slower",   "veryslow"};

// True for the outputs whose frames are converted to 4:2:0 YUV here.
bool TakesYuv420(const std::string& finalName) {
    // Only the container is looked at here. Open also asks for even sides before it picks
    // RgbaToYuv420, and lets swscale convert the frame otherwise.
    return HasExtension(finalName, ".mp4") || HasExtension(finalName, ".webm");
}

// Weights in fixed point, for one pixel's luma and for a 2x2 block's chroma from its sums.
struct Bt709Weights {
    int32_t y[3];
    int32_t cb[3];
    int32_t cr[3];
};

// Each luma weight is the BT.709 weight times 219/255 in 16-bit fixed point: 11966, 40254 and 4064
// for red, green and blue. The chroma weights carry a further 1/4 because they meet the sum of
// four pixels. Each chroma row adds up to exactly 0 after rounding (cb: -1649 - 5547 + 7196), so a
// grey block gives exactly 128.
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

// BT.709 limited-range 4:2:0 into the planes of an AVFrame, each chroma sample from its 2x2
// block (width and height even), as swscale's accurate path rounds it.
void RgbaToYuv420(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* const planes[3],
                  const int strides[3]) {
    // Made once, on the first call, and only read afterwards.
    static const Bt709Weights w = MakeBt709Weights();
    // Adding half of a unit before the shift rounds to nearest instead of down. It is folded into
    // the offsets below, so each sample needs one addition. White gives 56284 * 255 + 1081344 =
    // 15433764, which shifted by 16 is 235; black gives 16.
    constexpr int32_t half = 1 << (kFractionBits - 1);
    constexpr int32_t lumaOffset = (kLumaFloor << kFractionBits) + half;
    constexpr int32_t chromaOffset = (kChromaMiddle << kFractionBits) + half;
    const size_t stride = size_t{width} * kBytesPerPixel;
    // Two rows and two columns are taken per step, so an odd side would read and write past the
    // last row or column. Rows in the planes are found through strides, which may be wider than
    // the picture.
    for (uint32_t y = 0; y < height; y += 2) {
        const uint8_t* top = rgba + y * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* lumaTop = planes[0] + size_t{y} * static_cast<size_t>(strides[0]);
        uint8_t* lumaBottom = lumaTop + strides[0];
        uint8_t* cbRow = planes[1] + size_t{y / 2} * static_cast<size_t>(strides[1]);
        uint8_t* crRow = planes[2] + size_t{y / 2} * static_cast<size_t>(strides[2]);
        for (uint32_t x = 0; x < width; x += 2) {
            const uint8_t* p[4] = {top + x * kBytesPerPixel, top + (x + 1) * kBytesPerPixel,
                                   bottom + x * kBytesPerPixel, bottom + (x + 1) * kBytesPerPixel};
            uint8_t* out[4] = {lumaTop + x, lumaTop + x + 1, lumaBottom + x, lumaBottom + x + 1};
            // Sums of the block's four pixels, up to 1020 each. Alpha is not read, so the frames
            // are coded as if opaque.
            int32_t r = 0, g = 0, b = 0;
            for (int i = 0; i < 4; ++i) {
                *out[i] = static_cast<uint8_t>(
                    (w.y[0] * p[i][0] + w.y[1] * p[i][1] + w.y[2] * p[i][2] + lumaOffset) >>
                    kFractionBits);
                r += p[i][0];
                g += p[i][1];
                b += p[i][2];
            }
            // The offset is added before the shift, which keeps the shifted number positive even
            // for the lowest chroma. A yellow block (255, 255, 0) gives -7339920 + 8421376 =
            // 1081456, or 16 after the shift; a blue one gives 240.
            cbRow[x / 2] = static_cast<uint8_t>(
                (w.cb[0] * r + w.cb[1] * g + w.cb[2] * b + chromaOffset) >> kFractionBits);
            crRow[x / 2] = static_cast<uint8_t>(
                (w.cr[0] * r + w.cr[1] * g + w.cr[2] * b + chromaOffset) >> kFractionBits);
        }
    }
}

}  // namespace

// The options are written as the ffmpeg command takes them, with the dash and stream suffix.
// EncoderRecord lists them in that form, and Open strips them with OptionName before libavcodec
// sees them. A negative crf or an empty preset means the default for the container.
VideoEncoder EncoderFor(const std::string& finalName, const EncodeSettings& settings) {
    const bool custom = settings.crf >= 0;
    const std::string threads = std::to_string(kEncoderThreads);
    if (HasExtension(finalName, ".mp4")) {
        // x264 shares the frames out among its threads (libavcodec turns its sliced threads off)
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
        // otherwise with one, which libavcodec would give it on a one-core machine.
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

using encode::AudioRule;
using encode::AudioRuleFor;
using encode::AudioTrack;
using encode::Failed;
using encode::FifoPtr;
using encode::IsOneOf;
using encode::OutputPtr;
using encode::Seconds;
using encode::SwrPtr;
using encode::SwsPtr;
using encode::TagEncoder;

// What follows after in text, up to until; empty when text does not hold it.
std::string Between(const std::string& text, const std::string& after, const std::string& until) {
    // Taken from "x264 - core N rM - H.264", with "x264 - core " before and " - " after, the
    // result is "N rM". When the closing text is absent, the rest of the text is returned.
    const size_t start = text.find(after);
    if (start == std::string::npos) return "";
    const size_t from = start + after.size();
    const size_t end = text.find(until, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Stands in the record where a library's version could not be read, so that the record keeps its
// line.
constexpr const char* kNotReported = "not reported";

// Only a text that starts with a digit counts as a version, which turns X264Build's empty answer
// on failure into kNotReported. The cast matters because isdigit is undefined for negative char
// values.
std::string Reported(const std::string& version, const std::string& name) {
    return !version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) ? name + version
                                                                                    : kNotReported;
}

// FFmpeg packs a version into one integer, a byte each for minor and micro below the major number:
// 0x010203 becomes "1.2.3".
std::string VersionText(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

// The build x264 writes into the stream it codes: one small frame coded, its text read.
std::string X264Build(const VideoEncoder& encoder) {
    // x264 puts its build into the coded stream as plain text, so coding one tiny picture and
    // searching the bytes finds it. Each failure on the way returns an empty text, which the
    // caller records as not reported; it does not stop the run.
    encode::QuietLibraryLog();
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.name.c_str());
    if (codec == nullptr) return "";
    constexpr int kSide = 64;
    av::Codec context(avcodec_alloc_context3(codec));
    av::Frame frame(av_frame_alloc());
    av::Packet packet(av_packet_alloc());
    if (!context || !frame || !packet) return "";
    context->width = kSide;
    context->height = kSide;
    context->pix_fmt = av_get_pix_fmt(encoder.pixelFormat.c_str());
    context->time_base = {1, 1};
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return "";
    frame->format = context->pix_fmt;
    frame->width = kSide;
    frame->height = kSide;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return "";
    for (int plane = 0; plane < 3; ++plane) {
        // In 4:2:0 the two chroma planes have half the rows. Filling all three planes with 128
        // gives a plain grey picture in place of uninitialised memory.
        const int rows = plane == 0 ? kSide : kSide / 2;
        std::memset(frame->data[plane], 128, static_cast<size_t>(frame->linesize[plane]) * rows);
    }
    std::string coded;
    if (avcodec_send_frame(context.get(), frame.get()) < 0) return "";
    // The null frame tells the encoder that no more come. Without it x264 would keep the one frame
    // in its lookahead and the loop below would get no packet.
    avcodec_send_frame(context.get(), nullptr);
    while (avcodec_receive_packet(context.get(), packet.get()) >= 0) {
        coded.append(reinterpret_cast<const char*>(packet->data),
                     static_cast<size_t>(packet->size));
        av_packet_unref(packet.get());
    }
    return Between(coded, "x264 - core ", " - ");
}

}  // namespace

std::string AudioPlan(const std::string& finalName, const std::string& audioCodec) {
    const AudioRule rule = AudioRuleFor(finalName);
    // Words for the user only, nothing is copied or coded here. With a codec in the container's
    // copied list the text is "copied (aac)", say, and otherwise it names both the old codec and
    // the new encoder.
    if (IsOneOf(audioCodec, rule.copied)) return "copied (" + audioCodec + ")";
    return "re-encoded (" + audioCodec + " -> " + rule.encoder + ")";
}

std::vector<std::pair<std::string, std::string>> EncoderRecord(const std::string& finalName,
                                                               const EncodeSettings& settings) {
    // Built from EncoderFor, so the record shows the values in effect, defaults included, and not
    // just what the user set.
    const VideoEncoder encoder = EncoderFor(finalName, settings);
    std::vector<std::pair<std::string, std::string>> record = {
        {"name", encoder.name}, {"pixel format", encoder.pixelFormat}};
    record.insert(record.end(), encoder.options.begin(), encoder.options.end());
    record.emplace_back("libavcodec", VersionText(avcodec_version()));
    std::string library = "libavcodec's own";
    // This codes a test picture, so making the record costs an encoder start for .mp4 outputs.
    if (encoder.name == "libx264") library = Reported(X264Build(encoder), "x264 core ");
    if (encoder.name == "libvpx-vp9") {
        // libvpx's version text begins with a "v", which Reported would refuse as not starting
        // with a digit. Taking it off turns "v1.2.3" into "libvpx 1.2.3".
        const std::string version = vpx_codec_version_str();
        library = Reported(version.rfind('v', 0) == 0 ? version.substr(1) : version, "libvpx ");
    }
    record.emplace_back("library", library);
    return record;
}

bool CheckEncoderSettings(const std::string& finalName, const EncodeSettings& settings,
                          std::string* error) {
    const bool mp4 = HasExtension(finalName, ".mp4");
    const bool webm = HasExtension(finalName, ".webm");
    // A negative crf and an empty preset both mean not set, so outputs without these options pass
    // as long as the user gave neither.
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
    // A speed is exactly one character from '0' to '8', so "10", "-1" and "08" are refused by the
    // length alone.
    if (webm && !settings.preset.empty() &&
        (settings.preset.size() != 1 || settings.preset[0] < '0' ||
         settings.preset[0] > '0' + kMaxVpxSpeed)) {
        *error = "--encoder-preset for .webm is a speed from 0 (best) to 8 (fastest); not \"" +
                 settings.preset + "\"";
        return false;
    }
    return true;
}

namespace {

// Chosen from the final name and passed to libavformat explicitly, so the path being written may
// carry another extension, such as that of a temporary file.
const char* MuxerName(const std::string& finalName) {
    if (HasExtension(finalName, ".webm")) return "webm";
    if (HasExtension(finalName, ".mov")) return "mov";
    if (IsGifName(finalName)) return "gif";
    return "mp4";
}

// An output in finalName's container, not yet opened.
bool MakeOutput(const std::string& path, const std::string& finalName, OutputPtr* out,
                std::string* error) {
    encode::QuietLibraryLog();
    AVFormatContext* context = nullptr;
    const int made = avformat_alloc_output_context2(&context, nullptr, MuxerName(finalName),
                                                    LocalFile(path).c_str());
    if (made < 0) {
        *error = Failed("cannot write " + Quote(path), made);
        return false;
    }
    // The context belongs to out from here on, so later failures in the callers release it without
    // code of their own.
    out->reset(context);
    // Matroska's muxer otherwise gives the file and its tracks random identities.
    if (HasExtension(finalName, ".webm")) context->flags |= AVFMT_FLAG_BITEXACT;
    return true;
}

// Opens the file and writes the container's header, with the muxer's flags for finalName.
bool StartOutput(AVFormatContext* out, const std::string& path, const std::string& finalName,
                 bool fragmented, std::string* error) {
    // Call this once the streams, sound included, have been added with their codec parameters: the
    // header describes them. The muxer may replace a stream's time base while writing it, so
    // packets must be rescaled to the stream's time base as it stands afterwards.
    const int opened = avio_open(&out->pb, LocalFile(path).c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        *error = Failed("cannot write " + Quote(path), opened);
        return false;
    }
    AVDictionary* options = nullptr;
    if (HasExtension(finalName, ".mp4")) {
        if (fragmented) {
            // The index at the front is empty and each fragment of about a second brings its own,
            // so the file can be played while it grows or if it is cut short.
            av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
            av_dict_set(&options, "frag_duration", kFragmentMicroseconds, 0);
        } else {
            // The index is only known at the end. This flag makes the muxer move it to the front
            // when the trailer is written, so a player can start before it has the whole file.
            av_dict_set(&options, "movflags", "+faststart", 0);
        }
    }
    const int written = avformat_write_header(out, &options);
    // The muxer leaves the options it did not take in the dictionary, so it is freed whether or
    // not the header was written.
    av_dict_free(&options);
    if (written < 0) {
        *error = Failed("cannot write " + Quote(path), written);
        return false;
    }
    return true;
}

}  // namespace

// What the writer's thread and its caller share: the encoder, set up by Open and then used by the
// thread alone, and the queue of frames between them.
struct VideoWriter::State {
    // One picture of the queue: its pixels, its time in ticks of the encoder's time base, and how
    // many ticks in a row show it.
    struct Slot {
        std::vector<uint8_t> rgba;
        int64_t pts = 0;
        int times = 1;
    };

    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    // True for a fixed rate, where one tick is one frame. False for frames with times of their
    // own, counted in ticks of 1/90000 second.
    bool grid = true;
    OutputPtr out;
    av::Codec codec;
    AVStream* stream = nullptr;
    // One tick of frame times. For GIF, MakePaletteGraph replaces it with the time base of the
    // filters' output.
    AVRational timeBase{1, 1};
    // RgbaToYuv420 converts the frames. When false, scaler does it, or for GIF the pixels go to
    // the filters as they are.
    bool ownYuv = false;
    SwsPtr scaler;
    av::Frame frame;
    av::Graph graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    av::Frame filtered;
    av::Packet packet;
    av::Packet held;  // coded, written once the next one comes
    // Null when the output gets no sound.
    std::unique_ptr<AudioTrack> audio;
    std::map<int64_t, int64_t> durations;  // variable rate: each frame's, by its time
    // Used by the caller's side alone, without the lock. With variable-rate times it is the
    // earliest tick the next frame may take.
    int64_t nextPts = 0;                   // grid: the next frame's
    // The last frame handed on for encoding, used by the thread alone; -1 until there is one.
    int64_t lastPts = -1;
    int64_t lastDuration = 0;
    bool headerWritten = false;

    // Guards the ring's positions, the flags below, endSeconds and error. The encoder, the muxer
    // and the pixels in a slot are used without it, each by one side at a time.
    std::mutex mutex;
    std::condition_variable wake;  // for the thread
    std::condition_variable room;  // for the caller
    std::vector<Slot> slots;
    // The oldest frame's index in the ring. A frame still counts as queued while it is being
    // encoded, which keeps the caller from writing over its slot.
    int head = 0;
    int queued = 0;
    // Set by Finish: no more frames come, and those queued are still encoded.
    bool finishing = false;
    // Set by the destructor: queued frames are dropped and the encoder is not flushed.
    bool abandoned = false;
    bool failed = false;
    // Set last of all, once the trailer has been attempted; from then on the thread takes nothing
    // more.
    bool done = false;
    // A wait has given up on the thread. The destructor then detaches it, since joining might
    // block for good.
    bool stalled = false;
    double endSeconds = 0.0;
    std::string error;
    // Atomic because the thread counts up in the middle of encoding, without the mutex, while a
    // waiting caller compares it.
    std::atomic<uint64_t> progress{0};
    std::thread thread;

    void Run();
    bool Encode(const Slot& slot, int64_t duration, std::string* error);
    bool Send(AVFrame* frame, std::string* error);
    bool WriteHeld(std::string* error);
    bool WriteLast(int64_t end, std::string* error);
    bool Drain(std::string* error);
    bool Flush(std::string* error);
    // Waits under lock for ready, false once the thread has made no progress for a long while.
    template <typename Ready>
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ready ready);
};

// Each time the deadline passes, the counter decides: if it moved, a new period of 20 seconds
// starts, otherwise the thread counts as stalled. So giving up takes between 20 and 40 seconds
// from the last progress: a step 1 second into a period is noticed at 20 seconds, and the wait
// ends at 40.
template <typename Ready>
bool VideoWriter::State::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                 Ready ready) {
    const auto patience = std::chrono::duration<double>(kStallSeconds);
    uint64_t seen = progress;
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!ready()) {
        // Woken before the deadline, perhaps for no reason: ready is asked again, and the deadline
        // stays as it is.
        if (cv.wait_until(lock, deadline) != std::cv_status::timeout) continue;
        // The condition may have come true just as the time ran out, which is no stall.
        if (ready()) break;
        if (progress == seen) {
            stalled = true;
            return false;
        }
        seen = progress;
        deadline = std::chrono::steady_clock::now() + patience;
    }
    return true;
}

// One frame in, then as many packets out as there are, which may be none while the encoder looks
// ahead or several at once. A null frame starts the draining, after which the encoder gives its
// remaining packets and takes no more frames.
bool VideoWriter::State::Send(AVFrame* in, std::string* failure) {
    int status = avcodec_send_frame(codec.get(), in);
    if (status < 0) {
        *failure = Failed("the encoder failed", status);
        return false;
    }
    while ((status = avcodec_receive_packet(codec.get(), packet.get())) >= 0) {
        if (grid) {
            packet->duration = 1;
        } else {
            // Packets come out later than their frames and, with B-frames, in another order, so
            // the duration is looked up by the packet's time. Erasing it keeps the map down to the
            // frames still inside the encoder.
            const auto it = durations.find(packet->pts);
            if (it != durations.end()) {
                packet->duration = it->second;
                durations.erase(it);
            }
        }
        // Each packet is written once the next one has come: the last is given the duration
        // that ends the video where it should.
        if (held->data != nullptr && !WriteHeld(failure)) return false;
        // Moving leaves packet blank for the next receive. held is free to take it, because
        // writing hands its data to the muxer and leaves it empty.
        av_packet_move_ref(held.get(), packet.get());
    }
    // The two ordinary ends of the loop are that the encoder wants another frame (EAGAIN) or is
    // fully drained (EOF). Other codes are failures.
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        *failure = Failed("the encoder failed", status);
        return false;
    }
    return true;
}

// Times go from the encoder's ticks to the stream's: frame 3 at 25 a second is 1536 in a stream
// time base of 1/12800. The sound is asked to go up to this packet's decoding time first, so that
// both streams advance together in the file.
bool VideoWriter::State::WriteHeld(std::string* failure) {
    av_packet_rescale_ts(held.get(), codec->time_base, stream->time_base);
    held->stream_index = stream->index;
    if (audio && !audio->MuxUntil(Seconds(held->dts, stream->time_base), failure)) return false;
    const int status = av_interleaved_write_frame(out.get(), held.get());
    if (status < 0) {
        *failure = Failed("cannot write " + Quote(path), status);
        return false;
    }
    ++progress;
    return true;
}

// The last packet lasts until the video's end: MP4's and MOV's edit list, and so the file's
// duration, end where the last packet written ends.
bool VideoWriter::State::WriteLast(int64_t end, std::string* failure) {
    // end is in the encoder's ticks, as held still is before WriteHeld rescales it. At 25 frames a
    // second, a last packet at tick 49 with the end at 55 gets a duration of 6. Nothing is held
    // when no packet ever came, which is no error.
    if (held->data == nullptr) return true;
    if (end > held->pts) held->duration = end - held->pts;
    return WriteHeld(failure);
}

// The palette filters' frames, which come once they have seen the whole clip, into the encoder.
bool VideoWriter::State::Drain(std::string* failure) {
    int status = 0;
    while ((status = av_buffersink_get_frame(sink, filtered.get())) >= 0) {
        // The frame is released before the result is looked at, so it is empty for the next one on
        // both outcomes.
        const bool sent = Send(filtered.get(), failure);
        av_frame_unref(filtered.get());
        if (!sent) return false;
    }
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        *failure = Failed("the palette filters failed", status);
        return false;
    }
    return true;
}

bool VideoWriter::State::Encode(const Slot& slot, int64_t duration, std::string* failure) {
    // The encoder or the filters may still hold references to the last picture's buffers. This
    // gives the frame buffers of its own in that case; without it the new pixels would overwrite
    // pictures not yet coded.
    int status = av_frame_make_writable(frame.get());
    if (status < 0) {
        *failure = Failed("the encoder failed", status);
        return false;
    }
    if (ownYuv) {
        RgbaToYuv420(slot.rgba.data(), width, height, frame->data, frame->linesize);
    } else if (scaler) {
        const uint8_t* planes[1] = {slot.rgba.data()};
        const int strides[1] = {static_cast<int>(width * kBytesPerPixel)};
        sws_scale(scaler.get(), planes, strides, 0, static_cast<int>(height), frame->data,
                  frame->linesize);
    } else {
        // GIF frames stay RGBA for the palette filters. They are copied row by row because the
        // frame's rows may be padded beyond width * 4 bytes.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                        slot.rgba.data() + size_t{y} * width * kBytesPerPixel,
                        size_t{width} * kBytesPerPixel);
    }
    // The picture is converted once and sent again for each repeat with the next tick: pts 10 with
    // times 3 gives 10, 11 and 12.
    for (int i = 0; i < slot.times; ++i) {
        frame->pts = slot.pts + i;
        // Noted before the frame is sent, since Send may already get this frame's packet and look
        // its duration up.
        if (!grid) durations[frame->pts] = duration;
        lastPts = frame->pts;
        lastDuration = duration;
        if (graph) {
            // The flag lets the filters take a reference of their own. Without it they would take
            // the frame's buffers away, and the next repeat or picture would have none.
            status = av_buffersrc_add_frame_flags(source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
            if (status < 0) {
                *failure = Failed("the palette filters failed", status);
                return false;
            }
            if (!Drain(failure)) return false;
        } else if (!Send(frame.get(), failure)) {
            return false;
        }
        // Counted for each repeat, and not just for each slot, so that a picture held for a long
        // time does not pass for a stall.
        ++progress;
    }
    return true;
}

bool VideoWriter::State::Flush(std::string* failure) {
    // The order matters: the null frame ends the filters' input, which makes them give up their
    // pictures, and those must reach the encoder before it is told to drain below.
    if (graph) {
        const int status = av_buffersrc_add_frame_flags(source, nullptr, 0);
        if (status < 0) {
            *failure = Failed("the palette filters failed", status);
            return false;
        }
        if (!Drain(failure)) return false;
    }
    if (!Send(nullptr, failure)) return false;
    // In the encoder's ticks: an end of 2.5 seconds is 225000 at a variable rate. Without an end
    // given, the video stops when the last frame's own duration is over.
    const int64_t end = endSeconds > 0.0 ? std::llround(endSeconds / av_q2d(codec->time_base))
                                         : lastPts + lastDuration;
    // An end at or before the last frame is moved one tick past it, so that this frame still lasts
    // for some time.
    if (!WriteLast(std::max(end, lastPts + 1), failure)) return false;
    return !audio || audio->Finish(Seconds(end, codec->time_base), failure);
}

// The thread's body. It holds the lock while it looks at the queue and lets go of it to encode and
// to flush, so the caller can fill other slots meanwhile.
void VideoWriter::State::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    std::string failure;
    while (true) {
        // A variable-rate frame lasts until the next one: it waits for that.
        const int needed = grid ? 1 : 2;
        wake.wait(lock, [&] { return queued >= needed || finishing || abandoned; });
        // Finishing alone does not end the loop: frames still queued are encoded first, and only
        // the empty queue stops it. Being abandoned stops it at once.
        if (abandoned || queued == 0) break;
        // The reference stays good without the lock: the ring is not resized after Open, and this
        // slot counts as queued until head moves on.
        const Slot& slot = slots[static_cast<size_t>(head)];
        int64_t duration = 1;
        if (!grid) {
            const Slot& next = slots[static_cast<size_t>((head + 1) % kQueuedFrames)];
            const auto end = std::llround(endSeconds * kVariableTimeScale);
            // With the next frame there, the duration is the distance to it: 90000 to 93000 gives
            // 3000. With one frame left the video is finishing, and it lasts until the given end,
            // else as long as the frame before it, else 1/30 second, again 3000 ticks.
            duration = queued >= 2        ? next.pts - slot.pts
                       : end > slot.pts   ? end - slot.pts
                       : lastDuration > 0 ? lastDuration
                                          : kVariableTimeScale / 30;
        }
        lock.unlock();
        const bool encoded = Encode(slot, duration, &failure);
        lock.lock();
        // Only now may the caller reuse the slot. Moving head and lowering queued under one hold
        // of the lock keeps their sum, and so the caller's next free slot, unchanged.
        head = (head + 1) % kQueuedFrames;
        --queued;
        ++progress;
        room.notify_all();
        if (!encoded) {
            failed = true;
            error = failure;
            break;
        }
    }
    // After a failure the encoder is not asked for more, and an abandoned video needs no proper
    // ending; in both cases the trailer below is still attempted.
    const bool flush = !abandoned && !failed;
    lock.unlock();
    bool flushed = !flush || Flush(&failure);
    // What was written stays a file that plays, also after a failure.
    const int trailer = av_write_trailer(out.get());
    flushed = flushed && trailer >= 0;
    // A trailer error is reported only when nothing failed before it, so the first cause is the
    // one the caller sees.
    if (trailer < 0 && failure.empty()) failure = Failed("cannot write " + Quote(path), trailer);
    lock.lock();
    if (!flushed && !failed) {
        failed = true;
        error = failure;
    }
    // Set under the lock after failed and error, so whoever sees done also sees the final result.
    done = true;
    room.notify_all();
}

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
    // Nothing to do when Open did not succeed or Finish has already joined the thread.
    if (!state_ || !state_->thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->abandoned = true;
    }
    state_->wake.notify_all();
    // A thread stuck in the encoder is left to the end of the program, which ends it.
    if (state_->stalled) {
        state_->thread.detach();
    } else {
        state_->thread.join();
    }
}

bool VideoWriter::Open(const std::string& path, const std::string& finalName, uint32_t width,
                       uint32_t height, double fps, std::string* error) {
    return Open(path, finalName, width, height, fps, EncodeSettings{}, error);
}

namespace {

// The option's name as libavcodec knows it: "-b:v" is "b".
std::string OptionName(const std::string& argument) {
    // Only a dash at the very start is cut, so "-cpu-used" becomes "cpu-used" with its inner dash
    // kept.
    std::string name = argument.substr(argument.rfind('-', 0) == 0 ? 1 : 0);
    const size_t stream = name.find(':');
    return stream == std::string::npos ? name : name.substr(0, stream);
}

// Builds a buffer source, the filters of kGifFilter and a sink. The clip is split in two: one copy
// makes the palette, the other waits and is drawn with it, so the whole clip is held until its
// end.
bool MakePaletteGraph(VideoWriter::State* s, std::string* error) {
    s->graph.reset(avfilter_graph_alloc());
    if (!s->graph) {
        *error = "out of memory";
        return false;
    }
    AVFilterGraph* graph = s->graph.get();
    graph->nb_threads = 1;
    // Applies to the scalers that the graph inserts itself between pixel formats. The text is
    // duplicated because the graph frees it.
    graph->scale_sws_opts = av_strdup("flags=bicubic");
    const std::string args = "video_size=" + std::to_string(s->width) + "x" +
                             std::to_string(s->height) +
                             ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) +
                             ":time_base=" + std::to_string(s->timeBase.num) + "/" +
                             std::to_string(s->timeBase.den) + ":pixel_aspect=1/1";
    int status = avfilter_graph_create_filter(&s->source, avfilter_get_by_name("buffer"), "in",
                                              args.c_str(), nullptr, graph);
    if (status >= 0) {
        status = avfilter_graph_create_filter(&s->sink, avfilter_get_by_name("buffersink"), "out",
                                              nullptr, nullptr, graph);
    }
    // The sink accepts palette pictures only, which is what the GIF encoder takes; the last entry
    // ends the list.
    const AVPixelFormat formats[] = {AV_PIX_FMT_PAL8, AV_PIX_FMT_NONE};
    if (status >= 0) {
        status = av_opt_set_int_list(s->sink, "pix_fmts", formats, AV_PIX_FMT_NONE,
                                     AV_OPT_SEARCH_CHILDREN);
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (status >= 0 && outputs != nullptr && inputs != nullptr) {
        // The names are seen from the open ends of the graph: the source's output is what the text
        // calls [in], and the sink's input is what it calls [out]. Swapping them would leave the
        // filters unconnected.
        outputs->name = av_strdup("in");
        outputs->filter_ctx = s->source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = s->sink;
        status = avfilter_graph_parse_ptr(graph, kGifFilter, &inputs, &outputs, nullptr);
    }
    // Parsing changes both lists to what is left unconnected, so they are freed after success and
    // failure alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (status >= 0) status = avfilter_graph_config(graph, nullptr);
    if (status < 0) {
        *error = Failed("the palette filters failed", status);
        return false;
    }
    s->timeBase = av_buffersink_get_time_base(s->sink);
    s->filtered.reset(av_frame_alloc());
    return true;
}

}  // namespace

bool VideoWriter::Open(const std::string& path, const std::string& finalName, uint32_t width,
                       uint32_t height, double fps, const EncodeSettings& settings,
                       std::string* error) {
    // Everything is built in a local state, and state_ is set only at the end, so a failed Open
    // leaves no half-made encoder behind.
    auto s = std::make_shared<State>();
    s->path = path;
    s->width = width;
    s->height = height;
    s->grid = fps > 0.0;
    // A decimal rate becomes an exact fraction: 29.97 gives 2997/100, and 30000.0/1001 gives back
    // 30000/1001, so a tick is 1001/30000 second and times do not drift.
    const AVRational rate = s->grid ? av_d2q(fps, kRateDenominatorLimit) : AVRational{0, 1};
    s->timeBase = s->grid ? av_inv_q(rate) : AVRational{1, kVariableTimeScale};
    if (!MakeOutput(path, finalName, &s->out, error)) return false;
    const VideoEncoder encoder = EncoderFor(finalName, settings);
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.name.c_str());
    if (codec == nullptr) {
        *error = "this FFmpeg has no " + encoder.name + " encoder";
        return false;
    }
    const bool gif = IsGifName(finalName);
    // Has to come before the codec context is filled in, because it changes timeBase, which the
    // encoder and the stream take over below.
    if (gif && !MakePaletteGraph(s.get(), error)) return false;
    s->codec.reset(avcodec_alloc_context3(codec));
    s->stream = avformat_new_stream(s->out.get(), nullptr);
    s->frame.reset(av_frame_alloc());
    s->packet.reset(av_packet_alloc());
    s->held.reset(av_packet_alloc());
    if (!s->codec || s->stream == nullptr || !s->frame || !s->packet || !s->held) {
        *error = "out of memory";
        return false;
    }
    AVCodecContext* c = s->codec.get();
    c->width = static_cast<int>(width);
    c->height = static_cast<int>(height);
    c->pix_fmt = av_get_pix_fmt(encoder.pixelFormat.c_str());
    c->time_base = s->timeBase;
    if (s->grid) c->framerate = rate;
    // These tags describe YUV, and a GIF's palette is RGB. For the others they must match the
    // conversion, or players would show shifted colours.
    if (!gif) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    // Some containers, MP4 among them, keep the codec's headers in their own header instead of in
    // the packets. The encoder has to know this before it is opened.
    if (s->out->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    for (const auto& option : encoder.options)
        av_dict_set(&options, OptionName(option.first).c_str(), option.second.c_str(), 0);
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) {
        *error = Failed("cannot start the " + encoder.name + " encoder", opened);
        return false;
    }
    // Copied after opening, since that is when the encoder fills in the headers that the container
    // stores.
    avcodec_parameters_from_context(s->stream->codecpar, c);
    s->stream->time_base = c->time_base;
    if (s->grid) s->stream->avg_frame_rate = rate;
    TagEncoder(s->out.get(), s->stream, encoder.name.c_str());
    // Chroma is made from whole 2x2 blocks, so an odd width or height goes to swscale instead.
    s->ownYuv = TakesYuv420(finalName) && width % 2 == 0 && height % 2 == 0;
    s->frame->format = gif ? AV_PIX_FMT_RGBA : c->pix_fmt;
    s->frame->width = c->width;
    s->frame->height = c->height;
    if (!gif) {
        s->frame->color_primaries = c->color_primaries;
        s->frame->color_trc = c->color_trc;
        s->frame->colorspace = c->colorspace;
        s->frame->color_range = c->color_range;
    }
    // Allocates by the format and size set above, so those must come first.
    if (av_frame_get_buffer(s->frame.get(), 0) < 0) {
        *error = "out of memory";
        return false;
    }
    if (!gif && !s->ownYuv) {
        s->scaler.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_RGBA, c->width, c->height,
                                       c->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!s->scaler) {
            *error = "cannot convert the frames to " + encoder.pixelFormat;
            return false;
        }
        // The source is full-range RGB (1), the result limited-range BT.709 (0). Brightness 0 and
        // 1 << 16 for contrast and saturation, which is 1.0 in fixed point, leave the picture as
        // it is. Without this call swscale would use its default matrix, which does not fit the
        // tags.
        sws_setColorspaceDetails(s->scaler.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    // The sound has to be set up before StartOutput writes the header.
    if (!settings.audioFrom.empty() && TakesAudio(finalName)) {
        s->audio = std::make_unique<AudioTrack>();
        if (!s->audio->Open(settings, finalName, s->out.get(), error)) return false;
    }
    if (!StartOutput(s->out.get(), path, finalName, settings.fragmented, error)) return false;
    s->headerWritten = true;
    // The slots get their full size once and are reused. At 1920x1080 each takes 8294400 bytes,
    // the four together about 33 MB.
    s->slots.resize(kQueuedFrames);
    for (State::Slot& slot : s->slots)
        slot.rgba.resize(size_t{width} * height * kBytesPerPixel);
    // The thread holds the state too: one left stuck in the encoder never finds it gone.
    s->thread = std::thread([s] { s->Run(); });
    state_ = std::move(s);
    return true;
}

// Copies the frame in and returns as soon as it is queued, waiting only while the ring is full.
// rgba must hold width * height * 4 bytes. The slot is filled without the lock, so one caller at a
// time may queue frames.
bool VideoWriter::Queue(const uint8_t* rgba, int64_t pts, int times, std::string* error) {
    if (!state_) {
        *error = "the video is not open";
        return false;
    }
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // done ends the wait as well, since no slot would come free once the thread has stopped.
    const bool ready = s.WaitFor(lock, s.room, [&] { return s.queued < kQueuedFrames || s.done; });
    if (!ready) {
        *error = "the encoder stopped taking frames";
        return false;
    }
    // The thread fails on its own time, so an error of an earlier frame is reported here, on a
    // later call.
    if (s.failed || s.done) {
        *error = s.error.empty() ? "the encoder stopped taking frames" : s.error;
        return false;
    }
    // The first free slot after the queued ones: with head 3 and 2 queued it is (3 + 2) % 4 = 1.
    State::Slot& slot = s.slots[static_cast<size_t>((s.head + s.queued) % kQueuedFrames)];
    lock.unlock();
    // The slot is the caller's until it is queued.
    std::memcpy(slot.rgba.data(), rgba, slot.rgba.size());
    slot.pts = pts;
    slot.times = times;
    // Counting the frame under the lock is what hands it over: the thread looks at the slot only
    // after this.
    lock.lock();
    ++s.queued;
    s.wake.notify_one();
    return true;
}

bool VideoWriter::WriteFrame(const uint8_t* rgba, std::string* error, int times) {
    // A frame shown no times takes no place on the time line and counts as written.
    if (times <= 0) return true;
    if (!state_) return Queue(rgba, 0, times, error);
    // Moved on only after queueing succeeded, and by the repeats: 3 times from tick 10 leaves 13
    // for the next frame.
    const int64_t pts = state_->nextPts;
    if (!Queue(rgba, pts, times, error)) return false;
    state_->nextPts += times;
    return true;
}

// For a writer opened with an fps of 0, whose ticks are 1/90000 second; a fixed-rate writer counts
// frames instead. A time of 0.5 gives tick 45000, and a second frame at the same or an earlier
// time gets 45001.
bool VideoWriter::WriteFrameAt(const uint8_t* rgba, double seconds, std::string* error) {
    if (!state_) return Queue(rgba, 0, 1, error);
    // Each frame after the one before, however close the times given.
    const int64_t pts =
        std::max(state_->nextPts, static_cast<int64_t>(std::llround(seconds * kVariableTimeScale)));
    if (!Queue(rgba, pts, 1, error)) return false;
    state_->nextPts = pts + 1;
    return true;
}

bool VideoWriter::Finish(std::string* error, double endSeconds) {
    if (!state_) {
        *error = "the video is not open";
        return false;
    }
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    // An earlier call already waited in vain, so this one does not wait again.
    if (s.stalled) {
        *error = "the encoder stopped taking frames";
        return false;
    }
    // Set before the thread is woken, and under the same lock, because it decides how long the
    // last frame lasts. 0 means that this frame's own duration ends the video.
    s.endSeconds = endSeconds;
    s.finishing = true;
    s.wake.notify_one();
    if (!s.WaitFor(lock, s.room, [&] { return s.done; })) {
        *error = "the encoder stopped taking frames";
        return false;
    }
    lock.unlock();
    // The thread has ended after this, so its result is read without the lock. The state stays,
    // and a frame written later is refused because done is set.
    s.thread.join();
    if (s.failed) {
        *error = s.error;
        return false;
    }
    return true;
}

// Copies the packets as they are, one slice after another. At least one part is needed, and the
// parts must be coded alike, since the first one's codec parameters describe the whole stream.
bool JoinVideoParts(const std::vector<VideoPart>& parts, const std::string& out,
                    const std::string& finalName, const EncodeSettings& audio, std::string* error) {
    OutputPtr output;
    if (!MakeOutput(out, finalName, &output, error)) return false;
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    av::Packet packet(av_packet_alloc());
    // Written once the next one has come: the last of all is given the length that ends the
    // video where the parts' lengths add up to, which a variable-rate slice's packets do not say.
    av::Packet held(av_packet_alloc());
    if (stream == nullptr || !packet || !held) {
        *error = "out of memory";
        return false;
    }
    // With nothing held yet, on the first packet, this counts as success. Writing hands the data
    // to the muxer and leaves held empty for the next packet.
    const auto writeHeld = [&]() {
        if (held->data == nullptr) return true;
        const int status = av_interleaved_write_frame(output.get(), held.get());
        if (status >= 0) return true;
        *error = Failed("cannot write " + Quote(out), status);
        return false;
    };
    // The slices are all opened before the output file is, so one that cannot be read ends the
    // join before anything is written.
    std::vector<av::Format> inputs;
    std::vector<AVStream*> videos;
    for (const VideoPart& part : parts) {
        std::string reason;
        inputs.push_back(av::OpenInput(part.path, nullptr, nullptr, nullptr, 0, nullptr, &reason));
        AVFormatContext* in = inputs.back().get();
        const int video =
            in != nullptr ? av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
        if (video < 0) {
            *error = "cannot read the slice " + Quote(part.path) + ": " +
                     Printable(in != nullptr ? av::ErrorText(video) : reason);
            return false;
        }
        videos.push_back(in->streams[video]);
    }
    avcodec_parameters_copy(stream->codecpar, videos.front()->codecpar);
    // The tag belongs to the slice's container; 0 lets the output's muxer choose its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = videos.front()->time_base;
    stream->avg_frame_rate = videos.front()->avg_frame_rate;
    av_dict_copy(&stream->metadata, videos.front()->metadata, 0);
    std::unique_ptr<AudioTrack> sound;
    if (!audio.audioFrom.empty()) {
        sound = std::make_unique<AudioTrack>();
        if (!sound->Open(audio, finalName, output.get(), error)) return false;
    }
    if (!StartOutput(output.get(), out, finalName, false, error)) return false;
    double offset = 0.0;
    bool ok = true;
    for (size_t i = 0; ok && i < parts.size(); ++i) {
        AVStream* video = videos[i];
        // Taken off each time, so that a slice whose first frame is not at 0 still starts exactly
        // where the one before it ends.
        const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        // Each slice lasts exactly its frames, so no later frame moves off the whole run's times.
        const auto shift = std::llround(offset / av_q2d(stream->time_base));
        int status = 0;
        while (ok && (status = av_read_frame(inputs[i].get(), packet.get())) >= 0) {
            if (packet->stream_index != video->index) {
                av_packet_unref(packet.get());
                continue;
            }
            // The order matters: start is in the slice's ticks and comes off before the rescaling,
            // shift is in the output's ticks and goes on after it. With 5 seconds of slices before
            // this one, shift is 64000 at 1/12800 second a tick.
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
            av_packet_rescale_ts(packet.get(), video->time_base, stream->time_base);
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
            packet->stream_index = stream->index;
            // The position was a byte offset in the slice and means nothing in the new file.
            packet->pos = -1;
            if (sound && !sound->MuxUntil(Seconds(packet->dts, stream->time_base), error)) {
                ok = false;
                break;
            }
            // Writes the packet before this one, then keeps this one back. held is not emptied
            // between slices, so the last packet of a slice is written when the next slice's first
            // arrives.
            ok = writeHeld();
            av_packet_move_ref(held.get(), packet.get());
        }
        // Reading is meant to stop at the end of the file; another code means the slice is damaged
        // or cut off, and the join fails.
        if (ok && status != AVERROR_EOF) {
            *error = Failed("cannot read the slice " + Quote(parts[i].path), status);
            ok = false;
        }
        // Counted in seconds and rounded afresh for each slice, so rounding errors do not add up
        // over many of them.
        offset += parts[i].seconds;
    }
    if (ok && held->data != nullptr && held->pts != AV_NOPTS_VALUE) {
        // With 5 seconds in all at 1/12800 second a tick, end is 64000; a last packet at 63488
        // then lasts 512 ticks, one frame at 25 a second.
        const int64_t end = std::llround(offset / av_q2d(stream->time_base));
        if (end > held->pts) held->duration = end - held->pts;
    }
    if (ok) ok = writeHeld();
    if (ok && sound) ok = sound->Finish(offset, error);
    // Attempted after a failure too, since the header is already written. Its own error is
    // reported only if nothing went wrong before.
    const int trailer = av_write_trailer(output.get());
    if (ok && trailer < 0) {
        *error = Failed("cannot write " + Quote(out), trailer);
        ok = false;
    }
    return ok;
}

}  // namespace ebs
