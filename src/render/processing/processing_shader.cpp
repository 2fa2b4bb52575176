#include "render/processing/processing_shader.h"

#include <cstdio>
#include <cstring>

#include "animation/alert_style.h"

namespace {

// Nine significant digits give back the same float when the GLSL compiler reads them.
std::string GlslFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string literal(text);
    if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
    return literal;
}

std::string GlslConstant(const char* name, float value) {
    return std::string("const float ") + name + " = " + GlslFloat(value) + ";\n";
}

}  // namespace

std::string BarPaletteArray(int palette) {
    return "kBarPalette" + std::to_string(palette);
}

std::string ProcessingPrelude() {
    std::string text = GlslConstant("kStageThreshold", kStageThreshold) +
                       GlslConstant("kColorBarsThreshold", kColorBarsThreshold) +
                       GlslConstant("kFlashRateScale", kFlashRateScale) +
                       GlslConstant("kFlashTimeRate", kFlashTimeRate);
    for (int p = 0; p < kBarPaletteCount; ++p) {
        text += "const vec3 " + BarPaletteArray(p) + "[" + std::to_string(kBarsPerPalette) +
                "] = vec3[" + std::to_string(kBarsPerPalette) + "](";
        for (int b = 0; b < kBarsPerPalette; ++b) {
            const float* c = kBarPalettes[p].bars[b];
            text += std::string(b ? ", " : "") + "vec3(" + GlslFloat(c[0]) + ", " +
                    GlslFloat(c[1]) + ", " + GlslFloat(c[2]) + ")";
        }
        text += ");\n";
    }
    // The shader's palette test: the listed values in turn, the first palette for any other.
    text += "#define PALETTE_BARS(x) (";
    for (int p = 1; p < kBarPaletteCount; ++p)
        text += "ColorBarStyle == " + std::to_string(ColorBarStyleOf(p)) + " ? sevenBars(x, " +
                BarPaletteArray(p) + ") : ";
    text += "sevenBars(x, " + BarPaletteArray(0) + "))\n";
    return text;
}

std::string WithLines(const char* source, const std::string& lines) {
    const char* firstLineEnd = std::strchr(source, '\n');
    if (!firstLineEnd) return source;
    std::string text(source, firstLineEnd + 1);
    text += lines;
    text += firstLineEnd + 1;
    return text;
}

// The screen quad supplies x, y and z; w takes GL's default 1. The strobe's constants come from
// the prelude.
//
// The strobe's sine depends on uniforms alone, so it is taken once per vertex and handed on flat
// rather than once per pixel: the same expression of the same values, so the same value.
const char kProcessingVertexSource[] = R"(#version 410 core
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
flat out float flashSine;

uniform float Time;
uniform float FlashPhase;
uniform float AlertFlashRate;

void main() {
    uv = vUV;
    float flashFreq = AlertFlashRate * kFlashRateScale + 1.0;
    flashSine = sin(FlashPhase * flashFreq + Time * kFlashTimeRate);
    gl_Position = vPosition;
}
)";

#if defined(ZANEBS_TEST_BROKEN_PROCESSING_SHADER)
// Test-only build: a fragment stage that cannot compile, to exercise InitGL's failure path once
// the vertex stage has compiled.
const char kProcessingFragmentSource[] = R"(#version 410 core
out vec4 fragColor;
void main() { fragColor = undeclaredColour; }
)";
#else
// Stages run in a fixed order, each behind a uniform test. At most two texture fetches per pixel:
// the picture, and a displaced sample on a triggered glitch band.
//
// After the first line come the prelude (ProcessingPrelude: the constants the CPU shares, the
// palettes and their test) and the switches of the programs made from this text (see
// processing_variants.h). Switches compile out what adds exactly nothing to a frame: NO_GLITCH
// the glitch lines, NO_STROBE the strobe, NO_STRIPES the stripes, NO_BARS the colour bars,
// ALERT_OFF everything weighted by AlertLevel except the return of the input. Others drop a
// stage's test where the frame passes it, so the stage runs as it would behind the test:
// BAR_PALETTE the bars' (it names the one palette's array, the one ColorBarStyle picks),
// STROBE_ON the strobe's, STRIPES_ON the uniform half of the stripes'. TEXEL_FETCH reads the
// picture texel by texel. Without any it is the whole program.
const char kProcessingFragmentSource[] = R"(#version 410 core
in vec2 uv;
flat in float flashSine;
out vec4 fragColor;

uniform sampler2D InputTexture;
uniform vec2 MaxUV;
uniform float Time;
uniform float AlertLevel;
uniform float ShowColorBars;
uniform int ColorBarStyle;
uniform float StaticAmount;
uniform float StaticBurst;
uniform float FlashPhase;
uniform float AlertFlashRate;
uniform float BlendWithInput;
uniform float GlitchAmount;
uniform float WarnStripes;
uniform vec3 AlertColor;
uniform vec2 ViewportRows;

// A stage's test, or true where the program is only drawn when the frame passes it.
#ifdef BAR_PALETTE
#define BARS_TEST true
#else
#define BARS_TEST (ShowColorBars > kColorBarsThreshold)
#endif
#ifdef STROBE_ON
#define STROBE_TEST true
#else
#define STROBE_TEST (AlertFlashRate > kStageThreshold)
#endif
#ifdef STRIPES_ON
#define STRIPES_TEST true
#else
#define STRIPES_TEST (WarnStripes > kStageThreshold)
#endif

const float kGlitchBands = 80.0;
const float kGlitchRenewRate = 10.0;
const float kGlitchTriggerBase = 0.95;
const float kGlitchScale = 0.15;
const float kGlitchOffsetBandScale = 5.0;
const float kGlitchOffsetTimeScale = 4.0;

const vec2 kNoiseGrid = vec2(1920.0, 1080.0);
const vec2 kNoiseDrift = vec2(127.1, 311.7);
const float kScanLines = 540.0;
const float kScanLineRate = 60.0;
const float kFineWeight = 0.7;
const float kLineWeight = 0.3;

const float kStripeTop = 0.92;
const float kStripeBottom = 0.08;
const float kStripePeriod = 0.04;
const float kStripeDrift = 0.1;
const float kStripeStrength = 0.85;
const vec3 kStripeYellow = vec3(1.0, 0.85, 0.0);

const float kFlashSharpness = 4.0;
const float kFlashStrength = 0.6;

const float kInterlaceRows = 3.0;
const float kInterlaceDarkRow = 2.0;
const float kInterlaceStrength = 0.08;

float hash(vec2 p) {
    return fract(sin(dot(p, vec2(12.9898, 78.233))) * 43758.5453);
}

float hash2(vec2 p) {
    vec3 q = fract(vec3(p.x * 0.1031, p.y * 0.1030, p.x * 0.0973));
    q += dot(q, q.yzx + 33.33);
    return fract((q.x + q.y) * q.z);
}

// Seven bars across x in [0, 1], bar k + 1 below x = (k + 1) / 7 and the last beyond. Selections
// rather than early returns, which a software rasteriser runs as masked branches; the same
// comparisons, so the same bar for every x. The palettes are the prelude's arrays.

vec3 sevenBars(float x, const vec3 bars[7]) {
    vec3 bar = bars[6];
    bar = x < 6.0 / 7.0 ? bars[5] : bar;
    bar = x < 5.0 / 7.0 ? bars[4] : bar;
    bar = x < 4.0 / 7.0 ? bars[3] : bar;
    bar = x < 3.0 / 7.0 ? bars[2] : bar;
    bar = x < 2.0 / 7.0 ? bars[1] : bar;
    bar = x < 1.0 / 7.0 ? bars[0] : bar;
    return bar;
}

// Where the texture is larger than the picture, a filtered sample within half a texel of the
// picture's edge would blend in the padding, which holds whatever the host left there: on such an
// axis the coordinate stays half a texel inside. An axis the picture fills keeps its coordinate
// as it is, and with it the host's filtering and wrap mode.
vec2 insidePicture(vec2 p) {
    vec2 halfTexel = 0.5 / vec2(textureSize(InputTexture, 0));
    return mix(p, clamp(p, halfTexel, MaxUV - halfTexel), lessThan(MaxUV, vec2(1.0)));
}

void main() {
    vec2 tc = uv * MaxUV;
#ifdef TEXEL_FETCH
    // Only where the picture fills its texture and the output is its size: every pixel centre is
    // a texel's centre, where the filtered sample is that texel.
    vec3 inputColor =
        texelFetch(InputTexture, ivec2(tc * vec2(textureSize(InputTexture, 0))), 0).rgb;
#else
    vec3 inputColor = texture(InputTexture, insidePicture(tc)).rgb;
#endif
    vec3 color = inputColor;

    // Glitch lines: one trigger per band of the texture height, renewed ten times a second; the
    // offset is not floored, so it wanders within the band and from frame to frame. It is a
    // fraction of the picture's width, and the displaced sample stays half a texel inside the
    // picture, so a host's padding or wrap mode never shows in a band. The displaced coordinate
    // jumps between neighbouring pixels, so its own derivatives would pick a coarse level of a
    // mipmapped input; it is read with the gradients of the undisplaced one (taken here, where
    // every pixel of the quad runs).
#ifndef NO_GLITCH
    if (GlitchAmount > kStageThreshold) {
        vec2 tcDx = dFdx(tc);
        vec2 tcDy = dFdy(tc);
        float lineHash = hash(vec2(floor(tc.y * kGlitchBands), floor(Time * kGlitchRenewRate)));
        float trigger = step(kGlitchTriggerBase - GlitchAmount * kGlitchScale, lineHash);
        float offset = trigger *
                       (hash(vec2(tc.y * kGlitchOffsetBandScale, Time * kGlitchOffsetTimeScale)) -
                        0.5) *
                       GlitchAmount * kGlitchScale * MaxUV.x;
        if (trigger > 0.5) {
            float halfTexel = 0.5 / float(textureSize(InputTexture, 0).x);
            float x = clamp(tc.x + offset, halfTexel, MaxUV.x - halfTexel);
            color = textureGrad(InputTexture, vec2(x, insidePicture(tc).y), tcDx, tcDy).rgb;
        }
    }
#endif

#ifndef ALERT_OFF
    // The bars span the output, not the picture's part of the texture.
#ifndef NO_BARS
    if (BARS_TEST) {
#ifdef BAR_PALETTE
        vec3 bars = sevenBars(uv.x, BAR_PALETTE);
#else
        vec3 bars = PALETTE_BARS(uv.x);
#endif
        color = mix(color, bars, AlertLevel * ShowColorBars);
    }
#endif

    // Static on a fixed 1920 x 1080 grid over the output, whatever its real size.
    float totalStatic = StaticAmount + StaticBurst;
    if (totalStatic > kStageThreshold) {
        float fine = hash2(uv * kNoiseGrid + Time * kNoiseDrift);
        float line = hash(vec2(floor(uv.y * kScanLines), Time * kScanLineRate));
        float scanNoise = fine * kFineWeight + line * kLineWeight;
        color = mix(color, vec3(scanNoise), clamp(totalStatic, 0.0, 1.0));
    }

#ifndef NO_STRIPES
    if (STRIPES_TEST && (uv.y >= kStripeTop || uv.y <= kStripeBottom)) {
        float diag = fract((uv.x + uv.y + Time * kStripeDrift) / kStripePeriod);
        vec3 stripe = diag >= 0.5 ? kStripeYellow : vec3(0.0);
        color = mix(color, stripe, AlertLevel * kStripeStrength);
    }
#endif

#ifndef NO_STROBE
    if (STROBE_TEST) {
        float flash = pow(max(flashSine, 0.0), kFlashSharpness);
        color = mix(color, AlertColor, flash * AlertLevel * kFlashStrength);
    }
#endif
#endif

    // Part of the unglitched picture returns as the alert weakens.
    color = mix(color, inputColor, (1.0 - AlertLevel) * BlendWithInput);

#ifndef ALERT_OFF
    // Framebuffer rows 2, 5, 8, ...: uv.y spans the host's viewport, so the row's centre is
    // within a hair of a half-integer (cheaper here than gl_FragCoord, which a software
    // rasteriser computes for every pixel).
    float row = uv.y * ViewportRows.y + ViewportRows.x;
    float darken = mod(row, kInterlaceRows) >= kInterlaceDarkRow
                       ? kInterlaceStrength * AlertLevel
                       : 0.0;
    color *= 1.0 - darken;
#endif

    fragColor = vec4(max(color, 0.0), 1.0);
}
)";
#endif
