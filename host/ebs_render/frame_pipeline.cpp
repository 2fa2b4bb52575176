/*
 * Carries RGBA frames between the GL thread and worker threads through fixed sets of buffers.
 * AsyncReadBack is a ring driven by GL calls alone; ReadAhead and FrameSink pass slot numbers
 * between lists under a mutex and run their callbacks with it released. Both size their slots in
 * Start and leave them so, which keeps pointers into them valid while unlocked.
 */
#include "frame_pipeline.h"

#include <algorithm>
#include <cstring>

#include "ffgl_host/gl.h"
#include "ffgl_host/gl_resources.h"

namespace ebs {

namespace {

constexpr size_t kBytesPerPixel = 4;
// Long enough for any frame llvmpipe draws; a driver that takes longer is stuck.
constexpr GLuint64 kFenceTimeoutNs = 60'000'000'000ull;

}  // namespace

// AsyncReadBack

AsyncReadBack::~AsyncReadBack() {
    for (int i = 0; i < kBuffers; ++i) {
        if (fences_[i] != nullptr) glDeleteSync(static_cast<GLsync>(fences_[i]));
    }
    if (buffers_[0] != 0) glDeleteBuffers(kBuffers, buffers_);
}

bool AsyncReadBack::Create(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    glGenBuffers(kBuffers, buffers_);
    for (GLuint buffer : buffers_) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_PACK_BUFFER,
                     static_cast<GLsizeiptr>(size_t{width} * height * kBytesPerPixel), nullptr,
                     GL_STREAM_READ);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return glGetError() == GL_NO_ERROR && buffers_[0] != 0;
}

// When Full() holds, TakeOldest must come first: a fourth Start in a row would overwrite a fence
// and a frame not yet read.
void AsyncReadBack::Start(const ffhost::RenderTarget& target) {
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.Framebuffer());
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[next_]);
    // With a pack buffer bound the null pointer is an offset of 0 into it, so the copy is queued
    // and the pixels are not waited for.
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    fences_[next_] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    next_ = (next_ + 1) % kBuffers;
    ++queued_;
}

void AsyncReadBack::TakeOldest(uint8_t* rgba) {
    // next_ 1 with 2 queued gives (1 - 2 + 3) % 3 = 2; adding kBuffers keeps the left side of %
    // from going negative.
    const int oldest = (next_ - queued_ + kBuffers) % kBuffers;
    --queued_;
    GLsync fence = static_cast<GLsync>(fences_[oldest]);
    // The flush bit submits a fence still sitting in the command queue; without it the wait could
    // last until the timeout.
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
    glDeleteSync(fence);
    fences_[oldest] = nullptr;
    const size_t row = size_t{width_} * kBytesPerPixel;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers_[oldest]);
    const auto* mapped = static_cast<const uint8_t*>(glMapBufferRange(
        GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(row * height_), GL_MAP_READ_BIT));
    // In a frame of 4 rows, output row 0 comes from mapped row 3.
    if (mapped != nullptr) {
        // GL's rows start at the bottom.
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(rgba + y * row, mapped + (height_ - 1 - y) * row, row);
        glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    } else {
        std::memset(rgba, 0, row * height_);
    }
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}

// ReadAhead

ReadAhead::~ReadAhead() {
    Stop();
}

void ReadAhead::Start(size_t frameBytes, int slots, Producer produce) {
    produce_ = std::move(produce);
    slots_.assign(static_cast<size_t>(slots), std::vector<uint8_t>(frameBytes));
    frames_.assign(static_cast<size_t>(slots), VideoFrame{});
    for (int i = 0; i < slots; ++i)
        free_.push_back(i);
    thread_ = std::thread(&ReadAhead::Work, this);
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return !free_.empty() || stopping_; });
        if (stopping_) break;
        const int slot = free_.back();
        free_.pop_back();
        // The slot is now in neither list, so this thread alone touches it while the producer
        // runs, and Next can go on handing out ready frames.
        lock.unlock();
        const bool got =
            produce_(slots_[static_cast<size_t>(slot)].data(), &frames_[static_cast<size_t>(slot)]);
        lock.lock();
        if (!got) {
            free_.push_back(slot);
            break;
        }
        ready_.push_back(slot);
        changed_.notify_all();
    }
    // Reached from both breaks, so a Next that is waiting wakes instead of blocking for good.
    ended_ = true;
    changed_.notify_all();
}

const uint8_t* ReadAhead::Next(VideoFrame* frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The frame handed out last goes back only now, so the worker cannot overwrite it while the
    // caller reads it.
    if (held_ >= 0) {
        free_.push_back(held_);
        held_ = -1;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return !ready_.empty() || ended_; });
    // Frames queued before the end are still handed out; null comes once they are gone.
    if (ready_.empty()) return nullptr;
    held_ = ready_.front();
    ready_.pop_front();
    if (frame != nullptr) *frame = frames_[static_cast<size_t>(held_)];
    return slots_[static_cast<size_t>(held_)].data();
}

void ReadAhead::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // Not joinable before Start or after an earlier join, so the destructor may follow an explicit
    // Stop.
    if (thread_.joinable()) thread_.join();
}

// FrameSink

FrameSink::~FrameSink() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;  // what is still queued is dropped, not written
    }
    Stop();
}

void FrameSink::Start(size_t frameBytes, int slots, Consumer inOrder, Consumer anyOrder,
                      int poolThreads) {
    inOrder_ = std::move(inOrder);
    anyOrder_ = std::move(anyOrder);
    slots_.resize(static_cast<size_t>(slots));
    for (int i = 0; i < slots; ++i) {
        slots_[static_cast<size_t>(i)].rgba.resize(frameBytes);
        free_.push_back(i);
    }
    if (inOrder_) threads_.emplace_back(&FrameSink::Work, this, true);
    for (int i = 0; anyOrder_ && i < poolThreads; ++i)
        threads_.emplace_back(&FrameSink::Work, this, false);
}

uint8_t* FrameSink::Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !free_.empty() || failed_; });
    if (failed_) return nullptr;
    acquired_ = free_.back();
    free_.pop_back();
    return slots_[static_cast<size_t>(acquired_)].rgba.data();
}

void FrameSink::Submit(int frame, double seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    Slot& slot = slots_[static_cast<size_t>(acquired_)];
    slot.frame = frame;
    slot.seconds = seconds;
    // Set before a worker can see the slot: with both consumers it is 2, and the second Release
    // frees the slot.
    slot.users = (inOrder_ ? 1 : 0) + (anyOrder_ ? 1 : 0);
    if (inOrder_) ordered_.push_back(acquired_);
    if (anyOrder_) pooled_.push_back(acquired_);
    if (slot.users == 0) free_.push_back(acquired_);
    acquired_ = -1;
    // Acquire and both kinds of worker wait on this one condition, so waking a single thread could
    // pick one with nothing to do.
    changed_.notify_all();
}

bool FrameSink::Failed() {
    std::lock_guard<std::mutex> lock(mutex_);
    return failed_;
}

// Needs mutex_ held, as users and free_ are shared by the workers.
void FrameSink::Release(int slot) {
    if (--slots_[static_cast<size_t>(slot)].users == 0) free_.push_back(slot);
}

void FrameSink::Work(bool ordered) {
    std::deque<int>& queue = ordered ? ordered_ : pooled_;
    const Consumer& consume = ordered ? inOrder_ : anyOrder_;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return !queue.empty() || stopping_; });
        // An empty queue here means stopping_ is set, so a stop still drains what was submitted.
        if (queue.empty()) return;
        const int slot = queue.front();
        queue.pop_front();
        const Slot& frame = slots_[static_cast<size_t>(slot)];
        std::string error;
        bool ok = true;
        // After a failure the remaining frames skip the consumer but are still released, so the
        // queues run empty and the threads can end.
        if (!failed_) {
            lock.unlock();
            ok = consume(frame.frame, frame.seconds, frame.rgba.data(), &error);
            lock.lock();
        }
        // Several workers can fail while unlocked; the first to take the lock again keeps its
        // error.
        if (!ok && !failed_) {
            failed_ = true;
            error_ = error;
        }
        Release(slot);
        changed_.notify_all();
    }
}

void FrameSink::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    for (std::thread& thread : threads_)
        thread.join();
    // Lets the destructor call Stop again after Finish with nothing left to join.
    threads_.clear();
}

bool FrameSink::Finish(std::string* error) {
    Stop();
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed_) *error = error_;
    return !failed_;
}

}  // namespace ebs
