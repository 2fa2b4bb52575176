/*
 * Wraps FFmpeg's error codes, log and input opening for the media code. OpenInput makes sure the
 * process-wide setup has run, then returns a context that is open with its streams probed, or null
 * with the reason in *error. The log callback stays silent until EchoLog raises a counter that is
 * shared by the whole process. MemoryIo puts read and seek callbacks over a block of bytes, and
 * its result can serve as OpenInput's io.
 */
#include "media/av.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "app/outside_text.h"

namespace ebs::av {

namespace {

// A count rather than a flag, so overlapping readers do not silence each other: two on and one off
// leaves 1, which still echoes.
std::atomic<int> echoing{0};
constexpr size_t kLogLine = 1024;

void LogCallback(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg's level numbers rise as messages matter less, so a level above AV_LOG_WARNING is
    // informational.
    if (echoing.load() <= 0 || level > AV_LOG_WARNING) return;
    char line[kLogLine];
    int prefix = 1;
    av_log_format_line2(context, level, format, arguments, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (!text.empty()) std::fprintf(stderr, "%s\n", Printable(text).c_str());
}

}  // namespace

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void Initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(LogCallback);
        avdevice_register_all();
    });
}

void EchoLog(bool on) {
    echoing += on ? 1 : -1;
}

Format OpenInput(const std::string& url, const AVInputFormat* format, AVDictionary** options,
                 const AVIOInterruptCB* interrupt, int flags, AVIOContext* io, std::string* error) {
    Initialise();
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        *error = ErrorText(AVERROR(ENOMEM));
        return nullptr;
    }
    if (interrupt != nullptr) context->interrupt_callback = *interrupt;
    // Added to the flags the library set by default, not put in their place.
    context->flags |= flags;
    if (io != nullptr) {
        context->pb = io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // The file: protocol alone: a name is never read as another protocol or as a device.
    const bool file = format == nullptr && io == nullptr;
    AVDictionary* own = nullptr;
    if (file) av_dict_set(&own, "protocol_whitelist", "file", 0);
    AVDictionary** used = options != nullptr ? options : &own;
    const std::string name = file ? "file:" + url : url;
    // On failure this call frees the context itself, so the owning pointer is made only after it
    // succeeds.
    int code = avformat_open_input(&context, name.c_str(), format, used);
    av_dict_free(&own);
    if (code < 0) {
        *error = ErrorText(code);
        return nullptr;
    }
    Format opened(context);
    if ((code = avformat_find_stream_info(context, nullptr)) < 0) {
        *error = ErrorText(code);
        return nullptr;
    }
    return opened;
}

namespace {

constexpr int kMemoryBuffer = 4096;

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
    auto* memory = static_cast<Memory*>(opaque);
    const size_t left = memory->size - memory->at;
    const size_t taken = std::min(left, static_cast<size_t>(size));
    // The end must be reported as AVERROR_EOF, since a read callback may not return 0 for it.
    if (taken == 0) return AVERROR_EOF;
    std::memcpy(buffer, memory->data + memory->at, taken);
    memory->at += taken;
    return static_cast<int>(taken);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
    auto* memory = static_cast<Memory*>(opaque);
    const auto size = static_cast<int64_t>(memory->size);
    // A query for the length, which must leave the position alone.
    if ((whence & AVSEEK_SIZE) != 0) return size;
    const int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR   ? static_cast<int64_t>(memory->at)
                         : (whence & ~AVSEEK_FORCE) == SEEK_END ? size
                                                                : 0;
    const int64_t target = base + offset;
    // The position just past the last byte is allowed, and the next read there reports the end.
    // With 100 bytes, SEEK_END and -10 give 90.
    if (target < 0 || target > size) return AVERROR(EINVAL);
    memory->at = static_cast<size_t>(target);
    return target;
}

}  // namespace

Io MemoryIo(Memory* memory) {
    // From av_malloc because the library may free or replace this buffer.
    auto* buffer = static_cast<uint8_t*>(av_malloc(kMemoryBuffer));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io =
        avio_alloc_context(buffer, kMemoryBuffer, 0, memory, &ReadMemory, nullptr, &SeekMemory);
    // Without a context nothing else owns the buffer.
    if (io == nullptr) av_free(buffer);
    return Io(io);
}

}  // namespace ebs::av
