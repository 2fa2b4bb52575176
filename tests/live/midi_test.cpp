// ebs-live played from a MIDI controller, through the real boundary: a JACK server of the test's
// own on the dummy driver (no sound card), the tests' controller (midi_sender, RtMidi over JACK)
// sending and listening for the lights, ebs-live in a private Xvfb, and what reaches the plug-in
// read back from the values file a bound "save" pad writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "private_xvfb.h"
#include "spawned_child.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ebs_test::Child;
using ebs_test::ReadFile;

// Both program paths are macros given to the compiler, so the build has to define EBS_LIVE_PATH
// and MIDI_SENDER_PATH as string literals.
constexpr const char* kLive = EBS_LIVE_PATH;
constexpr const char* kSender = MIDI_SENDER_PATH;
// The tests also spell out port names built on it, such as "ctl:out" and "ctl-lights:in", so a new
// name here needs those strings changed too.
constexpr const char* kController = "ctl";  // the sender's JACK client name
// The debug build runs llvmpipe under AddressSanitizer: be patient.
constexpr double kSeconds = 120.0;
constexpr int kPollMs = 50;

// Overlapping matches count, because the search restarts one character after the last hit: "aa" is
// found twice in "aaa". Callers pass non-empty text; an empty part would match at every position
// and once more at the end.
int Count(const std::string& text, const std::string& part) {
    int seen = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++seen;
    return seen;
}

// Waits until file holds text count times, or the child ends.
bool WaitIn(const fs::path& file, const std::string& text, int count, const Child& child,
            double seconds = kSeconds) {
    // A steady clock keeps the deadline right when the system time is changed during a run.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        // The whole file is counted each time, so text already there counts too. A caller waiting
        // for a second occurrence must ask for 2, not for one more.
        if (Count(ReadFile(file), text) >= count) return true;
        // The child may write its last lines and end between the read above and this check, so the
        // file is read once more before giving up.
        if (!child.Running()) return Count(ReadFile(file), text) >= count;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    // False stands for a timeout here and, above, for a child that ended too early; callers print
    // the logs to tell which.
    return false;
}

// The tests' controller: its commands go down a FIFO, its "sent" lines say each is done.
class Controller {
  public:
    // Brings the sender up in the order it needs: the FIFO exists first, then the process starts,
    // says "ready", and is given the write end. It can be called again after Stop, which leaves
    // fd_ at -1; the unplugging test relies on that.
    bool Start(const fs::path& dir, const std::vector<std::string>& env,
               const std::string& name = kController) {
        dir_ = dir;
        name_ = name;
        fifo_ = dir / (name + ".fifo");
        // mkfifo fails when the path exists, which it does on a second Start in the same
        // directory. Removing a path that is not there is no error.
        fs::remove(fifo_);
        if (mkfifo(fifo_.c_str(), 0600) != 0) return false;
        // The count belongs to one sender process, so a new sender starts from zero.
        sent_ = 0;
        if (!child_.Start({kSender, name, fifo_.string()}, env, Out(), dir / (name + ".err"))) {
            return false;
        }
        if (!WaitIn(Out(), "ready", 1, child_)) return false;
        // The sender opens the FIFO to read once its ports are up: until then there is no reader.
        const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
        while (fd_ < 0 && Clock::now() < end && child_.Running()) {
            // Without a reader, a non-blocking open for writing fails at once instead of hanging,
            // which lets the loop notice a dead child or the deadline. O_CLOEXEC keeps the write
            // end out of programs started later; a copy held there would keep the sender from
            // seeing the end of its input when Stop closes this one.
            fd_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        // Back to blocking writes: a full pipe now makes Send wait, where a non-blocking write
        // could fail or be cut short.
        if (fd_ >= 0) fcntl(fd_, F_SETFL, 0);
        return fd_ >= 0;
    }
    // Sends the commands and waits until the sender has sent them all.
    bool Send(const std::vector<std::string>& commands) {
        for (const std::string& c : commands) {
            const std::string line = c + "\n";
            // Each command goes out with its newline in a single write, and anything less than the
            // full length is a failure.
            if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                return false;
        }
        // The sender's output keeps its earlier lines, so the number to wait for is the running
        // total: after a Send of 2 commands, a Send of 16 waits for 18 "sent".
        sent_ += static_cast<int>(commands.size());
        return WaitIn(Out(), "sent", sent_, child_);
    }
    // Closing the write end comes first, since it is what gives the sender an end of file to
    // finish on; waiting before that would use up the whole timeout. Kill is for a sender that
    // still has not ended. TearDown also gets here when SetUp stopped early, with fd_ still -1.
    void Stop() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        child_.Wait(kSeconds);
        child_.Kill();
    }
    // The name is part of the path, so two controllers can share a directory: "ctl.out" and
    // "ctl2.out".
    fs::path Out() const { return dir_ / (name_ + ".out"); }
    // One match anywhere in the output is enough, so it proves that the message came, not that it
    // came just now.
    bool Heard(const std::string& message) { return WaitIn(Out(), "got " + message, 1, child_); }

  private:
    fs::path dir_;
    std::string name_;
    fs::path fifo_;
    // -1 means that no FIFO is open. Start's loop runs only while it is negative, and Stop closes
    // only a descriptor that was opened.
    int fd_ = -1;
    int sent_ = 0;
    Child child_;
};

// The X server is shared by the whole suite, while each test gets its own directory, JACK server
// and controller. A test writes its mapping, calls Start to run ebs-live against them, sends
// messages, and checks the log or the saved values.
class MidiTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        signal(SIGPIPE, SIG_IGN);  // a controller that died fails its write, not the suite
        // Without Xvfb on the path display_ stays empty, and SetUp skips the tests before it looks
        // at it.
        if (ebs_test::OnPath("Xvfb")) xvfb_ = ebs_test::StartXvfb(&display_);
    }
    static void TearDownTestSuite() {
        // The guard matters: kill with -1 would signal every process the user may signal, and with
        // 0 the test's own process group.
        if (xvfb_ > 0) {
            kill(xvfb_, SIGTERM);
            waitpid(xvfb_, nullptr, 0);
        }
        xvfb_ = -1;
    }

    // A skip or a failed ASSERT in here keeps the test body from running, but TearDown still runs,
    // so it has to cope with a set-up that got only part of the way.
    void SetUp() override {
        for (const char* tool : {"Xvfb", "jackd", "jack_wait"}) {
            if (!ebs_test::OnPath(tool))
                GTEST_SKIP() << tool << " is not installed: run tools/install_deps.sh";
        }
        // Xvfb is known to be installed by now, so an empty display means it failed to start,
        // which is a failure and not a skip.
        ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ =
            fs::temp_directory_path() / ("ebs_midi_test_" + std::to_string(getpid()) + "_" + test);
        // A process id can come round again, so a directory left by an earlier failed run may have
        // the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // A JACK server of the test's own, as a plain process on the dummy driver.
        server_ = "ebs-midi-" + std::to_string(getpid()) + "-" + test.substr(0, 12);
        // JACK clients pick their server from this variable, so each child started with env_ joins
        // the test's server and not one the user is running. The server name holds the process id
        // and at most 12 characters of the test's name, such as "PortsAreFoun".
        env_ = {"JACK_DEFAULT_SERVER=" + server_, "JACK_NO_AUDIO_RESERVATION=1",
                "DISPLAY=" + display_};
#if defined(__SANITIZE_ADDRESS__)
        // Mesa's shader-cache thread may still be writing when LeakSanitizer stops the world at
        // exit, and its tracer can crash on that thread; without the cache no such thread runs.
        env_.push_back("MESA_SHADER_CACHE_DISABLE=true");
#endif
        // With 256 frames a period at 48000 Hz the server has a cycle of about 5.3 ms. No
        // real-time scheduling is asked for, so no special rights are needed.
        ASSERT_TRUE(jack_.Start(
            {"jackd", "--no-realtime", "-n", server_, "-d", "dummy", "-r", "48000", "-p", "256"},
            env_, dir_ / "jackd.out", dir_ / "jackd.err"));
        // The controller is a JACK client and can only start once the server answers. jack_wait
        // gives up after 60 s, before the 120 s of Wait, so its own exit status reports a server
        // that never came.
        Child wait;
        ASSERT_TRUE(wait.Start({"jack_wait", "-s", server_, "-w", "-t", "60"}, env_,
                               dir_ / "wait.out", dir_ / "wait.err"));
        ASSERT_EQ(wait.Wait(kSeconds), 0) << ReadFile(dir_ / "jackd.err");
        ASSERT_TRUE(controller_.Start(dir_, env_)) << ReadFile(dir_ / "ctl.err");
    }
    // The clients end before the server they are connected to. jackd is asked to stop first and
    // killed only after the wait.
    void TearDown() override {
        live_.Kill();
        controller_.Stop();
        jack_.Signal(SIGTERM);
        jack_.Wait(kSeconds);
        jack_.Kill();
        // A failed test keeps its directory, with the logs and values in it. dir_ is empty when
        // SetUp skipped before choosing one.
        if (!HasFailure() && !dir_.empty()) fs::remove_all(dir_);
    }

    // Adds the test's arguments to the common ones and returns once ebs-live says it is running. A
    // failed ASSERT leaves only this helper: the test body goes on to its next line.
    void Start(std::vector<std::string> args) {
        std::vector<std::string> argv = {kLive,         "--size",     "320x180",
                                         "--window",    "1040x900",   "--out-dir",
                                         dir_.string(), "--midi-api", "jack",
                                         "--log",       "--ui-map",   (dir_ / "ui.txt").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        // Each run writes to its own files, live1.out, live2.out and so on, so the counts given to
        // WaitFor and Values start from 1 again after a restart.
        ++runs_;
        out_ = dir_ / ("live" + std::to_string(runs_) + ".out");
        ASSERT_TRUE(
            live_.Start(argv, env_, out_, dir_ / ("live" + std::to_string(runs_) + ".err")));
        ASSERT_TRUE(WaitFor("ebs-live: running")) << Output();
    }
    // Looks only at the standard output of the current run, and count is the total since that run
    // began.
    bool WaitFor(const std::string& text, int count = 1) {
        return WaitIn(out_, text, count, live_);
    }
    std::string Output() const {
        // The error log is found by swapping the extension, so every run has to name its two files
        // alike, as live1.out and live1.err.
        return ReadFile(out_) + ReadFile(fs::path(out_).replace_extension(".err"));
    }
    void Quit() {
        // SIGTERM has to lead to an orderly end with status 0; death by the signal itself would
        // fail the check.
        live_.Signal(SIGTERM);
        EXPECT_EQ(live_.Wait(kSeconds), 0) << Output();
    }
    // The values as the plug-in holds them: the save pad's file.
    nlohmann::json Values(int saves) {
        // Note 50 on channel 1 must be bound to "save" in the mapping in use. The press follows
        // the test's earlier messages down the same port, so the file shows their effect.
        EXPECT_TRUE(controller_.Send({"note 1 50 127", "off 1 50"}));
        // saves is the total for this run, so a test counts up: Values(1), Values(2). A number
        // that is too low is met by an older save, and the file could be read before the new one
        // is written.
        EXPECT_TRUE(WaitFor("saved values to", saves)) << Output();
        return nlohmann::json::parse(ReadFile(dir_ / "ebs-live-params.json"));
    }
    void WriteMap(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // Gives the tool's exit status, or -1 if it did not start. OSC goes over UDP here, so 0 only
    // says that the message was sent; callers then wait for its effect.
    int Oscsend(int port, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"oscsend", "127.0.0.1", std::to_string(port)};
        argv.insert(argv.end(), args.begin(), args.end());
        Child tool;
        if (!tool.Start(argv, env_, dir_ / "oscsend.out", dir_ / "oscsend.err")) return -1;
        return tool.Wait(kSeconds);
    }

    static pid_t xvfb_;
    static std::string display_;
    fs::path dir_;
    std::string server_;
    std::vector<std::string> env_;
    Child jack_;
    Controller controller_;
    Child live_;
    fs::path out_;
    int runs_ = 0;
};

pid_t MidiTest::xvfb_ = -1;
std::string MidiTest::display_;

// The bindings every test starts from; the save pad reads the values back.
constexpr const char* kBindings = R"({"bindings": [
    {"control": "Speed", "cc": 7},
    {"control": "Intensity", "cc": 1, "mode": "14-bit"},
    {"control": "Hue Shift", "pitchbend": true},
    {"control": "Show Ticker", "note": 36},
    {"control": "Show Seal", "cc": 20, "mode": "momentary"},
    {"control": "Alert Style", "note": 40},
    {"control": "pause", "note": 53},
    {"control": "save", "note": 50}]})";

float At(const nlohmann::json& values, const char* name) {
    // at() throws when the name is missing. The number is narrowed to float so that tests can
    // compare it exactly with a float quotient such as 50 / 127.0f.
    return values.at(name).get<float>();
}

// The frames from a message's arrival to the frame that has it, from the --log lines.
std::vector<int> Latencies(const std::string& out) {
    std::vector<int> frames;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        int came = 0;
        int shown = 0;
        // A line counts only if both numbers can be read: "(came during frame 10, shown in frame
        // 11)" adds 1, and other log lines are passed over.
        const size_t at = line.find("(came during frame ");
        if (at != std::string::npos &&
            std::sscanf(line.c_str() + at, "(came during frame %d, shown in frame %d)", &came,
                        &shown) == 2) {
            frames.push_back(shown - came);
        }
    }
    return frames;
}

// The second controller makes "ctl" ambiguous, as it is a part of both output names, while
// "ctl:out" is not a part of "ctl2:out" and so picks one. "CTL2" shows that case does not matter,
// and digits are taken as a place in the list.
TEST_F(MidiTest, PortsAreFoundByNumberOrAPartOfTheirNameOnlyOneHas) {
    Controller second;
    ASSERT_TRUE(second.Start(dir_, env_, "ctl2"));
    Child list;
    ASSERT_TRUE(list.Start({kLive, "--midi", "list", "--midi-api", "jack"}, env_, dir_ / "list.out",
                           dir_ / "list.err"));
    ASSERT_EQ(list.Wait(kSeconds), 0) << ReadFile(dir_ / "list.err");
    const std::string ports = ReadFile(dir_ / "list.out");
    for (const char* port : {"ctl:out", "ctl2:out", "ctl-lights:in", "ctl2-lights:in"})
        EXPECT_NE(ports.find(port), std::string::npos) << ports;

    const struct {
        const char* port;
        int status;
        const char* said;
    } cases[] = {
        {"ctl", 2,
         "several ports have it in their names, give more of one:\n  0: ctl:out\n  1: ctl2:out"},
        {"CTL2", 0, "in \"CTL2\" (ctl2:out)"},
        {"ctl:out", 0, "in \"ctl:out\" (ctl:out)"},
        {"1", 0, "in \"1\" (ctl2:out)"},
        {"7", 2, "there is no port 7; the ports are:"},
        {"drums", 2, "no port has it in its name"},
    };
    for (const auto& c : cases) {
        Child live;
        // Only the last extension is replaced for the error log: "port-ctl:out.out" goes with
        // "port-ctl:out.err".
        const fs::path out = dir_ / (std::string("port-") + c.port + ".out");
        ASSERT_TRUE(live.Start({kLive, "--size", "320x180", "--midi-api", "jack", "--midi", c.port,
                                "--frame-limit", "1", "--out-dir", dir_.string()},
                               env_, out, fs::path(out).replace_extension(".err")));
        // An accepted port leaves ebs-live running, so it has to be stopped; a refused one ends by
        // itself with status 2.
        if (c.status == 0) {
            EXPECT_TRUE(WaitIn(out, "ebs-live: running", 1, live)) << ReadFile(out);
            live.Signal(SIGTERM);
        }
        const int status = live.Wait(kSeconds);
        const std::string said = ReadFile(out) + ReadFile(fs::path(out).replace_extension(".err"));
        EXPECT_EQ(status, c.status) << c.port << ": " << said;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.port << ": " << said;
    }
    // A local controller is not stopped by TearDown, so the test does it while the JACK server is
    // still up.
    second.Stop();
}

TEST_F(MidiTest, EveryKindOfMessageReachesThePluginExactlyAndPresetsComeByProgramChange) {
    WriteMap(dir_ / "map.json", kBindings);
    fs::create_directories(dir_ / "presets");
    std::ofstream(dir_ / "presets" / "a.json") << R"({"Speed": 0.9})";
    std::ofstream(dir_ / "presets" / "b.json") << R"({"Speed": 0.1})";
    Start({"--midi", kController, "--midi-map", (dir_ / "map.json").string(), "--preset-dir",
           (dir_ / "presets").string()});
    // The switch and the option are checked against this first reading, so the test does not
    // depend on the values they start with.
    const nlohmann::json before = Values(1);
    // A fader takes over once it passes the value: from the bottom to the top first.
    ASSERT_TRUE(controller_.Send({"cc 1 7 0", "cc 1 7 127", "cc 1 7 50", "cc 1 1 0", "cc 1 33 0",
                                  "cc 1 1 127", "cc 1 33 127", "cc 1 1 90", "cc 1 33 33",
                                  "bend 1 0", "bend 1 12345", "note 1 36 100", "off 1 36",
                                  "cc 1 20 127", "note 1 40 100", "off 1 40"}));
    nlohmann::json values = Values(2);
    // The last fader position counts, with 127 as the full range: 50 / 127 is about 0.394.
    EXPECT_EQ(At(values, "Speed"), 50 / 127.0f);
    // CC 1 carries the upper seven bits and CC 33 the lower: 90 * 128 + 33 = 11553 of 16383, about
    // 0.705.
    EXPECT_EQ(At(values, "Intensity"), (90 * 128 + 33) / 16383.0f);
    EXPECT_EQ(At(values, "Hue Shift"), 12345 / 16383.0f);
    EXPECT_EQ(values["Show Ticker"], !before["Show Ticker"].get<bool>()) << "a note toggles";
    EXPECT_EQ(values["Show Seal"], true) << "held";
    EXPECT_NE(values["Alert Style"], before["Alert Style"]) << "a press steps the option";
    ASSERT_TRUE(controller_.Send({"cc 1 20 0"}));
    EXPECT_EQ(Values(3)["Show Seal"], false) << "released";

    // Program change 1 recalls the second preset; the fader, left at 50, waits for 0.1.
    ASSERT_TRUE(controller_.Send({"pc 1 1"}));
    ASSERT_TRUE(WaitFor("loaded preset " + (dir_ / "presets" / "b.json").string())) << Output();
    ASSERT_TRUE(controller_.Send({"cc 1 7 60"}));
    EXPECT_EQ(At(Values(4), "Speed"), 0.1f) << "the fader jumped to where it was";
    // 0.1 lies at 12.7 of 127. Going from 50 to 60 stayed above it, so nothing moved; 5 crosses it
    // and takes over, and 9 is then followed.
    ASSERT_TRUE(controller_.Send({"cc 1 7 5", "cc 1 7 9"}));
    EXPECT_EQ(At(Values(5), "Speed"), 9 / 127.0f);

    const std::vector<int> latencies = Latencies(ReadFile(out_));
    // How many frames a message takes depends on the machine, so the test only requires that some
    // were logged and prints the spread.
    ASSERT_FALSE(latencies.empty());
    std::map<int, int> histogram;
    for (int frames : latencies)
        ++histogram[frames];
    std::printf("MIDI to the frame that has it, over %zu messages:", latencies.size());
    for (const auto& [frames, count] : histogram)
        std::printf(" %d frames x %d;", frames, count);
    std::printf("\n");
    Quit();
}

TEST_F(MidiTest, LearningFromThePanelAndOscIsKeptThroughALinkAcrossARestart) {
    // A mapping that cannot be read is refused before anything runs, saying where.
    WriteMap(dir_ / "broken.json", "{\"bindings\": [\n  {\"control\": \"Speed\" \"cc\": 7}\n]}");
    // The fixture's Start waits for "running", which must not come here, so the child is started
    // directly. out_ is set by hand to let Output find both logs.
    out_ = dir_ / "broken.out";
    ASSERT_TRUE(live_.Start({kLive, "--midi-api", "jack", "--midi", kController, "--midi-map",
                             (dir_ / "broken.json").string()},
                            env_, out_, dir_ / "broken.err"));
    EXPECT_EQ(live_.Wait(kSeconds), 2);
    // On the second line "cc" fills columns 23 to 26, and the error is placed at its end, where a
    // comma or a closing brace was due.
    EXPECT_NE(Output().find("line 2, column 26"), std::string::npos) << Output();

    fs::create_directories(dir_ / "shows");
    const fs::path real = dir_ / "shows" / "show.json";
    WriteMap(real, R"({"comment": "kept", "bindings": [{"control": "Lost Knob", "cc": 99},
        {"control": "save", "note": 50}]})");
    // Mode 0604 is an unusual one, so a mapping rewritten with default permissions would be
    // noticed below.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::create_symlink(real, dir_ / "map.json");
    const int osc = ebs_test::FreeUdpPort();
    const std::vector<std::string> args = {"--midi",     kController,
                                           "--midi-map", (dir_ / "map.json").string(),
                                           "--osc",      std::to_string(osc)};
    Start(args);
    ASSERT_TRUE(WaitIn(dir_ / "ui.txt", "learn Speed", 1, live_)) << Output();
    // The panel's learn button, clicked where --ui-map says it is.
    std::string window;
    {
        Child search;
        // --sync makes xdotool wait until a window matches, and it prints one id a line, of which
        // the first is used.
        ASSERT_TRUE(search.Start({"xdotool", "search", "--sync", "--name", "^ebs-live"}, env_,
                                 dir_ / "search.out", dir_ / "search.err"));
        ASSERT_EQ(search.Wait(kSeconds), 0);
        window = ReadFile(dir_ / "search.out");
        window = window.substr(0, window.find('\n'));
    }
    std::istringstream map(ReadFile(dir_ / "ui.txt"));
    int x = -1;
    int y = -1;
    for (std::string line; std::getline(map, line);) {
        // The tab is part of the prefix, so a longer label that merely begins with "learn Speed"
        // does not match. x stays at -1 if no line does.
        if (line.rfind("learn Speed\t", 0) == 0)
            std::sscanf(line.c_str() + std::string("learn Speed\t").size(), "%d\t%d", &x, &y);
    }
    ASSERT_GE(x, 0);
    Child click;
    ASSERT_TRUE(click.Start({"xdotool", "mousemove", "--window", window, std::to_string(x),
                             std::to_string(y), "click", "1"},
                            env_, dir_ / "click.out", dir_ / "click.err"));
    ASSERT_EQ(click.Wait(kSeconds), 0);
    // Learning has to be armed before the controller moves, or the message would come too early to
    // be learned.
    ASSERT_TRUE(WaitFor("learning Speed")) << Output();
    ASSERT_TRUE(controller_.Send({"cc 2 21 64"}));
    ASSERT_TRUE(WaitFor("learned Speed")) << Output();
    // Over OSC, as a headless set-up arms it.
    ASSERT_EQ(Oscsend(osc, {"/ebs/learn", "s", "Show_Ticker"}), 0);
    ASSERT_TRUE(WaitFor("learning Show Ticker")) << Output();
    ASSERT_TRUE(controller_.Send({"note 1 60 100", "off 1 60"}));
    ASSERT_TRUE(WaitFor("learned Show Ticker")) << Output();

    // Saving by renaming a new file over the given path would replace the link itself, so both the
    // link and its target are checked.
    EXPECT_TRUE(fs::is_symlink(dir_ / "map.json"));
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const nlohmann::json kept = nlohmann::json::parse(ReadFile(real));
    EXPECT_EQ(kept["comment"], "kept");
    // Two bindings from the file and two learned ones. The new ones come after the old, and "Lost
    // Knob" keeps its place though nothing by that name is learned here.
    EXPECT_EQ(kept["bindings"].size(), 4u) << kept.dump();
    EXPECT_EQ(kept["bindings"][0]["control"], "Lost Knob");
    EXPECT_EQ(kept["bindings"][2]["control"], "Speed");
    EXPECT_EQ(kept["bindings"][2]["channel"], 2);
    EXPECT_EQ(kept["bindings"][2]["cc"], 21);
    Quit();

    // Kept: the next run plays it.
    Start(args);
    const nlohmann::json before = Values(1);
    ASSERT_TRUE(controller_.Send({"note 1 60 100", "off 1 60"}));
    EXPECT_EQ(Values(2)["Show Ticker"], !before["Show Ticker"].get<bool>());
    ASSERT_EQ(Oscsend(osc, {"/ebs/unlearn", "s", "Show_Ticker"}), 0);
    ASSERT_TRUE(WaitFor("unlearned Show Ticker")) << Output();
    EXPECT_EQ(ReadFile(real).find("Show Ticker"), std::string::npos);
    // A read-only mapping is left as it is, and said.
    fs::permissions(real, fs::perms::owner_read | fs::perms::others_read);
    const std::string readOnly = ReadFile(real);
    ASSERT_EQ(Oscsend(osc, {"/ebs/learn", "s", "Intensity"}), 0);
    ASSERT_TRUE(controller_.Send({"cc 1 5 10"}));
    ASSERT_TRUE(WaitFor("the MIDI mapping is not kept: cannot write")) << Output();
    EXPECT_EQ(ReadFile(real), readOnly);
    Quit();
}

TEST_F(MidiTest, PadsShowTheStateAndAControllerUnpluggedIsTakenAgain) {
    WriteMap(dir_ / "map.json", kBindings);
    const int osc = ebs_test::FreeUdpPort();
    Start({"--midi", kController, "--midi-out", "ctl-lights", "--midi-map",
           (dir_ / "map.json").string(), "--osc", std::to_string(osc)});
    // The first frame's state: Show Ticker on, not paused, Speed at 0.3 of 127.
    EXPECT_TRUE(controller_.Heard("90 24 7F"));
    EXPECT_TRUE(controller_.Heard("90 35 00"));
    EXPECT_TRUE(controller_.Heard("B0 07 26"));
    // Changes from anywhere go out: OSC, then the controller's own pad.
    ASSERT_EQ(Oscsend(osc, {"/ebs/param/Show_Ticker", "i", "0"}), 0);
    EXPECT_TRUE(controller_.Heard("90 24 00"));
    ASSERT_TRUE(controller_.Send({"note 1 53 100"}));
    EXPECT_TRUE(controller_.Heard("90 35 7F")) << Output();

    // Unplugged: said; plugged in again: taken again.
    controller_.Stop();
    ASSERT_TRUE(WaitFor("went away")) << Output();
    ASSERT_TRUE(controller_.Start(dir_, env_));
    ASSERT_TRUE(WaitFor("MIDI input \"ctl\" (ctl:out) is back")) << Output();
    ASSERT_TRUE(WaitFor("MIDI output \"ctl-lights\" (ctl-lights:in) is back")) << Output();
    EXPECT_TRUE(controller_.Heard("90 35 7F")) << "the lights again, from the state";
    ASSERT_TRUE(controller_.Send({"note 1 53 100"}));
    // The log goes on through the unplugging, as ebs-live was not restarted, and already holds the
    // first press; hence 2.
    ASSERT_TRUE(WaitFor("note 53 on, velocity 100: pause", 2)) << Output();
    EXPECT_TRUE(controller_.Heard("90 35 00"));
    Quit();
}

TEST_F(MidiTest, SysExAsLongAsJackCarriesAndAFloodNeitherCrashNorStallThePicture) {
    WriteMap(dir_ / "map.json", kBindings);
    Start({"--midi", kController, "--midi-map", (dir_ / "map.json").string()});
    ASSERT_TRUE(controller_.Send({"sysex 10000", "sysex 20000", "note 1 36 100"}));
    // The note was sent after both SysEx messages, so once it is logged the count of 0 for the
    // longer one below is final and not just early.
    ASSERT_TRUE(WaitFor("note 36 on")) << Output();
    EXPECT_EQ(Count(ReadFile(out_), "SysEx of 10000 bytes"), 1) << Output();
    EXPECT_EQ(Count(ReadFile(out_), "SysEx of 20000 bytes"), 0) << Output();
    Quit();

    // The effect's speed over two runs of the same length, without and with 10,000 CCs a
    // second driving a slider, from ebs-live's own frame counts (not --log: a line a message
    // would be a flood of its own).
    auto speed = [&](const std::string& during) {
        std::vector<std::string> args = {kLive,
                                         "--size",
                                         "320x180",
                                         "--window",
                                         "1040x900",
                                         "--out-dir",
                                         dir_.string(),
                                         "--midi-api",
                                         "jack",
                                         "--midi",
                                         kController,
                                         "--midi-map",
                                         (dir_ / "map.json").string()};
        ++runs_;
        out_ = dir_ / ("live" + std::to_string(runs_) + ".out");
        EXPECT_TRUE(
            live_.Start(args, env_, out_, dir_ / ("live" + std::to_string(runs_) + ".err")));
        EXPECT_TRUE(WaitFor("ebs-live: running")) << Output();
        // The flood sends 30000 messages at 10000 a second, which is 3 s. Send returns only when
        // the sender is done, so the run covers the whole load.
        EXPECT_TRUE(controller_.Send({during}));
        Quit();
        const std::string out = ReadFile(out_);
        const size_t at = out.find("effect at ");
        // The number begins 10 characters on, the length of "effect at ". A missing report gives
        // 0.0.
        return at == std::string::npos ? 0.0 : std::stod(out.substr(at + 10));
    };
    const double quiet = speed("idle 3000");
    const double flooded = speed("flood 30000 10000 1 7");
    std::printf("the effect at %.2f x real time without a flood, %.2f with 10,000 CCs a second\n",
                quiet, flooded);
    // Needed beside the next check: if neither run had reported a speed, 0 >= 0.9 * 0 would pass.
    EXPECT_GT(quiet, 0.0);
    EXPECT_GE(flooded, 0.9 * quiet);
}

}  // namespace
