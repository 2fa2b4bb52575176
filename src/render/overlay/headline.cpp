// The headline at the centre of the banner: the host's "Alert Text" or the cycling built-in
// headline, drawn twice for weight, with a smaller built-in line under it.
#include <cstring>

#include "render/overlay/overlay_layout.h"
#include "render/overlay/overlay_texts.h"

namespace {

// Shown only inside this part of each headline cycle, so one headline gives way to the next
// with a short gap.
constexpr float kShowFrom = 0.05f;
constexpr float kShowUntil = 0.9f;

constexpr float kCentreX = 0.5f;
constexpr float kMainY = 0.52f;
constexpr float kMainSize = kHeadlineSize;
constexpr float kMainAdvance = kHeadlineAdvance;
constexpr float kOverdrawOffset = 0.0010625f;
constexpr float kMainLineWidth = 2.5f;
constexpr float kSubY = 0.44f;
constexpr float kSubSize = 0.017f;
constexpr float kSubLineWidth = 1.0f;
constexpr uint32_t kSubLineStep = 3;  // the sub-line is the headline three entries on

uint32_t TableIndex(int32_t headlineIndex) {
    return static_cast<uint32_t>(headlineIndex) % kHeadlineTableSize;
}

TextRef BuiltIn(uint32_t index) {
    const char* text = headlineTable[index % kHeadlineTableSize];
    return TextRef{text, std::strlen(text)};
}

}  // namespace

TextRef HeadlineText(TextRef own, int32_t headlineIndex) {
    return own.length > 0 ? own : BuiltIn(TableIndex(headlineIndex));
}

void AddHeadline(const OverlayInputs& inputs, DrawList& list) {
    const float phase = inputs.headlinePhase;
    if (!(phase > kShowFrom && phase < kShowUntil)) return;
    const TextRef text = inputs.headline;

    list.SetLineWidth(kMainLineWidth);
    AddTextCentered(list, text, kCentreX, kMainY, kMainSize);

    // A second copy a fraction of a font pixel to the right gives the main line its weight.
    const float start = kCentreX - (static_cast<float>(text.length) * kMainAdvance) * 0.5f;
    auto position = [&](size_t k) {
        return static_cast<float>(k) * kMainAdvance + start + kOverdrawOffset;
    };
    // Only the glyphs whose cells reach into 0..1 can add anything.
    const size_t begin =
        FirstReached(text.length, [&](size_t k) { return position(k) + kMainSize >= 0.0f; });
    const size_t end = FirstReached(text.length, [&](size_t k) { return position(k) > 1.0f; });
    for (size_t k = begin; k < end; ++k)
        AddGlyph(list, static_cast<unsigned char>(text.data[k]), position(k), kMainY, kMainSize);

    list.SetLineWidth(kSubLineWidth);
    AddTextCentered(list, BuiltIn(TableIndex(inputs.headlineIndex) + kSubLineStep), kCentreX, kSubY,
                    kSubSize);
}
