/*
 * Prints the program's version, then finds the plug-in, loads it through the guarded path and
 * prints the identity it reports. Each step needs the one before it, and the first that fails
 * explains itself on stderr and ends with exit status 1.
 */
#include "app/version.h"

#include <limits.h>
#include <stdlib.h>

#include <cstdio>

#include "app/plugin_identity.h"
#include "app/plugin_path.h"
#include "app/plugin_probe.h"
#include "ffgl_host/plugin_library.h"
#include "zanebs_version.h"

namespace ebs {

namespace {

constexpr int kExitNoPlugin = 1;

}  // namespace

int PrintVersion(const char* program, const std::string& plugin) {
    std::printf("%s %s\n", program, ZANEBS_VERSION_FULL);
    // Pushes the version line out before a message on stderr can overtake it when stdout is a
    // buffered pipe.
    std::fflush(stdout);
    std::string looked;
    const std::string path = FindPlugin(plugin, &looked);
    char resolved[PATH_MAX];
    // Also the test that the file exists: realpath fails on a missing path, and otherwise gives
    // the absolute name with symbolic links resolved, which is then loaded and printed.
    if (realpath(path.c_str(), resolved) == nullptr) {
        std::fprintf(stderr, "%s: no plug-in found at %s\n", program,
                     looked.empty() ? path.c_str() : looked.c_str());
        return kExitNoPlugin;
    }
    ffhost::PluginLibrary library;
    std::string error;
    if (!LoadPluginSafely(resolved, &library, &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        return kExitNoPlugin;
    }
    const PluginIdentity identity = ReadIdentity(library);
    if (!identity.known) {
        std::fprintf(stderr, "%s: the plug-in %s gives no identity record\n", program, resolved);
        return kExitNoPlugin;
    }
    std::printf("plug-in: %s\nname: %s, unique id: %s, plug-in version: %s, FFGL API: %s\n",
                resolved, identity.name.c_str(), identity.uniqueId.c_str(),
                identity.pluginVersion.empty() ? "unknown" : identity.pluginVersion.c_str(),
                identity.apiVersion.c_str());
    return 0;
}

}  // namespace ebs
