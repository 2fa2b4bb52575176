// How a clip's frames, each with its own time, become a run's output frames: the effect's clock
// stepped by each frame's time, the frame due at each tick of a fixed grid for the outputs that
// need one rate, and the gaps in the clip's time line that the last frame before them is held
// through. No GL, no decoding: times in, decisions out.
#pragma once

namespace ebs {

// The effect steps done once the frame `sinceFirst` seconds after the run's first frame is drawn:
// before it the clock is stepped up to round(60 x sinceFirst) steps in all, and the frame itself
// is one more. Rounding to the nearest step keeps a jittered time on the step it is meant for;
// a 24 fps clip alternates 2 and 3 steps, a 30 fps one takes 2, a 60 fps one 1.
long EffectStepsAtTime(double sinceFirst);

// Source frames placed on a fixed grid as ffmpeg's fps filter places them: tick n (from 0) is at
// origin + n / fps; a frame's time is rounded to the nearest tick, and each tick shows the last
// frame rounded to it or before it. The first frame also fills the ticks before its own, the last
// one the ticks up to its end; a frame that a later one replaces before any tick shows it is
// dropped, and a tick that shows a frame again is a repeat.
class FrameGrid {
  public:
    FrameGrid(double fps, double origin) : fps_(fps), origin_(origin) {}
    // The next source frame, at `seconds` on the clip's time line, in order: answers how many
    // ticks the frame before it shows (0 for the first frame, and for one that is dropped).
    long Add(double seconds);
    // The end of the source at endSeconds (where its last frame ends): the ticks the last frame
    // shows, up to the tick nearest that end; a frame always shows once when no tick has yet.
    long End(double endSeconds);
    // The tick nearest to a time on the clip's time line.
    long TickOf(double seconds) const;
    long Ticks() const { return next_; }  // ticks answered so far
    long Repeated() const { return repeated_; }
    long Dropped() const { return dropped_; }

  private:
    long Show(long untilTick);

    double fps_;
    double origin_;
    bool holding_ = false;  // a frame waits for the ticks it shows
    long next_ = 0;         // the next tick to fill
    long repeated_ = 0;
    long dropped_ = 0;
};

// Where a clip's time line has gaps: a frame whose successor comes more than half as late again
// as it lasts (by its own duration; without one, by the last interval between frames that was no
// gap, and at least by the clip's rate) leaves a gap from its end to the next frame, which the run
// fills by holding the frame before it.
class TimeGaps {
  public:
    explicit TimeGaps(double nominalSeconds) : nominal_(nominalSeconds) {}
    // The next frame's time and duration (0: unknown), in order; answers the gap before it.
    double Add(double seconds, double duration);
    double HeldSeconds() const { return held_; }
    int Count() const { return count_; }
    double First() const { return first_; }  // where the first gap starts; -1: none
    // Where the last frame given ends: its time and its duration (or the clip's rate).
    double End() const { return last_ < 0.0 ? 0.0 : last_ + lasting_; }

  private:
    double nominal_;
    double last_ = -1.0;  // the last frame's time; -1: none yet
    double lasting_ = 0.0;
    double regular_ = 0.0;  // the last interval between frames that was no gap
    double held_ = 0.0;
    int count_ = 0;
    double first_ = -1.0;
};

}  // namespace ebs
