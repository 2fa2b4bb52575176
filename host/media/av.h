// FFmpeg's libraries as the media code uses them: owners that free what the libraries allocate,
// their error codes as text, and their log kept quiet unless a reader asks for it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <string>

namespace ebs::av {

struct FormatCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct GraphFreer {
    void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
struct InOutFreer {
    void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};
struct DictionaryFreer {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
// A custom I/O context and the buffer it reads into, which the library may have replaced.
struct IoFreer {
    void operator()(AVIOContext* io) const {
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Codec = std::unique_ptr<AVCodecContext, CodecFreer>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Graph = std::unique_ptr<AVFilterGraph, GraphFreer>;
using InOut = std::unique_ptr<AVFilterInOut, InOutFreer>;
using Io = std::unique_ptr<AVIOContext, IoFreer>;

// The library's words for an error code ("Invalid data found when processing input").
std::string ErrorText(int code);

// Once per process: the libraries' log goes to a callback of ours that drops it, and every
// device input is registered.
void Initialise();
// Between EchoLog(true) and its EchoLog(false), the libraries' warnings and errors go to stderr,
// one bounded printable line each (for every reader that asked, while one of them is open).
void EchoLog(bool on);

// Opens an input for reading: a local file by name (never a protocol or an option), or with
// format and options given (a camera). Reads the stream information. On failure, *error is the
// library's reason.
// flags: the format context's (AVFMT_FLAG_NONBLOCK, say). With io, the bytes come from it and
// url only names them.
Format OpenInput(const std::string& url, const AVInputFormat* format, AVDictionary** options,
                 const AVIOInterruptCB* interrupt, int flags, AVIOContext* io, std::string* error);

// Bytes held in memory, read through a custom I/O context as a file is.
struct Memory {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;  // where the next read starts
};
// An I/O context over memory, which must outlive it; null when there is no memory for it.
Io MemoryIo(Memory* memory);

}  // namespace ebs::av
