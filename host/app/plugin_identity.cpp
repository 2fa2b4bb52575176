#include "app/plugin_identity.h"

#include <cstring>

namespace ebs {

namespace {

// The record's text fields hold up to their size with no terminator when they are full.
template <size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// A plug-in that has no such record answers FF_FAIL in place of the pointer.
template <class T>
const T* Record(const ffhost::Answer& answer) {
    return answer.Failed() ? nullptr : answer.As<T>();
}

std::string Version(uint32_t major, uint32_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

PluginIdentity ReadIdentity(const ffhost::PluginLibrary& plugin) {
    PluginIdentity identity;
    const ffhost::Answer basic = plugin.GetInfo();
    if (const auto* info = Record<ffgl::PluginInfoStruct>(basic)) {
        identity.known = true;
        identity.name = Field(info->PluginName);
        identity.uniqueId = Field(info->PluginUniqueID);
        identity.apiVersion = Version(info->APIMajorVersion, info->APIMinorVersion);
    }
    const ffhost::Answer extendedAnswer = plugin.GetExtendedInfo();
    if (const auto* extended = Record<ffgl::PluginExtendedInfoStruct>(extendedAnswer)) {
        identity.pluginVersion =
            Version(extended->PluginMajorVersion, extended->PluginMinorVersion);
    }
    return identity;
}

bool ReadPreview(const ffhost::PluginLibrary& plugin, Image* image) {
    const ffhost::ThumbnailAnswer preview = plugin.GetThumbnail();
    if (preview.sizeAnswer.Failed() || preview.pixelsAnswer.Failed() || preview.pixels.empty()) {
        return false;
    }
    // Preview words hold red in the top byte and alpha in the bottom one.
    image->Allocate(preview.width, preview.height);
    for (size_t i = 0; i < preview.pixels.size(); ++i) {
        const uint32_t word = preview.pixels[i];
        image->rgba[i * 4 + 0] = static_cast<uint8_t>(word >> 24);
        image->rgba[i * 4 + 1] = static_cast<uint8_t>(word >> 16);
        image->rgba[i * 4 + 2] = static_cast<uint8_t>(word >> 8);
        image->rgba[i * 4 + 3] = static_cast<uint8_t>(word);
    }
    return true;
}

}  // namespace ebs
