// How much of one frame's static is the previous frame's, moved: the long-run test and the
// long-run tool read a crop of the red channel from the middle of a frame and look for the best
// match with the previous crop shifted by a few pixels. Static that changes every frame matches
// nothing (near 0); static that slides or stands still matches itself (near 1).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"

namespace support {

struct Crop {
    int width = 0;
    int height = 0;
    std::vector<float> red;  // row by row, bottom first
};

// The width x height piece from the middle of a frame of frameWidth x frameHeight.
inline Crop ReadMiddleCrop(const ffhost::RenderTarget& target, uint32_t frameWidth,
                           uint32_t frameHeight, int width, int height) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    target.Bind();
    glReadPixels((int(frameWidth) - width) / 2, (int(frameHeight) - height) / 2, width, height,
                 GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    ffhost::RenderTarget::Unbind();
    Crop crop{width, height, std::vector<float>(size_t(width) * size_t(height))};
    for (size_t i = 0; i < crop.red.size(); ++i)
        crop.red[i] = rgba[i * 4];
    return crop;
}

// The largest normalised correlation of current with previous shifted by up to maxShift pixels
// either way, over the part of the crop every shift covers; 1 for a flat crop (no static).
inline double BestShiftedCorrelation(const Crop& previous, const Crop& current, int maxShift) {
    const int inner = current.width - 2 * maxShift;
    const int innerRows = current.height - 2 * maxShift;
    const int stride = current.width;
    double best = -1.0;
    for (int dy = -maxShift; dy <= maxShift; ++dy) {
        for (int dx = -maxShift; dx <= maxShift; ++dx) {
            double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
            for (int y = maxShift; y < maxShift + innerRows; ++y) {
                for (int x = maxShift; x < maxShift + inner; ++x) {
                    const double a = current.red[size_t(y) * stride + x];
                    const double b = previous.red[size_t(y + dy) * stride + (x + dx)];
                    sa += a;
                    sb += b;
                    saa += a * a;
                    sbb += b * b;
                    sab += a * b;
                }
            }
            const double n = double(inner) * innerRows;
            const double cov = sab / n - (sa / n) * (sb / n);
            const double va = saa / n - (sa / n) * (sa / n);
            const double vb = sbb / n - (sb / n) * (sb / n);
            if (va <= 0.0 || vb <= 0.0) return 1.0;
            best = std::max(best, cov / std::sqrt(va * vb));
        }
    }
    return best;
}

}  // namespace support
