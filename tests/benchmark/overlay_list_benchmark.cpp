// How long recording one frame's overlay into the draw list takes on one core: the effect at its
// defaults and with a megabyte in both texts, over the first 600 frames (every headline, the
// blink, a static burst, both scrolls moving). The counters say what the frame comes to: vertices
// and commands (one draw each) per frame.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_layout.h"

namespace {

constexpr int kFrames = 600;
constexpr size_t kMegabyte = 1u << 20;

std::string Pattern(size_t length) {
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(33 + (i * 7) % 94);
    return text;
}

void RecordFrames(benchmark::State& state, bool megabyteTexts) {
    ZanEBS effect;
    if (megabyteTexts) {
        const std::string text = Pattern(kMegabyte);
        effect.SetParamText(kParamAlertText, text.c_str());
        effect.SetParamText(kParamTickerText, text.c_str());
    }
    const AlertStyle& style =
        alertStyleTable[SelectAlertStyle(effect.GetParamFloat(kParamAlertStyle))];
    std::vector<OverlayInputs> frames;
    for (int f = 0; f < kFrames; ++f)
        frames.push_back(effect.OverlayInputsFor(style, effect.AdvanceClocks()));

    DrawList list;
    if (!list.Reserve(kOverlayVertexBound, kOverlayCommandBound)) {
        state.SkipWithError("cannot reserve the draw list");
        return;
    }
    size_t frame = 0;
    double vertices = 0, commands = 0;
    for (auto _ : state) {
        BuildOverlay(frames[frame], list);
        benchmark::DoNotOptimize(list.Vertices());
        vertices += list.VertexCount();
        commands += list.CommandCount();
        frame = (frame + 1) % frames.size();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["vertices"] = vertices / n;
    state.counters["commands"] = commands / n;
    state.counters["reserved"] = static_cast<double>(kOverlayVertexBound);
}

void Defaults(benchmark::State& state) {
    RecordFrames(state, false);
}
void MegabyteTexts(benchmark::State& state) {
    RecordFrames(state, true);
}

}  // namespace

BENCHMARK(Defaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(MegabyteTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
