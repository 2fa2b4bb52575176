// What the panel shows about speed: frames per second, and the plug-in's CPU and GPU time per
// frame, each averaged over the last second or so.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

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

// The window's frames (their rate, and the last kHistory frame times for the panel's plot) and
// the plug-in's frames (CPU time, GPU time), recent and over the whole run.
class FrameStats {
  public:
    static constexpr int kHistory = 120;

    void Start(double now) { lastPresent_ = now; }
    void Presented(double now);
    void Processed(double cpuMilliseconds);

    double Fps() const { return seconds_.Mean() > 0.0 ? 1.0 / seconds_.Mean() : 0.0; }
    const std::vector<float>& Plot() const { return plotted_; }  // milliseconds, oldest first
    int PresentedCount() const { return presented_; }
    int ProcessedCount() const { return processed_; }
    double RecentCpuMilliseconds() const { return cpuMilliseconds_.Mean(); }
    double MeanCpuMilliseconds() const {
        return processed_ > 0 ? totalCpuMilliseconds_ / processed_ : 0.0;
    }
    GpuTimer& Gpu() { return gpu_; }
    const GpuTimer& Gpu() const { return gpu_; }

  private:
    RollingMean seconds_;
    std::array<float, kHistory> history_{};
    int historyNext_ = 0;
    int historyCount_ = 0;
    std::vector<float> plotted_;
    int presented_ = 0;
    int processed_ = 0;
    double totalCpuMilliseconds_ = 0.0;
    RollingMean cpuMilliseconds_;
    double lastPresent_ = 0.0;
    GpuTimer gpu_;
};

}  // namespace ebs
