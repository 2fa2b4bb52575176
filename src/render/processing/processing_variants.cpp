#include "render/processing/processing_variants.h"

#include <cmath>
#include <cstring>

#include "render/processing/processing_shader.h"

namespace {

// The strobe is dark where the driver's sin is at most 0. The CPU's sin and a GPU's differ, by
// the rounding of the argument (formed in 32-bit floats, perhaps fused) and by the range
// reduction of a large one; the margin covers 16 ulps of the argument's terms, and more.
constexpr double kDarkMargin = 1e-3;
constexpr double kDarkMarginPerArgument = 1.0 / (1 << 20);
// Beyond this a float sum or product may overflow: the strobe's weight is then not known.
constexpr double kLargestFiniteArgument = 1e30;

bool Finite3(const float c[3]) {
    return std::isfinite(c[0]) && std::isfinite(c[1]) && std::isfinite(c[2]);
}

// The strobe's flash = pow(max(sin(argument), 0), 4): whether it is finite, and whether it is
// certainly 0 on any driver.
struct Flash {
    bool finite = false;
    bool dark = false;
};

Flash FlashOf(const ProcessingInputs& in) {
    Flash flash;
    const double frequency =
        static_cast<double>(in.alertFlashRate) * static_cast<double>(kFlashRateScale) + 1.0;
    const double phaseTerm = static_cast<double>(in.flashPhase) * frequency;
    const double timeTerm = static_cast<double>(in.time) * static_cast<double>(kFlashTimeRate);
    const double reach = std::fabs(phaseTerm) + std::fabs(timeTerm);
    if (!std::isfinite(reach) || reach > kLargestFiniteArgument) return flash;
    flash.finite = true;
    const double margin = kDarkMargin + reach * kDarkMarginPerArgument;
    flash.dark = std::sin(phaseTerm + timeTerm) < -margin;
    return flash;
}

}  // namespace

bool SpecialisedProgramsPay(const char* renderer) {
    if (!renderer || std::strstr(renderer, "zink")) return false;
    return std::strstr(renderer, "llvmpipe") != nullptr ||
           std::strstr(renderer, "softpipe") != nullptr;
}

unsigned FrameFacts(const ProcessingInputs& in) {
    unsigned facts = 0;
    if (in.glitchAmount > kStageThreshold) facts |= kGlitchStage;

    // Each AlertLevel-weighted stage adds nothing where its own test fails or its weight is an
    // exact 0 times a finite value; anything else keeps it.
    const bool levelIsZero = in.alertLevel == 0.0f;
    const bool strobeRuns = in.alertFlashRate > kStageThreshold;
    const Flash flash = strobeRuns ? FlashOf(in) : Flash{};
    const bool strobeMixesFinite = flash.finite && Finite3(in.alertColor);
    const bool strobeAddsNothing =
        !strobeRuns || (strobeMixesFinite && (levelIsZero || flash.dark));
    if (!strobeAddsNothing) facts |= kStrobeStage;

    const bool barsRun = in.showColorBars > kColorBarsThreshold;
    const bool barsAddNothing = !barsRun || (levelIsZero && std::isfinite(in.showColorBars));
    if (!barsAddNothing) facts |= kBarsStage;
    const bool staticAddsNothing = !(in.staticAmount + in.staticBurst > kStageThreshold);
    // Stripes, weighted by AlertLevel alone, and the interlace add nothing at level 0.
    if (!levelIsZero || !barsAddNothing || !staticAddsNothing || !strobeAddsNothing)
        facts |= kAlertStages;

    if (barsRun) facts |= kBarsTestPasses;
    facts |= PaletteFact(BarPaletteFor(in.colorBarStyle));
    if (strobeRuns) facts |= kStrobeTestPasses;
    if (in.warnStripes > kStageThreshold) facts |= kStripesTestPasses;

    if (in.pictureFillsOutput && in.maxUV[0] == 1.0f && in.maxUV[1] == 1.0f) facts |= kTexelFetch;
    return facts;
}

std::string ProgramSwitches(const ProcessingVariant& variant) {
    struct Define {
        ProcessingSwitch bit;
        const char* name;
    };
    static constexpr Define kDefines[] = {
        {kNoGlitch, "NO_GLITCH"}, {kAlertOff, "ALERT_OFF"},           {kNoStrobe, "NO_STROBE"},
        {kStrobeOn, "STROBE_ON"}, {kNoStripes, "NO_STRIPES"},         {kStripesOn, "STRIPES_ON"},
        {kNoBars, "NO_BARS"},     {kTexelFetchSwitch, "TEXEL_FETCH"},
    };
    std::string text;
    for (const Define& d : kDefines)
        if (variant.switches & d.bit) text += std::string("#define ") + d.name + "\n";
    if (variant.switches & kOnePalette)
        text += "#define BAR_PALETTE " + BarPaletteArray(variant.palette) + "\n";
    return text;
}

bool VariantMeets(const ProcessingVariant& variant, unsigned facts) {
    return (facts & variant.requires) == variant.requires && (facts & variant.excludes) == 0;
}

int VariantFor(unsigned facts) {
    for (int v = 0; v < kProcessingVariantCount; ++v)
        if (VariantMeets(kProcessingVariants[v], facts)) return v;
    return kProcessingVariantCount - 1;
}
