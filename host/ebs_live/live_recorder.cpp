#include "live_recorder.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>

namespace ebs {

namespace {

constexpr size_t kBytesPerPixel = 4;
// The encoder's niceness: where the machine is short of cores, the window gets them first.
constexpr int kEncoderNiceness = 10;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The encoder takes rows from the top.
void FlipRows(std::vector<uint8_t>* rgba, uint32_t width, uint32_t height) {
    const size_t row = size_t{width} * kBytesPerPixel;
    for (uint32_t y = 0; y < height / 2; ++y) {
        auto top = rgba->begin() + static_cast<std::ptrdiff_t>(y * row);
        auto bottom = rgba->begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row);
        std::swap_ranges(top, top + static_cast<std::ptrdiff_t>(row), bottom);
    }
}

}  // namespace

// One take: its encoder, its queue and the thread that feeds the one to the other.
struct LiveRecorder::Take {
    struct Entry {
        int picture = 0;
        int frames = 0;  // still to write
        bool flipped = false;
    };

    std::string path;
    uint32_t width = 0;
    uint32_t height = 0;
    double fps = 0.0;
    VideoWriter writer;

    std::mutex mutex;
    std::condition_variable wake;
    std::array<std::vector<uint8_t>, kQueuedPictures> pictures;
    std::vector<int> free;                     // pictures neither queued nor being written
    std::array<Entry, kQueuedPictures> queue;  // a ring; the front is the one being written
    int head = 0;
    int queued = 0;
    bool stopping = false;
    bool started = false;  // the encoder opened
    bool done = false;
    std::string error;
    int offered = 0;
    int written = 0;
    int dropped = 0;
    double encoderSeconds = 0.0;  // in the writes and the finish, where the encoder sets the pace
    std::thread thread;

    void Run();
};

void LiveRecorder::Take::Run() {
    // On Linux a thread's niceness is its own, and the threads started from it inherit it: the
    // encoder's thread and its library's start here, off the frame loop.
    setpriority(PRIO_PROCESS, 0, kEncoderNiceness);
    EncodeSettings settings;
    settings.preset = kLiveX264Preset;
    settings.fragmented = true;
    std::string failure;
    const bool opened = writer.Open(path, path, width, height, fps, settings, &failure);
    std::unique_lock<std::mutex> lock(mutex);
    if (!opened) {
        error = failure;
        done = true;
        return;
    }
    started = true;
    while (true) {
        wake.wait(lock, [this] { return queued > 0 || stopping; });
        if (queued == 0) break;
        Entry& front = queue[static_cast<size_t>(head)];
        std::vector<uint8_t>& picture = pictures[static_cast<size_t>(front.picture)];
        const bool flip = !front.flipped;
        front.flipped = true;
        // Repeats the loop adds while these are written are written next time round.
        const int frames = front.frames;
        lock.unlock();
        // The loop writes only into free pictures: this one is ours until it leaves the queue.
        if (flip) FlipRows(&picture, width, height);
        const auto start = std::chrono::steady_clock::now();
        const bool ok = writer.WriteFrame(picture.data(), &failure, frames);
        lock.lock();
        encoderSeconds += Seconds(start);
        if (!ok) {
            error = failure;
            break;
        }
        written += frames;
        Entry& sent = queue[static_cast<size_t>(head)];
        sent.frames -= frames;
        if (sent.frames == 0) {
            free.push_back(sent.picture);
            head = (head + 1) % kQueuedPictures;
            --queued;
        }
    }
    lock.unlock();
    const auto start = std::chrono::steady_clock::now();
    failure.clear();
    const bool finished = writer.Finish(&failure);
    lock.lock();
    encoderSeconds += Seconds(start);
    if (!finished && error.empty()) error = failure;
    done = true;
}

LiveRecorder::LiveRecorder() = default;

LiveRecorder::~LiveRecorder() {
    FinishAll();
}

void LiveRecorder::Start(const std::string& path, uint32_t width, uint32_t height, double fps) {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto take = std::make_unique<Take>();
    take->path = path;
    take->width = width;
    take->height = height;
    take->fps = fps;
    for (int i = kQueuedPictures - 1; i >= 0; --i)
        take->free.push_back(i);
    take->thread = std::thread(&Take::Run, take.get());
    if (current_ != nullptr) {
        // Cannot happen through the app; a second take never loses the first.
        {
            std::lock_guard<std::mutex> lock(current_->mutex);
            current_->stopping = true;
        }
        current_->wake.notify_one();
        finishing_.push_back(std::move(current_));
    }
    current_ = std::move(take);
}

bool LiveRecorder::Recording() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (current_ == nullptr) return false;
    std::lock_guard<std::mutex> lock(current_->mutex);
    return !current_->done;
}

void LiveRecorder::Offer(int frames, const std::function<void(std::vector<uint8_t>*)>& fill) {
    if (frames <= 0) return;
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (current_ == nullptr) return;
    Take& take = *current_;
    int picture = -1;
    {
        std::lock_guard<std::mutex> lock(take.mutex);
        if (take.done) return;
        take.offered += frames;
        if (take.free.empty()) {
            // Every picture is queued, so there is a last one: it stands for these frames too.
            const int last = (take.head + take.queued - 1) % kQueuedPictures;
            take.queue[static_cast<size_t>(last)].frames += frames;
            take.dropped += frames;
            return;
        }
        picture = take.free.back();
        take.free.pop_back();
    }
    std::vector<uint8_t>& storage = take.pictures[static_cast<size_t>(picture)];
    storage.resize(size_t{take.width} * take.height * kBytesPerPixel);
    fill(&storage);
    {
        std::lock_guard<std::mutex> lock(take.mutex);
        take.queue[static_cast<size_t>((take.head + take.queued) % kQueuedPictures)] = {
            picture, frames, false};
        ++take.queued;
    }
    take.wake.notify_one();
}

int LiveRecorder::Dropped() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (current_ == nullptr) return 0;
    std::lock_guard<std::mutex> lock(current_->mutex);
    return current_->dropped;
}

void LiveRecorder::Stop() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    if (current_ == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(current_->mutex);
        current_->stopping = true;
    }
    current_->wake.notify_one();
    finishing_.push_back(std::move(current_));
}

TakeReport LiveRecorder::Collect(std::unique_ptr<Take> take) {
    if (take->thread.joinable()) take->thread.join();
    TakeReport report;
    report.path = take->path;
    report.error = take->error;
    report.started = take->started;
    report.offered = take->offered;
    report.frames = take->written;
    report.dropped = std::min(take->dropped, take->written);
    report.fps = take->fps;
    report.encoderFps = take->encoderSeconds > 0.0 ? take->written / take->encoderSeconds : 0.0;
    ++takes_;
    written_ += take->written;
    dropped_ += report.dropped;
    encoderSeconds_ += take->encoderSeconds;
    return report;
}

std::vector<TakeReport> LiveRecorder::Finished() {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    auto isDone = [](const std::unique_ptr<Take>& take) {
        std::lock_guard<std::mutex> lock(take->mutex);
        return take->done;
    };
    if (current_ != nullptr && isDone(current_)) finishing_.push_back(std::move(current_));
    std::vector<std::unique_ptr<Take>> still;
    for (std::unique_ptr<Take>& take : finishing_) {
        if (isDone(take)) {
            finished_.push_back(Collect(std::move(take)));
        } else {
            still.push_back(std::move(take));
        }
    }
    finishing_.swap(still);
    std::vector<TakeReport> reports;
    reports.swap(finished_);
    return reports;
}

void LiveRecorder::FinishAll() {
    Stop();
    std::vector<std::unique_ptr<Take>> takes;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        takes.swap(finishing_);
    }
    // Joined without the lock: the frame loop may still ask whether it records.
    for (std::unique_ptr<Take>& take : takes)
        take->thread.join();
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    for (std::unique_ptr<Take>& take : takes)
        finished_.push_back(Collect(std::move(take)));
}

int LiveRecorder::Takes() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return takes_;
}

int LiveRecorder::FramesWritten() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return written_;
}

int LiveRecorder::FramesDropped() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return dropped_;
}

double LiveRecorder::EncoderFps() const {
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return encoderSeconds_ > 0.0 ? written_ / encoderSeconds_ : 0.0;
}

}  // namespace ebs
