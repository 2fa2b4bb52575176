/*
 * Constructing a PluginInfo or ThumbnailInfo fills its data and publishes its address in a
 * file-level pointer, which plugMain reads through the two Registered functions. The pointers own
 * nothing, so an object must live as long as its data is in use. The last one constructed wins,
 * and its destructor withdraws it.
 */
#include "kit/plugin_info.h"

#include <utility>

namespace {
const PluginInfo* g_pluginInfo = nullptr;
const ThumbnailInfo* g_thumbnailInfo = nullptr;
}  // namespace

const PluginInfo* RegisteredPluginInfo() {
    return g_pluginInfo;
}
const ThumbnailInfo* RegisteredThumbnailInfo() {
    return g_thumbnailInfo;
}

PluginInfo::PluginInfo(FactoryFn factoryFn, const char* identifier, const char* name,
                       uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor,
                       uint32_t pluginMinor, uint32_t type, const char* descriptionText,
                       const char* aboutText, uint32_t extendedDataSize, const void* extendedData,
                       PluginHookFn beforePrototypeHook, PluginHookFn afterPrototypeHook)
    : factory(factoryFn),
      beforePrototype(beforePrototypeHook),
      afterPrototype(afterPrototypeHook),
      description(descriptionText ? descriptionText : ""),
      about(aboutText ? aboutText : "") {
    info.APIMajorVersion = apiMajor;
    info.APIMinorVersion = apiMinor;
    // The identifier is exactly four bytes with no terminator; the name is copied up to its end
    // and the rest of its field stays zero.
    for (size_t i = 0; identifier && i < sizeof info.PluginUniqueID && identifier[i]; ++i)
        info.PluginUniqueID[i] = identifier[i];
    for (size_t i = 0; name && i < sizeof info.PluginName && name[i]; ++i)
        info.PluginName[i] = name[i];
    info.PluginType = type;

    extendedInfo.PluginMajorVersion = pluginMajor;
    extendedInfo.PluginMinorVersion = pluginMinor;
    // Points into this object's own string, so the string must not change afterwards and the
    // object cannot be copied.
    extendedInfo.Description = description.c_str();
    extendedInfo.About = about.c_str();
    extendedInfo.FreeFrameExtendedDataSize = extendedDataSize;
    extendedInfo.FreeFrameExtendedDataBlock = const_cast<void*>(extendedData);
    g_pluginInfo = this;
}

PluginInfo::~PluginInfo() {
    // Destroying an older object must not withdraw a newer one that has replaced it.
    if (g_pluginInfo == this) g_pluginInfo = nullptr;
}

ThumbnailInfo::ThumbnailInfo(uint32_t w, uint32_t h, std::vector<uint32_t> words)
    : width(w), height(h), pixels(std::move(words)) {
    // Pads a short image with zeros and cuts a long one, because Thumbnail copies pixels.size()
    // words into a buffer sized from width and height. The cast comes before the multiplication:
    // 65536 x 65536 would wrap to 0 in 32 bits.
    pixels.resize(static_cast<size_t>(width) * height, 0u);
    g_thumbnailInfo = this;
}

ThumbnailInfo::~ThumbnailInfo() {
    if (g_thumbnailInfo == this) g_thumbnailInfo = nullptr;
}
