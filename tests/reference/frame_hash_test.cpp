// The picture must not change: every frame of a matrix of sizes, settings and frame numbers is
// hashed (FNV-1a, 64 bits, over the RGBA read-back) and compared with frame_hashes.txt, which a
// reference build wrote. Hashes are exact only on the driver they were taken on, so the check
// skips on any renderer other than Mesa's llvmpipe.
//
// Recording (writes the file instead of comparing; the header names the source and the driver):
//   ZANEBS_RECORD_FRAME_HASHES=<output file>      where to write
//   ZANEBS_FRAME_HASH_PLUGIN=<library>            the build to record (default: this tree's)
//   ZANEBS_FRAME_HASH_SOURCE="<text>"             what that build is, e.g. its commit
//   frame_hash_tests --gtest_filter=FrameHashes.Record
//
// The cases from "strobe_turns" on were added with the specialised processing programs; their
// hashes were recorded from the build before them (the whole program for every frame), so they
// show that the choice of program changes no frame.
//
// Each case runs one instance from its first frame. The frames before a kept one run at
// "Intensity" 0 into a tiny target (the clock steps the same), so late frames stay cheap; a kept
// frame is drawn at full size over an unpadded input picture with the case's own intensity.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "plugin/parameter_layout.h"

namespace {

constexpr float kDefaultIntensity = 0.7f;
constexpr uint32_t kWarmUpSize = 8;
constexpr size_t kMegabyte = 1u << 20;

struct Size {
    uint32_t width, height;
};
constexpr Size kSmall{640, 360};
constexpr Size kOddWidth{853, 480};
constexpr Size kHd{1280, 720};
constexpr Size kFullHd{1920, 1080};
constexpr Size kUltraHd{3840, 2160};

struct FloatSetting {
    uint32_t index;
    float value;
};
struct TextSetting {
    uint32_t index;
    std::string text;
};

struct Settings {
    const char* name;
    float intensity;
    std::vector<FloatSetting> floats;
    std::vector<TextSetting> texts;
    const std::vector<uint32_t>* frames;
};

struct HashCase {
    std::string name;  // settings and size, e.g. "defaults_1280x720"
    Size size;
    const Settings* settings;
};

// At the default "Speed": first frames, the blink on (to 31) and off (32 to 62), a static burst
// (41 to 45), the gaps between headlines (46 to 52), later headlines (170, 320).
const std::vector<uint32_t> kDefaultFrames = {1, 3, 20, 40, 42, 47, 52, 60, 170, 320};
// At "Speed" 1: headline gaps (17 to 19), the crawl out of the band (from about 233), its wrap
// (293), the ticker's message gone (from about 333) and its wrap (593).
const std::vector<uint32_t> kFastFrames = {1, 18, 42, 150, 240, 292, 294, 400, 592, 594};
// At the big sizes, fewer frames.
const std::vector<uint32_t> kFewFrames = {1, 42, 47, 150};
// At the default "Speed" and "Flash Speed", the last frame before and the first frame of each
// turn of the strobe as the effect's choice of program sees it: dark from 44, 130, lit again from
// 87, 173.
const std::vector<uint32_t> kStrobeTurnFrames = {43, 44, 86, 87, 129, 130, 172, 173};

std::string PatternText(size_t length, int first, int last) {
    std::string text(length, ' ');
    const int span = last - first + 1;
    for (size_t i = 0; i < length; ++i)
        text[i] = static_cast<char>(first + static_cast<int>((i * 7) % static_cast<size_t>(span)));
    return text;
}

std::string OutsideFontText() {
    std::string text = "ABC";
    for (int c = 1; c < 32; ++c)
        text.push_back(static_cast<char>(c));
    for (int c = 127; c < 256; c += 9)
        text.push_back(static_cast<char>(c));
    return text + "XYZ";
}

const std::vector<Settings>& AllSettings() {
    static const std::vector<Settings> settings = {
        {"defaults", kDefaultIntensity, {}, {}, &kDefaultFrames},
        {"style_classic", kDefaultIntensity, {{kParamAlertStyle, 0.0f}}, {}, &kDefaultFrames},
        {"style_failsafe", kDefaultIntensity, {{kParamAlertStyle, 2.0f}}, {}, &kDefaultFrames},
        {"hue_quarter", kDefaultIntensity, {{kParamHueShift, 0.25f}}, {}, &kDefaultFrames},
        {"classic_hue",
         1.0f,
         {{kParamAlertStyle, 0.0f}, {kParamHueShift, 0.8f}},
         {},
         &kDefaultFrames},
        {"glitch_half", kDefaultIntensity, {{kParamGlitchAmount, 0.5f}}, {}, &kDefaultFrames},
        {"failsafe_glitch_full",
         kDefaultIntensity,
         {{kParamAlertStyle, 2.0f}, {kParamGlitchAmount, 1.0f}},
         {},
         &kDefaultFrames},
        {"own_texts",
         kDefaultIntensity,
         {},
         {{kParamAlertText, "ATTENTION: OWN ALERT TEXT"},
          {kParamTickerText, "own ticker, lower case and symbols @#$%&*()[]{}|~ 0123456789   "}},
         &kDefaultFrames},
        {"megabyte_texts",
         kDefaultIntensity,
         {},
         {{kParamAlertText, PatternText(kMegabyte, 33, 126)},
          {kParamTickerText, PatternText(kMegabyte, 32, 126)}},
         &kDefaultFrames},
        {"one_character_texts",
         1.0f,
         {},
         {{kParamAlertText, "@"}, {kParamTickerText, "@"}},
         &kDefaultFrames},
        {"outside_font", 1.0f, {}, {{kParamAlertText, OutsideFontText()}}, &kDefaultFrames},
        {"banner_off", kDefaultIntensity, {{kParamShowBanner, 0.0f}}, {}, &kDefaultFrames},
        {"ticker_off", kDefaultIntensity, {{kParamShowTicker, 0.0f}}, {}, &kDefaultFrames},
        {"seal_off", kDefaultIntensity, {{kParamShowSeal, 0.0f}}, {}, &kDefaultFrames},
        {"labels_off", kDefaultIntensity, {{kParamShowLabels, 0.0f}}, {}, &kDefaultFrames},
        {"border_off", kDefaultIntensity, {{kParamShowBorder, 0.0f}}, {}, &kDefaultFrames},
        {"all_off",
         kDefaultIntensity,
         {{kParamShowBanner, 0.0f},
          {kParamShowTicker, 0.0f},
          {kParamShowSeal, 0.0f},
          {kParamShowLabels, 0.0f},
          {kParamShowBorder, 0.0f}},
         {},
         &kDefaultFrames},
        {"intensity_full", 1.0f, {}, {}, &kDefaultFrames},
        {"intensity_low", 0.3f, {}, {}, &kDefaultFrames},
        {"intensity_gate", 0.011f, {}, {}, &kFewFrames},
        {"intensity_zero", 0.0f, {}, {}, &kFewFrames},
        {"fast", 1.0f, {{kParamSpeed, 1.0f}, {kParamFlashSpeed, 1.0f}}, {}, &kFastFrames},
        {"fast_classic_texts",
         kDefaultIntensity,
         {{kParamSpeed, 1.0f}, {kParamAlertStyle, 0.0f}},
         {{kParamAlertText, "FAST"}, {kParamTickerText, "T"}},
         &kFastFrames},
        // Where the frame's program changes: the strobe turning dark and bright, the glitch on
        // either side of its threshold, Intensity 0 and just above, with each style's bars and
        // stripes.
        {"strobe_turns", kDefaultIntensity, {}, {}, &kStrobeTurnFrames},
        {"strobe_turns_classic", 1.0f, {{kParamAlertStyle, 0.0f}}, {}, &kStrobeTurnFrames},
        {"glitch_threshold", kDefaultIntensity, {{kParamGlitchAmount, 0.001f}}, {}, &kFewFrames},
        {"glitch_just_on", kDefaultIntensity, {{kParamGlitchAmount, 0.002f}}, {}, &kFewFrames},
        {"intensity_zero_glitch", 0.0f, {{kParamGlitchAmount, 0.5f}}, {}, &kFewFrames},
        {"intensity_zero_classic", 0.0f, {{kParamAlertStyle, 0.0f}}, {}, &kFewFrames},
        {"intensity_zero_failsafe", 0.0f, {{kParamAlertStyle, 2.0f}}, {}, &kFewFrames},
        {"intensity_tiny", 0.001f, {}, {}, &kFewFrames},
        {"intensity_tiny_classic", 0.001f, {{kParamAlertStyle, 0.0f}}, {}, &kFewFrames},
        {"intensity_tiny_failsafe", 0.001f, {{kParamAlertStyle, 2.0f}}, {}, &kFewFrames},
        {"strobe_turns_failsafe",
         kDefaultIntensity,
         {{kParamAlertStyle, 2.0f}},
         {},
         &kStrobeTurnFrames},
    };
    return settings;
}

const Settings& Named(const char* name) {
    for (const Settings& s : AllSettings())
        if (std::string(s.name) == name) return s;
    std::abort();
}

std::string SizeName(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// Every setting at 640 x 360 and 1280 x 720; the defaults and a few telling ones at the others.
std::vector<HashCase> MakeCases() {
    std::vector<HashCase> cases;
    auto add = [&cases](const Settings& s, Size size) {
        cases.push_back(HashCase{std::string(s.name) + "_" + SizeName(size), size, &s});
    };
    for (Size size : {kSmall, kHd})
        for (const Settings& s : AllSettings())
            add(s, size);
    for (Size size : {kOddWidth, kFullHd, kUltraHd}) {
        for (const char* name : {"defaults", "classic_hue", "megabyte_texts", "fast"})
            add(Named(name), size);
    }
    return cases;
}

const std::vector<HashCase>& Cases() {
    static const std::vector<HashCase> cases = MakeCases();
    return cases;
}

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : bytes) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

// A picture with a gradient in red and green and a checker in blue, so that displaced samples
// and blends show in every channel.
std::vector<uint8_t> InputPicture(Size size) {
    std::vector<uint8_t> rgba(size_t{size.width} * size.height * 4);
    for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t x = 0; x < size.width; ++x) {
            uint8_t* p = &rgba[(size_t{y} * size.width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (size.width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (size.height - 1));
            p[2] = ((x / 16 + y / 16) % 2) != 0 ? 220 : 30;
            p[3] = 255;
        }
    }
    return rgba;
}

struct FrameHash {
    uint32_t frame;
    uint64_t hash;
};

struct Rendered {
    std::vector<FrameHash> frames;
    std::vector<std::string> problems;  // contract violations and failed calls
};

void Note(const std::string& where, const ffhost::CheckedAnswer& answer, Rendered* into) {
    if (answer.answer.Failed()) into->problems.push_back(where + ": the call failed");
    for (const std::string& line : answer.violations)
        into->problems.push_back(where + ": " + line);
}

Rendered RenderCase(const ffhost::PluginLibrary& plugin, const HashCase& hashCase) {
    Rendered result;
    const Size size = hashCase.size;
    ffhost::InputTexture input, warmUpInput;
    ffhost::RenderTarget output, warmUpOutput;
    if (!input.Create(size.width, size.height) || !output.Create(size.width, size.height) ||
        !warmUpInput.Create(kWarmUpSize, kWarmUpSize) ||
        !warmUpOutput.Create(kWarmUpSize, kWarmUpSize)) {
        result.problems.push_back("cannot create the host's textures");
        return result;
    }
    input.Upload(InputPicture(size).data());
    warmUpInput.Fill(ffhost::Rgba8{90, 120, 150, 255});

    ffhost::Instance instance(plugin);
    Note("instantiate", instance.Instantiate(size.width, size.height), &result);
    if (!instance.IsLive()) return result;
    const Settings& s = *hashCase.settings;
    for (const FloatSetting& f : s.floats) {
        if (plugin.SetParameterFloat(instance.Handle(), f.index, f.value).Failed())
            result.problems.push_back("parameter " + std::to_string(f.index) + " refused");
    }
    for (const TextSetting& t : s.texts) {
        if (plugin.SetParameterText(instance.Handle(), t.index, t.text.c_str()).Failed())
            result.problems.push_back("text " + std::to_string(t.index) + " refused");
    }
    std::vector<uint8_t> pixels;
    uint32_t frame = 0;
    for (uint32_t kept : *s.frames) {
        plugin.SetParameterFloat(instance.Handle(), kParamIntensity, 0.0f);
        for (++frame; frame < kept; ++frame)
            Note("frame " + std::to_string(frame), instance.ProcessFrame(warmUpInput, warmUpOutput),
                 &result);
        plugin.SetParameterFloat(instance.Handle(), kParamIntensity, s.intensity);
        output.Clear(ffhost::Rgba8{0, 0, 0, 0});
        Note("frame " + std::to_string(frame), instance.ProcessFrame(input, output), &result);
        output.ReadPixels(&pixels);
        result.frames.push_back(FrameHash{frame, Fnv1a(pixels)});
    }
    Note("deinstantiate", instance.Deinstantiate(), &result);
    return result;
}

std::string HashText(uint64_t hash) {
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

std::string Key(const std::string& name, uint32_t frame) {
    return name + " " + std::to_string(frame);
}

struct Reference {
    std::string driver;                         // the "# driver:" line
    std::map<std::string, std::string> hashes;  // "case frame" -> hash
    std::string error;
};

Reference ReadReference() {
    Reference reference;
    std::ifstream in(ZANEBS_FRAME_HASHES_FILE);
    if (!in) {
        reference.error = std::string("cannot read ") + ZANEBS_FRAME_HASHES_FILE;
        return reference;
    }
    const std::string driverTag = "# driver: ";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(driverTag, 0) == 0) reference.driver = line.substr(driverTag.size());
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string name, size, hash;
        uint32_t frame = 0;
        if (fields >> name >> frame >> size >> hash) reference.hashes[Key(name, frame)] = hash;
    }
    return reference;
}

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

class FrameHashContext : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.Create()) << context.Error();
        const char* path = Env("ZANEBS_FRAME_HASH_PLUGIN");
        ASSERT_TRUE(plugin.Load(path ? path : ZANEBS_PLUGIN_PATH)) << plugin.Error();
    }
    std::string Driver() const { return context.Renderer() + " | " + context.Version(); }

    ffhost::GLContext context;  // first, so it goes last
    ffhost::PluginLibrary plugin;
};

class FrameHashes : public FrameHashContext {};

TEST_F(FrameHashes, Record) {
    const char* output = Env("ZANEBS_RECORD_FRAME_HASHES");
    if (!output) GTEST_SKIP() << "records only when ZANEBS_RECORD_FRAME_HASHES names a file";
    const char* source = Env("ZANEBS_FRAME_HASH_SOURCE");
    std::ofstream out(output);
    ASSERT_TRUE(out) << output;
    out << "# Frame hashes of the ZAN EBS Alert plug-in: FNV-1a (64 bits) of the RGBA8 read-back\n"
           "# of each frame, top row first. Written by tests/reference/frame_hash_test.cpp, which\n"
           "# says how the frames are made and how to record this file again.\n"
        << "# source: " << (source ? source : "(not given)") << "\n"
        << "# driver: " << Driver() << "\n"
        << "# case frame size hash\n";
    for (const HashCase& hashCase : Cases()) {
        const Rendered rendered = RenderCase(plugin, hashCase);
        EXPECT_TRUE(rendered.problems.empty())
            << hashCase.name << ": " << ::testing::PrintToString(rendered.problems);
        for (const FrameHash& f : rendered.frames) {
            out << hashCase.name << " " << f.frame << " " << SizeName(hashCase.size) << " "
                << HashText(f.hash) << "\n";
        }
    }
}

class FrameHashCase : public FrameHashContext, public ::testing::WithParamInterface<size_t> {};

TEST_P(FrameHashCase, EveryFrameEqualsTheReference) {
    if (Env("ZANEBS_RECORD_FRAME_HASHES")) GTEST_SKIP() << "recording, not comparing";
    if (context.Renderer().rfind("llvmpipe", 0) != 0) {  // zink on llvmpipe names it too
        GTEST_SKIP() << "the reference hashes are exact only on Mesa llvmpipe; this renderer is "
                     << context.Renderer();
    }
    const Reference reference = ReadReference();
    ASSERT_TRUE(reference.error.empty()) << reference.error;
    const HashCase& hashCase = Cases()[GetParam()];
    const Rendered rendered = RenderCase(plugin, hashCase);
    EXPECT_TRUE(rendered.problems.empty()) << ::testing::PrintToString(rendered.problems);
    ASSERT_EQ(rendered.frames.size(), hashCase.settings->frames->size());
    for (const FrameHash& f : rendered.frames) {
        const auto found = reference.hashes.find(Key(hashCase.name, f.frame));
        ASSERT_NE(found, reference.hashes.end()) << "no reference for frame " << f.frame;
        EXPECT_EQ(HashText(f.hash), found->second)
            << hashCase.name << " frame " << f.frame << " differs; reference driver "
            << reference.driver << ", this driver " << Driver();
    }
}

INSTANTIATE_TEST_SUITE_P(Matrix, FrameHashCase, ::testing::Range(size_t{0}, Cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return Cases()[info.param].name;
                         });

}  // namespace
