// Slices of a run as tables: which frames --slice and --frames-from/--frames-to pick, what a
// sliced plan leaves to --join, and which sets of slice manifests fit together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_plan.h"
#include "slice_manifest.h"

namespace {

using Kind = ebs::InputInfo::Kind;

// Checks the chain that lets one run be rendered in parts: the command line gives slice options,
// SliceSpan turns them into a span of frames, PlanRender plans that span, and CheckSlices decides
// from the manifests whether the parts may be joined. The rule behind all of it is that joined
// slices equal the single run, so spans must neither leave gaps nor overlap, and the effect must
// stand at the same step in each frame. Frames count from 1 with both ends included, and a last
// frame of 0 means the end of a clip. Zeros in the options mean not given.
ebs::Options Sliced(int index, int count, int from = 0, int to = 0) {
    ebs::Options options;
    options.output = "frames";
    options.sliceIndex = index;
    options.sliceCount = count;
    options.framesFrom = from;
    options.framesTo = to;
    return options;
}

// Slice K of N goes from whole * (K - 1) / N + 1 to whole * K / N in whole numbers. For the second
// of three slices of 10 frames that is 10 / 3 + 1 = 4 to 20 / 3 = 6, and the third takes the
// remaining four.
TEST(Slices, SpansOfTheWholeRunAsAsked) {
    struct Case {
        const char* name;
        ebs::Options options;
        int whole;     // the whole run's frames; 0: a clip to its end
        int expected;  // its estimated length
        int first, last;
        std::string error;  // a part of the message; empty: the span is made
    };
    // A clip read to its end has only an estimated length. Its last slice is therefore left open,
    // so that frames beyond the estimate are not lost, and a --frames-from past the estimate is
    // let through, where a run of known length refuses it. With no estimate either there is
    // nothing to divide, and more slices than frames would leave some empty.
    const Case cases[] = {
        {"first of four", Sliced(1, 4), 100, 100, 1, 25, ""},
        {"last of four", Sliced(4, 4), 100, 100, 76, 100, ""},
        {"uneven: second of three", Sliced(2, 3), 10, 10, 4, 6, ""},
        {"uneven: third of three", Sliced(3, 3), 10, 10, 7, 10, ""},
        {"one slice is the run", Sliced(1, 1), 7, 7, 1, 7, ""},
        {"a clip's middle slice from its estimate", Sliced(2, 4), 0, 400, 101, 200, ""},
        {"a clip's last slice runs to its end", Sliced(4, 4), 0, 400, 301, 0, ""},
        {"frames from and to", Sliced(0, 0, 11, 20), 100, 100, 11, 20, ""},
        {"frames from to the end", Sliced(0, 0, 51), 100, 100, 51, 100, ""},
        {"frames to from the start", Sliced(0, 0, 0, 5), 100, 100, 1, 5, ""},
        {"a clip from a frame to its end", Sliced(0, 0, 30), 0, 90, 30, 0, ""},
        {"a clip's frames past its estimate", Sliced(0, 0, 200, 210), 0, 90, 200, 210, ""},
        {"more slices than frames", Sliced(1, 8), 5, 5, 0, 0, "make fewer slices"},
        {"a clip of unknown length", Sliced(1, 2), 0, 0, 0, 0, "give --frames or --duration"},
        {"from past the run", Sliced(0, 0, 101), 100, 100, 0, 0, "--frames-from 101 is past"},
        {"to past the run", Sliced(0, 0, 1, 101), 100, 100, 0, 0, "--frames-to 101 is past"},
    };
    for (const Case& c : cases) {
        ebs::FrameSpan span;
        std::string error;
        const bool made = ebs::SliceSpan(c.options, c.whole, c.expected, &span, &error);
        // Refused rows stop here, because no span was made that could be compared.
        if (!c.error.empty()) {
            EXPECT_FALSE(made) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
            continue;
        }
        ASSERT_TRUE(made) << c.name << ": " << error;
        EXPECT_EQ(span.first, c.first) << c.name;
        EXPECT_EQ(span.last, c.last) << c.name;
    }
}

// Walks the slices in order and asks that each begins right after the one before. Seven frames in
// three slices give 1 to 2, 3 to 4 and 5 to 7. The count stays at or below the number of frames,
// since more slices are refused.
TEST(Slices, AnyCountOfSlicesCoversTheRunExactlyOnce) {
    for (int whole : {1, 7, 60, 101, 432000}) {
        for (int count = 1; count <= 9 && count <= whole; ++count) {
            // The first frame not yet covered. A slice starting later would leave a gap, one
            // starting earlier would render a frame twice.
            int next = 1;
            for (int index = 1; index <= count; ++index) {
                ebs::FrameSpan span;
                std::string error;
                ASSERT_TRUE(ebs::SliceSpan(Sliced(index, count), whole, whole, &span, &error));
                EXPECT_EQ(span.first, next) << index << "/" << count << " of " << whole;
                EXPECT_GE(span.last, span.first) << index << "/" << count << " of " << whole;
                next = span.last + 1;
            }
            // The last slice must end on the run's last frame, so that the remainder of the
            // division is not dropped.
            EXPECT_EQ(next, whole + 1) << count << " slices of " << whole;
        }
    }
}

// Sets no rate, so the plan falls back to 60 fps: the 4 s clip below counts as 240 frames.
ebs::InputInfo Clip(double seconds, const std::string& audio) {
    ebs::InputInfo input;
    input.kind = Kind::kVideo;
    input.path = "in.mp4";
    input.width = 64;
    input.height = 64;
    input.video.seconds = seconds;
    input.video.audioCodec = audio;
    return input;
}

// The second quarter of 240 frames is 61 to 120. Sound is planned for the whole run and kept apart
// in wholeAudio, because pieces of sound cut at slice borders would not add up to the one track;
// the join adds it once.
TEST(Slices, ASlicedPlanRendersItsSpanAndLeavesTheSoundToTheJoin) {
    ebs::Options options = Sliced(2, 4);
    options.input = "in.mp4";
    options.output = "part.mp4";
    ebs::RenderPlan plan;
    std::string error;
    ASSERT_TRUE(ebs::PlanRender(options, Clip(4.0, "aac"), false, &plan, &error)) << error;
    EXPECT_TRUE(plan.sliced);
    EXPECT_EQ(plan.span.first, 61);
    EXPECT_EQ(plan.span.last, 120);
    EXPECT_EQ(plan.SpanFrames(), 60);
    // The estimate is for this slice, not for the run's 240 frames.
    EXPECT_EQ(plan.expectedFrames, 60);
    EXPECT_EQ(plan.frameLimit, 0) << "the whole run still reads the clip to its end";
    EXPECT_TRUE(plan.encode.audioFrom.empty()) << "a slice carries no sound of its own";
    EXPECT_EQ(plan.wholeAudio.audioFrom, "in.mp4");
    EXPECT_DOUBLE_EQ(plan.wholeAudio.audioSeconds, 4.0);
    // A slice that ends where it should is no clip cut short, one that ends before it is.
    EXPECT_EQ(plan.Shortfall(120), "");
    // The number is a frame of the whole run, not a count within the slice: 120 is the end of the
    // span, although the slice holds 60 frames.
    EXPECT_FALSE(plan.EndedEarly(120));
    EXPECT_TRUE(plan.EndedEarly(100));

    // Plans the same job unsliced into the plan used before, so the span and the sliced mark must
    // be set anew and the sound must return to the output itself.
    ebs::Options whole = options;
    whole.sliceIndex = whole.sliceCount = 0;
    ASSERT_TRUE(ebs::PlanRender(whole, Clip(4.0, "aac"), false, &plan, &error)) << error;
    EXPECT_FALSE(plan.sliced);
    EXPECT_EQ(plan.span.first, 1);
    EXPECT_EQ(plan.span.last, 0);
    EXPECT_EQ(plan.encode.audioFrom, "in.mp4");
}

// These fail in PlanRender, before anything is rendered. A contact sheet needs frames from the
// whole run, which one slice does not have.
TEST(Slices, WhatCannotBeSlicedIsRefused) {
    struct Case {
        const char* name;
        std::string out;
        std::string sheet;
        std::string error;
    };
    const Case cases[] = {
        {"a GIF", "a.gif", "", "a GIF cannot be sliced"},
        {"no output", "", "", "a slice needs --out"},
        {"a contact sheet", "part.mp4", "sheet.png", "--contact-sheet samples the whole run"},
    };
    for (const Case& c : cases) {
        ebs::Options options = Sliced(1, 2);
        options.output = c.out;
        options.contactSheet = c.sheet;
        ebs::RenderPlan plan;
        std::string error;
        EXPECT_FALSE(ebs::PlanRender(options, Clip(2.0, ""), false, &plan, &error)) << c.name;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
}

// A manifest as one slice of a common run would carry it. Slices made here agree in everything but
// output name and frames, so a row that changes one field shows that this field alone is noticed.
ebs::SliceManifest Slice(const std::string& output, int first, int last, int whole = 100) {
    ebs::SliceManifest slice;
    slice.output = output;
    slice.program = "2.0+gabc";
    slice.plugin = "ZAN EBS Alert (VQ37) 2.0";
    slice.gl = "llvmpipe, 4.5 Mesa";
    // The rows below change entries by position: settings[1] is --fps, encoder[1] the thread count
    // and encoder[2] the library. Reordering these lists would make them test something else.
    slice.settings = {{"--size", "64x64"}, {"--fps", "60"}, {"--param Speed", "0.3"}};
    slice.wholeFrames = whole;
    slice.first = first;
    slice.last = last;
    // With whole at 0, a clip read to its end, the last frame cannot tell whether the end was
    // reached; such a row has to set the mark itself.
    slice.toTheEnd = whole > 0 ? last == whole : false;
    slice.fps = 60.0;
    slice.encoder = {{"name", "libx264"}, {"-threads", "8"}, {"library", "x264 core 164"}};
    return slice;
}

// Takes the manifest by value, so the change is made to a copy that can stand directly in a table
// row.
template <typename Change>
ebs::SliceManifest Changed(ebs::SliceManifest slice, Change change) {
    change(&slice);
    return slice;
}

// Slices fit when they cover the run without gap or overlap and were made under the same
// conditions. A different renderer, build, setting or encoder thread count can change the picture
// or the encoded stream, so the join refuses such a mix and names the first difference it finds.
TEST(Slices, TheJoinTakesSlicesThatFitAndNamesWhatDoesNot) {
    struct Case {
        const char* name;
        std::vector<ebs::SliceManifest> slices;
        std::string error;  // a part of the message; empty: they fit
    };
    const auto clipEnd = [](ebs::SliceManifest* s) { s->toTheEnd = true; };
    // The open clip has no known length, so its end is proved by the mark on the last slice:
    // frames 51 to 97 complete it, while frames 1 to 50 alone do not. The same slice given twice
    // has its own message, apart from a partial overlap such as 1 to 60 with 51 to 100. Manifests
    // without any encoder agree with each other, but not with one that has it.
    const Case cases[] = {
        {"in order", {Slice("a", 1, 50), Slice("b", 51, 100)}, ""},
        {"in any order", {Slice("c", 61, 100), Slice("a", 1, 30), Slice("b", 31, 60)}, ""},
        {"a clip's last slice to its end",
         {Slice("a", 1, 50, 0), Changed(Slice("b", 51, 97, 0), clipEnd)},
         ""},
        {"a middle slice missing",
         {Slice("a", 1, 30), Slice("c", 61, 100)},
         "frames 31 to 60 are missing"},
        {"one frame missing", {Slice("a", 1, 30), Slice("c", 32, 100)}, "frame 31 is missing"},
        {"the first slice missing", {Slice("b", 51, 100)}, "frames 1 to 50 are missing"},
        {"the last slice missing", {Slice("a", 1, 50)}, "frames 51 to 100 are missing"},
        {"a clip without its last slice",
         {Slice("a", 1, 50, 0)},
         "no slice given runs to the end of the clip"},
        {"overlapping", {Slice("a", 1, 60), Slice("b", 51, 100)}, "\"a\" and \"b\" overlap"},
        {"the same slice twice",
         {Slice("a", 1, 50), Slice("a", 1, 50), Slice("b", 51, 100)},
         "both hold frames 1 to 50"},
        {"another setting",
         {Slice("a", 1, 50), Changed(Slice("b", 51, 100),
                                     [](ebs::SliceManifest* s) { s->settings[1].second = "30"; })},
         "differ in --fps: \"60\" and \"30\""},
        {"another plug-in",
         {Slice("a", 1, 50),
          Changed(Slice("b", 51, 100), [](ebs::SliceManifest* s) { s->plugin += "1"; })},
         "differ in the plug-in"},
        {"another GL renderer",
         {Slice("a", 1, 50),
          Changed(Slice("b", 51, 100), [](ebs::SliceManifest* s) { s->gl = "radeonsi"; })},
         "differ in the GL renderer"},
        {"another build",
         {Slice("a", 1, 50),
          Changed(Slice("b", 51, 100), [](ebs::SliceManifest* s) { s->program = "2.1"; })},
         "differ in the ebs-render version"},
        {"another run's length",
         {Slice("a", 1, 50), Slice("b", 51, 120, 120)},
         "whole run's frames"},
        {"another count of encoder threads",
         {Slice("a", 1, 50),
          Changed(Slice("b", 51, 100), [](ebs::SliceManifest* s) { s->encoder[1].second = "4"; })},
         "\"a\" and \"b\" were encoded differently, so joined they would not be what one run "
         "makes; they differ in the encoder's -threads: \"8\" and \"4\""},
        {"another encoder library",
         {Slice("a", 1, 50),
          Changed(Slice("b", 51, 100),
                  [](ebs::SliceManifest* s) { s->encoder[2].second = "x264 core 165"; })},
         "the encoder's library: \"x264 core 164\" and \"x264 core 165\""},
        {"an encoder against none recorded",
         {Changed(Slice("a", 1, 50), [](ebs::SliceManifest* s) { s->encoder.clear(); }),
          Slice("b", 51, 100)},
         "were encoded differently"},
        {"PNG folders, which record no encoder",
         {Changed(Slice("a", 1, 50), [](ebs::SliceManifest* s) { s->encoder.clear(); }),
          Changed(Slice("b", 51, 100), [](ebs::SliceManifest* s) { s->encoder.clear(); })},
         ""},
    };
    for (const Case& c : cases) {
        // CheckSlices puts the slices in order in place, so it works on a copy of the constant
        // row.
        std::vector<ebs::SliceManifest> slices = c.slices;
        std::string error;
        const bool fit = ebs::CheckSlices(&slices, &error);
        if (c.error.empty()) {
            EXPECT_TRUE(fit) << c.name << ": " << error;
            // Strictly rising first frames show that the list came back in joining order, also for
            // the row given as c, a, b.
            for (size_t i = 1; i < slices.size(); ++i)
                EXPECT_LT(slices[i - 1].first, slices[i].first) << c.name;
        } else {
            EXPECT_FALSE(fit) << c.name;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
        }
    }
}

// Writes a manifest, reads it back, then edits the text to see which departures are accepted. A
// missing encoder or length is allowed, a value of the wrong type is not.
TEST(Slices, AManifestReadsBackAsWrittenAndOtherTextIsRefused) {
    ebs::SliceManifest written = Slice("a", 31, 60);
    // This rate and the 10/3 s of sound have no short decimal form. They are compared exactly
    // below, so the text must carry enough digits to give back the same double.
    written.fps = 30000.0 / 1001.0;
    written.seconds = 1.033367;
    written.audio.audioFrom = "in.mp4";
    written.audio.audioCodec = "aac";
    written.audio.audioStart = 1.5;
    written.audio.audioSeconds = 10.0 / 3.0;
    // One object takes all the parses that follow, which also shows whether a parse clears what
    // the one before left in it.
    ebs::SliceManifest read;
    std::string error;
    ASSERT_TRUE(ebs::ParseManifest(ebs::ManifestText(written), &read, &error)) << error;
    EXPECT_EQ(read.program, written.program);
    EXPECT_EQ(read.plugin, written.plugin);
    EXPECT_EQ(read.gl, written.gl);
    EXPECT_EQ(read.settings, written.settings);
    EXPECT_EQ(read.first, 31);
    EXPECT_EQ(read.last, 60);
    EXPECT_EQ(read.wholeFrames, 100);
    EXPECT_EQ(read.fps, written.fps);
    EXPECT_EQ(read.seconds, written.seconds);
    EXPECT_EQ(read.audio.audioFrom, "in.mp4");
    EXPECT_EQ(read.audio.audioSeconds, written.audio.audioSeconds);
    EXPECT_EQ(read.encoder, written.encoder);
    // A PNG folder's records no encoder, nor does an older ebs-render's, which lacks the entry.
    std::string folder =
        ebs::ManifestText(Changed(written, [](ebs::SliceManifest* s) { s->encoder.clear(); }));
    ASSERT_TRUE(ebs::ParseManifest(folder, &read, &error)) << error;
    EXPECT_TRUE(read.encoder.empty());
    // Taking out the entry together with its leading comma leaves valid JSON that simply lacks the
    // key.
    const std::string entry = ",\n  \"encoder\": null";
    ASSERT_NE(folder.find(entry), std::string::npos) << folder;
    const std::string old = folder.erase(folder.find(entry), entry.size());
    // Fills the encoder again first. Without this step the list would already be empty, and the
    // next check would pass even if a parse left old values standing.
    ASSERT_TRUE(ebs::ParseManifest(ebs::ManifestText(written), &read, &error)) << error;
    ASSERT_TRUE(ebs::ParseManifest(old, &read, &error)) << error << "\n" << old;
    EXPECT_TRUE(read.encoder.empty()) << "the encoder of the manifest read before";
    std::string untimed = ebs::ManifestText(written);
    // Renames the key by replacing its nine characters, quotes included, so the length is missing
    // and an unknown key stands in its place. Searching with the value as well makes sure that
    // this entry is the one found.
    untimed.replace(untimed.find("\"seconds\": 1.033367"), 9, "\"length\"");
    ASSERT_TRUE(ebs::ParseManifest(untimed, &read, &error)) << error << "\n" << untimed;
    EXPECT_EQ(read.seconds, 0.0) << "no length: its frames over fps";
    std::string damaged = ebs::ManifestText(written);
    // Drops the quotes around the thread count. Encoder values are text, so a bare number marks
    // the manifest as damaged.
    damaged.replace(damaged.find("\"8\""), 3, "8");
    EXPECT_FALSE(ebs::ParseManifest(damaged, &read, &error)) << "a thread count as a number";
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_EQ(ebs::ManifestName("parts/a.mp4"), "parts/a.mp4.slice.json");
    // The closing slash is dropped first, so the manifest lies beside the folder and not inside it
    // among the frames.
    EXPECT_EQ(ebs::ManifestName("parts/frames/"), "parts/frames.slice.json");

    // Text that is no manifest, a format number other than the one known, and a known format with
    // a wrong type each get their own message, so a newer file is not called damaged.
    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"", "is not a slice manifest"},
        {"{\"Speed\": 0.3}", "is not a slice manifest"},
        {"{\"ebs-render slice\": 2}", "another ebs-render's format"},
        {"{\"ebs-render slice\": 1, \"program\": 3}", "damaged"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(ebs::ParseManifest(r.text, &read, &error)) << r.text;
        EXPECT_NE(error.find(r.error), std::string::npos) << r.text << ": " << error;
    }
}

}  // namespace

namespace {

// Puts a program name in front, as the first argument of a real command line is not an option. The
// pointers lead into the strings of args, so the insertion has to come before the loop: it could
// move the strings and leave the pointers dangling.
bool Parse(std::vector<std::string> args, ebs::Options* options, std::string* error) {
    args.insert(args.begin(), "ebs-render");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    return ebs::ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Free arguments change their meaning with --join: they are then the slices to put together, in
// the order given, and no input is set. Without it, a second free argument is refused.
TEST(Slices, TheCommandLineTakesSlicesAndJoins) {
    ebs::Options options;
    std::string error;
    ASSERT_TRUE(Parse({"in.mp4", "--slice", "2/4", "--out", "p.mp4"}, &options, &error)) << error;
    EXPECT_EQ(options.input, "in.mp4");
    EXPECT_EQ(options.sliceIndex, 2);
    EXPECT_EQ(options.sliceCount, 4);
    EXPECT_TRUE(ebs::IsSlice(options));

    // Parsing writes into the options it is given, so they are emptied first; otherwise the slice
    // and input from above would still be there.
    options = {};
    ASSERT_TRUE(Parse({"--join", "all.mp4", "a.mp4", "b.mp4"}, &options, &error)) << error;
    EXPECT_EQ(options.join, "all.mp4");
    EXPECT_EQ(options.slices, (std::vector<std::string>{"a.mp4", "b.mp4"}));
    EXPECT_TRUE(options.input.empty());

    // In K/N, K runs from 1 to N, so 0/4 and 5/4 both fail. --slice and a frame range are two ways
    // to name the same span and exclude each other.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } refused[] = {
        {{"--slice", "5/4"}, "--slice takes K/N"},
        {{"--slice", "0/4"}, "--slice takes K/N"},
        {{"--slice", "2"}, "--slice takes K/N"},
        {{"--frames-from", "0"}, "--frames-from takes a frame number"},
        {{"--frames-from", "5", "--frames-to", "3"}, "--frames-to 3 is before --frames-from 5"},
        {{"--slice", "1/2", "--frames-from", "3"}, "not both"},
        {{"--join", "all.mp4"}, "--join needs the slices"},
        {{"a.mp4", "b.mp4"}, "more than one input"},
    };
    for (const auto& r : refused) {
        // Starts each row clean: a --frames-from left by one row could get the next refused for
        // the wrong reason.
        options = {};
        EXPECT_FALSE(Parse(r.args, &options, &error)) << r.args[0];
        EXPECT_NE(error.find(r.error), std::string::npos) << r.args[0] << ": " << error;
    }
}

}  // namespace

namespace {

// The steps a slice takes reach the whole run's at each of its frames, and its first frame is
// drawn (at least one step), also where the whole run shows the frame before it again.
TEST(Slices, ASliceStepsTheEffectAsTheWholeRunAndDrawsItsFirstFrame) {
    // The rates cover several steps to a frame, exactly one, and more frames than steps. The plans
    // are filled by hand, which reaches every mix of the two flags without an input that would
    // lead to it.
    for (double fps : {24.0, 60.0, 144.0}) {
        for (bool repeats : {false, true}) {
            for (bool stepPerFrame : {false, true}) {
                ebs::RenderPlan whole;
                whole.fps = fps;
                whole.repeatsAllowed = repeats;
                whole.stepPerFrame = stepPerFrame;
                // The leading 0 makes steps[n] the total after frame n, in line with frame numbers
                // that start at 1.
                std::vector<long> steps = {0};
                for (int frame = 1; frame <= 60; ++frame)
                    steps.push_back(whole.StepsAfter(frame, steps.back()));
                // Starts at 2, as a slice from frame 1 is the run itself. The latest slice begins
                // at 40 and is followed to frame 60, the last one recorded above.
                for (int first = 2; first <= 40; ++first) {
                    ebs::RenderPlan slice = whole;
                    slice.span = {first, 0};
                    const std::string name = std::to_string(fps) + " fps, repeats " +
                                             std::to_string(repeats) + ", from " +
                                             std::to_string(first);
                    // May be less than the whole run's total. At 144 fps with repeats the run has
                    // done one step after frame 2 and still one after frame 3; a slice from frame
                    // 3 must draw that frame, so it has to begin at 0 steps and take the one
                    // itself.
                    long done = slice.StepsBeforeSpan();
                    EXPECT_LE(done, steps[first - 1]) << name;
                    const long before = done;
                    for (int frame = first; frame <= first + 20; ++frame) {
                        done = slice.StepsAfter(frame, done);
                        EXPECT_EQ(done, steps[frame]) << name << ", frame " << frame;
                        // The demand for a new step holds for the first frame alone, since the
                        // slice has no earlier picture to show again. Later frames may repeat, as
                        // they do in the whole run.
                        if (frame == first) {
                            EXPECT_GT(done, before) << name;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
