/*
 * Turns the command line into a filled Options. MakeTable ties each flag to a handler that writes
 * straight into a field of the Options it is given, and the same table yields the help text, so
 * parsing and help cannot drift apart. ParseOptions runs that table first and then applies the
 * rules that span several options, which can be judged only once the whole line has been read.
 * Bare operands wait in one list until then, because whether they are slices or an input depends
 * on --join.
 */
#include "options.h"

#include "app/option_table.h"
#include "app/outside_text.h"
#include "app/plugin_path.h"
#include "app/values.h"

namespace ebs {

namespace {

// The wider of the two ranges in the --crf help. The bound is fixed when the table is built,
// before any output name is known, so it has to admit the .webm values.
constexpr long long kMaxCrf = 63;
constexpr char kFrameNumber[] = "a frame number";
// The --fps that keeps every frame of a clip at its own time.
constexpr char kSourceRate[] = "source";

const char kUsage[] =
    "Usage: ebs-render [options] [INPUT]\n"
    "  or:  ebs-render --join OUT SLICE...";

const char kIntro[] =
    "Renders the ZAN EBS Alert effect through its FFGL plugMain, frame by frame, as a host does.\n"
    "\n"
    "INPUT is an image (PNG and JPEG directly; any other still FFmpeg's libraries read, such as\n"
    "WebP or BMP, through them) or a video file; without one the built-in test card is\n"
    "used. The effect moves at its own speed (60 steps a second) whatever the frame rate.\n";

const char kClosing[] =
    "Nothing is left under an output name unless the whole run succeeds. A PNG folder ends up\n"
    "holding exactly this run's frames. With no --out and no --contact-sheet the frames are only\n"
    "rendered and timed (unless --thumbnail or --list is given).\n"
    "\n"
    "Exit status: 0 done; 1 failed; 2 a usage error; 3 the input is damaged (a decode error,\n"
    "or its video ends early: see --keep-going); 130 interrupted (SIGINT, SIGTERM, SIGHUP).\n"
    "\n"
    "Examples:\n"
    "  ebs-render --out frames --size 640x360 --frames 60\n"
    "  ebs-render clip.mp4 --out alert.mp4 --param \"Alert Style=EBS Classic\"\n"
    "  ebs-render photo.jpg --out alert.gif --param \"Alert Text=SHELTER IN PLACE\"\n"
    "  ebs-render --out rise.mp4 --duration 3 --param \"Intensity=0@0s,1@2s\"\n"
    "  ebs-render --list --json > look.json; ebs-render --params look.json --out a.mov\n"
    "  ebs-render clip.mp4 --slice 2/4 --out part2.mp4; ... ebs-render --join all.mp4 part*.mp4\n";

// Reads the count first because it is the upper bound for the index: "2/4" sets count to 4, then
// accepts 2 as lying in 1 to 4, while "5/4" is refused. Text without a slash goes directly to the
// refusal. The fields are written only after both numbers pass, so a refused value leaves them as
// they were. The casts to int lose nothing, as kMaxFrames bounds both numbers.
bool ParseSlice(const std::string& option, const std::string& text, Options* o,
                std::string* error) {
    const size_t slash = text.find('/');
    long long index = 0;
    long long count = 0;
    if (slash != std::string::npos && ParseCount(text.substr(slash + 1), 1, kMaxFrames, &count) &&
        ParseCount(text.substr(0, slash), 1, count, &index)) {
        o->sliceIndex = static_cast<int>(index);
        o->sliceCount = static_cast<int>(count);
        return true;
    }
    return Refuse(option, "K/N, slice K of N with K from 1 to N", text, error);
}

// The handlers keep pointers into *o, so o must outlive the table and any parsing done with it.
OptionTable MakeTable(Options* o) {
    OptionTable table(kUsage, kIntro, PluginSearchText("ebs-render") + "\n" + kClosing);
    // Entries give the long name, the short name or null, the value's placeholder (null for a flag
    // that takes none), the help text and the handler.
    table.Add({"--out", nullptr, "PATH",
               "a folder: a PNG sequence frame_0001.png ...; a name ending in\n"
               ".png: the one frame of --frames 1; .mp4, .webm, .mov (ProRes)\n"
               "or .gif: a video, encoded in-process",
               OutputName(&o->output)});
    table.Add({"--size", nullptr, "WxH",
               "output size (default: the input's size; 1280x720 for the card;\n"
               "a GIF at most 640 wide). mp4, webm and mov get even sides",
               Size(&o->width, &o->height)});
    table.Add({"--fit", nullptr, "MODE",
               "fit (default: letterbox), fill (crop) or stretch, when the\n"
               "input's aspect differs from --size",
               Choice(&o->fit, {{"fit", Options::Fit::kFit},
                                {"fill", Options::Fit::kFill},
                                {"stretch", Options::Fit::kStretch}})});
    // The lower bound of 1 keeps 0 free to mean that --frames was not given, which ParseOptions
    // relies on.
    table.Add({"--frames", nullptr, "N", "frames to render (default 120; a video's whole clip)",
               Count(&o->frames, 1, kMaxFrames)});
    table.Add({"--fps", nullptr, "N",
               "output frame rate, e.g. 30 or 30000/1001 (default a clip's own:\n"
               "every frame at its own time in .mp4 and .webm, on a grid of its\n"
               "average rate otherwise; 60 for a still; 25 for a GIF, whose rate is\n"
               "rounded to whole hundredths of a second); \"source\": every frame\n"
               "at its own time, in a .mov too",
               [o](const std::string& option, const std::string& text, std::string* error) {
                   // Assigned on each --fps, so the last one wins: "--fps source --fps 30" clears
                   // the flag again.
                   o->fpsSource = text == kSourceRate;
                   // Drops the rate of an earlier --fps, so a number and "source" are never both
                   // in force.
                   if (o->fpsSource) o->fps = 0.0;
                   // The short circuit keeps the word "source" away from Rate, which is there for
                   // numeric rates.
                   return o->fpsSource || Rate(&o->fps)(option, text, error);
               }});
    table.Add({"--step-per-frame", nullptr, nullptr,
               "step the effect once per output frame (the old behaviour: at\n"
               "--fps 30 it moves at half speed)",
               SetFlag(&o->stepPerFrame)});
    table.Add({"--start", nullptr, "TIME",
               "start this far into a video input (seconds, or [h:]m:s)", Time(&o->start)});
    table.Add({"--duration", nullptr, "TIME", "render this much of the input (instead of --frames)",
               Duration(&o->duration)});
    table.Add({"--slice", nullptr, "K/N",
               "render only slice K of N equal parts of the whole run's frames,\n"
               "exactly as the whole run shows them; writes OUT.slice.json beside\n"
               "the output for --join (PNG folders, .mp4, .webm and .mov)",
               [o](const std::string& option, const std::string& text, std::string* error) {
                   return ParseSlice(option, text, o, error);
               }});
    // Starts at 1, so a 0 in framesFrom or framesTo still tells IsSlice and ParseOptions that the
    // bound was not given.
    table.Add({"--frames-from", nullptr, "A",
               "render the whole run's output frames from A (counted from 1) ...",
               Count(&o->framesFrom, 1, kMaxFrames, kFrameNumber)});
    table.Add({"--frames-to", nullptr, "B",
               "... to B, both included (default: to the end); a slice as --slice",
               Count(&o->framesTo, 1, kMaxFrames, kFrameNumber)});
    table.Add({"--join", nullptr, "OUT",
               "join the slices given after it (their outputs) into OUT: PNG\n"
               "frames are moved into the folder OUT, videos copied without\n"
               "re-encoding, the input's audio taken once over the whole span",
               OutputName(&o->join)});
    table.Add({"--param", nullptr, "\"Name=Value\"",
               "set a parameter by its name; repeatable. Options take an element\n"
               "name or value, switches on/off/true/false/1/0, sliders a number,\n"
               "texts anything. \"Name=v@t,v@t,...\" ramps it over the render\n"
               "(linear for numbers; t in seconds, e.g. \"Intensity=0@0s,1@2s\")",
               AppendValue(&o->params)});
    table.Add({"--params", nullptr, "FILE.json",
               "parameters from a JSON object {\"Name\": value, ...}; --param wins",
               KeepValue(&o->paramsFile)});
    table.Add({"--list", nullptr, nullptr, "print the parameter table (after any --param) and exit",
               SetFlag(&o->list)});
    table.Add({"--json", nullptr, nullptr,
               "with --list: print the values as a JSON object for --params", SetFlag(&o->json)});
    // Starts at 0, which leaves the field's initial -1 to mean that no quality was chosen.
    table.Add({"--crf", nullptr, "N",
               "quality for .mp4 (0-51, default 18) and .webm (0-63, default 32)",
               Count(&o->crf, 0, kMaxCrf)});
    table.Add({"--encoder-preset", nullptr, "NAME",
               "x264 preset for .mp4 (ultrafast ... veryslow, default medium);\n"
               "libvpx speed 0-8 for .webm (default 4)",
               KeepValue(&o->encoderPreset)});
    table.Add({"--no-audio", nullptr, nullptr,
               "do not pass the input's audio through to mp4, webm and mov", SetFlag(&o->noAudio)});
    table.Add({"--keep-going", nullptr, nullptr,
               "render what decodes of a damaged clip and say what was lost,\n"
               "instead of failing with exit status 3",
               SetFlag(&o->keepGoing)});
    table.Add(HdrWhiteOption(&o->hdrWhite));
    table.Add({"--contact-sheet", nullptr, "FILE",
               "also write a grid of frames sampled over the run (.png or .jpg)",
               OutputName(&o->contactSheet)});
    table.Add({"--thumbnail", nullptr, "FILE",
               "write the plug-in's 160x120 preview image (.png or .jpg)",
               OutputName(&o->thumbnail)});
    table.Add({"--plugin", nullptr, "PATH", "the plug-in library (default: see below)",
               KeepValue(&o->plugin)});
    // Fills the same field that ParseOptions later fills from an operand, so both ways of naming
    // the input meet in OneInput.
    table.Add({"--input", nullptr, "PATH", nullptr, KeepValue(&o->input)});
    table.Add({"--log", nullptr, nullptr,
               "print the plug-in's log lines, and FFmpeg's warnings and errors\n"
               "while it decodes, on stderr",
               SetFlag(&o->log)});
    table.Add({"--version", nullptr, nullptr,
               "print the version and the plug-in's identity, and exit", SetFlag(&o->version)});
    table.Add({"--help", "-h", nullptr, "this text", SetFlag(&o->help)});
    // Operands land in slices even when they name an input, since --join may still follow them on
    // the line.
    table.OnOperand(AppendValue(&o->slices));
    return table;
}

}  // namespace

// The text is built once, on the first call, and lives until the program ends, so the returned
// pointer stays valid. The table needs an Options to point its handlers at, but nothing is parsed
// here, so a throwaway one will do.
const char* UsageText() {
    static const std::string text = [] {
        Options unused;
        return MakeTable(&unused).Help();
    }();
    return text.c_str();
}

// One bound is enough: --frames-to 100 alone counts as a slice. So does --slice 1/1, although it
// covers the whole run.
bool IsSlice(const Options& options) {
    return options.sliceCount > 0 || options.framesFrom > 0 || options.framesTo > 0;
}

// Expects a freshly constructed Options: defaults are not restored here, and the checks read 0 or
// an empty string as "not given". After a false return the struct may be partly filled.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    if (!MakeTable(options).Parse(argc, argv, error)) return false;
    // Operands are the slices of --join, else the one input.
    if (!options->join.empty()) {
        if (options->slices.empty()) {
            *error = "--join needs the slices to join after the output";
            return false;
        }
        // Joining ends here, so the checks below apply to rendering runs alone.
        return true;
    }
    // The option name is empty because an operand has no flag to be named by in a message.
    for (const std::string& operand : options->slices) {
        if (!OneInput(&options->input)("", operand, error)) return false;
    }
    // The operands have now been taken as input; past this point slices holds entries only for
    // --join.
    options->slices.clear();
    if (options->sliceCount > 0 && (options->framesFrom > 0 || options->framesTo > 0)) {
        *error = "give --slice or --frames-from/--frames-to, not both";
        return false;
    }
    // Both bounds must be given before they are compared; otherwise --frames-from 5 alone would be
    // refused because 0 is less than 5. Equal bounds pass and mean a single frame.
    if (options->framesFrom > 0 && options->framesTo > 0 &&
        options->framesTo < options->framesFrom) {
        *error = "--frames-to " + std::to_string(options->framesTo) + " is before --frames-from " +
                 std::to_string(options->framesFrom);
        return false;
    }
    // Without the test for an empty input, a run with neither input nor --out would compare two
    // empty strings and be refused, though it is a valid timing run on the test card.
    if (!options->input.empty() && options->input == options->output) {
        *error = "the output would overwrite the input " + Quote(options->input);
        return false;
    }
    // Both set the length of the run, so neither could be honoured without ignoring the other.
    if (options->frames > 0 && options->duration > 0.0) {
        *error = "give --frames or --duration, not both";
        return false;
    }
    return true;
}

}  // namespace ebs
