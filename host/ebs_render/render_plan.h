// What one ebs-render run will render, decided from the command line and what the input is
// before anything is decoded, written or drawn: the frame size and fit, the frame rate and count,
// how the effect's clock is stepped, what happens to the audio and what the summary should add.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/image_io.h"
#include "app/input.h"
#include "app/video.h"
#include "options.h"

namespace ebs {

struct RenderPlan {
    uint32_t width = 0;  // the frame size the plug-in renders at
    uint32_t height = 0;
    FitMode fit = FitMode::kFit;
    double fps = 0.0;
    bool clipRate = false;     // a clip at its own rate, every one of its frames processed once
    int gifTicks = 0;          // hundredths of a second a GIF frame shows; 0 for other outputs
    int frameLimit = 0;        // frames to render; 0: to the end of the clip
    int expectedFrames = 0;    // for the progress bar and the contact sheet; 0 when unknown
    double start = 0.0;        // seconds into a clip where decoding starts
    double spanSeconds = 0.0;  // of the clip that is read; 0: to its end
    bool toVideo = false;      // --out names a video file
    bool toFolder = false;     // --out names a folder of PNGs
    EncodeSettings encode;     // for a video output, with the audio that goes along
    bool stepPerFrame = false;
    bool fromClip = false;           // the frames come from a video input
    bool repeatsAllowed = false;     // a frame may show the last one again (still, nothing ramping)
    std::vector<std::string> notes;  // said after the summary, in this order

    // Output frame k (from 1) shows the effect at (k - 1) / fps seconds.
    double SecondsOf(int frame) const;
    // The effect steps done once output frame `frame` is rendered, stepsDone before it: the
    // effect's clock only moves on processed frames, 1/60 s each, so a frame takes as many steps
    // as reach its time, at least one; above 60 fps a still frame with nothing ramping repeats
    // the last one until the next step is due. --step-per-frame steps once a frame.
    long StepsAfter(int frame, long stepsDone) const;
    // How fast the effect runs against real time: 1 when each frame takes the steps its duration
    // holds; above 60 fps every processed frame is one step, so faster; with --step-per-frame
    // fps / 60.
    double EffectSpeed() const;
    // A warning for the summary when a clip gave fewer frames than were asked for or than its
    // length declares (a file cut short, a decode error); empty when it gave what it should.
    std::string Shortfall(int delivered) const;
};

// The effect steps its clock 1/60 s per processed frame.
constexpr double kEffectFps = 60.0;

// False with the message for what cannot be rendered as asked. ramps: some parameter changes
// over the render.
bool PlanRender(const Options& options, const InputInfo& input, bool ramps, RenderPlan* plan,
                std::string* error);

}  // namespace ebs
