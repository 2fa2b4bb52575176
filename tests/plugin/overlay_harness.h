// Shared set-up of the overlay tests: one context and one loaded plug-in per test suite, frames
// rendered at 640 x 360 over a flat grey input, and small helpers that read the picture in the
// overlay's own coordinates (0..1, origin bottom-left).
//
// Every render makes a fresh instance and steps it to the wanted frame number. The frames before
// it run at "Intensity" 0 into a tiny target (the overlay is then skipped, the clock still steps),
// so frames far into the animation stay cheap; only the last frame is drawn at full size with the
// case's parameters. Two renders of the same frame number differ only in what their parameters
// change: the processing noise depends on nothing else, so the difference isolates an element.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"

namespace overlay_test {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 360;
constexpr uint8_t kInputGrey = 150;

// Quiet defaults for the tests: no colour bars ("Failsafe Protocol"), no strobe, no glitches,
// full intensity and every block off.
struct Settings {
    float alertStyle = 2.0f;
    float glitchAmount = 0.0f;
    float flashSpeed = 0.0f;
    float speed = 0.3f;
    float intensity = 1.0f;
    float showBanner = 0.0f;
    float showTicker = 0.0f;
    float showSeal = 0.0f;
    float showLabels = 0.0f;
    float showBorder = 0.0f;
    float hueShift = 0.0f;
    std::string alertText;
    std::string tickerText;

    Settings& Set(ParamIndex index, float value);
};

struct Rgb {
    int r, g, b;
};

// One rendered frame, row 0 at the top, and every contract violation seen on the way.
struct Picture {
    std::vector<uint8_t> rgba;
    std::vector<std::string> violations;
    uint32_t answer = 0;

    // The pixel whose centre is nearest to overlay point (x, y).
    Rgb At(float x, float y) const;
    // Pixel (column, row counted from the bottom).
    Rgb Pixel(int column, int rowFromBottom) const;
};

// A rectangle of overlay space; it holds the pixels whose centres lie inside it.
struct Area {
    float x0, y0, x1, y1;
    bool Holds(int column, int rowFromBottom) const;
};

// Overlay x and y of a pixel's centre.
float CentreX(int column);
float CentreY(int rowFromBottom);

// Largest channel difference of one pixel between two pictures.
int PixelDifference(const Picture& a, const Picture& b, int column, int rowFromBottom);

// Pixels inside `area` (or anywhere, with the whole-frame area) that differ by more than
// `threshold` in any channel.
int CountChanged(const Picture& a, const Picture& b, const Area& area, int threshold = 0);
// Changed pixels that lie outside every one of `allowed`.
int CountChangedOutside(const Picture& a, const Picture& b, const std::vector<Area>& allowed);

// Overlay x of every pixel column that holds a pixel inside `area` for which `test`(column,
// row from bottom) holds, left to right.
template <class Test>
std::vector<float> ColumnsWhere(const Area& area, Test test) {
    std::vector<float> columns;
    for (int x = 0; x < static_cast<int>(kWidth); ++x) {
        for (int y = 0; y < static_cast<int>(kHeight); ++y) {
            if (area.Holds(x, y) && test(x, y)) {
                columns.push_back(CentreX(x));
                break;
            }
        }
    }
    return columns;
}

// One channel of `under` blended with `colour` (0..1) at `alpha`, as 8-bit.
float Blend(int under, float colour, float alpha);

const Area kWholeFrame{0.0f, 0.0f, 1.0f, 1.0f};

// The effect's clock, stepped the way the plug-in steps it, for choosing frames.
struct ClockReplica {
    float speed = 0.3f;
    int32_t frame = 0;
    float bannerScroll = 0.0f;
    float tickerScroll = 0.0f;
    int32_t headlineIndex = 0;
    float headlinePhase = 0.0f;

    void Step();
    bool HeadlineVisible() const { return headlinePhase > 0.05f && headlinePhase < 0.9f; }
};

class OverlayTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // Frame number `frame` (1 is the first processed frame) of a fresh instance. With
    // `fullWarmUp` every earlier frame is drawn at full size with the case's own intensity too.
    static Picture Render(const Settings& settings, int frame, bool fullWarmUp = false);

  private:
    struct Shared;
    static Shared* shared;
};

}  // namespace overlay_test
