#include "app/plugin_path.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace ebs {
namespace {

constexpr const char* kPluginFileName = "ZanEBS.so";
// Where cmake --install puts the plug-in, from the folder of an installed program.
constexpr const char* kInstalledPluginDir = EBS_INSTALLED_PLUGIN_DIR;
// The same two, for programs installed where cmake --install was told to put them.
constexpr const char* kInstalledProgramDir = EBS_INSTALLED_PROGRAM_FULL_DIR;
constexpr const char* kInstalledPluginFullDir = EBS_INSTALLED_PLUGIN_FULL_DIR;

enum class Presence { kThere, kMissing, kDenied };

Presence Look(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) return Presence::kThere;
    return errno == EACCES ? Presence::kDenied : Presence::kMissing;
}

std::string FolderOfExecutable() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "./";
    const std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

// A bare name given is a file here rather than a name for the loader's library search.
std::string FindPlugin(const std::string& given, std::string* looked) {
    if (!given.empty()) {
        char resolved[PATH_MAX];
        if (realpath(given.c_str(), resolved) != nullptr) return resolved;
        return given.find('/') == std::string::npos ? "./" + given : given;
    }
    return FindPluginFrom(FolderOfExecutable(), kInstalledPluginDir, looked);
}

std::string FindPluginFrom(const std::string& folder, const std::string& installedDir,
                           std::string* looked) {
    const std::vector<std::string> candidates = {folder + kPluginFileName,
                                                 folder + installedDir + "/" + kPluginFileName};
    for (const std::string& candidate : candidates) {
        const Presence presence = Look(candidate);
        if (presence == Presence::kThere) return candidate;
        if (looked) {
            *looked += (looked->empty() ? "" : ", ") + candidate +
                       (presence == Presence::kDenied ? " (permission denied)" : "");
        }
    }
    return candidates.front();
}

std::string PluginSearchText(const std::string& program) {
    return std::string("Without --plugin, ") + kPluginFileName + " is looked for beside " +
           program + ", then in " + kInstalledPluginDir + "/ from its\nfolder (for " +
           kInstalledProgramDir + "/" + program + ": " + kInstalledPluginFullDir + "/).";
}

}  // namespace ebs
