// ebs-live: the ZAN EBS Alert effect running live in a window, the way a VJ host runs it, with a
// control panel built from what the plug-in reports about its parameters.
#include <cstdio>
#include <string>

#include "app/messages.h"
#include "app/outside_text.h"
#include "app/version.h"
#include "live_app.h"
#include "live_options.h"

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
    ebs::LiveApp app(options);
    return app.Run();
}

}  // namespace

// What still throws ends the program with a message, the window closed and the takes finished as
// the app unwinds, not with an abort.
int main(int argc, char** argv) {
    ebs::SetProgramName("ebs-live");
    try {
        return Main(argc, argv);
    } catch (const std::exception& failure) {
        ebs::Fail(std::string("unexpected failure: ") + ebs::Printable(failure.what()));
    } catch (...) {
        ebs::Fail("unexpected failure");
    }
    return ebs::kExitFailure;
}
