// The seal at the centre of the frame and the double border around it.
#include <cmath>

#include "plugin/zan_ebs.h"

namespace {

constexpr float kQuarterTurn = 1.5707963f;
constexpr int32_t kOuterRingSegments = 48;
constexpr int32_t kInnerRingSegments = 36;
constexpr float kInnerRingScale = 0.7f;
constexpr float kStarScale = 0.55f;
constexpr int32_t kStarPoints = 5;
constexpr int32_t kStarStep = 2;  // each point joins the one two further on
constexpr int32_t kRayCount = 12;
constexpr float kRayInnerScale = 0.75f;
constexpr float kRayOuterScale = 0.95f;
constexpr float kRayTurnRate = 0.3f;  // radians per second
constexpr float kLetterScale = 0.3f;
constexpr float kLetterAdvanceScale = 0.85f;
constexpr float kLetterDrop = 0.3f;  // of the letter size, below the centre
constexpr char kSealText[] = "QZT";
constexpr float kSealTextLength = static_cast<float>(sizeof(kSealText) - 1);

}  // namespace

void ZanEBS::DrawSeal(float cx, float cy, float radius, float time) {
    DrawCircle(cx, cy, radius, kOuterRingSegments);
    DrawCircle(cx, cy, radius * kInnerRingScale, kInnerRingSegments);

    // Point 0 lies straight below the centre; the star stands still while the rays turn.
    const float starRadius = radius * kStarScale;
    const float points = static_cast<float>(kStarPoints);
    for (int32_t i = 0; i < kStarPoints; ++i) {
        const float a1 = (static_cast<float>(i) / points) * kFullTurn - kQuarterTurn;
        const float a2 =
            (static_cast<float>((i + kStarStep) % kStarPoints) / points) * kFullTurn - kQuarterTurn;
        DrawLine(std::cos(a1) * starRadius + cx, std::sin(a1) * starRadius + cy,
                 std::cos(a2) * starRadius + cx, std::sin(a2) * starRadius + cy);
    }

    const float rays = static_cast<float>(kRayCount);
    for (int32_t i = 0; i < kRayCount; ++i) {
        const float a = (static_cast<float>(i) / rays) * kFullTurn + time * kRayTurnRate;
        DrawLine(std::cos(a) * (radius * kRayInnerScale) + cx,
                 std::sin(a) * (radius * kRayInnerScale) + cy,
                 std::cos(a) * (radius * kRayOuterScale) + cx,
                 std::sin(a) * (radius * kRayOuterScale) + cy);
    }

    const float size = radius * kLetterScale;
    const float advance = size * kLetterAdvanceScale;
    const float x0 = cx - (kSealTextLength * advance) * 0.5f;
    const float y = cy - size * kLetterDrop;
    BeginBatch();
    for (int32_t k = 0; kSealText[k] != '\0'; ++k) {
        DrawGlyph(static_cast<unsigned char>(kSealText[k]), static_cast<float>(k) * advance + x0, y,
                  size);
    }
    FlushBatch();
}

void ZanEBS::DrawBorder(float inset) {
    const float m = inset;
    const float n = 1.0f - m;
    DrawLine(0.0f, 0.0f, 1.0f, 0.0f);
    DrawLine(1.0f, 0.0f, 1.0f, 1.0f);
    DrawLine(1.0f, 1.0f, 0.0f, 1.0f);
    DrawLine(0.0f, 1.0f, 0.0f, 0.0f);
    DrawLine(m, m, n, m);
    DrawLine(n, m, n, n);
    DrawLine(n, n, m, n);
    DrawLine(m, n, m, m);
}
