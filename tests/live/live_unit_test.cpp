// The parts of ebs-live that need no window: its command line, its clocks and what its OSC
// replies and preset names may be. (Its parameter files are the application library's, tested
// with it.)
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "media/frame_source.h"
#include "effect_clock.h"
#include "live_options.h"
#include "osc_control.h"
#include "readme_options.h"
#include "reply_budget.h"

namespace {

// Runs the real parser on a list of arguments. The program name goes in front because argv[0] is
// not an option, and the list is taken by value so that a caller's copy never gains it. The argv
// pointers lead into the strings of that local copy, so they are good for this call only; nothing
// may be added to args after the loop that collects them.
bool Parse(std::vector<std::string> args, ebs::LiveOptions* options, std::string* error) {
    args.insert(args.begin(), "ebs-live");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    return ebs::ParseLiveOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Mixes the two spellings, a value as the next argument and a value after "=", and ends with the
// one bare argument, which becomes the input.
TEST(LiveOptions, ReadsEveryOption) {
    ebs::LiveOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--param",
                       "Speed=0.5",
                       "--param=Show Seal=off",
                       "--params",
                       "v.json",
                       "--plugin",
                       "p.so",
                       "--size",
                       "640x360",
                       "--window=800x600",
                       "--out-dir",
                       "out",
                       "--frame-limit",
                       "7",
                       "--paused",
                       "--fullscreen",
                       "--no-vsync",
                       "--ui-map",
                       "m.txt",
                       "--log",
                       "--osc",
                       "9000",
                       "--osc-bind",
                       "0.0.0.0",
                       "--osc-reply",
                       "9001",
                       "--preset-dir",
                       "bank",
                       "clip.mp4"},
                      &options, &error))
        << error;
    // A repeated --param adds to the list in the order given. Just the first "=" of "--param=Show
    // Seal=off" parts option from value, so the setting keeps its own "=" and its space.
    EXPECT_EQ(options.params, (std::vector<std::string>{"Speed=0.5", "Show Seal=off"}));
    EXPECT_EQ(options.paramsFile, "v.json");
    EXPECT_EQ(options.plugin, "p.so");
    EXPECT_EQ(options.width, 640u);
    EXPECT_EQ(options.height, 360u);
    EXPECT_EQ(options.windowWidth, 800u);
    EXPECT_EQ(options.windowHeight, 600u);
    EXPECT_EQ(options.outDir, "out");
    EXPECT_EQ(options.frameLimit, 7);
    EXPECT_TRUE(options.startPaused && options.fullscreen && options.noVsync && options.log);
    EXPECT_EQ(options.uiMap, "m.txt");
    EXPECT_EQ(options.input, "clip.mp4");
    EXPECT_EQ(options.oscPort, 9000);
    EXPECT_EQ(options.oscBind, "0.0.0.0");
    EXPECT_EQ(options.oscReply, 9001);
    EXPECT_EQ(options.presetDir, "bank");
}

// The options come from --help, so a new one without a README row fails here.
TEST(LiveOptions, ReadsTheMidiOnes) {
    // --midi can be repeated like --param, in either spelling, and "2" stays text in the list
    // rather than becoming a number.
    ebs::LiveOptions options;
    std::string error;
    ASSERT_TRUE(Parse({"--midi", "nano", "--midi=2", "--midi", "virtual", "--midi-api", "jack",
                       "--midi-out", "nano", "--midi-map", "show-midi.json"},
                      &options, &error))
        << error;
    EXPECT_EQ(options.midi, (std::vector<std::string>{"nano", "2", "virtual"}));
    EXPECT_EQ(options.midiApi, "jack");
    EXPECT_EQ(options.midiOut, "nano");
    EXPECT_EQ(options.midiMap, "show-midi.json");
}

TEST(LiveOptions, TheReadmeHasARowForEveryOptionTheHelpShows) {
    const std::vector<std::string> options = ebs_test::HelpOptions(ebs::LiveUsageText());
    // An assertion and not an expectation, since front() and back() below are undefined on an
    // empty vector. The first and last options are then checked by name, so a help text read only
    // in part does not pass with a shorter list.
    ASSERT_GE(options.size(), 2u) << ebs::LiveUsageText();
    EXPECT_EQ(options.front(), "--param");
    EXPECT_EQ(options.back(), "--help");
    // SOURCE_DIR has to be a string literal from the build, as it is joined to the file name at
    // compile time. A README that cannot be opened leaves the text empty.
    std::ifstream file(SOURCE_DIR "/README.md");
    std::stringstream text;
    text << file.rdbuf();
    const std::string readme = ebs_test::ReadmeSection(text.str(), "ebs-live");
    // Stops here when the section was not found, instead of reporting each option as a missing
    // row.
    ASSERT_FALSE(readme.empty());
    for (const std::string& option : options)
        EXPECT_TRUE(ebs_test::HasOptionRow(readme, option)) << option;
}

TEST(LiveOptions, RefusesMalformedOnes) {
    // Each row is a command line that must fail and a part of the error it must give. A part is
    // enough, so the rest of the wording may change without touching the table. Zero sizes, a
    // missing half, a window too large, zero and negative counts, and a flag given a value each
    // have a row.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--size", "0x10"}, "--size takes WxH"},
        {{"--size", "10"}, "--size takes WxH"},
        {{"--window", "99999x10"}, "--window takes WxH"},
        {{"--frame-limit", "0"}, "--frame-limit takes a whole number"},
        {{"--frame-limit", "-3"}, "--frame-limit takes a whole number"},
        {{"--param"}, "--param needs a value"},
        {{"--paused=yes"}, "--paused takes no value"},
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"a.png", "b.png"}, "more than one input"},
        {{"--out-dir", ""}, "--out-dir needs a folder"},
        {{"--osc-reply", "0"}, "--osc-reply takes a UDP port from 1 to 65535"},
        {{"--osc-bind", "localhost"}, "not \"localhost\": it is not an IPv4 address"},
        {{"--osc-bind", "127.0.0.300"}, "it is not an IPv4 address"},
        {{"--osc-bind", "fe80::1"}, "it is an IPv6 address, and OSC listens on IPv4 only"},
        {{"--midi-api", "oss"}, "--midi-api takes alsa or jack"},
    };
    for (const auto& c : cases) {
        // Options and error are new for each row, so a message left by one row cannot satisfy the
        // next.
        ebs::LiveOptions options;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &options, &error)) << c.args[0];
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(LiveOptions, KnowsCameras) {
    // One and two digits both count as a camera. A file whose name merely resembles one does not,
    // and neither does another device under /dev.
    EXPECT_TRUE(ebs::IsCameraName("/dev/video0"));
    EXPECT_TRUE(ebs::IsCameraName("/dev/video12"));
    EXPECT_FALSE(ebs::IsCameraName("video0.mp4"));
    EXPECT_FALSE(ebs::IsCameraName("/dev/null"));
}

// The window's frame times against the effect steps they make: 60 a second however the window
// is drawn, a late frame catching up to the cap and no further, nothing while stopped.
TEST(EffectClock, StepsSixtyTimesASecondOfRunningTime) {
    // Every row covers two seconds, for example 288 frames of 1/144 s or 50 of 1/25 s, so an
    // uncapped row owes 120 steps. At 25 fps a frame is worth 2.4 steps, so the fraction has to
    // carry over from frame to frame. At 10 fps a frame is worth six, and the expected count holds
    // only while the cap is no higher than that.
    const struct {
        const char* what;
        double frameSeconds;
        int frames;
        int steps;
    } cases[] = {
        {"a 60 Hz display", 1.0 / 60.0, 120, 120},
        {"a 144 Hz display", 1.0 / 144.0, 288, 120},
        {"a 30 fps window", 1.0 / 30.0, 60, 120},
        {"a 25 fps window", 1.0 / 25.0, 50, 120},
        {"a 10 fps window, capped", 0.1, 20, 20 * ebs::EffectClock::kMaxStepsPerFrame},
        {"one stall of 2 s", 2.0, 1, ebs::EffectClock::kMaxStepsPerFrame},
    };
    for (const auto& c : cases) {
        ebs::EffectClock clock;
        // Starts at 10 rather than zero, so a clock that took the time itself for the time elapsed
        // would fail.
        clock.Start(10.0);
        int steps = 0;
        // Each time is computed from the start and not by adding up frame lengths, which would let
        // rounding errors grow and move a step across a frame.
        for (int i = 1; i <= c.frames; ++i)
            steps += clock.StepsDue(10.0 + i * c.frameSeconds);
        EXPECT_EQ(steps, c.steps) << c.what;
        EXPECT_EQ(clock.Steps(), c.steps) << c.what;
        // The speed is effect time over elapsed time: 120 steps are 2 s of effect in 2 s, which is
        // 1, while a capped row comes out lower.
        EXPECT_NEAR(clock.Speed(), c.steps / 60.0 / (c.frames * c.frameSeconds), 1e-9) << c.what;
    }
}

// Thirty steps bring the clock to 0.5 s, where it stops until 3.0. The 2.5 s between must neither
// give steps nor count as running time.
TEST(EffectClock, StandsStillWhileStopped) {
    ebs::EffectClock clock;
    clock.Start(0.0);
    int steps = 0;
    for (int i = 1; i <= 30; ++i)
        steps += clock.StepsDue(i / 60.0);
    EXPECT_EQ(steps, 30);
    clock.SetRunning(false, 0.5);
    EXPECT_EQ(clock.StepsDue(3.0), 0);
    clock.SetRunning(true, 3.0);
    // Only the 1/60 s since the restart is owed. Had the stop been counted, this frame would catch
    // up with a burst as large as the cap allows.
    EXPECT_EQ(clock.StepsDue(3.0 + 1.0 / 60.0), 1);
    EXPECT_NEAR(clock.RunningSeconds(), 0.5 + 1.0 / 60.0, 1e-9);
}

// At 31 calls a second each call owes about 1.94 frames, so the calls must return a mix of ones
// and twos that adds up to 60.
TEST(RecordingClock, OwesAFrameForEveryPeriodShownWhileRunning) {
    ebs::RecordingClock clock;
    clock.Start(0.0);
    int frames = 0;
    for (int i = 1; i <= 31; ++i)  // a 31 fps window for a second
        frames += clock.FramesDue(i / 31.0);
    EXPECT_EQ(frames, 60);
    clock.SetRunning(false, 1.0);
    EXPECT_EQ(clock.FramesDue(5.0), 0);
    clock.SetRunning(true, 5.0);
    // Half a second in one call owes all 30 frames. Unlike the effect clock this one has no small
    // cap per call, so the recording keeps its length through a stall.
    EXPECT_EQ(clock.FramesDue(5.5), 30);
}

// A name from the network is a file name of the preset folder, or nothing.
TEST(OscPresetNames, AreFileNamesAlone) {
    // An empty result means that the name is acceptable; otherwise the result is the reason
    // against it. Spaces, a single dot inside the name and letters outside ASCII are all accepted.
    for (const char* good : {"show", "show.json", "Act 2 - blackout", "ÉBS"})
        EXPECT_EQ(ebs::PresetNameProblem(good), "") << good;
    // Two dots are refused anywhere, even in "x..y", which names no parent folder. The last entry
    // holds a tab character followed by "here".
    for (const char* bad :
         {"", "../show", "..", "a/b", "/etc/passwd", "a\\b", ".hidden", "x..y", "tab\there"})
        EXPECT_NE(ebs::PresetNameProblem(bad), "") << bad;
}

// A reply's text: whole when it fits one datagram, else cut at a character with the marker, the
// whole message then exactly within the limit.
TEST(OscReplies, CutATextThatDoesNotFitOneDatagram) {
    const std::string path = "/ebs/param/Alert_Text";
    // Measures with liblo itself, so path, type tags and padding are counted as they will be sent.
    // An OSC string ends in a zero and is padded to a multiple of four bytes.
    auto length = [&](const std::string& text) {
        lo_message m = lo_message_new();
        lo_message_add_string(m, text.c_str());
        const size_t bytes = lo_message_length(m, path.c_str());
        lo_message_free(m);
        return bytes;
    };
    // The size of the message around an empty text: 24 bytes for the 21-character path, 4 for the
    // type tags and 4 for the empty string, 32 in all. Those last 4 already hold the terminating
    // zero.
    const size_t other = length("");
    // Starts as true so that the check for false below proves the call wrote it.
    bool cut = true;
    const std::string fits(ebs::kMaxSentDatagram - other, 'a');  // the zero takes the padding
    EXPECT_EQ(ebs::FittingText(fits, other, &cut), fits);
    EXPECT_FALSE(cut);
    EXPECT_LE(length(fits), ebs::kMaxSentDatagram);

    std::string accents;
    while (accents.size() < ebs::kMaxSentDatagram)
        accents += "\xc3\xa9";  // é, two bytes each
    // One text is a single byte too long, the other is made of two-byte characters, where a cut at
    // an arbitrary byte could leave half of one.
    for (const std::string& text : {std::string(fits.size() + 1, 'a'), accents}) {
        const std::string sent = ebs::FittingText(text, other, &cut);
        EXPECT_TRUE(cut);
        EXPECT_LE(length(sent), ebs::kMaxSentDatagram);
        // The lower bound keeps the cut from being wasteful: fewer than 8 bytes may go unused to
        // padding and whole characters.
        EXPECT_GT(length(sent), ebs::kMaxSentDatagram - 8);
        EXPECT_EQ(sent.substr(sent.size() - std::string(ebs::kCutMarker).size()), ebs::kCutMarker);
        const std::string kept = sent.substr(0, sent.size() - std::string(ebs::kCutMarker).size());
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0);
        // An even number of bytes means that no é was halved. For the plain text the divisor is 1,
        // so the check always holds there.
        EXPECT_EQ(kept.size() % (text == accents ? 2 : 1), 0u) << "a character split";
    }
}

}  // namespace

namespace {

// An IPv4 address in network byte order with the port left at zero; a test that needs a port sets
// it on the result.
sockaddr_in At(const char* ip) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

// What may go back to a sender over a second: steps at times on one budget, each heard bytes,
// a reply tried (and whether it went) or the room asked.
TEST(OscReplies, GoToTheNetworkWithinABudgetBySender) {
    // What Room answers for an address that is not held to a budget.
    constexpr size_t kAny = SIZE_MAX;
    enum Kind { kHeard, kSent, kRoom };
    struct Step {
        double seconds;
        Kind kind;
        const char* ip;
        size_t bytes;   // heard or tried
        size_t expect;  // kSent: 1 went, 0 dropped; kRoom: the room
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        size_t dropped;  // replies the counts say were dropped
    };
    const size_t allowance = ebs::kReplyAllowance;
    // The room is four times the bytes heard plus the allowance, less the bytes sent, all within
    // the last second, and never more than what is left of the total for all addresses. In the
    // third case 10000 heard allow 40000 and the allowance, so 40000 sent leave the allowance. A
    // refused reply takes no room: in the second case only the 1000 that went are subtracted.
    // Asking for the room does not count as a drop.
    const std::vector<Case> cases = {
        {"an address never heard gets the allowance alone",
         {{0.0, kRoom, "192.0.2.7", 0, allowance},
          {0.0, kSent, "192.0.2.7", allowance, 1},
          {0.0, kSent, "192.0.2.7", 1, 0},
          {0.0, kRoom, "192.0.2.7", 0, 0}},
         1},
        {"four times what came, plus the allowance",
         {{0.0, kHeard, "192.0.2.7", 16, 0},
          {0.1, kRoom, "192.0.2.7", 0, 4 * 16 + allowance},
          {0.2, kSent, "192.0.2.7", 4 * 16 + allowance + 1, 0},
          {0.3, kSent, "192.0.2.7", 1000, 1},
          {0.4, kRoom, "192.0.2.7", 0, 4 * 16 + allowance - 1000}},
         1},
        {"what came and went over a second ago no longer counts",
         {{0.0, kHeard, "192.0.2.7", 10000, 0},
          {0.0, kSent, "192.0.2.7", 40000, 1},
          {0.5, kRoom, "192.0.2.7", 0, 4 * 10000 + allowance - 40000},
          {1.05, kRoom, "192.0.2.7", 0, allowance}},
         0},
        {"each address has its own",
         {{0.0, kSent, "192.0.2.7", allowance, 1},
          {0.0, kRoom, "192.0.2.7", 0, 0},
          {0.0, kRoom, "192.0.2.8", 0, allowance},
          {0.0, kSent, "192.0.2.8", allowance, 1}},
         0},
        {"the total holds whatever an address sent",
         {{0.0, kHeard, "192.0.2.7", 1 << 20, 0},
          {0.0, kRoom, "192.0.2.7", 0, ebs::kReplyTotal},
          {0.0, kSent, "192.0.2.7", ebs::kReplyTotal - 100, 1},
          {0.0, kRoom, "192.0.2.8", 0, 100},
          {0.0, kSent, "192.0.2.8", 101, 0},
          {0.5, kSent, "192.0.2.9", 100, 1},
          {0.6, kRoom, "192.0.2.7", 0, 0},
          {1.2, kRoom, "192.0.2.7", 0, allowance}},
         1},
        {"the loopback is this machine and is not held",
         {{0.0, kRoom, "127.0.0.1", 0, kAny},
          {0.0, kSent, "127.0.0.1", 10 * ebs::kReplyTotal, 1},
          {0.0, kSent, "127.3.2.1", 10 * ebs::kReplyTotal, 1},
          {0.0, kRoom, "192.0.2.7", 0, allowance}},
         0},
    };
    for (const Case& c : cases) {
        double now = 0.0;
        // The budget reads its time through this function, which refers to now, so the loop moves
        // the clock by assigning to it and no test has to sleep.
        ebs::ReplyBudget budget([&] { return now; });
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            now = 100.0 + step.seconds;  // a clock that did not start at zero
            const sockaddr_in to = At(step.ip);
            switch (step.kind) {
                case kHeard:
                    budget.Heard(to, step.bytes);
                    break;
                case kSent:
                    EXPECT_EQ(budget.Spend(to, step.bytes), step.expect == 1)
                        << c.name << ", step " << i;
                    break;
                case kRoom:
                    EXPECT_EQ(budget.Room(to), step.expect) << c.name << ", step " << i;
                    break;
            }
        }
        EXPECT_EQ(budget.TakeCounts().dropped, c.dropped) << c.name;
        // Taking the counts also resets them, so a second call right after finds nothing.
        EXPECT_EQ(budget.TakeCounts().dropped, 0u) << c.name << ": counted once";
    }
}

// Past kReplyAddresses addresses the least recently active is forgotten, so a flood of forged
// addresses cannot make the table grow; what was sent to it still counts in the total.
TEST(OscReplies, ABudgetRemembersABoundedNumberOfAddresses) {
    double now = 0.0;
    ebs::ReplyBudget budget([&] { return now; });
    const sockaddr_in first = At("192.0.2.1");
    // Uses up the first address's whole allowance, so that getting it back later can be told from
    // never having spent it.
    ASSERT_TRUE(budget.Spend(first, ebs::kReplyAllowance));
    EXPECT_EQ(budget.Room(first), 0u);
    for (size_t i = 0; i < ebs::kReplyAddresses; ++i) {
        now = 0.1 + 0.0001 * static_cast<double>(i);
        const std::string ip = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200);
        ASSERT_TRUE(budget.Spend(At(ip.c_str()), 1));
    }
    EXPECT_EQ(budget.Room(first), ebs::kReplyAllowance) << "forgotten";
    // The total still lacks the forgotten address's allowance and the one byte sent to each of the
    // others.
    const size_t left = ebs::kReplyTotal - ebs::kReplyAllowance - ebs::kReplyAddresses;
    EXPECT_EQ(budget.Room(At("192.0.2.99")), std::min(left, ebs::kReplyAllowance));
    // An address not heard from is held to its allowance, which could hide a wrong total. Once it
    // has sent a megabyte, the total is the only limit left and can be checked exactly.
    budget.Heard(At("192.0.2.99"), 1 << 20);
    EXPECT_EQ(budget.Room(At("192.0.2.99")), left);
}

// A reply's text cut to the room left: within it, with the marker.
TEST(OscReplies, CutATextToTheRoomLeft) {
    const std::string text(5000, 'a');
    bool cut = false;
    // The message takes 40 bytes before any text, so rooms of 1 and 40 leave no space for a
    // marker. The 5000 characters are longer than every room here, so each one must cut.
    for (size_t room : {size_t{1}, size_t{40}, size_t{100}, size_t{1001}, size_t{4096}}) {
        const std::string sent = ebs::FittingText(text, 40, &cut, room);
        EXPECT_TRUE(cut) << room;
        // The 40 include 4 for an empty string; these are taken off and the padded length of the
        // text is added. For a room of 100 a text of 63 gives 36 + 64 = 100, the most that fits.
        // An empty text gives 40, which is why the limit is never below that.
        EXPECT_LE(40 - 4 + (sent.size() + 4) / 4 * 4, std::max<size_t>(room, 40)) << room;
        // With no text there is no marker to look for, and size() - 6 would wrap round.
        if (!sent.empty()) {
            EXPECT_EQ(sent.substr(sent.size() - 6), ebs::kCutMarker);
            EXPECT_GT(sent.size() + 40, room - 8);
        }
    }
    // "short" pads to 8 bytes and makes 44 in all, so it stays whole, and cut must go back to
    // false after the loop left it true.
    EXPECT_EQ(ebs::FittingText("short", 40, &cut, 100), "short");
    EXPECT_FALSE(cut);
}

}  // namespace

namespace {

// Value changes go to the controllers heard from in the last minute, the kMaxControllers
// latest, each once by the address its replies go to.
TEST(OscEcho, GoesToTheLatestControllersOfTheLastMinute) {
    ebs::ParameterInfo speed;
    speed.name = "Speed";
    speed.type = 10;  // a slider
    speed.max = 1.0f;
    const std::vector<ebs::ParameterInfo> table = {speed};
    std::vector<ebs::ParameterSetting> values = {ebs::DefaultSetting(speed)};
    double now = 0.0;
    ebs::OscControl control([&] { return now; });
    std::vector<std::string> log;
    // With no controller heard yet this sends to nobody; it sets the values that later ones are
    // compared with.
    control.Echo(table, values, &log);  // what the controllers start from
    lo_message m = lo_message_new();
    size_t size = 0;
    // Given no buffer, liblo allocates one with malloc and puts its length in size. It is released
    // with free at the end of the test.
    char* hello = static_cast<char*>(lo_message_serialise(m, "/ebs/hello", nullptr, &size));
    lo_message_free(m);
    // Delivers the same hello as if it came from this address and port. Handle gets a fresh copy
    // of the bytes each time, so nothing it does to the buffer can reach the next call.
    auto hear = [&](const char* ip, int port) {
        sockaddr_in from = At(ip);
        from.sin_port = htons(static_cast<uint16_t>(port));
        std::vector<char> bytes(hello, hello + size);
        ebs::PanelActions actions;
        control.Handle(bytes.data(), bytes.size(), from, table, values, false, &actions, &log);
    };
    // Sets the value, echoes, and returns where the waiting replies would go. Taking them empties
    // the queue for the next call, and sorting keeps their order out of the expectations.
    auto echoed = [&](float value) {
        values[0].value = value;
        control.Echo(table, values, &log);
        std::vector<std::string> to;
        for (const ebs::OscReply& reply : control.TakeReplies())
            to.push_back(ebs::AddressText(reply.to));
        std::sort(to.begin(), to.end());
        return to;
    };
    hear("127.0.0.1", 9000);
    hear("127.0.0.1", 9000);  // once
    now = 10.0;
    hear("192.0.2.1", 9001);
    EXPECT_EQ(echoed(0.5f), (std::vector<std::string>{"127.0.0.1:9000", "192.0.2.1:9001"}));
    EXPECT_TRUE(echoed(0.5f).empty()) << "nothing changed";
    // The first controller was last heard 65 s ago and drops out; the second, heard at 10, is 55 s
    // old and stays.
    now = 65.0;
    EXPECT_EQ(echoed(0.6f), std::vector<std::string>{"192.0.2.1:9001"}) << "a minute on";
    for (int i = 0; i < static_cast<int>(ebs::kMaxControllers); ++i) {
        now += 0.1;
        hear("127.0.0.1", 10000 + i);
    }
    const std::vector<std::string> latest = echoed(0.7f);
    EXPECT_EQ(latest.size(), ebs::kMaxControllers);
    EXPECT_EQ(std::count(latest.begin(), latest.end(), "192.0.2.1:9001"), 0) << "the oldest went";
    free(hello);
}

}  // namespace
