// Frame times as a table: the effect's steps each frame's own time gives, the frame each tick of
// a fixed grid shows, and the gaps a clip's time line holds. The grid cases were checked against
// ffmpeg's fps filter on clips of those rates (which source frame each output frame shows).
#include "frame_timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render_plan.h"

namespace {

// Times k / rate for k from 0 below count.
std::vector<double> Regular(double rate, int count, double from = 0.0) {
    std::vector<double> times;
    for (int k = 0; k < count; ++k)
        times.push_back(from + k / rate);
    return times;
}

std::vector<double> Joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameTiming, TheEffectStepsByEachFramesOwnTime) {
    struct Case {
        const char* name;
        std::vector<double> times;  // from the run's first frame
        std::vector<long> steps;    // each frame's
    };
    const double third = 1.0 / 30;
    const Case cases[] = {
        {"24 fps alternates", Regular(24, 7), {1, 3, 2, 3, 2, 3, 2}},
        {"30 fps", Regular(30, 5), {1, 2, 2, 2, 2}},
        {"60 fps", Regular(60, 5), {1, 1, 1, 1, 1}},
        // Every frame of a clip is drawn, so above 60 fps each takes one step.
        {"120 fps", Regular(120, 5), {1, 1, 1, 1, 1}},
        // Rounded to the nearest step: a jittered frame stays on its step (down would give
        // 1, 2, 1, 3).
        {"jittered 30 fps", {0.0, 0.0345, 0.0655, 0.1002}, {1, 2, 2, 2}},
        {"30 then 60 fps", Joined(Regular(30, 3), Regular(60, 3, 3 * third)), {1, 2, 2, 2, 1, 1}},
        {"30 then 24 fps",
         Joined(Regular(30, 3), Regular(24, 4, 3 * third)),
         {1, 2, 2, 2, 3, 2, 3}},
        // A gap of 0.5 s is stepped through before the frame after it.
        {"a gap", {0.0, third, 0.5 + third, 0.5 + 2 * third}, {1, 2, 30, 2}},
    };
    for (const Case& c : cases) {
        ebs::RenderPlan plan;
        plan.fps = 30;  // the clip's average, which frame times overrule
        plan.frameTimes = true;
        long done = 0;
        std::vector<long> steps;
        for (size_t i = 0; i < c.times.size(); ++i) {
            const long after = plan.StepsAfterAt(static_cast<int>(i) + 1, c.times[i], done);
            steps.push_back(after - done);
            done = after;
        }
        EXPECT_EQ(steps, c.steps) << c.name;
        // In all, the clock is at round(60 t) before each frame, in step with the sound, where
        // the clip is not faster than the effect's steps.
        EXPECT_EQ(done, std::max(long(c.times.size()), 1 + std::lround(60 * c.times.back())))
            << c.name;
    }
}

// A slice of a variable-rate run steps through the frames before it by their times, and its first
// frame then takes the whole run's steps.
TEST(FrameTiming, ASliceOfTimedFramesStepsAsTheWholeRun) {
    const std::vector<double> times = Joined(Joined(Regular(30, 5), Regular(24, 5, 5.0 / 30)),
                                             Regular(60, 5, 5.0 / 30 + 5.0 / 24));
    ebs::RenderPlan whole;
    whole.frameTimes = true;
    std::vector<long> wholeSteps = {0};
    for (size_t i = 0; i < times.size(); ++i)
        wholeSteps.push_back(whole.StepsAfterAt(int(i) + 1, times[i], wholeSteps.back()));
    for (int first = 2; first <= int(times.size()); ++first) {
        ebs::RenderPlan slice = whole;
        slice.sliced = true;
        slice.span = {first, 0};
        long done = 0;
        for (int frame = 1; frame < first; ++frame)
            done = slice.StepsAfterAt(frame, times[frame - 1], done);
        for (int frame = first; frame <= int(times.size()); ++frame) {
            done = slice.StepsAfterAt(frame, times[frame - 1], done);
            EXPECT_EQ(done, wholeSteps[frame]) << "slice from " << first << ", frame " << frame;
        }
    }
}

TEST(FrameTiming, EachTickShowsTheFrameDueAsFfmpegsFpsFilterDoes) {
    struct Case {
        const char* name;
        double fps, origin;
        std::vector<double> times;
        double end;
        std::vector<long> ticks;  // how many ticks each frame shows
        long repeated, dropped;
    };
    const Case cases[] = {
        {"the clip's own rate", 30, 0, Regular(30, 4), 4.0 / 30, {1, 1, 1, 1}, 0, 0},
        {"24 to 30", 30, 0, Regular(24, 8), 8.0 / 24, {1, 2, 1, 1, 1, 2, 1, 1}, 2, 0},
        {"60 to 30", 30, 0, Regular(60, 8), 8.0 / 60, {1, 0, 1, 0, 1, 0, 1, 0}, 0, 4},
        {"30 to 24", 24, 0, Regular(30, 8), 8.0 / 30, {1, 1, 0, 1, 1, 1, 1, 0}, 0, 2},
        {"25 to 60", 60, 0, Regular(25, 8), 8.0 / 25, {2, 3, 2, 3, 2, 2, 3, 2}, 11, 0},
        // The first frame fills the ticks before it; a grid from --start counts from there.
        {"first frame late", 30, 0, {0.1, 0.1 + 1.0 / 30}, 0.1 + 2.0 / 30, {4, 1}, 3, 0},
        {"from 1 s", 30, 1.0, Regular(30, 3, 1.0), 1.1, {1, 1, 1}, 0, 0},
        // The last frame before a gap is held through it.
        {"a gap", 30, 0, {0, 1.0 / 30, 10.0 / 30, 11.0 / 30}, 12.0 / 30, {1, 9, 1, 1}, 8, 0},
        {"one frame", 30, 0, {0.0}, 0.001, {1}, 0, 0},
        {"jittered 30 to 30", 30, 0, {0.0, 0.0345, 0.0655, 0.1002}, 0.1333, {1, 1, 1, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        ebs::FrameGrid grid(c.fps, c.origin);
        std::vector<long> ticks;
        for (size_t i = 0; i < c.times.size(); ++i) {
            const long shown = grid.Add(c.times[i]);
            if (i > 0) ticks.push_back(shown);
        }
        ticks.push_back(grid.End(c.end));
        EXPECT_EQ(ticks, c.ticks) << c.name;
        EXPECT_EQ(grid.Repeated(), c.repeated) << c.name;
        EXPECT_EQ(grid.Dropped(), c.dropped) << c.name;
        long total = 0;
        for (long t : c.ticks)
            total += t;
        EXPECT_EQ(grid.Ticks(), total) << c.name;
    }
}

TEST(FrameTiming, GapsInTheTimeLineAreFoundAndMeasured) {
    struct Case {
        const char* name;
        std::vector<double> times, durations;  // durations: empty for unknown
        double nominal;
        int count;
        double held, first, end;
    };
    const Case cases[] = {
        {"regular", Regular(30, 5), {}, 1.0 / 30, 0, 0.0, -1.0, 5.0 / 30},
        // Each frame's own duration says when the next is due: a rate change is no gap.
        {"30 then 24",
         Joined(Regular(30, 3), Regular(24, 3, 0.1)),
         {1.0 / 30, 1.0 / 30, 1.0 / 30, 1.0 / 24, 1.0 / 24, 1.0 / 24},
         1.0 / 30,
         0,
         0.0,
         -1.0,
         0.1 + 3.0 / 24},
        // Without durations, a frame lasts as the last interval did, and at least the clip's rate.
        {"jitter", {0.0, 0.0345, 0.0655, 0.1002}, {}, 1.0 / 30, 0, 0.0, -1.0, 0.1002 + 0.0347},
        {"30 then 24 at an average of 37.7",
         Joined(Regular(30, 3), Regular(24, 3, 0.1)),
         {},
         1.0 / 37.7,
         0,
         0.0,
         -1.0,
         0.1 + 3.0 / 24},
        {"half a second lost",
         {0.0, 0.04, 0.58, 0.62},
         {0.04, 0.04, 0.04, 0.04},
         0.04,
         1,
         0.5,
         0.08,
         0.66},
        {"three gaps", {0.0, 0.1, 0.2, 0.5}, {}, 0.05, 3, 0.05 + 0.05 + 0.25, 0.05, 0.55},
    };
    for (const Case& c : cases) {
        ebs::TimeGaps gaps(c.nominal);
        for (size_t i = 0; i < c.times.size(); ++i)
            gaps.Add(c.times[i], c.durations.empty() ? 0.0 : c.durations[i]);
        EXPECT_EQ(gaps.Count(), c.count) << c.name;
        EXPECT_NEAR(gaps.HeldSeconds(), c.held, 1e-9) << c.name;
        EXPECT_NEAR(gaps.First(), c.first, 1e-9) << c.name;
        EXPECT_NEAR(gaps.End(), c.end, 1e-9) << c.name;
    }
}

TEST(FrameTiming, VideoOutputsAtTheClipsRateKeepItsTimesAndOthersTakeOneRate) {
    struct Case {
        const char* name;
        std::string out;
        double fps;
        bool source;
        bool frameTimes;
        double planned;     // the rate for the summary (a variable one's average)
        std::string error;  // part of the refusal; empty: planned
    };
    const Case cases[] = {
        {"mp4", "a.mp4", 0, false, true, 35, ""},
        {"webm", "a.WEBM", 0, false, true, 35, ""},
        {"mov for editors", "a.mov", 0, false, false, 35, ""},
        {"mov at its times", "a.mov", 0, true, true, 35, ""},
        {"mp4 at a rate", "a.mp4", 30, false, false, 30, ""},
        {"png folder", "frames", 0, false, false, 35, ""},
        {"gif", "a.gif", 0, false, false, 25, ""},
        {"source to a folder", "frames", 0, true, false, 0, "only .mp4, .webm and .mov"},
        {"source to a gif", "a.gif", 0, true, false, 0, "PNG folders and GIFs take one rate"},
    };
    ebs::InputInfo clip;
    clip.kind = ebs::InputInfo::Kind::kVideo;
    clip.path = "in";
    clip.width = 320;
    clip.height = 180;
    clip.video.seconds = 2.0;
    clip.video.fps = 35.0;
    for (const Case& c : cases) {
        ebs::Options options;
        options.output = c.out;
        options.fps = c.fps;
        options.fpsSource = c.source;
        ebs::RenderPlan plan;
        std::string error;
        const bool planned = ebs::PlanRender(options, clip, false, &plan, &error);
        ASSERT_EQ(planned, c.error.empty()) << c.name << ": " << error;
        if (!planned) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            continue;
        }
        EXPECT_EQ(plan.frameTimes, c.frameTimes) << c.name;
        EXPECT_DOUBLE_EQ(plan.fps, c.planned) << c.name;
    }
    // --duration is a span of the clip's time, however many frames it holds; the sound is cut
    // to it, and where the picture ends.
    for (const char* out : {"a.mp4", "a.mov"}) {
        ebs::InputInfo sounding = clip;
        sounding.video.audioCodec = "aac";
        ebs::Options timed;
        timed.output = out;
        timed.input = "in";
        timed.duration = 1.5;
        ebs::RenderPlan plan;
        std::string error;
        ASSERT_TRUE(ebs::PlanRender(timed, sounding, false, &plan, &error)) << error;
        const bool own = plan.frameTimes;
        EXPECT_EQ(plan.frameLimit, own ? 0 : 53) << out;  // 1.5 s at 35 fps on a grid
        EXPECT_DOUBLE_EQ(plan.encode.audioSeconds, own ? 1.5 : 53 / 35.0) << out;
    }
    ebs::Options still;
    still.output = "a.mp4";
    still.fpsSource = true;
    ebs::InputInfo card;
    ebs::RenderPlan plan;
    std::string error;
    EXPECT_FALSE(ebs::PlanRender(still, card, false, &plan, &error));
    EXPECT_NE(error.find("--fps source needs a video input"), std::string::npos) << error;
}

}  // namespace
