// The command line of ebs-render.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/option_table.h"
#include "app/values.h"

namespace ebs {

// The most frames one run renders, whether counted by --frames or by --duration.
constexpr long long kMaxFrames = 10000000;

struct Options {
    std::string input;                // an image or a video; empty for the test card
    std::string output;               // a folder, or a name ending in .mp4, .webm, .mov or .gif
    std::string contactSheet;         // a PNG of sampled frames
    std::string thumbnail;            // the plug-in's preview image as a PNG
    std::string plugin;               // empty: ZanEBS.so beside the executable
    std::vector<std::string> params;  // "Name=Value", in the order given
    std::string paramsFile;           // a JSON object of names and values, applied before params
    uint32_t width = 0;               // 0: the input's own size
    uint32_t height = 0;
    int frames = 0;          // 0: the default for the input
    double fps = 0;          // 0: the effect's own 60 (25 for a GIF)
    bool fpsSource = false;  // --fps source: every frame at its own time, .mov too
    enum class Fit { kFit, kFill, kStretch };
    Fit fit = Fit::kFit;    // how a picture of another aspect meets --size
    double start = 0.0;     // seconds into a video input
    double duration = 0.0;  // seconds to render; 0: the default
    int crf = -1;           // -1: the encoder's default here
    std::string encoderPreset;
    bool stepPerFrame = false;  // one effect step per output frame, whatever the frame rate
    // A slice of the whole run: --slice K/N, or output frames --frames-from A to --frames-to B
    // (from 1, both included; 0: not given).
    int sliceIndex = 0;
    int sliceCount = 0;
    int framesFrom = 0;
    int framesTo = 0;
    std::string join;                 // --join OUT: the slices given as operands are joined
    std::vector<std::string> slices;  // --join's operands
    bool noAudio = false;
    bool keepGoing = false;              // a damaged clip is rendered as far as it decodes
    double hdrWhite = kDefaultHdrWhite;  // cd/m2 of SDR white in an HDR input
    bool json = false;                   // --list prints a JSON object that --params reads
    bool list = false;
    bool log = false;
    bool version = false;
    bool help = false;
};

// False with a message for anything malformed; values are checked against the plug-in later.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
// True when a slice of the whole run was asked for.
bool IsSlice(const Options& options);
const char* UsageText();

}  // namespace ebs
