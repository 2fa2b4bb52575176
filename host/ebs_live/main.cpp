// ebs-live: the ZAN EBS Alert effect running live in a window, the way a VJ host runs it, with a
// control panel built from what the plug-in reports about its parameters.
#include <algorithm>
#include <cstdio>
#include <string>

#include "app/messages.h"
#include "app/version.h"
#include "live_app.h"
#include "live_options.h"
#include "midi_ports.h"

namespace {

int Main(int argc, char** argv) {
    ebs::LiveOptions options;
    std::string error;
    if (!ebs::ParseLiveOptions(argc, argv, &options, &error)) {
        ebs::Fail(error);
        return ebs::kExitUsage;
    }
    if (options.help) {
        std::fputs(ebs::LiveUsageText(), stdout);
        return 0;
    }
    if (options.version) return ebs::PrintVersion("ebs-live", options.plugin);
    if (std::find(options.midi.begin(), options.midi.end(), "list") != options.midi.end()) {
        std::string ports;
        if (!ebs::MidiPorts::List(options.midiApi, &ports, &error)) {
            ebs::Fail(error);
            return ebs::kExitFailure;
        }
        std::fputs(ports.c_str(), stdout);
        return 0;
    }
    ebs::LiveApp app(options);
    return app.Run();
}

}  // namespace

int main(int argc, char** argv) {
    ebs::SetProgramName("ebs-live");
    return ebs::RunMain(Main, argc, argv, [] { return ebs::kExitFailure; });
}
