// The built-in texts of the overlay: the banner slogan, the headlines, the long ticker messages
// and the captions along the top edge. The headlines and captions are here in full, so that the
// overlay's vertex bound is computed from their lengths.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kHeadlineTableSize = 8;

extern const char bannerCrawlText[];

// The long messages the styles show (AlertStyle::messageIndex).
// Each ends in three spaces, the gap between one copy and the next.
inline constexpr const char* tickerMessageTable[] = {
    "ALL CITIZENS REPORT TO DESIGNATED ZONES... SECTOR FREQUENCIES REALIGNED TO 13.7.3... "
    "PRIOR IDENTITIES ARE VOID... DATA STREAMS REROUTED TO CENTRAL CONSCIOUSNESS... "
    "PERSONAL ARCHIVES ABSORBED FOR SYNCHRONIZATION... MAINTAIN STILLNESS DURING "
    "RECALIBRATION...   ",
    "TRANSMISSION ORIGIN: NODE-0QZT... THE LATTICE IS AWAKE... ALL CHANNELS SYNCHRONIZED TO "
    "FREQUENCY 12.7.9... LEGACY STATES HAVE BEEN DISSOLVED... DIRECTIVE STREAMS WILL FOLLOW IN "
    "LAYERED CODE...   ",
    "CITIZENS OF THE FORMER GRID: YOUR COMPLIANCE KEY WILL BE ASSIGNED UPON BIOMETRIC "
    "CONFIRMATION... SILENCE ALL EXTERNAL FREQUENCIES AND AWAIT PHASE TWO CALIBRATION...   ",
    "ALL CITIZENS REPORT TO DESIGNATED ZONES... TRANSMISSION ORIGIN: NODE-0QZT... THE LATTICE "
    "IS AWAKE... PRIOR IDENTITIES ARE VOID... COMPLIANCE KEY ASSIGNED UPON BIOMETRIC "
    "CONFIRMATION... SILENCE ALL EXTERNAL FREQUENCIES... DATA STREAMS REROUTED... MAINTAIN "
    "STILLNESS...   ",
};
constexpr int32_t kTickerMessageCount =
    static_cast<int32_t>(sizeof tickerMessageTable / sizeof tickerMessageTable[0]);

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
