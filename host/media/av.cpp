#include "media/av.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "app/outside_text.h"

namespace ebs::av {

namespace {

std::atomic<int> echoing{0};
constexpr size_t kLogLine = 1024;

void LogCallback(void* context, int level, const char* format, va_list arguments) {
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
                 const AVIOInterruptCB* interrupt, int flags, std::string* error) {
    Initialise();
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        *error = ErrorText(AVERROR(ENOMEM));
        return nullptr;
    }
    if (interrupt != nullptr) context->interrupt_callback = *interrupt;
    context->flags |= flags;
    // The file: protocol alone: a name is never read as another protocol or as a device.
    AVDictionary* own = nullptr;
    if (format == nullptr) av_dict_set(&own, "protocol_whitelist", "file", 0);
    AVDictionary** used = options != nullptr ? options : &own;
    const std::string name = format == nullptr ? "file:" + url : url;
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

}  // namespace ebs::av
