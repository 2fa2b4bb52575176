// The seal at the centre of the frame and the double border around it.
#include "render/overlay/seal.h"

#include <cmath>

#include "animation/turn.h"
#include "render/overlay/overlay_layout.h"

namespace {

constexpr float kQuarterTurn = 1.5707963f;
constexpr float kInnerRingScale = 0.7f;
constexpr float kStarScale = 0.55f;
constexpr int32_t kStarStep = 2;  // each point joins the one two further on
constexpr float kRayInnerScale = 0.75f;
constexpr float kRayOuterScale = 0.95f;
constexpr float kRayTurnRate = 0.3f;  // radians per second
constexpr float kLetterScale = 0.3f;
constexpr float kLetterAdvanceScale = 0.85f;
constexpr float kLetterDrop = 0.3f;  // of the letter size, below the centre
constexpr float kSealTextLength = static_cast<float>(kSealLetters);

}  // namespace

// Angles start on the right and grow counter-clockwise, as overlay y grows upwards. Counts above
// kMaxCircleSegments are cut to it because the local array holds no more pairs; zero or less adds
// nothing and never reaches the division.
void AddCircle(DrawList& list, float cx, float cy, float radius, int32_t segments) {
    const int32_t n = segments > kMaxCircleSegments ? kMaxCircleSegments : segments;
    if (n <= 0) return;
    // Each segment is its own vertex pair, so the outline closes without an index buffer.
    OverlayVertex vertices[kMaxCircleSegments * DrawList::kLineVertices];
    for (int32_t i = 0; i < n; ++i) {
        const float a0 = (static_cast<float>(i) / static_cast<float>(n)) * kFullTurn;
        // The next segment computes its start from the same fraction, so neighbours meet exactly.
        // With n = 48, segment 12 runs from 90 to 97.5 degrees.
        const float a1 = (static_cast<float>(i + 1) / static_cast<float>(n)) * kFullTurn;
        vertices[2 * i] = {std::cos(a0) * radius + cx, std::sin(a0) * radius + cy};
        vertices[2 * i + 1] = {std::cos(a1) * radius + cx, std::sin(a1) * radius + cy};
    }
    list.AddLines(vertices, n * DrawList::kLineVertices);
}

// The lines added here must add up to kSealLines, 48 + 36 + 5 + 12 = 101, because the overlay's
// vertex bound is made from that count.
void AddSeal(DrawList& list, float cx, float cy, float radius, float time) {
    AddCircle(list, cx, cy, radius, kOuterRingSegments);
    AddCircle(list, cx, cy, radius * kInnerRingScale, kInnerRingSegments);

    // Point 0 lies straight below the centre; the star stands still while the rays turn.
    const float starRadius = radius * kStarScale;
    const float points = static_cast<float>(kStarPoints);
    for (int32_t i = 0; i < kStarPoints; ++i) {
        const float a1 = (static_cast<float>(i) / points) * kFullTurn - kQuarterTurn;
        // The remainder wraps the last two points round, so the lines join 0-2, 1-3, 2-4, 3-0 and
        // 4-1.
        const float a2 =
            (static_cast<float>((i + kStarStep) % kStarPoints) / points) * kFullTurn - kQuarterTurn;
        list.AddLine(std::cos(a1) * starRadius + cx, std::sin(a1) * starRadius + cy,
                     std::cos(a2) * starRadius + cx, std::sin(a2) * starRadius + cy);
    }

    const float rays = static_cast<float>(kRayCount);
    for (int32_t i = 0; i < kRayCount; ++i) {
        // Rays stand 30 degrees apart, so the picture repeats about every 0.524 / 0.3 = 1.75
        // seconds. They lie in the gap between the rings at 0.7 and 1 radius.
        const float a = (static_cast<float>(i) / rays) * kFullTurn + time * kRayTurnRate;
        list.AddLine(std::cos(a) * (radius * kRayInnerScale) + cx,
                     std::sin(a) * (radius * kRayInnerScale) + cy,
                     std::cos(a) * (radius * kRayOuterScale) + cx,
                     std::sin(a) * (radius * kRayOuterScale) + cy);
    }

    const float size = radius * kLetterScale;
    const float advance = size * kLetterAdvanceScale;
    // Half of the summed advances goes left of the centre: at radius 0.1 the size is 0.03 and the
    // advance 0.0255, so three letters start 0.03825 left of cx.
    const float x0 = cx - (kSealTextLength * advance) * 0.5f;
    const float y = cy - size * kLetterDrop;
    for (int32_t k = 0; kSealText[k] != '\0'; ++k) {
        AddGlyph(list, static_cast<unsigned char>(kSealText[k]),
                 static_cast<float>(k) * advance + x0, y, size);
    }
}

// Adds the eight lines that kBorderLines counts. An inset of 0.02 puts the inner square between
// 0.02 and 0.98 on both axes.
void AddBorder(DrawList& list, float inset) {
    const float m = inset;
    const float n = 1.0f - m;
    list.AddLine(0.0f, 0.0f, 1.0f, 0.0f);
    list.AddLine(1.0f, 0.0f, 1.0f, 1.0f);
    list.AddLine(1.0f, 1.0f, 0.0f, 1.0f);
    list.AddLine(0.0f, 1.0f, 0.0f, 0.0f);
    list.AddLine(m, m, n, m);
    list.AddLine(n, m, n, n);
    list.AddLine(n, n, m, n);
    list.AddLine(m, n, m, m);
}
