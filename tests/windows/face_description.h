// The plug-in as a host sees it apart from its frames, written out as text lines: the identity
// records, capability and parameter answers, display texts at chosen values, the host log of one
// instantiation and the preview image words. ZanEBS.so and ZanEBS.dll must describe themselves
// with exactly the same lines; a difference is a platform difference a Windows user would see.
#pragma once

#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"

namespace wincheck {

// Needs the GL context current: the display texts come from a live instance. Violations of the
// host contract during that instantiation are appended to *violations.
std::vector<std::string> DescribeFace(const ffhost::PluginLibrary& plugin,
                                      std::vector<std::string>* violations);

}  // namespace wincheck
