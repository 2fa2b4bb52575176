/*
 * Renders one numbered frame of the plug-in for a given set of parameters and compares the
 * resulting pictures pixel by pixel. Each render runs a new plug-in instance from its first frame
 * up to the wanted one, so renders share no instance state, while the GL context, the loaded
 * plug-in and the textures are created once per suite. Tests take pictures that differ in one
 * setting and count the changed pixels by area, with rows counted from the bottom. A separate
 * replica of the animation clock steps the scroll positions and the headline without drawing.
 */
#include "overlay_harness.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace overlay_test {

namespace {

constexpr uint32_t kWarmUpSize = 8;  // the frames before the one under test are drawn tiny
constexpr float kClockStep = 0.016666668f;

void SetFloat(const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance, uint32_t index,
              float value) {
    EXPECT_TRUE(plugin.SetParameterFloat(instance, index, value).Succeeded()) << index;
}

// The intensity is passed separately and s.intensity is not read here, so that warm-up frames can
// run at zero with every other parameter already in place.
void Apply(const ffhost::PluginLibrary& plugin, ffgl::FFInstanceID instance, const Settings& s,
           float intensity) {
    SetFloat(plugin, instance, kParamAlertStyle, s.alertStyle);
    SetFloat(plugin, instance, kParamGlitchAmount, s.glitchAmount);
    SetFloat(plugin, instance, kParamFlashSpeed, s.flashSpeed);
    SetFloat(plugin, instance, kParamSpeed, s.speed);
    SetFloat(plugin, instance, kParamIntensity, intensity);
    SetFloat(plugin, instance, kParamShowBanner, s.showBanner);
    SetFloat(plugin, instance, kParamShowTicker, s.showTicker);
    SetFloat(plugin, instance, kParamShowSeal, s.showSeal);
    SetFloat(plugin, instance, kParamShowLabels, s.showLabels);
    SetFloat(plugin, instance, kParamShowBorder, s.showBorder);
    SetFloat(plugin, instance, kParamHueShift, s.hueShift);
    EXPECT_TRUE(
        plugin.SetParameterText(instance, kParamAlertText, s.alertText.c_str()).Succeeded());
    EXPECT_TRUE(
        plugin.SetParameterText(instance, kParamTickerText, s.tickerText.c_str()).Succeeded());
}

// Frame 0 marks what instantiation reported and -1 what deinstantiation reported; drawn frames
// count from 1.
void Collect(const ffhost::CheckedAnswer& answer, int frame, std::vector<std::string>* into) {
    for (const std::string& line : answer.violations)
        into->push_back("frame " + std::to_string(frame) + ": " + line);
}

}  // namespace

// The position in this array is the parameter's index, so the order has to follow ParamIndex. An
// index past the end, as for a parameter with no float field here, changes nothing.
Settings& Settings::Set(ParamIndex index, float value) {
    float* fields[] = {&alertStyle, &glitchAmount, &flashSpeed, &speed,
                       &intensity,  &showBanner,   &showTicker, &showSeal,
                       &showLabels, &showBorder,   &hueShift};
    if (index < sizeof fields / sizeof fields[0]) *fields[index] = value;
    return *this;
}

// Rows in rgba run from the top, so row 0 from the bottom is read at kHeight - 1. Clamping lets a
// search around a point near the edge run past the frame; it then sees the edge pixel again.
Rgb Picture::Pixel(int column, int rowFromBottom) const {
    column = std::clamp(column, 0, static_cast<int>(kWidth) - 1);
    rowFromBottom = std::clamp(rowFromBottom, 0, static_cast<int>(kHeight) - 1);
    const size_t row = kHeight - 1 - static_cast<size_t>(rowFromBottom);
    const uint8_t* p = &rgba[(row * kWidth + static_cast<size_t>(column)) * 4];
    return Rgb{p[0], p[1], p[2]};
}

// A coordinate of 1.0 gives column kWidth, which Pixel clamps to the last one.
Rgb Picture::At(float x, float y) const {
    return Pixel(static_cast<int>(std::floor(x * kWidth)),
                 static_cast<int>(std::floor(y * kHeight)));
}

float CentreX(int column) {
    return (static_cast<float>(column) + 0.5f) / kWidth;
}
float CentreY(int rowFromBottom) {
    return (static_cast<float>(rowFromBottom) + 0.5f) / kHeight;
}

// A pixel belongs to the area if its centre does, borders included: an area from 0 to 0.5 /
// kHeight holds the bottom row alone, as the next centre lies at 1.5 / kHeight.
bool Area::Holds(int column, int rowFromBottom) const {
    const float x = CentreX(column);
    const float y = CentreY(rowFromBottom);
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// The largest difference of the three colour channels; alpha is ignored.
int PixelDifference(const Picture& a, const Picture& b, int column, int rowFromBottom) {
    const Rgb p = a.Pixel(column, rowFromBottom);
    const Rgb q = b.Pixel(column, rowFromBottom);
    return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
}

int CountChanged(const Picture& a, const Picture& b, const Area& area, int threshold) {
    int count = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kWidth); ++x) {
            if (area.Holds(x, y) && PixelDifference(a, b, x, y) > threshold) ++count;
        }
    }
    return count;
}

// Areas may overlap; a pixel counts only if none of them holds it, and an empty list means the
// whole frame.
int CountChangedOutside(const Picture& a, const Picture& b, const std::vector<Area>& allowed) {
    int count = 0;
    for (int y = 0; y < static_cast<int>(kHeight); ++y) {
        for (int x = 0; x < static_cast<int>(kWidth); ++x) {
            const bool inside = std::any_of(allowed.begin(), allowed.end(),
                                            [&](const Area& area) { return area.Holds(x, y); });
            if (!inside && PixelDifference(a, b, x, y) > 0) ++count;
        }
    }
    return count;
}

// Takes under in 0 to 255 but colour and alpha in 0 to 1, and leaves the result unrounded: 100
// under white at alpha 0.9 gives 10 + 229.5 = 239.5.
float Blend(int under, float colour, float alpha) {
    return static_cast<float>(under) * (1.0f - alpha) + colour * 255.0f * alpha;
}

// Advances by one frame of a sixtieth of a second. At speed 0.3 the headline phase grows by 1.2 /
// 60 = 0.02, so a headline lasts about 50 steps.
void ClockReplica::Step() {
    ++frame;
    float rate = speed * 0.4f;
    rate = rate + rate;
    bannerScroll = bannerScroll + (rate + 0.02f) * kClockStep;
    // Subtracting the period instead of resetting to zero keeps the overshoot, so the scroll does
    // not drift at the wrap.
    if (bannerScroll > 4.0f) bannerScroll -= 4.0f;
    tickerScroll = tickerScroll + (rate + 0.01f) * kClockStep;
    if (tickerScroll > 8.0f) tickerScroll -= 8.0f;
    headlinePhase = headlinePhase + (speed * 3.0f + 0.3f) * kClockStep;
    if (headlinePhase > 1.0f) {
        headlinePhase -= 1.0f;
        headlineIndex = (headlineIndex + 1) % 8;
    }
}

struct OverlayTest::Shared {
    ffhost::GLContext context;  // first, so it is destroyed last
    ffhost::PluginLibrary plugin;
    ffhost::InputTexture input;
    ffhost::InputTexture warmUpInput;
    ffhost::RenderTarget target;
    ffhost::RenderTarget warmUpTarget;
    std::string error;
};

OverlayTest::Shared* OverlayTest::shared = nullptr;

void OverlayTest::SetUpTestSuite() {
    // The pointer belongs to the base fixture, so suites derived from it use the same one;
    // teardown clears it and the next suite builds its own.
    if (shared) return;
    shared = new Shared();
    Shared& s = *shared;
    if (!s.context.Create()) {
        // The reason is stored rather than asserted here, so that SetUp can fail each test with
        // it.
        s.error = "no GL context: " + s.context.Error();
        return;
    }
    if (!s.plugin.Load(ZANEBS_PLUGIN_PATH)) {
        s.error = "cannot load the plug-in: " + s.plugin.Error();
        return;
    }
    const ffhost::Rgba8 grey{kInputGrey, kInputGrey, kInputGrey, 255};
    if (!s.input.Create(kWidth, kHeight) || !s.warmUpInput.Create(kWarmUpSize, kWarmUpSize) ||
        !s.target.Create(kWidth, kHeight) || !s.warmUpTarget.Create(kWarmUpSize, kWarmUpSize)) {
        s.error = "cannot create the host's textures";
        return;
    }
    s.input.Fill(grey);
    s.warmUpInput.Fill(grey);
}

void OverlayTest::TearDownTestSuite() {
    delete shared;
    shared = nullptr;
}

void OverlayTest::SetUp() {
    ASSERT_TRUE(shared && shared->error.empty()) << shared->error;
}

// With frame 10, nine warm-up frames advance the instance's clock and the tenth is the one read
// back. A full warm-up draws those frames at full size and real intensity, for checks on what each
// of them does.
Picture OverlayTest::Render(const Settings& settings, int frame, bool fullWarmUp) {
    Shared& s = *shared;
    Picture picture;
    ffhost::Instance instance(s.plugin);
    const ffhost::CheckedAnswer made = instance.Instantiate(kWidth, kHeight);
    EXPECT_FALSE(made.answer.Failed());
    // EXPECT_FALSE does not leave the function, so this return does; the picture then has no
    // pixels.
    if (made.answer.Failed()) return picture;
    Collect(made, 0, &picture.violations);

    Apply(s.plugin, instance.Handle(), settings, fullWarmUp ? settings.intensity : 0.0f);
    for (int f = 1; f < frame; ++f) {
        const ffhost::CheckedAnswer step =
            fullWarmUp ? instance.ProcessFrame(s.input, s.target)
                       : instance.ProcessFrame(s.warmUpInput, s.warmUpTarget);
        EXPECT_EQ(step.answer.Low(), ffgl::kSuccess);
        Collect(step, f, &picture.violations);
    }
    // Has to precede the last frame, since a short warm-up ran at intensity zero.
    SetFloat(s.plugin, instance.Handle(), kParamIntensity, settings.intensity);
    // The target is shared between renders; clearing it to transparent keeps an earlier picture
    // from showing through, and a pixel left undrawn has alpha 0.
    s.target.Clear(ffhost::Rgba8{0, 0, 0, 0});
    const ffhost::CheckedAnswer last = instance.ProcessFrame(s.input, s.target);
    picture.answer = last.answer.Low();
    Collect(last, frame, &picture.violations);
    picture.rgba = s.target.ReadPixels();

    Collect(instance.Deinstantiate(), -1, &picture.violations);
    return picture;
}

}  // namespace overlay_test
