#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace ebs {

namespace {

constexpr long kMaxFrames = 10000000;
constexpr double kMaxFps = 1000.0;

const char kUsage[] =
    "Usage: ebs-render [options] [INPUT]\n"
    "\n"
    "Renders the ZAN EBS Alert effect through its FFGL plugMain, frame by frame, as a host does.\n"
    "\n"
    "INPUT is a PNG or JPEG image, or a video file (needs ffmpeg); without one the built-in test\n"
    "card is used. Frames advance the effect by 1/60 s each.\n"
    "\n"
    "Options:\n"
    "  --out PATH             a folder: a PNG sequence frame_0001.png ...; a name ending in\n"
    "                         .mp4, .webm or .gif: a video encoded by ffmpeg\n"
    "  --size WxH             output size (default: the input's size; 1280x720 for the card)\n"
    "  --frames N             frames to render (default 120; a video's whole clip)\n"
    "  --fps N                frame rate of a decoded or encoded video (default 60)\n"
    "  --param \"Name=Value\"   set a parameter by its name; repeatable. Options take an element\n"
    "                         name or value, switches on/off/true/false/1/0, sliders a number,\n"
    "                         texts anything\n"
    "  --list                 print the parameter table (after any --param) and exit\n"
    "  --contact-sheet FILE   also write a PNG grid of frames sampled over the run\n"
    "  --thumbnail FILE       write the plug-in's 160x120 preview image as a PNG\n"
    "  --plugin PATH          the plug-in library (default: ZanEBS.so beside ebs-render)\n"
    "  --log                  print the plug-in's log lines on stderr\n"
    "  --help                 this text\n"
    "\n"
    "Nothing is left under an output name unless the whole run succeeds. A PNG folder ends up\n"
    "holding exactly this run's frames. With no --out and no --contact-sheet the frames are only\n"
    "rendered and timed (unless --thumbnail or --list is given).\n"
    "\n"
    "Examples:\n"
    "  ebs-render --out frames --size 640x360 --frames 60\n"
    "  ebs-render clip.mp4 --out alert.mp4 --param \"Alert Style=EBS Classic\"\n"
    "  ebs-render photo.jpg --out alert.gif --param \"Alert Text=SHELTER IN PLACE\"\n"
    "  ebs-render --list\n";

bool ParseCount(const std::string& text, long max, long* value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || parsed < 1 || parsed > max) return false;
    *value = parsed;
    return true;
}

bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    long w = 0;
    long h = 0;
    if (!ParseCount(text.substr(0, x), long{kMaxSide}, &w) ||
        !ParseCount(text.substr(x + 1), long{kMaxSide}, &h)) {
        return false;
    }
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

bool ParseFps(const std::string& text, double* fps) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(parsed) || parsed <= 0.0 || parsed > kMaxFps) return false;
    *fps = parsed;
    return true;
}

}  // namespace

const char* UsageText() {
    return kUsage;
}

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // --name=value as well as --name value.
        const size_t equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
            hasValue = true;
        }
        auto next = [&](std::string* out) {
            if (hasValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc) {
                *error = arg + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        auto flag = [&](bool* out) {
            if (hasValue) {
                *error = arg + " takes no value";
                return false;
            }
            *out = true;
            return true;
        };

        std::string text;
        if (arg == "--help" || arg == "-h") {
            if (!flag(&options->help)) return false;
        } else if (arg == "--list") {
            if (!flag(&options->list)) return false;
        } else if (arg == "--log") {
            if (!flag(&options->log)) return false;
        } else if (arg == "--out") {
            if (!next(&options->output)) return false;
        } else if (arg == "--contact-sheet") {
            if (!next(&options->contactSheet)) return false;
        } else if (arg == "--thumbnail") {
            if (!next(&options->thumbnail)) return false;
        } else if (arg == "--plugin") {
            if (!next(&options->plugin)) return false;
        } else if (arg == "--input") {
            if (!next(&options->input)) return false;
        } else if (arg == "--param") {
            if (!next(&text)) return false;
            options->params.push_back(text);
        } else if (arg == "--size") {
            if (!next(&text)) return false;
            if (!ParseSize(text, &options->width, &options->height)) {
                *error = "--size takes WxH with each side from 1 to " + std::to_string(kMaxSide) +
                         ", not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--frames") {
            if (!next(&text)) return false;
            long frames = 0;
            if (!ParseCount(text, kMaxFrames, &frames)) {
                *error = "--frames takes a whole number from 1 to " + std::to_string(kMaxFrames) +
                         ", not \"" + text + "\"";
                return false;
            }
            options->frames = static_cast<int>(frames);
        } else if (arg == "--fps") {
            if (!next(&text)) return false;
            if (!ParseFps(text, &options->fps)) {
                *error = "--fps takes a number above 0 and up to 1000, not \"" + text + "\"";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            *error = "unknown option \"" + arg + "\" (see --help)";
            return false;
        } else if (options->input.empty()) {
            options->input = arg;
        } else {
            *error = "more than one input: \"" + options->input + "\" and \"" + arg + "\"";
            return false;
        }
    }
    if (!options->input.empty() && options->input == options->output) {
        *error = "the output would overwrite the input \"" + options->input + "\"";
        return false;
    }
    return true;
}

}  // namespace ebs
