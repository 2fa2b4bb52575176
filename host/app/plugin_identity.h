// What the programs show of the plug-in itself: its identity record and its preview image.
#pragma once

#include <cstdint>
#include <string>

#include "app/canvas.h"
#include "ffgl_host/plugin_library.h"

namespace ebs {

struct PluginIdentity {
    bool known = false;  // false when the plug-in answered neither record
    std::string name;
    std::string uniqueId;       // four characters
    std::string pluginVersion;  // "2.0", from the extended record; empty when it has none
    std::string apiVersion;     // "2.1"
};

PluginIdentity ReadIdentity(const ffhost::PluginLibrary& plugin);

// The preview image (code 42) as RGBA; false when the plug-in has none.
bool ReadPreview(const ffhost::PluginLibrary& plugin, Image* image);

}  // namespace ebs
