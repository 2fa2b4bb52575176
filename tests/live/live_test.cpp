// ebs-live through its real boundary: each test starts the built program in a private Xvfb,
// drives it with synthetic keys and clicks (xdotool), photographs its window (ImageMagick's
// import) and reads what it wrote. Frames it saves are compared with what ebs-render renders at
// the same settings and frame number; both load the plug-in through our host library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <lo/lo.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "app/canvas.h"
#include "ffgl_host/ffgl_host.h"
#include "media/image_io.h"
#include "media/video.h"
#include "ffmpeg_stand_ins.h"
#include "private_xvfb.h"
#include "spawned_child.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kLive = EBS_LIVE_PATH;
constexpr const char* kRenderer = EBS_RENDER_PATH;
constexpr const char* kPlugin = ZANEBS_PLUGIN_PATH;
constexpr const char* kNoEntry = NO_ENTRY_LIBRARY_PATH;
constexpr const char* kLeaky = LEAKY_PLUGIN_PATH;
constexpr const char* kSlowEncoder = SLOW_ENCODER_PATH;

// The window holds a 640 x 360 test card (small, for llvmpipe under the sanitizers) at its own
// size beside the 400-pixel panel, centred in the height.
constexpr const char* kWindowSize = "1040x900";
constexpr const char* kFrameSize = "640x360";
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 360;
constexpr int kFrameTop = (900 - kFrameHeight) / 2;
constexpr int kPanelLeft = 640;
// The window shows "PAUSED" over the top rows of the picture.
constexpr int kBadgeRows = 48;
constexpr int kFirstFrame = 20;
// The debug build runs llvmpipe under AddressSanitizer: be patient.
constexpr double kStartSeconds = 120.0;
constexpr double kActionSeconds = 60.0;

using ebs_test::Child;
using ebs_test::Environment;
using ebs_test::FreeUdpPort;
using ebs_test::OnPath;
using ebs_test::Pointers;
using ebs_test::ReadFile;
using ebs_test::StartXvfb;

// The file of the first take ebs-live says it recorded.
std::string RecordedTake(const std::string& out) {
    const size_t at = out.find("recorded ") + std::string("recorded ").size();
    return out.substr(at, out.find(".mp4", at) + 4 - at);
}

// The processes a process started, from any of its threads.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream list(ReadFile(task.path() / "children"));
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program to its end (or kills it after the time given).
Result RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const fs::path& dir, double seconds = kStartSeconds) {
    Child child;
    Result result;
    if (!child.Start(argv, env, dir / "run.out", dir / "run.err")) return result;
    result.status = child.Wait(seconds);
    child.Kill();
    result.out = ReadFile(dir / "run.out");
    result.err = ReadFile(dir / "run.err");
    return result;
}

ebs::Image Load(const fs::path& path) {
    ebs::Image image;
    std::string error;
    EXPECT_TRUE(ebs::LoadImage(path.string(), &image, &error)) << error;
    return image;
}

// Pixels of a whose colour differs from b's at the same place, a's region at (ax, ay).
int DifferentPixels(const ebs::Image& a, int ax, int ay, const ebs::Image& b, int x0, int y0,
                    int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const uint8_t* p = &a.rgba[(size_t(y + ay) * a.width + size_t(x + ax)) * 4];
            const uint8_t* q = &b.rgba[(size_t(y) * b.width + size_t(x)) * 4];
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) ++count;
        }
    }
    return count;
}

// Pixels in the square of side 2r round (cx, cy) in the alert red of the panel's check marks.
int RedPixelsAround(const ebs::Image& image, int cx, int cy, int r) {
    int count = 0;
    for (int y = cy - r; y < cy + r; ++y) {
        for (int x = cx - r; x < cx + r; ++x) {
            const uint8_t* p = &image.rgba[(size_t(y) * image.width + size_t(x)) * 4];
            if (p[0] > 180 && p[1] < 110 && p[2] < 110) ++count;
        }
    }
    return count;
}

// One private X server for the whole suite.
class LiveTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (OnPath("Xvfb")) xvfb_ = StartXvfb(&display_);
    }
    static void TearDownTestSuite() {
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        xvfb_ = -1;
        display_.clear();
    }

    void SetUp() override {
        if (!OnPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        for (const char* tool : {"xdotool", "import"})
            ASSERT_TRUE(OnPath(tool)) << tool << " is missing: run tools/install_deps.sh";
        // A parameterised test's name holds a slash.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ =
            fs::temp_directory_path() / ("ebs_live_test_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Beside the test's folder, which is ebs-live's --out-dir.
        standIns_ = std::make_unique<ebs_test::FfmpegStandIns>(dir_.string() + "_stand-ins");
    }
    void TearDown() override {
        live_.Kill();
        if (standIns_ != nullptr) {
            EXPECT_EQ(standIns_->Started(), "") << "ebs-live or ebs-render started these";
        }
        standIns_.reset();
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
    }

    std::vector<std::string> Display() const { return {"DISPLAY=" + display_}; }

    // Starts ebs-live with the test window size, output into the test's folder, and reads where
    // the panel's controls are.
    void Start(std::vector<std::string> args) {
        std::vector<std::string> argv = {kLive,
                                         "--window",
                                         kWindowSize,
                                         "--out-dir",
                                         dir_.string(),
                                         "--ui-map",
                                         (dir_ / "map.txt").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = Display();
        if (!tmpDir_.empty()) env.push_back("TMPDIR=" + tmpDir_.string());
#if defined(__SANITIZE_ADDRESS__)
        // As render_test.cpp's runs: Mesa's shader-cache thread may still be writing when
        // LeakSanitizer stops the world at exit, and its tracer can crash on that thread.
        env.push_back("MESA_SHADER_CACHE_DISABLE=true");
#endif
        env.insert(env.end(), env_.begin(), env_.end());
        ASSERT_TRUE(live_.Start(argv, env, dir_ / "out.txt", dir_ / "err.txt"));
        ASSERT_TRUE(WaitFor("running")) << Output();
        ASSERT_TRUE(WaitForFile(dir_ / "map.txt")) << Output();
        std::string id;
        ASSERT_TRUE(Tool({"xdotool", "search", "--sync", "--name", "^ebs-live"}, &id));
        window_ = id.substr(0, id.find('\n'));
        ASSERT_FALSE(window_.empty());
        ReadControls();
    }

    // ebs-live rewrites the map whenever the panel's layout moves (a status line after a reload,
    // a renderer name that wraps), a frame or two after the change: before every click the map
    // is read until two looks a few frames apart agree.
    void ReadControls() {
        std::string text = ReadFile(dir_ / "map.txt");
        const auto end = Clock::now() + std::chrono::duration<double>(kActionSeconds);
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            const std::string again = ReadFile(dir_ / "map.txt");
            if (again == text) break;
            text = again;
        }
        std::istringstream map(text);
        for (std::string line; std::getline(map, line);) {
            const size_t a = line.find('\t');
            const size_t b = line.find('\t', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            controls_[line.substr(0, a)] = {std::stoi(line.substr(a + 1, b - a - 1)),
                                            std::stoi(line.substr(b + 1))};
        }
    }

    std::string Output() const {
        return "stdout:\n" + ReadFile(dir_ / "out.txt") + "stderr:\n" + ReadFile(dir_ / "err.txt");
    }

    // Waits for a line of ebs-live's stdout holding text, the count-th such line.
    bool WaitFor(const std::string& text, int count = 1, double seconds = kStartSeconds) {
        return WaitIn("out.txt", text, count, seconds);
    }
    // The same on stderr.
    bool WaitForError(const std::string& text) {
        return WaitIn("err.txt", text, 1, kActionSeconds);
    }
    bool WaitIn(const std::string& file, const std::string& text, int count, double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            const std::string out = ReadFile(dir_ / file);
            int seen = 0;
            for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1))
                ++seen;
            if (seen >= count) return true;
            if (!live_.Running()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Asks until the answer is yes or the time is up; the last answer.
    template <typename Question>
    bool Eventually(Question question, double seconds = kActionSeconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (!question() && Clock::now() < end && live_.Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return question();
    }
    bool WaitForFile(const fs::path& path) {
        const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
        while (Clock::now() < end && !fs::exists(path) && live_.Running())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(path);
    }

    bool Tool(const std::vector<std::string>& argv, std::string* out = nullptr) {
        const fs::path tool = dir_ / "tool";
        fs::create_directories(tool);
        const Result result = RunProgram(argv, Display(), tool, kActionSeconds);
        if (out != nullptr) *out = result.out;
        EXPECT_EQ(result.status, 0) << argv[0] << " " << argv[1] << ": " << result.err;
        return result.status == 0;
    }
    void Key(const std::string& key) {
        ASSERT_TRUE(Tool({"xdotool", "windowfocus", "--sync", window_, "key", key}));
    }
    void Click(const std::string& control) {
        ReadControls();
        ASSERT_EQ(controls_.count(control), 1u) << control << " is not in the panel";
        const auto [x, y] = controls_[control];
        ASSERT_TRUE(Tool(
            {"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Tool({"xdotool", "click", "1"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // Ctrl-click on a slider makes it a field: the text typed there, then Return.
    void TypeInto(const std::string& control, const std::string& text) {
        ReadControls();
        ASSERT_EQ(controls_.count(control), 1u) << control << " is not in the panel";
        const auto [x, y] = controls_[control];
        ASSERT_TRUE(Tool(
            {"xdotool", "mousemove", "--window", window_, std::to_string(x), std::to_string(y)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Tool({"xdotool", "keydown", "ctrl", "click", "1", "keyup", "ctrl"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(Tool({"xdotool", "key", "ctrl+a", "BackSpace"}));
        ASSERT_TRUE(Tool({"xdotool", "type", "--delay", "60", "--", text}));
        ASSERT_TRUE(Tool({"xdotool", "key", "Return"}));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::string Title() {
        std::string name;
        Tool({"xdotool", "getwindowname", window_}, &name);
        return name.substr(0, name.find('\n'));
    }
    ebs::Image Screenshot(const std::string& name) {
        const fs::path path = dir_ / name;
        EXPECT_TRUE(Tool({"import", "-window", window_, path.string()}));
        return Load(path);
    }
    // Esc, then the program must end by itself with status 0.
    void Quit() {
        Key("Escape");
        EXPECT_EQ(live_.Wait(kStartSeconds), 0) << Output();
        EXPECT_NE(ReadFile(dir_ / "out.txt").find("ebs-live: closed"), std::string::npos);
    }

    // The frame ebs-render writes at the same settings.
    ebs::Image Rendered(int frame, const std::vector<std::string>& params,
                        const std::string& size = kFrameSize) {
        const fs::path out = dir_ / ("render_" + std::to_string(frame) + "_" +
                                     std::to_string(params.size()) + "_" + size);
        fs::create_directories(out);
        std::vector<std::string> argv = {
            kRenderer, "--size", size, "--frames", std::to_string(frame), "--out", out.string()};
        for (const std::string& p : params) {
            argv.push_back("--param");
            argv.push_back(p);
        }
        const Result result = RunProgram(argv, {}, out);
        EXPECT_EQ(result.status, 0) << result.err;
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", frame);
        return Load(out / name);
    }
    fs::path Saved(int frame) const {
        char name[32];
        std::snprintf(name, sizeof name, "ebs-live-%06d.png", frame);
        return dir_ / name;
    }

    static pid_t xvfb_;
    static std::string display_;
    fs::path dir_;
    std::unique_ptr<ebs_test::FfmpegStandIns> standIns_;
    fs::path tmpDir_;               // TMPDIR for ebs-live when set
    std::vector<std::string> env_;  // more of ebs-live's environment
    Child live_;
    std::string window_;
    std::map<std::string, std::pair<int, int>> controls_;
};

pid_t LiveTest::xvfb_ = -1;
std::string LiveTest::display_;

TEST_F(LiveTest, WindowShowsTheEffectAndAPanelOfEveryParameter) {
    Start({"--size", kFrameSize, "--frame-limit", std::to_string(kFirstFrame)});
    ASSERT_TRUE(WaitFor("paused at frame " + std::to_string(kFirstFrame))) << Output();
    Key("s");
    ASSERT_TRUE(WaitFor("saved " + Saved(kFirstFrame).string())) << Output();
    // The "saved" line in the status can move the controls below it.
    ReadControls();
    const ebs::Image shot = Screenshot("shot.png");
    ASSERT_EQ(shot.width, 1040u);
    ASSERT_EQ(shot.height, 900u);

    // S saves exactly the frame ebs-render renders as frame 20, and the window shows it.
    const ebs::Image saved = Load(Saved(kFirstFrame));
    const ebs::Image reference = Rendered(kFirstFrame, {});
    ASSERT_EQ(saved.width, unsigned(kFrameWidth));
    ASSERT_EQ(saved.height, unsigned(kFrameHeight));
    EXPECT_EQ(DifferentPixels(saved, 0, 0, reference, 0, 0, kFrameWidth, kFrameHeight), 0);
    EXPECT_EQ(DifferentPixels(shot, 0, kFrameTop, saved, 0, kBadgeRows, kFrameWidth, kFrameHeight),
              0);

    // A control for every parameter the plug-in names, and the switches show as checked.
    ffhost::PluginLibrary plugin;
    ASSERT_TRUE(plugin.Load(kPlugin)) << plugin.Error();
    const uint32_t count = plugin.GetNumParameters().Low();
    ASSERT_GT(count, 0u);
    for (uint32_t i = 0; i < count; ++i) {
        const std::string name = plugin.GetParameterName(i).AsText();
        ASSERT_EQ(controls_.count(name), 1u) << name;
        EXPECT_GE(controls_[name].first, kPanelLeft) << name;
        if (plugin.GetParameterType(i).Low() == ffgl::kTypeBoolean) {
            EXPECT_GT(RedPixelsAround(shot, controls_[name].first, controls_[name].second, 8), 10)
                << name << " is not drawn checked";
        }
    }
    Quit();
}

TEST_F(LiveTest, AStillImageIsTheInputAsForEbsRender) {
    // A picture with edges and colour in every corner, at a size of its own.
    ebs::Image picture;
    picture.Allocate(320, 200);
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            uint8_t* p = picture.Pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 255 / picture.width);
            p[1] = static_cast<uint8_t>(y * 255 / picture.height);
            p[2] = ((x / 20 + y / 20) % 2) != 0 ? 255 : 0;
            p[3] = 255;
        }
    }
    const fs::path input = dir_ / "picture.png";
    std::string error;
    ASSERT_TRUE(ebs::WritePng(input.string(), picture, &error)) << error;
    constexpr int kFrame = 5;
    Start({input.string(), "--frame-limit", std::to_string(kFrame)});
    ASSERT_TRUE(WaitFor("paused at frame " + std::to_string(kFrame))) << Output();
    Key("s");
    ASSERT_TRUE(WaitFor("saved " + Saved(kFrame).string())) << Output();
    Quit();

    const fs::path out = dir_ / "render";
    fs::create_directories(out);
    const Result result = RunProgram(
        {kRenderer, input.string(), "--frames", std::to_string(kFrame), "--out", out.string()}, {},
        out);
    ASSERT_EQ(result.status, 0) << result.err;
    const ebs::Image saved = Load(Saved(kFrame));
    const ebs::Image rendered = Load(out / "frame_0005.png");
    ASSERT_EQ(saved.width, 320u);
    ASSERT_EQ(saved.height, 200u);
    EXPECT_EQ(DifferentPixels(saved, 0, 0, rendered, 0, 0, 320, 200), 0);
}

TEST_F(LiveTest, UncheckingShowTickerTakesTheTickerOffTheNextFrame) {
    Start({"--size", kFrameSize, "--frame-limit", std::to_string(kFirstFrame)});
    ASSERT_TRUE(WaitFor("paused at frame " + std::to_string(kFirstFrame))) << Output();
    const ebs::Image before = Screenshot("before.png");
    Click("Show Ticker");
    Click("Step");
    Key("s");
    const int next = kFirstFrame + 1;
    ASSERT_TRUE(WaitFor("saved " + Saved(next).string())) << Output();
    const ebs::Image after = Screenshot("after.png");

    // The frame after the click is ebs-render's with the ticker off from the start: the
    // switch changes nothing but what is drawn.
    const ebs::Image off = Rendered(next, {"Show Ticker=off"});
    const ebs::Image on = Rendered(next, {});
    EXPECT_EQ(DifferentPixels(Load(Saved(next)), 0, 0, off, 0, 0, kFrameWidth, kFrameHeight), 0);
    EXPECT_EQ(DifferentPixels(after, 0, kFrameTop, off, 0, kBadgeRows, kFrameWidth, kFrameHeight),
              0);
    // The ticker bar is the bottom 5.5% of the frame; on and off differ there.
    const int barTop = kFrameHeight - kFrameHeight * 55 / 1000;
    const int barPixels = kFrameWidth * (kFrameHeight - barTop);
    EXPECT_GT(DifferentPixels(on, 0, 0, off, 0, barTop, kFrameWidth, kFrameHeight), barPixels / 2);
    EXPECT_GT(DifferentPixels(before, 0, kFrameTop, off, 0, barTop, kFrameWidth, kFrameHeight),
              barPixels / 2);
    // The check mark went with it.
    const auto [x, y] = controls_["Show Ticker"];
    EXPECT_GT(RedPixelsAround(before, x, y, 8), 10);
    EXPECT_EQ(RedPixelsAround(after, x, y, 8), 0);
    Quit();
}

TEST_F(LiveTest, ReloadOfARebuiltPluginKeepsTheValues) {
    const fs::path plugin = dir_ / "ZanEBS.so";
    fs::copy_file(kPlugin, plugin);
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << R"({"Speed": 0.5, "Show Seal": false, "Alert Style": "EBS Classic"})";
    Start({"--size", kFrameSize, "--plugin", plugin.string(), "--params", values.string(),
           "--param", "Hue Shift=0.25"});
    // Changes through the panel too: a switch, and a text typed into its field, whose letters
    // (S, F, R, space) are text there, not commands.
    Click("Show Ticker");
    Click("Alert Text");
    ASSERT_TRUE(Tool({"xdotool", "type", "--delay", "60", "STAY SAFER"}));

    // A rebuild writes a new file and moves it into place.
    auto replace = [&](const fs::path& with) {
        const fs::path next = dir_ / "ZanEBS.so.new";
        fs::copy_file(with, next, fs::copy_options::overwrite_existing);
        fs::rename(next, plugin);
    };
    replace(kPlugin);
    ASSERT_TRUE(WaitFor("reloaded " + plugin.string(), 1)) << Output();
    // A broken build leaves the window running with the error; the next good one comes back
    // with the values of the last.
    replace(kNoEntry);
    const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < end && ReadFile(dir_ / "err.txt").find("failed") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ReadFile(dir_ / "err.txt")
                  .find("reload of \"" + plugin.string() + "\" failed: \"" + plugin.string() +
                        "\" is not a loadable plug-in: it exports no plugMain"),
              std::string::npos)
        << Output();
    ASSERT_TRUE(live_.Running());
    replace(kPlugin);
    ASSERT_TRUE(WaitFor("reloaded " + plugin.string(), 2)) << Output();

    Click("Save values");
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output();
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(values));
    EXPECT_EQ(saved.at("Speed"), 0.5);
    EXPECT_EQ(saved.at("Show Seal"), false);
    EXPECT_EQ(saved.at("Show Ticker"), false);
    EXPECT_EQ(saved.at("Show Banner"), true);
    EXPECT_EQ(saved.at("Alert Style"), "EBS Classic");
    EXPECT_EQ(saved.at("Hue Shift"), 0.25);
    EXPECT_EQ(saved.at("Alert Text"), "STAY SAFER");
    EXPECT_EQ(saved.at("Ticker Text"), "");
    EXPECT_EQ(ReadFile(dir_ / "err.txt").find("warning"), std::string::npos) << Output();
    const std::string out = ReadFile(dir_ / "out.txt");
    EXPECT_EQ(out.find("saved " + (dir_ / "ebs-live-").string()), std::string::npos) << out;
    EXPECT_EQ(out.find("recording"), std::string::npos) << out;
    Quit();
}

TEST_F(LiveTest, NamesTheRuleAndTheFrameOfEachContractBreach) {
    Start({"--size", kFrameSize, "--plugin", kLeaky, "--frame-limit", "3"});
    ASSERT_TRUE(WaitFor("paused at frame 3")) << Output();
    const std::string err = ReadFile(dir_ / "err.txt");
    EXPECT_NE(err.find("ebs-live: warning: host contract broken at frame 1: GL_BLEND is enabled"),
              std::string::npos)
        << err;
    // The state is put back after each breach, so no later call is blamed for it.
    EXPECT_EQ(err.find("before the call"), std::string::npos) << err;
    // The panel says it in the alert's yellow.
    const ebs::Image shot = Screenshot("shot.png");
    int yellow = 0;
    for (size_t i = 0; i < shot.rgba.size(); i += 4) {
        const uint8_t* p = &shot.rgba[i];
        if (size_t(i / 4 % shot.width) >= size_t(kPanelLeft) && p[0] > 230 && p[1] > 170 &&
            p[1] < 220 && p[2] < 80) {
            ++yellow;
        }
    }
    EXPECT_GT(yellow, 100);

    // F fills the screen and gives the window back.
    auto geometry = [&] {
        std::string out;
        Tool({"xdotool", "getwindowgeometry", window_}, &out);
        return out.substr(out.find("Geometry: ") + 10,
                          out.find('\n', out.find("Geometry: ")) - out.find("Geometry: ") - 10);
    };
    EXPECT_EQ(geometry(), kWindowSize);
    Key("f");
    EXPECT_TRUE(Eventually([&] { return geometry() == "1920x1080"; })) << geometry();
    Key("f");
    EXPECT_TRUE(Eventually([&] { return geometry() == kWindowSize; })) << geometry();
    Quit();
}

TEST_F(LiveTest, RecordsAnMp4AndLoopsAVideoInput) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path clip = dir_ / "clip.mp4";
    const Result made = RunProgram(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=0.3",
         "-pix_fmt", "yuv420p", clip.string()},
        {}, dir_);
    ASSERT_EQ(made.status, 0) << made.err;
    Start({clip.string()});
    // 0.3 s at 60 frames a second, played again and again.
    ASSERT_TRUE(WaitFor("the input started again from its first frame", 2)) << Output();
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Key("r");
    ASSERT_TRUE(WaitFor("recorded ")) << Output();
    const std::string video = RecordedTake(ReadFile(dir_ / "out.txt"));
    ebs::VideoInfo info;
    std::string error;
    ASSERT_TRUE(ebs::ProbeVideo(video, &info, &error)) << error;
    EXPECT_EQ(info.width, 320u);
    EXPECT_EQ(info.height, 180u);
    // A terminating signal closes the window as cleanly as Esc, and the decoder goes with it:
    // the clip is decoded in-process, by no child.
    EXPECT_TRUE(ChildrenOf(live_.Pid()).empty());
    live_.Signal(SIGTERM);
    EXPECT_EQ(live_.Wait(kStartSeconds), 0) << Output();
    EXPECT_NE(ReadFile(dir_ / "out.txt").find("ebs-live: closed"), std::string::npos);
}

TEST_F(LiveTest, SavingNeverLosesAPreset) {
    const fs::path plugin = dir_ / "ZanEBS.so";
    fs::copy_file(kPlugin, plugin);
    const fs::path show = dir_ / "show.json";
    const std::string preset = R"({"Speed": 0.5, "Show Seal": false})";
    std::ofstream(show) << preset;
    Start({"--size", kFrameSize, "--plugin", plugin.string(), "--params", show.string()});
    auto replace = [&](const fs::path& with) {
        const fs::path next = dir_ / "ZanEBS.so.new";
        fs::copy_file(with, next, fs::copy_options::overwrite_existing);
        fs::rename(next, plugin);
    };

    // With no plug-in loaded there is nothing to save.
    replace(kNoEntry);
    const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < end && ReadFile(dir_ / "err.txt").find("failed") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The button is disabled then: no line follows the click to wait for, so the file is read
    // after a second in which a save would have been made.
    Click("Save values");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ReadFile(show), preset);
    replace(kPlugin);
    ASSERT_TRUE(WaitFor("reloaded " + plugin.string())) << Output();

    // A value the plug-in does not have (a build that had one more parameter saved it) stays in
    // the file, as it was written, and the save says so.
    const std::string extended = R"({"Speed": 0.5, "Show Seal": false, "Old Knob": 1})";
    std::ofstream(show, std::ios::trunc) << extended;
    Click("Save values");
    ASSERT_TRUE(WaitFor("saved values to " + show.string() +
                        " (kept \"Old Knob\", which this plug-in does not have)"))
        << Output();
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(show));
    EXPECT_EQ(saved.at("Speed"), 0.5);
    EXPECT_EQ(saved.at("Show Seal"), false);
    EXPECT_EQ(saved.at("Old Knob"), 1);
    EXPECT_FALSE(fs::exists(show.string() + ".part"));

    // What cannot be read as values is replaced only when asked twice.
    std::ofstream(show, std::ios::trunc) << "{\"Speed\": ";
    Click("Save values");
    ASSERT_TRUE(WaitFor("not saved: saving would drop what it holds now")) << Output();
    EXPECT_EQ(ReadFile(show), "{\"Speed\": ");
    Click("Save values");
    ASSERT_TRUE(WaitFor("saved values to " + show.string() + " (dropped what it holds now"))
        << Output();
    EXPECT_NO_THROW(nlohmann::json::parse(ReadFile(show)).at("Speed"));

    // Saving into a locked file is refused, and says why; a link stays a link.
    const fs::path bank = dir_ / "bank.json";
    fs::rename(show, bank);
    fs::create_symlink(bank, show);
    fs::permissions(bank, fs::perms::owner_read | fs::perms::group_read);
    Click("Save values");
    const auto end2 = Clock::now() + std::chrono::duration<double>(kActionSeconds);
    while (Clock::now() < end2 &&
           ReadFile(dir_ / "err.txt").find("the file is read-only") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ReadFile(dir_ / "err.txt")
                  .find("cannot write \"" + show.string() + "\": the file is read-only"),
              std::string::npos)
        << Output();
    fs::permissions(bank, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::ofstream(bank, std::ios::trunc) << extended;
    Click("Save values");
    ASSERT_TRUE(WaitFor("saved values to " + show.string(), 3)) << Output();
    EXPECT_TRUE(fs::is_symlink(show));
    EXPECT_EQ(nlohmann::json::parse(ReadFile(bank)).at("Old Knob"), 1);
    EXPECT_EQ(fs::status(bank).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    Quit();
}

TEST_F(LiveTest, TypedValuesAreHeldToTheRangeSoTheSavedFileLoads) {
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << "{}";
    Start({"--size", kFrameSize, "--params", values.string()});
    TypeInto("Intensity", "5");
    TypeInto("Hue Shift", "-3");
    Click("Save values");
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output();
    Quit();

    ffhost::PluginLibrary library;
    ASSERT_TRUE(library.Load(kPlugin)) << library.Error();
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(values));
    for (const auto& [name, typed] : {std::pair<std::string, float>{"Intensity", 5.0f},
                                      std::pair<std::string, float>{"Hue Shift", -3.0f}}) {
        uint32_t index = 0;
        while (index < library.GetNumParameters().Low() &&
               library.GetParameterName(index).AsText() != name)
            ++index;
        const ffhost::RangeAnswer range = library.GetRange(index);
        const float end = typed > range.max ? range.max : range.min;
        EXPECT_FLOAT_EQ(saved.at(name).get<float>(), end) << name;
    }
    // And the file starts the program again.
    Start({"--size", kFrameSize, "--params", values.string()});
    Quit();
}

// CPU seconds a process has used, from /proc.
double CpuSeconds(pid_t pid) {
    std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    // The name (field 2) may hold spaces but ends with ')'.
    std::getline(stat, field, ')');
    for (int i = 3; i <= 13 && stat >> field;)
        ++i;
    long user = 0;
    long system = 0;
    stat >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Elapsed(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

TEST_F(LiveTest, TheEffectMovesInRealTimeHoweverFastTheWindowIs) {
    // Without vsync the window draws as fast as it can; the effect still makes 60 steps a
    // second, and --frame-limit counts steps, so the saved frame is ebs-render's frame 120.
    constexpr int kSteps = 120;
    const auto started = Clock::now();
    Start({"--size", kFrameSize, "--no-vsync", "--frame-limit", std::to_string(kSteps)});
    ASSERT_TRUE(WaitFor("paused at frame " + std::to_string(kSteps))) << Output();
    EXPECT_GE(Elapsed(started), kSteps / 60.0 * 0.95);
    Key("s");
    ASSERT_TRUE(WaitFor("saved " + Saved(kSteps).string())) << Output();
    EXPECT_EQ(DifferentPixels(Load(Saved(kSteps)), 0, 0, Rendered(kSteps, {}), 0, 0, kFrameWidth,
                              kFrameHeight),
              0);

    // A take lasts as long as it was watched, whatever the window's rate while recording.
    // The take's start and stop are known only to within how long a key takes to arrive and a
    // line to be seen, which on a loaded machine is a good part of a second: the take must last at
    // least the span certainly inside it and at most the span certainly around it.
    Key("space");
    const auto beforeStart = Clock::now();
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    const auto recording = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double inside = Elapsed(recording);
    Key("r");
    // It ends when stopped; the file is finished after.
    ASSERT_TRUE(WaitFor("finishing ")) << Output();
    const double around = Elapsed(beforeStart);
    ASSERT_TRUE(WaitFor("recorded ")) << Output();
    ebs::VideoInfo info;
    std::string error;
    ASSERT_TRUE(ebs::ProbeVideo(RecordedTake(ReadFile(dir_ / "out.txt")), &info, &error)) << error;
    // Slack for the frames that fall due in the loop's last step before the stop.
    constexpr double kSlack = 0.1;
    EXPECT_GE(info.seconds, inside - kSlack);
    EXPECT_LE(info.seconds, around + kSlack);
    Quit();
    // The summary counts the frames processed and says how the effect kept up.
    const std::string summary = ReadFile(dir_ / "out.txt");
    EXPECT_NE(summary.find("effect at "), std::string::npos) << summary;
}

TEST_F(LiveTest, PausedTheWindowAndTheInputRest) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path clip = dir_ / "clip.mp4";
    const Result made = RunProgram(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=0.3",
         "-pix_fmt", "yuv420p", clip.string()},
        {}, dir_);
    ASSERT_EQ(made.status, 0) << made.err;
    Start({clip.string()});
    const std::string loop = "the input started again from its first frame";
    ASSERT_TRUE(WaitFor(loop)) << Output();
    Key("space");
    ASSERT_TRUE(Eventually([&] { return Title().find("PAUSED") != std::string::npos; })) << Title();
    auto count = [&] {
        const std::string out = ReadFile(dir_ / "out.txt");
        int seen = 0;
        for (size_t at = out.find(loop); at != std::string::npos; at = out.find(loop, at + 1))
            ++seen;
        return seen;
    };
    const int loopsBefore = count();
    // The decoder is a thread of ebs-live's own, so the process's time counts both.
    EXPECT_TRUE(ChildrenOf(live_.Pid()).empty());
    const double windowBefore = CpuSeconds(live_.Pid());
    constexpr double kRestSeconds = 2.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(kRestSeconds));
    // The 0.3 s clip would have looped six times; the window would redraw at 60 Hz.
    EXPECT_EQ(count(), loopsBefore) << "the input kept playing while paused";
    EXPECT_LT(CpuSeconds(live_.Pid()) - windowBefore, 0.1 * kRestSeconds);

    // R while paused records nothing, and says so instead of leaving an empty file.
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    Key("r");
    ASSERT_TRUE(WaitFor("nothing recorded")) << Output();
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_NE(entry.path().filename().string().rfind("ebs-live-", 0), 0u) << entry.path();

    // Space goes on where it stood.
    Key("space");
    ASSERT_TRUE(WaitFor(loop, loopsBefore + 1)) << Output();
    Quit();
}

// Pixels in the panel in the alert's yellow, which the host-contract findings use.
int YellowPanelPixels(const ebs::Image& shot) {
    int yellow = 0;
    for (size_t i = 0; i < shot.rgba.size(); i += 4) {
        const uint8_t* p = &shot.rgba[i];
        if (size_t(i / 4 % shot.width) >= size_t(kPanelLeft) && p[0] > 230 && p[1] > 170 &&
            p[1] < 220 && p[2] < 80) {
            ++yellow;
        }
    }
    return yellow;
}

// The mean of the red, green and blue of the picture's part of a screenshot.
double PictureBrightness(const ebs::Image& shot) {
    double sum = 0.0;
    for (int y = kFrameTop; y < kFrameTop + kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const uint8_t* p = &shot.rgba[(size_t(y) * shot.width + size_t(x)) * 4];
            sum += p[0] + p[1] + p[2];
        }
    }
    return sum / (3.0 * kFrameWidth * kFrameHeight);
}

TEST_F(LiveTest, AFailedReloadShowsOneStateAndAGoodOneClearsTheLast) {
    const fs::path plugin = dir_ / "ZanEBS.so";
    fs::copy_file(kLeaky, plugin);
    Start({"--size", kFrameSize, "--plugin", plugin.string()});
    ASSERT_TRUE(WaitFor("running")) << Output();
    // The findings show in the panel from a frame or two after the start.
    EXPECT_TRUE(Eventually([&] { return YellowPanelPixels(Screenshot("leaking.png")) > 100; }));
    auto replace = [&](const fs::path& with) {
        const fs::path next = dir_ / "ZanEBS.so.new";
        fs::copy_file(with, next, fs::copy_options::overwrite_existing);
        fs::rename(next, plugin);
    };

    // A good build has no findings: those of the last one went with it.
    replace(kPlugin);
    ASSERT_TRUE(WaitFor("reloaded " + plugin.string())) << Output();
    // The panel shows it from the next frame it draws, which a loaded machine can take a while
    // to get to.
    ebs::Image good;
    for (const auto until = Clock::now() + std::chrono::duration<double>(kStartSeconds);
         Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        good = Screenshot("good.png");
        if (YellowPanelPixels(good) == 0) break;
    }
    EXPECT_EQ(YellowPanelPixels(good), 0);

    // Nothing runs: the last good frame is dimmed under the error.
    replace(kNoEntry);
    const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < end && ReadFile(dir_ / "err.txt").find("failed") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ebs::Image failed;
    for (const auto until = Clock::now() + std::chrono::duration<double>(kStartSeconds);
         Clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        failed = Screenshot("failed.png");
        if (PictureBrightness(failed) < PictureBrightness(good) * 0.6) break;
    }
    EXPECT_LT(PictureBrightness(failed), PictureBrightness(good) * 0.6);
    EXPECT_GT(PictureBrightness(failed), 0.0);
    Quit();
}

TEST_F(LiveTest, SmallWindowsKeepThePictureTheTransportAndTheParameters) {
    ffhost::PluginLibrary library;
    ASSERT_TRUE(library.Load(kPlugin)) << library.Error();
    std::vector<std::string> parameters;
    for (uint32_t i = 0; i < library.GetNumParameters().Low(); ++i)
        parameters.push_back(library.GetParameterName(i).AsText());
    const char* transport[] = {"Pause", "Step", "Save PNG", "Record", "Full screen"};

    const struct {
        int width;
        int height;
        size_t visibleParameters;  // at least, from the first
    } cases[] = {{320, 240, 0}, {800, 450, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        live_.Kill();
        controls_.clear();
        fs::remove(dir_ / "map.txt");
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::vector<std::string> argv = {kLive,
                                         "--window",
                                         size,
                                         "--out-dir",
                                         dir_.string(),
                                         "--ui-map",
                                         (dir_ / "map.txt").string(),
                                         "--size",
                                         kFrameSize};
        ASSERT_TRUE(live_.Start(argv, Display(), dir_ / "out.txt", dir_ / "err.txt"));
        ASSERT_TRUE(WaitFor("running")) << Output();
        ASSERT_TRUE(WaitForFile(dir_ / "map.txt")) << Output();
        std::string id;
        ASSERT_TRUE(Tool({"xdotool", "search", "--sync", "--name", "^ebs-live"}, &id));
        window_ = id.substr(0, id.find('\n'));
        ReadControls();

        // The picture keeps its share at the left: the test card's colours there, once a frame
        // is drawn at this size.
        const int pictureRight = c.width * 4 / 10;
        const auto coloured = [&] {
            const ebs::Image shot = Screenshot("small.png");
            int count = 0;
            for (int x = 0; x < pictureRight; ++x) {
                const uint8_t* p = &shot.rgba[(size_t(c.height / 2) * shot.width + size_t(x)) * 4];
                if (p[0] > 40 || p[1] > 40 || p[2] > 40) ++count;
            }
            return count;
        };
        EXPECT_TRUE(Eventually([&] { return coloured() > pictureRight / 2; })) << coloured();
        // Every transport button is inside the window's width, right of the picture (the
        // panel scrolls for the height).
        for (const char* button : transport) {
            ASSERT_EQ(controls_.count(button), 1u) << button;
            EXPECT_GE(controls_[button].first, pictureRight) << button;
            EXPECT_LT(controls_[button].first, c.width) << button;
        }
        // The parameters come before the diagnostics.
        for (size_t i = 0; i < c.visibleParameters; ++i) {
            ASSERT_EQ(controls_.count(parameters[i]), 1u) << parameters[i];
            EXPECT_LT(controls_[parameters[i]].second, c.height) << parameters[i];
        }
    }
    Quit();
}

TEST_F(LiveTest, TheTitleTheFirstFrameANewPresetAndTheReloadSayWhatIsGoingOn) {
    const fs::path plugin = dir_ / "ZanEBS.so";
    fs::copy_file(kPlugin, plugin);
    const fs::path fresh = dir_ / "new.json";
    Start({"--size", kFrameSize, "--plugin", plugin.string(), "--params", fresh.string(),
           "--paused"});
    // Paused at the start, the first frame is there, and the title says so.
    const std::string paused = "ebs-live - ZAN EBS Alert - test card 640x360 - PAUSED";
    EXPECT_TRUE(Eventually([&] { return Title() == paused; })) << Title();
    Key("s");
    ASSERT_TRUE(WaitFor("saved " + Saved(1).string())) << Output();
    EXPECT_EQ(
        DifferentPixels(Load(Saved(1)), 0, 0, Rendered(1, {}), 0, 0, kFrameWidth, kFrameHeight), 0);
    Key("space");
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    const std::string recording = "ebs-live - ZAN EBS Alert - test card 640x360 - REC";
    EXPECT_TRUE(Eventually([&] { return Title() == recording; })) << Title();

    // A reload during a take ends it and says where it went, and that the clock starts again.
    const fs::path next = dir_ / "ZanEBS.so.new";
    fs::copy_file(kPlugin, next);
    fs::rename(next, plugin);
    ASSERT_TRUE(WaitFor("reloaded " + plugin.string() +
                        " (the effect's clock starts again); the recording ended: finishing " +
                        dir_.string()))
        << Output();
    ASSERT_TRUE(WaitFor("recorded " + dir_.string())) << Output();

    // The parameter file that was not there is made by the first save.
    Click("Save values");
    ASSERT_TRUE(WaitFor("saved values to " + fresh.string())) << Output();
    EXPECT_NO_THROW(nlohmann::json::parse(ReadFile(fresh)).at("Speed"));
    Quit();
}

// The local addresses of the UDP sockets listening on port, from /proc/net/udp ("0100007F"
// is 127.0.0.1).
std::vector<std::string> UdpListeners(int port) {
    std::istringstream table(ReadFile("/proc/net/udp"));
    std::vector<std::string> addresses;
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        fields >> slot >> local;
        if (local.size() > 5 && local.substr(local.size() - 5) == suffix)
            addresses.push_back(local.substr(0, local.size() - 5));
    }
    return addresses;
}

// What a controller received: address and the first argument as text.
struct Received {
    std::string path;
    std::string first;
    float value = 0.0f;
};

int Collect(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* data) {
    Received r;
    r.path = path;
    // liblo's arguments may be misaligned for their types: copied out, not read in place.
    if (argc > 0 && types[0] == LO_STRING) r.first = reinterpret_cast<const char*>(argv[0]);
    if (argc > 0 && types[0] == LO_FLOAT) std::memcpy(&r.value, argv[0], sizeof r.value);
    static_cast<std::vector<Received>*>(data)->push_back(r);
    return 0;
}

TEST_F(LiveTest, RemoteControlOverOscSetsWhatThePanelSetsAndAnswersTheSender) {
    if (!OnPath("oscsend")) GTEST_SKIP() << "oscsend is missing (Debian package liblo-tools)";
    const int port = FreeUdpPort();
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << "{}";
    Start({"--size", kFrameSize, "--frame-limit", std::to_string(kFirstFrame), "--osc",
           std::to_string(port), "--params", values.string()});
    ASSERT_TRUE(WaitFor("paused at frame " + std::to_string(kFirstFrame))) << Output();
    // Only this machine can send unless --osc-bind says otherwise.
    EXPECT_EQ(UdpListeners(port), std::vector<std::string>{"0100007F"});

    // Values as the panel sets them: clamped to the range, options by name, texts as strings.
    const std::string to = std::to_string(port);
    const std::vector<std::vector<std::string>> sent = {
        {"/ebs/param/Show_Ticker", "i", "0"},
        {"/ebs/param/Intensity", "f", "5"},
        {"/ebs/param/Alert_Text", "s", "OSC SAYS"},
        // Ignored, logged, harmless.
        {"/ebs/param/Loudness", "f", "11"},
        {"/ebs/param/Alert_Text", "f", "1"},
        {"/ebs/param/Show_Seal", "s", "maybe"},
        {"/ebs/nope"},
        {"/ebs/save", "s", "/etc/passwd"},
    };
    for (const auto& message : sent) {
        std::vector<std::string> argv = {"oscsend", "127.0.0.1", to};
        argv.insert(argv.end(), message.begin(), message.end());
        ASSERT_TRUE(Tool(argv));
    }
    {
        // Not OSC at all.
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string noise(512, '\x5a');
        sendto(fd, noise.data(), noise.size(), 0, reinterpret_cast<sockaddr*>(&address),
               sizeof address);
        close(fd);
    }

    // A controller that listens for the answers.
    std::vector<Received> received;
    lo_server controller = lo_server_new(nullptr, nullptr);
    ASSERT_NE(controller, nullptr);
    lo_server_add_method(controller, nullptr, nullptr, &Collect, &received);
    lo_address target = lo_address_new("127.0.0.1", to.c_str());
    auto listen = [&](double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end)
            lo_server_recv_noblock(controller, 50);
    };
    lo_send_from(target, controller, LO_TT_IMMEDIATE, "/ebs/list", "");
    listen(1.0);
    ffhost::PluginLibrary library;
    ASSERT_TRUE(library.Load(kPlugin)) << library.Error();
    const size_t count = library.GetNumParameters().Low();
    ASSERT_EQ(received.size(), count);
    EXPECT_EQ(received[0].path, "/ebs/list");
    EXPECT_EQ(received[0].first, "Alert_Style");
    // A change goes back to the sender as the value it became.
    received.clear();
    lo_send_from(target, controller, LO_TT_IMMEDIATE, "/ebs/param/Hue_Shift", "f", 0.25f);
    listen(1.0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, "/ebs/param/Hue_Shift");
    EXPECT_FLOAT_EQ(received[0].value, 0.25f);
    lo_send_from(target, controller, LO_TT_IMMEDIATE, "/ebs/step", "");
    lo_send_from(target, controller, LO_TT_IMMEDIATE, "/ebs/save", "");
    lo_address_free(target);
    lo_server_free(controller);

    // The keys' files only, where the keys write them.
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output();
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(values));
    EXPECT_EQ(saved.at("Show Ticker"), false);
    EXPECT_EQ(saved.at("Intensity"), 1.0);
    EXPECT_EQ(saved.at("Alert Text"), "OSC SAYS");
    EXPECT_EQ(saved.at("Hue Shift"), 0.25);
    EXPECT_EQ(saved.at("Show Seal"), true);
    Key("s");
    const int next = kFirstFrame + 1;
    ASSERT_TRUE(WaitFor("saved " + Saved(next).string())) << Output();
    EXPECT_EQ(DifferentPixels(Load(Saved(next)), 0, 0,
                              Rendered(next, {"Show Ticker=off", "Intensity=1",
                                              "Alert Text=OSC SAYS", "Hue Shift=0.25"}),
                              0, 0, kFrameWidth, kFrameHeight),
              0);
    const std::string err = ReadFile(dir_ / "err.txt");
    for (const char* ignored :
         {"ignored /ebs/param/Loudness", "\"Alert Text\" is a text", "it is a switch",
          "ignored /ebs/nope", "/ebs/save from", "not OSC messages"}) {
        EXPECT_NE(err.find(ignored), std::string::npos) << ignored << "\n" << err;
    }
    Quit();
}

// One message with the arguments a controller gives: T/F, i, h, f, d or s by their tags.
lo_message Message(const std::string& types, const std::vector<double>& numbers = {},
                   const std::string& text = "") {
    lo_message m = lo_message_new();
    size_t n = 0;
    for (char tag : types) {
        switch (tag) {
            case 'T':
                lo_message_add_true(m);
                break;
            case 'F':
                lo_message_add_false(m);
                break;
            case 'i':
                lo_message_add_int32(m, static_cast<int32_t>(numbers.at(n++)));
                break;
            case 'h':
                lo_message_add_int64(m, static_cast<int64_t>(numbers.at(n++)));
                break;
            case 'd':
                lo_message_add_double(m, numbers.at(n++));
                break;
            case 's':
                lo_message_add_string(m, text.c_str());
                break;
            default:
                lo_message_add_float(m, static_cast<float>(numbers.at(n++)));
                break;
        }
    }
    return m;
}

// A controller: sends from one port, listens for replies on another, as TouchOSC may.
struct Controller {
    explicit Controller(int port, int replyPort)
        : from(lo_server_new(nullptr, nullptr)),
          replies(lo_server_new(std::to_string(replyPort).c_str(), nullptr)),
          target(lo_address_new("127.0.0.1", std::to_string(port).c_str())) {
        lo_server_add_method(replies, nullptr, nullptr, &CollectAll, &received);
        lo_server_add_method(from, nullptr, nullptr, &CollectAll, &atSender);
    }
    ~Controller() {
        lo_address_free(target);
        lo_server_free(replies);
        lo_server_free(from);
    }
    void Send(const std::string& path, lo_message m) {
        lo_send_message_from(target, from, path.c_str(), m);
        lo_message_free(m);
    }
    void Send(lo_bundle b) {
        lo_send_bundle_from(target, from, b);
        lo_bundle_free_recursive(b);
    }
    void Listen(double seconds) {
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < end) {
            lo_server_recv_noblock(replies, 20);
            lo_server_recv_noblock(from, 20);
        }
    }
    static int CollectAll(const char* path, const char* types, lo_arg** argv, int argc, lo_message,
                          void* data) {
        std::vector<std::string> message = {path};
        for (int i = 0; i < argc; ++i) {
            float number = 0.0f;
            if (types[i] == LO_FLOAT) std::memcpy(&number, argv[i], sizeof number);
            message.push_back(types[i] == LO_STRING  ? reinterpret_cast<const char*>(argv[i])
                              : types[i] == LO_FLOAT ? std::to_string(number)
                                                     : std::string(1, types[i]));
        }
        static_cast<std::vector<std::vector<std::string>>*>(data)->push_back(message);
        return 0;
    }
    lo_server from;
    lo_server replies;
    lo_address target;
    std::vector<std::vector<std::string>> received;
    std::vector<std::vector<std::string>> atSender;  // answers to the port it sent from
};

int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(LiveTest, OscAsControllersSendItBundlesBooleansButtonsAndAReplyPort) {
    const int port = FreeUdpPort();
    int replyPort = FreeUdpPort();
    while (replyPort == port)
        replyPort = FreeUdpPort();
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << "{}";
    Start({"--size", kFrameSize, "--frame-limit", std::to_string(kFirstFrame), "--osc",
           std::to_string(port), "--osc-reply", std::to_string(replyPort), "--params",
           values.string()});
    ASSERT_TRUE(WaitFor("paused at frame " + std::to_string(kFirstFrame))) << Output();
    Controller controller(port, replyPort);

    // A bundle acts on its messages in order, a nested one's too, whatever its time tag: the
    // past and "immediately" now, the future now with a log line.
    lo_timetag past{};
    lo_timetag_now(&past);
    lo_timetag future = past;
    past.sec -= 60;
    future.sec += 60;
    lo_bundle outer = lo_bundle_new(LO_TT_IMMEDIATE);
    lo_bundle_add_message(outer, "/ebs/param/Show_Seal", Message("h", {127}));
    lo_bundle_add_message(outer, "/ebs/param/Intensity", Message("f", {0.2}));
    lo_bundle inner = lo_bundle_new(past);
    lo_bundle_add_message(inner, "/ebs/param/Show_Seal", Message("F"));
    lo_bundle_add_message(inner, "/ebs/param/Intensity", Message("d", {0.6}));
    lo_bundle_add_message(inner, "/ebs/param/Show_Ticker", Message("d", {0.3}));
    lo_bundle_add_bundle(outer, inner);
    controller.Send(outer);
    lo_bundle later = lo_bundle_new(future);
    lo_bundle_add_message(later, "/ebs/param/Hue_Shift", Message("f", {0.25}));
    controller.Send(later);
    // A switch from a fader at 0.3 is off; from a toggle, F is.
    controller.Send("/ebs/param/Show_Labels", Message("f", {0.3}));
    controller.Send("/ebs/param/Show_Border", Message("F"));

    // Buttons act on the press and ignore the release; one Step, one save.
    controller.Send("/ebs/save", Message("f", {0.0}));
    controller.Send("/ebs/step", Message("i", {1}));
    controller.Send("/ebs/step", Message("i", {0}));
    controller.Send("/ebs/save", Message("f", {1.0}));
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output();
    controller.Send("/ebs/list", Message("T"));
    controller.Send("/ebs/preset", Message("s", {}, "../values"));
    controller.Listen(2.0);
    EXPECT_EQ(Count(ReadFile(dir_ / "out.txt"), "saved values to"), 1) << Output();
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(values));
    EXPECT_EQ(saved.at("Show Seal"), false);
    EXPECT_EQ(saved.at("Show Ticker"), false);
    EXPECT_EQ(saved.at("Show Labels"), false);
    EXPECT_EQ(saved.at("Show Border"), false);
    EXPECT_FLOAT_EQ(saved.at("Intensity").get<float>(), 0.6f);
    EXPECT_FLOAT_EQ(saved.at("Hue Shift").get<float>(), 0.25f);
    Key("s");
    ASSERT_TRUE(WaitFor("saved " + Saved(kFirstFrame + 1).string())) << Output();

    // Every answer went to the reply port: the list and the values that changed.
    ffhost::PluginLibrary library;
    ASSERT_TRUE(library.Load(kPlugin)) << library.Error();
    int listed = 0;
    bool echoed = false;
    for (const auto& m : controller.received) {
        listed += m[0] == "/ebs/list";
        echoed =
            echoed || (m[0] == "/ebs/param/Hue_Shift" && m.size() == 2 && std::stof(m[1]) == 0.25f);
    }
    EXPECT_EQ(listed, static_cast<int>(library.GetNumParameters().Low()));
    EXPECT_TRUE(echoed);
    EXPECT_TRUE(controller.atSender.empty());

    // The transport's switch: below 0.5 runs, T pauses.
    controller.Send("/ebs/pause", Message("f", {0.2}));
    const auto end = Clock::now() + std::chrono::duration<double>(kActionSeconds);
    while (Clock::now() < end && Title().find("PAUSED") != std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Title().find("PAUSED"), std::string::npos);
    controller.Send("/ebs/pause", Message("T"));
    while (Clock::now() < end && Title().find("PAUSED") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(Title().find("PAUSED"), std::string::npos);

    const std::string err = ReadFile(dir_ / "err.txt");
    EXPECT_NE(err.find("/ebs/param/Hue_Shift from 127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("s ahead; done now"), std::string::npos) << err;
    EXPECT_NE(err.find("ignored /ebs/preset from"), std::string::npos) << err;
    EXPECT_EQ(err.find("/ebs/save from"), std::string::npos) << err;
    EXPECT_EQ(err.find("/ebs/step from"), std::string::npos) << err;
    Quit();
}

TEST_F(LiveTest, PresetsLoadWhileRunningAndKeepWhatThisBuildDoesNotKnow) {
    const fs::path presets = dir_ / "presets";
    fs::create_directories(presets);
    std::ofstream(presets / "a-dim.json") << R"({"Intensity": 0.2, "Sparkle": 1})";
    std::ofstream(presets / "b-hue.json") << R"({"Hue Shift": 0.5, "Show Seal": false})";
    // Too large for one datagram, in an /ebs/list answer and in the echo, as a pasted script
    // can be.
    const std::string script(65500, 'W');
    std::ofstream(presets / "c-long.json") << nlohmann::json{{"Alert Text", script}}.dump();
    std::ofstream(presets / "notes.txt") << "not a preset";
    const fs::path values = dir_ / "values.json";
    const std::string start = R"({"Intensity": 0.5, "Sparkle": 1})";
    std::ofstream(values) << start;
    const int port = FreeUdpPort();
    Start({"--size", kFrameSize, "--params", values.string(), "--preset-dir", presets.string(),
           "--osc", std::to_string(port), "--paused"});
    // What this build does not know is skipped, said once, and the rest loads.
    const std::string skipped =
        "skipped \"Sparkle\" of \"" + values.string() + "\": this plug-in has no such parameter";
    EXPECT_EQ(Count(ReadFile(dir_ / "err.txt"), skipped), 1) << Output();
    Controller controller(port, FreeUdpPort());

    // By key, by OSC and from the panel's list; each change goes back to the controller.
    controller.Send("/ebs/list", Message(""));
    controller.Listen(1.0);
    Key("1");
    ASSERT_TRUE(WaitFor("loaded preset " + (presets / "a-dim.json").string())) << Output();
    EXPECT_NE(ReadFile(dir_ / "err.txt")
                  .find("skipped \"Sparkle\" of \"" + (presets / "a-dim.json").string()),
              std::string::npos);
    controller.Send("/ebs/preset", Message("s", {}, "b-hue"));
    ASSERT_TRUE(WaitFor("loaded preset " + (presets / "b-hue.json").string())) << Output();
    controller.Listen(1.0);
    bool hue = false;
    for (const auto& m : controller.atSender)
        hue = hue || (m[0] == "/ebs/param/Hue_Shift" && std::stof(m.at(1)) == 0.5f);
    EXPECT_TRUE(hue);
    Click("preset c-long.json");
    Click("Load preset");
    ASSERT_TRUE(WaitFor("loaded preset " + (presets / "c-long.json").string())) << Output();
    controller.Listen(1.0);
    controller.Send("/ebs/list", Message(""));
    controller.Listen(1.0);
    // The text that does not fit goes cut, with the marker, to the list and in the echo.
    int cut = 0;
    for (const auto& m : controller.atSender) {
        const std::string& text = m[0] == "/ebs/list" ? m.at(3) : m.at(1);
        if ((m[0] == "/ebs/list" && m.at(1) == "Alert_Text") || m[0] == "/ebs/param/Alert_Text") {
            if (text.size() > 1000 && text != script) {
                EXPECT_EQ(text.substr(text.size() - 6), " [cut]") << m[0];
                EXPECT_EQ(text.substr(0, 100), script.substr(0, 100));
                ++cut;
            }
        }
    }
    EXPECT_EQ(cut, 2) << "the echo and the list answer";
    EXPECT_NE(ReadFile(dir_ / "err.txt").find("/ebs/list sent \"Alert Text\" cut to "),
              std::string::npos);
    EXPECT_NE(ReadFile(dir_ / "err.txt").find("/ebs/param/Alert_Text sent cut to "),
              std::string::npos);
    EXPECT_EQ(Count(ReadFile(dir_ / "out.txt"), "loaded preset"), 3);

    // A recall changes the values, never the file Save writes.
    Click("Save values");
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output();
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(values));
    EXPECT_FLOAT_EQ(saved.at("Intensity").get<float>(), 0.2f);
    EXPECT_FLOAT_EQ(saved.at("Hue Shift").get<float>(), 0.5f);
    EXPECT_EQ(saved.at("Show Seal"), false);
    EXPECT_EQ(saved.at("Alert Text"), script);
    EXPECT_EQ(saved.at("Sparkle"), 1);
    EXPECT_EQ(ReadFile(presets / "b-hue.json"), R"({"Hue Shift": 0.5, "Show Seal": false})");
    Quit();
}

// --- OSC from the network ----------------------------------------------------------------------

// An IPv4 address of this machine other than the loopback, "" when it has none.
std::string NetworkAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET ||
            (a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text,
                  sizeof text);
        found = text;
    }
    freeifaddrs(list);
    return found;
}

sockaddr_in Address(const std::string& ip, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

// A message's bytes as they go over the wire; frees m.
std::vector<char> Packet(const std::string& path, lo_message m) {
    size_t size = 0;
    char* data = static_cast<char*>(lo_message_serialise(m, path.c_str(), nullptr, &size));
    lo_message_free(m);
    std::vector<char> bytes(data, data + size);
    free(data);
    return bytes;
}

// An OSC message as it came back: its address, its strings and its numbers in order.
struct Answer {
    std::string path;
    std::vector<std::string> texts;
    std::vector<float> numbers;
};

Answer Decode(std::vector<char> bytes) {
    Answer answer;
    int result = 0;
    lo_message m = lo_message_deserialise(bytes.data(), bytes.size(), &result);
    if (m == nullptr) return answer;
    answer.path = lo_get_path(bytes.data(), static_cast<ssize_t>(bytes.size()));
    const char* types = lo_message_get_types(m);
    lo_arg** argv = lo_message_get_argv(m);
    for (int i = 0; i < lo_message_get_argc(m); ++i) {
        if (types[i] == LO_STRING) answer.texts.push_back(reinterpret_cast<const char*>(argv[i]));
        float number = 0.0f;
        std::memcpy(&number, argv[i], sizeof number);
        if (types[i] == LO_FLOAT) answer.numbers.push_back(number);
    }
    lo_message_free(m);
    return answer;
}

// A UDP socket on an address of this machine, as a controller or a forger uses one.
struct Peer {
    explicit Peer(const std::string& ip, int port = 0) : fd(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in address = Address(ip, port);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        this->port = ntohs(address.sin_port);
        const int buffer = 4 * 1024 * 1024;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    ~Peer() { close(fd); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    void Send(const sockaddr_in& to, const std::vector<char>& bytes) const {
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    // The next datagram that comes within the time, false when none does.
    bool Receive(std::vector<char>* bytes, double seconds) const {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(seconds * 1000)) <= 0) return false;
        bytes->resize(65536);
        const ssize_t got = recv(fd, bytes->data(), bytes->size(), 0);
        bytes->resize(static_cast<size_t>(std::max<ssize_t>(got, 0)));
        return got >= 0;
    }
    // Waits for a message matching want, among those kept or the next to come, keeping each.
    bool WaitFor(const std::function<bool(const Answer&)>& want, double seconds) {
        if (std::any_of(answers.begin(), answers.end(), want)) return true;
        const auto end = Clock::now() + std::chrono::duration<double>(seconds);
        std::vector<char> bytes;
        while (Clock::now() < end) {
            const double left = std::chrono::duration<double>(end - Clock::now()).count();
            if (!Receive(&bytes, left)) continue;
            answers.push_back(Decode(bytes));
            received += bytes.size();
            if (want(answers.back())) return true;
        }
        return false;
    }
    // What waits now, without waiting.
    void Drain() {
        std::vector<char> bytes;
        while (Receive(&bytes, 0.0)) {
            answers.push_back(Decode(bytes));
            received += bytes.size();
        }
    }
    int fd;
    int port = 0;
    std::vector<Answer> answers;
    size_t received = 0;  // bytes
};

// The plug-in may give a value back a rounding away from what was sent.
bool IsEcho(const Answer& a, const std::string& path, float value) {
    return a.path == path && a.numbers.size() == 1 && std::fabs(a.numbers[0] - value) <= 1e-6f;
}

class LiveOscNetworkTest : public LiveTest {
  protected:
    void SetUp() override {
        LiveTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ip_ = NetworkAddress();
        if (ip_.empty()) GTEST_SKIP() << "this machine has no IPv4 address but the loopback";
    }
    // Waits for a line of ebs-live's stderr holding text.
    bool WaitForErr(const std::string& text, double seconds = kActionSeconds) {
        return WaitIn("err.txt", text, 1, seconds);
    }
    std::string ip_;
};

// An /ebs/list of 16 bytes from an address that may be forged brings back no more than four
// times what that address sent plus 2 KB, whatever port replies go to; texts that would take
// more go cut, and the rest is dropped and said.
TEST_F(LiveOscNetworkTest, AnswersToTheNetworkAreHeldToWhatTheSenderSent) {
    const fs::path values = dir_ / "values.json";
    const std::string script(60000, 'W');
    std::ofstream(values) << nlohmann::json{{"Alert Text", script}, {"Ticker Text", script}}.dump();
    const int port = FreeUdpPort();
    Peer replies(ip_);
    Start({"--size", kFrameSize, "--paused", "--params", values.string(), "--osc",
           std::to_string(port), "--osc-bind", ip_, "--osc-reply", std::to_string(replies.port)});
    EXPECT_NE(ReadFile(dir_ / "out.txt").find("a receive buffer of "), std::string::npos);
    Peer forger(ip_);
    const std::vector<char> list = Packet("/ebs/list", Message(""));
    ASSERT_EQ(list.size(), 16u);
    forger.Send(Address(ip_, port), list);
    // The line comes after the replies were sent.
    ASSERT_TRUE(WaitForErr("bytes) not sent: more than the senders' reply budget")) << Output();
    replies.Drain();
    forger.Drain();
    EXPECT_LE(replies.received, 4 * list.size() + 2048);
    EXPECT_GT(replies.received, 1024u);
    EXPECT_TRUE(forger.answers.empty());
    bool cut = false;
    for (const Answer& a : replies.answers) {
        if (a.path != "/ebs/list" || a.texts.size() != 3 || a.texts[0] != "Alert_Text") continue;
        cut = a.texts[2].size() > 100 && a.texts[2].size() < 2048 &&
              a.texts[2].substr(a.texts[2].size() - 6) == " [cut]";
    }
    EXPECT_TRUE(cut);
    EXPECT_TRUE(WaitForErr("texts in replies cut to fit the sender's reply budget")) << Output();
    Quit();
}

// Two controllers on the network: each gets the list with an option's range from its elements,
// each gets the echo of a change the other made; a text that is not UTF-8 and an address of
// 60,000 bytes are refused in a line of bounded length.
TEST_F(LiveOscNetworkTest, EveryControllerHearsEveryChange) {
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << "{}";
    const int port = FreeUdpPort();
    Start({"--size", kFrameSize, "--paused", "--params", values.string(), "--osc",
           std::to_string(port), "--osc-bind", ip_});
    const sockaddr_in to = Address(ip_, port);
    Peer a(ip_);
    Peer b(ip_);
    ffhost::PluginLibrary library;
    ASSERT_TRUE(library.Load(kPlugin)) << library.Error();
    const size_t count = library.GetNumParameters().Low();
    for (Peer* peer : {&a, &b}) {
        peer->Send(to, Packet("/ebs/list", Message("")));
        size_t listed = 0;
        ASSERT_TRUE(
            peer->WaitFor([&](const Answer&) { return ++listed == count; }, kActionSeconds));
        // Name, type, value, min, max: a text's value is a string, the others' a number.
        std::map<std::string, std::pair<float, float>> ranges;
        for (const Answer& m : peer->answers) {
            ASSERT_EQ(m.path, "/ebs/list");
            ASSERT_EQ(m.numbers.size(), m.texts.size() == 3 ? 2u : 3u);
            if (m.texts[1] != "text") ranges[m.texts[0]] = {m.numbers[1], m.numbers[2]};
        }
        // An option's range is its elements', a slider's the plug-in's.
        EXPECT_EQ(ranges.at("Alert_Style"), std::make_pair(0.0f, 2.0f));
        for (uint32_t i = 0; i < count; ++i) {
            const std::string name = library.GetParameterName(i).AsText();
            if (name == "Alert Style" || ffgl::IsTextType(library.GetParameterType(i).Low()))
                continue;
            const ffhost::RangeAnswer range = library.GetRange(i);
            std::string osc = name;
            std::replace(osc.begin(), osc.end(), ' ', '_');
            EXPECT_EQ(ranges.at(osc), std::make_pair(range.min, range.max)) << name;
        }
        peer->answers.clear();
    }
    a.Send(to, Packet("/ebs/param/Hue_Shift", Message("f", {0.25})));
    b.Send(to, Packet("/ebs/param/Intensity", Message("f", {0.4})));
    for (Peer* peer : {&a, &b}) {
        EXPECT_TRUE(
            peer->WaitFor([](const Answer& m) { return IsEcho(m, "/ebs/param/Hue_Shift", 0.25f); },
                          kActionSeconds));
        EXPECT_TRUE(
            peer->WaitFor([](const Answer& m) { return IsEcho(m, "/ebs/param/Intensity", 0.4f); },
                          kActionSeconds));
    }

    a.Send(to, Packet("/ebs/param/Alert_Text", Message("s", {}, "SHELTER \xff")));
    ASSERT_TRUE(WaitForErr("\"Alert Text\" takes UTF-8 text, and byte 8 of this one is not"))
        << Output();
    const std::string huge = "/ebs/" + std::string(60000, 'x');
    a.Send(to, Packet(huge, Message("f", {1})));
    ASSERT_TRUE(WaitForErr("(60005 bytes) from " + ip_)) << Output();
    std::istringstream lines(ReadFile(dir_ / "err.txt"));
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), 1000u) << line.substr(0, 200);
    a.Send(to, Packet("/ebs/save", Message("")));
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output();
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(values));
    EXPECT_EQ(saved.at("Alert Text"), "");
    EXPECT_FLOAT_EQ(saved.at("Hue Shift").get<float>(), 0.25f);
    Quit();
}

// One port floods ebs-live with a stuck fader while a controller moves another 300 times: the
// controller's last value is the one that lands, every time.
TEST_F(LiveOscNetworkTest, AFloodFromOneSenderDoesNotLoseAnothersLastValue) {
    constexpr int kRounds = 20;
    constexpr int kMoves = 300;
    // Datagrams a second from the flooding port, in bursts every millisecond.
    constexpr int kFloodRate = 100000;
    constexpr int kBurst = kFloodRate / 1000;
    const int port = FreeUdpPort();
    const fs::path values = dir_ / "values.json";
    std::ofstream(values) << "{}";
    Start({"--size", kFrameSize, "--paused", "--params", values.string(), "--osc",
           std::to_string(port), "--osc-bind", ip_});
    const sockaddr_in to = Address(ip_, port);
    std::atomic<bool> flooding{true};
    std::atomic<long> flooded{0};
    const auto began = Clock::now();
    std::thread flood([&] {
        Peer flooder(ip_);
        const std::vector<char> stuck = Packet("/ebs/param/Speed", Message("f", {0.3}));
        auto next = Clock::now();
        while (flooding) {
            for (int i = 0; i < kBurst; ++i)
                flooder.Send(to, stuck);
            flooded += kBurst;
            next += std::chrono::milliseconds(1);
            std::this_thread::sleep_until(next);  // a rate, not a wait for anything
        }
    });
    // Stopped and joined however the test ends.
    struct Joined {
        std::atomic<bool>* running;
        std::thread* thread;
        ~Joined() {
            *running = false;
            thread->join();
        }
    } joined{&flooding, &flood};
    // The flood is more than ebs-live takes: some of it is dropped.
    ASSERT_TRUE(WaitForErr("datagrams dropped")) << Output();
    Peer controller(ip_);
    int landed = 0;
    float last = 0.0f;
    for (int round = 0; round < kRounds; ++round) {
        for (int move = 0; move < kMoves; ++move) {
            last = static_cast<float>(round * kMoves + move + 1) / (kRounds * kMoves + 1);
            controller.Send(to, Packet("/ebs/param/Hue_Shift", Message("f", {last})));
        }
        landed += controller.WaitFor(
            [&](const Answer& m) { return IsEcho(m, "/ebs/param/Hue_Shift", last); },
            kActionSeconds / 4);
        controller.answers.clear();
    }
    // And the value is the one saved, the flood still going.
    controller.Send(to, Packet("/ebs/save", Message("")));
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    EXPECT_EQ(landed, kRounds);
    EXPECT_FLOAT_EQ(nlohmann::json::parse(ReadFile(values)).at("Hue Shift").get<float>(), last);
    std::printf("flood: %ld datagrams in %.1f s (%.0f a second)\n", flooded.load(), seconds,
                flooded.load() / seconds);
    Quit();
}

// Hostile presets and a text JSON cannot hold: each refused with a bounded message naming where,
// the files as they were, and the show goes on answering.
TEST_F(LiveTest, HostilePresetsAndTextsAreRefusedAndTheShowGoesOn) {
    const fs::path presets = dir_ / "presets";
    fs::create_directories(presets);
    const auto preset = [&](const std::string& name, const std::string& text) {
        std::ofstream(presets / (name + ".json"), std::ios::binary) << text;
        return (presets / (name + ".json")).string();
    };
    const std::string hugeKey(16 << 20, 'k');
    const std::string good = preset("good", R"({"Intensity": 0.3})");
    const std::string huge = preset("huge-key", "{\"" + hugeKey + "\": 1, \"Intensity\": 0.4}");
    preset("escapes", R"({"\u001b[2J\u001b]0;owned\u0007": 1})");
    const std::string number = "gives \"Intensity\" ";
    const std::string tooLarge = ": too large for a 32-bit float (line 1, column 15";
    const struct {
        std::string name;
        std::string text;
        std::string says;
    } refused[] = {
        {"big", "{\"Intensity\": 1e400}", number + "1e400" + tooLarge},
        {"minus", "{\"Intensity\": -1e400}", number + "-1e400" + tooLarge},
        {"e39", "{\"Intensity\": 1e39}", number + "1e39" + tooLarge},
        {"tiny", "{\"Intensity\": 1e-400}",
         number + "1e-400: too small for a 32-bit float, which would hold 0 (line 1, column 15)"},
        {"digits", "{\"Intensity\": " + std::string(5000, '9') + "}",
         number + std::string(200, '9') + "... (5000 bytes)" + tooLarge},
        {"utf8", "{\"Alert Text\": \"SHELTER \xff\"}",
         "is not valid JSON (line 1, column 25, under \"Alert Text\"; "},
        {"deep", "{\"Intensity\": " + std::string(10000, '[') + std::string(10000, ']') + "}",
         "nests arrays and objects deeper than 64"},
    };
    const fs::path values = dir_ / "values.json";
    const std::string start = R"({"Intensity": 0.5})";
    std::ofstream(values) << start;
    for (const auto& r : refused)
        preset(r.name, r.text);
    const int port = FreeUdpPort();
    Start({"--size", kFrameSize, "--params", values.string(), "--preset-dir", presets.string(),
           "--osc", std::to_string(port), "--paused"});
    Controller controller(port, FreeUdpPort());
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        controller.Send("/ebs/preset", Message("s", {}, r.name));
        EXPECT_TRUE(WaitForError("the parameter file \"" + (presets / (r.name + ".json")).string() +
                                 "\" " + r.says))
            << Output().substr(0, 4000);
    }

    // A key this build does not know, however long, is named once, cut, in the status line and
    // on stderr; the rest of the preset loads.
    controller.Send("/ebs/preset", Message("s", {}, "huge-key"));
    ASSERT_TRUE(WaitFor("loaded preset " + huge)) << Output().substr(0, 4000);
    const std::string skipped =
        "skipped \"" + hugeKey.substr(0, 200) + "... (16777216 bytes)\" of ";
    EXPECT_EQ(Count(ReadFile(dir_ / "out.txt"), skipped), 1);
    EXPECT_EQ(Count(ReadFile(dir_ / "err.txt"), skipped), 1);
    // One with control characters is named with them shown, not acted on by the terminal.
    controller.Send("/ebs/preset", Message("s", {}, "escapes"));
    EXPECT_TRUE(WaitFor("skipped \"\\e[2J\\e]0;owned\\x07\" of \"escapes.json\""))
        << Output().substr(0, 4000);

    // A text from OSC that JSON cannot hold is refused where it comes in, so no save meets it
    // (a save that did would be refused, the file kept: ParameterFile's tests).
    controller.Send("/ebs/param/Alert_Text", Message("s", {}, "SHELTER \xff"));
    ASSERT_TRUE(WaitForError("\"Alert Text\" takes UTF-8 text, and byte 8 of this one is not"))
        << Output().substr(0, 4000);
    EXPECT_EQ(ReadFile(values), start);
    EXPECT_FALSE(fs::exists(values.string() + ".part"));

    // Still running and answering: a preset loads, and a save with a text JSON holds is made.
    controller.Send("/ebs/param/Alert_Text", Message("s", {}, "SHELTER"));
    controller.Send("/ebs/preset", Message("s", {}, "good"));
    ASSERT_TRUE(WaitFor("loaded preset " + good)) << Output().substr(0, 4000);
    controller.Send("/ebs/save", Message("f", {1.0}));
    ASSERT_TRUE(WaitFor("saved values to " + values.string())) << Output().substr(0, 4000);
    const nlohmann::json saved = nlohmann::json::parse(ReadFile(values));
    EXPECT_FLOAT_EQ(saved.at("Intensity").get<float>(), 0.3f);
    EXPECT_EQ(saved.at("Alert Text"), "SHELTER");
    const std::string said = ReadFile(dir_ / "out.txt") + ReadFile(dir_ / "err.txt");
    EXPECT_EQ(said.find('\x1b'), std::string::npos);
    EXPECT_LT(said.size(), 64000u);
    Quit();
}

TEST_F(LiveTest, AFailedSaveOrTakeNamesTheUsersFile) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const fs::path out = dir_ / "out";
    fs::create_directories(out);
    std::vector<std::string> argv = {kLive,       "--window",      kWindowSize,
                                     "--out-dir", out.string(),    "--size",
                                     kFrameSize,  "--frame-limit", std::to_string(kFirstFrame)};
    ASSERT_TRUE(live_.Start(argv, Display(), dir_ / "out.txt", dir_ / "err.txt"));
    ASSERT_TRUE(WaitFor("paused at frame " + std::to_string(kFirstFrame))) << Output();
    std::string id;
    ASSERT_TRUE(Tool({"xdotool", "search", "--sync", "--name", "^ebs-live"}, &id));
    window_ = id.substr(0, id.find('\n'));

    // The folder goes while the program runs: S and R fail, naming the files the user would
    // have got, never our temporaries.
    fs::remove_all(out);
    Key("s");
    Key("space");
    Key("r");
    // ffmpeg's own lines are its own; ours are the ones that start with our name.
    auto ours = [&] {
        std::istringstream all(ReadFile(dir_ / "err.txt"));
        std::string lines;
        for (std::string line; std::getline(all, line);) {
            if (line.rfind("ebs-live: ", 0) == 0) lines += line + "\n";
        }
        return lines;
    };
    const auto end = Clock::now() + std::chrono::duration<double>(kActionSeconds);
    while (Clock::now() < end && ours().find(".mp4") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string err = ours();
    EXPECT_NE(err.find((out / "ebs-live-").string()), std::string::npos) << err;
    EXPECT_NE(err.find(".png\""), std::string::npos) << err;
    EXPECT_NE(err.find(".mp4"), std::string::npos) << err;
    EXPECT_EQ(err.find(".part"), std::string::npos) << err;
    EXPECT_EQ(ReadFile(dir_ / "out.txt").find("recorded"), std::string::npos);
    Quit();
}

// The copy folders in a TMPDIR.
std::vector<std::string> CopyFolders(const fs::path& tmp) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ebs-live-", 0) == 0) names.push_back(name);
    }
    return names;
}

TEST_F(LiveTest, ACutShortBuildNeverTakesTheWindowDownNorLeavesCopiesBehind) {
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    const fs::path truncated = dir_ / "truncated.so";
    std::ofstream(truncated, std::ios::binary) << ReadFile(kPlugin).substr(0, 40000);
    const fs::path empty = dir_ / "empty.so";
    std::ofstream(empty, std::ios::binary).flush();

    // At the start: refused with the reason, no crash, nothing left in TMPDIR.
    const struct {
        fs::path plugin;
        std::string message;
    } refused[] = {
        {truncated, "\"" + truncated.string() + "\" is not a loadable plug-in: loading it crashed"},
        {empty, "\"" + empty.string() + "\" is not a loadable plug-in: the file is empty"},
    };
    for (const auto& c : refused) {
        std::vector<std::string> env = Display();
        env.push_back("TMPDIR=" + tmp.string());
        const Result result = RunProgram({kLive, "--plugin", c.plugin.string()}, env, dir_);
        EXPECT_EQ(result.status, 1) << c.plugin << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(CopyFolders(tmp).empty()) << c.plugin;
    }

    // The folder of a process that died without cleaning up goes at the next start; the name
    // says whose it is.
    pid_t dead = -1;
    {
        Child gone;
        ASSERT_TRUE(gone.Start({"true"}, {}, dir_ / "true.out", dir_ / "true.err"));
        dead = gone.Pid();
        gone.Wait(kActionSeconds);
    }
    const fs::path stale = tmp / ("ebs-live-" + std::to_string(dead) + "-AbCdEf");
    fs::create_directories(stale);
    std::ofstream(stale / "3-ZanEBS.so") << "left by a killed ebs-live";

    const fs::path plugin = dir_ / "ZanEBS.so";
    fs::copy_file(kPlugin, plugin);
    tmpDir_ = tmp;
    Start({"--size", kFrameSize, "--plugin", plugin.string()});
    const std::vector<std::string> folders = CopyFolders(tmp);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].rfind("ebs-live-" + std::to_string(live_.Pid()) + "-", 0), 0u)
        << folders[0];

    // During a hot reload: the error, the window still running, and the next good build loads.
    auto replace = [&](const fs::path& with) {
        const fs::path next = dir_ / "ZanEBS.so.new";
        fs::copy_file(with, next, fs::copy_options::overwrite_existing);
        fs::rename(next, plugin);
    };
    replace(truncated);
    const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < end && live_.Running() &&
           ReadFile(dir_ / "err.txt").find("failed") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(ReadFile(dir_ / "err.txt")
                  .find("reload of \"" + plugin.string() + "\" failed: \"" + plugin.string() +
                        "\" is not a loadable plug-in: loading it crashed"),
              std::string::npos)
        << Output();
    ASSERT_TRUE(live_.Running()) << Output();
    replace(kPlugin);
    ASSERT_TRUE(WaitFor("reloaded " + plugin.string())) << Output();
    Quit();
    EXPECT_TRUE(CopyFolders(tmp).empty());
}

// A take needs even sides: the effect runs at the even size below, and says so once.
TEST_F(LiveTest, AnOddSizeRunsAtTheEvenSizeBelowAndSaysSo) {
    Start({"--size", "641x361", "--frame-limit", "3"});
    ASSERT_TRUE(WaitFor("paused at frame 3")) << Output();
    Key("s");
    ASSERT_TRUE(WaitFor("saved " + Saved(3).string())) << Output();
    const ebs::Image saved = Load(Saved(3));
    EXPECT_EQ(saved.width, 640u);
    EXPECT_EQ(saved.height, 360u);
    Quit();
    const std::string out = ReadFile(dir_ / "out.txt");
    EXPECT_EQ(Count(out, "641x361 became 640x360: a take (.mp4) needs even sides"), 1) << out;
    EXPECT_NE(out.find("running test card 640x360"), std::string::npos) << out;
}

TEST_F(LiveTest, RefusesWhatItCannotRunWithAClearMessage) {
    const fs::path garbage = dir_ / "noise.mp4";
    std::ofstream(garbage) << std::string(4096, '\x5a');
    const fs::path text = dir_ / "notes.so";
    std::ofstream(text) << "not a library";
    const fs::path badJson = dir_ / "bad.json";
    std::ofstream(badJson) << "{\"Speed\": ";
    const fs::path hugeNumber = dir_ / "huge.json";
    std::ofstream(hugeNumber) << "{\"Speed\": 1e400}";
    // The plug-in built for a Raspberry Pi: the same file with the machine of its ELF header
    // (e_machine, bytes 18 and 19, little-endian) AArch64's.
    std::string foreign = ReadFile(kPlugin);
    foreign[18] = static_cast<char>(183);
    foreign[19] = 0;
    const fs::path arm = dir_ / "ZanEBS-arm64.so";
    std::ofstream(arm, std::ios::binary) << foreign;
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string message;
    } cases[] = {
        {"no display", {}, {"DISPLAY", "WAYLAND_DISPLAY"}, 1, "no display to open a window on"},
        {"no GL 4.1", {}, {"MESA_GL_VERSION_OVERRIDE=3.3"}, 1, "no OpenGL 4.1 core context"},
        {"missing camera", {"/dev/video63"}, {}, 1, "no camera at \"/dev/video63\""},
        {"undecodable input", {garbage.string()}, {}, 1, "unsupported input"},
        {"missing input", {(dir_ / "none.png").string()}, {}, 1, "cannot read the input"},
        {"not a library",
         {"--plugin", text.string()},
         {},
         1,
         "is not a loadable plug-in: it is not"},
        {"not a plug-in", {"--plugin", kNoEntry}, {}, 1, "exports no plugMain"},
        {"foreign architecture",
         {"--plugin", arm.string()},
         {},
         1,
         "is not a loadable plug-in: it is built for AArch64 (64-bit ARM), and this program runs "
         "on "},
        {"unknown parameter", {"--param", "Loudness=11"}, {}, 2, "Loudness"},
        {"bad value", {"--param", "Show Seal=maybe"}, {}, 2, "it is a switch"},
        {"bad parameter file", {"--params", badJson.string()}, {}, 2, "is not valid JSON"},
        {"a number no float holds",
         {"--params", hugeNumber.string()},
         {},
         2,
         "gives \"Speed\" 1e400: too large for a 32-bit float (line 1, column 11"},
        {"bad option", {"--size", "big"}, {}, 2, "--size takes WxH"},
        {"bad --osc", {"--osc", "0"}, {}, 2, "--osc takes a UDP port from 1 to 65535"},
        {"no monitor 0", {"--monitor", "0"}, {}, 2, "--monitor takes a monitor's number from 1"},
        {"a monitor past the last",
         {"--monitor", "2"},
         {},
         2,
         "--monitor takes a monitor from 1 to 1 (this display has 1 monitor), not 2"},
        {"bad --osc-bind",
         {"--osc", "57000", "--osc-bind", "stage"},
         {},
         2,
         "--osc-bind takes an IPv4 address such as 127.0.0.1 or 0.0.0.0, not \"stage\": it is "
         "not an IPv4 address"},
        {"IPv6 --osc-bind",
         {"--osc", "57000", "--osc-bind", "::1"},
         {},
         2,
         "it is an IPv6 address, and OSC listens on IPv4 only"},
        {"bad --osc-reply", {"--osc-reply", "70000"}, {}, 2, "--osc-reply takes a UDP port"},
        {"missing --out-dir",
         {"--out-dir", (dir_ / "none").string()},
         {},
         2,
         "cannot write into --out-dir \"" + (dir_ / "none").string() + "\": No such file"},
        {"missing --preset-dir",
         {"--preset-dir", (dir_ / "none").string()},
         {},
         2,
         "cannot read --preset-dir \"" + (dir_ / "none").string() + "\": No such file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {kLive};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::vector<std::string> env = Display();
        env.insert(env.end(), c.env.begin(), c.env.end());
        const Result result = RunProgram(argv, env, dir_);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(result.out.find("running"), std::string::npos) << c.what;
    }

    // Damaged inputs are named in our words, and no decoder's own lines come before them.
    const fs::path whole = dir_ / "preview.png";
    ASSERT_EQ(RunProgram({kRenderer, "--thumbnail", whole.string()}, {}, dir_).status, 0);
    const std::string png = ReadFile(whole);
    const fs::path cut = dir_ / "cut.png";
    std::ofstream(cut, std::ios::binary) << png.substr(0, png.size() / 3);
    const struct {
        fs::path input;
        std::string message;
    } damaged[] = {
        {cut, "cannot decode \"" + cut.string() + "\": the file ends before the picture does"},
        {garbage, "neither a PNG or JPEG image nor a video ffmpeg can read ("},
    };
    for (const auto& c : damaged) {
        const Result result = RunProgram({kLive, c.input.string()}, Display(), dir_);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err.rfind("ebs-live: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

// S and R never overwrite a file the run reads: one in --out-dir under a name they write, or
// one such a name there is a link to, is refused before anything runs.
TEST_F(LiveTest, FramesAndTakesNeverOverwriteAFileTheRunReads) {
    const fs::path out = dir_ / "out";
    const fs::path presets = dir_ / "presets";
    fs::create_directories(out);
    fs::create_directories(presets);
    const std::string library = ReadFile(kPlugin);
    const struct {
        const char* role;    // as the message names it
        const char* option;  // nullptr: the operand
        std::string content;
    } reads[] = {
        {"the input", nullptr, "an input is named, not opened, before the check"},
        {"the --params file", "--params", "{\"Intensity\": 0.5}"},
        {"the plug-in", "--plugin", library},
        {"the preset", "--preset-dir", "{\"Speed\": 2}"},
    };
    enum class Spelling { kOwn, kHardLink, kSymbolicLink };
    for (const auto& read : reads) {
        for (const char* written : {"ebs-live-000120.png", "ebs-live-000001.mp4"}) {
            for (Spelling spelling :
                 {Spelling::kOwn, Spelling::kHardLink, Spelling::kSymbolicLink}) {
                const bool preset =
                    read.option != nullptr && read.option == std::string("--preset-dir");
                // A preset is a .json file of its folder: only a link can give it such a name.
                if (preset && spelling == Spelling::kOwn) continue;
                const fs::path target = out / written;
                const fs::path file = spelling == Spelling::kOwn ? target
                                      : preset                   ? presets / "look.json"
                                                                 : dir_ / "elsewhere";
                std::ofstream(file, std::ios::binary) << read.content;
                if (spelling == Spelling::kHardLink) fs::create_hard_link(file, target);
                if (spelling == Spelling::kSymbolicLink) fs::create_symlink(file, target);
                std::vector<std::string> argv = {kLive, "--out-dir", out.string()};
                if (read.option != nullptr) argv.push_back(read.option);
                argv.push_back(preset ? presets.string() : file.string());
                SCOPED_TRACE(std::string(read.role) + " as " + written + " (" +
                             std::to_string(static_cast<int>(spelling)) + ")");
                const Result result = RunProgram(argv, Display(), dir_);
                EXPECT_EQ(result.status, 2) << result.err;
                EXPECT_NE(result.err.find("--out-dir \"" + out.string() + "\" would overwrite " +
                                          read.role + " \"" + file.string() + "\""),
                          std::string::npos)
                    << result.err;
                EXPECT_EQ(result.out.find("running"), std::string::npos);
                EXPECT_EQ(ReadFile(file), read.content);
                fs::remove(target);
                fs::remove(file);
            }
        }
    }
}

// The number in text after label, as "at 12.5 fps" gives 12.5 for "at "; -1 when not there.
double NumberAfter(const std::string& text, const std::string& label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + label.size());
}

// The line of text that holds what.
std::string LineWith(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    if (at == std::string::npos) return "";
    const size_t start = text.rfind('\n', at);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    return text.substr(begin, text.find('\n', at) - begin);
}

// ebs-live's environment with the slow encoder in front of libavcodec, set as settings say.
// Under AddressSanitizer its runtime is then not the first library loaded, which it is told to
// accept. stuck: a thread stays in the encoder to the end, where LeakSanitizer's stopping of
// every thread cannot be relied on, so it is not asked to look for leaks.
std::vector<std::string> SlowEncoder(const std::vector<std::string>& settings, bool stuck = false) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = {
        std::string("LD_PRELOAD=") + kSlowEncoder,
        "ASAN_OPTIONS=" + std::string(asan != nullptr ? std::string(asan) + ":" : "") +
            "verify_asan_link_order=0" + (stuck ? ":detect_leaks=0" : "")};
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

TEST_F(LiveTest, ATakeNeverHoldsUpThePictureHoweverSlowTheEncoder) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // An encoder that takes 10 frames a second, a sixth of the take's rate. A loop that waited
    // for it would fall to a tenth of real time or less, and further the longer the take ran.
    constexpr double kEncoderFps = 10.0;
    env_ = SlowEncoder({"EBS_ENCODER_FPS=" + std::to_string(kEncoderFps)});
    Start({"--size", kFrameSize});
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    const auto recording = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Key("r");
    ASSERT_TRUE(WaitFor("finishing ")) << Output();
    const double watched = Elapsed(recording);
    // The effect kept (near) real time while recording: generous, for a loaded machine.
    const std::string finishing = LineWith(ReadFile(dir_ / "out.txt"), "finishing ");
    EXPECT_GE(NumberAfter(finishing, "the effect at "), 0.3) << finishing;
    // Stopping came back at once: the window answers while the encoder still works through
    // the take (about ten seconds of it at its rate).
    Key("s");
    ASSERT_TRUE(WaitFor("saved ")) << Output();
    EXPECT_EQ(ReadFile(dir_ / "out.txt").find("recorded "), std::string::npos) << Output();

    ASSERT_TRUE(WaitFor("recorded ")) << Output();
    const std::string out = ReadFile(dir_ / "out.txt");
    EXPECT_NE(out.find("the encoder is behind; the take drops frames"), std::string::npos) << out;
    // The take is as long as it ran: the frames the encoder could not take repeat the last one
    // it was given.
    const std::string recorded = LineWith(out, "recorded ");
    const double seconds = NumberAfter(recorded, ".mp4 (");
    EXPECT_NEAR(seconds, watched, 0.4) << recorded;
    EXPECT_GT(NumberAfter(recorded, "frames, "), 0.0) << recorded;
    const double encoderFps = NumberAfter(recorded, "the encoder at ");
    EXPECT_GT(encoderFps, 0.0) << recorded;
    EXPECT_LT(encoderFps, 2 * kEncoderFps) << recorded;
    ebs::VideoInfo info;
    std::string error;
    ASSERT_TRUE(ebs::ProbeVideo(RecordedTake(out), &info, &error)) << error;
    EXPECT_NEAR(info.seconds, seconds, seconds * 0.02 + 1 / 60.0);
    Quit();
    const std::string summary = LineWith(ReadFile(dir_ / "out.txt"), "processed in");
    EXPECT_NE(summary.find("; 1 take: "), std::string::npos) << summary;
    EXPECT_NE(summary.find(" dropped, the encoder at "), std::string::npos) << summary;
}

TEST_F(LiveTest, ATakeWhoseEncoderDiesKeepsWhatItWrote) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The encoder fails after three seconds of the take, once it has written fragments, as a
    // full disk would end it.
    env_ = SlowEncoder({"EBS_ENCODER_FPS=1000", "EBS_ENCODER_DIES_AFTER=180"});
    Start({"--size", kFrameSize});
    const auto beforeStart = Clock::now();
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < end && live_.Running() &&
           ReadFile(dir_ / "err.txt").find("failed") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The take lasts at most as long as the span certainly around it.
    const double around = Elapsed(beforeStart);
    const std::string err = ReadFile(dir_ / "err.txt");
    const std::string failed = LineWith(err, "failed");
    ASSERT_NE(failed.find("recording \"" + dir_.string() + "/ebs-live-"), std::string::npos) << err;
    EXPECT_NE(failed.find("is kept"), std::string::npos) << failed;
    const size_t at = failed.find('"') + 1;
    const std::string take = failed.substr(at, failed.find('"', at) - at);
    // The fragments written before the encoder died play.
    ebs::VideoInfo info;
    std::string error;
    ASSERT_TRUE(ebs::ProbeVideo(take, &info, &error)) << error;
    EXPECT_GE(info.seconds, 1.0);
    EXPECT_LE(info.seconds, around);
    EXPECT_EQ(ReadFile(dir_ / "out.txt").find("recorded "), std::string::npos) << Output();
    Quit();
}

TEST_F(LiveTest, ATakeWhoseEncoderHangsEndsWithAMessageWhileTheShowGoesOn) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // The encoder stops taking frames two seconds into the take and never returns.
    env_ = SlowEncoder({"EBS_ENCODER_FPS=1000", "EBS_ENCODER_HANGS_AFTER=120"}, true);
    Start({"--size", kFrameSize});
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < end && live_.Running() &&
           ReadFile(dir_ / "err.txt").find("failed") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string err = ReadFile(dir_ / "err.txt");
    const std::string failed = LineWith(err, "failed");
    ASSERT_NE(failed.find("recording \"" + dir_.string() + "/ebs-live-"), std::string::npos) << err;
    EXPECT_NE(failed.find("the encoder stopped taking frames"), std::string::npos) << failed;
    // The window still answers, and the program ends as it should.
    Key("s");
    ASSERT_TRUE(WaitFor("saved ")) << Output();
    Quit();
}

// How a run with a take ends: the terminal closes, or the X server goes. A display that goes is
// met in several ways (the connection breaks, or the driver's swap finds the window gone first,
// as zink's does), so that case runs many times.
struct TakeEnding {
    const char* what;
    bool hangUp;  // else the X server goes
    int status;
    int run;
};
constexpr int kDisplayLostRuns = 10;
// As the test's name and gtest's listing show it.
void PrintTo(const TakeEnding& ending, std::ostream* out) {
    *out << ending.what << " " << ending.run;
}

std::vector<TakeEnding> TakeEndings() {
    std::vector<TakeEnding> endings = {{"HangUp", true, 0, 0}};
    for (int run = 1; run <= kDisplayLostRuns; ++run)
        endings.push_back({"DisplayLost", false, 1, run});
    return endings;
}

class LiveTakeEndTest : public LiveTest, public ::testing::WithParamInterface<TakeEnding> {};

TEST_P(LiveTakeEndTest, ATakeIsKeptWhenTheTerminalClosesOrTheDisplayGoes) {
    if (!OnPath("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const TakeEnding& c = GetParam();
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    // The display that goes is one of the case's own.
    std::string display = display_;
    struct Server {
        pid_t pid = -1;
        ~Server() {
            if (pid > 0) kill(pid, SIGKILL);
            if (pid > 0) waitpid(pid, nullptr, 0);
        }
    } server;
    if (!c.hangUp) {
        server.pid = StartXvfb(&display);
        ASSERT_GT(server.pid, 0) << "a second Xvfb did not start";
    }
    const fs::path out = dir_ / "takes";
    fs::create_directories(out);
    // In a process group of its own, as a shell's job: a hang-up reaches the whole group.
    const std::vector<std::string> argv = {kLive,        "--window", kWindowSize, "--out-dir",
                                           out.string(), "--size",   kFrameSize};
    ASSERT_TRUE(live_.Start(argv, {"DISPLAY=" + display, "TMPDIR=" + tmp.string()},
                            dir_ / "out.txt", dir_ / "err.txt", true));
    ASSERT_TRUE(WaitFor("running")) << Output();
    const fs::path tool = dir_ / "tool";
    fs::create_directories(tool);
    const auto beforeStart = Clock::now();
    const Result pressed = RunProgram(
        {"xdotool", "search", "--sync", "--name", "^ebs-live", "windowfocus", "--sync", "key", "r"},
        {"DISPLAY=" + display}, tool, kActionSeconds);
    ASSERT_EQ(pressed.status, 0) << pressed.err;
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    const auto recording = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double inside = Elapsed(recording);
    if (c.hangUp) {
        kill(-live_.Pid(), SIGHUP);
    } else {
        kill(server.pid, SIGKILL);
        waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
    EXPECT_EQ(live_.Wait(kStartSeconds), c.status) << Output();
    const double around = Elapsed(beforeStart);

    // The take is whole under its own name and runs to the end, the summary given, the
    // plug-in's copy gone.
    const std::string said = ReadFile(dir_ / "out.txt");
    ASSERT_NE(said.find("recorded "), std::string::npos) << Output();
    const std::string take = RecordedTake(said);
    EXPECT_EQ(fs::path(take).parent_path(), out);
    EXPECT_EQ(fs::path(take).filename().string().rfind("ebs-live-", 0), 0u) << take;
    ebs::VideoInfo info;
    std::string error;
    ASSERT_TRUE(ebs::ProbeVideo(take, &info, &error)) << error;
    // Slack for the frames that fall due in the loop's last step before the end.
    constexpr double kSlack = 0.1;
    EXPECT_GE(info.seconds, inside - kSlack);
    EXPECT_LE(info.seconds, around + kSlack);
    const Result decoded =
        RunProgram({"ffmpeg", "-v", "error", "-xerror", "-i", take, "-f", "null", "-"}, {}, tool,
                   kActionSeconds);
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.err, "");
    for (const auto& entry : fs::directory_iterator(out))
        EXPECT_EQ(entry.path().extension(), ".mp4") << entry.path();
    EXPECT_NE(said.find("processed in"), std::string::npos) << said;
    EXPECT_NE(said.find("; 1 take: "), std::string::npos) << said;
    EXPECT_NE(said.find("ebs-live: closed"), std::string::npos) << said;
    EXPECT_TRUE(CopyFolders(tmp).empty());
    if (!c.hangUp) {
        EXPECT_NE(ReadFile(dir_ / "err.txt").find("the connection to the display was lost"),
                  std::string::npos)
            << Output();
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, LiveTakeEndTest, ::testing::ValuesIn(TakeEndings()),
                         [](const ::testing::TestParamInfo<TakeEnding>& info) {
                             return std::string(info.param.what) +
                                    (info.param.run > 0 ? std::to_string(info.param.run) : "");
                         });

TEST_F(LiveTest, FullScreenShowsTheEffectAloneOnTheMonitorAsked) {
    const fs::path plugin = dir_ / "ZanEBS.so";
    fs::copy_file(kPlugin, plugin);
    // At the screen's size the picture fills it pixel for pixel.
    constexpr const char* kScreen = "1920x1080";
    Start({"--size", kScreen, "--fullscreen", "--monitor", "1", "--paused", "--plugin",
           plugin.string()});
    // Paused and recording, with the panel hidden: what the audience sees is the effect alone,
    // the state is in the title.
    Key("Tab");
    Key("r");
    ASSERT_TRUE(WaitFor("recording ")) << Output();
    const std::string state = "ebs-live - ZAN EBS Alert - test card 1920x1080 - PAUSED - REC";
    EXPECT_TRUE(Eventually([&] { return Title() == state; })) << Title();
    const ebs::Image reference = Rendered(1, {}, kScreen);
    const ebs::Image shot = Screenshot("full.png");
    ASSERT_EQ(shot.width, 1920u);
    ASSERT_EQ(shot.height, 1080u);
    EXPECT_EQ(DifferentPixels(shot, 0, 0, reference, 0, 0, 1920, 1080), 0);

    // A build that fails to load leaves the last good frame there as it was, with no error over
    // it: the message goes to the terminal (and the panel).
    const fs::path next = dir_ / "ZanEBS.so.new";
    fs::copy_file(kNoEntry, next);
    fs::rename(next, plugin);
    const auto end = Clock::now() + std::chrono::duration<double>(kStartSeconds);
    while (Clock::now() < end && Title().find("no plug-in") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_NE(ReadFile(dir_ / "err.txt").find("reload of \"" + plugin.string() + "\" failed"),
              std::string::npos)
        << Output();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(DifferentPixels(Screenshot("failed.png"), 0, 0, reference, 0, 0, 1920, 1080), 0);
    Key("r");
    ASSERT_TRUE(WaitFor("nothing recorded")) << Output();
    Quit();
}

}  // namespace
