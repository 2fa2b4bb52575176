// Values the programs read from their command lines and files (counts, sizes, rates and times),
// and the way they show sizes.
#pragma once

#include <cstdint>
#include <string>

namespace ebs {

// The largest side of a frame; every GL 4.1 implementation takes textures this big.
constexpr uint32_t kMaxSide = 8192;

// Seconds as "2.5", "2.5s", "1:30" or "1:02:03.5"; false for anything else or a negative time.
bool ParseTime(const std::string& text, double* seconds);

// A whole number from low to high written in decimal digits only (no sign, no spaces); false
// for anything else, a number out of range included.
bool ParseCount(const std::string& text, long long low, long long high, long long* value);

// "WxH" (or "WXH") with each side from 1 to kMaxSide.
bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height);

// The fastest frame rate the programs take.
constexpr double kMaxFps = 1000.0;
// A frame rate above 0 and up to kMaxFps, as a decimal number ("30", "29.97") or a ratio of
// whole numbers ("30000/1001").
bool ParseFps(const std::string& text, double* fps);

// "1280x720".
std::string SizeText(uint32_t width, uint32_t height);

// Numbers as the programs print them, one way for each reader:
// for a person, at most six significant digits ("29.97", "0.5", "2.5");
std::string ShortNumber(double value);
// for a person who gave the number, whole numbers of up to ten digits in full (a --duration of
// 20000000 is not shown as 2e+07);
std::string FullNumber(double value);
// for ffmpeg, enough digits that it finds a rate's ratio (30000/1001) again.
std::string FfmpegNumber(double value);

// value rounded up to a multiple of step.
constexpr uint32_t RoundUp(uint32_t value, uint32_t step) {
    return (value + step - 1) / step * step;
}

}  // namespace ebs
