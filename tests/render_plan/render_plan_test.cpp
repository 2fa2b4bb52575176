// RenderPlan as a table: the options and what the input is, and what will be rendered.
#include "render_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Kind = ebs::InputInfo::Kind;

// Feeds hand-made options and input descriptions to PlanRender and compares the resulting
// RenderPlan, or its refusal, with the rows of a table. The helpers below fill an InputInfo
// directly, so a row can describe a clip that is not on disk. PlanRender has to succeed before
// StepsAfter, Shortfall or Damage is asked, since those answer from the plan it filled. Every row
// gets fresh options, plan and error text, so nothing carries over from one row to the next.
// Messages and notes are matched by a telling part, which leaves the rest of their wording free.
ebs::InputInfo Input(Kind kind, uint32_t width, uint32_t height, double seconds = 0.0,
                     const std::string& audio = "") {
    ebs::InputInfo input;
    input.kind = kind;
    // The card has no file, so its path stays empty. Every other kind is called "in", the name
    // that the refusals further down quote.
    input.path = kind == Kind::kTestCard ? "" : "in";
    input.width = width;
    input.height = height;
    // The clip's own rate is not set here. A clip built this way therefore has no rate to follow,
    // and the tables expect it to be planned at 60 fps.
    input.video.seconds = seconds;
    input.video.audioCodec = audio;
    return input;
}

// Carries the card's built-in size, which the first row of the size table expects to come out as
// 1280x720.
ebs::InputInfo Card() {
    return Input(Kind::kTestCard, ebs::kTestCardWidth, ebs::kTestCardHeight);
}

// A substring search, true at the first note that holds the part. An empty part would match any
// note at all, so rows that expect no note must test for that in another way.
bool Mentions(const std::vector<std::string>& notes, const std::string& part) {
    for (const std::string& note : notes)
        if (note.find(part) != std::string::npos) return true;
    return false;
}

// The size is --size if given, else the input's. A GIF without --size is brought down to 640 wide
// in proportion, so 1000x500 gives 640x320. Video files need even sides and round down, 1001x501
// to 1000x500, except that a side of 1 goes up to 2 because 0 is no size. PNG folders keep odd
// sides.
TEST(RenderPlan, SizeFollowsSizeElseTheInputWithGifAndEvenSideRules) {
    struct Case {
        const char* name;
        ebs::InputInfo input;
        std::string out;
        uint32_t width, height;  // --size; 0: none
        // Width, then height.
        uint32_t planned[2];
        std::string note;  // a note the plan must carry; empty: no note about the size
    };
    const Case cases[] = {
        {"card", Card(), "frames", 0, 0, {1280, 720}, ""},
        {"image own size", Input(Kind::kImage, 333, 222), "frames", 0, 0, {333, 222}, ""},
        {"size wins", Input(Kind::kImage, 333, 222), "frames", 64, 48, {64, 48}, ""},
        {"wide gif", Input(Kind::kImage, 1000, 500), "a.gif", 0, 0, {640, 320}, "640 wide"},
        {"gif with size", Input(Kind::kImage, 1000, 500), "a.gif", 800, 400, {800, 400}, ""},
        {"odd mp4", Input(Kind::kVideo, 1001, 501, 2.0), "a.mp4", 0, 0, {1000, 500}, "even"},
        {"odd mov size", Card(), "a.MOV", 321, 181, {320, 180}, "321x181 became 320x180"},
        {"one pixel webm", Card(), "a.webm", 1, 1, {2, 2}, "even"},
        {"odd png folder", Card(), "frames", 321, 181, {321, 181}, ""},
    };
    for (const Case& c : cases) {
        ebs::Options options;
        options.output = c.out;
        options.width = c.width;
        options.height = c.height;
        ebs::RenderPlan plan;
        std::string error;
        // An assertion rather than an expectation: the lines after it read the plan, which means
        // nothing after a refusal. The false says that no parameter ramps; the test of effect
        // steps varies it.
        ASSERT_TRUE(ebs::PlanRender(options, c.input, false, &plan, &error)) << c.name << error;
        EXPECT_EQ(plan.width, c.planned[0]) << c.name;
        EXPECT_EQ(plan.height, c.planned[1]) << c.name;
        // Size notes contain one of these two words, so their absence shows that the size was
        // taken without remark. Notes on other matters do not fail the row.
        if (c.note.empty()) {
            EXPECT_FALSE(Mentions(plan.notes, "became") || Mentions(plan.notes, " wide "))
                << c.name;
        } else {
            EXPECT_TRUE(Mentions(plan.notes, c.note)) << c.name;
        }
    }
}

// Covers how a rate and a length become a frame count. With --frames the count is taken as it is;
// with --duration it is seconds times rate, 1.5 s at 30 fps giving 45, and never less than one
// frame, as 0.001 s shows. The card defaults to 120 frames whatever the rate.
TEST(RenderPlan, FrameCountsRatesAndGifTicks) {
    struct Case {
        const char* name;
        ebs::InputInfo input;
        std::string out;
        // A 0 in any of these, or in frames, means the option was not given.
        double fps, start, duration;
        int frames;
        double plannedFps;
        // gifTicks is a GIF frame's delay in hundredths of a second, 0 for other outputs. A
        // frameLimit of 0 reads the clip to its end, and expected is then an estimate from its
        // declared length: 2 s from 0.5 s on at 60 fps gives 90.
        int gifTicks, frameLimit, expected;
    };
    const ebs::InputInfo clip = Input(Kind::kVideo, 320, 180, 2.0);
    // Works on a copy, so the rows that use the plain clip still have one without a rate of its
    // own.
    const auto rated = [&](double fps) {
        ebs::InputInfo input = clip;
        input.video.fps = fps;
        return input;
    };
    // Without --fps a clip keeps its own rate, unless that is beyond what --fps accepts: 90000
    // falls back to 60. GIF rates are bound to whole ticks: 30 fps would need 3.33, so it takes 3
    // and plays at 33.3, while 100 fps is held at 2 ticks, or 50. A GIF without --fps gets 25,
    // also from a 24 fps clip.
    const Case cases[] = {
        {"card default", Card(), "frames", 0, 0, 0, 0, 60, 0, 120, 120},
        {"card frames", Card(), "frames", 0, 0, 0, 7, 60, 0, 7, 7},
        {"card duration at 30", Card(), "frames", 30, 0, 1.5, 0, 30, 0, 45, 45},
        {"short duration is a frame", Card(), "frames", 0, 0, 0.001, 0, 60, 0, 1, 1},
        {"clip to its end", clip, "frames", 0, 0, 0, 0, 60, 0, 0, 120},
        {"clip from 0.5 s", clip, "frames", 0, 0.5, 0, 0, 60, 0, 0, 90},
        {"clip at 25", clip, "frames", 25, 0, 0, 0, 25, 0, 0, 50},
        {"clip frames", clip, "frames", 0, 0, 0, 10, 60, 0, 10, 10},
        {"clip at its own 24", rated(24), "frames", 0, 0, 0, 0, 24, 0, 0, 48},
        {"clip at its own 120", rated(120), "a.mp4", 0, 0, 0, 0, 120, 0, 0, 240},
        {"clip's rate beyond --fps's", rated(90000), "frames", 0, 0, 0, 0, 60, 0, 0, 120},
        {"--fps over the clip's", rated(24), "frames", 30, 0, 0, 0, 30, 0, 0, 60},
        {"gif from a clip", rated(24), "a.gif", 0, 0, 0, 0, 25, 4, 0, 50},
        {"gif default", Card(), "a.gif", 0, 0, 0, 0, 25, 4, 120, 120},
        {"gif 30 is 33.3", Card(), "a.gif", 30, 0, 0, 0, 100.0 / 3, 3, 120, 120},
        {"gif at most 50", Card(), "a.gif", 100, 0, 0, 0, 50, 2, 120, 120},
    };
    for (const Case& c : cases) {
        ebs::Options options;
        options.output = c.out;
        options.fps = c.fps;
        options.start = c.start;
        options.duration = c.duration;
        options.frames = c.frames;
        ebs::RenderPlan plan;
        std::string error;
        ASSERT_TRUE(ebs::PlanRender(options, c.input, false, &plan, &error)) << c.name << error;
        // Compared within a few units of the last place, since a rate such as 100/3 has no exact
        // binary value.
        EXPECT_DOUBLE_EQ(plan.fps, c.plannedFps) << c.name;
        EXPECT_EQ(plan.gifTicks, c.gifTicks) << c.name;
        EXPECT_EQ(plan.frameLimit, c.frameLimit) << c.name;
        EXPECT_EQ(plan.expectedFrames, c.expected) << c.name;
        // The span keeps the --duration asked for, not the length of the rounded frame count; it
        // is 0 when none was given.
        EXPECT_DOUBLE_EQ(plan.spanSeconds, c.duration) << c.name;
    }
    // A rate that a GIF cannot hold is changed, not refused, and a note has to tell the user which
    // rate was asked for.
    ebs::Options nearest;
    nearest.output = "a.gif";
    nearest.fps = 30;
    ebs::RenderPlan plan;
    std::string error;
    ASSERT_TRUE(ebs::PlanRender(nearest, Card(), false, &plan, &error));
    EXPECT_TRUE(Mentions(plan.notes, "the nearest a GIF can carry to 30")) << plan.notes[0];
}

// The effect advances 60 steps a second and the first frame takes one. The real-time rows follow 1
// + floor((n - 1) * 60 / fps): frame 4 at 25 fps is 7.2 steps on, so 8 are done. A still may show
// the same step twice, but a clip or a ramp changes with each frame and so takes at least one
// step, which at 120 fps runs the effect at double speed.
TEST(RenderPlan, EffectStepsFollowRealTimeUnlessAskedOtherwise) {
    struct Case {
        const char* name;
        Kind kind;
        double fps;
        bool ramps, stepPerFrame;
        std::vector<long> steps;  // the effect steps done after output frames 1, 2, ...
        double speed;             // the effect's against real time
    };
    const Case cases[] = {
        {"60 fps", Kind::kImage, 60, false, false, {1, 2, 3, 4, 5, 6}, 1},
        {"30 fps: two a frame", Kind::kTestCard, 30, false, false, {1, 3, 5, 7, 9, 11}, 1},
        {"25 fps", Kind::kImage, 25, false, false, {1, 3, 5, 8, 10, 13}, 1},
        {"120 fps still repeats", Kind::kImage, 120, false, false, {1, 1, 2, 2, 3, 3}, 1},
        {"120 fps video runs fast", Kind::kVideo, 120, false, false, {1, 2, 3, 4, 5, 6}, 2},
        {"120 fps ramp runs fast", Kind::kImage, 120, true, false, {1, 2, 3, 4, 5, 6}, 2},
        {"step per frame at 30", Kind::kImage, 30, false, true, {1, 2, 3, 4, 5, 6}, 0.5},
        {"step per frame at 120", Kind::kImage, 120, false, true, {1, 2, 3, 4, 5, 6}, 2},
    };
    for (const Case& c : cases) {
        ebs::Options options;
        options.fps = c.fps;
        options.stepPerFrame = c.stepPerFrame;
        options.output = "frames";
        ebs::RenderPlan plan;
        std::string error;
        ASSERT_TRUE(ebs::PlanRender(options, Input(c.kind, 64, 64, 1.0), c.ramps, &plan, &error))
            << c.name << error;
        // StepsAfter is given the total so far and returns the new total, not the difference, so
        // the frames must be asked for in order from 1, starting at 0.
        long done = 0;
        std::vector<long> steps;
        for (int frame = 1; frame <= static_cast<int>(c.steps.size()); ++frame) {
            done = plan.StepsAfter(frame, done);
            steps.push_back(done);
        }
        EXPECT_EQ(steps, c.steps) << c.name;
        EXPECT_DOUBLE_EQ(plan.EffectSpeed(), c.speed) << c.name;
    }
}

// Sound is copied where the container takes its codec, re-encoded where it does not, and dropped
// for outputs that hold none. Its length is the shorter of picture and clip: 30 frames at 60 fps
// cut it to 0.5 s, while 300 frames, or 5 s, still leave the clip's 2 s.
TEST(RenderPlan, AudioGoesAlongOnlyWhereItCanAndSaysWhatBecameOfIt) {
    struct Case {
        const char* name;
        std::string out;
        bool noAudio;
        int frames;
        std::string audioFrom;  // empty: no audio in the output
        double audioSeconds;    // the sound is cut to the rendered picture
        std::string note;
    };
    const Case cases[] = {
        {"mp4 copies aac", "a.mp4", false, 0, "in", 2.0, "audio: copied (aac)"},
        {"mp4 cut to frames", "a.mp4", false, 30, "in", 0.5, "copied"},
        {"frames beyond the clip", "a.mp4", false, 300, "in", 2.0, "copied"},
        {"webm re-encodes", "a.webm", false, 0, "in", 2.0, "re-encoded (aac -> libopus)"},
        {"--no-audio", "a.mp4", true, 0, "", 0, "left out (--no-audio)"},
        {"gif", "a.gif", false, 0, "", 0, "not kept"},
        {"folder", "frames", false, 0, "", 0, "not kept"},
    };
    for (const Case& c : cases) {
        ebs::Options options;
        options.input = "in";
        options.output = c.out;
        options.noAudio = c.noAudio;
        options.frames = c.frames;
        ebs::RenderPlan plan;
        std::string error;
        ASSERT_TRUE(
            ebs::PlanRender(options, Input(Kind::kVideo, 64, 64, 2.0, "aac"), false, &plan, &error))
            << c.name << error;
        EXPECT_EQ(plan.encode.audioFrom, c.audioFrom) << c.name;
        EXPECT_DOUBLE_EQ(plan.encode.audioSeconds, c.audioSeconds) << c.name;
        // Rows that drop the sound need their note as well: it must not vanish silently.
        EXPECT_TRUE(Mentions(plan.notes, c.note)) << c.name;
    }
    // A clip without sound has nothing to report. Its 64x64 size is even too, so the notes must be
    // wholly empty.
    ebs::Options options;
    options.output = "a.mp4";
    ebs::RenderPlan plan;
    std::string error;
    ASSERT_TRUE(ebs::PlanRender(options, Input(Kind::kVideo, 64, 64, 2.0), false, &plan, &error));
    EXPECT_TRUE(plan.encode.audioFrom.empty());
    EXPECT_TRUE(plan.notes.empty());
}

// Each refusal has to name the option at fault or the limit passed, so that the user can correct
// the command.
TEST(RenderPlan, RefusesWhatCannotBeRenderedAsAsked) {
    struct Case {
        const char* name;
        ebs::InputInfo input;
        std::string out;
        uint32_t width, height;
        double start;
        // None given is -1, because 0 is itself within the range that .mp4 accepts.
        int crf;
        std::string message;
    };
    // The end of the clip is already out of reach: --start 2 on a 2 s clip leaves no frame. The
    // 8192 limit holds for each side, so 9000x100 fails by its width and 100x9000 by its height.
    const Case cases[] = {
        {"start on a still", Input(Kind::kImage, 64, 64), "frames", 0, 0, 1, -1,
         "--start needs a video input"},
        {"start on the card", Card(), "frames", 0, 0, 1, -1, "--start needs a video input"},
        {"start past the end", Input(Kind::kVideo, 64, 64, 2.0), "frames", 0, 0, 2, -1,
         "--start 2 is past the end of \"in\" (2 s)"},
        {"video too big", Input(Kind::kVideo, 9000, 100, 2.0), "frames", 0, 0, 0, -1,
         "the input \"in\" is 9000x100; give --size up to 8192x8192"},
        {"still too big", Input(Kind::kImage, 100, 9000), "frames", 0, 0, 0, -1,
         "is 100x9000; give --size"},
        {"crf on a folder", Card(), "frames", 0, 0, 0, 20, "--crf and --encoder-preset are for"},
        {"crf beyond x264", Card(), "a.mp4", 0, 0, 0, 60, "--crf for .mp4 is from 0 to 51"},
    };
    for (const Case& c : cases) {
        ebs::Options options;
        options.output = c.out;
        options.width = c.width;
        options.height = c.height;
        options.start = c.start;
        options.crf = c.crf;
        ebs::RenderPlan plan;
        std::string error;
        EXPECT_FALSE(ebs::PlanRender(options, c.input, false, &plan, &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace

namespace {

// Shortfall speaks when a clip ran out before the --frames asked for: 200 wanted, 120 there. A
// clip that stops before its own declared length is left to Damage, tested next, so half a clip
// without --frames says nothing here.
TEST(RenderPlan, ShortfallIsSaidWhenAWholeClipGivesLessThanAsked) {
    struct Case {
        const char* name;
        Kind kind;
        int frames;  // --frames; 0: none
        int delivered;
        std::string says;  // empty: nothing said
    };
    const Case cases[] = {
        {"whole clip", Kind::kVideo, 0, 120, ""},
        {"one frame short of the estimate", Kind::kVideo, 0, 119, ""},
        {"half the clip: damaged, not short", Kind::kVideo, 0, 60, ""},
        {"fewer than asked", Kind::kVideo, 200, 120, "after frame 120, before the 200 frames"},
        {"what was asked", Kind::kVideo, 50, 50, ""},
        {"a still", Kind::kImage, 0, 120, ""},
    };
    for (const Case& c : cases) {
        ebs::Options options;
        options.frames = c.frames;
        options.output = "frames";
        ebs::RenderPlan plan;
        std::string error;
        ASSERT_TRUE(ebs::PlanRender(options, Input(c.kind, 64, 64, 2.0), false, &plan, &error));
        // An empty string means there is nothing to tell the user.
        const std::string said = plan.Shortfall(c.delivered);
        if (c.says.empty()) {
            EXPECT_EQ(said, "") << c.name;
        } else {
            EXPECT_NE(said.find(c.says), std::string::npos) << c.name << ": " << said;
        }
    }
}

// A clip of 2 s at 60 fps declares 120 frames.
TEST(RenderPlan, DamageIsPlacedAndSaidFromWhatFfmpegReportedAndTheFramesThatCame) {
    ebs::DecodeDamage none;
    // The first corrupt frame lies later than the first error line, 0.5 s against 0.25 s, so the
    // rows using this show which one places the damage: the corrupt frame.
    ebs::DecodeDamage concealed;
    concealed.errors = 3;
    concealed.corruptFrames = 2;
    concealed.firstCorrupt = 0.5;
    concealed.firstError = 0.25;
    concealed.missingSeconds = 0.3;
    ebs::DecodeDamage errorsOnly;
    errorsOnly.errors = 1;
    errorsOnly.firstError = 1.25;
    errorsOnly.firstMessage = "Invalid data found";
    // An error with no known time, marked by -1, is placed at the last frame that came, here 1.5
    // s.
    ebs::DecodeDamage atTheEnd = errorsOnly;
    atTheEnd.firstError = -1.0;
    atTheEnd.lastFrame = 1.5;
    struct Case {
        const char* name;
        int frames;  // --frames; 0: none
        double start;
        ebs::DecodeDamage damage;
        int delivered;
        std::vector<std::string> says;  // empty: no damage
    };
    // Times are in the clip, so --start is added: 30 frames after --start 1 end at 1.50 s, 0.50 s
    // before the declared 2 s. With --frames 90 and 30 delivered, the loss is counted against the
    // 90, 60 frames or 1.00 s. One frame short of the estimate is no damage. Where a clip is cut
    // short, its end gives the place even if an error was reported at another time.
    const Case cases[] = {
        {"whole", 0, 0.0, none, 120, {}},
        {"one frame short of the estimate", 0, 0.0, none, 119, {}},
        {"fewer than asked, all it declares", 200, 0.0, none, 120, {}},
        {"cut short", 0, 0.0, none, 60, {"from 1.00 s", "ends 1.00 s before its declared length"}},
        {"cut short within the span asked",
         90,
         0.0,
         none,
         30,
         {"from 0.50 s", "ends 1.00 s before the 90 frames asked for"}},
        {"cut short after --start", 0, 1.0, none, 30, {"from 1.50 s", "ends 0.50 s before"}},
        {"flagged frames place it",
         0,
         0.0,
         concealed,
         120,
         {"from 0.50 s", "2 frames decoded with errors", "0.30 s missing between frames"}},
        {"flagged frames place it after --start", 0, 0.5, concealed, 90, {"from 1.00 s"}},
        {"an error line alone",
         0,
         0.0,
         errorsOnly,
         120,
         {"from 1.25 s", "the decoder reported \"Invalid data found\""}},
        {"an error after the last frame", 0, 0.0, atTheEnd, 120, {"from 1.50 s"}},
        {"an early error in a clip cut short is placed at its end",
         0,
         0.0,
         errorsOnly,
         30,
         {"from 0.50 s", "ends 1.50 s before"}},
    };
    for (const Case& c : cases) {
        // Puts the row's name on every failure below, so the single checks need not add it.
        SCOPED_TRACE(c.name);
        ebs::Options options;
        options.frames = c.frames;
        options.start = c.start;
        options.output = "frames";
        ebs::RenderPlan plan;
        std::string error;
        ASSERT_TRUE(
            ebs::PlanRender(options, Input(Kind::kVideo, 64, 64, 2.0), false, &plan, &error));
        // The name to print is passed in; the plan's own input is called "in", so the message
        // shows that the argument is used.
        const std::string said = plan.Damage(c.damage, c.delivered, "in.mkv");
        if (c.says.empty()) {
            EXPECT_EQ(said, "");
            continue;
        }
        // Searching backwards from position 0 can match nowhere but at the start, so this tests a
        // prefix.
        EXPECT_EQ(said.rfind("the input \"in.mkv\" is damaged from ", 0), 0u) << said;
        for (const std::string& part : c.says)
            EXPECT_NE(said.find(part), std::string::npos) << "\"" << part << "\" in " << said;
    }
}

}  // namespace
