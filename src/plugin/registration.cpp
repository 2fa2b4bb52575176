// What the library registers while it loads, in this order: its identity, then its preview.
#include "kit/plugin_info.h"
#include "plugin/thumbnail.h"
#include "plugin/zan_ebs.h"

namespace {

constexpr uint32_t kApiMajor = 2;
constexpr uint32_t kApiMinor = 1;
constexpr uint32_t kPluginMajor = 2;
constexpr uint32_t kPluginMinor = 0;
constexpr uint32_t kPluginTypeEffect = 0;

// Both objects live from load to unload; C++ constructs them in the order they stand here.
const PluginInfo g_identity(CreateZanEBS, "VQ37", "ZAN EBS Alert", kApiMajor, kApiMinor,
                            kPluginMajor, kPluginMinor, kPluginTypeEffect,
                            "QZT Emergency Broadcast System overlay with propaganda alerts",
                            "Fernwhistle Atelier");
const ThumbnailInfo g_preview(kThumbnailWidth, kThumbnailHeight, BuildThumbnail());

}  // namespace
