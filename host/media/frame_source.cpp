/*
 * Supplies the effect with one fixed first picture and, for a video or camera, a stream of later
 * frames. Open decodes the first frame on the caller's thread, then hands the reader to a decoder
 * thread that keeps only the newest frame, in a buffer exchanged with TakeFrame by swapping under
 * mutex_. Pausing and stopping reach that thread through paused_, stop_ and the resumed_
 * condition. The thread uses the object's members, so Close joins it before they are destroyed.
 */
#include "media/frame_source.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "media/image_io.h"
#include "app/values.h"
#include "app/test_card.h"
#include "media/video.h"

namespace ebs {

namespace {

// The effect moves 1/60 s per frame, so clips are decoded and played at that rate.
constexpr double kVideoFps = 60.0;

// One interface over both readers for the decoding loop.
struct Reader {
    FrameSource::Kind kind;
    std::string path;
    uint32_t width;
    uint32_t height;
    DecodeSettings decode;  // a clip is stretched to the frame, read with its own colours
    VideoReader video;

    bool Open(std::string* error) {
        return kind == FrameSource::Kind::kCamera
                   ? video.OpenCamera(path, width, height, error)
                   : video.Open(path, width, height, kVideoFps, 0, decode, error);
    }
    bool Read(uint8_t* rgba) { return video.ReadFrame(rgba); }
    // The reason when the input ended in a failure; empty for a clean end.
    std::string Close(bool early) {
        // A camera has no clean end: unless we stopped it early, running out of frames is itself
        // the failure, whatever the reader says.
        std::string error;
        const bool closed = video.Close(early, &error);
        if (kind == FrameSource::Kind::kCamera) {
            return early ? "" : "the camera \"" + path + "\" stopped sending frames";
        }
        return closed ? "" : error;
    }
};

}  // namespace

FrameSource::~FrameSource() {
    // Destroying a std::thread that is still joinable would terminate the program.
    Close();
}

bool FrameSource::Open(const InputRequest& options, std::string* error) {
    path_ = options.input;
    InputInfo input;
    if (!OpenInput(path_, &input, error)) return false;
    kind_ = input.kind;
    switch (kind_) {
        case Kind::kTestCard:
            // Width and height fall back separately, so a request may give just one of them.
            width_ = options.width != 0 ? options.width : input.width;
            height_ = options.height != 0 ? options.height : input.height;
            first_.Allocate(width_, height_);
            DrawTestCard(&first_);
            description_ = "test card " + SizeText(width_, height_);
            return true;
        case Kind::kImage:
            return OpenStill(input, options, error);
        case Kind::kCamera:
            // A camera is scaled to the size asked, the test card's without one.
            input.width = kTestCardWidth;
            input.height = kTestCardHeight;
            break;
        case Kind::kVideo:
            decode_.source = input.video;
            // Set after the copy from input.video, which would overwrite it.
            decode_.source.hdrWhite = options.hdrWhite;
            // What the libraries say of a damaged clip shows as it plays; there is no run to fail.
            decode_.showLog = true;
            break;
    }
    width_ = options.width != 0 ? options.width : input.width;
    height_ = options.height != 0 ? options.height : input.height;
    // The size is checked before any frame buffer is allocated.
    return FitsTheLimit(error) && OpenMoving(error);
}

bool FrameSource::FitsTheLimit(std::string* error) const {
    if (width_ <= kMaxSide && height_ <= kMaxSide) return true;
    *error = "the input \"" + path_ + "\" is " + SizeText(width_, height_) +
             "; give --size up to " + SizeText(kMaxSide, kMaxSide);
    return false;
}

bool FrameSource::OpenStill(const InputInfo& input, const InputRequest& options,
                            std::string* error) {
    Image loaded;
    if (!LoadStill(input, &loaded, error)) return false;
    // The size comes from the loaded picture, so the limit can be checked only after loading.
    width_ = options.width != 0 ? options.width : loaded.width;
    height_ = options.height != 0 ? options.height : loaded.height;
    if (!FitsTheLimit(error)) return false;
    // At the same size the pixels are moved without resampling.
    if (width_ == loaded.width && height_ == loaded.height) {
        first_ = std::move(loaded);
    } else {
        first_.Allocate(width_, height_);
        ScaleImage(loaded.rgba.data(), loaded.width, loaded.height, &first_);
    }
    description_ = "image " + path_ + " " + SizeText(width_, height_);
    return true;
}

bool FrameSource::OpenMoving(std::string* error) {
    const bool camera = kind_ == Kind::kCamera;
    description_ = (camera ? "camera " : "video ") + path_ + " " + SizeText(width_, height_);

    // The first frame on this thread, so a failure is known before any window opens.
    auto reader = std::make_unique<Reader>();
    reader->kind = kind_;
    reader->path = path_;
    reader->width = width_;
    reader->height = height_;
    reader->decode = decode_;
    first_.Allocate(width_, height_);
    if (!reader->Open(error)) return false;
    if (!reader->Read(first_.rgba.data())) {
        // An empty reason means the input ended cleanly before giving a frame, which is still a
        // failure here.
        std::string reason = reader->Close(false);
        if (reason.empty()) reason = "it has no frames";
        *error = "cannot decode the input \"" + path_ + "\": " + reason;
        return false;
    }
    // The same size as the thread's own buffer, so that after a swap the decoder still has room
    // for a whole frame.
    newest_.resize(first_.rgba.size());
    // The thread takes ownership of the reader, and the lambda is mutable because reading changes
    // it.
    decoder_ = std::thread([this, reader = std::move(reader)]() mutable {
        std::vector<uint8_t> frame(first_.rgba.size());
        // At 60 frames a second this is about 16.7 ms.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / kVideoFps));
        auto deadline = std::chrono::steady_clock::now() + period;
        bool decodedAny = true;  // the first frame of this pass through the clip
        while (!stop_) {
            if (kind_ == Kind::kVideo) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (paused_) {
                    // The wait releases mutex_, so SetPaused, TakeFrame and Close can go on
                    // meanwhile.
                    resumed_.wait(lock, [this] { return !paused_ || stop_; });
                    // The clock starts afresh, otherwise the time spent paused would count as
                    // lateness. The continue then tests stop_ again before anything is read.
                    deadline = std::chrono::steady_clock::now() + period;
                    continue;
                }
            }
            if (!reader->Read(frame.data())) {
                const std::string reason = reader->Close(false);
                std::string restartError;
                // A clip that ends cleanly starts again from its first frame.
                if (!reason.empty() || !decodedAny || !reader->Open(&restartError)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    decoderError_ = !reason.empty()         ? reason
                                    : !restartError.empty() ? restartError
                                                            : "the input gave no frames";
                    return;
                }
                // If the new pass gives no frame either, the next failed read ends the thread
                // instead of reopening forever.
                decodedAny = false;
                std::fprintf(stdout, "ebs-live: the input started again from its first frame\n");
                std::fflush(stdout);
                continue;
            }
            decodedAny = true;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // A frame nobody took is replaced, and its buffer comes back here to be decoded
                // into. The lock covers only the swap, not the decoding.
                newest_.swap(frame);
                fresh_ = true;
            }
            // Files decode faster than they play; a camera paces itself.
            if (kind_ == Kind::kVideo) {
                std::this_thread::sleep_until(deadline);
                // A late frame moves the schedule instead of causing a burst to catch up: with a
                // deadline of 100 ms and the time now 150 ms, the next is 150, not 116.7.
                deadline = std::max(deadline + period, std::chrono::steady_clock::now());
            }
        }
        // An early close on request, so its reason is not reported.
        reader->Close(true);
    });
    return true;
}

std::vector<std::string> FrameSource::Notes() const {
    return kind_ == Kind::kVideo ? InputNotes(decode_.source) : std::vector<std::string>{};
}

bool FrameSource::TakeFrame(std::vector<uint8_t>* rgba) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first frame is not offered here, as it went to First().
    if (!fresh_) return false;
    rgba->swap(newest_);
    // The caller's old buffer now belongs to the decoder side. An empty one, as on a first call,
    // must grow to frame size before the decoder writes into it.
    if (newest_.size() != rgba->size()) newest_.resize(rgba->size());
    fresh_ = false;
    return true;
}

std::string FrameSource::DecoderError() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returned as a copy made under the lock, since the decoder may set it at any moment.
    return decoderError_;
}

void FrameSource::SetPaused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    resumed_.notify_all();
}

void FrameSource::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is atomic, yet it is set under the mutex so the change cannot fall between a
        // paused decoder's check and its sleep, where the notification would be lost.
        stop_ = true;
    }
    resumed_.notify_all();
    // Waits for a read in progress to return. Stills and the test card have no thread, and a
    // second Close finds nothing to join.
    if (decoder_.joinable()) decoder_.join();
}

}  // namespace ebs
