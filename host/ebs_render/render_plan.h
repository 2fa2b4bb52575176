// What one ebs-render run will render, decided from the command line and what the input is
// before anything is decoded, written or drawn: the frame size and fit, the frame rate and count,
// how the effect's clock is stepped, what happens to the audio and what the summary should add.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/effect_steps.h"
#include "frame_timing.h"
#include "media/image_io.h"
#include "media/input.h"
#include "media/video_writer.h"
#include "options.h"

namespace ebs {

// Output frames of the whole run, counted from 1, both ends included; last 0: to the end of the
// clip.
struct FrameSpan {
    int first = 1;
    int last = 0;
};

// The frames --slice or --frames-from/--frames-to pick from a whole run of wholeFrames frames
// (0: a clip to its end, whose length is estimated as expectedFrames). Slice K of N takes
// frames (K-1)*T/N+1 to K*T/N, rounded down, so the N slices cover the run exactly once; the
// last slice of a clip runs to its end whatever the estimate. False with the message for a span
// the run does not hold.
bool SliceSpan(const Options& options, int wholeFrames, int expectedFrames, FrameSpan* span,
               std::string* error);

struct RenderPlan {
    uint32_t width = 0;  // the frame size the plug-in renders at
    uint32_t height = 0;
    FitMode fit = FitMode::kFit;
    double fps = 0.0;
    bool clipRate = false;  // a clip at its own (average) rate
    // A variable-rate output: every frame of the clip processed once and written at its own time
    // (t - t0, t0 the run's first frame), the effect stepped by that time. Otherwise a clip's
    // frames are placed on a grid of fps frames a second (FrameGrid), as outputs of one rate take
    // them.
    bool frameTimes = false;
    int gifTicks = 0;        // hundredths of a second a GIF frame shows; 0 for other outputs
    int frameLimit = 0;      // frames to render; 0: to the end of the clip
    int expectedFrames = 0;  // for the progress bar and the contact sheet; 0 when unknown
    int declaredFrames = 0;  // what a clip's declared length holds from start; 0: unknown
    // The output frames this run renders, of the whole run's; a whole run is the span from 1.
    // The effect is stepped through the frames before it as the whole run steps it.
    bool sliced = false;
    FrameSpan span;
    double start = 0.0;         // seconds into a clip where decoding starts
    double spanSeconds = 0.0;   // of the clip that is read; 0: to its end
    bool toVideo = false;       // --out names a video file
    bool toFolder = false;      // --out names a folder of PNGs
    bool toPicture = false;     // --out names one PNG file, the run's one frame
    EncodeSettings encode;      // for a video output, with the audio that goes along
    EncodeSettings wholeAudio;  // a slice's: the audio that --join takes once for the whole run
    bool stepPerFrame = false;
    bool fromClip = false;           // the frames come from a video input
    bool repeatsAllowed = false;     // a frame may show the last one again (still, nothing ramping)
    std::vector<std::string> notes;  // said after the summary, in this order

    // Frames this run renders; 0: to the end of the clip.
    int SpanFrames() const { return span.last > 0 ? span.last - span.first + 1 : 0; }
    // Output frame k (from 1) shows the effect at (k - 1) / fps seconds.
    double SecondsOf(int frame) const;
    // Where in the clip reading starts, and how much of it is read (0: to its end). A slice on a
    // grid seeks to a second before its first frame: a tick's frame is chosen only from its
    // neighbours, so it gets the picture a read from the start gives it. Frames at their own times
    // have no grid to seek by: their slices read from the start, as the whole run does.
    double ReadStart() const;
    double ReadSeconds() const;
    // The effect steps done once output frame `frame` is rendered, stepsDone before it: the
    // effect's clock only moves on processed frames, 1/60 s each, so a frame takes as many steps
    // as reach its time, at least one; above 60 fps a still frame with nothing ramping repeats
    // the last one until the next step is due. --step-per-frame steps once a frame. The first
    // frame a run renders is always processed, a slice's too, and then reaches the whole run's
    // steps at that frame.
    long StepsAfter(int frame, long stepsDone) const;
    // The same for a frame shown `seconds` after the run's first: with frameTimes the clock is
    // stepped to round(60 x seconds) before it (EffectStepsAtTime), on a grid as above.
    long StepsAfterAt(int frame, double seconds, long stepsDone) const;
    // The steps a slice takes before its first frame: the whole run's, one fewer when that frame
    // shows the one before it again, so that the first frame's own step draws the same picture.
    long StepsBeforeSpan() const;
    // How fast the effect runs against real time: 1 when each frame takes the steps its duration
    // holds; above 60 fps every processed frame is one step, so faster; with --step-per-frame
    // fps / 60.
    double EffectSpeed() const;
    // A warning for the summary when a whole clip gave fewer frames than were asked for; empty
    // when it gave what it should. lastFrame: the whole run's number of the last frame rendered
    // (a whole run's count of frames), as for the two below.
    std::string Shortfall(int lastFrame) const;
    // "the input "PATH" is damaged from 1.24 s: ..." when ffmpeg reported errors in the clip or
    // its video ended more than a frame before its declared length or the span asked for,
    // within it; empty for a clip that decoded whole.
    std::string Damage(const DecodeDamage& damage, int lastFrame, const std::string& path) const;

    // The frames a clip should give: as many as asked, within its declared length; a slice's
    // last frame, when it ends before.
    int FramesDue() const;
    bool EndedEarly(int lastFrame) const;

  private:
    long WholeRunStepsAfter(int frame, double seconds, long stepsDone) const;
};

// True when --out names a single picture: a .png name that is not a folder already there.
bool NamesOnePicture(const std::string& out);

// False with the message for what cannot be rendered as asked. ramps: some parameter changes
// over the render.
bool PlanRender(const Options& options, const InputInfo& input, bool ramps, RenderPlan* plan,
                std::string* error);

}  // namespace ebs
