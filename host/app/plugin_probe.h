// Checking a plug-in before it is loaded into the process. A library that is cut short or still
// being written can fault inside the dynamic loader itself (SIGBUS when a page it maps lies past
// the end of the file), where no error path can catch it. So the library is first loaded in a
// short-lived child process, and only a file that loaded there and exports plugMain is loaded
// into ours.
#pragma once

#include <string>

#include "ffgl_host/plugin_library.h"

namespace ebs {

// True when path holds a library that loads and exports plugMain; otherwise false with the
// reason: "the file is empty", "it is not a shared library (no ELF header)", "it is built for
// AArch64 (64-bit ARM), and this program runs on x86-64", "loading it
// crashed (Bus error): the file is probably cut short or still being written", "it exports no
// plugMain", or the loader's own message.
bool ProbePlugin(const std::string& path, std::string* reason);

// ProbePlugin, then library->Load. On failure *error says `"path" is not a loadable plug-in:
// reason` (or that the file cannot be read) and nothing was loaded into this process.
bool LoadPluginSafely(const std::string& path, ffhost::PluginLibrary* library, std::string* error);

}  // namespace ebs
