#include "options.h"

#include <cerrno>
#include <cmath>
#include <cctype>
#include <cstdlib>

#include "app/command_line.h"
#include "app/values.h"

namespace ebs {

namespace {

constexpr long kMaxFrames = 10000000;
constexpr double kMaxFps = 1000.0;
constexpr int kMaxCrf = 63;

const char kUsage[] =
    "Usage: ebs-render [options] [INPUT]\n"
    "\n"
    "Renders the ZAN EBS Alert effect through its FFGL plugMain, frame by frame, as a host does.\n"
    "\n"
    "INPUT is an image (PNG and JPEG directly; any other still ffmpeg reads, such as WebP or\n"
    "BMP, through ffmpeg) or a video file (needs ffmpeg); without one the built-in test card is\n"
    "used. The effect moves at its own speed (60 steps a second) whatever the frame rate.\n"
    "\n"
    "Options:\n"
    "  --out PATH             a folder: a PNG sequence frame_0001.png ...; a name ending in\n"
    "                         .mp4, .webm, .mov (ProRes) or .gif: a video encoded by ffmpeg\n"
    "  --size WxH             output size (default: the input's size; 1280x720 for the card;\n"
    "                         a GIF at most 640 wide). mp4, webm and mov get even sides\n"
    "  --fit MODE             fit (default: letterbox), fill (crop) or stretch, when the\n"
    "                         input's aspect differs from --size\n"
    "  --frames N             frames to render (default 120; a video's whole clip)\n"
    "  --fps N                output frame rate (default 60; 25 for a GIF, whose rate is\n"
    "                         rounded to whole hundredths of a second)\n"
    "  --step-per-frame       step the effect once per output frame (the old behaviour: at\n"
    "                         --fps 30 it moves at half speed)\n"
    "  --start TIME           start this far into a video input (seconds, or [h:]m:s)\n"
    "  --duration TIME        render this much of the input (instead of --frames)\n"
    "  --param \"Name=Value\"   set a parameter by its name; repeatable. Options take an element\n"
    "                         name or value, switches on/off/true/false/1/0, sliders a number,\n"
    "                         texts anything. \"Name=v@t,v@t,...\" ramps it over the render\n"
    "                         (linear for numbers; t in seconds, e.g. \"Intensity=0@0s,1@2s\")\n"
    "  --params FILE.json     parameters from a JSON object {\"Name\": value, ...}; --param wins\n"
    "  --list                 print the parameter table (after any --param) and exit\n"
    "  --json                 with --list: print the values as a JSON object for --params\n"
    "  --crf N                quality for .mp4 (0-51, default 18) and .webm (0-63, default 32)\n"
    "  --encoder-preset NAME  x264 preset for .mp4 (ultrafast ... veryslow, default medium);\n"
    "                         libvpx speed 0-8 for .webm (default 4)\n"
    "  --no-audio             do not pass the input's audio through to mp4, webm and mov\n"
    "  --contact-sheet FILE   also write a PNG grid of frames sampled over the run\n"
    "  --thumbnail FILE       write the plug-in's 160x120 preview image as a PNG\n"
    "  --plugin PATH          the plug-in library (default: see below)\n"
    "  --log                  print the plug-in's log lines on stderr\n"
    "  --help                 this text\n"
    "\n"
    "Without --plugin, ZanEBS.so is looked for beside ebs-render, then in ../lib/zanebs/ from\n"
    "it (where cmake --install puts it). Nothing is left under an output name unless the whole\n"
    "run succeeds. A PNG folder ends up holding exactly this run's frames. With no --out and no\n"
    "--contact-sheet the frames are only rendered and timed (unless --thumbnail or --list is\n"
    "given).\n"
    "\n"
    "Examples:\n"
    "  ebs-render --out frames --size 640x360 --frames 60\n"
    "  ebs-render clip.mp4 --out alert.mp4 --param \"Alert Style=EBS Classic\"\n"
    "  ebs-render photo.jpg --out alert.gif --param \"Alert Text=SHELTER IN PLACE\"\n"
    "  ebs-render --out rise.mp4 --duration 3 --param \"Intensity=0@0s,1@2s\"\n"
    "  ebs-render --list --json > look.json; ebs-render --params look.json --out a.mov\n";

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
    CommandLine line(argc, argv, error);
    while (line.Next()) {
        const std::string& arg = line.Arg();

        std::string text;
        if (arg == "--help" || arg == "-h") {
            if (!line.Flag(&options->help)) return false;
        } else if (arg == "--list") {
            if (!line.Flag(&options->list)) return false;
        } else if (arg == "--log") {
            if (!line.Flag(&options->log)) return false;
        } else if (arg == "--json") {
            if (!line.Flag(&options->json)) return false;
        } else if (arg == "--no-audio") {
            if (!line.Flag(&options->noAudio)) return false;
        } else if (arg == "--step-per-frame") {
            if (!line.Flag(&options->stepPerFrame)) return false;
        } else if (arg == "--params") {
            if (!line.Value(&options->paramsFile)) return false;
        } else if (arg == "--encoder-preset") {
            if (!line.Value(&options->encoderPreset)) return false;
        } else if (arg == "--fit") {
            if (!line.Value(&text)) return false;
            if (text == "fit") {
                options->fit = Options::Fit::kFit;
            } else if (text == "fill") {
                options->fit = Options::Fit::kFill;
            } else if (text == "stretch") {
                options->fit = Options::Fit::kStretch;
            } else {
                *error = "--fit takes fit, fill or stretch, not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--start" || arg == "--duration") {
            if (!line.Value(&text)) return false;
            double seconds = 0.0;
            if (!ParseTime(text, &seconds) || (arg == "--duration" && seconds <= 0.0)) {
                *error = arg + " takes a time such as 2.5, 2.5s or 1:30, not \"" + text + "\"";
                return false;
            }
            (arg == "--start" ? options->start : options->duration) = seconds;
        } else if (arg == "--crf") {
            if (!line.Value(&text)) return false;
            long crf = 0;
            if (text == "0") {
                options->crf = 0;
            } else if (ParseCount(text, kMaxCrf, &crf)) {
                options->crf = static_cast<int>(crf);
            } else {
                *error = "--crf takes a whole number from 0 to " + std::to_string(kMaxCrf) +
                         ", not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--out") {
            if (!line.Value(&options->output)) return false;
        } else if (arg == "--contact-sheet") {
            if (!line.Value(&options->contactSheet)) return false;
        } else if (arg == "--thumbnail") {
            if (!line.Value(&options->thumbnail)) return false;
        } else if (arg == "--plugin") {
            if (!line.Value(&options->plugin)) return false;
        } else if (arg == "--input") {
            if (!line.Value(&options->input)) return false;
        } else if (arg == "--param") {
            if (!line.Value(&text)) return false;
            options->params.push_back(text);
        } else if (arg == "--size") {
            if (!line.Value(&text)) return false;
            if (!ParseSize(text, &options->width, &options->height)) {
                *error = "--size takes WxH with each side from 1 to " + std::to_string(kMaxSide) +
                         ", not \"" + text + "\"";
                return false;
            }
        } else if (arg == "--frames") {
            if (!line.Value(&text)) return false;
            long frames = 0;
            if (!ParseCount(text, kMaxFrames, &frames)) {
                *error = "--frames takes a whole number from 1 to " + std::to_string(kMaxFrames) +
                         ", not \"" + text + "\"";
                return false;
            }
            options->frames = static_cast<int>(frames);
        } else if (arg == "--fps") {
            if (!line.Value(&text)) return false;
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
    if (options->frames > 0 && options->duration > 0.0) {
        *error = "give --frames or --duration, not both";
        return false;
    }
    return true;
}

}  // namespace ebs
