#include "animation/alert_style.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kRoundingOffset = 0.5f;
constexpr int kLastStyle = kAlertStyleCount - 1;

constexpr float kMinHueShift = 0.001f;  // smaller shifts leave the colour exactly as it is
constexpr float kGreyLimit = 0.0001f;   // spreads up to this count as hue 0
constexpr float kSectors = 6.0f;
constexpr float kGreenSector = 2.0f;
constexpr float kBlueSector = 4.0f;
constexpr int kLastSector = 5;

}  // namespace

int SelectAlertStyle(float value) {
    const float sum = value + kRoundingOffset;
    // Clamping before the conversion gives the same rows as truncating first, and keeps NaN,
    // infinities and values beyond the int range away from an undefined conversion.
    if (!(sum > 0.0f)) return 0;
    if (sum >= static_cast<float>(kLastStyle)) return kLastStyle;
    return static_cast<int>(sum);
}

void HueShift(float& red, float& green, float& blue, float shift) {
    // A non-finite shift has no hue to turn to; fmodf would only hand back NaN.
    if (shift < kMinHueShift || !std::isfinite(shift)) return;

    const float v = std::max(std::max(red, green), blue);
    const float m = std::min(std::min(red, green), blue);
    const float d = v - m;
    const float s = v > 0.0f ? d / v : 0.0f;

    float h = 0.0f;
    if (d > kGreyLimit) {
        if (v == red) {
            h = (green - blue) / d;
            if (blue > green) h += kSectors;
        } else if (v == green) {
            h = (blue - red) / d + kGreenSector;
        } else {
            h = (red - green) / d + kBlueSector;
        }
        h = h / kSectors;
    }

    const float h2 = std::fmod(h + shift, 1.0f);
    const float x = h2 * kSectors;
    // h2 * 6 can round up to 6.0, and non-finite input colours give NaN; both must still land
    // on a sector without an undefined conversion.
    int i = 0;
    if (x >= 1.0f) i = x >= static_cast<float>(kLastSector) ? kLastSector : static_cast<int>(x);
    const float f = x - static_cast<float>(i);

    const float p = (1.0f - s) * v;
    const float q = (1.0f - f * s) * v;
    const float t = (1.0f - (1.0f - f) * s) * v;

    const auto write = [&](float r, float g, float b) {
        red = r;
        green = g;
        blue = b;
    };
    switch (i) {
        case 0:
            write(v, t, p);
            break;
        case 1:
            write(q, v, p);
            break;
        case 2:
            write(p, v, t);
            break;
        case 3:
            write(p, q, v);
            break;
        case 4:
            write(t, p, v);
            break;
        default:
            write(v, p, q);
            break;
    }
}
