// What the panel shows about speed: frames per second, and the plug-in's CPU and GPU time per
// frame, each averaged over the last second or so.
#pragma once

#include <array>
#include <cstdint>

namespace ebs {

// The mean of the last kSamples values.
class RollingMean {
  public:
    static constexpr int kSamples = 60;
    void Add(double value);
    double Mean() const { return count_ > 0 ? sum_ / count_ : 0.0; }
    int Count() const { return count_; }

  private:
    std::array<double, kSamples> values_{};
    double sum_ = 0.0;
    int count_ = 0;
    int next_ = 0;
};

// GL_TIME_ELAPSED queries around the plug-in's frame call, read a few frames later so the
// frame loop never waits for the GPU. Needs the context current.
class GpuTimer {
  public:
    GpuTimer() = default;
    ~GpuTimer();
    GpuTimer(const GpuTimer&) = delete;
    GpuTimer& operator=(const GpuTimer&) = delete;

    void Create();
    void Destroy();
    void Begin();
    // Ends the query begun last and adds every finished one to the mean.
    void End();
    const RollingMean& Milliseconds() const { return milliseconds_; }
    // Over every query read since Create.
    double TotalMilliseconds() const { return total_; }
    int Timed() const { return timed_; }

  private:
    static constexpr int kQueries = 4;
    std::array<uint32_t, kQueries> queries_{};
    std::array<bool, kQueries> pending_{};
    int next_ = 0;
    RollingMean milliseconds_;
    double total_ = 0.0;
    int timed_ = 0;
};

}  // namespace ebs
