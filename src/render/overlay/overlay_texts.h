// The built-in texts of the overlay: the banner slogan, the headlines, the long ticker messages
// and the captions along the top edge. The headlines and captions are here in full, so that the
// overlay's vertex bound is computed from their lengths.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kHeadlineTableSize = 8;
constexpr int32_t kTickerMessageCount = 4;

extern const char bannerCrawlText[];
extern const char* const tickerMessageTable[kTickerMessageCount];

inline constexpr const char* headlineTable[kHeadlineTableSize] = {
    "EMERGENCY BROADCAST SYSTEM ALERT",
    "THIS IS NOT A TEST",
    "PREPARE FOR DOMINATION",
    "FAILSAFE: PROTOCOL",
    "QZT WORLD GOVERNMENT",
    "ALERT: NEW WORLD ORDER",
    "OBEDIENCE IS FREEDOM",
    "COMPLIANCE MANDATORY",
};

inline constexpr char kSystemCaption[] = "EMERGENCY BROADCAST SYSTEM";
inline constexpr char kGovernmentCaption[] = "QZT WORLD GOVERNMENT";
constexpr int32_t kCaptionLetters =
    static_cast<int32_t>(sizeof(kSystemCaption) - 1 + sizeof(kGovernmentCaption) - 1);

// The letters of the longest built-in headline.
constexpr int32_t LongestHeadline() {
    size_t longest = 0;
    for (const char* headline : headlineTable) {
        size_t length = 0;
        while (headline[length] != '\0')
            ++length;
        if (length > longest) longest = length;
    }
    return static_cast<int32_t>(longest);
}
