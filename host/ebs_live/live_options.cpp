/*
 * Turns the command line of ebs-live into a filled LiveOptions and produces the help text. Both
 * come from one option table, so an option's spelling, its help and the field it sets stand
 * together in a single entry. The entries hold pointers into the caller's LiveOptions, and parsing
 * writes through them. A field whose option is absent keeps the default from the struct, which is
 * often a 0 or an empty string that stands for "not given". Checks that the table's stock handlers
 * don't cover are made here: the form of the OSC address and an empty output folder.
 */
#include "live_options.h"

#include <arpa/inet.h>

#include "app/option_table.h"
#include "app/plugin_path.h"
#include "app/values.h"

namespace ebs {

namespace {

// LiveOptions keeps the limit in an int; this bound stays well below the 2147483647 a 32-bit int
// can hold, so an accepted count fits.
constexpr long long kMaxFrameLimit = 100000000;
// The largest number a 16-bit UDP port can have. Both port options start their range at 1, because
// 0 in oscPort means no remote control and 0 in oscReply means the sender's own port.
constexpr long long kMaxPort = 65535;
constexpr char kPort[] = "a UDP port";
constexpr long long kMaxMonitor = 64;

const char kUsage[] = "Usage: ebs-live [options] [INPUT]";

const char kIntro[] =
    "Runs the ZAN EBS Alert effect live in a window with a control panel for its parameters.\n"
    "INPUT is a PNG or JPEG image, any other still or video FFmpeg's libraries read (a video\n"
    "loops) or a camera such as /dev/video0 (through libavdevice's v4l2 input); without one\n"
    "the built-in test card is used.\n";

// The plug-in search text is joined directly to the end of this one, so the last newline is needed
// to keep the two apart.
const char kClosing[] =
    "Keys: Space pause/run, F full screen, S save the output frame as PNG, R start/stop recording\n"
    "to .mp4, 1-9 load a preset of --preset-dir, Tab hide/show the panel, Esc quit.\n";

// The socket is IPv4 (liblo's own servers are too, unless asked otherwise), and a name is never
// looked up: what the user gives is what it listens on.
bool CheckBind(const std::string& option, const std::string& text, std::string* error) {
    in_addr ipv4{};
    if (inet_pton(AF_INET, text.c_str(), &ipv4) == 1) return true;
    in6_addr ipv6{};
    // The address is already refused here; the second parse only picks the wording. "::1" gets the
    // IPv6 reason, "localhost" the one about names.
    const std::string reason =
        inet_pton(AF_INET6, text.c_str(), &ipv6) == 1
            ? "it is an IPv6 address, and OSC listens on IPv4 only"
            : "it is not an IPv4 address in dotted form (names are not looked up)";
    // Comes before the reason is added, as the reason is written to follow this message in the
    // same string.
    Refuse(option, "an IPv4 address such as 127.0.0.1 or 0.0.0.0", text, error);
    *error += ": " + reason;
    return false;
}

// The handlers point into *o and not into the table, so returning the table by value is fine, but
// *o has to outlive every use of its handlers. A new option needs its field in LiveOptions and one
// entry here.
OptionTable MakeTable(LiveOptions* o) {
    OptionTable table(kUsage, kIntro, std::string(kClosing) + PluginSearchText("ebs-live") + "\n");
    table.Add({"--param", nullptr, "NAME=VALUE",
               "start value of a parameter by its host name (repeatable; after --params)",
               AppendValue(&o->params)});
    table.Add({"--params", nullptr, "FILE.json",
               "start values from a JSON object {\"Name\": value, ...}; the panel's\n"
               "\"Save values\" writes the current values back to this file (made then\n"
               "when it does not exist yet)",
               KeepValue(&o->paramsFile)});
    table.Add({"--plugin", nullptr, "PATH", "the plug-in library (default: found as below)",
               KeepValue(&o->plugin)});
    table.Add({"--size", nullptr, "WxH",
               "the effect's frame size (default: the input's, 1280x720 for the card)",
               Size(&o->width, &o->height)});
    table.Add({"--window", nullptr, "WxH",
               "the window's size (default: the frame plus the panel, within the screen)",
               Size(&o->windowWidth, &o->windowHeight)});
    table.Add({"--out-dir", nullptr, "DIR",
               "where S (PNG), R (.mp4) and \"Save values\" write (default: .)",
               KeepValue(&o->outDir)});
    table.Add({"--fullscreen", nullptr, nullptr, "start in full screen", SetFlag(&o->fullscreen)});
    // Counted from 1 for the user, which leaves the field's default of 0 to mean that no monitor
    // was named.
    table.Add({"--monitor", nullptr, "N",
               "the monitor full screen goes to: 1 is the main one, then the others as the\n"
               "system lists them (default: 1)",
               Count(&o->monitor, 1, kMaxMonitor, "a monitor's number")});
    table.Add({"--paused", nullptr, nullptr, "start paused at the first frame",
               SetFlag(&o->startPaused)});
    table.Add({"--frame-limit", nullptr, "N",
               "pause after N frames (the saved frame is then frame N)",
               Count(&o->frameLimit, 1, kMaxFrameLimit)});
    table.Add({"--osc", nullptr, "PORT",
               "take remote control over OSC on this UDP port (/ebs/param/NAME, /ebs/pause,\n"
               "/ebs/step, /ebs/save, /ebs/record, /ebs/list, /ebs/preset, /ebs/learn,\n"
               "/ebs/unlearn); see the README (/usr/share/doc/zanebs/README.md.gz from the\n"
               "package)",
               Count(&o->oscPort, 1, kMaxPort, kPort)});
    table.Add({"--osc-bind", nullptr, "ADDRESS",
               "the IPv4 address OSC listens on (default: 127.0.0.1, this machine only;\n"
               "0.0.0.0 takes messages from every network the machine is on)",
               [o](const std::string& option, const std::string& text, std::string* error) {
                   // Checked before it is stored, so a refused address leaves oscBind as it was
                   // and the message is already in *error.
                   if (!CheckBind(option, text, error)) return false;
                   o->oscBind = text;
                   return true;
               }});
    table.Add({"--osc-reply", nullptr, "PORT",
               "send OSC replies (/ebs/list, value changes) to this port of the sender\n"
               "(default: the port the message came from)",
               Count(&o->oscReply, 1, kMaxPort, kPort)});
    table.Add({"--preset-dir", nullptr, "DIR",
               "presets (.json files) to load while running: the panel's list, keys 1-9 for\n"
               "the first nine by name, /ebs/preset NAME",
               KeepValue(&o->presetDir)});
    table.Add({"--midi", nullptr, "PORT",
               "take MIDI from this input port, by its number or a part of its name\n"
               "(repeatable); \"virtual\" offers a port of ebs-live's own to connect to;\n"
               "\"list\" lists the ports and exits",
               AppendValue(&o->midi)});
    // The empty default of midiApi is not among the choices, so leaving the option out stays
    // distinct from naming alsa: only the former allows the fall back to jack.
    table.Add(
        {"--midi-api", nullptr, "API",
         "the MIDI system: alsa or jack (default: alsa, or jack without it)",
         Choice(&o->midiApi, {{"alsa", std::string("alsa")}, {"jack", std::string("jack")}})});
    table.Add({"--midi-out", nullptr, "PORT",
               "send the state of every bound control to this output port (pads' lights,\n"
               "LED rings, motor faders)",
               KeepValue(&o->midiOut)});
    table.Add({"--midi-map", nullptr, "FILE.json",
               "the MIDI bindings, read at the start and written on every change (default:\n"
               "beside the values file, NAME-midi.json)",
               KeepValue(&o->midiMap)});
    table.Add(HdrWhiteOption(&o->hdrWhite));
    table.Add({"--no-vsync", nullptr, nullptr, "do not wait for the display's refresh",
               SetFlag(&o->noVsync)});
    table.Add({"--ui-map", nullptr, "FILE",
               "write the screen position of each panel control to FILE (for automation)",
               KeepValue(&o->uiMap)});
    table.Add(
        {"--log", nullptr, nullptr, "print the plug-in's log lines on stderr", SetFlag(&o->log)});
    table.Add({"--version", nullptr, nullptr,
               "print the version and the plug-in's identity, and exit", SetFlag(&o->version)});
    table.Add({"--help", "-h", nullptr, "this text (also -h)", SetFlag(&o->help)});
    table.OnOperand(OneInput(&o->input));
    return table;
}

}  // namespace

// The text is built on the first call and kept in a static, so the returned pointer stays valid
// until the program ends and the caller must not free it. The local LiveOptions only gives the
// handlers something to point at; it can go once Help has returned, because nothing is parsed into
// it.
const char* LiveUsageText() {
    static const std::string text = [] {
        LiveOptions unused;
        return MakeTable(&unused).Help();
    }();
    return text.c_str();
}

bool ParseLiveOptions(int argc, char** argv, LiveOptions* options, std::string* error) {
    if (!MakeTable(options).Parse(argc, argv, error)) return false;
    // The default is ".", so this catches a folder given as an empty string, as in --out-dir "".
    // It runs after the parse, when the field has its final value, and by then the other options
    // have been stored too.
    if (options->outDir.empty()) {
        *error = "--out-dir needs a folder";
        return false;
    }
    return true;
}

}  // namespace ebs
