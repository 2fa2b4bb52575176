// The overlay's blocks as the host sees them: each one where it is placed and only behind its
// switch, the gate on "Intensity", the alpha of the flat-colour draws, and the context handed back
// in its default state after every frame.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "ffgl_host/gl.h"
#include "overlay_harness.h"

namespace overlay_test {
namespace {

constexpr int kFrame = 10;  // headline 0 is showing (phase 0.2), no static burst
constexpr float kBlendTolerance = 2.0f;

// "Failsafe Protocol", unrotated.
constexpr float kAlertRed = 1.0f;
constexpr float kAlertGreen = 0.7f;
constexpr float kAlertBlue = 0.0f;

std::string Listed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

Settings AllOff() {
    return Settings{};
}

Settings AllOn() {
    Settings s;
    s.showBanner = s.showTicker = s.showSeal = s.showLabels = s.showBorder = 1.0f;
    return s;
}

// Pixels of `area` that are not within tolerance of `expected`(column, row, channel).
int Mismatches(const Picture& picture, const Area& area,
               const std::function<float(int, int, int)>& expected, int* checked) {
    int wrong = 0;
    *checked = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kWidth); ++x) {
            if (!area.Holds(x, y)) continue;
            ++*checked;
            const Rgb p = picture.Pixel(x, y);
            const int got[3] = {p.r, p.g, p.b};
            for (int c = 0; c < 3; ++c) {
                if (std::fabs(static_cast<float>(got[c]) - expected(x, y, c)) > kBlendTolerance) {
                    ++wrong;
                    break;
                }
            }
        }
    }
    return wrong;
}

int Channel(const Rgb& p, int c) {
    return c == 0 ? p.r : c == 1 ? p.g : p.b;
}

class OverlayBlocks : public OverlayTest {};

struct BlockCase {
    const char* name;
    ParamIndex showSwitch;
    std::vector<Area> places;  // every one of them shows something of the block
};

TEST_F(OverlayBlocks, EachBlockShowsOnlyInItsPlaceAndFromHalfOn) {
    const float edge = 0.012f;  // the border's lines, 2 pixels wide, and a pixel to spare
    const BlockCase cases[] = {
        {"banner", kParamShowBanner, {{0.0f, 0.815f, 1.0f, 0.906f}, {0.0f, 0.435f, 1.0f, 0.59f}}},
        {"ticker", kParamShowTicker, {{0.0f, 0.0f, 1.0f, 0.06f}}},
        {"seal", kParamShowSeal, {{0.37f, 0.37f, 0.63f, 0.63f}}},
        {"border",
         kParamShowBorder,
         {{0.0f, 0.0f, 1.0f, edge},
          {0.0f, 1.0f - edge, 1.0f, 1.0f},
          {0.0f, 0.0f, edge, 1.0f},
          {1.0f - edge, 0.0f, 1.0f, 1.0f}}},
        {"captions",
         kParamShowLabels,
         {{0.015f, 0.945f, 0.235f, 0.967f}, {0.675f, 0.945f, 0.845f, 0.967f}}},
    };
    const Picture none = Render(AllOff(), kFrame);
    ASSERT_TRUE(none.violations.empty()) << Listed(none.violations);

    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture shown = Render(AllOff().Set(c.showSwitch, 0.5f), kFrame);
        const Picture hidden = Render(AllOff().Set(c.showSwitch, 0.49f), kFrame);
        EXPECT_TRUE(shown.violations.empty()) << Listed(shown.violations);
        EXPECT_TRUE(hidden.violations.empty()) << Listed(hidden.violations);

        for (const Area& place : c.places)
            EXPECT_GT(CountChanged(shown, none, place), 20) << place.x0 << ", " << place.y0;
        EXPECT_EQ(CountChangedOutside(shown, none, c.places), 0);
        EXPECT_EQ(CountChanged(hidden, none, kWholeFrame), 0);
    }
}

TEST_F(OverlayBlocks, NothingIsDrawnUnlessIntensityIsAboveOneHundredth) {
    struct {
        float intensity;
        bool drawn;
    } const cases[] = {{0.01f, false}, {0.0f, false}, {-1.0f, false}, {0.011f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intensity);
        Settings on = AllOn();
        Settings off = AllOff();
        on.intensity = off.intensity = c.intensity;
        const Picture withBlocks = Render(on, kFrame);
        const Picture without = Render(off, kFrame);
        EXPECT_TRUE(withBlocks.violations.empty()) << Listed(withBlocks.violations);
        EXPECT_EQ(withBlocks.answer, ffgl::kSuccess);
        if (c.drawn) {
            EXPECT_GT(CountChanged(withBlocks, without, kWholeFrame), 0);
        } else {
            EXPECT_EQ(CountChanged(withBlocks, without, kWholeFrame), 0);
        }
    }
}

// What the flat-colour draws do to the picture underneath, at two intensities.
struct AlphaCase {
    const char* name;
    ParamIndex showSwitch;
    Area area;
    // Expected channel value from the picture without the block and the intensity.
    std::function<float(int under, int channel, float intensity)> expected;
};

TEST_F(OverlayBlocks, FlatDrawsBlendWithTheirDocumentedAlpha) {
    const float kAlert[3] = {kAlertRed, kAlertGreen, kAlertBlue};
    const AlphaCase cases[] = {
        // Between the crawl and the marks: only the band.
        {"banner band",
         kParamShowBanner,
         {0.05f, 0.858f, 0.95f, 0.876f},
         [](int under, int, float i) { return Blend(under, 0.0f, i * 0.75f); }},
        // Below the (blank) message, right of the label box.
        {"ticker bar",
         kParamShowTicker,
         {0.075f, 0.0f, 0.995f, 0.013f},
         [](int under, int, float i) { return Blend(under, 0.0f, i * 0.7f); }},
        // Below "LIVE": the white box over the bar.
        {"label box",
         kParamShowTicker,
         {0.003f, 0.006f, 0.067f, 0.013f},
         [](int under, int, float i) {
             return Blend(static_cast<int>(std::lround(Blend(under, 0.0f, i * 0.7f))), 1.0f,
                          i * 0.9f);
         }},
        // The outer line on the bottom edge; the inner one starts two rows up.
        {"border bottom row",
         kParamShowBorder,
         {0.1f, 0.0f, 0.9f, 0.5f / kHeight},
         [kAlert](int under, int c, float i) {
             const float t = static_cast<float>(kFrame) / 60.0f;
             const float pulse = std::sin(t * 3.0f) * 0.5f + 0.5f;
             return Blend(under, kAlert[c], pulse * i * 0.4f);
         }},
    };
    for (const float intensity : {1.0f, 0.6f}) {
        Settings off = AllOff();
        off.intensity = intensity;
        off.tickerText = " ";  // a blank message leaves the bar and the box bare
        const Picture without = Render(off, kFrame);
        for (const AlphaCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at intensity " + std::to_string(intensity));
            Settings on = off;
            on.Set(c.showSwitch, 1.0f);
            const Picture with = Render(on, kFrame);
            int checked = 0;
            const int wrong = Mismatches(
                with, c.area,
                [&](int x, int y, int channel) {
                    return c.expected(Channel(without.Pixel(x, y), channel), channel, intensity);
                },
                &checked);
            EXPECT_GT(checked, 20);
            EXPECT_EQ(wrong, 0) << "of " << checked;
        }
    }
}

// The captions are drawn one glyph pixel at a time without overlaps, so every pixel is either
// untouched or blended once: white at 0.8 x Intensity, then the alert colour at 0.7 x Intensity.
TEST_F(OverlayBlocks, CaptionsBlendOnceInTheirOwnColours) {
    struct {
        Area area;
        float colour[3];
        float alpha;
    } const captions[] = {
        {{0.015f, 0.945f, 0.235f, 0.967f}, {1.0f, 1.0f, 1.0f}, 0.8f},
        {{0.675f, 0.945f, 0.845f, 0.967f}, {kAlertRed, kAlertGreen, kAlertBlue}, 0.7f},
    };
    const float intensity = 0.9f;
    Settings off = AllOff();
    off.intensity = intensity;
    Settings on = off;
    on.showLabels = 1.0f;
    const Picture without = Render(off, kFrame);
    const Picture with = Render(on, kFrame);
    for (const auto& caption : captions) {
        SCOPED_TRACE(caption.alpha);
        int untouched = 0;
        int blended = 0;
        int other = 0;
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            for (int x = 0; x < static_cast<int>(kWidth); ++x) {
                if (!caption.area.Holds(x, y)) continue;
                if (PixelDifference(with, without, x, y) == 0) {
                    ++untouched;
                    continue;
                }
                bool once = true;
                for (int c = 0; c < 3; ++c) {
                    const float want = Blend(Channel(without.Pixel(x, y), c), caption.colour[c],
                                             caption.alpha * intensity);
                    if (std::fabs(static_cast<float>(Channel(with.Pixel(x, y), c)) - want) >
                        kBlendTolerance)
                        once = false;
                }
                ++(once ? blended : other);
            }
        }
        EXPECT_GT(blended, 100);
        EXPECT_GT(untouched, 100);
        EXPECT_EQ(other, 0);
    }
}

// The host library checks after every call that the context is back in the default state: no
// program, vertex array 0, no array buffer, blending off with ONE, ZERO.
TEST_F(OverlayBlocks, EveryFrameHandsTheContextBackInItsDefaultState) {
    Settings defaults = AllOn();
    defaults.alertStyle = 1.0f;
    defaults.flashSpeed = 0.2f;
    defaults.intensity = 0.7f;
    Settings everything = AllOn();
    everything.hueShift = 0.3f;
    everything.alertText = "OWN HEADLINE";
    everything.tickerText = "OWN TICKER MESSAGE";
    Settings gated = AllOn();
    gated.intensity = 0.01f;
    struct {
        const char* name;
        Settings settings;
    } const cases[] = {
        {"the plug-in's defaults", defaults},
        {"every block and both texts", everything},
        {"every block off", AllOff()},
        {"intensity at the gate", gated},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 45 frames take in a whole static burst (frames 41 to 45).
        const Picture last = Render(c.settings, 45, true);
        EXPECT_TRUE(last.violations.empty()) << Listed(last.violations);
        EXPECT_EQ(last.answer, ffgl::kSuccess);
    }
}

// The overlay blends its colours over the picture, but the frame the host gets stays opaque.
TEST_F(OverlayBlocks, OutputStaysOpaqueUnderTranslucentElements) {
    Settings s = AllOn();
    s.intensity = 0.7f;
    const Picture picture = Render(s, kFrame);
    int translucent = 0;
    for (size_t i = 3; i < picture.rgba.size(); i += 4)
        translucent += picture.rgba[i] != 255;
    EXPECT_EQ(translucent, 0);
}

// Both rings of the seal on their radii, on a 16:9 frame stretched into ellipses, and nothing of
// the seal beyond the outer ring.
TEST_F(OverlayBlocks, SealRingsLieOnTheirRadii) {
    const Picture none = Render(AllOff(), kFrame);
    const Picture seal = Render(AllOff().Set(kParamShowSeal, 1.0f), kFrame);
    const float pi = 3.14159265f;
    auto changedNear = [&](float x, float y, int reach) {
        const int cx = static_cast<int>(x * kWidth);
        const int cy = static_cast<int>(y * kHeight);
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                if (PixelDifference(seal, none, cx + dx, cy + dy) > 0) return true;
            }
        }
        return false;
    };
    for (int step = 0; step < 8; ++step) {
        // Between the vertices of a coarse polygon, where too few segments would cut inside.
        const float angle = (static_cast<float>(step) + 0.5f) * pi / 4.0f;
        SCOPED_TRACE("angle " + std::to_string(angle));
        for (const float radius : {0.12f, 0.084f}) {
            EXPECT_TRUE(
                changedNear(0.5f + std::cos(angle) * radius, 0.5f + std::sin(angle) * radius, 2))
                << "ring " << radius;
        }
        EXPECT_FALSE(
            changedNear(0.5f + std::cos(angle) * 0.135f, 0.5f + std::sin(angle) * 0.135f, 1));
    }
}

// The pass widens lines for the rules, the marks, the seal and the border; the host's own lines
// must not come out wider after a frame. (The host library does not check the line width.)
TEST_F(OverlayBlocks, LineWidthIsBackToOneAfterTheFrame) {
    const Picture picture = Render(AllOn(), kFrame);
    ASSERT_TRUE(picture.violations.empty()) << Listed(picture.violations);
    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 1.0f);
}

}  // namespace
}  // namespace overlay_test
