// FFmpeg's objects for the writing side, each owned by a unique_ptr that frees it the library's
// way, and the library's errors as text.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/outside_text.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ebs {
namespace encode {

struct FreeCodec {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FreeFrame {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct FreePacket {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
// An input opened by avformat_open_input.
struct CloseInput {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// An output: its file closed, then the context freed.
struct CloseOutput {
    void operator()(AVFormatContext* f) const {
        if (f->pb != nullptr && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct FreeSws {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct FreeSwr {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FreeFifo {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
struct FreeGraph {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};

using CodecPtr = std::unique_ptr<AVCodecContext, FreeCodec>;
using FramePtr = std::unique_ptr<AVFrame, FreeFrame>;
using PacketPtr = std::unique_ptr<AVPacket, FreePacket>;
using InputPtr = std::unique_ptr<AVFormatContext, CloseInput>;
using OutputPtr = std::unique_ptr<AVFormatContext, CloseOutput>;
using SwsPtr = std::unique_ptr<SwsContext, FreeSws>;
using SwrPtr = std::unique_ptr<SwrContext, FreeSwr>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FreeFifo>;
using GraphPtr = std::unique_ptr<AVFilterGraph, FreeGraph>;

// The library's text for an error code: "Invalid data found when processing input".
inline std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// what, and the library's reason for code: "cannot write \"a.mp4\": Permission denied".
inline std::string Failed(const std::string& what, int code) {
    return what + ": " + Printable(ErrorText(code));
}

inline double Seconds(int64_t ticks, AVRational base) {
    return static_cast<double>(ticks) * av_q2d(base);
}

// The stream's tag naming its encoder, as ffmpeg writes it.
inline void TagEncoder(AVFormatContext* out, AVStream* stream, const char* encoder) {
    const std::string version = (out->flags & AVFMT_FLAG_BITEXACT) ? "Lavc " : LIBAVCODEC_IDENT " ";
    av_dict_set(&stream->metadata, "encoder", (version + encoder).c_str(), 0);
}

// The library keeps its own log to itself: what goes wrong reaches the user in our messages.
inline void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace encode
}  // namespace ebs
