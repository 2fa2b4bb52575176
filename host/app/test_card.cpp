/*
 * Paints the picture in layers into the caller's image, back to front: an opaque gradient, then
 * the grid, the colour wheel with its rings, the corner discs, the grey ramp and the text panel.
 * The gradient has to come first because it overwrites pixels, while the later layers go on top of
 * what is there. Most sizes follow the image height. Lines and circles share one scheme: take the
 * distance from a pixel's centre to the shape, turn it into a coverage from 0 to 1, and blend by
 * that.
 */
#include "app/test_card.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace ebs {

namespace {

constexpr float kTurn = 6.2831853f;

// Corner colours of the background gradient.
constexpr Colour kTopLeft{22, 34, 78};
constexpr Colour kTopRight{70, 24, 96};
constexpr Colour kBottomLeft{12, 72, 88};
constexpr Colour kBottomRight{96, 56, 28};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kPanel{10, 12, 20};

// Sizes as fractions of the picture height, so the card looks the same at every size.
constexpr float kGridCells = 12.0f;
constexpr float kGridAlpha = 0.22f;
constexpr float kOuterRing = 0.40f;
// Just outside the wheel: at 1080 pixels high the wheel ends at a radius of 280.8 and this ring
// runs at 291.6.
constexpr float kInnerRing = 0.27f;
constexpr float kWheel = 0.26f;
constexpr float kWheelAlpha = 0.85f;
constexpr float kWheelValue = 0.9f;
constexpr float kDot = 0.045f;
constexpr float kDotInset = 0.08f;
constexpr float kRampTop = 0.80f;
constexpr float kRampBottom = 0.87f;
constexpr float kRampLeft = 0.2f;  // of the width
constexpr int kRampSteps = 11;
constexpr float kPanelTop = 0.60f;
constexpr float kTitleScale = 1.0f / 150.0f;

// Orientation dots: a flipped or mirrored picture shows at once.
struct Dot {
    float u, v;  // 0 or 1: which corner
    Colour colour;
};
// Four different colours, so a flip, a mirroring and a half turn each give an arrangement of their
// own.
constexpr Dot kDots[] = {
    {0, 0, {230, 40, 40}}, {1, 0, {40, 200, 70}}, {0, 1, {40, 90, 230}}, {1, 1, {240, 210, 40}}};

// Linear from a at k = 0 to b at k = 1, rounded to nearest. The subtraction is done in int, so a
// falling channel works: 22 to 12 at 0.5 gives 17. k must stay within 0 to 1, or the cast to a
// byte may wrap.
Colour Mix(Colour a, Colour b, float k) {
    auto channel = [k](uint8_t x, uint8_t y) {
        return static_cast<uint8_t>(std::lround(x + (y - x) * k));
    };
    return Colour{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

// Hue is in turns and wraps, so -0.25 counts as 0.75: h is 4.5, which is sector 4 with f = 0.5.
// Saturation and value run from 0 to 1.
Colour Hsv(float hue, float saturation, float value) {
    const float h = (hue - std::floor(hue)) * 6.0f;
    // A tiny negative hue can round up to exactly one turn, making h 6; the remainder brings it
    // back to sector 0 instead of reading past the table.
    const int sector = static_cast<int>(h) % 6;
    const float f = h - std::floor(h);
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - saturation * f);
    const float t = value * (1.0f - saturation * (1.0f - f));
    const float rgb[6][3] = {{value, t, p}, {q, value, p}, {p, value, t},
                             {p, q, value}, {t, p, value}, {value, p, q}};
    auto byte = [](float x) { return static_cast<uint8_t>(std::lround(x * 255.0f)); };
    return Colour{byte(rgb[sector][0]), byte(rgb[sector][1]), byte(rgb[sector][2])};
}

// Antialiasing over one pixel: full up to half a pixel inside the edge, zero from half a pixel
// outside it. With halfWidth 1.5, a distance of 1 gives 1, 1.5 gives 0.5 and 2 gives 0.
float Coverage(float halfWidth, float distance) {
    return std::clamp(halfWidth + 0.5f - distance, 0.0f, 1.0f);
}

void Background(Image* card) {
    for (uint32_t y = 0; y < card->height; ++y) {
        const float v = (y + 0.5f) / card->height;
        const Colour left = Mix(kTopLeft, kBottomLeft, v);
        const Colour right = Mix(kTopRight, kBottomRight, v);
        for (uint32_t x = 0; x < card->width; ++x) {
            const Colour c = Mix(left, right, (x + 0.5f) / card->width);
            uint8_t* p = card->Pixel(x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 255;
        }
    }
}

// Lines through the centre and every cell from there, so the grid is symmetric at any size.
void Grid(Image* card, float lineWidth) {
    const float cell = card->height / kGridCells;
    const float cx = card->width * 0.5f;
    const float cy = card->height * 0.5f;
    auto distanceToLine = [cell](float offset) {
        // Distance to the nearer of the two lines around the offset: with cells of 90 pixels, an
        // offset of 85 is 5 from the next line, not 85 from the last.
        const float d = std::fmod(std::fabs(offset), cell);
        return std::min(d, cell - d);
    };
    for (uint32_t y = 0; y < card->height; ++y) {
        const float dy = distanceToLine(y + 0.5f - cy);
        for (uint32_t x = 0; x < card->width; ++x) {
            // Taking the nearer of the two directions blends a crossing once, so it is no brighter
            // than the lines that meet there.
            const float d = std::min(dy, distanceToLine(x + 0.5f - cx));
            BlendPixel(card, static_cast<int>(x), static_cast<int>(y), kWhite,
                       Coverage(lineWidth * 0.5f, d) * kGridAlpha);
        }
    }
}

// Calls draw(x, y, distance from the centre) for every pixel of the square round a circle.
template <class Draw>
void AroundCircle(Image* card, float cx, float cy, float radius, Draw draw) {
    // The two extra pixels leave room for the soft edge, which reaches half a pixel past the
    // radius.
    const int x0 = static_cast<int>(std::floor(cx - radius - 2));
    const int x1 = static_cast<int>(std::ceil(cx + radius + 2));
    const int y0 = static_cast<int>(std::floor(cy - radius - 2));
    const int y1 = static_cast<int>(std::ceil(cy + radius + 2));
    // Clipped to the image, so a circle partly outside it calls draw only for pixels that exist.
    for (int y = std::max(y0, 0); y < std::min(y1, static_cast<int>(card->height)); ++y) {
        for (int x = std::max(x0, 0); x < std::min(x1, static_cast<int>(card->width)); ++x)
            draw(x, y, std::hypot(x + 0.5f - cx, y + 0.5f - cy));
    }
}

void Ring(Image* card, float cx, float cy, float radius, float width, Colour colour) {
    // The radius is widened by the line width because half of the line lies outside the circle it
    // follows.
    AroundCircle(card, cx, cy, radius + width, [&](int x, int y, float d) {
        BlendPixel(card, x, y, colour, Coverage(width * 0.5f, std::fabs(d - radius)));
    });
}

void Disc(Image* card, float cx, float cy, float radius, Colour colour) {
    AroundCircle(card, cx, cy, radius, [&](int x, int y, float d) {
        BlendPixel(card, x, y, colour, Coverage(radius, d));
    });
}

void ColourWheel(Image* card, float cx, float cy, float radius) {
    AroundCircle(card, cx, cy, radius, [&](int x, int y, float d) {
        // Rows grow downwards, so y is subtracted from the centre to make hue rise anticlockwise
        // from red at the right. The result lies between -0.5 and 0.5, and Hsv wraps the negative
        // half.
        const float hue = std::atan2(cy - (y + 0.5f), x + 0.5f - cx) / kTurn;
        // Pixels on the soft edge lie slightly beyond the radius; without the limit their
        // saturation would pass 1 and push channels below zero.
        const Colour c = Hsv(hue, std::min(d / radius, 1.0f), kWheelValue);
        BlendPixel(card, x, y, c, Coverage(radius, d) * kWheelAlpha);
    });
}

void GreyRamp(Image* card) {
    const float left = card->width * kRampLeft;
    const float step = card->width * (1.0f - 2.0f * kRampLeft) / kRampSteps;
    const int top = static_cast<int>(card->height * kRampTop);
    const int bottom = static_cast<int>(card->height * kRampBottom);
    for (int i = 0; i < kRampSteps; ++i) {
        // Multiplied before dividing, so the ends are exactly 0 and 255; the steps between are cut
        // to whole numbers, as 25, 51 and 76.
        const auto grey = static_cast<uint8_t>(255 * i / (kRampSteps - 1));
        // A bar's right edge and the next one's left edge come from the same expression, so
        // rounding opens no gap: at 1920 wide the first runs from 384 to 488 and the second starts
        // at 488.
        FillRect(card, static_cast<int>(left + i * step), top,
                 static_cast<int>(left + (i + 1) * step), bottom, Colour{grey, grey, grey});
    }
}

void Label(Image* card) {
    // Text scales are whole numbers of at least 1, so small cards keep their label: 1080 high
    // gives 7 for the title and 3 for the line below, and 60 high gives 1 for both.
    const int titleScale = std::max(1, static_cast<int>(std::lround(card->height * kTitleScale)));
    const int subScale = std::max(1, titleScale / 2);
    const std::string title = "ZAN EBS ALERT";
    const std::string sub =
        "TEST CARD  " + std::to_string(card->width) + " x " + std::to_string(card->height);
    const int padding = 2 * titleScale;
    const int width = std::max(TextWidth(title, titleScale), TextWidth(sub, subScale));
    const int height = TextHeight(titleScale) + padding + TextHeight(subScale);
    const int cx = static_cast<int>(card->width / 2);
    const int top = static_cast<int>(card->height * kPanelTop);
    FillRect(card, cx - width / 2 - padding, top - padding, cx + width / 2 + padding,
             top + height + padding, kPanel, 0.8f);
    DrawText(card, cx - TextWidth(title, titleScale) / 2, top, titleScale, title, kWhite);
    DrawText(card, cx - TextWidth(sub, subScale) / 2, top + TextHeight(titleScale) + padding,
             subScale, sub, kWhite);
}

}  // namespace

void DrawTestCard(Image* card) {
    const float h = static_cast<float>(card->height);
    const float cx = card->width * 0.5f;
    const float cy = h * 0.5f;
    // One pixel up to 360 high, 3 at 1080; thinner lines would fade on small cards.
    const float line = std::max(1.0f, h / 360.0f);

    Background(card);
    Grid(card, line);
    ColourWheel(card, cx, cy, h * kWheel);
    Ring(card, cx, cy, h * kInnerRing, line, kWhite);
    Ring(card, cx, cy, h * kOuterRing, 2.0f * line, kWhite);
    const float inset = h * kDotInset;
    for (const Dot& dot : kDots) {
        const float x = dot.u == 0 ? inset : card->width - inset;
        const float y = dot.v == 0 ? inset : h - inset;
        Disc(card, x, y, h * kDot, dot.colour);
    }
    // Drawn after the outer ring, which reaches down to 0.90 of the height and so passes behind
    // the ramp; the label likewise covers the lower part of the wheel.
    GreyRamp(card);
    Label(card);
}

}  // namespace ebs
