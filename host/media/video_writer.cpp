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
#include "media/av_encode.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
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
// PCM's frames, which have no size of their own, in samples.
constexpr int kPcmFrameSamples = 1024;
constexpr const char* kX264Presets[] = {"ultrafast", "superfast", "veryfast", "faster",  "fast",
                                        "medium",    "slow",      "slower",   "veryslow"};

bool IsOneOf(const std::string& codec, const std::vector<std::string>& codecs) {
    return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

// The audio codecs each container takes as they are, and what anything else becomes.
struct AudioRule {
    std::vector<std::string> copied;
    const char* encoder;
    int64_t bitRate;  // 0: the encoder's own (PCM has none)
};

AudioRule AudioRuleFor(const std::string& finalName) {
    if (HasExtension(finalName, ".webm")) {
        return {{"opus", "vorbis"}, "libopus", 160000};
    }
    if (HasExtension(finalName, ".mov")) {
        return {{"aac", "alac", "mp3", "ac3", "pcm_s16le", "pcm_s24le", "pcm_s16be", "pcm_s24be"},
                "pcm_s16le",
                0};
    }
    return {{"aac", "mp3", "ac3", "eac3", "alac"}, "aac", 192000};
}

// True for the outputs whose frames are converted to 4:2:0 YUV here.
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

// BT.709 limited-range 4:2:0 into the planes of an AVFrame, each chroma sample from its 2x2
// block (width and height even), as swscale's accurate path rounds it.
void RgbaToYuv420(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* const planes[3],
                  const int strides[3]) {
    static const Bt709Weights w = MakeBt709Weights();
    constexpr int32_t half = 1 << (kFractionBits - 1);
    constexpr int32_t lumaOffset = (kLumaFloor << kFractionBits) + half;
    constexpr int32_t chromaOffset = (kChromaMiddle << kFractionBits) + half;
    const size_t stride = size_t{width} * kBytesPerPixel;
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

using encode::CodecPtr;
using encode::ErrorText;
using encode::FifoPtr;
using encode::FramePtr;
using encode::GraphPtr;
using encode::InputPtr;
using encode::OutputPtr;
using encode::PacketPtr;
using encode::SwrPtr;
using encode::SwsPtr;

// What follows after in text, up to until; empty when text does not hold it.
std::string Between(const std::string& text, const std::string& after, const std::string& until) {
    const size_t start = text.find(after);
    if (start == std::string::npos) return "";
    const size_t from = start + after.size();
    const size_t end = text.find(until, from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

constexpr const char* kNotReported = "not reported";

std::string Reported(const std::string& version, const std::string& name) {
    return !version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) ? name + version
                                                                                    : kNotReported;
}

std::string VersionText(unsigned version) {
    return std::to_string(AV_VERSION_MAJOR(version)) + "." +
           std::to_string(AV_VERSION_MINOR(version)) + "." +
           std::to_string(AV_VERSION_MICRO(version));
}

// The build x264 writes into the stream it codes: one small frame coded, its text read.
std::string X264Build(const VideoEncoder& encoder) {
    const AVCodec* codec = avcodec_find_encoder_by_name(encoder.name.c_str());
    if (codec == nullptr) return "";
    constexpr int kSide = 64;
    CodecPtr context(avcodec_alloc_context3(codec));
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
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
        const int rows = plane == 0 ? kSide : kSide / 2;
        std::memset(frame->data[plane], 128, static_cast<size_t>(frame->linesize[plane]) * rows);
    }
    std::string coded;
    if (avcodec_send_frame(context.get(), frame.get()) < 0) return "";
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
    if (IsOneOf(audioCodec, rule.copied)) return "copied (" + audioCodec + ")";
    return "re-encoded (" + audioCodec + " -> " + rule.encoder + ")";
}

std::vector<std::pair<std::string, std::string>> EncoderRecord(const std::string& finalName,
                                                               const EncodeSettings& settings) {
    const VideoEncoder encoder = EncoderFor(finalName, settings);
    std::vector<std::pair<std::string, std::string>> record = {
        {"name", encoder.name}, {"pixel format", encoder.pixelFormat}};
    record.insert(record.end(), encoder.options.begin(), encoder.options.end());
    record.emplace_back("libavcodec", VersionText(avcodec_version()));
    std::string library = "libavcodec's own";
    if (encoder.name == "libx264") library = Reported(X264Build(encoder), "x264 core ");
    if (encoder.name == "libvpx-vp9") {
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

namespace encode {

void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace encode

namespace {

std::string Failed(const std::string& what, int code) {
    return what + ": " + Printable(ErrorText(code));
}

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
    out->reset(context);
    // Matroska's muxer otherwise gives the file and its tracks random identities.
    if (HasExtension(finalName, ".webm")) context->flags |= AVFMT_FLAG_BITEXACT;
    return true;
}

// Opens the file and writes the container's header, with the muxer's flags for finalName.
bool StartOutput(AVFormatContext* out, const std::string& path, const std::string& finalName,
                 bool fragmented, std::string* error) {
    const int opened = avio_open(&out->pb, LocalFile(path).c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) {
        *error = Failed("cannot write " + Quote(path), opened);
        return false;
    }
    AVDictionary* options = nullptr;
    if (HasExtension(finalName, ".mp4")) {
        if (fragmented) {
            av_dict_set(&options, "movflags", "+empty_moov+default_base_moof", 0);
            av_dict_set(&options, "frag_duration", kFragmentMicroseconds, 0);
        } else {
            av_dict_set(&options, "movflags", "+faststart", 0);
        }
    }
    const int written = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (written < 0) {
        *error = Failed("cannot write " + Quote(path), written);
        return false;
    }
    return true;
}

// The stream's tag naming its encoder, as ffmpeg writes it.
void TagEncoder(AVFormatContext* out, AVStream* stream, const char* encoder) {
    const std::string version = (out->flags & AVFMT_FLAG_BITEXACT) ? "Lavc " : LIBAVCODEC_IDENT " ";
    av_dict_set(&stream->metadata, "encoder", (version + encoder).c_str(), 0);
}

double Seconds(int64_t ticks, AVRational base) {
    return static_cast<double>(ticks) * av_q2d(base);
}

// The first audio stream of a file, from a span of it, into an output: its packets copied when
// the container takes its codec, else decoded and encoded again by the container's rule. Its
// time 0 is the span's start.
class AudioTrack {
  public:
    bool Open(const EncodeSettings& settings, const std::string& finalName, AVFormatContext* out,
              std::string* error);
    // Muxes the sound that starts before until (seconds of the output).
    bool MuxUntil(double until, std::string* error);
    // The rest of it to end, where the video ends; the encoder flushed.
    bool Finish(double end, std::string* error);

  private:
    bool Read(std::string* error);
    bool Decoded(std::string* error);
    bool Encode(bool flush, std::string* error);
    bool Write(AVPacket* packet, AVRational base, std::string* error);

    AVFormatContext* out_ = nullptr;
    AVStream* stream_ = nullptr;
    InputPtr in_;
    AVStream* source_ = nullptr;
    std::string name_;
    double zero_ = 0.0;  // seconds on the input's time line at the output's 0
    double limit_ = std::numeric_limits<double>::infinity();
    double position_ = 0.0;  // where the sound read so far ends, in seconds of the output
    bool ended_ = false;
    PacketPtr packet_;
    // Re-encoding only.
    CodecPtr decoder_;
    CodecPtr encoder_;
    SwrPtr resampler_;
    FifoPtr fifo_;
    FramePtr decoded_;
    FramePtr frame_;
    std::vector<uint8_t*> converted_;
    uint8_t** buffer_ = nullptr;
    int capacity_ = 0;
    int64_t samples_ = -1;  // coded so far, from the first one's time; -1: none yet

  public:
    ~AudioTrack() {
        if (buffer_ != nullptr) av_freep(&buffer_[0]);
        av_freep(&buffer_);
    }
};

bool AudioTrack::Open(const EncodeSettings& settings, const std::string& finalName,
                      AVFormatContext* out, std::string* error) {
    out_ = out;
    name_ = Quote(settings.audioFrom);
    AVFormatContext* in = nullptr;
    const int opened =
        avformat_open_input(&in, LocalFile(settings.audioFrom).c_str(), nullptr, nullptr);
    if (opened < 0) {
        *error = Failed("cannot read the sound of " + name_, opened);
        return false;
    }
    in_.reset(in);
    const int found = avformat_find_stream_info(in, nullptr);
    if (found < 0) {
        *error = Failed("cannot read the sound of " + name_, found);
        return false;
    }
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        AVStream* stream = in->streams[i];
        if (source_ == nullptr && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            source_ = stream;
        } else {
            stream->discard = AVDISCARD_ALL;
        }
    }
    if (source_ == nullptr) {
        *error = name_ + " has no sound to take";
        return false;
    }
    // The span's start on the file's time line, which starts where its first stream does.
    const double start =
        in->start_time != AV_NOPTS_VALUE ? Seconds(in->start_time, AV_TIME_BASE_Q) : 0.0;
    zero_ = start + settings.audioStart;
    if (settings.audioSeconds > 0.0) limit_ = settings.audioSeconds;
    if (settings.audioStart > 0.0) {
        const auto at = static_cast<int64_t>(std::llround(zero_ * AV_TIME_BASE));
        avformat_seek_file(in, -1, std::numeric_limits<int64_t>::min(), at, at, 0);
    }
    packet_.reset(av_packet_alloc());
    stream_ = avformat_new_stream(out, nullptr);
    if (!packet_ || stream_ == nullptr) {
        *error = "out of memory";
        return false;
    }
    const AudioRule rule = AudioRuleFor(finalName);
    const char* codec = avcodec_get_name(source_->codecpar->codec_id);
    if (IsOneOf(codec, rule.copied)) {
        avcodec_parameters_copy(stream_->codecpar, source_->codecpar);
        stream_->codecpar->codec_tag = 0;
        stream_->time_base = source_->time_base;
        return true;
    }
    const AVCodec* decoder = avcodec_find_decoder(source_->codecpar->codec_id);
    const AVCodec* encoder = avcodec_find_encoder_by_name(rule.encoder);
    if (decoder == nullptr || encoder == nullptr) {
        *error = "cannot re-encode the sound of " + name_ + " (" + codec + " -> " + rule.encoder +
                 "): this FFmpeg lacks the codec";
        return false;
    }
    decoder_.reset(avcodec_alloc_context3(decoder));
    encoder_.reset(avcodec_alloc_context3(encoder));
    decoded_.reset(av_frame_alloc());
    frame_.reset(av_frame_alloc());
    if (!decoder_ || !encoder_ || !decoded_ || !frame_) {
        *error = "out of memory";
        return false;
    }
    avcodec_parameters_to_context(decoder_.get(), source_->codecpar);
    decoder_->pkt_timebase = source_->time_base;
    int status = avcodec_open2(decoder_.get(), decoder, nullptr);
    if (status < 0) {
        *error = Failed("cannot decode the sound of " + name_, status);
        return false;
    }
    AVCodecContext* e = encoder_.get();
    e->sample_fmt = encoder->sample_fmts != nullptr ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    e->sample_rate = decoder_->sample_rate;
    if (encoder->supported_samplerates != nullptr) {
        // The source's rate where the encoder takes it, else its first (Opus: 48 kHz only).
        int rate = encoder->supported_samplerates[0];
        for (const int* r = encoder->supported_samplerates; *r != 0; ++r) {
            if (*r == decoder_->sample_rate) rate = *r;
        }
        e->sample_rate = rate;
    }
    if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&decoder_->ch_layout, decoder_->ch_layout.nb_channels);
    }
    av_channel_layout_copy(&e->ch_layout, &decoder_->ch_layout);
    e->bit_rate = rule.bitRate;
    e->time_base = {1, e->sample_rate};
    if (out->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    status = avcodec_open2(e, encoder, nullptr);
    if (status < 0) {
        *error = Failed("cannot encode the sound of " + name_ + " as " + rule.encoder, status);
        return false;
    }
    avcodec_parameters_from_context(stream_->codecpar, e);
    stream_->time_base = e->time_base;
    TagEncoder(out, stream_, rule.encoder);
    SwrContext* resampler = nullptr;
    status = swr_alloc_set_opts2(&resampler, &e->ch_layout, e->sample_fmt, e->sample_rate,
                                 &decoder_->ch_layout, decoder_->sample_fmt, decoder_->sample_rate,
                                 0, nullptr);
    resampler_.reset(resampler);
    if (status >= 0) status = swr_init(resampler);
    if (status < 0) {
        *error = Failed("cannot resample the sound of " + name_, status);
        return false;
    }
    const int frameSize = e->frame_size > 0 ? e->frame_size : kPcmFrameSamples;
    fifo_.reset(av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, frameSize * 2));
    frame_->format = e->sample_fmt;
    frame_->sample_rate = e->sample_rate;
    av_channel_layout_copy(&frame_->ch_layout, &e->ch_layout);
    frame_->nb_samples = frameSize;
    if (!fifo_ || av_frame_get_buffer(frame_.get(), 0) < 0) {
        *error = "out of memory";
        return false;
    }
    return true;
}

bool AudioTrack::Write(AVPacket* packet, AVRational base, std::string* error) {
    packet->stream_index = stream_->index;
    av_packet_rescale_ts(packet, base, stream_->time_base);
    const int written = av_interleaved_write_frame(out_, packet);
    if (written < 0) {
        *error = Failed("cannot write the sound", written);
        return false;
    }
    return true;
}

// Resamples the decoded frame's part inside the span into the FIFO, and codes what fills frames.
bool AudioTrack::Decoded(std::string* error) {
    AVFrame* in = decoded_.get();
    const int64_t pts = in->best_effort_timestamp;
    const double rate = in->sample_rate;
    const double from =
        (pts != AV_NOPTS_VALUE ? Seconds(pts, source_->time_base) : zero_ + position_) - zero_;
    position_ = from + in->nb_samples / rate;
    const int skip = std::clamp(static_cast<int>(std::ceil(-from * rate)), 0, in->nb_samples);
    const double keepUntil = std::min((limit_ - from) * rate, double(in->nb_samples));
    const int keep = std::max(0, static_cast<int>(keepUntil) - skip);
    if (keep == 0) return true;
    if (samples_ < 0) {
        samples_ = std::llround(std::max(from, 0.0) * encoder_->sample_rate);
    }
    const int planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(in->format));
    const int bytes = av_get_bytes_per_sample(static_cast<AVSampleFormat>(in->format));
    const int channels = in->ch_layout.nb_channels;
    converted_.assign(static_cast<size_t>(planar ? channels : 1), nullptr);
    for (size_t i = 0; i < converted_.size(); ++i)
        converted_[i] =
            in->extended_data[i] + static_cast<ptrdiff_t>(skip) * bytes * (planar ? 1 : channels);
    const int room = swr_get_out_samples(resampler_.get(), keep);
    if (room > capacity_) {
        if (buffer_ != nullptr) av_freep(&buffer_[0]);
        av_freep(&buffer_);
        if (av_samples_alloc_array_and_samples(&buffer_, nullptr, encoder_->ch_layout.nb_channels,
                                               room, encoder_->sample_fmt, 0) < 0) {
            *error = "out of memory";
            return false;
        }
        capacity_ = room;
    }
    const int made = swr_convert(resampler_.get(), buffer_, capacity_,
                                 const_cast<const uint8_t**>(converted_.data()), keep);
    if (made < 0) {
        *error = Failed("cannot resample the sound of " + name_, made);
        return false;
    }
    av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(buffer_), made);
    return Encode(false, error);
}

// Codes the FIFO's whole frames; with flush, what is left of it too, and the encoder's delay.
bool AudioTrack::Encode(bool flush, std::string* error) {
    const int frameSize = frame_->nb_samples;
    while (av_audio_fifo_size(fifo_.get()) >= frameSize ||
           (flush && av_audio_fifo_size(fifo_.get()) > 0)) {
        int status = av_frame_make_writable(frame_.get());
        if (status < 0) {
            *error = Failed("cannot encode the sound", status);
            return false;
        }
        const int n = std::min(frameSize, av_audio_fifo_size(fifo_.get()));
        frame_->nb_samples = n;
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame_->data), n);
        frame_->pts = samples_;
        samples_ += n;
        status = avcodec_send_frame(encoder_.get(), frame_.get());
        frame_->nb_samples = frameSize;
        if (status < 0) {
            *error = Failed("cannot encode the sound", status);
            return false;
        }
        while (avcodec_receive_packet(encoder_.get(), packet_.get()) >= 0) {
            if (!Write(packet_.get(), encoder_->time_base, error)) return false;
        }
    }
    if (!flush) return true;
    avcodec_send_frame(encoder_.get(), nullptr);
    while (avcodec_receive_packet(encoder_.get(), packet_.get()) >= 0) {
        if (!Write(packet_.get(), encoder_->time_base, error)) return false;
    }
    return true;
}

// One packet of the stream: copied, or decoded into the FIFO. At its end, the decoder flushed.
bool AudioTrack::Read(std::string* error) {
    int status = 0;
    while ((status = av_read_frame(in_.get(), packet_.get())) >= 0 &&
           packet_->stream_index != source_->index)
        av_packet_unref(packet_.get());
    if (status < 0) {
        ended_ = true;
        if (!decoder_) return true;
        avcodec_send_packet(decoder_.get(), nullptr);
        while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
            if (!Decoded(error)) return false;
        }
        return true;
    }
    if (!decoder_) {
        const double from = Seconds(packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts,
                                    source_->time_base) -
                            zero_;
        position_ = from;
        // Only the packets that start inside the span.
        if (from < -1e-6 || from >= limit_) {
            av_packet_unref(packet_.get());
            return true;
        }
        const auto shift = std::llround(zero_ / av_q2d(source_->time_base));
        if (packet_->pts != AV_NOPTS_VALUE) packet_->pts -= shift;
        if (packet_->dts != AV_NOPTS_VALUE) packet_->dts -= shift;
        packet_->pos = -1;
        return Write(packet_.get(), source_->time_base, error);
    }
    status = avcodec_send_packet(decoder_.get(), packet_.get());
    av_packet_unref(packet_.get());
    // A packet the decoder cannot take is passed over, as ffmpeg does.
    if (status < 0 && status != AVERROR(EAGAIN)) return true;
    while (avcodec_receive_frame(decoder_.get(), decoded_.get()) >= 0) {
        if (!Decoded(error)) return false;
    }
    return true;
}

bool AudioTrack::MuxUntil(double until, std::string* error) {
    while (!ended_ && position_ < std::min(until, limit_)) {
        if (!Read(error)) return false;
    }
    return true;
}

bool AudioTrack::Finish(double end, std::string* error) {
    limit_ = std::min(limit_, end);
    if (!MuxUntil(limit_, error)) return false;
    if (!decoder_) return true;
    // What the resampler holds back, then the FIFO cut where the video ends.
    const int room = capacity_;
    if (room > 0) {
        const int made = swr_convert(resampler_.get(), buffer_, room, nullptr, 0);
        if (made > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(buffer_), made);
    }
    if (samples_ >= 0) {
        const int64_t last = std::llround(limit_ * encoder_->sample_rate);
        const int64_t keep = std::max<int64_t>(0, last - samples_);
        const int held = av_audio_fifo_size(fifo_.get());
        if (keep < held) av_audio_fifo_drain(fifo_.get(), static_cast<int>(held - keep));
    }
    return Encode(true, error);
}

}  // namespace

// What the writer's thread and its caller share: the encoder, set up by Open and then used by the
// thread alone, and the queue of frames between them.
struct VideoWriter::State {
    struct Slot {
        std::vector<uint8_t> rgba;
        int64_t pts = 0;
        int times = 1;
    };

    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    bool grid = true;
    OutputPtr out;
    CodecPtr codec;
    AVStream* stream = nullptr;
    AVRational timeBase{1, 1};
    bool ownYuv = false;
    SwsPtr scaler;
    FramePtr frame;
    GraphPtr graph;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    FramePtr filtered;
    PacketPtr packet;
    std::unique_ptr<AudioTrack> audio;
    std::map<int64_t, int64_t> durations;  // variable rate: each frame's, by its time
    int64_t nextPts = 0;                   // grid: the next frame's
    int64_t lastPts = -1;
    int64_t lastDuration = 0;
    bool headerWritten = false;

    std::mutex mutex;
    std::condition_variable wake;  // for the thread
    std::condition_variable room;  // for the caller
    std::vector<Slot> slots;
    int head = 0;
    int queued = 0;
    bool finishing = false;
    bool abandoned = false;
    bool failed = false;
    bool done = false;
    bool stalled = false;
    double endSeconds = 0.0;
    std::string error;
    std::atomic<uint64_t> progress{0};
    std::thread thread;

    void Run();
    bool Encode(const Slot& slot, int64_t duration, std::string* error);
    bool Send(AVFrame* frame, std::string* error);
    bool Drain(std::string* error);
    bool Flush(std::string* error);
    // Waits under lock for ready, false once the thread has made no progress for a long while.
    template <typename Ready>
    bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Ready ready);
};

template <typename Ready>
bool VideoWriter::State::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                                 Ready ready) {
    const auto patience = std::chrono::duration<double>(kStallSeconds);
    uint64_t seen = progress;
    auto deadline = std::chrono::steady_clock::now() + patience;
    while (!ready()) {
        if (cv.wait_until(lock, deadline) != std::cv_status::timeout) continue;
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
            const auto it = durations.find(packet->pts);
            if (it != durations.end()) {
                packet->duration = it->second;
                durations.erase(it);
            }
        }
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (audio && !audio->MuxUntil(Seconds(packet->dts, stream->time_base), failure))
            return false;
        status = av_interleaved_write_frame(out.get(), packet.get());
        if (status < 0) {
            *failure = Failed("cannot write " + Quote(path), status);
            return false;
        }
        ++progress;
    }
    if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) {
        *failure = Failed("the encoder failed", status);
        return false;
    }
    return true;
}

// The palette filters' frames, which come once they have seen the whole clip, into the encoder.
bool VideoWriter::State::Drain(std::string* failure) {
    int status = 0;
    while ((status = av_buffersink_get_frame(sink, filtered.get())) >= 0) {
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
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                        slot.rgba.data() + size_t{y} * width * kBytesPerPixel,
                        size_t{width} * kBytesPerPixel);
    }
    for (int i = 0; i < slot.times; ++i) {
        frame->pts = slot.pts + i;
        if (!grid) durations[frame->pts] = duration;
        lastPts = frame->pts;
        lastDuration = duration;
        if (graph) {
            status = av_buffersrc_add_frame_flags(source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF);
            if (status < 0) {
                *failure = Failed("the palette filters failed", status);
                return false;
            }
            if (!Drain(failure)) return false;
        } else if (!Send(frame.get(), failure)) {
            return false;
        }
        ++progress;
    }
    return true;
}

bool VideoWriter::State::Flush(std::string* failure) {
    if (graph) {
        const int status = av_buffersrc_add_frame_flags(source, nullptr, 0);
        if (status < 0) {
            *failure = Failed("the palette filters failed", status);
            return false;
        }
        if (!Drain(failure)) return false;
    }
    if (!Send(nullptr, failure)) return false;
    if (!audio) return true;
    const double end =
        endSeconds > 0.0 ? endSeconds : Seconds(lastPts + lastDuration, codec->time_base);
    return audio->Finish(end, failure);
}

void VideoWriter::State::Run() {
    std::unique_lock<std::mutex> lock(mutex);
    std::string failure;
    while (true) {
        // A variable-rate frame lasts until the next one: it waits for that.
        const int needed = grid ? 1 : 2;
        wake.wait(lock, [&] { return queued >= needed || finishing || abandoned; });
        if (abandoned || queued == 0) break;
        const Slot& slot = slots[static_cast<size_t>(head)];
        int64_t duration = 1;
        if (!grid) {
            const Slot& next = slots[static_cast<size_t>((head + 1) % kQueuedFrames)];
            const auto end = std::llround(endSeconds * kVariableTimeScale);
            duration = queued >= 2        ? next.pts - slot.pts
                       : end > slot.pts   ? end - slot.pts
                       : lastDuration > 0 ? lastDuration
                                          : kVariableTimeScale / 30;
        }
        lock.unlock();
        const bool encoded = Encode(slot, duration, &failure);
        lock.lock();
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
    const bool flush = !abandoned && !failed;
    lock.unlock();
    bool flushed = !flush || Flush(&failure);
    // What was written stays a file that plays, also after a failure.
    const int trailer = av_write_trailer(out.get());
    flushed = flushed && trailer >= 0;
    if (trailer < 0 && failure.empty()) failure = Failed("cannot write " + Quote(path), trailer);
    lock.lock();
    if (!flushed && !failed) {
        failed = true;
        error = failure;
    }
    done = true;
    room.notify_all();
}

VideoWriter::VideoWriter() = default;

VideoWriter::~VideoWriter() {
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
    std::string name = argument.substr(argument.rfind('-', 0) == 0 ? 1 : 0);
    const size_t stream = name.find(':');
    return stream == std::string::npos ? name : name.substr(0, stream);
}

bool MakePaletteGraph(VideoWriter::State* s, std::string* error) {
    s->graph.reset(avfilter_graph_alloc());
    if (!s->graph) {
        *error = "out of memory";
        return false;
    }
    AVFilterGraph* graph = s->graph.get();
    graph->nb_threads = 1;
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
    const AVPixelFormat formats[] = {AV_PIX_FMT_PAL8, AV_PIX_FMT_NONE};
    if (status >= 0) {
        status = av_opt_set_int_list(s->sink, "pix_fmts", formats, AV_PIX_FMT_NONE,
                                     AV_OPT_SEARCH_CHILDREN);
    }
    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    if (status >= 0 && outputs != nullptr && inputs != nullptr) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = s->source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = s->sink;
        status = avfilter_graph_parse_ptr(graph, kGifFilter, &inputs, &outputs, nullptr);
    }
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
    auto s = std::make_shared<State>();
    s->path = path;
    s->width = width;
    s->height = height;
    s->grid = fps > 0.0;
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
    if (gif && !MakePaletteGraph(s.get(), error)) return false;
    s->codec.reset(avcodec_alloc_context3(codec));
    s->stream = avformat_new_stream(s->out.get(), nullptr);
    s->frame.reset(av_frame_alloc());
    s->packet.reset(av_packet_alloc());
    if (!s->codec || s->stream == nullptr || !s->frame || !s->packet) {
        *error = "out of memory";
        return false;
    }
    AVCodecContext* c = s->codec.get();
    c->width = static_cast<int>(width);
    c->height = static_cast<int>(height);
    c->pix_fmt = av_get_pix_fmt(encoder.pixelFormat.c_str());
    c->time_base = s->timeBase;
    if (s->grid) c->framerate = rate;
    if (!gif) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
    }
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
    avcodec_parameters_from_context(s->stream->codecpar, c);
    s->stream->time_base = c->time_base;
    if (s->grid) s->stream->avg_frame_rate = rate;
    TagEncoder(s->out.get(), s->stream, encoder.name.c_str());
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
        sws_setColorspaceDetails(s->scaler.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    if (!settings.audioFrom.empty() && TakesAudio(finalName)) {
        s->audio = std::make_unique<AudioTrack>();
        if (!s->audio->Open(settings, finalName, s->out.get(), error)) return false;
    }
    if (!StartOutput(s->out.get(), path, finalName, settings.fragmented, error)) return false;
    s->headerWritten = true;
    s->slots.resize(kQueuedFrames);
    for (State::Slot& slot : s->slots)
        slot.rgba.resize(size_t{width} * height * kBytesPerPixel);
    s->thread = std::thread(&State::Run, s.get());
    state_ = std::move(s);
    return true;
}

bool VideoWriter::Queue(const uint8_t* rgba, int64_t pts, int times, std::string* error) {
    if (!state_) {
        *error = "the video is not open";
        return false;
    }
    State& s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    const bool ready = s.WaitFor(lock, s.room, [&] { return s.queued < kQueuedFrames || s.done; });
    if (!ready) {
        *error = "the encoder stopped taking frames";
        return false;
    }
    if (s.failed || s.done) {
        *error = s.error.empty() ? "the encoder stopped taking frames" : s.error;
        return false;
    }
    State::Slot& slot = s.slots[static_cast<size_t>((s.head + s.queued) % kQueuedFrames)];
    lock.unlock();
    // The slot is the caller's until it is queued.
    std::memcpy(slot.rgba.data(), rgba, slot.rgba.size());
    slot.pts = pts;
    slot.times = times;
    lock.lock();
    ++s.queued;
    s.wake.notify_one();
    return true;
}

bool VideoWriter::WriteFrame(const uint8_t* rgba, std::string* error, int times) {
    if (times <= 0) return true;
    if (!state_) return Queue(rgba, 0, times, error);
    const int64_t pts = state_->nextPts;
    if (!Queue(rgba, pts, times, error)) return false;
    state_->nextPts += times;
    return true;
}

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
    s.endSeconds = endSeconds;
    s.finishing = true;
    s.wake.notify_one();
    if (!s.WaitFor(lock, s.room, [&] { return s.done; })) {
        *error = "the encoder stopped taking frames";
        return false;
    }
    lock.unlock();
    s.thread.join();
    if (s.failed) {
        *error = s.error;
        return false;
    }
    return true;
}

bool JoinVideoParts(const std::vector<VideoPart>& parts, const std::string& out,
                    const std::string& finalName, const EncodeSettings& audio, std::string* error) {
    OutputPtr output;
    if (!MakeOutput(out, finalName, &output, error)) return false;
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    PacketPtr packet(av_packet_alloc());
    if (stream == nullptr || !packet) {
        *error = "out of memory";
        return false;
    }
    std::vector<InputPtr> inputs;
    std::vector<AVStream*> videos;
    for (const VideoPart& part : parts) {
        AVFormatContext* in = nullptr;
        int status = avformat_open_input(&in, LocalFile(part.path).c_str(), nullptr, nullptr);
        if (status < 0) {
            *error = Failed("cannot read the slice " + Quote(part.path), status);
            return false;
        }
        inputs.emplace_back(in);
        status = avformat_find_stream_info(in, nullptr);
        const int video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (status < 0 || video < 0) {
            *error =
                Failed("cannot read the slice " + Quote(part.path), status < 0 ? status : video);
            return false;
        }
        videos.push_back(in->streams[video]);
    }
    avcodec_parameters_copy(stream->codecpar, videos.front()->codecpar);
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
        const int64_t start = video->start_time != AV_NOPTS_VALUE ? video->start_time : 0;
        // Each slice lasts exactly its frames, so no later frame moves off the whole run's times.
        const auto shift = std::llround(offset / av_q2d(stream->time_base));
        int status = 0;
        while (ok && (status = av_read_frame(inputs[i].get(), packet.get())) >= 0) {
            if (packet->stream_index != video->index) {
                av_packet_unref(packet.get());
                continue;
            }
            if (packet->pts != AV_NOPTS_VALUE) packet->pts -= start;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts -= start;
            av_packet_rescale_ts(packet.get(), video->time_base, stream->time_base);
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += shift;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += shift;
            packet->stream_index = stream->index;
            packet->pos = -1;
            if (sound && !sound->MuxUntil(Seconds(packet->dts, stream->time_base), error)) {
                ok = false;
                break;
            }
            status = av_interleaved_write_frame(output.get(), packet.get());
            if (status < 0) {
                *error = Failed("cannot write " + Quote(out), status);
                ok = false;
            }
        }
        if (ok && status != AVERROR_EOF) {
            *error = Failed("cannot read the slice " + Quote(parts[i].path), status);
            ok = false;
        }
        offset += parts[i].seconds;
    }
    if (ok && sound) ok = sound->Finish(offset, error);
    const int trailer = av_write_trailer(output.get());
    if (ok && trailer < 0) {
        *error = Failed("cannot write " + Quote(out), trailer);
        ok = false;
    }
    return ok;
}

}  // namespace ebs
