// Every parameter reaches the picture: moved from the defaults to each of its moves (a switch
// both ways, each option element, a slider's ends and middle, a text changed), it changes at
// least one of the frames of two seconds of effect time. So a parameter registered in the layout
// that the frame never reads, or reads only in some programs, fails here.
//
// The moves are made at the defaults of each alert style, whose frames the programs made for
// that style draw, and at Intensity 0, whose frames the programs without the alert draw; each in
// the whole program and in the specialised ones, on every renderer. The layout records where a
// move cannot show (ParamUnseen): at Intensity 0 for all that the alert draws, and the far end
// of a whole turn.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "table_cases.h"

namespace {

using table_cases::Setting;

// The smallest size where every block shows: at 160 x 90 the captions' and the ticker's glyph
// runs fall between pixel centres, and a changed text or caption leaves the frame as it was.
constexpr uint32_t kWidth = 240;
constexpr uint32_t kHeight = 135;
constexpr int kFrames = 120;     // two seconds of effect time
constexpr int kSampleEvery = 4;  // the frames compared

// Where the moves start: the defaults at one style, or at Intensity 0.
struct Start {
    std::string name;
    std::vector<Setting> settings;
    bool intensityZero;
};

std::vector<Start> Starts() {
    std::vector<Start> starts;
    for (int style = 0; style < kAlertStyleCount; ++style)
        starts.push_back({table_cases::Identifier(alertStyleTable[style].name),
                          {{kParamAlertStyle, static_cast<float>(style), ""}},
                          false});
    starts.push_back({"Intensity_0", {{kParamIntensity, 0.0f, ""}}, true});
    return starts;
}

// The value a start gives the parameter: its own setting, else the default.
Setting StartValue(const Start& start, const ParamRow& row) {
    for (const Setting& s : start.settings)
        if (s.index == row.index) return s;
    return {row.index, row.defaultValue, ""};
}

bool SameValue(const Setting& a, const Setting& b) {
    return table_cases::IsText(kParams[a.index]) ? a.text == b.text : a.value == b.value;
}

bool AtAnEnd(const ParamRow& row, const Setting& s) {
    return s.value == row.rangeMin || s.value == row.rangeMax;
}

// True where the layout says the move cannot show from this start.
bool Unseen(const ParamRow& row, const Start& start, const Setting& move) {
    if (start.intensityZero && (row.unseen & kUnseenAtIntensityZero)) return true;
    return (row.unseen & kEndsDrawAlike) && AtAnEnd(row, move) &&
           AtAnEnd(row, StartValue(start, row));
}

class ParameterReach : public ::testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.Create()) << context.Error();
        std::vector<uint8_t> picture(size_t{kWidth} * kHeight * 4);
        for (size_t i = 0; i < picture.size(); ++i)
            picture[i] = static_cast<uint8_t>((i * 37 + i / 640 * 11) & 0xFF);
        ASSERT_TRUE(input.Create(kWidth, kHeight));
        input.Upload(picture.data());
        ASSERT_TRUE(output.Create(kWidth, kHeight));
    }

    // The sampled frames of a fresh instance at `settings` over the defaults.
    std::vector<std::vector<uint8_t>> Frames(const ffhost::PluginLibrary& plugin,
                                             const std::vector<Setting>& settings) {
        ffhost::Instance instance(plugin);
        std::vector<std::vector<uint8_t>> frames;
        EXPECT_FALSE(instance.Instantiate(kWidth, kHeight).answer.Failed());
        for (const Setting& s : settings)
            EXPECT_TRUE(table_cases::Apply(plugin, instance.Handle(), s));
        for (int frame = 1; frame <= kFrames; ++frame) {
            const ffhost::CheckedAnswer drawn = instance.ProcessFrame(input, output);
            EXPECT_EQ(drawn.answer.Low(), ffgl::kSuccess);
            if (frame % kSampleEvery == 0) frames.push_back(output.ReadPixels());
        }
        instance.Deinstantiate();
        return frames;
    }

    ffhost::GLContext context;  // first, so it goes last
    ffhost::InputTexture input;
    ffhost::RenderTarget output;
};

TEST_P(ParameterReach, EveryMoveChangesAFrameInEveryProgram) {
    const ParamRow& row = kParams[GetParam()];
    int checked = 0;
    for (const table_cases::Library& library : table_cases::kLibraries) {
        ffhost::PluginLibrary plugin;
        ASSERT_TRUE(plugin.Load(table_cases::PathOf(library))) << plugin.Error();
        for (const Start& start : Starts()) {
            std::vector<std::vector<uint8_t>> before;
            for (const Setting& move : table_cases::MovesOf(row)) {
                if (SameValue(move, StartValue(start, row)) || Unseen(row, start, move)) continue;
                SCOPED_TRACE(std::string(library.name) + " programs, from " + start.name + " to " +
                             table_cases::NameOf(move));
                if (before.empty()) before = Frames(plugin, start.settings);
                std::vector<Setting> moved = start.settings;
                moved.push_back(move);
                const bool changed = Frames(plugin, moved) != before;
                EXPECT_TRUE(changed) << "no sampled frame changed";
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 0) << "no move of " << row.name << " was looked at";
}

INSTANTIATE_TEST_SUITE_P(Layout, ParameterReach, ::testing::Range(0u, uint32_t{kParamCount}),
                         [](const ::testing::TestParamInfo<uint32_t>& info) {
                             return table_cases::Identifier(kParams[info.param].name);
                         });

}  // namespace
