#include "live_options.h"

#include <cerrno>
#include <cstdlib>

#include "app/command_line.h"
#include "app/values.h"

namespace ebs {

namespace {

constexpr long kMaxFrameLimit = 100000000;

constexpr const char* kUsage = R"(Usage: ebs-live [options] [INPUT]

Runs the ZAN EBS Alert effect live in a window with a control panel for its parameters.
INPUT is a PNG or JPEG image, a video (decoded by ffmpeg and looped) or a camera such as
/dev/video0 (ffmpeg's v4l2 input); without one the built-in test card is used.

Options:
  --param NAME=VALUE   start value of a parameter by its host name (repeatable; after --params)
  --params FILE.json   start values from a JSON object {"Name": value, ...}; the panel's
                       "Save values" writes the current values back to this file
  --plugin PATH        the plug-in library (default: ZanEBS.so beside this program)
  --size WxH           the effect's frame size (default: the input's, 1280x720 for the card)
  --window WxH         the window's size (default: the frame plus the panel, within the screen)
  --out-dir DIR        where S (PNG), R (.mp4) and "Save values" write (default: .)
  --fullscreen         start in full screen
  --paused             start paused, before the first frame
  --frame-limit N      pause after N frames (the saved frame is then frame N)
  --no-vsync           do not wait for the display's refresh
  --ui-map FILE        write the screen position of each panel control to FILE (for automation)
  --log                print the plug-in's log lines on stderr
  -h, --help           this text

Keys: Space pause/run, F full screen, S save the output frame as PNG, R start/stop recording
to .mp4, Tab hide/show the panel, Esc quit.
)";

bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
    long sides[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        if (parts[i].empty() || parts[i].size() > 5 ||
            parts[i].find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        sides[i] = std::strtol(parts[i].c_str(), nullptr, 10);
        if (sides[i] < 1 || sides[i] > static_cast<long>(kMaxSide)) return false;
    }
    *width = static_cast<uint32_t>(sides[0]);
    *height = static_cast<uint32_t>(sides[1]);
    return true;
}

bool ParseCount(const std::string& text, long* value) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    *value = std::strtol(text.c_str(), nullptr, 10);
    return *value >= 1 && *value <= kMaxFrameLimit;
}

}  // namespace

const char* LiveUsageText() {
    return kUsage;
}

bool ParseLiveOptions(int argc, char** argv, LiveOptions* options, std::string* error) {
    CommandLine line(argc, argv, error);
    while (line.Next()) {
        const std::string& arg = line.Arg();
        auto size = [&](uint32_t* width, uint32_t* height) {
            std::string text;
            if (!line.Value(&text)) return false;
            if (ParseSize(text, width, height)) return true;
            *error = arg + " takes WxH with each side from 1 to " + std::to_string(kMaxSide) +
                     ", not \"" + text + "\"";
            return false;
        };

        std::string text;
        bool ok = true;
        if (arg == "--help" || arg == "-h") {
            ok = line.Flag(&options->help);
        } else if (arg == "--log") {
            ok = line.Flag(&options->log);
        } else if (arg == "--fullscreen") {
            ok = line.Flag(&options->fullscreen);
        } else if (arg == "--paused") {
            ok = line.Flag(&options->startPaused);
        } else if (arg == "--no-vsync") {
            ok = line.Flag(&options->noVsync);
        } else if (arg == "--plugin") {
            ok = line.Value(&options->plugin);
        } else if (arg == "--params") {
            ok = line.Value(&options->paramsFile);
        } else if (arg == "--out-dir") {
            ok = line.Value(&options->outDir);
        } else if (arg == "--ui-map") {
            ok = line.Value(&options->uiMap);
        } else if (arg == "--param") {
            ok = line.Value(&text);
            if (ok) options->params.push_back(text);
        } else if (arg == "--size") {
            ok = size(&options->width, &options->height);
        } else if (arg == "--window") {
            ok = size(&options->windowWidth, &options->windowHeight);
        } else if (arg == "--frame-limit") {
            long frames = 0;
            ok = line.Value(&text);
            if (ok && !ParseCount(text, &frames)) {
                *error = "--frame-limit takes a whole number from 1 to " +
                         std::to_string(kMaxFrameLimit) + ", not \"" + text + "\"";
                ok = false;
            }
            options->frameLimit = static_cast<int>(frames);
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option \"" + arg + "\" (see --help)";
            ok = false;
        } else if (options->input.empty()) {
            options->input = arg;
        } else {
            *error = "more than one input: \"" + options->input + "\" and \"" + arg + "\"";
            ok = false;
        }
        if (!ok) return false;
    }
    if (options->outDir.empty()) {
        *error = "--out-dir needs a folder";
        return false;
    }
    return true;
}

}  // namespace ebs
