// FFmpeg's objects that only the writing side uses, each owned by a unique_ptr that frees it the
// library's way (the others are av.h's), and small helpers of the writing side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/outside_text.h"
#include "media/av.h"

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

using OutputPtr = std::unique_ptr<AVFormatContext, CloseOutput>;
using SwsPtr = std::unique_ptr<SwsContext, FreeSws>;
using SwrPtr = std::unique_ptr<SwrContext, FreeSwr>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FreeFifo>;

// what, and the library's reason for code: "cannot write \"a.mp4\": Permission denied".
inline std::string Failed(const std::string& what, int code) {
    return what + ": " + Printable(av::ErrorText(code));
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
    av::Initialise();
}

}  // namespace encode
}  // namespace ebs
