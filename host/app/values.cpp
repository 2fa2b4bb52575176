#include "app/values.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace ebs {

namespace {

constexpr double kSecondsPerMinute = 60.0;
constexpr int kMaxTimeFields = 3;  // h:m:s

bool ParseSeconds(const std::string& text, double* seconds) {
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.')) {
        return false;
    }
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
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
        if (!ParseSeconds(rest.substr(0, colon), &field) || ++fields > kMaxTimeFields) {
            return false;
        }
        total = total * kSecondsPerMinute + field;
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 1);
    }
    *seconds = total;
    return true;
}

}  // namespace ebs
