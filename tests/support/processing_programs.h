// How many processing programs InitGL builds on a renderer: the specialised ones on llvmpipe, a
// software rasteriser that runs both sides of a uniform branch; the whole program alone anywhere
// else, zink included.
#pragma once

#include <string>

#include "render/processing/processing_variants.h"

namespace support {

inline int ProcessingProgramsOn(const std::string& renderer) {
    const bool software = renderer.find("llvmpipe") != std::string::npos &&
                          renderer.find("zink") == std::string::npos;
    return software ? kProcessingVariantCount : 1;
}

}  // namespace support
