// What the library registers while it loads, in this order: its identity, then its preview.
#include "kit/plugin_info.h"
#include "plugin/thumbnail.h"
#include "plugin/zan_ebs.h"
#include "zanebs_version.h"

namespace {

constexpr uint32_t kApiMajor = 2;
constexpr uint32_t kApiMinor = 1;
// The plug-in's version is the project's: one number for the host, the packages and the DLL's
// version resource.
constexpr uint32_t kPluginMajor = ZANEBS_VERSION_MAJOR;
constexpr uint32_t kPluginMinor = ZANEBS_VERSION_MINOR;
constexpr uint32_t kPluginTypeEffect = 0;

// Both objects live from load to unload; C++ constructs them in the order they stand here.
const PluginInfo g_identity(CreateZanEBS, "VQ37", "ZAN EBS Alert", kApiMajor, kApiMinor,
                            kPluginMajor, kPluginMinor, kPluginTypeEffect,
                            "QZT Emergency Broadcast System overlay with propaganda alerts",
                            "Fernwhistle Atelier");
const ThumbnailInfo g_preview(kThumbnailWidth, kThumbnailHeight, BuildThumbnail());

}  // namespace
