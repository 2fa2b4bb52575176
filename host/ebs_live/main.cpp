// ebs-live: the ZAN EBS Alert effect running live in a window, the way a VJ host runs it, with a
// control panel built from what the plug-in reports about its parameters.
#include <cstdio>
#include <string>

#include "app/messages.h"
#include "app/version.h"
#include "live_app.h"
#include "live_options.h"

int main(int argc, char** argv) {
    ebs::SetProgramName("ebs-live");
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
    ebs::LiveApp app(options);
    return app.Run();
}
