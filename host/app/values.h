// Values the programs read from their command lines and files: sizes and times.
#pragma once

#include <cstdint>
#include <string>

namespace ebs {

// The largest side of a frame; every GL 4.1 implementation takes textures this big.
constexpr uint32_t kMaxSide = 8192;

// Seconds as "2.5", "2.5s", "1:30" or "1:02:03.5"; false for anything else or a negative time.
bool ParseTime(const std::string& text, double* seconds);

}  // namespace ebs
