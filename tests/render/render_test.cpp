// ebs-render through its real boundary: every test runs the built binary with arguments, reads
// back the files it wrote and checks its exit status and messages. The plug-in's preview image
// is read through our host library to have something independent to compare with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include "ffgl_host/ffgl_host.h"
#include "ffmpeg_stand_ins.h"
#include "plugin/parameter_layout.h"
#include "readme_options.h"
#include "spawned_child.h"
#include "zanebs_version.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kRenderer = EBS_RENDER_PATH;
// A build of the plug-in that loads but fails when it is instantiated. The table of bad
// invocations expects both the refusal and the shader compiler's complaint from it.
constexpr const char* kBrokenPlugin = ZANEBS_PLUGIN_DIR "/ZanEBS_BrokenProcessingShader.so";
// Small frames: llvmpipe is slow, and a debug build more so.
constexpr const char* kSmall = "320x180";
// These two repeat kSmall as numbers and must change together with it: the pixel loops and
// Box::Holds assume that a frame rendered at kSmall has exactly this size.
constexpr int kSmallWidth = 320;
constexpr int kSmallHeight = 180;
// At the default speed the headline shows from frame 4 to frame 44 of its first cycle.
constexpr int kHeadlineFrame = 8;
// The shell's convention of 128 plus the signal number, here SIGINT (2). The tests expect the same
// status after SIGTERM and SIGHUP, so it means "interrupted" and not which signal came.
constexpr int kExitInterrupted = 130;

// --- Running the binary ----------------------------------------------------------------------

struct Result {
    int status = -1;  // exit status, or -1 when killed by a signal
    long peakKb = 0;  // the run's largest resident set
    std::string out;
    std::string err;
};

using ebs_test::ReadFile;

// How a run is started beyond its arguments.
struct Launch {
    std::vector<std::string> env;  // NAME=value entries replaced or added
    std::string cwd;               // empty: the test's own
    long maxFileBytes = 0;         // RLIMIT_FSIZE for the run; 0: none
    // Spawn puts this in front of the arguments. A test that copies or installs the renderer
    // points it at that copy and leaves the rest of the launch alone.
    std::string program = kRenderer;
    int timeoutSeconds = 0;  // a run still going then is killed (status -1); 0: none
    std::string stdoutPath;  // where its standard output goes; empty: kept for Result::out
    bool ownGroup = false;   // a process group of its own, as a shell runs a job
};

// Under the sanitizers LeakSanitizer stops every thread of a run at its exit, and now and then
// its own tracer crashes doing so on a machine under load, which fails the run; it is the
// sanitizer runtime's flake with the driver's threads, not a finding. Such a run is made again,
// up to this many times in all; nothing else is.
constexpr int kRunsForATracerCrash = 3;
// Looked for anywhere in a run's standard error. Matching this text is the one condition on which
// RenderTest::Run repeats a run.
constexpr const char* kTracerCrash = "LeakSanitizer has encountered a fatal error";

// Callers pass the options alone, and the program is put first here. Both streams go to files and
// not to pipes, so a child that prints a lot cannot block on a full pipe while the test is waiting
// for it to end.
pid_t Spawn(std::vector<std::string> args, const Launch& launch, const fs::path& outFile,
            const fs::path& errFile) {
    args.insert(args.begin(), launch.program);
    ebs_test::ChildSetup setup;
    setup.env = launch.env;
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's shader-cache thread may still be writing when LeakSanitizer stops the world at
    // exit, and its tracer can crash on that thread: which run it hits moves with any change of
    // timing (the number of PNG writers, say). Without the cache no such thread runs.
    setup.env.insert(setup.env.begin(), "MESA_SHADER_CACHE_DISABLE=true");
#endif
    setup.out = outFile;
    setup.err = errFile;
    setup.cwd = launch.cwd;
    setup.maxFileBytes = launch.maxFileBytes;
    setup.ownGroup = launch.ownGroup;
    return ebs_test::Spawn(std::move(args), setup);
}

// The exit status (-1 when killed by a signal, or by us after timeoutSeconds) and the child's
// peak resident set in KB.
int Reap(pid_t pid, int timeoutSeconds = 0, long* peakKb = nullptr) {
    const int status = ebs_test::Wait(pid, timeoutSeconds, peakKb);
    if (status != ebs_test::kStillRunning) return status;
    // SIGKILL cannot be caught or ignored, so the wait that follows is sure to return, and it also
    // collects the child so that no zombie stays behind. The caller gets -1, just as for a run
    // that died of a signal by itself; a test that sets a timeout words its failure message for
    // that.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

// Pixels of a PNG, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    // Rows follow each other without padding, four bytes a pixel: in a picture 320 wide, (2, 1)
    // starts at byte (1 * 320 + 2) * 4 = 1288. The coordinates are not checked, so the picture
    // must have been loaded and the point must lie inside it.
    const uint8_t* At(int x, int y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

// Asking stb for four channels gives RGBA whatever the file holds, so all the comparisons can rely
// on one layout. A file that is missing or cannot be decoded gives an empty picture of 0 by 0, not
// a test failure: the caller has to look at the size or at rgba before it reads pixels.
Picture LoadPicture(const fs::path& path) {
    Picture picture;
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
    if (data == nullptr) return Picture{};
    picture.rgba.assign(data, data + size_t(picture.width) * picture.height * 4);
    stbi_image_free(data);
    return picture;
}

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ebs_render_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        logs_ = dir_ / ".logs";
        fs::create_directory(logs_);
        standIns_ = std::make_unique<ebs_test::FfmpegStandIns>(logs_ / "stand-ins");
    }
    void TearDown() override {
        EXPECT_EQ(standIns_->Started(), "") << "ebs-render started these";
        standIns_.reset();
        fs::remove_all(dir_);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    Result Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
        Launch launch;
        launch.env = env;
        return Run(args, launch);
    }
    // Starts the renderer, waits for it and reads back what it printed. A run whose standard error
    // shows the tracer crash is made again with the same arguments, in the folder as the crashed
    // run left it; the loop stops at the first run without it. If all the attempts crash, the last
    // one is returned as it is and the test fails on its status.
    Result Run(const std::vector<std::string>& args, const Launch& launch) {
        const fs::path out =
            launch.stdoutPath.empty() ? logs_ / "out" : fs::path(launch.stdoutPath);
        Result result;
        for (int attempt = 0; attempt < kRunsForATracerCrash; ++attempt) {
            const pid_t pid = Spawn(args, launch, out, logs_ / "err");
            result.status = Reap(pid, launch.timeoutSeconds, &result.peakKb);
            // With a path of the test's own there is nothing to read back. The one in use is
            // /dev/full, which yields zero bytes without end when read, so reading it here would
            // not finish.
            result.out = launch.stdoutPath.empty() ? ReadFile(out) : "";
            result.err = ReadFile(logs_ / "err");
            if (result.err.find(kTracerCrash) == std::string::npos) break;
        }
        return result;
    }

    // Renders frames 1..frames of the test card at the small size into a fresh folder and
    // answers the last one.
    Picture LastFrame(int frames, const std::vector<std::string>& params) {
        // The counter makes a new folder for each call within a test (run0, run1 and so on), so a
        // picture cannot be left over from an earlier render with other parameters.
        const fs::path out = Path("run" + std::to_string(runs_++));
        std::vector<std::string> args = {"--size", kSmall,      "--frames", std::to_string(frames),
                                         "--out",  out.string()};
        for (const std::string& p : params) {
            args.push_back("--param");
            args.push_back(p);
        }
        // A failed run is recorded here and the function still goes on; the frame is then missing
        // and the caller gets an empty picture. Tests that compare two results therefore check
        // that one of them is not empty, as two empty pictures would be equal.
        const Result result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", frames);
        return LoadPicture(out / name);
    }

    // Names in the test folder, without the logs.
    std::set<std::string> Entries() const {
        // Folders are listed as well as the files in them, with paths relative to the test's
        // folder: a run with one frame gives "out" and "out/frame_0001.png". A leftover temporary,
        // lock or empty folder thus shows up in any comparison of the whole set.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
            // fs::relative resolves symbolic links on the way, so a link inside the folder comes
            // out under the name of its target. The set then folds link and target into one entry.
            const std::string relative = fs::relative(entry.path(), dir_).string();
            if (relative.rfind(".logs", 0) != 0) names.insert(relative);
        }
        return names;
    }

    // ASSERT macros return from the function they stand in, which is why this returns nothing. A
    // failure ends this helper but not the test that called it, which then goes on without the
    // file.
    void WritePng(const std::string& name, const Picture& picture) const {
        ASSERT_NE(stbi_write_png(Path(name).c_str(), picture.width, picture.height, 4,
                                 picture.rgba.data(), picture.width * 4),
                  0);
    }

    fs::path dir_;
    fs::path logs_;
    std::unique_ptr<ebs_test::FfmpegStandIns> standIns_;
    // Numbers the output folders of one test. LastFrame and several local render helpers share it,
    // so their folders cannot collide.
    int runs_ = 0;
    // Standard error of the latest render made through a helper that hands back only a picture, so
    // that the test can still check the messages.
    std::string lastErr_;
};

// Both programs are needed: ffmpeg makes the input clips, and ffprobe reads back what the renderer
// wrote. Tests that depend on them skip, or drop just their video cases, when either is absent.
bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
           0;
}

// ebs-render's environment with the slow encoder in front of libavcodec, set as settings say.
// Under AddressSanitizer its runtime is then not the first library loaded, which it is told to
// accept.
std::vector<std::string> SlowEncoder(const std::vector<std::string>& settings) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = {
        std::string("LD_PRELOAD=") + SLOW_ENCODER_PATH,
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") +
            "verify_asan_link_order=0"};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

// A picture with something different in every row and column, so a flip, a mirror or an offset
// of one pixel shows.
Picture Pattern(int width, int height) {
    Picture p{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.rgba.data() + (size_t(y) * width + x) * 4;
            // Red rises from 0 to 255 across the width and green does the same down the height. At
            // a width of 100, x = 1 gives 2 and x = 99 gives 255. Both sides must be at least 2,
            // since the divisor is the side less one.
            px[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            px[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            // A chequerboard of 8 pixel squares, 20 or 220. Because blue is at least 20, no pixel
            // of the pattern is pure black, and that is how a test can tell the picture from a
            // letterbox bar.
            px[2] = static_cast<uint8_t>(((x / 8 + y / 8) % 2) * 200 + 20);
            px[3] = 255;
        }
    }
    return p;
}

// The largest single difference in any channel, alpha included. The loop runs over the first
// picture and indexes the second with the same number, so both must have the same size; callers
// check width and height first. An empty first picture gives 0, which would pass any tolerance.
int MaxChannelDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

bool SamePixel(const Picture& a, const Picture& b, int x, int y) {
    return std::equal(a.At(x, y), a.At(x, y) + 4, b.At(x, y));
}

// Packs red, green and blue into one number, so (1, 2, 3) becomes 0x010203, and counts the
// different ones. Alpha is left out. The tests use it to tell a real picture from a flat or nearly
// flat one.
size_t CountDistinctColours(const Picture& p) {
    std::set<uint32_t> colours;
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        colours.insert(uint32_t(p.rgba[i]) << 16 | uint32_t(p.rgba[i + 1]) << 8 | p.rgba[i + 2]);
    return colours.size();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// text to show in a failure: its first 2000 bytes, anything but printable ASCII as '?'.
std::string Shown(const std::string& text) {
    std::string shown = text.substr(0, 2000);
    for (char& c : shown)
        c = c >= 0x20 && c < 0x7f ? c : '?';
    return shown;
}

// What a shell command prints.
std::string Shell(const std::string& command) {
    // The command's exit status is dropped and a command that cannot start gives an empty text, so
    // a failure shows up as a mismatch in the caller's comparison. The final newline is kept,
    // which is why expected values are written like "prores\n".
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            text += buffer;
        pclose(pipe);
    }
    return text;
}

// True for exit status 0 alone. The redirection is appended to the text, so it covers the last
// command in it; callers pass a single command and use this to make their input files.
bool Quiet(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The picture turned a quarter clockwise, as a viewer shows a frame tagged 90 degrees.
Picture TurnedClockwise(const Picture& p) {
    // Width and height change places. The top left pixel of the result comes from the bottom left
    // of the source: for x = 0 and y = 0 the source is At(0, height - 1). Turning twice gives the
    // picture upside down, which the rotation test makes use of.
    Picture turned{p.height, p.width, std::vector<uint8_t>(p.rgba.size())};
    for (int y = 0; y < turned.height; ++y) {
        for (int x = 0; x < turned.width; ++x)
            std::copy_n(p.At(y, p.height - 1 - x), 4,
                        turned.rgba.data() + (size_t(y) * turned.width + x) * 4);
    }
    return turned;
}

// --- Frames of the test card -----------------------------------------------------------------

TEST_F(RenderTest, TestCardToPngFolderAndContactSheet) {
    const Result result = Run({"--size", kSmall, "--frames", "3", "--out", Path("out").string(),
                               "--contact-sheet", Path("sheet.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "3 frames of 320x180")) << result.err;

    // The complete list, not just the expected names: a temporary left beside a frame or the sheet
    // would fail here.
    EXPECT_EQ(Entries(), (std::set<std::string>{"out", "out/frame_0001.png", "out/frame_0002.png",
                                                "out/frame_0003.png", "sheet.png"}));
    std::vector<Picture> frames;
    for (const char* name : {"frame_0001.png", "frame_0002.png", "frame_0003.png"}) {
        frames.push_back(LoadPicture(Path("out") / name));
        EXPECT_EQ(frames.back().width, kSmallWidth) << name;
        EXPECT_EQ(frames.back().height, kSmallHeight) << name;
    }
    // The effect moves on by itself (static, strobe, crawl) while the card stands still.
    EXPECT_NE(frames[0].rgba, frames[1].rgba);
    EXPECT_NE(frames[1].rgba, frames[2].rgba);
    // Starts at byte 3 and steps by 4, so it visits alpha alone. The output has to be opaque
    // throughout.
    for (size_t i = 3; i < frames[0].rgba.size(); i += 4)
        ASSERT_EQ(frames[0].rgba[i], 255) << "alpha at byte " << i;

    const Picture sheet = LoadPicture(Path("sheet.png"));
    EXPECT_GT(sheet.width, kSmallWidth);  // more than one cell
    // A sheet that held nothing but its background would have very few colours; the card's
    // gradients bring in many more than this.
    EXPECT_GT(CountDistinctColours(sheet), 1000u);
}

// One frame to a .png name is that frame's picture, the file a PNG folder would hold.
TEST_F(RenderTest, OneFrameToAPngNameIsThatOnePicture) {
    const Result folder = Run({"--size", kSmall, "--frames", "1", "--out", Path("out").string()});
    ASSERT_EQ(folder.status, 0) << folder.err;
    const Result picture =
        Run({"--size", kSmall, "--frames", "1", "--out", Path("shot.png").string()});
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_TRUE(Contains(picture.err, "1 frames of 320x180")) << picture.err;
    EXPECT_EQ(Entries(), (std::set<std::string>{"out", "out/frame_0001.png", "shot.png"}));
    EXPECT_EQ(ReadFile(Path("shot.png")), ReadFile(Path("out/frame_0001.png")));
    const Picture shot = LoadPicture(Path("shot.png"));
    EXPECT_EQ(shot.width, kSmallWidth);
    EXPECT_EQ(shot.height, kSmallHeight);
}

TEST_F(RenderTest, IntensityZeroShowsTheStillTestCardAndTheDefaultsDoNot) {
    // With the effect at zero the first and the third frame must be equal to the last bit. The
    // third frame is then rendered with the defaults, so the comparison further down sets two
    // frames of the same card against each other, with and without the effect.
    const Picture card1 = LastFrame(1, {"Intensity=0"});
    const Picture card3 = LastFrame(3, {"Intensity=0"});
    const Picture effect = LastFrame(3, {});
    ASSERT_FALSE(card1.rgba.empty());
    EXPECT_EQ(card1.rgba, card3.rgba) << "nothing moves with the effect at zero";
    EXPECT_GT(CountDistinctColours(card1), 1000u) << "the card has gradients and a colour wheel";

    size_t changed = 0;
    for (int y = 0; y < kSmallHeight; ++y) {
        for (int x = 0; x < kSmallWidth; ++x)
            changed += !SamePixel(card1, effect, x, y);
    }
    // Nine tenths of 320 * 180 = 57600 pixels is 51840. The effect at its defaults covers the
    // whole frame, so nearly all pixels have to differ from the still card, not just those under
    // the banner and the texts.
    EXPECT_GT(changed, size_t(kSmallWidth * kSmallHeight * 9 / 10));
}

// The image goes up into a padded texture with its top row at the top; at Intensity 0 it must
// come back as it went in.
TEST_F(RenderTest, ImageInputComesBackUnchangedAtIntensityZero) {
    const Picture pattern = Pattern(100, 60);  // in a 128 x 64 texture
    // Written as PNG and as JPEG, so that both decoders' paths into the texture are covered. The
    // PNG is lossless and is compared with the pattern itself; the JPEG is compared with its own
    // decoded pixels.
    WritePng("in.png", pattern);
    ASSERT_NE(stbi_write_jpg(Path("in.jpg").c_str(), pattern.width, pattern.height, 4,
                             pattern.rgba.data(), 95),
              0);
    // The renderer decodes JPEG with the same stb code, so its pixels are the reference.
    const Picture jpeg = LoadPicture(Path("in.jpg"));

    struct Case {
        const char* input;
        const Picture* expected;
    };
    for (const Case& c : {Case{"in.png", &pattern}, Case{"in.jpg", &jpeg}}) {
        SCOPED_TRACE(c.input);
        // The address of the expected picture tells the two cases apart, and each gets its own
        // output folder.
        const fs::path out = Path(std::string("out_") + (c.expected == &jpeg ? "jpeg" : "png"));
        const Result result =
            Run({Path(c.input).string(), "--frames", "2", "--param", "Intensity=0", "--out", out});
        ASSERT_EQ(result.status, 0) << result.err;
        // Two frames are checked because the input is a still: it has to be there unchanged for
        // the second frame too. A difference of one level is allowed for rounding on the way
        // through the GPU.
        for (const char* name : {"frame_0001.png", "frame_0002.png"}) {
            const Picture frame = LoadPicture(out / name);
            ASSERT_EQ(frame.width, c.expected->width);
            ASSERT_EQ(frame.height, c.expected->height);
            EXPECT_LE(MaxChannelDifference(frame, *c.expected), 1) << name;
        }
    }
}

TEST_F(RenderTest, OutputSizeFollowsTheInputOrSize) {
    WritePng("in.png", Pattern(100, 60));
    struct Case {
        std::vector<std::string> args;
        int width, height;
    };
    // The order of precedence, one case for each step: neither input nor size gives 1280x720,
    // --size replaces that, an input brings its own size, and --size wins over the input.
    const std::vector<Case> cases = {
        {{}, 1280, 720},
        {{"--size", "200x100"}, 200, 100},
        {{Path("in.png").string()}, 100, 60},
        {{Path("in.png").string(), "--size", "50x30"}, 50, 30},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const fs::path out = Path("out" + std::to_string(i));
        std::vector<std::string> args = cases[i].args;
        args.insert(args.end(), {"--frames", "1", "--out", out.string()});
        const Result result = Run(args);
        ASSERT_EQ(result.status, 0) << "case " << i << ": " << result.err;
        const Picture frame = LoadPicture(out / "frame_0001.png");
        EXPECT_EQ(frame.width, cases[i].width) << "case " << i;
        EXPECT_EQ(frame.height, cases[i].height) << "case " << i;
    }
}

TEST_F(RenderTest, PngFolderKeepsOnlyTheLatestRunsFrames) {
    // The folder starts with a file of the user's, which has to survive both runs. The first run
    // writes three frames and the second two, so frame 3 of the first must be gone afterwards;
    // otherwise a reader of the sequence would find an old frame at its end.
    ASSERT_TRUE(fs::create_directory(Path("out")));
    std::ofstream(Path("out/notes.txt")) << "mine";
    ASSERT_EQ(Run({"--size", "32x32", "--frames", "3", "--out", Path("out").string()}).status, 0);
    const Result second = Run({"--size", "32x32", "--frames", "2", "--out", Path("out").string()});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(Entries(), (std::set<std::string>{"out", "out/notes.txt", "out/frame_0001.png",
                                                "out/frame_0002.png"}));
}

// --- Parameters by name ----------------------------------------------------------------------

// Where a block of the overlay may draw, in fractions of the frame (rows from the top).
struct Box {
    float left, top, right, bottom;

    // Tests the centre of the pixel against the box, grown by the slack on each side. For the band
    // from 0.10 to 0.18 at a height of 180 the edges are 18 and 32.4; with two pixels of slack the
    // rows 16 to 33 are inside.
    bool Holds(int x, int y) const {
        // Two pixels of slack for line widths and rounding.
        const float fx = (x + 0.5f) / kSmallWidth;
        const float fy = (y + 0.5f) / kSmallHeight;
        const float sx = 2.0f / kSmallWidth;
        const float sy = 2.0f / kSmallHeight;
        return fx >= left - sx && fx <= right + sx && fy >= top - sy && fy <= bottom + sy;
    }
};

TEST_F(RenderTest, EachSwitchAndTextChangesOnlyItsOwnPartOfTheFrame) {
    // All the cases are compared with this one render, at a frame where the headline is up. At a
    // frame without it, a change to the alert text would have nothing to show in that part of the
    // picture.
    const Picture defaults = LastFrame(kHeadlineFrame, {});
    ASSERT_FALSE(defaults.rgba.empty());

    struct Case {
        const char* param;
        std::vector<Box> allowed;  // every changed pixel lies in one of these
        Box required;              // and this much of this box changed
        float requiredFraction;
    };
    // Boxes measured as fractions of the frame, so they follow the layout and not the small test
    // size. Several overlap on purpose: marks is the band with a margin around it, as turning the
    // banner off also removes what is drawn along its edges.
    const Box band{0, 0.10f, 1, 0.18f};
    const Box headline{0, 0.40f, 1, 0.59f};
    const Box marks{0, 0.09f, 1, 0.19f};
    const Box ticker{0, 0.94f, 1, 1};
    const Box captions{0, 0.03f, 1, 0.06f};
    const Box seal{0.37f, 0.37f, 0.63f, 0.63f};
    const float edge = 0.012f;
    const std::vector<Box> frameEdges = {
        {0, 0, edge, 1}, {1 - edge, 0, 1, 1}, {0, 0, 1, edge}, {0, 1 - edge, 1, 1}};
    // The allowed boxes are an upper limit and the required box a lower one. The first catches a
    // switch that disturbs other parts of the frame, the second a switch that does nothing. The
    // required fraction is small where a block is mostly gaps, such as the captions, and large
    // where it is filled.
    const std::vector<Case> cases = {
        {"Show Banner=off", {marks, headline}, band, 0.5f},
        {"Show Ticker=off", {ticker}, {0.1f, 0.95f, 1, 1}, 0.5f},
        {"Show Labels=off", {captions}, {0.02f, 0.038f, 0.84f, 0.05f}, 0.02f},
        {"Show Seal=off", {seal}, seal, 0.1f},
        {"Show Border=off", frameEdges, {0, 0, 1, 0.5f / kSmallHeight}, 0.5f},
        {"Alert Text=SHELTER IN PLACE", {headline}, {0.1f, 0.42f, 0.9f, 0.48f}, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        const Picture frame = LastFrame(kHeadlineFrame, {c.param});
        ASSERT_EQ(frame.rgba.size(), defaults.rgba.size());
        int outside = 0;
        int inRequired = 0;
        int changedInRequired = 0;
        for (int y = 0; y < kSmallHeight; ++y) {
            for (int x = 0; x < kSmallWidth; ++x) {
                const bool changed = !SamePixel(frame, defaults, x, y);
                const bool allowed = std::any_of(c.allowed.begin(), c.allowed.end(),
                                                 [&](const Box& b) { return b.Holds(x, y); });
                // A change outside all the allowed boxes counts as one; the expected number is
                // exactly 0, because both frames come from the same step of the animation and
                // differ in a single parameter.
                outside += changed && !allowed;
                if (c.required.Holds(x, y)) {
                    ++inRequired;
                    changedInRequired += changed;
                }
            }
        }
        EXPECT_EQ(outside, 0);
        // The fraction is taken of the pixels really counted, slack included. For the band these
        // are 18 rows of 320, 5760 pixels, so turning the banner off must change at least 2880 of
        // them.
        EXPECT_GE(changedInRequired, c.requiredFraction * inRequired)
            << changedInRequired << " of " << inRequired;
    }
}

TEST_F(RenderTest, OptionsAndSwitchesAcceptNamesValuesAndWords) {
    const Picture defaults = LastFrame(1, {});
    struct Case {
        std::vector<std::string> same;  // all of these give one picture, unlike the defaults
    };
    // The spellings of one value: by name, by number and in another letter case. Number 0 is the
    // first style, 2 the third; 1 is the default, so it is left out here, where each value has to
    // differ from the defaults.
    const std::vector<Case> cases = {
        {{"Alert Style=EBS Classic", "Alert Style=0", "alert style=ebs classic"}},
        {{"Alert Style=Failsafe Protocol", "Alert Style=2"}},
        {{"Show Banner=off", "Show Banner=0", "Show Banner=false", "Show Banner=OFF"}},
        {{"Intensity=0.25", "Intensity=.25"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.same.front());
        const Picture first = LastFrame(1, {c.same.front()});
        EXPECT_NE(first.rgba, defaults.rgba);
        // Starts at the second spelling, since the first made the picture that the others are held
        // against. All the renders stop at frame 1, so equal settings must give equal bytes.
        for (size_t i = 1; i < c.same.size(); ++i)
            EXPECT_EQ(LastFrame(1, {c.same[i]}).rgba, first.rgba) << c.same[i];
    }
    // "on" and "1" for a switch that is on by default change nothing.
    EXPECT_EQ(LastFrame(1, {"Show Seal=on", "Show Ticker=1", "Alert Style=QZT Government"}).rgba,
              defaults.rgba);
}

TEST_F(RenderTest, ListShowsTheParameterTableAfterTheGivenValues) {
    const Result result =
        Run({"--list", "--param", "Intensity=0.25", "--param", "Alert Text=HELLO THERE"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<std::string> rows;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        int index = -1;
        // A line counts as a row when its first word is the next index in turn, so the lines above
        // the table drop out without the test knowing their wording. Afterwards row number and
        // parameter index agree, and rows can be looked up with the kParam constants.
        if (words >> index && index == static_cast<int>(rows.size())) rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), size_t{kParamCount}) << result.out;
    const std::string& style = rows[kParamAlertStyle];
    for (const char* part : {"Alert Style", "option", "\"EBS Classic\"", "\"QZT Government\"",
                             "\"Failsafe Protocol\""})
        EXPECT_TRUE(Contains(style, part)) << part << " in " << style;
    const std::string& intensity = rows[kParamIntensity];
    EXPECT_TRUE(Contains(intensity, "Intensity")) << intensity;
    // The space after the number belongs to the check: without it a default printed as 0.75 would
    // pass too. The default has to stay in the row although the current value has been changed to
    // 0.25.
    EXPECT_TRUE(Contains(intensity, "0.7 ")) << "the default: " << intensity;
    EXPECT_TRUE(Contains(intensity, "0.250000")) << "the display: " << intensity;
    EXPECT_TRUE(Contains(rows[kParamShowBanner], "Show Banner")) << rows[kParamShowBanner];
    EXPECT_TRUE(Contains(rows[kParamShowBanner], "switch")) << rows[kParamShowBanner];
    EXPECT_TRUE(Contains(rows[kParamAlertText], "\"HELLO THERE\"")) << rows[kParamAlertText];
}

TEST_F(RenderTest, LogPrintsThePluginsLinesOnlyWhenAsked) {
    // The same run with and without --log. The plug-in's lines carry their own prefix, different
    // from the renderer's "ebs-render: ", so the check cannot be satisfied by the renderer's
    // summary.
    const Result quiet = Run({"--size", "32x32", "--frames", "1"});
    const Result logged = Run({"--size", "32x32", "--frames", "1", "--log"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    ASSERT_EQ(logged.status, 0) << logged.err;
    EXPECT_FALSE(Contains(quiet.err, "ZanEBS: ")) << quiet.err;
    EXPECT_TRUE(Contains(logged.err, "ZanEBS: ")) << logged.err;
}

// --- The preview image -----------------------------------------------------------------------

TEST_F(RenderTest, ThumbnailIsThePluginsPreviewImage) {
    ffhost::PluginLibrary plugin;
    ASSERT_TRUE(plugin.Load(ZANEBS_PLUGIN_PATH)) << plugin.Error();
    const ffhost::ThumbnailAnswer preview = plugin.GetThumbnail();
    ASSERT_EQ(preview.pixels.size(), 160u * 120u);

    const Result result = Run({"--thumbnail", Path("thumb.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Entries(), std::set<std::string>{"thumb.png"}) << "a thumbnail alone renders nothing";
    const Picture thumb = LoadPicture(Path("thumb.png"));
    ASSERT_EQ(thumb.width, 160);
    ASSERT_EQ(thumb.height, 120);
    int mismatches = 0;
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            // The plug-in packs a pixel as red, green, blue, alpha from the highest byte down, so
            // opaque red is 0xFF0000FF. The file's four bytes are packed the same way before
            // comparing, and this makes the test independent of the machine's byte order.
            const uint32_t word = preview.pixels[size_t(y) * 160 + x];
            const uint8_t* p = thumb.At(x, y);
            const uint32_t got =
                uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            mismatches += got != word;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// --- Video through ffmpeg --------------------------------------------------------------------

std::string Probe(const fs::path& file) {
    // With -count_frames ffprobe decodes the stream and reports the frames it really got, not a
    // number from the header. The answer is one line, for example "64,48,3".
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 "
        "-show_entries stream=width,height,nb_read_frames -of csv=p=0 '" +
        file.string() + "'";
    return Shell(command);
}

TEST_F(RenderTest, VideoOutputIsEncodedByFfmpeg) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        const char* name;
        const char* probed;  // width,height,frames; 4:2:0 and 4:2:2 video scales to even sides
        bool even;
    };
    for (const Case& c :
         {Case{"clip.mp4", "64,48,3\n", true}, Case{"clip.webm", "64,48,3\n", true},
          Case{"clip.mov", "64,48,3\n", true}, Case{"clip.gif", "65,49,3\n", false}}) {
        SCOPED_TRACE(c.name);
        // FFmpeg's libraries, in-process: no ffmpeg command is needed on PATH.
        const Result result =
            Run({"--size", "65x49", "--frames", "3", "--out", Path(c.name).string()},
                {"PATH=/nonexistent"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Probe(Path(c.name)), c.probed);
        EXPECT_EQ(Contains(result.err, "65x49 became 64x48"), c.even) << result.err;
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"clip.mp4", "clip.webm", "clip.mov", "clip.gif"}));
    const std::string codec =
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=codec_name -of csv=p=0 '" +
        Path("clip.mov").string() + "'";
    EXPECT_EQ(Shell(codec), "prores\n");
}

TEST_F(RenderTest, VideoInputIsDecodedFrameByFrameToTheEnd) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Picture pattern = Pattern(96, 54);
    WritePng("in.png", pattern);
    // Five lossless frames at the effect's 60 frames a second.
    const std::string make = "ffmpeg -v error -loop 1 -framerate 60 -i '" +
                             Path("in.png").string() + "' -frames:v 5 -c:v png '" +
                             Path("clip.mov").string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    // No --frames is given, so the number of frames has to come from the end of the clip, and no
    // --size, so the frame size comes from the clip as well. The clip runs at the renderer's
    // default rate, which makes one output frame for each input frame.
    const Result result =
        Run({Path("clip.mov").string(), "--param", "Intensity=0", "--out", Path("out").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::set<std::string> expected = {"in.png", "clip.mov", "out"};
    for (int i = 1; i <= 5; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out/frame_%04d.png", i);
        expected.insert(name);
        const Picture frame = LoadPicture(Path(name));
        ASSERT_EQ(frame.width, 96) << name;
        ASSERT_EQ(frame.height, 54) << name;
        EXPECT_LE(MaxChannelDifference(frame, pattern), 1) << name;
    }
    EXPECT_EQ(Entries(), expected) << "the whole clip, and no more";
}

// --- Failures --------------------------------------------------------------------------------

TEST_F(RenderTest, BadInvocationsFailClearlyAndLeaveNothingBehind) {
    std::ofstream(Path("notes.png")) << "not a picture at all";
    std::ofstream(Path("broken.png")) << "\x89PNG\r\n\x1a\n and then nothing useful";
    std::ofstream(Path("clip.mp4")) << "not a video either";
    std::ofstream(Path("existing.txt")) << "keep me";
    fs::create_directory(Path("folder"));
    const std::set<std::string> before = Entries();

    const std::string d = dir_.string();
    const std::string out = d + "/out";
    const std::string thumb = d + "/thumb.png";
    const std::string sheet = d + "/sheet.png";
    const std::string noFfmpeg = "PATH=/nonexistent";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::vector<std::string> says;
        bool needsFfmpeg;
    };
    const std::vector<Case> cases = {
        {{"--param", "Loudness=3", "--out", out, "--thumbnail", thumb},
         {},
         {"unknown parameter \"Loudness\"", "\"Alert Style\"", "\"Ticker Text\""},
         false},
        {{"--param", "Intensity=loud", "--out", out}, {}, {"\"Intensity\"", "from 0 to 1"}, false},
        {{"--param", "Intensity=1.5", "--out", out}, {}, {"\"1.5\"", "from 0 to 1"}, false},
        {{"--param", "Alert Style=Purple", "--out", out},
         {},
         {"\"Purple\"", "\"EBS Classic\"", "\"Failsafe Protocol\""},
         false},
        {{"--param", "Alert Style=99", "--out", out}, {}, {"\"QZT Government\" (1)"}, false},
        {{"--param", "Show Seal=maybe", "--out", out}, {}, {"\"Show Seal\"", "on, off"}, false},
        {{"--param", "Intensity", "--out", out}, {}, {"Name=Value"}, false},
        {{d + "/missing.png", "--out", out}, {}, {"cannot read the input", "missing.png"}, false},
        {{d + "/folder", "--out", out}, {}, {"is a folder"}, false},
        {{d + "/broken.png", "--out", out, "--contact-sheet", sheet},
         {},
         {"cannot decode", "broken.png"},
         false},
        // Reading needs no ffmpeg command: the same reasons without one on PATH.
        {{d + "/notes.png", "--out", out},
         {noFfmpeg},
         {"notes.png", "its name says it is a PNG image, but it does not hold one"},
         false},
        {{d + "/clip.mp4", "--out", out},
         {noFfmpeg},
         {"clip.mp4", "neither a PNG or JPEG image nor a video ffmpeg can read ("},
         false},
        {{d + "/notes.png", "--out", out}, {}, {"unsupported input", "notes.png"}, true},
        {{"--plugin", d + "/nothing.so", "--out", out}, {}, {"cannot load the plug-in"}, false},
        {{"--plugin", NO_ENTRY_LIBRARY_PATH, "--out", out}, {}, {"plugMain"}, false},
        {{"--plugin", kBrokenPlugin, "--size", "64x36", "--out", out, "--contact-sheet", sheet},
         {},
         {"refused to instantiate", "FAILED to compile"},
         false},
        {{"--size", "0x10", "--out", out}, {}, {"--size", "\"0x10\""}, false},
        {{"--size", "640", "--out", out}, {}, {"--size", "WxH"}, false},
        {{"--size", "9000x9000", "--out", out}, {}, {"--size", "8192"}, false},
        {{"--frames", "0", "--out", out}, {}, {"--frames"}, false},
        {{"--frames", "-3", "--out", out}, {}, {"--frames"}, false},
        {{"--frames", "many", "--out", out}, {}, {"--frames", "\"many\""}, false},
        {{"--fps", "0", "--out", out}, {}, {"--fps"}, false},
        {{"--colour", "red"}, {}, {"unknown option \"--colour\""}, false},
        // What was given is quoted with its control characters shown, never written raw.
        {{"--size", "\x1b[2J", "--out", out}, {}, {"--size takes", "not \"\\e[2J\""}, false},
        {{"--col\x1b]0;x\x07our"}, {}, {"unknown option \"--col\\e]0;x\\x07our\""}, false},
        {{"--out"}, {}, {"--out needs a value"}, false},
        {{"--out", d + "/out.avi"}, {}, {"out.avi", ".mp4, .webm, .mov or .gif"}, false},
        {{"--out", "-", "--frames", "2"}, {}, {"--out \"-\"", "not the standard output"}, false},
        {{"--out", d + "/existing.txt"}, {}, {"not a folder"}, false},
        {{"--out", d + "/many.png", "--frames", "2"},
         {},
         {"--out \"" + d + "/many.png\" is one picture, and this run makes 2 frames",
          "give --frames 1, or a folder for a PNG sequence (--out " + d + "/many/)"},
         false},
        {{"--out", d + "/many.png"},
         {},
         {"this run makes 120 frames", "(--out " + d + "/many/)"},
         false},
        {{"--out", d + "/one.png", "--frames", "1", "--slice", "1/1"},
         {},
         {"a slice needs --out: a PNG folder"},
         false},
        {{"--out", d + "/no/such/folder"}, {}, {"cannot create the folder"}, false},
        {{"--out", out, "--contact-sheet", d + "/no/sheet.png"},
         {},
         {"cannot write", "no/sheet.png"},
         false},
        {{"--thumbnail", d + "/no/thumb.png"}, {}, {"cannot write", "no/thumb.png"}, false},
        {{"--size", "64x36", "--out", out, "--thumbnail", thumb, "--contact-sheet", sheet},
         {"__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"},
         {"no usable OpenGL", "libegl1 libgl1-mesa-dri libegl-mesa0"},
         false},
    };
    const bool haveFfmpeg = HaveFfmpeg();
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a;
        SCOPED_TRACE(shown);
        if (c.needsFfmpeg && !haveFfmpeg) continue;
        const Result result = Run(c.args, c.env);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.status, -1) << "it crashed";
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(result.err, part)) << "\"" << part << "\" in: " << result.err;
        EXPECT_EQ(Entries(), before);
        // Each case starts from the same folder, so one leftover does not fail the rest.
        for (const std::string& name : Entries()) {
            if (before.count(name) == 0) fs::remove_all(Path(name));
        }
    }
}

// --- Files that are never lost ---------------------------------------------------------------

// A full disk: a small tmpfs when this process may mount one, else a limit on the size of every
// file the run writes, which fails its writes the same way.
class FullDisk {
  public:
    // Mounting needs a privilege that an ordinary user lacks, so a failed mount is expected there
    // and not an error. The folder then stays a plain one, and Limits() supplies the failing
    // writes.
    explicit FullDisk(const fs::path& where) : where_(where) {
        fs::create_directory(where_);
        if (mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=256k") == 0) {
            mounted_ = true;
            // Fill it to the last byte.
            std::ofstream filler(where_ / "filler", std::ios::binary);
            // Writes page-sized blocks until the stream reports an error, so the 256 KB are used
            // up. The filler stays in the folder for the life of the object and belongs to the
            // listing the test takes before its runs.
            const std::string block(4096, 'x');
            while (filler.write(block.data(), block.size()))
                ;
        }
    }
    ~FullDisk() {
        // The object is local to the test body, so this happens before the fixture's TearDown
        // removes the folder. A folder that still had a file system mounted on it could not be
        // removed.
        if (mounted_) umount(where_.c_str());
    }
    bool Mounted() const { return mounted_; }
    Launch Limits() const {
        Launch launch;
        // Without the mount the limit has to do the work; with it the disk is full already and the
        // run gets no limit, so the failure comes from the file system alone.
        if (!mounted_) launch.maxFileBytes = kMaxFileBytes;
        return launch;
    }
    // Below any PNG of a rendered frame, the contact sheet or the preview image, and above any
    // message the renderer prints.
    static constexpr long kMaxFileBytes = 512;

  private:
    fs::path where_;
    bool mounted_ = false;
};

TEST_F(RenderTest, AFailedWriteFailsTheRunAndLeavesNoPartialFile) {
    const FullDisk disk(Path("disk"));
    // Compared by name after each run. It may hold the filler, so the folder is not expected to be
    // empty, only unchanged.
    std::set<std::string> before;
    for (const auto& entry : fs::directory_iterator(Path("disk")))
        before.insert(entry.path().filename().string());
    const std::string d = Path("disk").string();
    struct Case {
        std::vector<std::string> args;
        std::string names;
    };
    // The frames case looks for "frame_000" because any of the three frames may be the first one
    // whose write fails; the other two cases write one file each and name it in full.
    const std::vector<Case> cases = {
        {{"--size", "320x180", "--frames", "3", "--out", d + "/frames"}, "frame_000"},
        {{"--size", "320x180", "--frames", "2", "--contact-sheet", d + "/sheet.png"}, "sheet.png"},
        {{"--thumbnail", d + "/thumb.png"}, "thumb.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        const Result result = Run(c.args, disk.Limits());
        EXPECT_NE(result.status, 0) << result.err;
        // Going over a file size limit raises SIGXFSZ, which by default ends the process. A status
        // of -1 would mean the run died of it and did not report the failed write.
        EXPECT_NE(result.status, -1) << "it was killed";
        EXPECT_TRUE(Contains(result.err, "cannot write")) << result.err;
        EXPECT_TRUE(Contains(result.err, c.names)) << result.err;
        std::set<std::string> after;
        for (const auto& entry : fs::directory_iterator(Path("disk")))
            after.insert(entry.path().filename().string());
        EXPECT_EQ(after, before) << (disk.Mounted() ? "on a full tmpfs" : "with RLIMIT_FSIZE");
    }
    if (!disk.Mounted()) {
        // The limit must be below what each case writes, or it proves nothing.
        ASSERT_EQ(Run({"--thumbnail", Path("thumb.png").string()}).status, 0);
        EXPECT_GT(fs::file_size(Path("thumb.png")), uintmax_t(FullDisk::kMaxFileBytes));
    }
}

// A duration is held to the same limit as --frames, counted before the frames are, so no
// multiplication wraps into a run of one frame or of two billion.
TEST_F(RenderTest, DurationsBeyondTheFrameLimitAreRefusedBeforeRendering) {
    // At 60 fps 35791395 s are 2147483700 frames, just above the largest 32-bit int, 2147483647,
    // and 35791394 s are 2147483640, just below it. Both are far over the limit of 10000000. The
    // case at 1000 fps passes that limit narrowly, with 10001000 frames, and 1e300 fits no integer
    // type.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--duration", "35791395"},
         "--duration 35791395 s is more than 10000000 frames at 60 fps"},
        {{"--duration", "35791394"}, "is more than 10000000 frames"},
        {{"--duration", "10000:00:00"}, "--duration 36000000 s is more than 10000000 frames"},
        {{"--duration", "10001", "--fps", "1000"}, "frames at 1000 fps"},
        {{"--duration", "1e300"}, "--duration 1e+300 s is more than"},
    };
    for (const auto& c : cases) {
        Launch launch;
        // A refusal takes a moment, while a run that accepted any of these durations would go on
        // for a very long time. The limit turns that into a failure of this case and not a test
        // that hangs.
        launch.timeoutSeconds = 30;
        std::vector<std::string> args = {"--size", "8x8", "--out", Path("out").string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = Run(args, launch);
        EXPECT_NE(result.status, 0) << c.args[1];
        EXPECT_NE(result.status, -1) << c.args[1] << ": still rendering after 30 s";
        EXPECT_TRUE(Contains(result.err, c.says)) << c.says << " in: " << result.err;
        // The refusal has to come before the output folder is made. The removal below is there so
        // that one case that does make it does not fail the cases after it.
        EXPECT_FALSE(fs::exists(Path("out"))) << c.args[1];
        fs::remove_all(Path("out"));
    }
}

// What goes to stdout is checked to its close: a full disk is a failure that says so.
TEST_F(RenderTest, StandardOutputThatCannotBeWrittenFailsTheRun) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--list", "--json"}, {"--list"}, {"--help"}}) {
        Launch launch;
        // Each write to this device fails with ENOSPC. Since output to a file is buffered, a short
        // text may fail only when it is flushed or closed, so a program that checked just its
        // print calls could miss it.
        launch.stdoutPath = "/dev/full";
        const Result result = Run(args, launch);
        EXPECT_EQ(result.status, 1) << args[0] << ": " << result.err;
        EXPECT_TRUE(Contains(result.err, "cannot write the standard output")) << result.err;
        EXPECT_TRUE(Contains(result.err, "No space left on device")) << result.err;
    }
}

// A plug-in file cut short (a copy or a build still being written) faults inside the dynamic
// loader; it is refused with the reason instead, and the run ends cleanly.
TEST_F(RenderTest, ATruncatedPluginIsRefusedWithTheReason) {
    const std::string library = ReadFile(ZANEBS_PLUGIN_PATH);
    // Makes sure that cutting at 40000 bytes really removes something. The cut file still begins
    // like a library, which sets it apart from the text file, and it has contents, which sets it
    // apart from the empty one.
    ASSERT_GT(library.size(), 40000u);
    std::ofstream(Path("truncated.so"), std::ios::binary) << library.substr(0, 40000);
    std::ofstream(Path("empty.so"), std::ios::binary);
    std::ofstream(Path("text.so")) << "not a library";
    const struct {
        const char* file;
        const char* says;
    } cases[] = {
        {"truncated.so", "probably cut short"},
        {"empty.so", "the file is empty"},
        {"text.so", "not a shared library"},
    };
    for (const auto& c : cases) {
        // Status 1 is checked exactly: a fault in the dynamic loader would end the run by a signal
        // and give -1, and a wrong command line gives 2 elsewhere in these tests.
        const Result result =
            Run({"--plugin", Path(c.file).string(), "--out", Path("out").string()});
        EXPECT_EQ(result.status, 1) << c.file << ": " << result.err;
        EXPECT_TRUE(Contains(result.err, "is not a loadable plug-in")) << result.err;
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
        EXPECT_FALSE(fs::exists(Path("out")));
    }
}

TEST_F(RenderTest, AnOutputThatIsTheInputOrAnotherOutputIsRefusedBeforeRendering) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i testsrc=size=32x32:rate=10 -frames:v 2 "
              "-pix_fmt yuv420p '" +
              Path("mine.mp4").string() + "'"));
    WritePng("pic.png", Pattern(40, 30));
    // A hard link and a symbolic link to the picture. Their paths have nothing in common with
    // pic.png as text, so the renderer can recognise them only by asking the file system which
    // file they lead to.
    fs::create_hard_link(Path("pic.png"), Path("hard.png"));
    fs::create_symlink(Path("pic.png"), Path("soft.png"));
    fs::create_directory(Path("sub"));
    // The bytes of both inputs before any run. They are compared after each case, because an
    // output opened for writing would already have emptied the file even if the run failed later.
    const std::string clip = ReadFile(Path("mine.mp4"));
    const std::string pic = ReadFile(Path("pic.png"));
    const std::set<std::string> before = Entries();
    const std::string d = dir_.string();
    struct Case {
        std::vector<std::string> args;
        Launch launch;
        std::string says;
    };
    Launch inDir;
    // Relative names in the cases are looked up from the run's working folder, so the run has to
    // start in the test's folder for them to reach these files.
    inDir.cwd = d;
    // One file under two names in each case: with "./", absolute against relative, through
    // "sub/..", or through a link. The two in the middle set an output against another output, and
    // the last one puts the input among the frames the run would write.
    const std::vector<Case> cases = {
        {{"mine.mp4", "--out", "./mine.mp4"}, inDir, "is the input"},
        {{d + "/mine.mp4", "--out", "mine.mp4"}, inDir, "is the input"},
        {{"mine.mp4", "--out", d + "/sub/../mine.mp4"}, inDir, "is the input"},
        {{"pic.png", "--contact-sheet", "./pic.png"}, inDir, "is the input"},
        {{"pic.png", "--thumbnail", d + "/pic.png"}, inDir, "is the input"},
        {{"pic.png", "--contact-sheet", "hard.png"}, inDir, "is the input"},
        {{"pic.png", "--thumbnail", "soft.png"}, inDir, "is the input"},
        {{"--contact-sheet", "a.png", "--thumbnail", "./a.png"}, inDir, "name the same file"},
        {{"--out", "a.gif", "--contact-sheet", "sub/../a.gif"}, inDir, "name the same file"},
        {{"frames/frame_0001.png", "--out", "frames"}, inDir, "frame name in the --out folder"},
    };
    fs::create_directory(Path("frames"));
    WritePng("frames/frame_0001.png", Pattern(40, 30));
    // The folder and frame for the last case were added after the first listing, so this later one
    // is what the runs must leave unchanged. Links in it appear under their targets' names.
    const std::set<std::string> withFrames = Entries();
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a;
        SCOPED_TRACE(shown);
        const Result result = Run(c.args, c.launch);
        EXPECT_NE(result.status, 0);
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
        // These words belong to the summary of a finished render, so their absence shows that the
        // refusal came before it.
        EXPECT_FALSE(Contains(result.err, "frames of")) << "nothing is rendered: " << result.err;
        EXPECT_EQ(Entries(), withFrames);
        EXPECT_EQ(ReadFile(Path("mine.mp4")), clip);
        EXPECT_EQ(ReadFile(Path("pic.png")), pic);
    }
    (void)before;
}

// Every file the run reads is kept from every output as the input is: each output names it
// by another spelling of its own name, through a hard link and through a symbolic link.
TEST_F(RenderTest, AnOutputThatIsAFileTheRunReadsIsRefusedBeforeRendering) {
    const std::string library = ReadFile(ZANEBS_PLUGIN_PATH);
    const struct {
        const char* role;    // as the message names it
        const char* option;  // how the run is given it; nullptr: the operand
        std::string content;
    } reads[] = {
        {"the input", nullptr, "an input is named, not read, before the check"},
        {"the parameter file", "--params", "{\"Intensity\": 0.5}"},
        {"the plug-in", "--plugin", library},
    };
    const struct {
        const char* option;
        const char* name;  // the file it writes; a frame of the folder "out" for --out out
        bool folder;
    } outputs[] = {
        {"--out", "read.mp4", false},
        {"--out", "out/frame_0001.png", true},
        {"--contact-sheet", "read.png", false},
        {"--thumbnail", "read.jpg", false},
    };
    enum class Spelling { kOwn, kHardLink, kSymbolicLink };
    fs::create_directory(Path("out"));
    Launch inDir;
    inDir.cwd = dir_.string();
    for (const auto& read : reads) {
        for (const auto& output : outputs) {
            for (Spelling spelling :
                 {Spelling::kOwn, Spelling::kHardLink, Spelling::kSymbolicLink}) {
                // The file read is at the output's name, or the output's name is a link to it.
                const std::string name = spelling == Spelling::kOwn ? output.name : "elsewhere";
                std::ofstream(Path(name), std::ios::binary) << read.content;
                std::string written = output.name;
                if (spelling != Spelling::kOwn) {
                    written = output.folder ? output.name : std::string("link_") + output.name;
                    if (spelling == Spelling::kHardLink) {
                        fs::create_hard_link(Path(name), Path(written));
                    } else {
                        fs::create_symlink(Path(name), Path(written));
                    }
                }
                std::vector<std::string> args = {"./" + name};
                if (read.option != nullptr) {
                    args = {read.option, "./" + name};
                }
                args.push_back(output.option);
                args.push_back(output.folder ? "out" : Path(written).string());
                std::string shown;
                for (const std::string& a : args)
                    shown += " " + a;
                SCOPED_TRACE(shown + " (" + std::to_string(static_cast<int>(spelling)) + ")");
                const std::set<std::string> before = Entries();
                const Result result = Run(args, inDir);
                EXPECT_EQ(result.status, 2) << result.err;
                EXPECT_TRUE(Contains(result.err, std::string(read.role) + " \"./" + name + "\""))
                    << result.err;
                EXPECT_TRUE(Contains(result.err, "; it would be overwritten")) << result.err;
                EXPECT_EQ(Entries(), before);
                EXPECT_EQ(ReadFile(Path(name)), read.content);
                fs::remove(Path(name));
                fs::remove(Path(written));
            }
        }
    }
}

// The same holds when the --out folder is still to be made: a file named as one of its frames
// would share its temporary and its name with that frame.
TEST_F(RenderTest, AFrameNameInAnOutFolderStillToBeMadeIsRefusedBeforeRendering) {
    // The third case goes through this folder: the system can follow "sub/.." only if sub exists.
    // The folder called "new" is left out on purpose, since its not existing yet is the point of
    // the test.
    fs::create_directory(Path("sub"));
    const std::string d = dir_.string();
    Launch inDir;
    inDir.cwd = d;
    const std::vector<std::vector<std::string>> cases = {
        {"--out", "new", "--contact-sheet", "new/frame_0001.png"},
        {"--out", "./new/", "--thumbnail", "new/frame_0002.png"},
        {"--out", d + "/new", "--contact-sheet", "sub/../new/frame_0003.png"},
    };
    const std::set<std::string> before = Entries();
    // The fourth argument of each case is the file that clashes with a frame, and it is used as
    // the label. The numbers 1 to 3 lie within the three frames asked for.
    for (const std::vector<std::string>& args : cases) {
        std::vector<std::string> all = {"--size", "32x18", "--frames", "3"};
        all.insert(all.end(), args.begin(), args.end());
        const Result result = Run(all, inDir);
        EXPECT_NE(result.status, 0) << args[3];
        EXPECT_TRUE(Contains(result.err, "is a frame name in the --out folder")) << result.err;
        EXPECT_FALSE(Contains(result.err, "frames of")) << "nothing is rendered: " << result.err;
        EXPECT_EQ(Entries(), before) << args[3];
        fs::remove_all(Path("new"));
    }
}

TEST_F(RenderTest, AFolderWhereAFileIsAskedFailsBeforeRendering) {
    for (const char* name : {"dir.mp4", "dir.png"})
        fs::create_directory(Path(name));
    const std::set<std::string> before = Entries();
    const std::string d = dir_.string();
    // The folders carry the extensions of files, so nothing in the name gives the problem away;
    // the renderer has to look at what is there. All three kinds of output are tried.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--out", d + "/dir.mp4"},
                                               {"--contact-sheet", d + "/dir.png"},
                                               {"--thumbnail", d + "/dir.png"}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--size", "32x32", "--frames", "2"});
        const Result result = Run(all);
        EXPECT_NE(result.status, 0);
        EXPECT_TRUE(Contains(result.err, "is a folder")) << result.err;
        EXPECT_FALSE(Contains(result.err, "frames of")) << result.err;
        EXPECT_EQ(Entries(), before);
    }
}

// --- Video a player shows as meant -------------------------------------------------------------

// Each frame's delay in the GIF, in seconds.
std::vector<double> GifDelays(const fs::path& file) {
    // ffprobe prints one line for each packet, and in a GIF a packet is a frame, so the result has
    // as many entries as the file has frames. The number is the time the frame stays up.
    std::istringstream lines(
        Shell("ffprobe -v error -show_entries packet=duration_time -of "
              "csv=p=0 '" +
              file.string() + "'"));
    std::vector<double> delays;
    for (std::string line; std::getline(lines, line);)
        delays.push_back(std::atof(line.c_str()));
    return delays;
}

TEST_F(RenderTest, AGifGetsARateItCanCarryASaneWidthAndSaysSo) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    struct Case {
        std::vector<std::string> args;
        double delay;
        const char* says;
        const char* probed;  // width,height,frames
    };
    // A GIF stores delays in hundredths of a second. 60 fps would need 1.67, which becomes 2 and
    // so 50 fps; 30 fps would need 3.33, which becomes 3. Without a rate and a size the file gets
    // 25 fps and a width of 640, half the default frame, and the message has to say what was
    // chosen.
    const std::vector<Case> cases = {
        {{"--frames", "3"}, 0.04, "GIF at 25 fps (4/100 s a frame)", "640,360,3\n"},
        {{"--fps", "60", "--frames", "3", "--size", "64x36"}, 0.02, "GIF at 50 fps", "64,36,3\n"},
        {{"--fps", "30", "--frames", "3", "--size", "64x36"},
         0.03,
         "the nearest a GIF can carry to 30",
         "64,36,3\n"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const fs::path out = Path("a" + std::to_string(i) + ".gif");
        std::vector<std::string> args = cases[i].args;
        args.insert(args.end(), {"--out", out.string()});
        const Result result = Run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.err, cases[i].says)) << result.err;
        EXPECT_EQ(Probe(out), cases[i].probed);
        const std::vector<double> delays = GifDelays(out);
        ASSERT_EQ(delays.size(), 3u);
        for (double delay : delays)
            EXPECT_NEAR(delay, cases[i].delay, 1e-6);
    }
}

// Appends an EXIF block with the given orientation right after a JPEG's start marker.
std::string WithExifOrientation(const std::string& jpeg, uint8_t orientation) {
    // "Exif\0\0", a little-endian TIFF header, one IFD with one SHORT entry (tag 0x0112).
    const std::string exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    // The 24 bytes end just before the value field. The orientation fills its first byte, three
    // zeros fill the rest of the four, and the last four zeros say that no further directory
    // follows; together this makes 32 bytes.
    std::string body = exif + std::string(1, char(orientation)) + std::string(7, '\0');
    // A JPEG segment's length counts its own two bytes but not the marker, so the 32 bytes give
    // 34. It is written high byte first, unlike the little-endian data inside the block.
    const size_t length = body.size() + 2;
    const std::string segment =
        std::string("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST_F(RenderTest, RotationTagsAndExifOrientationAreHonoured) {
    const Picture pattern = Pattern(100, 60);
    ASSERT_NE(stbi_write_jpg(Path("plain.jpg").c_str(), pattern.width, pattern.height, 4,
                             pattern.rgba.data(), 95),
              0);
    const Picture decoded = LoadPicture(Path("plain.jpg"));
    // Orientation 6 means that a viewer has to turn the stored picture a quarter clockwise. The
    // expected picture is therefore the decoded JPEG turned by the helper, not the original
    // pattern, which differs by the loss of compression.
    std::ofstream(Path("turned.jpg"), std::ios::binary)
        << WithExifOrientation(ReadFile(Path("plain.jpg")), 6);
    struct Case {
        std::string input;
        Picture expected;
        int tolerance;
    };
    std::vector<Case> cases = {{"turned.jpg", TurnedClockwise(decoded), 1}};
    if (HaveFfmpeg()) {
        WritePng("in.png", pattern);
        // The tag goes on when the stream is copied.
        ASSERT_TRUE(Quiet("ffmpeg -v error -loop 1 -i '" + Path("in.png").string() +
                          "' -frames:v 2 -c:v png '" + Path("plain.mov").string() + "'"));
        ASSERT_TRUE(Quiet("ffmpeg -v error -i '" + Path("plain.mov").string() +
                          "' -c copy -metadata:s:v:0 rotate=90 '" + Path("turned.mov").string() +
                          "'"));
        // The way ffmpeg shows it is the reference.
        ASSERT_TRUE(Quiet("ffmpeg -v error -i '" + Path("turned.mov").string() + "' -frames:v 1 '" +
                          Path("shown.png").string() + "'"));
        const Picture shown = LoadPicture(Path("shown.png"));
        // Checks the reference and not the renderer: a picture that looked the same upside down
        // could not show a turn in the wrong direction.
        EXPECT_NE(MaxChannelDifference(shown, TurnedClockwise(TurnedClockwise(shown))), 0);
        cases.push_back({"turned.mov", shown, 1});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const fs::path out = Path("out_" + c.input.substr(c.input.size() - 3));
        const Result result = Run({Path(c.input).string(), "--frames", "1", "--param",
                                   "Intensity=0", "--out", out.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        const Picture frame = LoadPicture(out / "frame_0001.png");
        // The input is 100x60, so these swapped sides already show that a quarter turn was made.
        // Which way it went is decided by the comparison of the pixels.
        ASSERT_EQ(frame.width, 60);
        ASSERT_EQ(frame.height, 100);
        EXPECT_LE(MaxChannelDifference(frame, c.expected), c.tolerance);
    }
}

// --- Damaged stills --------------------------------------------------------------------------

std::string BigEndian32(uint32_t value) {
    return {char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF),
            char(value & 0xFF)};
}

// A PNG chunk: its length, type, data and checksum.
std::string PngChunk(const std::string& type, const std::string& data) {
    const std::string typed = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size());
    return BigEndian32(uint32_t(data.size())) + typed + BigEndian32(uint32_t(crc));
}

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

std::string PngHeader(uint32_t width, uint32_t height, char depth = 8, char colour = 6) {
    return PngChunk(
        "IHDR", BigEndian32(width) + BigEndian32(height) + depth + colour + std::string(3, '\0'));
}

// The pixel rows of a width x height RGBA picture of varied bytes, each led by its filter byte.
std::string PngRows(uint32_t width, uint32_t height, char filter = 0) {
    std::string rows;
    for (uint32_t y = 0; y < height; ++y) {
        rows += filter;
        for (uint32_t i = 0; i < width * 4; ++i)
            rows += char((y * 131 + i * 37) & 0xFF);
    }
    return rows;
}

std::string Deflated(const std::string& bytes) {
    std::string out(compressBound(bytes.size()), '\0');
    uLongf size = out.size();
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    out.resize(size);
    return out;
}

// Each way a PNG or a JPEG can be damaged is refused with its reason, and whatever the file or
// its name holds, the message is one printable line. Without ffmpeg on PATH, which opens some
// stills our decoders refuse, these reasons are what the user reads.
TEST_F(RenderTest, DamagedStillsAreRefusedWithTheirReasonInPrintableWords) {
    const std::string header = PngHeader(4, 3);
    const std::string data = PngChunk("IDAT", Deflated(PngRows(4, 3)));
    const std::string end = PngChunk("IEND", "");
    const std::string png = kPngSignature + header + data + end;
    const auto withBadChecksum = [](std::string chunk) {
        chunk.back() ^= 1;
        return chunk;
    };
    const auto withLength = [](std::string chunk, uint32_t length) {
        return BigEndian32(length) + chunk.substr(4);
    };
    const Picture pattern = Pattern(32, 16);
    ASSERT_NE(stbi_write_jpg(Path("source.jpg").c_str(), pattern.width, pattern.height, 4,
                             pattern.rgba.data(), 95),
              0);
    const std::string jpeg = ReadFile(Path("source.jpg"));
    // The frame header's height and width, after its marker, length and precision.
    const size_t frame = jpeg.find("\xFF\xC0") + 5;
    const size_t table = jpeg.find("\xFF\xDB") + 4;
    ASSERT_NE(frame, std::string::npos + 5);
    ASSERT_NE(table, std::string::npos + 4);
    const auto jpegWith = [&](size_t at, const std::string& bytes) {
        return jpeg.substr(0, at) + bytes + jpeg.substr(at + bytes.size());
    };
    const std::string kPngDamaged = "the PNG is damaged (libspng: ";
    const std::string kJpegDamaged = "the JPEG is damaged (stb_image: ";
    const std::string kCutShort = "the file ends before the picture does (it is cut short)";

    const struct {
        std::string name;
        std::string bytes;
        std::vector<std::string> says;
    } cases[] = {
        // A chunk type is four letters; these are not, and no terminal sees them.
        {"escape-chunk.png",
         kPngSignature + header + PngChunk("\x1b[2J", "") + data + end,
         {kPngDamaged}},
        {"unknown-chunk.png",
         kPngSignature + header + PngChunk("ABCD", "") + data + end,
         {kPngDamaged, "unknown critical chunk"}},
        {"header-checksum.png",
         kPngSignature + withBadChecksum(header) + data + end,
         {kPngDamaged, "checksum"}},
        {"data-checksum.png",
         kPngSignature + header + withBadChecksum(data) + end,
         {kPngDamaged, "checksum"}},
        {"end-checksum.png",
         kPngSignature + header + data + withBadChecksum(end),
         {kPngDamaged, "checksum"}},
        {"data-stream-short.png",
         kPngSignature + header + PngChunk("IDAT", Deflated(PngRows(4, 3)).substr(0, 10)) + end,
         {kPngDamaged, "IDAT"}},
        {"data-not-deflate.png",
         kPngSignature + header + PngChunk("IDAT", "\x12\x34garbage") + end,
         {kPngDamaged, "IDAT"}},
        {"bad-row-filter.png",
         kPngSignature + header + PngChunk("IDAT", Deflated(PngRows(4, 3, 9))) + end,
         {kPngDamaged, "filter"}},
        {"no-picture-data.png", kPngSignature + header + end, {kPngDamaged}},
        {"data-before-header.png", kPngSignature + data + header + end, {kPngDamaged}},
        {"signature-only.png", kPngSignature, {kCutShort}},
        {"cut-in-header.png", png.substr(0, 20), {kCutShort}},
        {"cut-after-header.png", kPngSignature + header, {kCutShort}},
        {"cut-in-data.png", png.substr(0, 50), {kCutShort}},
        {"no-end.png", kPngSignature + header + data, {kCutShort}},
        {"length-past-the-end.png",
         kPngSignature + header + withLength(data, 0x7FFFFFFF) + end,
         {kCutShort}},
        {"length-over-the-limit.png",
         kPngSignature + header + withLength(data, 0xFFFFFFFF) + end,
         {kPngDamaged, "length"}},
        {"short-header.png",
         kPngSignature + PngChunk("IHDR", BigEndian32(4) + BigEndian32(3)) + data + end,
         {kPngDamaged, "IHDR"}},
        {"zero-width.png", kPngSignature + PngHeader(0, 3) + data + end, {kPngDamaged, "width"}},
        {"zero-height.png", kPngSignature + PngHeader(4, 0) + data + end, {kPngDamaged, "height"}},
        {"bit-depth.png", kPngSignature + PngHeader(4, 3, 7) + data + end, {kPngDamaged, "depth"}},
        {"no-palette.png",
         kPngSignature + PngHeader(4, 3, 8, 3) + data + end,
         {kPngDamaged, "PLTE"}},
        {"overflowing-size.png",
         kPngSignature + PngHeader(0x7FFFFFFF, 0x7FFFFFFF) + data + end,
         {"the picture is too large to decode (libspng: "}},
        {"huge.png",
         kPngSignature + PngHeader(100000, 100000) + data + end,
         {"is 100000x100000 (10000 megapixels); stills up to 134 megapixels are read"}},
        {"cut-after-start.jpg", jpeg.substr(0, 4), {kJpegDamaged}},
        // stb_image gives no reason for this one.
        {"cut-in-half.jpg", jpeg.substr(0, jpeg.size() / 2), {"the JPEG is damaged or cut short"}},
        {"bad-table.jpg", jpegWith(table, "\x73"), {kJpegDamaged, "DQT"}},
        {"no-height.jpg", jpegWith(frame, std::string(2, '\0')), {kJpegDamaged, "height"}},
        {"huge.jpg", jpegWith(frame, "\xFF\xFF\xFF\xFF"), {"is 65535x65535"}},
        // An escape sequence in the file's name is shown escaped too.
        {"\x1b]0;title\x07.png", kPngSignature + header, {"/\\e]0;title\\x07.png\": " + kCutShort}},
    };
    const std::string out = Path("out").string();
    for (const auto& c : cases) {
        const std::string& name = c.name;
        SCOPED_TRACE(Shown(name));
        std::ofstream(Path(name), std::ios::binary) << c.bytes;
        const Result result =
            Run({Path(name).string(), "--frames", "1", "--out", out}, {"PATH=/nonexistent"});
        EXPECT_EQ(result.status, 1) << result.err;
        for (const std::string& part : c.says)
            EXPECT_TRUE(Contains(result.err, part)) << part << " in: " << result.err;
        // One line, no control character in it, and never a reason left empty.
        ASSERT_FALSE(result.err.empty());
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_TRUE(std::none_of(result.err.begin(), result.err.end() - 1, [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F;
        })) << Shown(result.err);
        EXPECT_FALSE(Contains(result.err, ": \n")) << result.err;
        EXPECT_FALSE(fs::exists(out));
        fs::remove_all(out);
    }
}

TEST_F(RenderTest, StillsThatOnlyFfmpegReadsAreStills) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Picture pattern = Pattern(48, 32);
    WritePng("in.png", pattern);
    const std::string in = "'" + Path("in.png").string() + "'";
    // Both formats keep the pixels unchanged, so the pattern itself is the reference for what the
    // renderer reads.
    ASSERT_TRUE(Quiet("ffmpeg -v error -i " + in + " '" + Path("in.bmp").string() + "'"));
    ASSERT_TRUE(Quiet("ffmpeg -v error -i " + in + " -c:v libwebp -lossless 1 '" +
                      Path("in.webp").string() + "'"));
    for (const char* name : {"in.bmp", "in.webp"}) {
        SCOPED_TRACE(name);
        // Skips the three characters "in." so that only the extension remains: out_bmp and
        // out_webp.
        const fs::path out = Path(std::string("out_") + (name + 3));
        const Result result = Run({Path(name).string(), "--frames", "4", "--param", "Intensity=0",
                                   "--out", out.string()});
        ASSERT_EQ(result.status, 0) << result.err;
        // A file decoded through ffmpeg could be taken for a clip of one frame and end the run
        // there. Counting four equal frames shows that the picture was held for as long as
        // --frames asked.
        size_t frames = 0;
        for (const auto& entry : fs::directory_iterator(out)) {
            ++frames;
            EXPECT_LE(MaxChannelDifference(LoadPicture(entry.path()), pattern), 1) << entry.path();
        }
        EXPECT_EQ(frames, 4u);
    }
}

// A small file can declare a picture of billions of bytes. Its size is read from the header and
// the picture refused before any of it is decoded, whatever --size asks; a large picture that
// fits is read like any other still, through ffmpeg or not.
TEST_F(RenderTest, StillsAreSizedFromTheirHeadersAndLargeOnesReadAlike) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // 144 million one-bit pixels in 18 KB; 576 MB as RGBA.
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i color=black:s=12000x12000 -frames:v 1 "
              "-pix_fmt monob -y '" +
              Path("bomb.png").string() + "'"));
    // Confirms the input is what the test needs: a very small file for a very large picture.
    ASSERT_LT(fs::file_size(Path("bomb.png")), 100000u);
    // With and without --size, because a request for a small output does not make the input any
    // cheaper to decode.
    for (const std::vector<std::string>& size :
         std::vector<std::vector<std::string>>{{}, {"--size", "640x640"}}) {
        std::vector<std::string> args = {Path("bomb.png").string(), "--frames", "1", "--out",
                                         Path("out").string()};
        args.insert(args.end(), size.begin(), size.end());
        const Result result = Run(args);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(Contains(result.err, "is 12000x12000")) << result.err;
        EXPECT_TRUE(Contains(result.err, "megapixels")) << result.err;
        // 200 MB is far below the 576 MB that the decoded picture would take, so a run that
        // decoded it before refusing would go over this bound.
        EXPECT_LT(result.peakKb, 200 * 1024) << "KB used to refuse it";
    }
    // Wider than a texture may be, as PNG, TIFF and WebP; each is made 900x100 alike.
    const std::string source = "-f lavfi -i color=c=0x3366cc:s=9000x1000,format=rgb24 -frames:v 1 ";
    ASSERT_TRUE(Quiet("ffmpeg -v error " + source + "-y '" + Path("big.png").string() + "'"));
    ASSERT_TRUE(Quiet("ffmpeg -v error " + source + "-compression_algo deflate -y '" +
                      Path("big.tiff").string() + "'"));
    ASSERT_TRUE(Quiet("ffmpeg -v error " + source + "-c:v libwebp -lossless 1 -y '" +
                      Path("big.webp").string() + "'"));
    std::vector<Picture> frames;
    // All three are the same flat colour and lossless, so their frames have to be equal to the
    // byte whichever decoder read them. 900x100 has the shape of 9000x1000, so no bars are added.
    for (const char* name : {"big.png", "big.tiff", "big.webp"}) {
        const fs::path out =
            Path(std::string("out_") + fs::path(name).extension().string().substr(1));
        const Result result = Run({Path(name).string(), "--size", "900x100", "--frames", "1",
                                   "--param", "Intensity=0", "--out", out.string()});
        ASSERT_EQ(result.status, 0) << name << ": " << result.err;
        EXPECT_FALSE(Contains(result.err, "give --size")) << result.err;
        frames.push_back(LoadPicture(out / "frame_0001.png"));
        ASSERT_EQ(frames.back().width, 900) << name;
    }
    EXPECT_EQ(frames[1].rgba, frames[0].rgba) << "TIFF and PNG";
    EXPECT_EQ(frames[2].rgba, frames[0].rgba) << "WebP and PNG";
}

// Transparent parts of an input are composited onto black, as the letterbox is, before the
// effect sees them: the colours stored under them (red here) never show.
TEST_F(RenderTest, TransparencyIsCompositedOntoBlack) {
    Picture picture{64, 36, std::vector<uint8_t>(size_t(64) * 36 * 4)};
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* px = picture.rgba.data() + (size_t(y) * 64 + x) * 4;
            const bool left = x < 32;
            // The left half is invisible, but a program that dropped alpha would show it in full
            // red. The right half covers 128 of 255, so blue comes out as 255 * 128 / 255 = 128
            // over black.
            px[0] = left ? 255 : 0;  // hidden red on the left
            px[2] = left ? 0 : 255;  // half-covered blue on the right
            px[3] = left ? 0 : 128;
        }
    }
    WritePng("rgba.png", picture);
    struct Case {
        std::string name;
        std::vector<int> right;  // the right half's colour; -1: not checked
    };
    std::vector<Case> cases = {{"rgba.png", {0, 0, 128}}};
    if (HaveFfmpeg()) {
        const std::string in = "'" + Path("rgba.png").string() + "'";
        // The threshold makes pixels with an alpha below 200 transparent. The right half has 128,
        // so it goes the same way as the left, and its colour is not checked in this case.
        ASSERT_TRUE(Quiet("ffmpeg -v error -i " + in +
                          " -vf \"split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]"
                          "paletteuse=alpha_threshold=200\" -pix_fmt pal8 -y '" +
                          Path("palette.png").string() + "'"));
        ASSERT_TRUE(Quiet("ffmpeg -v error -loop 1 -i " + in +
                          " -frames:v 3 -c:v libvpx-vp9 -pix_fmt yuva420p -y '" +
                          Path("alpha.webm").string() + "'"));
        cases.push_back({"palette.png", {-1}});
        cases.push_back({"alpha.webm", {0, 0, 128}});
    }
    for (const Case& c : cases) {
        const fs::path out = Path(fs::path(c.name).stem().string() + "_frames");
        const Result result = Run({Path(c.name).string(), "--frames", "1", "--param", "Intensity=0",
                                   "--out", out.string()});
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const Picture frame = LoadPicture(out / "frame_0001.png");
        ASSERT_EQ(frame.width, 64) << c.name;
        // Both sample points are well away from the edge at x = 32, where a lossy video may mix
        // the two halves. The small tolerance is there for the same kind of loss.
        const uint8_t* left = frame.At(8, 18);
        EXPECT_TRUE(left[0] <= 3 && left[1] <= 3 && left[2] <= 3)
            << c.name << ": " << int(left[0]) << " " << int(left[1]) << " " << int(left[2]);
        if (c.right[0] < 0) continue;
        const uint8_t* right = frame.At(48, 18);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(right[i], c.right[i], 6) << c.name << " channel " << i;
    }
}

TEST_F(RenderTest, ARelativePluginPathAndAnInstalledRendererFindThePlugin) {
    // The dynamic loader searches its library paths for a name without a slash and does not look
    // in the working folder. Giving just "ZanEBS.so" therefore works only if the renderer turns it
    // into a path first.
    Launch inPluginDir;
    inPluginDir.cwd = ZANEBS_PLUGIN_DIR;
    const Result relative =
        Run({"--plugin", "ZanEBS.so", "--size", "32x32", "--frames", "1"}, inPluginDir);
    EXPECT_EQ(relative.status, 0) << relative.err;

    // A copy alone cannot find it, and says where it looked.
    fs::copy_file(kRenderer, Path("ebs-render"));
    Launch alone;
    // A copy outside the build and outside any installation. The message has to give the place
    // that was searched and the option that gets round the search, since those are what a user can
    // act on.
    alone.program = Path("ebs-render").string();
    const Result lost = Run({"--size", "32x32", "--frames", "1"}, alone);
    EXPECT_NE(lost.status, 0);
    EXPECT_TRUE(Contains(lost.err, "lib/zanebs/ZanEBS.so")) << lost.err;
    EXPECT_TRUE(Contains(lost.err, "--plugin")) << lost.err;

    // Installs the whole build under a prefix inside the test's folder. The renderer in bin is
    // then started without --plugin and has to find the plug-in in the lib folder beside it.
    const std::string install = std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_DIR +
                                "' --prefix '" + Path("prefix").string() + "'";
    ASSERT_TRUE(Quiet(install)) << install;
    Launch installed;
    installed.program = Path("prefix/bin/ebs-render").string();
    const Result found = Run({"--size", "32x32", "--frames", "1"}, installed);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_TRUE(fs::exists(Path("prefix/lib/zanebs/ZanEBS.so")));
}

TEST_F(RenderTest, TheSummaryCountsTheWholeRun) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // An encoder that takes a third of a second a frame makes the run at least a second long,
    // whatever the machine; the plug-in's share is then well below all of it.
    const Result result = Run({"--size", "32x32", "--frames", "4", "--out", Path("a.mp4").string()},
                              SlowEncoder({"EBS_ENCODER_FPS=3"}));
    ASSERT_EQ(result.status, 0) << result.err;
    int frames = 0;
    double seconds = 0.0;
    double fps = 0.0;
    double share = 0.0;
    const size_t at = result.err.find("ebs-render: ");
    ASSERT_NE(at, std::string::npos) << result.err;
    ASSERT_EQ(std::sscanf(result.err.c_str() + at,
                          "ebs-render: %d frames of 32x32 at 60 fps in %lf s: %lf fps; the "
                          "plug-in and read-back %*f ms a frame, %lf%%",
                          &frames, &seconds, &fps, &share),
              4)
        << result.err;
    EXPECT_EQ(frames, 4);
    EXPECT_GE(seconds, 1.0);
    EXPECT_NEAR(fps, frames / seconds, 0.1);
    EXPECT_LT(share, 100.0);
}

TEST_F(RenderTest, TheInputsAudioGoesAlongCutToTheRenderedSpan) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i testsrc=size=64x36:rate=30 -f lavfi -i "
              "sine=frequency=440:sample_rate=48000 -t 1 -c:v libx264 -pix_fmt yuv420p "
              "-c:a aac '" +
              Path("clip.mp4").string() + "'"));
    struct Case {
        const char* out;
        std::vector<std::string> extra;
        const char* codec;  // of the audio stream; empty for none
        const char* says;
    };
    // MP4 and MOV can hold the clip's AAC, so it is copied without loss; WebM does not take AAC,
    // so it is encoded again as Opus. With --no-audio the probe must print nothing, because there
    // is no such stream.
    const std::vector<Case> cases = {
        {"a.mp4", {}, "aac\n", "audio: copied (aac)"},
        {"a.webm", {}, "opus\n", "audio: re-encoded (aac -> libopus)"},
        {"a.mov", {}, "aac\n", "audio: copied (aac)"},
        {"b.mp4", {"--no-audio"}, "", "audio: left out (--no-audio)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {
            Path("clip.mp4").string(), "--fps", "30", "--frames", "6", "--out",
            Path(c.out).string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result result = Run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
        const std::string file = "'" + Path(c.out).string() + "'";
        EXPECT_EQ(Shell("ffprobe -v error -select_streams a -show_entries stream=codec_name -of "
                        "csv=p=0 " +
                        file),
                  c.codec);
    }
    // Six frames at 30 fps: 0.2 s of sound, give or take one AAC packet.
    const double seconds = std::atof(
        Shell("ffprobe -v error -select_streams a -show_entries stream=duration -of csv=p=0 '" +
              Path("a.mp4").string() + "'")
            .c_str());
    // An AAC packet holds 1024 samples, about 0.021 s at 48 kHz, and sound can be cut only between
    // packets when it is copied. The tolerance has room for one packet but not for two.
    EXPECT_NEAR(seconds, 0.2, 0.03);
}

// --- Media as people have it ----------------------------------------------------------------

// Peak signal to noise over the colour channels, in dB; 0 for pictures of different sizes.
double Psnr(const Picture& a, const Picture& b) {
    if (a.width != b.width || a.height != b.height || a.rgba.empty()) return 0.0;
    double squares = 0.0;
    size_t count = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i) {
        // Alpha is 255 throughout in the frames compared, so counting it would only raise the
        // result.
        if (i % 4 == 3) continue;
        const double d = double(a.rgba[i]) - double(b.rgba[i]);
        squares += d * d;
        ++count;
    }
    // Equal pictures would divide by zero below, so they get a fixed high value instead.
    if (squares == 0.0) return 99.0;
    // With 8-bit values the peak is 255. If all channels were off by 10, the mean square would be
    // 100 and the result about 28.1 dB; higher is closer.
    return 10.0 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

// SDR bars graded at 100 nits, as an SDR clip and in HDR containers: the first frame of each,
// rendered at Intensity 0, must look as graded; transfers we cannot convert are refused by name.
TEST_F(RenderTest, HdrIsToneMappedToSdrAndOtherColoursAreConvertedOrSaid) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string bars = "ffmpeg -v error -f lavfi -i smptehdbars=s=640x360:r=30 -frames:v 2 ";
    // SDR white at 100 nits in linear light, then into BT.2020 and the HDR curve.
    const auto hdr = [&](const std::string& transfer, const std::string& name) {
        return bars +
               "-vf format=gbrp,zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=linear:p=bt709:m=gbr:"
               "r=pc:npl=100,format=gbrpf32le,zscale=p=bt2020:t=" +
               transfer + ":m=bt2020nc:r=tv:npl=100,format=yuv420p10le -c:v libx264 -qp 0 " +
               "-color_primaries bt2020 -color_trc " + transfer +
               " -colorspace bt2020nc -color_range tv -y '" + Path(name).string() + "'";
    };
    const auto sdr = [&](const std::string& tags, const std::string& name) {
        return bars + "-vf format=gbrp,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p " +
               "-c:v libx264 -qp 0 -colorspace bt709 " + tags + " -y '" + Path(name).string() + "'";
    };
    const auto render = [&](const std::string& clip, Result* result) {
        const fs::path out = Path(fs::path(clip).stem().string() + "_frames");
        *result = Run({Path(clip).string(), "--frames", "1", "--param", "Intensity=0",
                       "--hdr-white", "100", "--out", out.string()});
        return LoadPicture(out / "frame_0001.png");
    };
    ASSERT_TRUE(Quiet(sdr("-color_primaries bt709 -color_trc bt709", "sdr.mp4")));
    Result result;
    const Picture graded = render("sdr.mp4", &result);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(Contains(result.err, "colour:")) << result.err;

    const struct {
        const char* name;
        std::string make;
        const char* says;
    } cases[] = {
        {"pq.mp4", hdr("smpte2084", "pq.mp4"),
         "colour: HDR (PQ, BT.2020 primaries) tone-mapped to BT.709 SDR with SDR white at 100 "
         "nits (--hdr-white): unchanged up to the knee at 75 nits"},
        {"hlg.mp4", hdr("arib-std-b67", "hlg.mp4"), "colour: HDR (HLG, BT.2020 primaries)"},
        {"sd_primaries.mp4", sdr("-color_primaries smpte170m -color_trc bt709", "sd_primaries.mp4"),
         "colour: the input's BT.601 primaries (smpte170m) are shown as BT.709"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Quiet(c.make));
        const Picture frame = render(c.name, &result);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
        EXPECT_GE(Psnr(frame, graded), 25.0);
    }

    // Linear light in a video stream is no gamma we can show.
    ASSERT_TRUE(Quiet(sdr("-color_trc linear", "linear.mp4")));
    const Result refused = Run(
        {Path("linear.mp4").string(), "--frames", "1", "--out", Path("linear_frames").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "its transfer characteristic is linear")) << refused.err;
    EXPECT_FALSE(fs::exists(Path("linear_frames")));
}

// HDR graded the usual way, SDR white at 203 cd/m2, in PQ and in HLG: rendered at Intensity 0
// with the default --hdr-white, each looks as its SDR master does, and the flat greys up to the
// tone map's knee come back within 2 levels.
TEST_F(RenderTest, HdrGradedWithWhiteAt203NitsLooksAsItsSdrMaster) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string bars = "ffmpeg -v error -f lavfi -i smptehdbars=s=640x360:r=30 -frames:v 2 ";
    const auto render = [&](const std::string& clip) {
        const fs::path out = Path(fs::path(clip).stem().string() + "_frames");
        const Result result = Run({Path(clip).string(), "--frames", "1", "--param", "Intensity=0",
                                   "--out", out.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        return LoadPicture(out / "frame_0001.png");
    };
    ASSERT_TRUE(Quiet(bars +
                      "-vf format=gbrp,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p "
                      "-c:v libx264 -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc "
                      "bt709 -y '" +
                      Path("sdr.mp4").string() + "'"));
    const Picture master = render("sdr.mp4");
    ASSERT_EQ(master.width, 640);
    // SDR's levels below this are below the knee (three quarters of SDR white in linear light).
    constexpr int kBelowTheKnee = 220;
    for (const char* transfer : {"smpte2084", "arib-std-b67"}) {
        SCOPED_TRACE(transfer);
        const std::string name = std::string(transfer) + ".mp4";
        ASSERT_TRUE(Quiet(bars +
                          "-vf format=gbrp,zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=linear:"
                          "p=bt709:m=gbr:r=pc:npl=203,format=gbrpf32le,zscale=p=bt2020:t=" +
                          transfer + ":m=bt2020nc:r=tv:npl=203,format=yuv420p10le -c:v libx264 " +
                          "-qp 0 -color_primaries bt2020 -color_trc " + transfer +
                          " -colorspace bt2020nc -color_range tv -y '" + Path(name).string() +
                          "'"));
        const Picture graded = render(name);
        ASSERT_EQ(graded.width, master.width);
        EXPECT_GE(Psnr(graded, master), 30.0);
        // Flat grey: the pixel and those within two of it alike in the master, away from the
        // edges where 4:2:0's chroma reaches over from a coloured neighbour.
        constexpr int kReach = 2;
        int greys = 0;
        int worst = 0;
        for (int y = kReach; y + kReach < master.height; ++y) {
            for (int x = kReach; x + kReach < master.width; ++x) {
                const uint8_t* p = master.At(x, y);
                if (p[0] != p[1] || p[1] != p[2] || p[0] > kBelowTheKnee) continue;
                bool flat = true;
                for (int dy = -kReach; dy <= kReach; ++dy) {
                    for (int dx = -kReach; dx <= kReach; ++dx)
                        flat = flat && std::equal(p, p + 3, master.At(x + dx, y + dy));
                }
                if (!flat) continue;
                ++greys;
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(int(graded.At(x, y)[c]) - int(p[c])));
            }
        }
        EXPECT_GT(greys, 10000);
        EXPECT_LE(worst, 2);
    }
}

// Pixels that are not square are shown as the display aspect says, with square pixels out.
TEST_F(RenderTest, AnamorphicClipsKeepTheirShape) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // The shown width is the stored one times the sample aspect: 720 * 16 / 15 = 768 and 720 * 8 /
    // 9 = 640. 720 * 32 / 27 is 853.33, which becomes the even number 854, since these video
    // formats need even sides.
    const struct {
        const char* storage;
        const char* sampleAspect;
        int shownWidth, shownHeight;
    } cases[] = {
        {"720x480", "32/27", 854, 480},  // NTSC 16:9
        {"720x576", "16/15", 768, 576},  // PAL 4:3
        {"720x480", "8/9", 640, 480},    // NTSC 4:3
    };
    for (const auto& c : cases) {
        const fs::path clip = Path(std::string("sar_") + std::to_string(c.shownWidth) + ".mp4");
        SCOPED_TRACE(clip.filename().string());
        // A flat colour, so any bar the fit adds shows as black.
        ASSERT_TRUE(Quiet(std::string("ffmpeg -v error -f lavfi -i color=c=0xC82828:r=30:s=") +
                          c.storage + " -frames:v 2 -vf setsar=" + c.sampleAspect +
                          " -c:v libx264 -pix_fmt yuv420p -y '" + clip.string() + "'"));
        const fs::path out = Path(clip.stem().string() + ".out.mp4");
        // No --size is given, so the output has to take its width from the display shape of the
        // clip and not from its stored pixels.
        const Result own = Run({clip.string(), "--param", "Intensity=0", "--out", out.string()});
        ASSERT_EQ(own.status, 0) << own.err;
        EXPECT_TRUE(Contains(own.err, "not square")) << own.err;
        // Square pixels: no aspect written, or 1:1.
        const std::string probed = Shell(
            "ffprobe -v error -select_streams v:0 -show_entries "
            "stream=width,height,sample_aspect_ratio -of csv=p=0 '" +
            out.string() + "'");
        const std::string size =
            std::to_string(c.shownWidth) + "," + std::to_string(c.shownHeight) + ",";
        EXPECT_TRUE(probed == size + "N/A\n" || probed == size + "1:1\n") << probed;
        // Fitted into a box of the display aspect it fills the box: no bars.
        const std::string box =
            std::to_string(c.shownWidth * 2) + "x" + std::to_string(c.shownHeight * 2);
        const fs::path frames = Path(clip.stem().string() + "_frames");
        // A box twice the display size, for example 1280x960 for 640x480. A fit that worked with
        // the stored 720x480 would have the wrong shape for it and leave bars on two sides.
        const Result boxed = Run({clip.string(), "--size", box, "--frames", "1", "--param",
                                  "Intensity=0", "--out", frames.string()});
        ASSERT_EQ(boxed.status, 0) << boxed.err;
        const Picture frame = LoadPicture(frames / "frame_0001.png");
        ASSERT_FALSE(frame.rgba.empty());
        // The middle of each edge is looked at, since bars can appear at the sides or above and
        // below. The clip's red is 0xC8, or 200, while a bar would have 0.
        for (const auto& [x, y] :
             {std::pair{0, frame.height / 2}, std::pair{frame.width - 1, frame.height / 2},
              std::pair{frame.width / 2, 0}, std::pair{frame.width / 2, frame.height - 1}}) {
            EXPECT_NEAR(frame.At(x, y)[0], 200, 3) << x << "," << y;
        }
    }
}

// A clip keeps its own rate and every frame; above 60 fps the effect says it runs faster.
TEST_F(RenderTest, AClipKeepsItsOwnRateAndEveryFrame) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // At 120 fps the effect takes one step a frame of its 1/60 s clock and so runs at twice the
    // speed. Twelve frames at 24 fps last half a second, which is 30 frames when 60 fps are asked
    // for.
    const struct {
        int rate, frames;
        std::vector<std::string> extra;
        int written;
        const char* rateSaid;
        const char* speedSaid;
    } cases[] = {
        {120, 24, {}, 24, "24 frames of 64x36 at 120 fps", "animation 2x real time"},
        {24, 12, {}, 12, "12 frames of 64x36 at 24 fps", "animation real time"},
        {24, 12, {"--fps", "60"}, 30, "30 frames of 64x36 at 60 fps", "animation real time"},
    };
    for (const auto& c : cases) {
        // The two cases at 24 fps share this name, and the label adds the number of extra
        // arguments to tell them apart. The clip and the output are written anew in each case.
        const std::string name = "r" + std::to_string(c.rate) + ".mp4";
        SCOPED_TRACE(name + " " + std::to_string(c.extra.size()));
        ASSERT_TRUE(Quiet("ffmpeg -v error -f lavfi -i testsrc2=s=64x36:r=" +
                          std::to_string(c.rate) + " -frames:v " + std::to_string(c.frames) +
                          " -c:v libx264 -pix_fmt yuv420p -y '" + Path(name).string() + "'"));
        std::vector<std::string> args = {Path(name).string(), "--out", Path("out.mp4").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result result = Run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.err, c.rateSaid)) << result.err;
        EXPECT_TRUE(Contains(result.err, c.speedSaid)) << result.err;
        EXPECT_EQ(Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=nb_read_frames -of csv=p=0 '" +
                        Path("out.mp4").string() + "'"),
                  std::to_string(c.written) + "\n");
    }
}

// Fields woven from white and black pictures, the colours changing places from frame to frame
// (so each field moves), come out as whole pictures, not combed lines.
TEST_F(RenderTest, InterlacedClipsAreDeinterlaced) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Brightness follows the pattern white, black, black, white. Woven in pairs, the first picture
    // has white upper and black lower lines, the next the reverse, so each of the 8 woven frames
    // is as combed as can be. 235 and 16 are white and black in limited range.
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i color=c=black:s=64x36:r=50 -frames:v 16 -vf "
              "format=yuv420p,geq=lum='if(eq(mod(N\\,4)\\,0)+eq(mod(N\\,4)\\,3)\\,235\\,16)':"
              "cb=128:cr=128,"
              "tinterlace=mode=interleave_top,setfield=tff -c:v libx264 -qp 0 -flags +ildct+ilme "
              "-x264opts tff=1 -y '" +
              Path("woven.mp4").string() + "'"));
    // Checks the input first: if the encoder had not marked the clip as top field first, the
    // renderer would have no reason to deinterlace and the test would show nothing.
    ASSERT_EQ(Shell("ffprobe -v error -show_entries stream=field_order -of csv=p=0 '" +
                    Path("woven.mp4").string() + "'"),
              "tt\n");
    const Result result =
        Run({Path("woven.mp4").string(), "--param", "Intensity=0", "--out", Path("out").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "interlaced (top field first); deinterlaced with bwdif"))
        << result.err;
    // The second frame, because it has a woven neighbour on either side for the filter to draw on.
    const Picture frame = LoadPicture(Path("out/frame_0002.png"));
    ASSERT_FALSE(frame.rgba.empty());
    // Combed, neighbouring rows differ by the whole range; deinterlaced, hardly.
    double difference = 0.0;
    // The top and bottom rows are left out, as a deinterlacer has fewer neighbours there. For a
    // height of 36, y runs from 4 to 30, which makes 27 differences, the same as height - 9 in the
    // mean below. A combed frame would average close to the full range.
    for (int y = 4; y + 1 < frame.height - 4; ++y)
        difference += std::abs(int(frame.At(32, y)[1]) - int(frame.At(32, y + 1)[1]));
    EXPECT_LT(difference / (frame.height - 9), 40.0);
}

// --- What a video tool does ------------------------------------------------------------------

// A clip whose sound runs on past its picture: the output's sound stops with its picture, and
// the frame estimate (the contact sheet's sampling) comes from the video stream.
TEST_F(RenderTest, SoundLongerThanThePictureIsCutToTheRenderedVideo) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i testsrc=size=64x36:rate=30:duration=2 -f lavfi -i "
              "sine=frequency=440:sample_rate=48000:duration=5 -c:v libx264 -pix_fmt yuv420p "
              "-c:a aac '" +
              Path("clip.mp4").string() + "'"));
    // Reads the length of one stream, "v" or "a". Streams without a length print N/A; the grep
    // drops those and head keeps the first number.
    const auto duration = [&](const std::string& name, const char* stream) {
        return std::atof(Shell(std::string("ffprobe -v error -select_streams ") + stream +
                               " -show_entries stream=duration:stream_tags=DURATION -of "
                               "default=nw=1:nk=1 '" +
                               Path(name).string() + "' | grep -v N/A | head -1")
                             .c_str());
    };
    const auto webmSeconds = [&](const std::string& name, const char* stream) {
        // Matroska gives each stream's length as a tag "00:00:02.000000000".
        const std::string text = Shell(std::string("ffprobe -v error -select_streams ") + stream +
                                       " -show_entries stream_tags=DURATION -of "
                                       "default=nw=1:nk=1 '" +
                                       Path(name).string() + "'");
        // The first six characters are the hours and minutes, so "00:00:02.000000000" gives 2.0.
        // This holds for clips shorter than a minute, as all of these are. An empty answer gives
        // 0, which then fails the comparison.
        return text.size() > 6 ? std::atof(text.substr(6).c_str()) : 0.0;
    };
    // The picture sets the length in each case: asking for 4 s of a 2 s clip still gives 2, and
    // starting half a second in leaves 1.5. The sound is 5 s long, so an uncut track would stand
    // out clearly.
    const struct {
        const char* out;
        std::vector<std::string> extra;
        double seconds;  // of the picture
    } cases[] = {
        {"a.mp4", {}, 2.0},
        {"a.mov", {}, 2.0},
        {"a.webm", {}, 2.0},
        {"b.mp4", {"--duration", "4"}, 2.0},
        {"c.mp4", {"--start", "0.5"}, 1.5},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {Path("clip.mp4").string(), "--fps", "30", "--out",
                                         Path(c.out).string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result result = Run(args);
        ASSERT_EQ(result.status, 0) << c.out << ": " << result.err;
        const bool webm = Contains(c.out, ".webm");
        const double video = webm ? webmSeconds(c.out, "v") : duration(c.out, "v");
        const double audio = webm ? webmSeconds(c.out, "a") : duration(c.out, "a");
        EXPECT_NEAR(video, c.seconds, 0.05) << c.out;
        // One packet of the audio codec at most beyond the picture.
        EXPECT_NEAR(audio, video, 0.03) << c.out;
    }
    // Sixty frames, sampled to the last: the sheet's last cell holds a frame, not the background.
    const Result sheet = Run(
        {Path("clip.mp4").string(), "--fps", "30", "--contact-sheet", Path("sheet.png").string()});
    ASSERT_EQ(sheet.status, 0) << sheet.err;
    const Picture picture = LoadPicture(Path("sheet.png"));
    // Four columns of 64 pixels with 8 between them and at both sides: 4 * 72 + 8 = 296.
    ASSERT_EQ(picture.width, 4 * (64 + 8) + 8);
    // The middle of the cell in the fourth column and third row: x = 8 + 216 + 32 = 256 and y = 8
    // + 88 + 18 = 114. Had the frame count been estimated from the 5 s of sound, the samples would
    // lie past the end of the picture and this cell would stay empty.
    const uint8_t* last = picture.At(8 + 3 * 72 + 32, 8 + 2 * 44 + 18);
    EXPECT_FALSE(last[0] == 24 && last[1] == 24 && last[2] == 28) << "an empty last cell";
}

// The colour of the middle pixel of a video's first frame, decoded as a careful player does: with
// the matrix and range the stream is tagged with, rounded accurately.
std::vector<int> PlayedColour(const fs::path& file, const std::string& matrix = "") {
    // Without a matrix ffmpeg goes by the stream's tags; with one, the tag is overridden.
    // Comparing both ways shows whether the tags and the stored samples agree.
    const std::string filter =
        matrix.empty() ? "format=rgb24"
                       : "scale=in_color_matrix=" + matrix + ":in_range=tv,format=rgb24";
    const std::string raw = file.string() + ".rgb";
    if (!Quiet("ffmpeg -v error -i '" + file.string() +
               "' -frames:v 1 -sws_flags bicubic+accurate_rnd+full_chroma_int -vf " + filter +
               ",crop=2:2 -f rawvideo -y '" + raw + "'")) {
        // A failure gives an empty result, which Near treats as a mismatch, so it fails the
        // caller's check and is not taken for black.
        return {};
    }
    const std::string pixels = ReadFile(raw);
    // crop without a position takes the middle of the frame. The raw file then holds 2x2 pixels of
    // three bytes, and the first is used.
    if (pixels.size() < 3) return {};
    return {uint8_t(pixels[0]), uint8_t(pixels[1]), uint8_t(pixels[2])};
}

::testing::AssertionResult Near(const std::vector<int>& got, const std::vector<int>& wanted) {
    // A different number of channels fails at once and keeps the loop from reading past the
    // shorter list. Two levels of difference are allowed for the rounding on the way to YUV and
    // back.
    bool near = got.size() == wanted.size();
    for (size_t i = 0; near && i < got.size(); ++i)
        near = std::abs(got[i] - wanted[i]) <= 2;
    std::string text;
    for (int v : got)
        text += std::to_string(v) + " ";
    if (near) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << text;
}

// Our videos are BT.709 and say so, so every player shows the colour we rendered; clips are read
// with their tagged matrix, untagged HD as BT.709 and untagged SD as BT.601, as players read them.
TEST_F(RenderTest, VideoColoursAreBt709AndTaggedAndInputsAreReadAsTagged) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const Picture red{1280, 720, std::vector<uint8_t>(size_t(1280) * 720 * 4)};
    Picture flat = red;
    // A saturated red, because reading BT.709 samples with the BT.601 matrix, or the reverse,
    // shifts such a colour by much more than the tolerance, while a grey would look the same with
    // either.
    for (size_t i = 0; i < flat.rgba.size(); i += 4) {
        flat.rgba[i] = 200;
        flat.rgba[i + 1] = 40;
        flat.rgba[i + 2] = 40;
        flat.rgba[i + 3] = 255;
    }
    WritePng("red.png", flat);
    const std::vector<int> wanted = {200, 40, 40};
    for (const char* out : {"a.mp4", "a.webm", "a.mov"}) {
        const Result result = Run({Path("red.png").string(), "--frames", "2", "--param",
                                   "Intensity=0", "--out", Path(out).string()});
        ASSERT_EQ(result.status, 0) << out << ": " << result.err;
        // ffprobe prints the fields in an order of its own, with the range first, and not in the
        // order asked for. All four have to be tagged, or a player would fill in the missing one
        // with its own assumption.
        EXPECT_EQ(Shell("ffprobe -v error -select_streams v -show_entries "
                        "stream=color_space,color_range,color_primaries,color_transfer -of "
                        "csv=p=0 '" +
                        Path(out).string() + "'"),
                  "tv,bt709,bt709,bt709\n")
            << out;
        EXPECT_TRUE(Near(PlayedColour(Path(out)), wanted)) << out << " as tagged";
        EXPECT_TRUE(Near(PlayedColour(Path(out), "bt709"), wanted)) << out << " as HD";
    }
    // Clips of rgb(200,40,40) made with each matrix, tagged or not.
    const struct {
        const char* name;
        const char* size;
        const char* matrix;  // swscale's name, for making it
        const char* tags;    // ffmpeg's output options; empty: untagged
    } clips[] = {
        {"untagged_hd.mp4", "1280x720", "bt709", ""},
        {"untagged_sd.mp4", "640x360", "bt601", ""},
        {"tagged_601_hd.mp4", "1280x720", "bt601",
         "-colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m"},
        {"tagged_709_sd.mp4", "640x360", "bt709",
         "-colorspace bt709 -color_primaries bt709 -color_trc bt709"},
    };
    // Two clips are untagged and follow the convention for their size. The other two carry tags
    // that go against it, BT.601 in HD and BT.709 in SD, so a reader that went by size alone would
    // get those wrong.
    for (const auto& c : clips) {
        ASSERT_TRUE(Quiet(std::string("ffmpeg -v error -f lavfi -i color=c=0xC82828:s=") + c.size +
                          " -frames:v 2 -vf format=rgb24,scale=out_color_matrix=" + c.matrix +
                          ":out_range=tv,format=yuv420p -c:v libx264 -qp 0 " + c.tags + " -y '" +
                          Path(c.name).string() + "'"))
            << c.name;
        const fs::path out = Path(fs::path(c.name).stem().string() + "_frames");
        const Result result = Run({Path(c.name).string(), "--frames", "1", "--param", "Intensity=0",
                                   "--out", out.string()});
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        const Picture frame = LoadPicture(out / "frame_0001.png");
        ASSERT_FALSE(frame.rgba.empty()) << c.name;
        const uint8_t* middle = frame.At(frame.width / 2, frame.height / 2);
        EXPECT_TRUE(Near({middle[0], middle[1], middle[2]}, wanted)) << c.name;
    }
}

// A clip cut short still renders what it holds, and the summary says how far it got.
TEST_F(RenderTest, AClipThatGivesFewerFramesThanItShouldIsReported) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i testsrc=size=64x36:rate=60:duration=4 -c:v "
              "libx264 -pix_fmt yuv420p -movflags +faststart -y '" +
              Path("whole.mp4").string() + "'"));
    const std::string whole = ReadFile(Path("whole.mp4"));
    // The index was put at the front by faststart, so half of the file still opens and the frames
    // before the cut can be decoded. With the index at the end the half would not open at all.
    std::ofstream(Path("half.mp4"), std::ios::binary) << whole.substr(0, whole.size() / 2);
    // A clip cut short is damaged (DamagedClipsFail... below); a whole one is only shorter.
    const struct {
        const char* input;
        std::vector<std::string> extra;
        const char* says;  // empty: no warning
    } cases[] = {
        {"half.mp4", {"--keep-going"}, "its video ends"},
        {"whole.mp4", {"--frames", "1000"}, "after frame 240, before the 1000 frames asked for"},
        {"whole.mp4", {"--duration", "5"}, "after frame 240, before the 300 frames asked for"},
        {"whole.mp4", {}, ""},
        {"whole.mp4", {"--frames", "10"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {Path(c.input).string(), "--out", Path("out").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result result = Run(args);
        EXPECT_EQ(result.status, 0) << c.input << ": " << result.err;
        // One extra argument means the damaged clip with --keep-going, whose message has a wording
        // of its own. The other cases have none or two, and are told apart by whether a warning is
        // expected.
        if (c.extra.size() == 1) {
            EXPECT_TRUE(Contains(result.err, c.says)) << c.input << ": " << result.err;
        } else if (*c.says == '\0') {
            EXPECT_FALSE(Contains(result.err, "warning")) << c.input << ": " << result.err;
        } else {
            EXPECT_TRUE(Contains(result.err, "ebs-render: warning: the input ended after frame"))
                << c.input << ": " << result.err;
            EXPECT_TRUE(Contains(result.err, c.says)) << c.input << ": " << result.err;
        }
        fs::remove_all(Path("out"));
    }
}

// The time a damage message names: "is damaged from 1.24 s"; -1 when there is none.
double DamagedFrom(const std::string& err) {
    const std::string from = "is damaged from ";
    const size_t at = err.find(from);
    // strtod reads as far as the number goes and stops at the unit after it, so the text that
    // follows does not matter.
    return at == std::string::npos ? -1.0 : std::strtod(err.c_str() + at + from.size(), nullptr);
}

// A clip damaged as files are (a stretch cut out, bytes zeroed in place, the end missing) fails
// the run with exit status 3 and one line naming it and where the damage starts, near where
// its bytes were damaged; nothing is written. --keep-going renders it and says what was lost;
// ffmpeg's own lines show only with --log.
TEST_F(RenderTest, DamagedClipsFailWithTheirOwnStatusUnlessKeepGoing) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // 4 s, a key frame every second, so every damaged stretch reaches a frame that shows it.
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i testsrc2=size=160x90:rate=25:duration=4 -c:v libx264 "
              "-g 25 -pix_fmt yuv420p -y '" +
              Path("whole.mkv").string() + "'"));
    const std::string whole = ReadFile(Path("whole.mkv"));
    const size_t n = whole.size();
    std::string zeroed = whole;
    std::fill_n(zeroed.begin() + n / 2, 2000, '\0');
    // Whether the decoder conceals a damaged frame or drops it depends on how its threads met
    // the damage, which a loaded machine changes: either wording is right.
    const std::vector<std::string> concealedOrDropped = {"decoded with errors",
                                                         "missing between frames"};
    const struct {
        const char* name;
        std::string bytes;
        double seconds;                 // where the damage is, by the share of the bytes before it
        std::vector<std::string> says;  // any one of them
    } cases[] = {
        {"cut.mkv", whole.substr(0, n / 3) + whole.substr(2 * n / 3), 4.0 / 3, concealedOrDropped},
        {"zeroed.mkv", zeroed, 2.0, concealedOrDropped},
        {"ends.mkv", whole.substr(0, n / 2), 2.0, {"before its declared length"}},
    };
    const auto saysOneOf = [](const std::string& err, const std::vector<std::string>& says) {
        return std::any_of(says.begin(), says.end(),
                           [&err](const std::string& s) { return Contains(err, s); });
    };
    constexpr double kSlack = 0.6;  // seconds: a key frame's bytes against its share of time
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(Path(c.name), std::ios::binary) << c.bytes;
        const std::vector<std::string> args = {Path(c.name).string(), "--size", "64x36", "--out",
                                               Path("out.mp4").string()};
        const Result failed = Run(args);
        EXPECT_EQ(failed.status, 3) << failed.err;
        EXPECT_EQ(std::count(failed.err.begin(), failed.err.end(), '\n'), 1) << failed.err;
        EXPECT_TRUE(Contains(failed.err, std::string("the input \"") + Path(c.name).string() +
                                             "\" is damaged from "))
            << failed.err;
        EXPECT_TRUE(Contains(failed.err, "nothing was written")) << failed.err;
        EXPECT_NEAR(DamagedFrom(failed.err), c.seconds, kSlack) << failed.err;
        EXPECT_EQ(Entries(), (std::set<std::string>{"whole.mkv", c.name}));

        std::vector<std::string> keepGoing = args;
        keepGoing.push_back("--keep-going");
        const Result kept = Run(keepGoing);
        EXPECT_EQ(kept.status, 0) << kept.err;
        EXPECT_TRUE(Contains(kept.err, "rendered what decoded (--keep-going)")) << kept.err;
        EXPECT_TRUE(saysOneOf(kept.err, c.says)) << kept.err;
        EXPECT_FALSE(Contains(kept.err, " @ 0x")) << "ffmpeg's own lines: " << kept.err;
        EXPECT_TRUE(fs::exists(Path("out.mp4")));
        fs::remove(Path("out.mp4"));

        keepGoing.push_back("--log");
        const Result logged = Run(keepGoing);
        EXPECT_EQ(logged.status, 0) << logged.err;
        EXPECT_TRUE(Contains(logged.err, "[matroska,webm @ 0x")) << logged.err;
        EXPECT_FALSE(Contains(logged.err, "showinfo")) << logged.err;
        fs::remove(Path("out.mp4"));
        fs::remove(Path(c.name));
    }
    const Result intact =
        Run({Path("whole.mkv").string(), "--size", "64x36", "--out", Path("out.mp4").string()});
    EXPECT_EQ(intact.status, 0) << intact.err;
    EXPECT_FALSE(Contains(intact.err, "damaged")) << intact.err;
}

TEST_F(RenderTest, TheEffectMovesInRealTimeAtAnyFrameRateUnlessAskedOtherwise) {
    // At 30 fps each output frame is two steps of the effect's 1/60 s clock: frame 2 shows what
    // frame 3 shows at 60 fps. --step-per-frame keeps one step a frame.
    const auto frame = [&](const std::vector<std::string>& extra, int number) {
        const fs::path out = Path("run" + std::to_string(runs_++));
        std::vector<std::string> args = {"--size", "64x36",     "--frames", std::to_string(number),
                                         "--out",  out.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        lastErr_ = result.err;
        // Builds the name with three fixed zeros, so this helper works for frame numbers of one
        // digit.
        return LoadPicture(out / ("frame_000" + std::to_string(number) + ".png"));
    };
    const Picture at60 = frame({}, 3);
    const Picture second60 = frame({}, 2);
    const Picture at30 = frame({"--fps", "30"}, 2);
    // The average over the run: the first frame takes one step and the second takes two, so 3
    // steps in 2 frames make 1.5.
    EXPECT_TRUE(Contains(lastErr_, "animation real time, 1.5 effect steps a frame")) << lastErr_;
    const Picture stepped = frame({"--fps", "30", "--step-per-frame"}, 2);
    EXPECT_TRUE(Contains(lastErr_, "one effect step a frame (--step-per-frame)")) << lastErr_;
    ASSERT_FALSE(at60.rgba.empty());
    // Neighbouring steps have to look different, or the equalities below would hold whichever step
    // was shown.
    EXPECT_NE(at60.rgba, second60.rgba);
    EXPECT_EQ(at30.rgba, at60.rgba);
    EXPECT_EQ(stepped.rgba, second60.rgba);
    // At 120 fps a still shows each step for two frames.
    const Picture first120 = frame({"--fps", "120"}, 1);
    const Picture second120 = frame({"--fps", "120"}, 2);
    const Picture third120 = frame({"--fps", "120"}, 3);
    // This is the message of the latest run, with three frames: they show steps 1, 1 and 2, so 2
    // steps in 3 frames make 0.666667.
    EXPECT_TRUE(Contains(lastErr_, "0.666667 effect steps a frame")) << lastErr_;
    EXPECT_EQ(second120.rgba, first120.rgba);
    EXPECT_EQ(third120.rgba, second60.rgba);
}

TEST_F(RenderTest, FitLetterboxesFillCropsAndStretchDistorts) {
    const Picture pattern = Pattern(100, 50);
    WritePng("wide.png", pattern);
    std::vector<std::string> inputs = {"wide.png"};
    if (HaveFfmpeg()) {
        ASSERT_TRUE(Quiet("ffmpeg -v error -loop 1 -i '" + Path("wide.png").string() +
                          "' -frames:v 1 -c:v png '" + Path("wide.mov").string() + "'"));
        inputs.push_back("wide.mov");
    }
    struct Case {
        const char* mode;
        bool barsAboveAndBelow;  // black rows at the top and the bottom
        int leftRed;             // red of the middle row's first pixel (red rises left to right)
    };
    // The still and the one-frame clip hold the same pixels but are read in different ways, and
    // the three modes must place them alike.
    for (const std::string& input : inputs) {
        // The 100x50 picture goes into 50x50. Fit scales it to 50x25 and leaves bars of about 12
        // rows; fill keeps it at 100x50 and cuts 25 columns off each side, so the first red is 25
        // * 255 / 99 = 64; stretch squeezes the full width, so red starts at 0.
        for (const Case& c :
             {Case{"fit", true, 0}, Case{"fill", false, 64}, Case{"stretch", false, 0}}) {
            SCOPED_TRACE(input + " " + c.mode);
            const fs::path out = Path("run" + std::to_string(runs_++));
            const Result result =
                Run({Path(input).string(), "--size", "50x50", "--fit", c.mode, "--frames", "1",
                     "--param", "Intensity=0", "--out", out.string()});
            ASSERT_EQ(result.status, 0) << result.err;
            const Picture frame = LoadPicture(out / "frame_0001.png");
            ASSERT_EQ(frame.width, 50);
            // Row 2 is well inside the bar that fit leaves. In the other modes the pattern reaches
            // up here, and its blue of at least 20 rules out black.
            const uint8_t* top = frame.At(25, 2);
            const bool black = top[0] == 0 && top[1] == 0 && top[2] == 0;
            EXPECT_EQ(black, c.barsAboveAndBelow);
            EXPECT_NEAR(frame.At(0, 25)[0], c.leftRed, 8);
        }
    }
}

TEST_F(RenderTest, StartAndDurationTrimTheInput) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // 20 lossless frames at 10 fps; each differs from the next.
    ASSERT_TRUE(
        Quiet("ffmpeg -v error -f lavfi -i testsrc=size=64x36:rate=10 -frames:v 20 "
              "-c:v png '" +
              Path("clip.mov").string() + "'"));
    // ffmpeg counts frames from 0, so n = 5 is the frame at 0.5 s in a clip of 10 frames a second.
    // This is the frame that --start 0.5 has to begin with.
    ASSERT_TRUE(Quiet("ffmpeg -v error -i '" + Path("clip.mov").string() +
                      "' -vf 'select=eq(n\\,5)' -frames:v 1 -pix_fmt rgba '" +
                      Path("fifth.png").string() + "'"));
    const Result result =
        Run({Path("clip.mov").string(), "--start", "0.5", "--duration", "0.3", "--fps", "10",
             "--param", "Intensity=0", "--out", Path("out").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    // 0.3 s at 10 fps are three frames, so the run has to stop long before the end of the clip's
    // 20.
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"clip.mov", "fifth.png", "out", "out/frame_0001.png",
                                     "out/frame_0002.png", "out/frame_0003.png"}));
    EXPECT_LE(MaxChannelDifference(LoadPicture(Path("out/frame_0001.png")),
                                   LoadPicture(Path("fifth.png"))),
              1);
    // On the test card a duration is a number of frames.
    const Result card =
        Run({"--size", "32x32", "--duration", "0:00.1", "--out", Path("card").string()});
    ASSERT_EQ(card.status, 0) << card.err;
    // "0:00.1" is a tenth of a second, and at the default 60 fps that makes 6 frames.
    EXPECT_TRUE(Contains(card.err, "6 frames of 32x32")) << card.err;
}

TEST_F(RenderTest, CrfAndEncoderPresetReachTheEncoder) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto render = [&](const std::string& name, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"--size", "128x72", "--frames",
                                         "3",      "--out",  Path(name).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const Result result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        return ReadFile(Path(name));
    };
    // The two ends of the x264 scale: 0 keeps everything and 51 is the coarsest. The factor of
    // four in the size check is modest for such a distance, so it does not depend on the version
    // of the encoder.
    const std::string fine = render("fine.mp4", {"--crf", "0"});
    const std::string coarse =
        render("coarse.mp4", {"--crf", "51", "--encoder-preset", "ultrafast"});
    const std::string normal = render("normal.mp4", {});
    EXPECT_LT(coarse.size() * 4, fine.size());
    // x264 writes its settings into the stream: ultrafast turns CABAC off.
    EXPECT_TRUE(Contains(coarse, "cabac=0")) << "ultrafast";
    EXPECT_TRUE(Contains(normal, "cabac=1")) << "medium";
    EXPECT_TRUE(Contains(coarse, "crf=51.0"));
    // No --crf was given for this file, so 18 is the renderer's default and not something the test
    // asked for.
    EXPECT_TRUE(Contains(normal, "crf=18.0"));
    // For WebM the preset is a number and not a word. A file that is not empty shows that the
    // encoder accepted both settings.
    const std::string webm = render("a.webm", {"--crf", "50", "--encoder-preset", "8"});
    EXPECT_FALSE(webm.empty());
}

TEST_F(RenderTest, ARampMovesAParameterOverTheRender) {
    // Two frames a second: frame 1 at 0 s, frame 2 at 0.5 s, frame 3 at 1 s.
    const auto frames = [&](const std::vector<std::string>& params) {
        const fs::path out = Path("run" + std::to_string(runs_++));
        std::vector<std::string> args = {"--size",   "64x36", "--fps", "2",
                                         "--frames", "3",     "--out", out.string()};
        for (const std::string& p : params)
            args.insert(args.end(), {"--param", p});
        const Result result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<Picture> pictures;
        for (const char* name : {"frame_0001.png", "frame_0002.png", "frame_0003.png"})
            pictures.push_back(LoadPicture(out / name));
        return pictures;
    };
    // A straight line from 0 at 0 s to 1 at 1 s, so the frame at half a second has 0.5. Each ramp
    // frame is compared with the frame of the same number from a constant run, because the
    // animation moves on as well and frames of different numbers would differ anyway.
    const std::vector<Picture> ramp = frames({"Intensity=0@0s,1@1s"});
    const std::vector<Picture> zero = frames({"Intensity=0"});
    const std::vector<Picture> half = frames({"Intensity=0.5"});
    const std::vector<Picture> full = frames({"Intensity=1"});
    EXPECT_EQ(ramp[0].rgba, zero[0].rgba);
    EXPECT_EQ(ramp[1].rgba, half[1].rgba);
    EXPECT_EQ(ramp[2].rgba, full[2].rgba);
    // If half and full intensity gave the same picture, the comparison in the middle would prove
    // nothing.
    EXPECT_NE(half[1].rgba, full[1].rgba);
}

// Whatever kind each is, a ramp or a constant, from the file or the command line, the last
// setting of a name is the one rendered, as --list --json prints it.
TEST_F(RenderTest, TheLastSettingOfANameWinsOverARamp) {
    // A ramp that holds 1 at both ends. The ramps in this test stay flat, so the winner's picture
    // can be compared with that of a constant.
    std::ofstream(Path("ramp.json")) << "{\"Intensity\": \"1@0s,1@2s\"}";
    const std::string file = Path("ramp.json").string();
    const Picture zero = LastFrame(kHeadlineFrame, {"Intensity=0"});
    const Picture full = LastFrame(kHeadlineFrame, {"Intensity=1"});
    ASSERT_NE(zero.rgba, full.rgba);
    const struct {
        const char* name;
        std::vector<std::string> args;
        // Refers to one of the two pictures above, which outlive the table. The losing setting
        // would give the other picture, so the result tells which one was rendered.
        const Picture& expected;
        // A constant is listed as a number and a ramp as a text. The comma after 0.0 belongs to
        // the match, so a longer number that begins the same way does not pass.
        const char* listed;  // in --list --json
    } cases[] = {
        {"file ramp, then --param",
         {"--params", file, "--param", "Intensity=0"},
         zero,
         "\"Intensity\": 0.0,"},
        {"ramp, then --param",
         {"--param", "Intensity=1@0s,1@2s", "--param", "Intensity=0"},
         zero,
         "\"Intensity\": 0.0,"},
        {"--param, then ramp",
         {"--param", "Intensity=1", "--param", "Intensity=0@0s,0@2s"},
         zero,
         "\"Intensity\": \"0@0s,0@2s\""},
        {"ramp, then ramp",
         {"--param", "Intensity=0@0s,0@2s", "--param", "Intensity=1@0s,1@9s"},
         full,
         "\"Intensity\": \"1@0s,1@9s\""},
    };
    for (const auto& c : cases) {
        const fs::path out = Path("run" + std::to_string(runs_++));
        std::vector<std::string> args = {
            "--size", kSmall, "--frames", std::to_string(kHeadlineFrame), "--out", out.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result result = Run(args);
        ASSERT_EQ(result.status, 0) << c.name << ": " << result.err;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", kHeadlineFrame);
        EXPECT_EQ(LoadPicture(out / name).rgba, c.expected.rgba) << c.name;
        // Listing is a second run with the same settings and has to name the same winner as the
        // render did. If the two disagreed, a saved list would not reproduce the picture.
        std::vector<std::string> list = {"--list", "--json"};
        list.insert(list.end(), c.args.begin(), c.args.end());
        const Result listed = Run(list);
        EXPECT_TRUE(Contains(listed.out, c.listed)) << c.name << ": " << listed.out;
    }
}

TEST_F(RenderTest, ParameterFilesReadWhatListJsonPrints) {
    const Result printed = Run({"--list", "--json", "--param", "Intensity=0.25", "--param",
                                "Alert Style=EBS Classic", "--param", "Show Seal=off"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    for (const char* part : {"\"Intensity\": 0.25", "\"Alert Style\": \"EBS Classic\"",
                             "\"Show Seal\": false", "\"Alert Text\": "})
        EXPECT_TRUE(Contains(printed.out, part)) << part << " in " << printed.out;
    // The printed text goes into the file unchanged, so whatever --list --json prints has to be
    // readable by --params without editing.
    std::ofstream(Path("look.json")) << printed.out;

    // Read back, the file gives the same table, and --param still wins over it.
    const Result listed = Run({"--list", "--params", Path("look.json").string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(Contains(listed.out, "0.250000")) << listed.out;
    // One run gets its settings from the file and the other from the command line. Equal pictures
    // show that the numbers, names and switches came through the JSON without loss.
    const Result rendered = Run({"--size", "64x36", "--frames", "1", "--params",
                                 Path("look.json").string(), "--out", Path("a").string()});
    const Result byHand =
        Run({"--size", "64x36", "--frames", "1", "--param", "Intensity=0.25", "--param",
             "Alert Style=EBS Classic", "--param", "Show Seal=off", "--out", Path("b").string()});
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    ASSERT_EQ(byHand.status, 0) << byHand.err;
    EXPECT_EQ(LoadPicture(Path("a/frame_0001.png")).rgba,
              LoadPicture(Path("b/frame_0001.png")).rgba);
    // The file says 0.25 and the option 0.5; the option has to win.
    const Result overridden = Run(
        {"--list", "--json", "--params", Path("look.json").string(), "--param", "Intensity=0.5"});
    EXPECT_TRUE(Contains(overridden.out, "\"Intensity\": 0.5")) << overridden.out;
}

TEST_F(RenderTest, NewOptionsRefuseWhatTheyCannotDo) {
    WritePng("in.png", Pattern(40, 30));
    std::ofstream(Path("bad.json")) << "[1, 2";
    std::ofstream(Path("list.json")) << "[1, 2]";
    // Valid JSON with a known name but a value of the wrong kind, so neither the parser nor the
    // name lookup can catch it. The three files around it fail at the parser, at the outer shape
    // and at the name.
    std::ofstream(Path("odd.json")) << "{\"Intensity\": [1]}";
    std::ofstream(Path("unknown.json")) << "{\"Loudness\": 1}";
    const std::set<std::string> before = Entries();
    const std::string d = dir_.string();
    const std::string mp4 = d + "/a.mp4";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Several cases differ only in the output name, because the allowed values depend on the
    // format. 60 and 64 for --crf get different messages: the first goes beyond what .mp4 takes,
    // the second beyond what the option takes at all.
    const std::vector<Case> cases = {
        {{"--fit", "squash"}, "--fit takes fit, fill or stretch"},
        {{"--start", "soon"}, "--start takes a time"},
        {{"--duration", "0"}, "--duration takes a time"},
        {{"--frames", "3", "--duration", "1"}, "not both"},
        {{d + "/in.png", "--start", "1", "--out", d + "/out"}, "--start needs a video input"},
        {{"--crf", "60", "--out", mp4}, "--crf for .mp4 is from 0 to 51"},
        {{"--crf", "64", "--out", mp4}, "--crf takes a whole number"},
        {{"--crf", "20", "--out", d + "/out"}, "are for .mp4 and .webm"},
        {{"--encoder-preset", "warp", "--out", mp4}, "ultrafast"},
        {{"--encoder-preset", "9", "--out", d + "/a.webm"}, "from 0 (best) to 8"},
        {{"--crf", "20", "--out", d + "/a.mov"}, "are for .mp4 and .webm"},
        {{"--param", "Intensity=1@1s,0@0s"}, "the times must increase"},
        {{"--param", "Intensity=1@later"}, "bad ramp"},
        {{"--param", "Intensity=2@0s,1@1s"}, "from 0 to 1"},
        {{"--params", d + "/missing.json"}, "cannot read the parameter file"},
        {{"--params", d + "/bad.json"}, "is not valid JSON"},
        {{"--params", d + "/list.json"}, "is not a JSON object"},
        {{"--params", d + "/odd.json"}, "a array, not a number, true/false or a text"},
        {{"--params", d + "/unknown.json"}, "unknown parameter \"Loudness\""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a;
        SCOPED_TRACE(shown);
        const Result result = Run(c.args);
        EXPECT_NE(result.status, 0);
        EXPECT_NE(result.status, -1) << "it crashed";
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
        EXPECT_EQ(Entries(), before);
    }
}

// Hostile JSON and texts JSON cannot hold, wherever ebs-render reads or writes JSON: each is
// refused with a bounded message saying where, before anything is made, and leaves nothing.
TEST_F(RenderTest, HostileJsonIsRefusedWhereItIsAndLeavesNothing) {
    const std::string d = dir_.string();
    const std::string digits(5000, '9');
    const std::string hugeKey(50 << 20, 'k');
    // One parameter file a row: the value goes where VALUE is.
    const auto params = [&](const std::string& name, const std::string& value) {
        std::ofstream(Path(name), std::ios::binary) << "{\n  \"Intensity\": " << value << "\n}";
        return Path(name).string();
    };
    std::ofstream(Path("utf8.json"), std::ios::binary)
        << "{\n  \"Alert Text\": \"SHELTER \xff\"\n}";
    std::ofstream(Path("deep.json"))
        << "{\"Intensity\": " << std::string(10000, '[') << std::string(10000, ']') << "}";
    std::ofstream(Path("key.json")) << "{\"" << hugeKey << "\": 1}";
    std::ofstream(Path("escapes.json")) << R"({"\u001b[2J\u001b]0;owned\u0007": 1})";
    // Slices to join, each with its manifest beside it.
    const auto slice = [&](const std::string& name, const std::string& manifest) {
        fs::create_directory(Path(name));
        std::ofstream(Path(name + ".slice.json"), std::ios::binary) << manifest;
        return Path(name).string();
    };
    const std::string kind = "{\"ebs-render slice\": 1, ";
    WritePng("card\xff.png", Pattern(64, 36));
    const std::vector<std::string> render = {"--frames", "2",     "--size",
                                             "64x36",    "--out", d + "/out"};
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--params", params("big.json", "1e400")},
         "the parameter file \"" + d +
             "/big.json\" gives \"Intensity\" 1e400: too large for a "
             "32-bit float (line 2, column 16; "
             "[json.exception.out_of_range.406] number overflow"},
        {{"--params", params("minus.json", "-1e400")},
         "gives \"Intensity\" -1e400: too large for a 32-bit float (line 2, column 16"},
        {{"--params", params("e39.json", "1e39")},
         "gives \"Intensity\" 1e39: too large for a 32-bit float (line 2, column 16)"},
        {{"--params", params("tiny.json", "1e-400")},
         "gives \"Intensity\" 1e-400: too small for a 32-bit float, which would hold 0 (line 2, "
         "column 16)"},
        {{"--params", params("digits.json", digits)},
         "gives \"Intensity\" " + digits.substr(0, 200) +
             "... (5000 bytes): too large for a 32-bit float (line 2, column 16"},
        {{"--params", Path("utf8.json").string()},
         "is not valid JSON (line 2, column 26, under \"Alert Text\"; "},
        {{"--params", Path("deep.json").string()},
         "nests arrays and objects deeper than 64 under \"Intensity\"[0][0]...[0] (line 1, "
         "column 78)"},
        {{"--params", Path("key.json").string()},
         "unknown parameter \"" + hugeKey.substr(0, 200) + "... (52428800 bytes)\""},
        {{"--params", Path("escapes.json").string()},
         "unknown parameter \"\\e[2J\\e]0;owned\\x07\""},
        {{"--param", "Alert Text=SHELTER \xff", "--list", "--json"},
         "the text of \"Alert Text\" is not UTF-8 (byte 9): --list --json writes JSON"},
        {{"--param", "Alert Text=SHELTER \xff", "--slice", "1/2"},
         "the text of \"settings\".\"--param Alert Text\" is not UTF-8 (byte 9): a slice writes "
         "its settings as JSON (\"" +
             d + "/out.slice.json\")"},
        {{d + "/card\xff.png", "--slice", "2/2"},
         "the text of \"settings\".\"input\" is not UTF-8 (byte " + std::to_string(d.size() + 6) +
             ")"},
        {{"--join", d + "/joined", slice("s1", kind + "\"fps\": 1e400}")},
         "\"" + d +
             "/s1.slice.json\" is not a slice manifest: it gives \"fps\" 1e400: too large "
             "for a 32-bit float (line 1, column 32"},
        {{"--join", d + "/joined", slice("s2", kind + "\"gl\": \"\xff\"}")},
         "is not a slice manifest: it is not valid JSON (line 1, column 32, under \"gl\"; "},
        {{"--join", d + "/joined",
          slice("s3", kind + "\"s\": " + std::string(10000, '[') + std::string(10000, ']') + "}")},
         "is not a slice manifest: it nests arrays and objects deeper than 64"},
        {{"--join", d + "/joined", slice("s4", kind + "\"first\": 1e30, \"last\": 1e30}")},
         "\"" + d + "/s4.slice.json\" is a damaged slice manifest"},
    };
    const std::set<std::string> before = Entries();
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& a : c.args)
            shown += " " + a.substr(0, 80);
        SCOPED_TRACE(Shown(shown));
        std::vector<std::string> args = c.args;
        if (args[0] != "--join") args.insert(args.end(), render.begin(), render.end());
        const Result result = Run(args);
        EXPECT_EQ(result.status, 2) << Shown(result.err);
        EXPECT_TRUE(Contains(result.err, c.says)) << Shown(result.err);
        EXPECT_LT(result.err.size(), 2000u);
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\x1b'), 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Entries(), before);
    }

    // Without JSON on the way, a text that is not UTF-8 is taken as bytes, as the plug-in takes
    // it in a VJ host: the byte the font has no glyph for is drawn as a space.
    const std::string frame = std::to_string(kHeadlineFrame);
    const Result bytes = Run({"--param", "Alert Text=SHELTER \xff", "--frames", frame, "--size",
                              kSmall, "--out", d + "/bytes"});
    ASSERT_EQ(bytes.status, 0) << bytes.err;
    const Result spaced = Run({"--param", "Alert Text=SHELTER  ", "--frames", frame, "--size",
                               kSmall, "--out", d + "/spaced"});
    ASSERT_EQ(spaced.status, 0) << spaced.err;
    const std::string name = "/frame_" + std::string(4 - frame.size(), '0') + frame + ".png";
    EXPECT_EQ(ReadFile(d + "/bytes" + name), ReadFile(d + "/spaced" + name));
}

// The options come from --help, so a new one without a README row fails here.
TEST_F(RenderTest, TheReadmeHasARowForEveryOptionTheHelpShows) {
    const Result help = Run({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::vector<std::string> options = ebs_test::HelpOptions(help.out);
    // The first and last rows, so that a help the reader misreads cannot pass with no options.
    ASSERT_GE(options.size(), 2u) << help.out;
    EXPECT_EQ(options.front(), "--out");
    EXPECT_EQ(options.back(), "--help");
    // The search is limited to the renderer's own section, so a row of the same name under another
    // program does not count.
    const std::string readme =
        ebs_test::ReadmeSection(ReadFile(SOURCE_DIR "/README.md"), "ebs-render");
    ASSERT_FALSE(readme.empty());
    for (const std::string& option : options)
        EXPECT_TRUE(ebs_test::HasOptionRow(readme, option)) << option;
}

// The name column is as wide as the longest name, so every column after it lines up.
TEST_F(RenderTest, TheParameterTableWidensItsNameColumnForALongName) {
    const Result listed = Run({"--plugin", LONG_NAME_PLUGIN_PATH, "--list"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // The test relies on the order of the first three lines: the count, the headings and the
    // single parameter of this plug-in.
    std::istringstream lines(listed.out);
    std::string count, header, row;
    ASSERT_TRUE(std::getline(lines, count) && std::getline(lines, header) &&
                std::getline(lines, row))
        << listed.out;
    // Must stay equal to the name inside the test plug-in, as its length decides where the columns
    // are expected.
    const std::string name = "A Parameter Whose Name Is Long";
    ASSERT_NE(row.find(name + " "), std::string::npos) << listed.out;
    // The next column begins one space after the longest name, and the one after it 8 characters
    // further on. A name column of fixed width would push the row to the right and leave the
    // headings where they were.
    EXPECT_EQ(header.find("type"), row.find(name) + name.size() + 1) << listed.out;
    EXPECT_EQ(header.find("default"), row.find(name) + name.size() + 1 + 8) << listed.out;
}

// Each message names what is wrong with what the user gave, not what failed inside.
TEST_F(RenderTest, MessagesNameTheCause) {
    std::ofstream(Path("empty.png"));
    std::ofstream(Path("notes.png")) << "a shopping list, not a picture\n";
    std::ofstream(Path("switch.json")) << "{\"Intensity\": true}";
    // The colon is missing on the third line, so the message has to count lines to point at it.
    std::ofstream(Path("broken.json")) << "{\n  \"Intensity\": 0.5,\n  \"Hue Shift\" 0.2\n}";
    fs::create_directory(Path("adir"));
    const std::string d = dir_.string();
    const bool ffmpeg = HaveFfmpeg();
    if (ffmpeg) {
        ASSERT_TRUE(Quiet("ffmpeg -v error -f lavfi -i testsrc=s=64x48 -frames:v 1 -y '" + d +
                          "/cover.jpg'"));
        // An audio file whose cover is stored as a video stream of one picture. A reader that
        // asked only whether there is a video stream would take the song for a clip.
        ASSERT_TRUE(Quiet("ffmpeg -v error -f lavfi -i sine=duration=1 -i '" + d +
                          "/cover.jpg' -map 0 -map 1 -c:a libmp3lame -c:v mjpeg "
                          "-disposition:v attached_pic -y '" +
                          d + "/song.mp3'"));
    }
    const struct {
        std::vector<std::string> args;
        std::string says;
        bool needsFfmpeg;
    } cases[] = {
        {{d + "/empty.png"}, "the input \"" + d + "/empty.png\" is empty (0 bytes)", false},
        {{d + "/notes.png"}, "its name says it is a PNG image, but it does not hold one", true},
        {{d + "/song.mp3"}, "holds sound and a cover picture, no video", true},
        {{"--params", d + "/switch.json"}, "\"true\"", false},
        {{"--params", d + "/adir"}, "\"" + d + "/adir\" is a folder; give a JSON file", false},
        {{"--params", d + "/broken.json"}, "is not valid JSON (line 3, column", false},
    };
    for (const auto& c : cases) {
        if (c.needsFfmpeg && !ffmpeg) continue;
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--frames", "1", "--out", Path("out").string()});
        const Result result = Run(args);
        EXPECT_NE(result.status, 0) << c.args[0];
        EXPECT_TRUE(Contains(result.err, c.says)) << c.says << " in: " << result.err;
        // The value in the file is true. If it were turned into the word used for switches before
        // the check, the message would quote "on", which the user did not write.
        EXPECT_FALSE(Contains(result.err, "\"on\"")) << result.err;
        EXPECT_FALSE(fs::exists(Path("out")));
    }
    if (!ffmpeg) return;
    // A JPEG cut short that ffmpeg (and image viewers) open is opened.
    ASSERT_TRUE(Quiet("ffmpeg -v error -f lavfi -i testsrc=s=640x480 -frames:v 1 -q:v 2 -y '" + d +
                      "/whole.jpg'"));
    const std::string jpeg = ReadFile(Path("whole.jpg"));
    // Keeps six tenths of the bytes, so the header with the size is intact and the lower part of
    // the picture is missing. The frame must still have the full width the header declares.
    std::ofstream(Path("cut.jpg"), std::ios::binary) << jpeg.substr(0, jpeg.size() * 6 / 10);
    const Result cut =
        Run({Path("cut.jpg").string(), "--frames", "1", "--out", Path("cut").string()});
    EXPECT_EQ(cut.status, 0) << cut.err;
    EXPECT_EQ(LoadPicture(Path("cut/frame_0001.png")).width, 640);
}

// Ctrl-C in a shell reaches ffmpeg as well as ebs-render; the run says it was interrupted, not
// that ffmpeg stopped.
TEST_F(RenderTest, CtrlCOnAVideoRunSaysInterrupted) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    Launch launch;
    // A terminal sends Ctrl-C to the whole foreground group. A group of its own lets the test do
    // the same to the run and its ffmpeg without hitting itself.
    launch.ownGroup = true;
    const fs::path out = Path("a.webm");
    const pid_t pid = Spawn({"--size", "640x360", "--frames", "100000", "--out", out.string()},
                            launch, logs_ / "out", logs_ / "err");
    ASSERT_GT(pid, 0);
    // The temporary carries the process id of the run that writes it, so its name can be worked
    // out here before it exists.
    const fs::path part = out.string() + "." + std::to_string(pid) + ".part";
    auto encoding = [&] {
        std::error_code ignored;
        // On an error file_size returns the largest value there is, which would pass the
        // comparison; the error code is therefore looked at as well. More than 1000 bytes mean
        // that ffmpeg is really encoding.
        return fs::file_size(part, ignored) > 1000 && !ignored;
    };
    // Ends when the encoder is at work or when the run has ended by itself, so a run that fails
    // early does not leave the test waiting. The check after the loop tells the two apart.
    while (!encoding() && waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(encoding()) << ReadFile(logs_ / "err");
    // The minus sign sends the signal to the process group and not just to the renderer.
    kill(-pid, SIGINT);
    EXPECT_EQ(Reap(pid), kExitInterrupted);
    const std::string err = ReadFile(logs_ / "err");
    EXPECT_TRUE(Contains(err, "interrupted; nothing was written")) << err;
    EXPECT_FALSE(Contains(err, "ffmpeg")) << err;
    EXPECT_EQ(Entries(), std::set<std::string>{});
}

// A picture is written in the format its name asks for, and a name that asks for one we do not
// write is refused before rendering.
// A child that never ends and ignores every signal but SIGKILL, as an ffprobe blocked opening a
// file is: a script of that name in a folder put first on PATH, which writes its pid (whole, by
// a rename, so the file is there only once it holds it).
void WriteHangingProgram(const fs::path& folder, const std::string& name) {
    fs::create_directories(folder);
    const fs::path script = folder / name;
    const std::string pidFile = folder.string() + "/" + name + ".pid";
    std::ofstream(script) << "#!/bin/sh\ntrap '' INT TERM HUP\necho $$ > \"" << pidFile
                          << ".new\" && mv \"" << pidFile << ".new\" \"" << pidFile
                          << "\"\nexec sleep 600\n";
    fs::permissions(script, fs::perms::owner_all);
}

// Probing and decoding run in-process: an ffprobe or ffmpeg first on PATH that would hang (and
// ignore every signal) is never started, and the run ends by itself.
TEST_F(RenderTest, ASignalEndsARunWaitingOnAChildThatHangs) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(Quiet("ffmpeg -v error -f lavfi -i testsrc=size=64x36:rate=30:duration=1 -y '" +
                      Path("clip.mkv").string() + "'"));
    const std::string path = std::string("PATH=") + Path("bin").string() + ":" + getenv("PATH");
    for (const char* program : {"ffprobe", "ffmpeg"}) {
        SCOPED_TRACE(std::string(program) + " hangs");
        fs::remove_all(Path("bin"));
        WriteHangingProgram(Path("bin"), program);
        const Result result = Run(
            {Path("clip.mkv").string(), "--size", "64x36", "--out", Path("out").string()}, {path});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_FALSE(fs::exists(Path("bin") / (std::string(program) + ".pid")));
        fs::remove_all(Path("bin"));
        fs::remove_all(Path("out"));
        EXPECT_EQ(Entries(), std::set<std::string>{"clip.mkv"});
    }
}

// What can be read only once (a pipe, a device that streams) is refused before it is opened:
// an input is sniffed, probed and then decoded. A camera stays ebs-live's.
TEST_F(RenderTest, AnInputThatIsAPipeOrADeviceIsRefusedAsNoFile) {
    ASSERT_EQ(mkfifo(Path("waiting.mkv").c_str(), 0644), 0);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The /proc path leads to the read end of the test's own pipe, as a shell's process
    // substitution would. The test keeps both ends open until the runs are over, so a run that did
    // try to read would wait and not see an end.
    const std::string anonymous =
        "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(ends[0]);
    const struct {
        std::string input;
        std::string says;
    } cases[] = {
        {Path("waiting.mkv").string(), "is a pipe"},
        {anonymous, "is a pipe"},
        {"/dev/zero", "is a character device"},
        {"/dev/null", "is a character device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        Launch launch;
        // Opening the named pipe would block, as nobody writes to it, and /dev/zero has no end.
        // The limit turns either into a failure.
        launch.timeoutSeconds = 60;
        const Result result =
            Run({c.input, "--size", "64x36", "--out", Path("out").string()}, launch);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_TRUE(
            Contains(result.err, c.says + ", which can be read only once; a file is needed"))
            << result.err;
        EXPECT_EQ(Entries(), std::set<std::string>{"waiting.mkv"});
    }
    close(ends[0]);
    close(ends[1]);
    // Works with or without a camera on the machine: the run fails in both cases, and what matters
    // is that the message is not the one for pipes and other devices.
    const Result camera = Run({"/dev/video0", "--out", Path("out").string()});
    EXPECT_EQ(camera.status, 1);
    EXPECT_FALSE(Contains(camera.err, "a file is needed")) << camera.err;
}

TEST_F(RenderTest, StillOutputsAreWrittenInTheFormatTheirNamesAsk) {
    const Result result =
        Run({"--size", "64x36", "--frames", "2", "--contact-sheet", Path("sheet.jpg").string(),
             "--thumbnail", Path("thumb.JPEG").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* name : {"sheet.jpg", "thumb.JPEG"}) {
        // The first three bytes of a JPEG, read from the file itself, because the loader goes by
        // the contents and would also accept a PNG with the wrong name. The capitals in the second
        // name check that the extension's case does not matter.
        const std::string head = ReadFile(Path(name)).substr(0, 3);
        EXPECT_EQ(head, "\xFF\xD8\xFF") << name << " is not a JPEG";
        EXPECT_GT(LoadPicture(Path(name)).width, 0) << name;
    }
    const std::set<std::string> before = Entries();
    for (const char* option : {"--contact-sheet", "--thumbnail"}) {
        const Result refused =
            Run({"--size", "64x36", "--frames", "2", option, Path("sheet.gif").string()});
        // Status 2 is what these tests expect for a command line that cannot be carried out as
        // given, in contrast to 1 for a run that failed.
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_TRUE(Contains(refused.err, std::string(option) + " \"" + Path("sheet.gif").string() +
                                              "\": give a name ending in .png or .jpg"))
            << refused.err;
        EXPECT_EQ(Entries(), before);
    }
}

// An output name that is a symbolic link is written through it: the link stays, its target gets
// the new content.
TEST_F(RenderTest, AnOutputThatIsALinkIsWrittenThroughIt) {
    fs::create_directory(Path("real"));
    std::ofstream(Path("real/sheet.png")) << "old";
    fs::create_symlink(Path("real/sheet.png"), Path("sheet.png"));
    // A relative target is resolved from the folder the link is in, and this one does not exist
    // yet. Writing through the link has to create it there.
    fs::create_symlink("real/new.png", Path("dangling.png"));
    const Result result =
        Run({"--size", "64x36", "--frames", "2", "--contact-sheet", Path("sheet.png").string(),
             "--thumbnail", Path("dangling.png").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* link : {"sheet.png", "dangling.png"}) {
        // Replacing a file by renaming a temporary onto it would put a regular file in the link's
        // place. The renderer has to work out the target first and rename there.
        EXPECT_TRUE(fs::is_symlink(Path(link))) << link << " was replaced";
        EXPECT_GT(LoadPicture(Path(link)).width, 0) << link;
    }
    // Entries() names a link by its target: no temporary is left beside either.
    EXPECT_EQ(Entries(), (std::set<std::string>{"real", "real/sheet.png", "real/new.png"}));
}

// A name of exactly `bytes` bytes ending in `end`: two-byte letters (so a cut could split one)
// after `first`, made up with ASCII.
std::string NameOfLength(size_t bytes, const std::string& first, const std::string& end) {
    std::string name = first;
    // Adds two bytes at a time while there is room for them and the ending; what is left over is
    // filled with x. For 250 bytes with "s" and ".png" the letters bring the name to 245 bytes,
    // one x follows, and the ending makes 250.
    while (name.size() + end.size() + 2 <= bytes)
        name += "\xc3\xbc";  // u with diaeresis
    name.append(bytes - end.size() - name.size(), 'x');
    return name + end;
}

// Names as long as the file system takes: the temporaries and locks made beside them fit too.
TEST_F(RenderTest, OutputNamesAsLongAsTheFileSystemTakesAreWritten) {
    // The limit of this file system, in bytes and not in letters, for one component of a path.
    const long longest = pathconf(dir_.c_str(), _PC_NAME_MAX);
    ASSERT_GT(longest, 20);
    // A temporary's name adds the process id and ".part". The longest of these names has no room
    // for any of that and the shorter ones have only a little, so in each case the renderer has to
    // shorten the name it derives.
    for (const size_t bytes : {size_t(longest) - 10, size_t(longest) - 5, size_t(longest)}) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes");
        const std::string folder = NameOfLength(bytes, "f", "");
        const std::string sheet = NameOfLength(bytes, "s", ".png");
        const std::string thumb = NameOfLength(bytes, "t", ".jpg");
        const Result result =
            Run({"--size", "64x36", "--frames", "2", "--out", Path(folder).string(),
                 "--contact-sheet", Path(sheet).string(), "--thumbnail", Path(thumb).string()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(Entries(), (std::set<std::string>{folder, folder + "/frame_0001.png",
                                                    folder + "/frame_0002.png", sheet, thumb}));
        if (HaveFfmpeg()) {
            const std::string video = NameOfLength(bytes, "v", ".mp4");
            const Result encoded =
                Run({"--size", "64x36", "--frames", "2", "--out", Path(video).string()});
            EXPECT_EQ(encoded.status, 0) << encoded.err;
            EXPECT_TRUE(fs::exists(Path(video)));
            fs::remove(Path(video));
        }
        // The listing holds a folder and also the files in it. Removing the folder takes the files
        // along, and removing a name that is already gone is no error.
        for (const std::string& name : Entries())
            fs::remove_all(Path(name));
        EXPECT_EQ(Entries(), std::set<std::string>{}) << "a temporary or a lock was left";
    }
}

// Starts a long run and waits until the file exists (its temporary is being written).
pid_t StartLongRun(const std::vector<std::string>& args, const fs::path& waitFor,
                   const fs::path& logs) {
    std::vector<std::string> all = {"--size", "64x36", "--frames", "1000000"};
    all.insert(all.end(), args.begin(), args.end());
    const pid_t pid = Spawn(all, Launch{}, logs / "long_out", logs / "long_err");
    std::error_code ignored;
    const std::string name = waitFor.string();
    // Either the temporary with the run's process id or the finished file counts as started,
    // because a short-lived temporary may have been renamed between two looks.
    const auto started = [&] {
        return fs::exists(name + "." + std::to_string(pid) + ".part", ignored) ||
               fs::exists(name, ignored);
    };
    // Also stops when the run has ended too early. The process id is returned all the same, and
    // the caller's later checks on the run then fail.
    while (!started() && waitpid(pid, nullptr, WNOHANG) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pid;
}

// Two runs into one output would mix their frames: the second is refused while the first runs.
TEST_F(RenderTest, ASecondRunIntoAnOutputInUseIsRefused) {
    const std::vector<std::pair<std::string, fs::path>> outputs = {
        {"--out", Path("frames")},
        {"--contact-sheet", Path("sheet.png")},
    };
    for (const auto& [option, path] : outputs) {
        // For the folder it waits until the second frame is under way, so the first run is in the
        // middle of its sequence. The sheet's temporary shows that the run has claimed its name.
        const pid_t first = StartLongRun({option, path.string()},
                                         option == "--out" ? path / "frame_0002.png" : path, logs_);
        ASSERT_GT(first, 0);
        // Only the output name is in common; the number of frames differs. The refusal therefore
        // has to come from the output being in use and not from the two command lines being alike.
        const Result second = Run({"--size", "64x36", "--frames", "2", option, path.string()});
        EXPECT_EQ(second.status, 1) << second.err;
        EXPECT_TRUE(Contains(second.err, "is being written by another ebs-render run"))
            << second.err;
        // Reap collects the first run before the third starts, so whatever it held on the output
        // has been released by then.
        kill(first, SIGINT);
        EXPECT_EQ(Reap(first), kExitInterrupted);
        // Free again once the first has ended.
        const Result third = Run({"--size", "64x36", "--frames", "2", option, path.string()});
        EXPECT_EQ(third.status, 0) << third.err;
        fs::remove_all(path);
        EXPECT_EQ(Entries(), std::set<std::string>{}) << "a lock file was left";
    }
}

// A run killed outright while it encodes leaves its temporaries, and the next run into the same
// output removes whatever temporaries of ours it finds there.
TEST_F(RenderTest, AKilledRunsEncoderDiesAndItsTemporariesGoWithTheNextRun) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path video = Path("x.mp4");
    Launch launch;
    const pid_t pid = Spawn({"--size", "64x36", "--frames", "1000000", "--out", video.string()},
                            launch, logs_ / "long_out", logs_ / "long_err");
    ASSERT_GT(pid, 0);
    const fs::path part = video.string() + "." + std::to_string(pid) + ".part";
    // Encoding: the file has more than its header.
    for (int i = 0; i < 1500 && !(fs::exists(part) && fs::file_size(part) > 4096) &&
                    waitpid(pid, nullptr, WNOHANG) == 0;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(part)) << "it did not encode: " << ReadFile(logs_ / "long_err");
    kill(pid, SIGKILL);
    Reap(pid);
    EXPECT_TRUE(fs::exists(part));

    fs::create_directory(Path("frames"));
    for (const char* name : {"frame_0003.png.99999999.part", "frame_0042.png.1.part"})
        std::ofstream(Path("frames") / name) << "stale";
    std::ofstream(Path("frames/notes.part")) << "not ours";
    std::ofstream(Path("x.mp4.notes")) << "not ours";
    const Result frames =
        Run({"--size", "64x36", "--frames", "2", "--out", Path("frames").string()});
    ASSERT_EQ(frames.status, 0) << frames.err;
    const Result clip = Run({"--size", "64x36", "--frames", "2", "--out", video.string()});
    ASSERT_EQ(clip.status, 0) << clip.err;
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"frames", "frames/frame_0001.png", "frames/frame_0002.png",
                                     "frames/notes.part", "x.mp4", "x.mp4.notes"}));
}

// help2man reads the first line; the rest says which plug-in the search finds and what it is.
TEST_F(RenderTest, VersionNamesTheProgramAndThePluginItFinds) {
    const std::string first = std::string("ebs-render ") + ZANEBS_VERSION_FULL + "\n";
    const Result found = Run({"--version"});
    EXPECT_EQ(found.status, 0) << found.err;
    // The search starts and ends at position 0, so this asks whether the text begins with that
    // line.
    EXPECT_EQ(found.out.rfind(first, 0), 0u) << found.out;
    EXPECT_TRUE(
        Contains(found.out, "plug-in: " + fs::canonical(ZANEBS_PLUGIN_PATH).string() + "\n"))
        << found.out;
    EXPECT_TRUE(Contains(found.out, "name: ZAN EBS Alert, unique id: ")) << found.out;
    EXPECT_TRUE(Contains(found.out, ", plug-in version: 2.0, FFGL API: 2.1\n")) << found.out;

    const std::string library = ReadFile(ZANEBS_PLUGIN_PATH);
    ASSERT_GT(library.size(), 40000u);
    std::ofstream(Path("truncated.so"), std::ios::binary) << library.substr(0, 40000);
    // Three ways of not having a plug-in: no file, a library without the entry point and a file
    // cut short. Each has its own message.
    const struct {
        std::string plugin;
        const char* says;
    } failures[] = {
        {Path("nothing.so").string(), "no plug-in found"},
        {NO_ENTRY_LIBRARY_PATH, "is not a loadable plug-in"},
        {Path("truncated.so").string(), "probably cut short"},
    };
    for (const auto& c : failures) {
        const Result result = Run({"--version", "--plugin", c.plugin});
        EXPECT_NE(result.status, 0) << c.plugin;
        EXPECT_NE(result.status, -1) << "it crashed";
        // The renderer's own version is printed even when the plug-in fails, and nothing else goes
        // to standard output; the reason goes to standard error.
        EXPECT_EQ(result.out, first) << c.plugin;
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
    }
}

// The command line's smaller corners: an empty output name, "--" before an input that starts
// with a dash, and frame rates as players write them.
TEST_F(RenderTest, EmptyNamesDashDashAndRationalRates) {
    const std::set<std::string> before = Entries();
    for (const char* option : {"--out", "--contact-sheet", "--thumbnail"}) {
        // An empty name is what a script passes when a variable is not set. Treating it as if the
        // option were absent would render and write nothing, without a word.
        const Result result = Run({"--size", "32x18", "--frames", "1", option, ""});
        EXPECT_EQ(result.status, 2) << option << ": " << result.err;
        EXPECT_TRUE(Contains(result.err, std::string(option) + " needs a name, not \"\""))
            << result.err;
        EXPECT_EQ(Entries(), before);
    }
    // A hexadecimal number, a zero denominator, a denominator that is no number and a missing
    // numerator. A lenient number parser would accept the first and read only the start of the
    // third.
    for (const char* rate : {"0x1E", "30/0", "1/x", "/30"}) {
        const Result result = Run({"--fps", rate, "--frames", "1"});
        EXPECT_EQ(result.status, 2) << rate;
        EXPECT_TRUE(Contains(result.err, "--fps takes")) << result.err;
    }
    WritePng("-dash.png", Pattern(32, 18));
    Launch inDir;
    // The name has to begin with the dash for the test to mean anything, so it is given relative
    // to the run's folder and not as a full path.
    inDir.cwd = dir_.string();
    const Result dashed = Run({"--frames", "1", "--out", "out", "--", "-dash.png"}, inDir);
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(LoadPicture(Path("out/frame_0001.png")).width, 32);
    if (!HaveFfmpeg()) return;
    const Result ntsc = Run({"--size", "32x18", "--fps", "30000/1001", "--frames", "3", "--out",
                             Path("a.mp4").string()});
    ASSERT_EQ(ntsc.status, 0) << ntsc.err;
    EXPECT_TRUE(Contains(ntsc.err, "at 29.97 fps")) << ntsc.err;
    // The exact fraction has to reach the file. A rate rounded to 29.97 would be another fraction
    // here, and sound and picture would drift apart over a long video.
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of "
                    "csv=p=0 '" +
                    Path("a.mp4").string() + "'"),
              "30000/1001\n");
}

TEST_F(RenderTest, InterruptedRunRemovesWhatItHadWritten) {
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        const fs::path out = Path("out");
        const pid_t pid = Spawn({"--size", "32x32", "--frames", "1000000", "--out", out.string()},
                                Launch{}, logs_ / "out", logs_ / "err");
        ASSERT_GT(pid, 0);
        // Wait until the first frames are on disk, however slow the machine.
        auto hasFrames = [&] {
            std::error_code ignored;
            // The temporary of the second frame, with the run's process id in its name. By then
            // frame 1 has been started too, so there is something on disk that the interrupted run
            // has to remove.
            return fs::exists(out / ("frame_0002.png." + std::to_string(pid) + ".part"), ignored);
        };
        // The wait ends as well if the run stops by itself; the assertion then fails and shows its
        // messages.
        while (!hasFrames() && waitpid(pid, nullptr, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(hasFrames()) << ReadFile(logs_ / "err");
        kill(pid, number);
        EXPECT_EQ(Reap(pid), kExitInterrupted);
        EXPECT_TRUE(Contains(ReadFile(logs_ / "err"), "interrupted"));
        // The folder itself has to be gone too, since the run made it. Each signal starts from the
        // same empty state because the one before left nothing.
        EXPECT_EQ(Entries(), std::set<std::string>{});
    }
}

// --- Picture and sound in step ---------------------------------------------------------------

// A phone's clip as it comes: its rate changes (2 s each at 30, 24 and 60 fps), its timestamps
// jitter by up to 2 ms, it is tagged to be turned a quarter, and its AAC sound beeps exactly when
// its picture flashes white: every half second from 0.5 s to 5.5 s. Its muxer warns about its
// timestamps as a decoder reads them, which is no damage.
constexpr double kSyncSeconds = 6.0;
constexpr double kFlashEvery = 0.5;
constexpr int kFlashes = 11;

bool MakeSyncClip(const fs::path& path) {
    const auto segment = [](int rate, int from) {
        return "color=c=black:s=160x90:r=" + std::to_string(rate) + ":d=2,geq=lum='if(gte(T+" +
               std::to_string(from) + "\\,0.4)*lt(mod(T+" + std::to_string(from) +
               "+1e-6\\,0.5)\\,0.1)\\,235\\,16)':cb=128:cr=128";
    };
    const std::string unturned = path.string() + ".unturned.mp4";
    return Quiet("ffmpeg -v error -y -filter_complex \"" + segment(30, 0) + "[a];" +
                 segment(24, 2) + "[b];" + segment(60, 4) +
                 "[c];[a][b][c]concat=n=3:v=1:a=0,settb=1/90000,"
                 "setpts='PTS+trunc(2e-3*sin(N*1.7)/TB)'[v];"
                 "aevalsrc='if(gte(t\\,0.4)*lt(mod(t+1e-6\\,0.5)\\,0.05)\\,0.5*sin(2*PI*1000*t)"
                 "\\,0)':s=48000:d=6[s]\" -map '[v]' -map '[s]' -c:v libx264 -g 30 "
                 "-pix_fmt yuv420p -fps_mode vfr -c:a aac -video_track_timescale 90000 '" +
                 unturned + "'") &&
           Quiet("ffmpeg -v error -y -i '" + unturned + "' -c copy -metadata:s:v:0 rotate=90 '" +
                 path.string() + "'") &&
           fs::remove(unturned);
}

// Where an output's picture flashes and its sound beeps, on the one time line a player shows them
// on: each frame's time and mean brightness from ffmpeg's showinfo, the sound decoded to PCM from
// the same start (silence added before sound that starts later).
struct Sync {
    std::vector<double> frames;   // every frame's time
    std::vector<double> flashes;  // frames that turn white
    std::vector<double> beeps;    // sound that starts after a silence
    double soundSeconds = 0.0;
};

Sync Measure(const fs::path& video) {
    constexpr int kRate = 48000;
    constexpr int kWhite = 128;             // mean luma above which a frame is a flash
    constexpr int kLoud = 3000;             // of 32767: the beeps are at half of full scale
    constexpr double kSilenceBefore = 0.2;  // seconds of quiet before a beep starts
    const fs::path pcm = video.string() + ".pcm";
    const fs::path log = video.string() + ".frames";
    Sync sync;
    if (std::system(("ffmpeg -v info -nostats -i '" + video.string() +
                     "' -map 0:v -vf showinfo -f null - -map 0:a -af aresample=async=1:first_pts=0 "
                     "-ac 1 -ar " +
                     std::to_string(kRate) + " -f s16le -y '" + pcm.string() + "' 2>'" +
                     log.string() + "' </dev/null >/dev/null")
                        .c_str()) != 0) {
        return sync;
    }
    std::istringstream lines(ReadFile(log));
    bool white = false;
    for (std::string line; std::getline(lines, line);) {
        const size_t time = line.find("pts_time:");
        const size_t mean = line.find("mean:[");
        if (line.find("Parsed_showinfo") == std::string::npos || time == std::string::npos ||
            mean == std::string::npos) {
            continue;
        }
        const double seconds = std::atof(line.c_str() + time + 9);
        const bool nowWhite = std::atoi(line.c_str() + mean + 6) > kWhite;
        sync.frames.push_back(seconds);
        if (nowWhite && !white) sync.flashes.push_back(seconds);
        white = nowWhite;
    }
    const std::string sound = ReadFile(pcm);
    const size_t samples = sound.size() / 2;
    sync.soundSeconds = double(samples) / kRate;
    long lastLoud = -long(kRate);
    for (size_t i = 0; i < samples; ++i) {
        const int16_t sample = int16_t(uint8_t(sound[2 * i]) | uint8_t(sound[2 * i + 1]) << 8);
        if (std::abs(int(sample)) < kLoud) continue;
        if (long(i) - lastLoud > kSilenceBefore * kRate) sync.beeps.push_back(double(i) / kRate);
        lastLoud = long(i);
    }
    return sync;
}

// How long the frame shown at `seconds` lasts in the output: one frame, the tolerance of sync.
double FrameAt(const Sync& sync, double seconds) {
    const auto next = std::upper_bound(sync.frames.begin(), sync.frames.end(), seconds + 1e-6);
    return next == sync.frames.end() ? 1 / 24.0 : *next - seconds;
}

// Each flash at or after `from` has a beep within one frame of it; says which does not.
::testing::AssertionResult InStep(const Sync& sync, double from = 0.0) {
    int checked = 0;
    for (double flash : sync.flashes) {
        if (flash < from) continue;
        ++checked;
        double nearest = 1e9;
        for (double beep : sync.beeps)
            if (std::abs(beep - flash) < std::abs(nearest - flash)) nearest = beep;
        // A millisecond for the sound's own rounding to its samples.
        if (std::abs(nearest - flash) > FrameAt(sync, flash) + 1e-3) {
            return ::testing::AssertionFailure()
                   << "the flash at " << flash << " s is " << flash - nearest
                   << " s from its beep at " << nearest << " s";
        }
    }
    if (checked == 0) return ::testing::AssertionFailure() << "no flash from " << from << " s";
    return ::testing::AssertionSuccess() << checked << " flashes in step";
}

TEST_F(RenderTest, AVariableRateClipKeepsItsPictureInStepWithItsSound) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(MakeSyncClip(Path("phone.mp4")));
    const Sync source = Measure(Path("phone.mp4"));
    ASSERT_EQ(source.flashes.size(), size_t(kFlashes));
    ASSERT_EQ(source.beeps.size(), size_t(kFlashes));
    ASSERT_TRUE(InStep(source));
    const struct {
        const char* out;
        std::vector<std::string> extra;
        const char* says;  // of the frames' timing
    } cases[] = {
        // Each frame at its own time, the effect stepped by it.
        {"own.mp4", {}, "every frame of it processed once, at its own time"},
        {"own.mov", {"--fps", "source"}, "every frame of it processed once, at its own time"},
        // One rate: the frame due at each tick, some repeated and some dropped.
        {"thirty.mp4", {"--fps", "30"}, " repeated, "},
        {"average.mov", {}, " repeated, "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::vector<std::string> args = {Path("phone.mp4").string(), "--param", "Intensity=0",
                                         "--out", Path(c.out).string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result result = Run(args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_TRUE(Contains(result.err, c.says)) << result.err;
        EXPECT_FALSE(Contains(result.err, "warning")) << result.err;
        const Sync out = Measure(Path(c.out));
        EXPECT_EQ(out.flashes.size(), size_t(kFlashes));
        EXPECT_TRUE(InStep(out));
        // The sound ends with the picture, within a frame.
        ASSERT_FALSE(out.frames.empty());
        EXPECT_NEAR(out.soundSeconds, kSyncSeconds, 1 / 24.0);
        EXPECT_NEAR(out.frames.back() + FrameAt(out, out.frames.back()), out.soundSeconds,
                    1 / 24.0);
    }
}

// Slices of the phone clip are cut on the whole run's sequence of frames, each at its own time:
// joined, they are the whole run's frames at the whole run's times, in step with the sound.
TEST_F(RenderTest, SlicesOfAVariableRateClipJoinToTheWholeRunsTimes) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(MakeSyncClip(Path("phone.mp4")));
    const std::vector<std::string> run = {Path("phone.mp4").string(), "--param", "Intensity=0"};
    const auto render = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = run;
        args.insert(args.end(), extra.begin(), extra.end());
        const Result result = Run(args);
        EXPECT_EQ(result.status, 0) << result.err;
    };
    render({"--out", Path("whole.mp4").string()});
    std::vector<std::string> join = {"--join", Path("joined.mp4").string()};
    for (const char* k : {"1/3", "2/3", "3/3"}) {
        const std::string part = Path(std::string("part") + k[0] + ".mp4").string();
        render({"--slice", k, "--out", part});
        join.push_back(part);
    }
    const Result joined = Run(join);
    ASSERT_EQ(joined.status, 0) << joined.err;
    const Sync whole = Measure(Path("whole.mp4"));
    const Sync parts = Measure(Path("joined.mp4"));
    ASSERT_EQ(parts.frames.size(), whole.frames.size());
    for (size_t i = 0; i < whole.frames.size(); ++i)
        EXPECT_NEAR(parts.frames[i], whole.frames[i], 1e-3) << "frame " << i + 1;
    EXPECT_TRUE(InStep(parts));
}

// The phone clip with bytes of the middle of its media data overwritten: a stretch of it does
// not decode. It fails the run at its first bad frame's time; with --keep-going the last good
// frame is held through what is lost, so the flashes after it stay on their beeps, and the sound
// is kept whole.
struct CorruptClip {
    double firstBad = -1.0;  // the earliest time of a video packet whose bytes were overwritten
};

CorruptClip MakeCorruptClip(const fs::path& from, const fs::path& to) {
    constexpr size_t kOverwritten = 1000;
    std::string bytes = ReadFile(from);
    CorruptClip clip;
    // The top-level boxes of the file: 32-bit size, then the type.
    size_t middle = 0;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const size_t size = size_t(uint8_t(bytes[at])) << 24 |
                            size_t(uint8_t(bytes[at + 1])) << 16 |
                            size_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
        if (bytes.compare(at + 4, 4, "mdat") == 0) middle = at + size / 2;
        if (size < 8) break;
        at += size;
    }
    if (middle == 0 || middle + kOverwritten > bytes.size()) return clip;
    uint32_t noise = 12345;
    for (size_t i = 0; i < kOverwritten; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[middle + i] = char(noise >> 16);
    }
    std::ofstream(to, std::ios::binary) << bytes;
    // The video packets: time, where they are, how long.
    std::istringstream packets(
        Shell("ffprobe -v error -select_streams v:0 -show_entries "
              "packet=pts_time,pos,size -of csv=p=0 '" +
              from.string() + "'"));
    for (std::string line; std::getline(packets, line);) {
        double seconds = 0.0;
        unsigned long size = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%lf,%lu,%lu", &seconds, &size, &pos) != 3) continue;
        if (pos < middle + kOverwritten && pos + size > middle &&
            (clip.firstBad < 0.0 || seconds < clip.firstBad)) {
            clip.firstBad = seconds;
        }
    }
    return clip;
}

TEST_F(RenderTest, AClipWithACorruptMiddleFailsAtItsFirstBadTime) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(MakeSyncClip(Path("phone.mp4")));
    const CorruptClip clip = MakeCorruptClip(Path("phone.mp4"), Path("bad.mp4"));
    ASSERT_GT(clip.firstBad, 1.0);
    const Result failed = Run(
        {Path("bad.mp4").string(), "--param", "Intensity=0", "--out", Path("out.mp4").string()});
    EXPECT_EQ(failed.status, 3) << failed.err;
    EXPECT_TRUE(Contains(failed.err, "nothing was written")) << failed.err;
    // The frames a damaged one refers to can show it a little before or after its own time.
    EXPECT_NEAR(DamagedFrom(failed.err), clip.firstBad, 0.25) << failed.err;
    EXPECT_FALSE(fs::exists(Path("out.mp4")));
}

TEST_F(RenderTest, WithKeepGoingAGapKeepsItsLengthAndTheSoundIsKeptWhole) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(MakeSyncClip(Path("phone.mp4")));
    const CorruptClip clip = MakeCorruptClip(Path("phone.mp4"), Path("bad.mp4"));
    ASSERT_GT(clip.firstBad, 1.0);
    for (const std::vector<std::string>& rate :
         std::vector<std::vector<std::string>>{{}, {"--fps", "30"}}) {
        SCOPED_TRACE(rate.empty() ? "own times" : "30 fps");
        std::vector<std::string> args = {
            Path("bad.mp4").string(), "--param", "Intensity=0",
            "--keep-going",           "--out",   Path("out.mp4").string()};
        args.insert(args.end(), rate.begin(), rate.end());
        const Result kept = Run(args);
        ASSERT_EQ(kept.status, 0) << kept.err;
        EXPECT_TRUE(Contains(kept.err, "rendered what decoded (--keep-going)")) << kept.err;
        EXPECT_TRUE(Contains(kept.err, "held the last good frame")) << kept.err;
        const Sync out = Measure(Path("out.mp4"));
        // The flashes after the damage: at least the last two, each on its beep.
        EXPECT_TRUE(InStep(out, clip.firstBad)) << kept.err;
        EXPECT_GE(std::count_if(out.flashes.begin(), out.flashes.end(),
                                [&](double t) { return t > clip.firstBad; }),
                  2);
        EXPECT_NEAR(out.soundSeconds, kSyncSeconds, 1 / 24.0);
        ASSERT_FALSE(out.frames.empty());
        EXPECT_NEAR(out.frames.back() + FrameAt(out, out.frames.back()), kSyncSeconds, 1 / 24.0);
        fs::remove(Path("out.mp4"));
    }
}

}  // namespace
