// ebs-live: the ZAN EBS Alert effect running live in a window, the way a VJ host runs it, with a
// control panel built from what the plug-in reports about its parameters.
#include <cstdio>
#include <string>

#include "live_app.h"
#include "live_options.h"

int main(int argc, char** argv) {
    ebs::LiveOptions options;
    std::string error;
    if (!ebs::ParseLiveOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "ebs-live: %s\n", error.c_str());
        return ebs::kExitUsage;
    }
    if (options.help) {
        std::fputs(ebs::LiveUsageText(), stdout);
        return 0;
    }
    ebs::LiveApp app(options);
    return app.Run();
}
