// The built-in texts of the overlay: the banner slogan, the headlines, the long ticker messages
// and the captions along the top edge.
#pragma once

#include <cstdint>

constexpr int32_t kHeadlineTableSize = 8;
constexpr int32_t kTickerMessageCount = 4;

extern const char bannerCrawlText[];
extern const char* const headlineTable[kHeadlineTableSize];
extern const char* const tickerMessageTable[kTickerMessageCount];
extern const char kSystemCaption[];
extern const char kGovernmentCaption[];
