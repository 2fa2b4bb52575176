// The processing pass seen from the host: frames rendered through plugMain with a real GL
// context and read back. The static noise hashes depend on the GPU's sin precision, so noisy
// pixels are checked against the range the noise may put them in (its value anywhere in 0..1),
// noise-free ones exactly (within rounding to 8 bits). The five Show switches are off wherever
// the overlay would cover the picture, which leaves the overlay pass only its set-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "ffgl_host/gl.h"
#include "animation/alert_style.h"
#include "expected_parameters.h"
#include "plugin/parameter_layout.h"
#include "table_cases.h"

namespace {

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;

constexpr float kDefaultIntensity = 0.7f;
constexpr float kTolerance = 1.5f / 255.0f;  // rounding to 8 bits on both sides

// The effect's constants, as the picture shows them.
constexpr float kStaticBase = 0.05f;
constexpr float kBlendWithInput = 0.3f;
constexpr float kStripeStrength = 0.85f;
constexpr float kInterlaceStrength = 0.08f;
constexpr float kStripeTop = 0.92f;
constexpr float kStripeBottom = 0.08f;
constexpr float kGlitchReach = 0.075f;  // of the picture's width, either way

constexpr int kBurstPeriodFrames = 40;
constexpr int kBurstFrames = 5;  // frames 41 to 45 of every 40

using expected::BarColours;
using expected::Rgb;
constexpr Rgb kStripeYellow = {{1.0f, 0.85f, 0.0f}};
constexpr Rgb kStripeBlack = {{0.0f, 0.0f, 0.0f}};

// What each "Alert Style" lays over the picture.
struct StyleLook {
    const BarColours* bars;  // null for none
    bool stripes;
};
StyleLook LookOf(int style) {
    return {expected::kStyles[style].bars, expected::kStyles[style].warnStripes};
}

bool IsBurstFrame(int frame) {
    const int phase = (frame - 1) % kBurstPeriodFrames;
    return frame > kBurstPeriodFrames && phase < kBurstFrames;
}

// A picture with every channel varying, alpha included, so a flipped, shifted, scaled or
// channel-swapped sample shows.
std::vector<uint8_t> Pattern(uint32_t width, uint32_t height) {
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (width - 1));
            p[1] = static_cast<uint8_t>(y * 255 / (height - 1));
            p[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
            p[3] = static_cast<uint8_t>((x * 3 + y) & 0xFF);
        }
    }
    return rgba;
}

std::vector<uint8_t> Uniform(uint32_t width, uint32_t height, ffhost::Rgba8 colour) {
    std::vector<uint8_t> rgba(size_t{width} * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 0] = colour.r;
        rgba[i + 1] = colour.g;
        rgba[i + 2] = colour.b;
        rgba[i + 3] = colour.a;
    }
    return rgba;
}

// The largest difference of red, green or blue between two pictures, in 8-bit steps, and
// whether every output alpha is 255.
struct Difference {
    int largest = 0;
    bool opaque = true;
};
Difference Compare(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual) {
    Difference d;
    for (size_t i = 0; i < expected.size() && i < actual.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c)
            d.largest = std::max(d.largest, std::abs(int{expected[i + c]} - int{actual[i + c]}));
        if (actual[i + 3] != 255) d.opaque = false;
    }
    return d;
}

// The frame as it should look with the strobe and the glitch off, for pixels whose static noise
// may be anywhere in 0..1: a low and a high bound per channel. In the stripe bands a pixel takes
// one of two stripe colours, so there are up to two ranges.
struct Look {
    float intensity = kDefaultIntensity;
    const BarColours* bars = &expected::kPinkBars;  // null for none
    bool stripes = false;
    bool burst = false;
};

struct Range {
    float lo[3];
    float hi[3];
    bool Holds(const uint8_t* p) const {
        for (int c = 0; c < 3; ++c) {
            const float v = p[c] / 255.0f;
            if (v < lo[c] - kTolerance || v > hi[c] + kTolerance) return false;
        }
        return true;
    }
};

float Mix(float a, float b, float k) {
    return a * (1.0f - k) + b * k;
}

const Rgb& BarAt(const BarColours& bars, uint32_t x, uint32_t width) {
    const double u = (x + 0.5) / width;
    int bar = 0;
    while (bar < 6 && !(u < (bar + 1) / 7.0))
        ++bar;
    return bars[bar];
}

bool InStripeBand(uint32_t rowFromBottom, uint32_t height) {
    const float v = (rowFromBottom + 0.5f) / height;
    return v >= kStripeTop || v <= kStripeBottom;
}

bool IsInterlaceRow(uint32_t rowFromBottom) {
    return rowFromBottom % 3 == 2;
}

// `stripe` null for no stripe at this pixel.
Range Expected(const uint8_t* in, const Look& look, uint32_t x, uint32_t rowFromBottom,
               uint32_t width, const Rgb* stripe) {
    const float level = look.intensity;
    const float staticLevel = std::min(1.0f, level * kStaticBase + (look.burst ? level : 0.0f));
    const float returned = (1.0f - level) * kBlendWithInput;
    const float keep = IsInterlaceRow(rowFromBottom) ? 1.0f - kInterlaceStrength * level : 1.0f;
    Range r{};
    for (int c = 0; c < 3; ++c) {
        const float input = in[c] / 255.0f;
        float colour = input;
        if (look.bars) colour = Mix(colour, BarAt(*look.bars, x, width).c[c], level);
        float lo = colour * (1.0f - staticLevel);
        float hi = lo + staticLevel;
        if (stripe) {
            lo = Mix(lo, stripe->c[c], level * kStripeStrength);
            hi = Mix(hi, stripe->c[c], level * kStripeStrength);
        }
        r.lo[c] = Mix(lo, input, returned) * keep;
        r.hi[c] = Mix(hi, input, returned) * keep;
    }
    return r;
}

// Checks every pixel of a frame (row 0 at the top) against the look; counts the stripe pixels of
// each colour on the way.
struct LookCheck {
    int outside = 0;
    int yellow = 0;
    int black = 0;
    std::string firstOutside;
};
LookCheck CheckLook(const std::vector<uint8_t>& input, const std::vector<uint8_t>& output,
                    uint32_t width, uint32_t height, const Look& look) {
    LookCheck result;
    for (uint32_t top = 0; top < height; ++top) {
        const uint32_t row = height - 1 - top;
        for (uint32_t x = 0; x < width; ++x) {
            const size_t i = (size_t{top} * width + x) * 4;
            const uint8_t* in = &input[i];
            const uint8_t* out = &output[i];
            bool holds;
            if (look.stripes && InStripeBand(row, height)) {
                const bool yellow = Expected(in, look, x, row, width, &kStripeYellow).Holds(out);
                const bool black = Expected(in, look, x, row, width, &kStripeBlack).Holds(out);
                result.yellow += yellow && !black;
                result.black += black && !yellow;
                holds = yellow || black;
            } else {
                holds = Expected(in, look, x, row, width, nullptr).Holds(out);
            }
            if (!holds && result.outside++ == 0) {
                std::ostringstream where;
                where << "first at x " << x << ", row " << row << " from the bottom: ("
                      << int{out[0]} << ", " << int{out[1]} << ", " << int{out[2]} << ")";
                result.firstOutside = where.str();
            }
        }
    }
    return result;
}

// Standard deviation of one channel over the rows that are neither stripe bands nor interlace
// rows: with a uniform input and no bars, that is the static alone.
float StaticSpread(const std::vector<uint8_t>& output, uint32_t width, uint32_t height) {
    double sum = 0.0, squares = 0.0;
    int count = 0;
    for (uint32_t top = 0; top < height; ++top) {
        const uint32_t row = height - 1 - top;
        if (InStripeBand(row, height) || IsInterlaceRow(row)) continue;
        for (uint32_t x = 0; x < width; ++x) {
            const double v = output[(size_t{top} * width + x) * 4] / 255.0;
            sum += v;
            squares += v * v;
            ++count;
        }
    }
    const double mean = sum / count;
    return static_cast<float>(std::sqrt(std::max(0.0, squares / count - mean * mean)));
}

class ProcessingPass : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(context.Create()) << context.Error();
        ASSERT_TRUE(plugin.Load(PluginPath())) << plugin.Error();
        picture = Pattern(kWidth, kHeight);
        ASSERT_TRUE(input.Create(kWidth, kHeight));
        input.Upload(picture.data());
        ASSERT_TRUE(output.Create(kWidth, kHeight));
        MakeInstance(kWidth, kHeight);
    }

    void TearDown() override {
        if (instance && instance->IsLive()) {
            const ffhost::CheckedAnswer gone = instance->Deinstantiate();
            EXPECT_TRUE(gone.answer.Succeeded());
            EXPECT_TRUE(gone.violations.empty()) << ::testing::PrintToString(gone.violations);
        }
    }

    virtual std::string PluginPath() const { return ZANEBS_PLUGIN_PATH; }

    void MakeInstance(uint32_t width, uint32_t height) {
        instance = std::make_unique<ffhost::Instance>(plugin);
        const ffhost::CheckedAnswer made = instance->Instantiate(width, height);
        ASSERT_FALSE(made.answer.Failed());
        EXPECT_TRUE(made.violations.empty()) << ::testing::PrintToString(made.violations);
    }

    // A flat picture the size of a host viewport inside a larger framebuffer, and the instance
    // made again for that viewport with the overlay hidden.
    struct OffsetViewport {
        ffhost::InputTexture picture;
        ffhost::RenderTarget framebuffer;
    };
    void MakeInstanceFor(const ffgl::FFGLViewportStruct& viewport, uint32_t framebufferWidth,
                         uint32_t framebufferHeight, ffhost::Rgba8 colour, OffsetViewport* into) {
        ASSERT_TRUE(into->picture.Create(viewport.width, viewport.height));
        into->picture.Fill(colour);
        ASSERT_TRUE(into->framebuffer.Create(framebufferWidth, framebufferHeight));
        instance->Deinstantiate();
        instance = std::make_unique<ffhost::Instance>(plugin);
        ASSERT_FALSE(instance->Instantiate(viewport).answer.Failed());
        HideOverlay();
    }

    void Set(uint32_t index, float value) {
        EXPECT_TRUE(plugin.SetParameterFloat(instance->Handle(), index, value).Succeeded());
    }

    // The overlay would cover parts of the picture; with every block off it draws nothing.
    void HideOverlay() {
        for (uint32_t i = kFirstShowSwitch; i <= kLastShowSwitch; ++i)
            Set(i, 0.0f);
    }

    // The processing pass alone, strobe off, at this style and intensity.
    void IsolatePass(int style, float intensity) {
        HideOverlay();
        Set(kParamFlashSpeed, 0.0f);
        Set(kParamAlertStyle, static_cast<float>(style));
        Set(kParamIntensity, intensity);
    }

    // One accepted frame; the picture read back, row 0 at the top.
    std::vector<uint8_t> Frame(const ffhost::InputTexture& from, const ffhost::RenderTarget& to) {
        const ffhost::CheckedAnswer frame = instance->ProcessFrame(from, to);
        EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
        EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
        return to.ReadPixels();
    }
    std::vector<uint8_t> Frame() { return Frame(input, output); }

    // Frames whose pictures the test does not look at.
    void Skip(int frames) {
        for (int i = 0; i < frames; ++i) {
            const ffhost::CheckedAnswer frame = instance->ProcessFrame(input, output);
            ASSERT_EQ(frame.answer.Low(), ffgl::kSuccess);
            ASSERT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);
        }
    }

    ffhost::GLContext context;  // first, so it goes last
    ffhost::PluginLibrary plugin;
    ffhost::InputTexture input;
    ffhost::RenderTarget output;
    std::vector<uint8_t> picture;
    std::unique_ptr<ffhost::Instance> instance;
};

// ---------------------------------------------------------------------------------------------
// Intensity 0: the picture comes back as it went in, opaque, even on burst frames and with every
// overlay block switched on (the overlay pass is skipped).

TEST_F(ProcessingPass, IntensityZeroGivesTheInputBackOpaque) {
    Set(kParamIntensity, 0.0f);
    for (int frame = 1; frame <= kBurstPeriodFrames + 1; ++frame) {
        const std::vector<uint8_t> out = Frame();
        if (frame != 1 && !IsBurstFrame(frame)) continue;
        const Difference d = Compare(picture, out);
        EXPECT_LE(d.largest, 1) << "frame " << frame;
        EXPECT_TRUE(d.opaque) << "frame " << frame;
    }
}

// A 640 x 360 picture in a 1024 x 512 texture: only the picture's part is sampled, stretched over
// the output; the loud padding never shows (the glitch, which may reach into it, is off).
TEST_F(ProcessingPass, SamplesOnlyThePictureOfALargerTexture) {
    constexpr uint32_t kPictureWidth = 640, kPictureHeight = 360;
    ffhost::InputTexture padded;
    ASSERT_TRUE(
        padded.Create(kPictureWidth, kPictureHeight, 1024, 512, ffhost::Rgba8{255, 0, 255, 255}));
    const std::vector<uint8_t> big = Pattern(kPictureWidth, kPictureHeight);
    padded.Upload(big.data());
    ffhost::RenderTarget target;
    ASSERT_TRUE(target.Create(kPictureWidth, kPictureHeight));
    instance->Deinstantiate();
    MakeInstance(kPictureWidth, kPictureHeight);
    Set(kParamIntensity, 0.0f);

    const Difference d = Compare(big, Frame(padded, target));
    EXPECT_LE(d.largest, 1);
    EXPECT_TRUE(d.opaque);

    // The bars span the output, not the picture's part of the texture.
    IsolatePass(1, kDefaultIntensity);
    const LookCheck check =
        CheckLook(big, Frame(padded, target), kPictureWidth, kPictureHeight, Look{});
    EXPECT_EQ(check.outside, 0) << check.firstOutside;
}

// The pass draws into the framebuffer the frame record names, not whatever the host had bound.
TEST_F(ProcessingPass, DrawsIntoTheFramebufferOfTheFrameRecord) {
    ffhost::RenderTarget named;
    ASSERT_TRUE(named.Create(kWidth, kHeight));
    named.Clear(ffhost::Rgba8{0, 0, 0, 0});
    output.Clear(ffhost::Rgba8{10, 20, 30, 40});
    Set(kParamIntensity, 0.0f);

    ffhost::FrameRecord record;
    record.SetHostFramebuffer(named.Framebuffer()).AddInput(input);
    const ffhost::CheckedAnswer frame = instance->ProcessFrame(record.Record(), output);
    EXPECT_EQ(frame.answer.Low(), ffgl::kSuccess);
    EXPECT_TRUE(frame.violations.empty()) << ::testing::PrintToString(frame.violations);

    EXPECT_LE(Compare(picture, named.ReadPixels()).largest, 1);
    const ffhost::Rgba8 untouched = output.PixelAt(kWidth / 2, kHeight / 2);
    EXPECT_EQ(untouched.r, 10);
    EXPECT_EQ(untouched.a, 40);
}

// A host viewport of (100, 50, 640 x 360) inside a 1024 x 512 framebuffer, glitches on and the
// overlay off: the pass fills the viewport with the picture and leaves every pixel outside it as
// the host had it.
TEST_F(ProcessingPass, DrawsOnlyInsideTheHostsViewport) {
    constexpr uint32_t kFramebufferWidth = 1024, kFramebufferHeight = 512;
    constexpr ffgl::FFGLViewportStruct kViewport{100, 50, 640, 360};
    const ffhost::Rgba8 kHostColour{10, 20, 30, 40};
    OffsetViewport target;
    ASSERT_NO_FATAL_FAILURE(MakeInstanceFor(kViewport, kFramebufferWidth, kFramebufferHeight,
                                            ffhost::Rgba8{200, 100, 50, 255}, &target));
    ffhost::InputTexture& picture640 = target.picture;
    ffhost::RenderTarget& big = target.framebuffer;
    Set(kParamGlitchAmount, 1.0f);
    Set(kParamIntensity, 0.0f);

    ffhost::FrameRecord record;
    record.SetHostFramebuffer(big.Framebuffer()).AddInput(picture640);
    for (int frame = 1; frame <= 6; ++frame) {
        big.Clear(kHostColour);
        big.Bind();
        glViewport(kViewport.x, kViewport.y, kViewport.width, kViewport.height);
        const ffhost::Answer drawn = plugin.ProcessOpenGL(instance->Handle(), record.Record());
        EXPECT_EQ(drawn.Low(), ffgl::kSuccess);
        EXPECT_TRUE(ffhost::DrainGLErrors().empty());
        EXPECT_TRUE(ffhost::CheckDefaultState(big.Framebuffer()).empty());
        ffhost::RenderTarget::Unbind();

        const std::vector<uint8_t> pixels = big.ReadPixelsBottomUp();
        size_t outsideChanged = 0, insideWrong = 0;
        for (uint32_t y = 0; y < kFramebufferHeight; ++y) {
            for (uint32_t x = 0; x < kFramebufferWidth; ++x) {
                const uint8_t* p = &pixels[(size_t{y} * kFramebufferWidth + x) * 4];
                const bool inside = x >= kViewport.x && x < kViewport.x + kViewport.width &&
                                    y >= kViewport.y && y < kViewport.y + kViewport.height;
                if (inside)
                    insideWrong += std::abs(p[0] - 200) > 1 || std::abs(p[1] - 100) > 1 ||
                                   std::abs(p[2] - 50) > 1 || p[3] != 255;
                else
                    outsideChanged += p[0] != kHostColour.r || p[1] != kHostColour.g ||
                                      p[2] != kHostColour.b || p[3] != kHostColour.a;
            }
        }
        EXPECT_EQ(outsideChanged, 0u) << "frame " << frame;
        EXPECT_EQ(insideWrong, 0u) << "frame " << frame;
    }
}

// The interlace darkens framebuffer rows 2, 5, 8, ..., counted from the framebuffer's bottom,
// not the viewport's: a viewport whose bottom row is 2 mod 3 shows whether they are. A flat grey
// picture at full intensity with the "QZT Government" bars (the same down each column, no
// stripes): each row's mean against its neighbours' tells the darkened rows, the static and the
// strobe being far too weak to blur an 8 % step.
TEST_F(ProcessingPass, InterlaceRowsAreTheFramebuffersInAnOffsetViewport) {
    constexpr uint32_t kFramebufferWidth = 400, kFramebufferHeight = 300;
    constexpr ffgl::FFGLViewportStruct kViewport{30, 50, 320, 180};
    static_assert(kViewport.y % 3 == 2, "the viewport's rows and the framebuffer's must differ");
    OffsetViewport target;
    ASSERT_NO_FATAL_FAILURE(MakeInstanceFor(kViewport, kFramebufferWidth, kFramebufferHeight,
                                            ffhost::Rgba8{128, 128, 128, 255}, &target));
    ffhost::InputTexture& grey = target.picture;
    ffhost::RenderTarget& big = target.framebuffer;
    Set(kParamIntensity, 1.0f);

    ffhost::FrameRecord record;
    record.SetHostFramebuffer(big.Framebuffer()).AddInput(grey);
    big.Bind();
    glViewport(kViewport.x, kViewport.y, kViewport.width, kViewport.height);
    EXPECT_EQ(plugin.ProcessOpenGL(instance->Handle(), record.Record()).Low(), ffgl::kSuccess);
    ffhost::RenderTarget::Unbind();

    const std::vector<uint8_t> pixels = big.ReadPixelsBottomUp();
    std::vector<double> rowMean(kFramebufferHeight, 0.0);
    for (uint32_t y = kViewport.y; y < kViewport.y + kViewport.height; ++y) {
        for (uint32_t x = kViewport.x; x < kViewport.x + kViewport.width; ++x) {
            const uint8_t* p = &pixels[(size_t{y} * kFramebufferWidth + x) * 4];
            rowMean[y] += p[0] + p[1] + p[2];
        }
    }
    std::string wrong;
    for (uint32_t y = kViewport.y + 1; y + 1 < kViewport.y + kViewport.height; ++y) {
        const double neighbours = (rowMean[y - 1] + rowMean[y + 1]) / 2.0;
        const bool darkened = rowMean[y] < neighbours * (1.0 - kInterlaceStrength / 2.0);
        if (darkened != (y % 3 == 2)) wrong += " " + std::to_string(y);
    }
    EXPECT_EQ(wrong, "") << "framebuffer rows wrongly (un)darkened";
}

// ---------------------------------------------------------------------------------------------
// Each style as the expected record has it, in every program: the whole program and the
// specialised ones, on every renderer. Its bars and stripes mixed in at the intensity, static
// within its level everywhere, interlace rows darkened and part of the picture returned; the
// strobe in its colour; its message on the ticker. The styles are the record's rows, so a style
// added to the effect is looked at once its row is there.

struct StyleCase {
    int style;
    float intensity;
    const table_cases::Library* library;
};

std::string NameOf(const StyleCase& c) {
    return table_cases::Identifier(std::string(expected::kStyles[c.style].name) + " " +
                                   table_cases::ShortNumber(c.intensity) + " " + c.library->name);
}

// ctest lists each case by its name, not by its bytes.
void PrintTo(const StyleCase& c, std::ostream* os) {
    *os << NameOf(c);
}

// Each style of the record, at each of the intensities, in both test builds.
std::vector<StyleCase> StyleCases(std::vector<float> intensities) {
    std::vector<StyleCase> cases;
    for (const table_cases::Library& library : table_cases::kLibraries)
        for (int style = 0; style < static_cast<int>(expected::kAlertStyleElementCount); ++style)
            for (const float intensity : intensities)
                cases.push_back({style, intensity, &library});
    return cases;
}

std::string StyleCaseName(const ::testing::TestParamInfo<StyleCase>& info) {
    return NameOf(info.param);
}

class StyleLookTest : public ProcessingPass, public ::testing::WithParamInterface<StyleCase> {
  protected:
    std::string PluginPath() const override { return table_cases::PathOf(*GetParam().library); }
};

TEST_P(StyleLookTest, BarsStripesStaticAndInterlaceAsTheStyleSays) {
    const StyleCase param = GetParam();
    IsolatePass(param.style, param.intensity);
    Look look;
    look.intensity = param.intensity;
    look.bars = LookOf(param.style).bars;
    look.stripes = LookOf(param.style).stripes;

    constexpr int kFrames = 3;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const LookCheck check = CheckLook(picture, Frame(), kWidth, kHeight, look);
        EXPECT_EQ(check.outside, 0) << "frame " << frame << ", " << check.firstOutside;
        if (look.stripes) {
            // Diagonal stripes: both colours in the bands.
            EXPECT_GT(check.yellow, 0) << "frame " << frame;
            EXPECT_GT(check.black, 0) << "frame " << frame;
        }
    }
}

// The defaults' intensity, the bars replacing the picture, and a weaker alert.
INSTANTIATE_TEST_SUITE_P(Styles, StyleLookTest,
                         ::testing::ValuesIn(StyleCases({kDefaultIntensity, 1.0f, 0.4f})),
                         StyleCaseName);

// At Intensity 1 the strobe turns each pixel's colour c into c + w (C - c), with C the alert
// colour and w the flash's weight, the same over the frame; the frame without the strobe (Flash
// Speed 0, the same clock otherwise) gives c. Fitting the change against c over the frame, per
// channel, gives -w as the slope and w C as the intercept. Float targets keep the arithmetic
// exact; the interlace rows, scaled after the strobe, are left out.
class StyleColourTest : public StyleLookTest {};

TEST_P(StyleColourTest, TheStrobeFlashesInTheStylesColour) {
    const StyleCase param = GetParam();
    const expected::Style& style = expected::kStyles[param.style];
    const float want[3] = {style.red, style.green, style.blue};
    ffhost::RenderTarget targets[2];
    std::unique_ptr<ffhost::Instance> instances[2];  // the strobe on, then off
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(targets[k].CreateFloat(kWidth, kHeight));
        MakeInstance(kWidth, kHeight);
        IsolatePass(param.style, param.intensity);
        if (k == 0) Set(kParamFlashSpeed, expected::Default(kParamFlashSpeed));
        instances[k] = std::move(instance);
    }

    // Half a second covers the strobe's first peak at the default speeds.
    constexpr int kFrames = 30;
    float strongest = 0.0f;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    for (int frame = 1; frame <= kFrames; ++frame) {
        std::vector<float> frames[2];
        for (int k = 0; k < 2; ++k) {
            const ffhost::CheckedAnswer drawn = instances[k]->ProcessFrame(input, targets[k]);
            ASSERT_EQ(drawn.answer.Low(), ffgl::kSuccess);
            frames[k] = targets[k].ReadFloatsBottomUp();
        }
        for (int c = 0; c < 3; ++c) {
            double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (uint32_t row = 0; row < kHeight; ++row) {
                if (IsInterlaceRow(row)) continue;
                for (uint32_t x = 0; x < kWidth; ++x) {
                    const size_t i = (size_t{row} * kWidth + x) * 4 + c;
                    const double before = frames[1][i], change = frames[0][i] - frames[1][i];
                    n += 1;
                    sx += before;
                    sy += change;
                    sxx += before * before;
                    sxy += before * change;
                }
            }
            const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
            const double intercept = (sy - slope * sx) / n;
            const float weight = static_cast<float>(-slope);
            if (c == 0 && weight <= strongest) break;
            if (c == 0) strongest = weight;
            colour[c] = static_cast<float>(intercept / -slope);
        }
    }
    for (auto& made : instances) {
        instance = std::move(made);
        TearDown();
    }
    ASSERT_GT(strongest, 0.2f) << "the strobe never flashed";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(colour[c], want[c], 0.01f) << "channel " << c;
}

INSTANTIATE_TEST_SUITE_P(Styles, StyleColourTest, ::testing::ValuesIn(StyleCases({1.0f})),
                         StyleCaseName);

// With "Ticker Text" empty the ticker shows the style's own message: the frames equal those with
// the record's message typed in, and differ from those of a blank message. The ticker alone is
// shown, at a size where its glyphs reach whole pixels, scrolling fast.
class StyleMessageTest : public StyleLookTest {};

TEST_P(StyleMessageTest, TheTickerShowsTheStylesMessage) {
    const StyleCase param = GetParam();
    constexpr uint32_t kTickerWidth = 320, kTickerHeight = 180;
    const char* texts[3] = {"", expected::kStyles[param.style].message, " "};
    ffhost::InputTexture flat;
    ASSERT_TRUE(flat.Create(kTickerWidth, kTickerHeight));
    flat.Fill(ffhost::Rgba8{90, 90, 90, 255});
    ffhost::RenderTarget targets[3];
    std::unique_ptr<ffhost::Instance> instances[3];
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(targets[k].Create(kTickerWidth, kTickerHeight));
        MakeInstance(kTickerWidth, kTickerHeight);
        IsolatePass(param.style, param.intensity);
        Set(kParamShowTicker, 1.0f);
        Set(kParamSpeed, 1.0f);
        EXPECT_TRUE(
            plugin.SetParameterText(instance->Handle(), kParamTickerText, texts[k]).Succeeded());
        instances[k] = std::move(instance);
    }
    constexpr int kFrames = 120;
    constexpr int kSampleEvery = 10;
    int blankDiffers = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        std::vector<uint8_t> pictures[3];
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(instances[k]->ProcessFrame(flat, targets[k]).answer.Low(), ffgl::kSuccess);
            if (frame % kSampleEvery == 0) pictures[k] = targets[k].ReadPixels();
        }
        if (frame % kSampleEvery != 0) continue;
        EXPECT_TRUE(pictures[0] == pictures[1]) << "frame " << frame << ": not the message";
        blankDiffers += pictures[0] != pictures[2];
    }
    EXPECT_GT(blankDiffers, 0) << "the message never showed";
    for (auto& made : instances) {
        instance = std::move(made);
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, StyleMessageTest, ::testing::ValuesIn(StyleCases({1.0f})),
                         StyleCaseName);

// A look check that cannot tell styles apart would pass anything: each style's frame fails the
// look of the others.
TEST_F(ProcessingPass, EachStyleFailsTheLookOfTheOthers) {
    HideOverlay();
    Set(kParamFlashSpeed, 0.0f);
    for (int style = 0; style < kAlertStyleCount; ++style) {
        Set(kParamAlertStyle, static_cast<float>(style));
        const std::vector<uint8_t> out = Frame();
        for (int other = 0; other < kAlertStyleCount; ++other) {
            if (other == style) continue;
            Look look;
            look.bars = LookOf(other).bars;
            look.stripes = LookOf(other).stripes;
            EXPECT_GT(CheckLook(picture, out, kWidth, kHeight, look).outside, 0)
                << "style " << style << " against " << other;
        }
    }
}

// Interlace: every third framebuffer row from the bottom (2, 5, 8, ...) is darkened by
// 0.08 x intensity. A white picture with no bars shows the ratio directly.
class InterlaceTest : public ProcessingPass, public ::testing::WithParamInterface<float> {};

TEST_P(InterlaceTest, EveryThirdRowFromTheBottomIsDarkened) {
    const float level = GetParam();
    const std::vector<uint8_t> white = Uniform(kWidth, kHeight, ffhost::Rgba8{255, 255, 255, 255});
    input.Upload(white.data());
    IsolatePass(2, level);

    const std::vector<uint8_t> out = Frame();
    double sum[3] = {0.0, 0.0, 0.0};
    int count[3] = {0, 0, 0};
    for (uint32_t top = 0; top < kHeight; ++top) {
        const uint32_t row = kHeight - 1 - top;
        if (InStripeBand(row, kHeight)) continue;
        for (uint32_t x = 0; x < kWidth; ++x) {
            sum[row % 3] += out[(size_t{top} * kWidth + x) * 4] / 255.0;
            ++count[row % 3];
        }
    }
    const double plain = (sum[0] + sum[1]) / (count[0] + count[1]);
    const double darkened = sum[2] / count[2];
    EXPECT_NEAR(darkened / plain, 1.0 - kInterlaceStrength * level, 0.01);
    EXPECT_NEAR(sum[0] / count[0], sum[1] / count[1], 0.01);
}

INSTANTIATE_TEST_SUITE_P(Intensities, InterlaceTest, ::testing::Values(1.0f, 0.5f));

// ---------------------------------------------------------------------------------------------
// Time: bursts on frames 41 to 45 of every 40, the strobe.

TEST_F(ProcessingPass, StaticBurstsOnFrames41To45OfEveryForty) {
    const std::vector<uint8_t> grey = Uniform(kWidth, kHeight, ffhost::Rgba8{128, 128, 128, 255});
    input.Upload(grey.data());
    IsolatePass(2, kDefaultIntensity);
    Look look;
    look.bars = nullptr;
    look.stripes = true;

    constexpr int kLastFrame = 2 * kBurstPeriodFrames + kBurstFrames + 1;  // 86
    for (int frame = 1; frame <= kLastFrame; ++frame) {
        const std::vector<uint8_t> out = Frame();
        look.burst = IsBurstFrame(frame);
        const LookCheck check = CheckLook(grey, out, kWidth, kHeight, look);
        EXPECT_EQ(check.outside, 0) << "frame " << frame << ", " << check.firstOutside;
        // 0.035 of noise outside a burst, 0.735 inside: the spread tells them apart.
        const float spread = StaticSpread(out, kWidth, kHeight);
        if (look.burst)
            EXPECT_GT(spread, 0.1f) << "frame " << frame;
        else
            EXPECT_LT(spread, 0.02f) << "frame " << frame;
    }
}

struct StrobeCase {
    float flashSpeed;
    bool strobeSeen;
};

void PrintTo(const StrobeCase& c, std::ostream* os) {
    *os << table_cases::Identifier("Flash Speed " + table_cases::ShortNumber(c.flashSpeed));
}

class StrobeTest : public ProcessingPass, public ::testing::WithParamInterface<StrobeCase> {};

TEST_P(StrobeTest, StrobeRunsOnlyWithFlashSpeed) {
    IsolatePass(1, kDefaultIntensity);
    Set(kParamFlashSpeed, GetParam().flashSpeed);
    Look look;

    // Half a second covers the strobe's first peak at the default speeds.
    constexpr int kFrames = 30;
    int framesOffTheLook = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const LookCheck check = CheckLook(picture, Frame(), kWidth, kHeight, look);
        framesOffTheLook += check.outside > 0;
    }
    if (GetParam().strobeSeen)
        EXPECT_GT(framesOffTheLook, 0);
    else
        EXPECT_EQ(framesOffTheLook, 0);
}

INSTANTIATE_TEST_SUITE_P(FlashSpeeds, StrobeTest,
                         ::testing::Values(StrobeCase{0.0f, false}, StrobeCase{0.2f, true}));

// ---------------------------------------------------------------------------------------------
// Glitch lines. At intensity 0 a triggered band shows 0.7 of the displaced sample and 0.3 of the
// input; with red running 0..255 across the picture the displacement can be read back per row.

// The reach is a fraction of the picture's width however wide the texture that holds it; the
// same picture in wider textures shows the same reach.
class GlitchReachTest : public ProcessingPass, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(GlitchReachTest, GlitchBandsMoveSidewaysByAtMostTheReach) {
    ffhost::InputTexture held;
    ASSERT_TRUE(held.Create(kWidth, kHeight, GetParam(), kHeight, ffhost::Rgba8{0, 255, 0, 255}));
    held.Upload(picture.data());
    Set(kParamIntensity, 0.0f);
    Set(kParamGlitchAmount, 1.0f);
    const float redPerPixel = 255.0f / (kWidth - 1);
    constexpr uint32_t kColumn = kWidth / 2;  // far enough from the edges to see the whole reach
    const float reachPixels = kGlitchReach * kWidth;

    // The band triggers renew every sixth frame; two sets of them.
    constexpr int kFrames = 12;
    float largest = 0.0f;
    int displacedRows = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        const std::vector<uint8_t> out = Frame(held, output);
        const Difference d = Compare(picture, out);
        EXPECT_TRUE(d.opaque);
        for (uint32_t top = 0; top < kHeight; ++top) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const size_t i = (size_t{top} * kWidth + x) * 4;
                // Sideways only: the vertical ramp in green stays where it was.
                ASSERT_LE(std::abs(int{out[i + 1]} - int{picture[i + 1]}), 1)
                    << "x " << x << ", row " << top << " from the top";
            }
            const size_t i = (size_t{top} * kWidth + kColumn) * 4;
            const float mixed = out[i] / 255.0f;
            const float own = picture[i] / 255.0f;
            const float displaced = (mixed - kBlendWithInput * own) / (1.0f - kBlendWithInput);
            const float shift = (displaced - own) * 255.0f / redPerPixel;
            largest = std::max(largest, std::fabs(shift));
            displacedRows += std::fabs(shift) > 2.0f;
        }
    }
    // A pixel of slack for 8-bit rounding and the linear filter.
    EXPECT_LE(largest, reachPixels + 1.0f);
    EXPECT_GT(displacedRows, 0);
    EXPECT_GT(largest, reachPixels / 2.0f);
}

// Hardware widths: the picture's own, a power of two above it, four times it.
INSTANTIATE_TEST_SUITE_P(TextureWidths, GlitchReachTest,
                         ::testing::Values(kWidth, 256u, 4 * kWidth));

// A 640 x 360 picture in a 1024 x 512 texture with glitches on: a displaced sample never reaches
// the padding, so two padding colours give the same frames, byte for byte, with the alert off
// and at the default intensity.
// A picture in a larger texture, drawn at its own size and scaled up (where the last pixel
// centres lie beyond the last texel's): the padding's colour never reaches the frame, neither
// through the picture's edge nor through a displaced band.
struct PaddingCase {
    float glitchAmount;
    float intensity;
    uint32_t outputWidth, outputHeight;
};

void PrintTo(const PaddingCase& c, std::ostream* os) {
    *os << table_cases::Identifier("glitch " + table_cases::ShortNumber(c.glitchAmount) +
                                   " intensity " + table_cases::ShortNumber(c.intensity) + " " +
                                   std::to_string(c.outputWidth) + "x" +
                                   std::to_string(c.outputHeight));
}

class PaddedGlitchTest : public ProcessingPass,
                         public ::testing::WithParamInterface<PaddingCase> {};

TEST_P(PaddedGlitchTest, TwoPaddingColoursGiveTheSameFrame) {
    constexpr uint32_t kPictureWidth = 640, kPictureHeight = 360;
    const PaddingCase& c = GetParam();
    const ffhost::Rgba8 paddings[2] = {{255, 0, 255, 255}, {0, 255, 0, 0}};
    const std::vector<uint8_t> big = Pattern(kPictureWidth, kPictureHeight);
    ffhost::InputTexture padded[2];
    ffhost::RenderTarget targets[2];
    std::unique_ptr<ffhost::Instance> instances[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(padded[k].Create(kPictureWidth, kPictureHeight, 1024, 512, paddings[k]));
        padded[k].Upload(big.data());
        ASSERT_TRUE(targets[k].Create(c.outputWidth, c.outputHeight));
        MakeInstance(c.outputWidth, c.outputHeight);
        HideOverlay();
        Set(kParamGlitchAmount, c.glitchAmount);
        Set(kParamIntensity, c.intensity);
        instances[k] = std::move(instance);
    }
    // Two renewals of the band triggers.
    for (int frame = 1; frame <= 12; ++frame) {
        std::vector<uint8_t> pictures[2];
        for (int k = 0; k < 2; ++k) {
            instance = std::move(instances[k]);
            pictures[k] = Frame(padded[k], targets[k]);
            instances[k] = std::move(instance);
        }
        size_t differing = 0;
        for (size_t i = 0; i < pictures[0].size(); i += 4)
            differing += !std::equal(&pictures[0][i], &pictures[0][i] + 4, &pictures[1][i]);
        EXPECT_EQ(differing, 0u) << "frame " << frame;
    }
    for (auto& made : instances) {
        instance = std::move(made);
        TearDown();
    }
}

INSTANTIATE_TEST_SUITE_P(Amounts, PaddedGlitchTest,
                         ::testing::Values(PaddingCase{0.5f, 0.0f, 640, 360},
                                           PaddingCase{1.0f, 0.0f, 640, 360},
                                           PaddingCase{1.0f, kDefaultIntensity, 640, 360},
                                           PaddingCase{0.0f, 0.0f, 1280, 720},
                                           PaddingCase{0.0f, kDefaultIntensity, 853, 480},
                                           PaddingCase{1.0f, 0.0f, 1280, 720},
                                           PaddingCase{1.0f, kDefaultIntensity, 1280, 720}));

// A mipmapped input with trilinear filtering gives the frame of the same picture without
// mipmaps: drawn at the picture's size only its first level is meant, displaced bands included.
TEST_F(ProcessingPass, MipmappedInputGivesTheFrameOfItsFirstLevel) {
    constexpr uint32_t kPictureWidth = 640, kPictureHeight = 360;
    const std::vector<uint8_t> big = Pattern(kPictureWidth, kPictureHeight);
    ffhost::InputTexture inputs[2];
    ffhost::RenderTarget targets[2];
    std::unique_ptr<ffhost::Instance> instances[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(inputs[k].Create(kPictureWidth, kPictureHeight));
        inputs[k].Upload(big.data());
        ASSERT_TRUE(targets[k].Create(kPictureWidth, kPictureHeight));
        MakeInstance(kPictureWidth, kPictureHeight);
        HideOverlay();
        Set(kParamGlitchAmount, 1.0f);
        Set(kParamIntensity, 0.0f);
        instances[k] = std::move(instance);
    }
    glBindTexture(GL_TEXTURE_2D, inputs[1].Name());
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);

    size_t bandFrames = 0;
    for (int frame = 1; frame <= 12; ++frame) {
        std::vector<uint8_t> pictures[2];
        for (int k = 0; k < 2; ++k) {
            instance = std::move(instances[k]);
            pictures[k] = Frame(inputs[k], targets[k]);
            instances[k] = std::move(instance);
        }
        const Difference d = Compare(pictures[0], pictures[1]);
        EXPECT_LE(d.largest, 1) << "frame " << frame;
        bandFrames += Compare(big, pictures[0]).largest > 1;
    }
    EXPECT_GT(bandFrames, 0u) << "no glitch band was drawn";
    for (auto& made : instances) {
        instance = std::move(made);
        TearDown();
    }
}

TEST_F(ProcessingPass, NoGlitchBelowItsThreshold) {
    Set(kParamIntensity, 0.0f);
    Set(kParamGlitchAmount, 0.001f);
    for (int frame = 1; frame <= 12; ++frame)
        EXPECT_LE(Compare(picture, Frame()).largest, 1) << "frame " << frame;
}

// ---------------------------------------------------------------------------------------------
// Rejected frames: the failure value, nothing drawn, the context as the host left it, and the
// clock standing still, so the first burst still falls on the 41st accepted frame.

enum class BadRecord {
    kNoInputs,
    kNullTextureArray,
    kNullFirstTexture,
    kZeroHardwareWidth,
    kZeroHardwareHeight
};

void PrintTo(BadRecord record, std::ostream* os) {
    static const char* const kNames[] = {"no_inputs", "null_texture_array", "null_first_texture",
                                         "zero_hardware_width", "zero_hardware_height"};
    *os << kNames[static_cast<int>(record)];
}

class RejectedFrameTest : public ProcessingPass, public ::testing::WithParamInterface<BadRecord> {
  protected:
    ffgl::ProcessOpenGLStruct* BadFrame(ffhost::FrameRecord* record) {
        record->Clear().SetHostFramebuffer(output.Framebuffer());
        ffgl::FFGLTextureStruct texture = input.Record();
        switch (GetParam()) {
            case BadRecord::kNoInputs:
                return record->Record();
            case BadRecord::kNullTextureArray: {
                record->AddInput(texture);
                ffgl::ProcessOpenGLStruct* frame = record->Record();
                frame->inputTextures = nullptr;
                return frame;
            }
            case BadRecord::kNullFirstTexture:
                record->AddNullInput().AddInput(texture);
                return record->Record();
            case BadRecord::kZeroHardwareWidth:
                texture.HardwareWidth = 0;
                break;
            case BadRecord::kZeroHardwareHeight:
                texture.HardwareHeight = 0;
                break;
        }
        record->AddInput(texture);
        return record->Record();
    }
};

TEST_P(RejectedFrameTest, FailsDrawsNothingAndLeavesTheClock) {
    const std::vector<uint8_t> grey = Uniform(kWidth, kHeight, ffhost::Rgba8{128, 128, 128, 255});
    input.Upload(grey.data());
    IsolatePass(2, kDefaultIntensity);
    constexpr ffhost::Rgba8 kCleared{12, 34, 56, 78};
    ffhost::FrameRecord record;

    for (int accepted = 1; accepted <= kBurstPeriodFrames + 1; ++accepted) {
        output.Clear(kCleared);
        const ffhost::CheckedAnswer rejected = instance->ProcessFrame(BadFrame(&record), output);
        EXPECT_EQ(rejected.answer.Low(), ffgl::kFail);
        EXPECT_TRUE(rejected.violations.empty()) << ::testing::PrintToString(rejected.violations);
        if (accepted == 1) {
            const Difference d = Compare(Uniform(kWidth, kHeight, kCleared), output.ReadPixels());
            EXPECT_EQ(d.largest, 0);
            EXPECT_EQ(output.PixelAt(0, 0).a, kCleared.a);
        }

        const float spread = StaticSpread(Frame(), kWidth, kHeight);
        if (accepted == kBurstPeriodFrames + 1)
            EXPECT_GT(spread, 0.1f) << "accepted frame " << accepted;
        else
            EXPECT_LT(spread, 0.02f) << "accepted frame " << accepted;
    }
}

INSTANTIATE_TEST_SUITE_P(Records, RejectedFrameTest,
                         ::testing::Values(BadRecord::kNoInputs, BadRecord::kNullTextureArray,
                                           BadRecord::kNullFirstTexture,
                                           BadRecord::kZeroHardwareWidth,
                                           BadRecord::kZeroHardwareHeight));

}  // namespace
