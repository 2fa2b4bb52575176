// What the seal and the border draw, counted: the overlay's vertex bound is made of these.
#pragma once

#include <cstdint>

constexpr int32_t kOuterRingSegments = 48;
constexpr int32_t kInnerRingSegments = 36;
constexpr int32_t kStarPoints = 5;  // one line from each point
constexpr int32_t kRayCount = 12;
constexpr int32_t kSealLines = kOuterRingSegments + kInnerRingSegments + kStarPoints + kRayCount;

inline constexpr char kSealText[] = "QZT";
constexpr int32_t kSealLetters = static_cast<int32_t>(sizeof(kSealText) - 1);

// Two squares, one at the edge and one inset.
constexpr int32_t kBorderLines = 2 * 4;
