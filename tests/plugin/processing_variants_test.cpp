// The specialised processing programs against the whole one: the same frames drawn by the
// shipped library and by a test-only build that draws every frame with the whole program, into
// float targets, must agree bit for bit. A float target keeps what 8 bits round away (a pass-
// through instead of the return of the input, x * 0.7 + x * 0.3, shows there), and the frames run
// across the strobe turning dark and bright, a static burst, and glitches on and off, for every
// alert style.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "animation/alert_style.h"
#include "plugin/parameter_layout.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;
constexpr int kFrames = 48;  // the strobe turns at least twice, the burst is at 41 to 45

struct Setting {
    uint32_t index;
    float value;
};
struct Case {
    std::string name;
    std::vector<Setting> settings;
    bool padded;  // the picture in a larger texture: no texel reads
};

// ctest lists each case by its name, not by its bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A style's "Alert Style" element value is its row.
std::vector<Case> AllCases() {
    std::vector<Case> cases = {
        {"defaults", {}, false},
        {"intensity_zero", {{kParamIntensity, 0.0f}}, false},
        {"intensity_zero_padded", {{kParamIntensity, 0.0f}}, true},
        {"intensity_zero_glitch", {{kParamIntensity, 0.0f}, {kParamGlitchAmount, 0.5f}}, false},
        {"intensity_tiny", {{kParamIntensity, 0.001f}}, false},
        {"intensity_negative", {{kParamIntensity, -0.5f}}, false},
        {"glitch_threshold", {{kParamGlitchAmount, 0.001f}}, false},
        {"glitch_just_on", {{kParamGlitchAmount, 0.0011f}}, false},
        {"strobe_off", {{kParamFlashSpeed, 0.0f}}, false},
        {"padded", {}, true},
    };
    // Every style, so that each program made for a style is held to the whole program's frames.
    // The stripes' test fails at level 0.001 and passes just above it.
    const Case perStyle[] = {
        {"", {}, false},
        {"_strobe_off", {{kParamFlashSpeed, 0.0f}}, false},
        {"_strobe_fast", {{kParamFlashSpeed, 1.0f}}, false},
        {"_intensity_tiny", {{kParamIntensity, 0.001f}}, false},
        {"_intensity_just_on", {{kParamIntensity, 0.0011f}}, false},
    };
    for (int style = 0; style < kAlertStyleCount; ++style) {
        std::string styleName = alertStyleTable[style].name;
        for (char& c : styleName)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        for (const Case& variation : perStyle) {
            Case c = variation;
            c.name = styleName + variation.name;
            c.settings.push_back({kParamAlertStyle, static_cast<float>(style)});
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

class ProcessingVariants : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.Create()) << context.Error();
        ASSERT_TRUE(shipped.Load(ZANEBS_PLUGIN_PATH)) << shipped.Error();
        ASSERT_TRUE(whole.Load(std::string(ZANEBS_PLUGIN_DIR) + "/ZanEBSWholeProgram.so"))
            << whole.Error();
    }

    // An instance at the case's settings with the overlay off, so the frame is the pass alone.
    static std::unique_ptr<ffhost::Instance> Make(const ffhost::PluginLibrary& plugin,
                                                  const Case& c) {
        auto instance = std::make_unique<ffhost::Instance>(plugin);
        EXPECT_FALSE(instance->Instantiate(kWidth, kHeight).answer.Failed());
        for (uint32_t i = kFirstShowSwitch; i <= kLastShowSwitch; ++i)
            plugin.SetParameterFloat(instance->Handle(), i, 0.0f);
        for (const Setting& s : c.settings)
            plugin.SetParameterFloat(instance->Handle(), s.index, s.value);
        return instance;
    }

    ffhost::GLContext context;  // first, so it goes last
    ffhost::PluginLibrary shipped;
    ffhost::PluginLibrary whole;
};

TEST_P(ProcessingVariants, EveryFrameEqualsTheWholeProgramsBitForBit) {
    const Case& c = GetParam();
    std::vector<uint8_t> picture(size_t{kWidth} * kHeight * 4);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<uint8_t>((i * 37 + i / 640 * 11) & 0xFF);
    ffhost::InputTexture input;
    ASSERT_TRUE(c.padded ? input.Create(kWidth, kHeight, 256, 128) : input.Create(kWidth, kHeight));
    input.Upload(picture.data());
    ffhost::RenderTarget shippedOutput, wholeOutput;
    ASSERT_TRUE(shippedOutput.CreateFloat(kWidth, kHeight));
    ASSERT_TRUE(wholeOutput.CreateFloat(kWidth, kHeight));

    const auto a = Make(shipped, c);
    const auto b = Make(whole, c);
    for (int frame = 1; frame <= kFrames; ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const ffhost::CheckedAnswer drawn = a->ProcessFrame(input, shippedOutput);
        EXPECT_EQ(drawn.answer.Low(), ffgl::kSuccess);
        EXPECT_TRUE(drawn.violations.empty()) << ::testing::PrintToString(drawn.violations);
        EXPECT_EQ(b->ProcessFrame(input, wholeOutput).answer.Low(), ffgl::kSuccess);
        const std::vector<uint32_t> got = Bits(shippedOutput.ReadFloatsBottomUp());
        const std::vector<uint32_t> want = Bits(wholeOutput.ReadFloatsBottomUp());
        ASSERT_EQ(got.size(), want.size());
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << "first at float " << first;
    }
    a->Deinstantiate();
    b->Deinstantiate();
}

INSTANTIATE_TEST_SUITE_P(Settings, ProcessingVariants, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

}  // namespace
