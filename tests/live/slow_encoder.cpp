// A slow or failing video encoder, for the tests of the programs' takes and outputs: loaded
// with LD_PRELOAD, it stands in front of libavcodec's avcodec_send_frame and hands each video
// frame on after 1/EBS_ENCODER_FPS seconds; fails every frame after the first
// EBS_ENCODER_DIES_AFTER as an encoder that has died (a full disk, the kernel's OOM killer)
// would; or never returns from the frame after the first EBS_ENCODER_HANGS_AFTER, as a stuck
// one. Everything else is libavcodec's own.
#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using SendFrame = int (*)(AVCodecContext*, const AVFrame*);

double Setting(const char* name, double otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::atof(value) : otherwise;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int avcodec_send_frame(AVCodecContext* context,
                                                                         const AVFrame* frame) {
    static const auto real = reinterpret_cast<SendFrame>(dlsym(RTLD_NEXT, "avcodec_send_frame"));
    static const double fps = Setting("EBS_ENCODER_FPS", 0.0);
    static const long lifetime = static_cast<long>(Setting("EBS_ENCODER_DIES_AFTER", -1.0));
    static const long hangs = static_cast<long>(Setting("EBS_ENCODER_HANGS_AFTER", -1.0));
    static std::atomic<long> frames{0};
    if (real == nullptr) return AVERROR(ENOSYS);
    if (frame != nullptr && context->codec_type == AVMEDIA_TYPE_VIDEO) {
        const long frame = frames++;
        if (lifetime >= 0 && frame >= lifetime) return AVERROR(EIO);
        while (hangs >= 0 && frame >= hangs)
            std::this_thread::sleep_for(std::chrono::hours(1));
        if (fps > 0.0) std::this_thread::sleep_for(std::chrono::duration<double>(1.0 / fps));
    }
    return real(context, frame);
}
