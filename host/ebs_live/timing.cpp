/*
 * Keeps speed figures in fixed rings, so their cost does not grow with the length of a run.
 * GpuTimer fills its mean from queries that finish some frames after they were issued, while
 * FrameStats takes its times directly from the caller. FrameStats::Start belongs before the first
 * Presented, or the first interval is counted from time zero.
 */
#include "timing.h"

#include <algorithm>

#include "ffgl_host/gl.h"

namespace ebs {

namespace {
constexpr double kNanosecondsPerMillisecond = 1e6;
}

void RollingMean::Add(double value) {
    // Once the ring is full, next_ is at the oldest value: the 61st sample takes the place of the
    // first, in the sum too.
    if (count_ == kSamples) sum_ -= values_[next_];
    values_[next_] = value;
    sum_ += value;
    next_ = (next_ + 1) % kSamples;
    if (count_ < kSamples) ++count_;
}

GpuTimer::~GpuTimer() {
    Destroy();
}

void GpuTimer::Create() {
    Destroy();
    glGenQueries(kQueries, queries_.data());
}

void GpuTimer::Destroy() {
    if (queries_[0] != 0) glDeleteQueries(kQueries, queries_.data());
    // Zeroed names turn Begin and End into no-ops until the next Create.
    queries_.fill(0);
    pending_.fill(false);
}

void GpuTimer::Begin() {
    if (queries_[0] == 0) return;
    // A query still unread when its turn comes again is dropped, not waited for.
    pending_[next_] = false;
    // GL allows one active GL_TIME_ELAPSED query at a time, so each Begin needs its End before the
    // next.
    glBeginQuery(GL_TIME_ELAPSED, queries_[next_]);
}

void GpuTimer::End() {
    if (queries_[0] == 0) return;
    glEndQuery(GL_TIME_ELAPSED);
    pending_[next_] = true;
    next_ = (next_ + 1) % kQueries;
    for (int i = 0; i < kQueries; ++i) {
        if (!pending_[i]) continue;
        GLint available = 0;
        // Asking for the result before it is available would block until the GPU got there.
        glGetQueryObjectiv(queries_[i], GL_QUERY_RESULT_AVAILABLE, &available);
        if (available == 0) continue;
        GLuint64 nanoseconds = 0;
        glGetQueryObjectui64v(queries_[i], GL_QUERY_RESULT, &nanoseconds);
        const double milliseconds = static_cast<double>(nanoseconds) / kNanosecondsPerMillisecond;
        milliseconds_.Add(milliseconds);
        total_ += milliseconds;
        ++timed_;
        pending_[i] = false;
    }
}

void FrameStats::Presented(double now) {
    seconds_.Add(now - lastPresent_);
    history_[historyNext_] = static_cast<float>((now - lastPresent_) * 1e3);
    historyNext_ = (historyNext_ + 1) % kHistory;
    historyCount_ = std::min(historyCount_ + 1, kHistory);
    plotted_.clear();
    // Starts at the oldest entry: after 125 frames historyNext_ is 5 and the count 120, so the
    // first index is (5 - 120 + 120) % 120 = 5.
    for (int i = historyCount_; i > 0; --i)
        plotted_.push_back(history_[(historyNext_ - i + kHistory) % kHistory]);
    lastPresent_ = now;
    ++presented_;
}

void FrameStats::Processed(double cpuMilliseconds) {
    cpuMilliseconds_.Add(cpuMilliseconds);
    totalCpuMilliseconds_ += cpuMilliseconds;
    ++processed_;
}

}  // namespace ebs
