// The specialised processing programs against the whole one: the same frames drawn by a test
// build that draws with the specialised programs wherever a frame meets one (on any renderer, as
// the shipped library does on llvmpipe) and by one that draws every frame with the whole
// program, into float targets, must agree bit for bit. A float target keeps what 8 bits round
// away (a pass-through instead of the return of the input, x * 0.7 + x * 0.3, shows there).
//
// The cases come from the tables: every parameter at each of its moves (ends and middle, a
// switch both ways, a text empty and changed) for every alert style, whose programs those frames
// take; each style on a padded input, which takes the filtered read; a seeded random sample of
// whole settings; and the thresholds where a program's conditions turn. Each case runs two seconds
// of effect time, across the strobe turning dark and bright, a static burst and glitches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "table_cases.h"

namespace {

using table_cases::Setting;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;
constexpr int kFrames = 120;  // two seconds: the strobe turns, the burst is at 41 to 45
constexpr int kRandomSettings = 16;
constexpr unsigned kSeed = 20270103;

struct Case {
    std::string name;
    std::vector<Setting> settings;  // over the defaults, the overlay hidden
    bool padded;                    // the picture in a larger texture: no texel reads
};

// ctest lists each case by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

Setting StyleSetting(int style) {
    return {kParamAlertStyle, static_cast<float>(style), ""};
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    for (int style = 0; style < kAlertStyleCount; ++style) {
        const std::string styleName = table_cases::Identifier(alertStyleTable[style].name);
        cases.push_back({styleName, {StyleSetting(style)}, false});
        cases.push_back({styleName + "_padded", {StyleSetting(style)}, true});
        cases.push_back({styleName + "_padded_intensity_0",
                         {StyleSetting(style), {kParamIntensity, 0.0f, ""}},
                         true});
        for (const ParamRow& row : kParams) {
            if (row.index == kParamAlertStyle) continue;
            for (const Setting& move : table_cases::MovesOf(row))
                cases.push_back({styleName + "_" + table_cases::NameOf(move),
                                 {StyleSetting(style), move},
                                 false});
        }
    }
    std::mt19937 random(kSeed);
    for (int r = 0; r < kRandomSettings; ++r)
        cases.push_back({"random_" + std::to_string(r), table_cases::RandomSettings(random),
                         random() % 2 == 0});
    // Where the programs' conditions turn: the stage thresholds, and values outside the ranges.
    const Case thresholds[] = {
        {"intensity_zero_glitch",
         {{kParamIntensity, 0.0f, ""}, {kParamGlitchAmount, 0.5f, ""}},
         false},
        {"intensity_tiny", {{kParamIntensity, 0.001f, ""}}, false},
        {"intensity_just_on", {{kParamIntensity, 0.0011f, ""}}, false},
        {"intensity_negative", {{kParamIntensity, -0.5f, ""}}, false},
        {"glitch_threshold", {{kParamGlitchAmount, 0.001f, ""}}, false},
        {"glitch_just_on", {{kParamGlitchAmount, 0.0011f, ""}}, false},
    };
    for (int style = 0; style < kAlertStyleCount; ++style) {
        for (Case c : thresholds) {
            c.name = table_cases::Identifier(alertStyleTable[style].name) + "_" + c.name;
            c.settings.push_back(StyleSetting(style));
            cases.push_back(c);
        }
    }
    return cases;
}

// Bit patterns, so that a NaN or a signed zero compares too.
std::vector<uint32_t> Bits(const std::vector<float>& floats) {
    std::vector<uint32_t> bits(floats.size());
    std::memcpy(bits.data(), floats.data(), floats.size() * sizeof(float));
    return bits;
}

class ProgramEquivalence : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.Create()) << context.Error();
        for (int k = 0; k < 2; ++k)
            ASSERT_TRUE(libraries[k].Load(table_cases::PathOf(table_cases::kLibraries[k])))
                << libraries[k].Error();
    }

    // An instance at the case's settings with the overlay hidden, so the frame is the pass alone
    // unless the case shows a block.
    static std::unique_ptr<ffhost::Instance> Make(const ffhost::PluginLibrary& plugin,
                                                  const Case& c) {
        auto instance = std::make_unique<ffhost::Instance>(plugin);
        EXPECT_FALSE(instance->Instantiate(kWidth, kHeight).answer.Failed());
        for (uint32_t i = kFirstShowSwitch; i <= kLastShowSwitch; ++i)
            plugin.SetParameterFloat(instance->Handle(), i, 0.0f);
        for (const Setting& s : c.settings)
            EXPECT_TRUE(table_cases::Apply(plugin, instance->Handle(), s));
        return instance;
    }

    ffhost::GLContext context;  // first, so it goes last
    ffhost::PluginLibrary libraries[2];
};

TEST_P(ProgramEquivalence, EveryFrameEqualsTheWholeProgramsBitForBit) {
    const Case& c = GetParam();
    std::vector<uint8_t> picture(size_t{kWidth} * kHeight * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>((i * 37 + i / 640 * 11) & 0xFF);
    ffhost::InputTexture input;
    ASSERT_TRUE(c.padded ? input.Create(kWidth, kHeight, 256, 128) : input.Create(kWidth, kHeight));
    input.Upload(picture.data());
    ffhost::RenderTarget outputs[2];
    std::unique_ptr<ffhost::Instance> instances[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(outputs[k].CreateFloat(kWidth, kHeight));
        instances[k] = Make(libraries[k], c);
    }
    for (int frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        std::vector<uint32_t> frames[2];
        for (int k = 0; k < 2; ++k) {
            const ffhost::CheckedAnswer drawn = instances[k]->ProcessFrame(input, outputs[k]);
            ASSERT_EQ(drawn.answer.Low(), ffgl::kSuccess);
            EXPECT_TRUE(drawn.violations.empty()) << ::testing::PrintToString(drawn.violations);
            frames[k] = Bits(outputs[k].ReadFloatsBottomUp());
        }
        ASSERT_EQ(frames[0].size(), frames[1].size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < frames[0].size(); ++i)
            if (frames[0][i] != frames[1][i] && differing++ == 0) first = i;
        ASSERT_EQ(differing, 0u) << "first at float " << first;
    }
    for (auto& instance : instances)
        instance->Deinstantiate();
}

INSTANTIATE_TEST_SUITE_P(Settings, ProgramEquivalence, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

}  // namespace
