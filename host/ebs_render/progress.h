// The progress bar on stderr (only when stderr is a terminal) and the timing behind the summary.
#pragma once

#include <chrono>

namespace ebs {

class Progress {
  public:
    // total 0 when the number of frames is not known in advance.
    Progress(int total, bool toTerminal);
    void FrameDone();
    void Finish();

    int Frames() const { return done_; }
    double ElapsedSeconds() const;

  private:
    using Clock = std::chrono::steady_clock;
    void Draw();

    int total_;
    bool toTerminal_;
    int done_ = 0;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
};

}  // namespace ebs
