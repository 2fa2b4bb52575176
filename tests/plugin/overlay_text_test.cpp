// The overlay's moving and changing text, read back from rendered frames: the banner crawl and the
// ticker where the clock puts them, the headline's gap between two headlines, the host's own
// texts, the blinking marks, "LIVE" in the unrotated style colour, the batch that overflows on a
// long headline, and texts far longer than the frame.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "overlay_harness.h"

namespace overlay_test {
namespace {

constexpr float kPixel = 1.0f / kWidth;  // one pixel column in overlay units

// Crawl: 104 characters at 0.0102, size 0.012, cells from y 0.835.
constexpr int kCrawlLength = 104;
constexpr float kCrawlAdvance = 0.0102f;
constexpr float kCrawlSize = 0.012f;
const Area kCrawlRows{0.0f, 0.8365f, 1.0f, 0.8515f};

// Ticker: size 0.007 at 0.00595, cells from y 0.015; the label box ends at x 0.07. "E" has ink
// in font columns 2 to 12 and rows 5 to 19.
constexpr float kTickerAdvance = 0.00595f;
constexpr float kTickerPixel = 0.007f / 16.0f;
const Area kTickerInkRows{0.072f, 0.0175f, 1.0f, 0.0235f};

// Headline: main line cells from y 0.52, size 0.0425; the sub-line from y 0.44, size 0.017.
const Area kMainLine{0.0f, 0.515f, 1.0f, 0.59f};
const Area kSubLine{0.0f, 0.435f, 1.0f, 0.47f};
const Area kHeadlineRows{0.0f, 0.435f, 1.0f, 0.59f};

std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

Settings Only(ParamIndex block) {
    Settings s;
    s.Set(block, 1.0f);
    return s;
}

// The first frame (from 1) after which the replica satisfies `until`.
template <class Until>
ClockReplica StepUntil(float speed, Until until) {
    ClockReplica clock;
    clock.speed = speed;
    do {
        clock.Step();
    } while (!until(clock) && clock.frame < 100000);
    return clock;
}

int Brightest(const Rgb& p) {
    return std::max({p.r, p.g, p.b});
}

// Columns of crawl ink: pixels of the band that are not just the band's darkening of the
// picture underneath.
std::vector<float> CrawlInk(const Picture& banner, const Picture& plain) {
    return ColumnsWhere(kCrawlRows, [&](int x, int y) {
        const Rgb under = plain.Pixel(x, y);
        const Rgb got = banner.Pixel(x, y);
        const float darkened = Blend(under.r, 0.0f, 0.75f);
        return std::fabs(static_cast<float>(got.r) - darkened) > 20.0f;
    });
}

// White message ink over the dark bar.
std::vector<float> TickerInk(const Picture& ticker) {
    return ColumnsWhere(kTickerInkRows,
                        [&](int x, int y) { return Brightest(ticker.Pixel(x, y)) > 150; });
}

class OverlayText : public OverlayTest {};

TEST_F(OverlayText, CrawlStandsWhereTheBannerScrollPutsIt) {
    const float copyWidth = static_cast<float>(kCrawlLength) * kCrawlAdvance;
    struct Case {
        const char* name;
        ClockReplica clock;
        float firstInkFrom, firstInkTo;  // where the leftmost ink may lie (nan: no ink)
        float lastInkFrom, lastInkTo;    // where the rightmost ink may lie
    };
    const float none = std::nanf("");
    std::vector<Case> cases;
    {
        // The first frame: the first glyph of the first copy starts at x 0.
        ClockReplica c = StepUntil(0.3f, [](const ClockReplica&) { return true; });
        const float x0 = -c.bannerScroll;
        cases.push_back({"first frame", c, x0, x0 + kCrawlSize, 0.9f, 1.0f});
    }
    {
        // Halfway through: the third and last copy ends inside the frame with "///" and a space.
        ClockReplica c =
            StepUntil(0.3f, [](const ClockReplica& k) { return k.bannerScroll > 2.5f; });
        const float copy = 2.0f * copyWidth + -c.bannerScroll;
        const float lastSlash = 102.0f * kCrawlAdvance + copy;
        cases.push_back({"third copy ending", c, 0.0f, 0.02f, lastSlash, lastSlash + kCrawlSize});
    }
    {
        // Every copy has left the glyph window; the crawl stays empty until the wrap.
        ClockReplica c =
            StepUntil(0.3f, [](const ClockReplica& k) { return k.bannerScroll > 3.3f; });
        cases.push_back({"all copies gone", c, none, none, none, none});
    }
    {
        // Just after the wrap from 4 the text starts again at the left edge.
        ClockReplica c =
            StepUntil(0.3f, [](const ClockReplica& k) { return k.bannerScroll > 3.9f; });
        while (c.bannerScroll > 1.0f)
            c.Step();
        const float x0 = -c.bannerScroll;
        cases.push_back({"after the wrap", c, x0, x0 + kCrawlSize, 0.9f, 1.0f});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(c.clock.frame));
        const Picture banner = Render(Only(kParamShowBanner), c.clock.frame);
        const Picture plain = Render(Settings{}, c.clock.frame);
        EXPECT_TRUE(banner.violations.empty()) << Listed(banner.violations);
        const std::vector<float> ink = CrawlInk(banner, plain);
        if (std::isnan(c.firstInkFrom)) {
            EXPECT_TRUE(ink.empty()) << ink.size() << " columns, first at " << ink.front();
            continue;
        }
        ASSERT_FALSE(ink.empty());
        EXPECT_GE(ink.front(), c.firstInkFrom - kPixel);
        EXPECT_LE(ink.front(), c.firstInkTo + kPixel);
        EXPECT_GE(ink.back(), c.lastInkFrom - kPixel);
        EXPECT_LE(ink.back(), c.lastInkTo + kPixel);
    }
}

// One "E" per copy of a 100-character message: its ink shows exactly where the copies are.
TEST_F(OverlayText, TickerCopiesStandWhereTheTickerScrollPutsThem) {
    const std::string message = "E" + std::string(99, ' ');
    const float copyWidth = static_cast<float>(message.size()) * kTickerAdvance;
    const float speed = 1.0f;
    const float scrolls[] = {0.3f, 1.3f, 5.0f};  // one copy; two, one culled; all gone
    for (const float scroll : scrolls) {
        const ClockReplica clock =
            StepUntil(speed, [scroll](const ClockReplica& k) { return k.tickerScroll > scroll; });
        SCOPED_TRACE("frame " + std::to_string(clock.frame));
        Settings s = Only(kParamShowTicker);
        s.speed = speed;
        s.tickerText = message;
        const Picture ticker = Render(s, clock.frame);
        EXPECT_TRUE(ticker.violations.empty()) << Listed(ticker.violations);

        // The visible spans of the "E" ink, right of the label box.
        std::vector<std::pair<float, float>> spans;
        const float first = 1.0f - clock.tickerScroll;
        const int copies = 2 - static_cast<int>(-2.0f / copyWidth);
        for (int j = 0; j < copies; ++j) {
            const float d = static_cast<float>(j) * copyWidth + first;
            if (d > 1.2f) break;
            if (d + copyWidth < -0.2f || !(d > -0.02f && d < 1.02f)) continue;
            const float from = std::max(d + 2.0f * kTickerPixel, kTickerInkRows.x0 + kPixel);
            const float to = std::min(d + 13.0f * kTickerPixel, 1.0f);
            if (from < to) spans.push_back({from, to});
        }
        const std::vector<float> ink = TickerInk(ticker);
        for (const float x : ink) {
            const bool inSpan = std::any_of(spans.begin(), spans.end(), [&](const auto& span) {
                return x >= span.first - kPixel && x <= span.second + kPixel;
            });
            EXPECT_TRUE(inSpan) << "ink at " << x;
        }
        for (const auto& span : spans) {
            const bool inked = std::any_of(ink.begin(), ink.end(), [&](float x) {
                return x >= span.first - kPixel && x <= span.second + kPixel;
            });
            EXPECT_TRUE(inked) << "no ink for the copy at " << span.first;
        }
        if (scroll > 4.0f) {
            EXPECT_TRUE(ink.empty());
        }
    }
}

// A one-character message needs 338 copies to cover two units of width: with the first copy well
// left of the frame they still reach its right edge.
TEST_F(OverlayText, OneCharacterTickerFillsTheBar) {
    const ClockReplica clock =
        StepUntil(1.0f, [](const ClockReplica& k) { return k.tickerScroll > 1.95f; });
    Settings s = Only(kParamShowTicker);
    s.speed = 1.0f;
    s.tickerText = "E";
    const Picture ticker = Render(s, clock.frame);
    EXPECT_TRUE(ticker.violations.empty()) << Listed(ticker.violations);
    const std::vector<float> ink = TickerInk(ticker);
    ASSERT_FALSE(ink.empty());
    // The glyphs repeat every 3.8 pixels with at most one bare column between them.
    for (size_t i = 1; i < ink.size(); ++i)
        EXPECT_LE(ink[i] - ink[i - 1], 2.5f * kPixel) << "gap after " << ink[i - 1];
    EXPECT_LE(ink.front(), kTickerInkRows.x0 + 3.0f * kPixel);
    EXPECT_GE(ink.back(), 1.0f - 3.0f * kPixel);
}

// "Ticker Text" replaces the style's built-in message for every style.
TEST_F(OverlayText, TickerTextReplacesEachStylesMessage) {
    const ClockReplica clock =
        StepUntil(1.0f, [](const ClockReplica& k) { return k.tickerScroll > 0.9f; });
    auto ink = [&](float style, const std::string& text) {
        Settings s = Only(kParamShowTicker);
        s.speed = 1.0f;
        s.alertStyle = style;
        s.tickerText = text;
        const Picture ticker = Render(s, clock.frame);
        EXPECT_TRUE(ticker.violations.empty()) << Listed(ticker.violations);
        return TickerInk(ticker);
    };
    const std::vector<float> builtIn[3] = {ink(0.0f, ""), ink(1.0f, ""), ink(2.0f, "")};
    for (const auto& columns : builtIn)
        EXPECT_GT(columns.size(), 100u);
    EXPECT_NE(builtIn[0], builtIn[1]);
    EXPECT_NE(builtIn[1], builtIn[2]);
    EXPECT_NE(builtIn[0], builtIn[2]);

    const std::string own = "OWN MESSAGE";
    const std::vector<float> ownInk[3] = {ink(0.0f, own), ink(1.0f, own), ink(2.0f, own)};
    EXPECT_FALSE(ownInk[0].empty());
    EXPECT_EQ(ownInk[0], ownInk[1]);
    EXPECT_EQ(ownInk[0], ownInk[2]);
    EXPECT_NE(ownInk[0], builtIn[0]);
}

// Within each headline cycle the headline shows only while its phase is strictly between 0.05
// and 0.9; the frames around both limits are taken from the clock.
TEST_F(OverlayText, HeadlineShowsOnlyInsideItsWindow) {
    ClockReplica clock;
    bool visibleBefore = clock.HeadlineVisible();
    std::vector<ClockReplica> around;  // the frames on both sides of each change
    ClockReplica previous = clock;
    while (around.size() < 8) {
        clock.Step();
        if (clock.HeadlineVisible() != visibleBefore) {
            around.push_back(previous);
            around.push_back(clock);
            visibleBefore = clock.HeadlineVisible();
        }
        previous = clock;
    }
    for (const ClockReplica& c : around) {
        SCOPED_TRACE("frame " + std::to_string(c.frame) + ", phase " +
                     std::to_string(c.headlinePhase));
        const Picture banner = Render(Only(kParamShowBanner), c.frame);
        const Picture plain = Render(Settings{}, c.frame);
        EXPECT_TRUE(banner.violations.empty()) << Listed(banner.violations);
        if (c.HeadlineVisible()) {
            EXPECT_GT(CountChanged(banner, plain, kMainLine), 200);
            EXPECT_GT(CountChanged(banner, plain, kSubLine), 50);
        } else {
            EXPECT_EQ(CountChanged(banner, plain, kHeadlineRows), 0);
        }
    }
}

// "Alert Text" replaces the main line for every headline; the sub-line keeps cycling.
TEST_F(OverlayText, AlertTextReplacesTheMainLineOnly) {
    // One frame of headline 0 and one of headline 1, both inside the window.
    const int frames[] = {10, 60};
    const float size = 0.0425f;
    const float start = 0.5f - (1.0f * (size * 0.85f)) * 0.5f;
    std::vector<std::vector<float>> mainInk, subInk;
    for (const int frame : frames) {
        SCOPED_TRACE(frame);
        Settings s = Only(kParamShowBanner);
        s.alertText = "E";
        const Picture mine = Render(s, frame);
        const Picture builtIn = Render(Only(kParamShowBanner), frame);
        const Picture plain = Render(Settings{}, frame);
        EXPECT_TRUE(mine.violations.empty()) << Listed(mine.violations);
        auto changed = [&](const Picture& picture) {
            return [&plain, target = &picture](int x, int y) {
                return PixelDifference(*target, plain, x, y) > 0;
            };
        };

        const std::vector<float> ink = ColumnsWhere(kMainLine, changed(mine));
        ASSERT_FALSE(ink.empty());
        // One "E" and its overdraw copy, 0.025 of the size further right.
        EXPECT_GE(ink.front(), start + 2.0f * size / 16.0f - kPixel);
        EXPECT_LE(ink.back(), start + 13.0f * size / 16.0f + 0.025f * size + kPixel);
        // The built-in headline is far wider.
        EXPECT_GT(CountChanged(builtIn, plain, Area{0.0f, 0.515f, 0.4f, 0.59f}), 100);
        EXPECT_EQ(CountChanged(mine, builtIn, kSubLine), 0);
        mainInk.push_back(ink);
        subInk.push_back(ColumnsWhere(kSubLine, changed(mine)));
    }
    EXPECT_EQ(mainInk[0], mainInk[1]);
    // The sub-line did move on with the headline index.
    EXPECT_NE(subInk[0], subInk[1]);
}

// Bytes the font has no glyph for (control codes, 127, 128 to 255) draw as blank cells and still
// take their advance, like the space.
TEST_F(OverlayText, BytesOutsideTheFontDrawBlankButAdvance) {
    const char* const texts[] = {" E ",
                                 "\x01"
                                 "E"
                                 "\x7f",
                                 "\x80"
                                 "E"
                                 "\xff",
                                 "\x1f"
                                 "E"
                                 "\x9b"};
    const int frame = 10;
    const Picture plain = Render(Settings{}, frame);
    std::vector<std::vector<float>> inks;
    for (const char* text : texts) {
        Settings s = Only(kParamShowBanner);
        s.alertText = text;
        const Picture banner = Render(s, frame);
        EXPECT_TRUE(banner.violations.empty()) << Listed(banner.violations);
        inks.push_back(ColumnsWhere(
            kMainLine, [&](int x, int y) { return PixelDifference(banner, plain, x, y) > 0; }));
    }
    ASSERT_FALSE(inks[0].empty());
    // The "E" stands in the middle cell of three.
    const float advance = 0.0425f * 0.85f;
    EXPECT_GE(inks[0].front(), 0.5f - 0.5f * advance);
    for (size_t i = 1; i < inks.size(); ++i)
        EXPECT_EQ(inks[i], inks[0]) << "text " << i;
}

// The "!" marks show while sin(effectTime x 6) is above 0 and are drawn transparent otherwise.
TEST_F(OverlayText, WarningMarksBlinkWithEffectTime) {
    const Area marks[] = {{0.012f, 0.881f, 0.035f, 0.896f}, {0.972f, 0.881f, 0.995f, 0.896f}};
    const int frames[] = {31, 32, 62, 63};  // sin(3.1) > 0 > sin(3.2); sin(6.2) < 0 < sin(6.3)
    for (const int frame : frames) {
        const float t = static_cast<float>(frame) / 60.0f;
        const bool lit = std::sin(t * 6.0f) > 0.0f;
        SCOPED_TRACE("frame " + std::to_string(frame) + (lit ? ", lit" : ", dark"));
        const Picture banner = Render(Only(kParamShowBanner), frame);
        const Picture plain = Render(Settings{}, frame);
        for (const Area& mark : marks) {
            // At intensity 1 a lit mark is the alert colour itself; a dark one leaves the band.
            int alertColoured = 0;
            int notBand = 0;
            for (int y = 0; y < static_cast<int>(kHeight); ++y) {
                for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                    if (!mark.Holds(x, y)) continue;
                    const Rgb p = banner.Pixel(x, y);
                    if (p.r >= 253 && std::abs(p.g - 178) <= 2 && p.b <= 2) ++alertColoured;
                    const float band = Blend(plain.Pixel(x, y).r, 0.0f, 0.75f);
                    if (std::fabs(static_cast<float>(p.r) - band) > 2.0f) ++notBand;
                }
            }
            if (lit) {
                EXPECT_GE(alertColoured, 4);
            } else {
                EXPECT_EQ(notBand, 0);
            }
        }
    }
}

// The marks (faux bold) and the main line (overdraw) are each drawn twice, a fraction of a font
// pixel apart: below full intensity the pixels both copies cover are blended twice.
TEST_F(OverlayText, BoldTextIsDrawnTwice) {
    struct {
        const char* name;
        int frame;  // a frame with the marks lit and the headline showing
        Area area;
        std::string alertText;
    } const cases[] = {
        {"left mark", 31, {0.012f, 0.881f, 0.035f, 0.896f}, ""},
        {"right mark", 31, {0.972f, 0.881f, 0.995f, 0.896f}, ""},
        {"main line", 31, kMainLine, "E"},
    };
    const float intensity = 0.5f;
    const float alert[3] = {1.0f, 0.7f, 0.0f};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings on = Only(kParamShowBanner);
        on.intensity = intensity;
        on.alertText = c.alertText;
        Settings off;
        off.intensity = intensity;
        const Picture banner = Render(on, c.frame);
        const Picture plain = Render(off, c.frame);
        const bool inBand = c.area.y0 > 0.8f;
        int twice = 0;
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                if (!c.area.Holds(x, y)) continue;
                const Rgb under = plain.Pixel(x, y);
                const Rgb got = banner.Pixel(x, y);
                const int underChannels[2] = {under.r, under.g};
                const int gotChannels[2] = {got.r, got.g};
                bool match = true;
                for (int k = 0; k < 2; ++k) {
                    float value = static_cast<float>(underChannels[k]);
                    if (inBand)
                        value =
                            Blend(static_cast<int>(std::lround(value)), 0.0f, 0.75f * intensity);
                    value = Blend(static_cast<int>(std::lround(value)), alert[k], intensity);
                    value = Blend(static_cast<int>(std::lround(value)), alert[k], intensity);
                    if (std::fabs(static_cast<float>(gotChannels[k]) - value) > 2.5f) match = false;
                }
                twice += match;
            }
        }
        EXPECT_GT(twice, 2);
    }
}

// The ticker's rule takes the hue-shifted alert colour, "LIVE" keeps the style's own colour.
TEST_F(OverlayText, LiveKeepsTheUnrotatedStyleColour) {
    Settings s = Only(kParamShowTicker);
    s.hueShift = 0.5f;  // (1, 0.7, 0) turns into (0, 0.3, 1)
    s.tickerText = " ";
    const Picture ticker = Render(s, 10);
    EXPECT_TRUE(ticker.violations.empty()) << Listed(ticker.violations);

    int liveStyle = 0;
    int liveRotated = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kWidth); ++x) {
            if (!Area{0.012f, 0.016f, 0.06f, 0.028f}.Holds(x, y)) continue;
            const Rgb p = ticker.Pixel(x, y);
            if (p.r >= 253 && std::abs(p.g - 178) <= 2 && p.b <= 2) ++liveStyle;
            if (p.b > 200 && p.r < 60) ++liveRotated;
        }
    }
    EXPECT_GT(liveStyle, 20);
    EXPECT_EQ(liveRotated, 0);

    // The rule at y 0.055: 0.9 of (0, 0.3, 1) over the bar, in every column.
    const std::vector<float> rule =
        ColumnsWhere(Area{0.08f, 0.048f, 0.99f, 0.062f}, [&](int x, int y) {
            const Rgb p = ticker.Pixel(x, y);
            return p.b > 200 && p.r < 60 && p.g > 50 && p.g < 110;
        });
    EXPECT_GE(rule.size(), static_cast<size_t>((0.99f - 0.08f) * kWidth) - 1);
}

// 26 capitals "E" in the main line and again in its overdraw: each pass collects 3042 rectangles,
// more than one batch holds, so each draws once full and once with the rest. Every glyph must
// show, the first ones included.
TEST_F(OverlayText, LongHeadlineOverflowsTheBatchAndDrawsEveryGlyph) {
    const int count = 26;
    const float size = 0.0425f;
    const float advance = size * 0.85f;
    const float start = 0.5f - (static_cast<float>(count) * advance) * 0.5f;
    const float pixel = size / 16.0f;
    const float rowHeight = size * 1.5f / 24.0f;
    Settings s = Only(kParamShowBanner);
    s.alertText = std::string(count, 'E');
    const Picture banner = Render(s, 10);
    EXPECT_TRUE(banner.violations.empty()) << Listed(banner.violations);
    for (int k = 0; k < count; ++k) {
        SCOPED_TRACE("glyph " + std::to_string(k));
        const float cell = static_cast<float>(k) * advance + start;
        // The stem alone, font columns 2 to 4, rows 8 to 10 from the top.
        const Area stem{cell + 2.2f * pixel, 0.52f + 1.5f * size - 10.0f * rowHeight,
                        cell + 4.8f * pixel, 0.52f + 1.5f * size - 7.0f * rowHeight};
        int alertColoured = 0;
        int checked = 0;
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                if (!stem.Holds(x, y)) continue;
                ++checked;
                const Rgb p = banner.Pixel(x, y);
                if (p.r >= 253 && std::abs(p.g - 178) <= 2 && p.b <= 2) ++alertColoured;
            }
        }
        EXPECT_GT(checked, 0);
        EXPECT_EQ(alertColoured, checked);
    }
}

// Texts far wider than the frame: the crawl, the ticker and the headline walk all their
// characters but expand only the glyphs the frame shows. Nothing may fault, and the frame shows
// the text like any other.
TEST_F(OverlayText, MegabyteTextsDrawLikeShortOnes) {
    const std::string huge(1u << 20, 'W');
    Settings s = Only(kParamShowBanner);
    s.showTicker = 1.0f;
    s.tickerText = huge;
    s.alertText = huge;
    const ClockReplica clock = StepUntil(0.3f, [](const ClockReplica& k) { return k.frame == 10; });
    ASSERT_TRUE(clock.HeadlineVisible());
    const Picture picture = Render(s, clock.frame);
    const Picture plain = Render(Settings{}, clock.frame);
    EXPECT_EQ(picture.answer, ffgl::kSuccess);
    EXPECT_TRUE(picture.violations.empty()) << Listed(picture.violations);
    // The headline runs off both edges.
    const std::vector<float> headline = ColumnsWhere(
        kMainLine, [&](int x, int y) { return PixelDifference(picture, plain, x, y) > 0; });
    ASSERT_FALSE(headline.empty());
    EXPECT_LE(headline.front(), 0.02f);
    EXPECT_GE(headline.back(), 0.98f);
    // The ticker's first copy starts at 1 - tickerScroll and fills the bar from there.
    const std::vector<float> ticker = TickerInk(picture);
    ASSERT_FALSE(ticker.empty());
    EXPECT_GE(ticker.front(), 1.0f - clock.tickerScroll - kPixel);
    EXPECT_GE(ticker.back(), 0.99f);
}

}  // namespace
}  // namespace overlay_test
