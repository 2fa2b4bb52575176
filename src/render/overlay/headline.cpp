// The headline at the centre of the banner: the host's "Alert Text" or the cycling built-in
// headline, drawn twice for weight, with a smaller built-in line under it.
#include "plugin/zan_ebs.h"
#include "render/overlay/overlay_texts.h"

namespace {

// Shown only inside this part of each headline cycle, so one headline gives way to the next
// with a short gap.
constexpr float kShowFrom = 0.05f;
constexpr float kShowUntil = 0.9f;

constexpr float kCentreX = 0.5f;
constexpr float kMainY = 0.52f;
constexpr float kMainSize = 0.0425f;
constexpr float kMainAdvance = 0.036125f;
constexpr float kOverdrawOffset = 0.0010625f;
constexpr float kMainLineWidth = 2.5f;
constexpr float kSubY = 0.44f;
constexpr float kSubSize = 0.017f;
constexpr float kSubLineWidth = 1.0f;
constexpr uint32_t kSubLineStep = 3;  // the sub-line is the headline three entries on

static_assert(kHeadlineTableSize == kHeadlineCount, "one headline per clock index");

}  // namespace

void ZanEBS::DrawHeadline() {
    const uint32_t index = static_cast<uint32_t>(clock.headlineIndex) % kHeadlineTableSize;
    const bool ownText = !alertText.empty();
    const char* text = ownText ? alertText.c_str() : headlineTable[index];
    const size_t length = ownText ? alertText.size() : std::char_traits<char>::length(text);

    const float phase = clock.headlinePhase;
    if (!(phase > kShowFrom && phase < kShowUntil)) return;

    glLineWidth(kMainLineWidth);
    DrawTextCentered(text, kCentreX, kMainY, kMainSize);

    // A second copy a fraction of a font pixel to the right gives the main line its weight.
    const float start = kCentreX - (static_cast<float>(length) * kMainAdvance) * 0.5f;
    BeginBatch();
    for (size_t k = 0; k < length; ++k) {
        DrawGlyph(static_cast<unsigned char>(text[k]),
                  static_cast<float>(k) * kMainAdvance + start + kOverdrawOffset, kMainY,
                  kMainSize);
    }
    FlushBatch();

    glLineWidth(kSubLineWidth);
    DrawTextCentered(headlineTable[(index + kSubLineStep) % kHeadlineTableSize], kCentreX, kSubY,
                     kSubSize);
}
