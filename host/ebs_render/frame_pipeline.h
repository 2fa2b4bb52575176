// The way rendered frames leave the GL thread: read back asynchronously through a ring of pixel
// buffer objects, then handed to the outputs on other threads (one for the encoder and the
// contact sheet, which take frames in order, and a pool that writes PNG files), so rendering,
// read-back, encoding and PNG compression overlap. The number of frames in flight is fixed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/video.h"

namespace ffhost {
class RenderTarget;
}

namespace ebs {

// A ring of pixel buffer objects. Start() queues the read of a frame; the oldest queued frame
// is copied out (top row first) once the ring is full, or at the end. Needs the context current
// for every call and the destructor.
class AsyncReadBack {
  public:
    static constexpr int kBuffers = 3;

    AsyncReadBack() = default;
    ~AsyncReadBack();
    AsyncReadBack(const AsyncReadBack&) = delete;
    AsyncReadBack& operator=(const AsyncReadBack&) = delete;

    bool Create(uint32_t width, uint32_t height);
    void Start(const ffhost::RenderTarget& target);
    bool Full() const { return queued_ == kBuffers; }
    bool Empty() const { return queued_ == 0; }
    // Copies the oldest queued frame into rgba (width x height x 4 bytes) and frees its buffer.
    void TakeOldest(uint8_t* rgba);

  private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t buffers_[kBuffers] = {};
    void* fences_[kBuffers] = {};
    int next_ = 0;
    int queued_ = 0;
};

// Frames taken from a source (the decoder's pipe) on a thread of their own, up to `slots` ahead
// of the renderer, so decoding and the colour conversion overlap rendering as encoding does.
class ReadAhead {
  public:
    // Fills rgba with the next frame and says when it is; false at the end.
    using Producer = std::function<bool(uint8_t* rgba, VideoFrame* frame)>;

    ReadAhead() = default;
    ~ReadAhead();  // stops the thread
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    void Start(size_t frameBytes, int slots, Producer produce);
    // The next frame, valid until the next call, and its time; null at the end of the source.
    const uint8_t* Next(VideoFrame* frame = nullptr);
    // Waits for the thread; it stops at the next frame it takes, or at the end. The source must
    // then end (or already have ended) for this to return: the caller stops it first.
    void Stop();

  private:
    void Work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<uint8_t>> slots_;
    std::vector<VideoFrame> frames_;  // each slot's time
    std::deque<int> ready_;
    std::vector<int> free_;
    int held_ = -1;  // the slot Next handed out last
    bool ended_ = false;
    bool stopping_ = false;
    Producer produce_;
    std::thread thread_;
};

// Frames on their way to the outputs. Every consumer gets each frame; a frame's memory is reused
// once all of them are done with it.
class FrameSink {
  public:
    // frame: the output frame's number; seconds: when it shows, for a variable-rate output.
    using Consumer =
        std::function<bool(int frame, double seconds, const uint8_t* rgba, std::string* error)>;

    FrameSink() = default;
    ~FrameSink();  // stops the threads; frames not yet written are dropped
    FrameSink(const FrameSink&) = delete;
    FrameSink& operator=(const FrameSink&) = delete;

    // inOrder takes every frame in order on one thread (may be empty); anyOrder on a pool of
    // poolThreads threads (may be empty). slots frames of frameBytes each are in flight.
    void Start(size_t frameBytes, int slots, Consumer inOrder, Consumer anyOrder, int poolThreads);
    // Memory for the next frame; waits while every slot is in use. Null after a failure.
    uint8_t* Acquire();
    // Hands the frame last acquired to the consumers.
    void Submit(int frame, double seconds = 0.0);
    // True once a consumer has failed; the first error is kept.
    bool Failed();
    // Waits until every frame is written and stops the threads; false with the first error.
    bool Finish(std::string* error);
    int Slots() const { return static_cast<int>(slots_.size()); }

  private:
    struct Slot {
        std::vector<uint8_t> rgba;
        int frame = 0;
        double seconds = 0.0;
        int users = 0;
    };
    void Work(bool ordered);
    void Release(int slot);
    void Stop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::vector<int> free_;
    std::deque<int> ordered_;
    std::deque<int> pooled_;
    int acquired_ = -1;
    bool stopping_ = false;
    bool failed_ = false;
    std::string error_;
    Consumer inOrder_;
    Consumer anyOrder_;
    std::vector<std::thread> threads_;
};

}  // namespace ebs
