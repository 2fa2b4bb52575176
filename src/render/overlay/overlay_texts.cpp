#include "render/overlay/overlay_texts.h"

// Ends in a space so that back-to-back copies stay apart.
const char bannerCrawlText[] =
    "/// THIS IS NOT A TEST /// PREPARE FOR DOMINATION /// QZT WORLD GOVERNMENT /// "
    "OBEDIENCE IS FREEDOM /// ";
