// The command line of ebs-live.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/option_table.h"

namespace ebs {

struct LiveOptions {
    std::string input;                // an image, a video, /dev/videoN; empty for the test card
    std::string plugin;               // empty: ZanEBS.so beside the executable
    std::vector<std::string> params;  // "Name=Value", in the order given, after the file's
    std::string paramsFile;           // --params: start values, and where the panel saves them
    std::string outDir = ".";         // where S, R and "Save values" write when not told
    std::string uiMap;                // --ui-map: where the panel writes its widgets' positions
    uint32_t width = 0;               // 0: the input's own size (1280 x 720 for the card)
    uint32_t height = 0;
    uint32_t windowWidth = 0;  // 0: fit the output and the panel on the screen
    uint32_t windowHeight = 0;
    int frameLimit = 0;  // pause after this many frames; 0: run
    int monitor = 0;     // --monitor: full screen goes there, from 1; 0: the main one
    int oscPort = 0;     // --osc: the UDP port for remote control; 0: none
    std::string oscBind = "127.0.0.1";  // --osc-bind: the address it listens on
    int oscReply = 0;                   // --osc-reply: the port replies go to; 0: the sender's
    std::string presetDir;              // --preset-dir: presets to load while running
    std::vector<std::string> midi;      // --midi: input ports; "list", "virtual"
    std::string midiApi;                // --midi-api: "alsa", "jack"; "": ALSA, else JACK
    std::string midiOut;                // --midi-out: the port feedback goes to
    std::string midiMap;                // --midi-map: the bindings; "": beside the values
    bool startPaused = false;
    bool fullscreen = false;
    bool noVsync = false;
    bool log = false;
    double hdrWhite = kDefaultHdrWhite;  // cd/m2 of SDR white in an HDR input
    bool version = false;
    bool help = false;
};

// False with a message for anything malformed; values are checked against the plug-in later.
bool ParseLiveOptions(int argc, char** argv, LiveOptions* options, std::string* error);
const char* LiveUsageText();

}  // namespace ebs
