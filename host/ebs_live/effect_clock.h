// The effect's clock in ebs-live. The plug-in moves 1/60 s per processed frame, as under
// ebs-render; the window steps it by the time it has been running, 60 steps a second, however
// often the window is drawn. A frame that came late processes the steps it owes, up to a few, so
// a stall does not cause a burst; where the machine cannot keep up, the effect runs slower than
// real time and Speed() says how much.
#pragma once

namespace ebs {

class EffectClock {
  public:
    static constexpr double kStepsPerSecond = 60.0;
    static constexpr int kMaxStepsPerFrame = 3;

    void Start(double now);
    // Stopped, the clock stands still; started again it goes on from where it stood.
    void SetRunning(bool running, double now);
    bool Running() const { return running_; }
    // The steps due at now since the last call; time owed beyond the cap is dropped.
    int StepsDue(double now);
    // Effect seconds per running second, over the last second or so; 1 until measured.
    double Speed() const { return speed_; }
    // Over the whole run.
    double RunningSeconds() const { return runningSeconds_; }
    int Steps() const { return steps_; }

  private:
    static constexpr double kSpeedWindowSeconds = 1.0;

    bool running_ = true;
    double last_ = 0.0;
    double owed_ = 0.0;  // steps, with the fraction of the next
    double windowSeconds_ = 0.0;
    int windowSteps_ = 0;
    double speed_ = 1.0;
    double runningSeconds_ = 0.0;
    int steps_ = 0;
};

// The frames a recording at a fixed rate owes the wall clock: a take lasts as long as it was
// watched, each picture written as many times as frame periods went by while it was shown.
class RecordingClock {
  public:
    static constexpr double kFps = EffectClock::kStepsPerSecond;

    void Start(double now);
    void SetRunning(bool running, double now);
    // Frames to write at now since the last call.
    int FramesDue(double now);

  private:
    bool running_ = true;
    double last_ = 0.0;
    double owed_ = 0.0;
};

}  // namespace ebs
