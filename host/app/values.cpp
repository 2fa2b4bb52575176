/*
 * Turns text into checked numbers and numbers back into text. The parsers share one contract: the
 * output is written only once the whole text has been accepted, so a false return leaves the
 * caller's value as it was. Sizes and both sides of a rate ratio go through the strict digit
 * parser, and times are built up from separately parsed fields.
 */
#include "app/values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ebs {

namespace {

// Each side of a ratio such as 30000/1001.
constexpr long long kMaxRateTerm = 1000000;

constexpr double kSecondsPerMinute = 60.0;
constexpr int kMaxTimeFields = 3;  // h:m:s

bool ParseSeconds(const std::string& text, double* seconds) {
    // strtod would also take leading spaces, a sign, "inf" and "nan"; requiring a digit or a point
    // first shuts them out.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        return false;
    }
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // Text left over means a malformed number, a lone "." included, and an overflow such as
    // "1e999" comes back as infinity.
    if (*end != '\0' || !std::isfinite(parsed) || parsed < 0.0) return false;
    *seconds = parsed;
    return true;
}

}  // namespace

bool ParseTime(const std::string& text, double* seconds) {
    std::string rest = text;
    if (!rest.empty() && rest.back() == 's') rest.pop_back();
    double total = 0.0;
    int fields = 0;
    while (true) {
        const size_t colon = rest.find(':');
        double field = 0.0;
        // Without a colon substr takes all that is left. An empty field, as in "1:" or ":30",
        // fails in ParseSeconds, and a fourth field fails the count.
        if (!ParseSeconds(rest.substr(0, colon), &field) || ++fields > kMaxTimeFields) {
            return false;
        }
        // Each further field moves the earlier ones up by sixty: "1:02:03.5" goes 1, 62, 3723.5.
        total = total * kSecondsPerMinute + field;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    *seconds = total;
    return true;
}

bool ParseCount(const std::string& text, long long low, long long high, long long* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    // strtoll reports overflow only through errno and does not clear it on success, so an old
    // error would otherwise reject a good number.
    errno = 0;
    const long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

bool ParseSize(const std::string& text, uint32_t* width, uint32_t* height) {
    const size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    long long w = 0;
    long long h = 0;
    // Only the first x splits, so "1280x720x2" fails on its second half, "720x2".
    if (!ParseCount(text.substr(0, x), 1, kMaxSide, &w) ||
        !ParseCount(text.substr(x + 1), 1, kMaxSide, &h)) {
        return false;
    }
    *width = static_cast<uint32_t>(w);
    *height = static_cast<uint32_t>(h);
    return true;
}

bool ParseFps(const std::string& text, double* fps) {
    double parsed = 0.0;
    const size_t slash = text.find('/');
    if (slash != std::string::npos) {
        // A ratio of whole numbers, as video carries NTSC's 30000/1001.
        long long numerator = 0;
        long long denominator = 0;
        // Both terms start at 1, which rules out a division by zero.
        if (!ParseCount(text.substr(0, slash), 1, kMaxRateTerm, &numerator) ||
            !ParseCount(text.substr(slash + 1), 1, kMaxRateTerm, &denominator)) {
            return false;
        }
        parsed = double(numerator) / double(denominator);
    } else {
        // Decimal only: strtod would take "0x1E" as 30 too.
        if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) ||
            text.find_first_not_of("0123456789.eE+-") != std::string::npos) {
            return false;
        }
        char* end = nullptr;
        parsed = std::strtod(text.c_str(), &end);
        // The character check lets "30-5" through; strtod stops at the minus sign, and the rest is
        // refused here.
        if (*end != '\0') return false;
    }
    if (!std::isfinite(parsed) || parsed <= 0.0 || parsed > kMaxFps) return false;
    *fps = parsed;
    return true;
}

std::string SizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

namespace {

std::string Formatted(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string ShortNumber(double value) {
    return Formatted("%g", value);
}

std::string FullNumber(double value) {
    return Formatted("%.10g", value);
}

// 30000/1001 comes out as 29.97002997003, where ShortNumber gives 29.97.
std::string FfmpegNumber(double value) {
    return Formatted("%.15g", value);
}

}  // namespace ebs
