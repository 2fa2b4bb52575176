/*
 * Supplies the shared half of the picture comparison: a fixed table of cases, one generated input
 * picture and the routine that renders a case to pixels. The reference writer and the Windows
 * tests both walk the table, pass each case to RenderCase and use FrameFileName to agree on where
 * each kept frame lies on disk. Table and picture are built on first use and then shared
 * read-only, while each render creates its own textures and plug-in instance, so no case inherits
 * another's frame count.
 */
#include "frame_cases.h"
#include "plugin/parameter_layout.h"

#include <cstdio>

namespace wincheck {

namespace {}  // namespace

const std::vector<FrameCase>& FrameCases() {
    // Static bursts run on frames 41 to 45 of every 40 (41-45, 81-85, ...); the glitch bands
    // come from a hash whenever Glitch Amount is on.
    constexpr Noise kNone = Noise::None;
    constexpr Noise kSteady = Noise::Steady;
    constexpr Noise kHeavy = Noise::Heavy;
    // The Noise tag follows from the settings and the frame number together: passthrough keeps
    // frame 42, inside a burst, yet is None because Intensity 0 scales the static away, while
    // defaults at 0.7 makes the same frame Heavy. Retag a frame when changing its number,
    // intensity or glitch amount, since the tag selects the tolerances.
    static const std::vector<FrameCase> cases = {
        {"passthrough", 0.0f, {}, {}, {{1, kNone}, {42, kNone}}},
        {"glitch_on_input", 0.0f, {{kParamGlitchAmount, 1.0f}}, {}, {{3, kHeavy}, {17, kHeavy}}},
        {"defaults",
         0.7f,
         {},
         {},
         {{1, kSteady}, {30, kSteady}, {42, kHeavy}, {60, kSteady}, {120, kSteady}}},
        {"classic_fast",
         1.0f,
         {{kParamAlertStyle, 0.0f}, {kParamSpeed, 1.0f}, {kParamFlashSpeed, 1.0f}},
         {},
         {{1, kSteady}, {50, kSteady}, {100, kSteady}}},
        {"failsafe_hue_glitch",
         0.8f,
         {{kParamAlertStyle, 2.0f}, {kParamGlitchAmount, 0.6f}, {kParamHueShift, 0.25f}},
         {},
         {{10, kHeavy}, {43, kHeavy}, {90, kHeavy}}},
        {"own_texts",
         1.0f,
         {},
         {{kParamAlertText, "WINDOWS BUILD"}, {kParamTickerText, "ZANEBS.DLL UNDER WINE"}},
         {{5, kSteady}, {200, kSteady}}},
        {"blocks_off",
         1.0f,
         {{kParamShowBanner, 0.0f},
          {kParamShowTicker, 0.0f},
          {kParamShowSeal, 0.0f},
          {kParamShowLabels, 0.0f},
          {kParamShowBorder, 0.0f}},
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
                // Blue is a checkerboard of 16-pixel squares: (16, 0) gives 1 + 0, odd, so 220;
                // (16, 16) gives 1 + 1, even, so 30.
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
    // Intensity goes first, from its own field, because the tests also derive the steady tolerance
    // from that field; an Intensity entry in floats would leave the two out of step.
    if (plugin.SetParameterFloat(instance.Handle(), kParamIntensity, frameCase.intensity).Failed())
        result.error = "Intensity refused its value";
    // A refused value sets error but rendering goes on, so callers must check error before using
    // the frames.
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
    // Frames that are not kept are still processed, because the picture depends on how many came
    // before: defaults draws 120 to keep 5.
    for (uint32_t frame = 1; frame <= last; ++frame) {
        ffhost::CheckedAnswer drawn = instance.ProcessFrame(input, output);
        note("frame " + std::to_string(frame), drawn.violations);
        if (drawn.answer.Failed()) {
            result.error = "frame " + std::to_string(frame) + " failed";
            break;
        }
        // Only the next wanted number is compared, so the list must ascend without duplicates;
        // with {42, 42} the second entry would never match and frames would come out short.
        if (kept < frameCase.frames.size() && frameCase.frames[kept].number == frame) {
            result.frames.push_back(output.ReadPixels());
            ++kept;
        }
    }
    note("deinstantiate", instance.Deinstantiate().violations);
    return result;
}

// Zero padding is a minimum width, and the buffer holds numbers of up to nine digits. Case names
// must be unique, or one case's files would overwrite another's.
std::string FrameFileName(const FrameCase& frameCase, uint32_t frame) {
    char number[16];
    std::snprintf(number, sizeof number, "_%04u.rgba", static_cast<unsigned>(frame));
    return std::string(frameCase.name) + number;
}

}  // namespace wincheck
