#include "frame_cases.h"

#include <cstdio>

namespace wincheck {

namespace {

// Parameter indices as the host sees them.
constexpr uint32_t kAlertStyle = 0;
constexpr uint32_t kGlitchAmount = 1;
constexpr uint32_t kFlashSpeed = 2;
constexpr uint32_t kSpeed = 3;
constexpr uint32_t kIntensity = 4;
constexpr uint32_t kShowBanner = 5;
constexpr uint32_t kShowTicker = 6;
constexpr uint32_t kShowSeal = 7;
constexpr uint32_t kShowLabels = 8;
constexpr uint32_t kShowBorder = 9;
constexpr uint32_t kHueShift = 10;
constexpr uint32_t kAlertText = 11;
constexpr uint32_t kTickerText = 12;

}  // namespace

const std::vector<FrameCase>& FrameCases() {
    // Static bursts run on frames 41 to 45 of every 40 (41-45, 81-85, ...); the glitch bands
    // come from a hash whenever Glitch Amount is on.
    constexpr Noise kNone = Noise::None;
    constexpr Noise kSteady = Noise::Steady;
    constexpr Noise kHeavy = Noise::Heavy;
    static const std::vector<FrameCase> cases = {
        {"passthrough", 0.0f, {}, {}, {{1, kNone}, {42, kNone}}},
        {"glitch_on_input", 0.0f, {{kGlitchAmount, 1.0f}}, {}, {{3, kHeavy}, {17, kHeavy}}},
        {"defaults",
         0.7f,
         {},
         {},
         {{1, kSteady}, {30, kSteady}, {42, kHeavy}, {60, kSteady}, {120, kSteady}}},
        {"classic_fast",
         1.0f,
         {{kAlertStyle, 0.0f}, {kSpeed, 1.0f}, {kFlashSpeed, 1.0f}},
         {},
         {{1, kSteady}, {50, kSteady}, {100, kSteady}}},
        {"failsafe_hue_glitch",
         0.8f,
         {{kAlertStyle, 2.0f}, {kGlitchAmount, 0.6f}, {kHueShift, 0.25f}},
         {},
         {{10, kHeavy}, {43, kHeavy}, {90, kHeavy}}},
        {"own_texts",
         1.0f,
         {},
         {{kAlertText, "WINDOWS BUILD"}, {kTickerText, "ZANEBS.DLL UNDER WINE"}},
         {{5, kSteady}, {200, kSteady}}},
        {"blocks_off",
         1.0f,
         {{kShowBanner, 0.0f},
          {kShowTicker, 0.0f},
          {kShowSeal, 0.0f},
          {kShowLabels, 0.0f},
          {kShowBorder, 0.0f}},
         {},
         {{2, kSteady}, {37, kSteady}}},
    };
    return cases;
}

const std::vector<uint8_t>& InputPicture() {
    static const std::vector<uint8_t> picture = [] {
        std::vector<uint8_t> rgba(size_t{kFrameWidth} * kFrameHeight * 4);
        for (uint32_t y = 0; y < kFrameHeight; ++y) {
            for (uint32_t x = 0; x < kFrameWidth; ++x) {
                uint8_t* p = &rgba[(size_t{y} * kFrameWidth + x) * 4];
                p[0] = static_cast<uint8_t>(x * 255 / (kFrameWidth - 1));
                p[1] = static_cast<uint8_t>(y * 255 / (kFrameHeight - 1));
                p[2] = ((x / 16 + y / 16) % 2) != 0 ? 220 : 30;
                p[3] = 255;
            }
        }
        return rgba;
    }();
    return picture;
}

RenderedCase RenderCase(const ffhost::PluginLibrary& plugin, const FrameCase& frameCase) {
    RenderedCase result;
    ffhost::InputTexture input;
    ffhost::RenderTarget output;
    if (!input.Create(kFrameWidth, kFrameHeight, kTextureWidth, kTextureHeight) ||
        !output.Create(kFrameWidth, kFrameHeight)) {
        result.error = "could not create the input texture or the render target";
        return result;
    }
    input.Upload(InputPicture().data());

    auto note = [&result](const std::string& call, const std::vector<std::string>& found) {
        for (const std::string& line : found)
            result.violations.push_back(call + ": " + line);
    };
    ffhost::Instance instance(plugin);
    ffhost::CheckedAnswer made = instance.Instantiate(kFrameWidth, kFrameHeight);
    note("instantiate", made.violations);
    if (!instance.IsLive()) {
        result.error = "instantiation failed";
        return result;
    }
    if (plugin.SetParameterFloat(instance.Handle(), kIntensity, frameCase.intensity).Failed())
        result.error = "Intensity refused its value";
    for (const FloatSetting& setting : frameCase.floats) {
        if (plugin.SetParameterFloat(instance.Handle(), setting.index, setting.value).Failed())
            result.error = "parameter " + std::to_string(setting.index) + " refused its value";
    }
    for (const TextSetting& setting : frameCase.texts) {
        if (plugin.SetParameterText(instance.Handle(), setting.index, setting.text).Failed())
            result.error = "parameter " + std::to_string(setting.index) + " refused its text";
    }
    const uint32_t last = frameCase.frames.empty() ? 0 : frameCase.frames.back().number;
    size_t kept = 0;
    for (uint32_t frame = 1; frame <= last; ++frame) {
        ffhost::CheckedAnswer drawn = instance.ProcessFrame(input, output);
        note("frame " + std::to_string(frame), drawn.violations);
        if (drawn.answer.Failed()) {
            result.error = "frame " + std::to_string(frame) + " failed";
            break;
        }
        if (kept < frameCase.frames.size() && frameCase.frames[kept].number == frame) {
            result.frames.push_back(output.ReadPixels());
            ++kept;
        }
    }
    note("deinstantiate", instance.Deinstantiate().violations);
    return result;
}

std::string FrameFileName(const FrameCase& frameCase, uint32_t frame) {
    char number[16];
    std::snprintf(number, sizeof number, "_%04u.rgba", static_cast<unsigned>(frame));
    return std::string(frameCase.name) + number;
}

}  // namespace wincheck
