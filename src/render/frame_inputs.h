// The plain values one frame is drawn from. The effect turns its parameters and clock into these
// once per frame; the two passes read nothing else, so they can be driven and tested without the
// effect class.
#pragma once

#include <cstddef>
#include <cstdint>

// The values of the processing program's uniforms (kProcessingUniforms below), and what the
// choice of program needs to know of the input.
struct ProcessingInputs {
    int inputTextureUnit = 0;
    float maxUV[2] = {1.0f, 1.0f};  // picture size over texture size
    float time = 0.0f;              // effectTime, seconds
    float alertLevel = 0.0f;
    float showColorBars = 0.0f;
    int colorBarStyle = 0;
    float staticAmount = 0.0f;
    float staticBurst = 0.0f;
    float flashPhase = 0.0f;
    float alertFlashRate = 0.0f;
    float blendWithInput = 0.0f;
    float glitchAmount = 0.0f;
    float warnStripes = 0.0f;
    float alertColor[3] = {0.0f, 0.0f, 0.0f};  // hue-shifted
    // The host viewport's bottom row and its height in framebuffer rows, where the interlace
    // counts its rows from.
    float viewportRows[2] = {0.0f, 0.0f};
    // Not a uniform: the picture fills its texture and the host's viewport is the picture's size,
    // so each output pixel lies on one texel.
    bool pictureFillsOutput = false;
};

// One uniform of the processing program: its name in the shader and the member of
// ProcessingInputs it is set from, of one of four kinds.
struct ProcessingUniform {
    const char* name;
    int ProcessingInputs::*integer = nullptr;
    float ProcessingInputs::*number = nullptr;
    float (ProcessingInputs::*pair)[2] = nullptr;
    float (ProcessingInputs::*triple)[3] = nullptr;
};
constexpr ProcessingUniform UniformOf(const char* name, int ProcessingInputs::*member) {
    ProcessingUniform u{name};
    u.integer = member;
    return u;
}
constexpr ProcessingUniform UniformOf(const char* name, float ProcessingInputs::*member) {
    ProcessingUniform u{name};
    u.number = member;
    return u;
}
constexpr ProcessingUniform UniformOf(const char* name, float (ProcessingInputs::*member)[2]) {
    ProcessingUniform u{name};
    u.pair = member;
    return u;
}
constexpr ProcessingUniform UniformOf(const char* name, float (ProcessingInputs::*member)[3]) {
    ProcessingUniform u{name};
    u.triple = member;
    return u;
}

// Every uniform the whole program reads, in the order they are set. The processing pass looks
// each up once per program and sets them all for every frame.
inline constexpr ProcessingUniform kProcessingUniforms[] = {
    UniformOf("InputTexture", &ProcessingInputs::inputTextureUnit),
    UniformOf("MaxUV", &ProcessingInputs::maxUV),
    UniformOf("Time", &ProcessingInputs::time),
    UniformOf("AlertLevel", &ProcessingInputs::alertLevel),
    UniformOf("ShowColorBars", &ProcessingInputs::showColorBars),
    UniformOf("ColorBarStyle", &ProcessingInputs::colorBarStyle),
    UniformOf("StaticAmount", &ProcessingInputs::staticAmount),
    UniformOf("StaticBurst", &ProcessingInputs::staticBurst),
    UniformOf("FlashPhase", &ProcessingInputs::flashPhase),
    UniformOf("AlertFlashRate", &ProcessingInputs::alertFlashRate),
    UniformOf("BlendWithInput", &ProcessingInputs::blendWithInput),
    UniformOf("GlitchAmount", &ProcessingInputs::glitchAmount),
    UniformOf("WarnStripes", &ProcessingInputs::warnStripes),
    UniformOf("AlertColor", &ProcessingInputs::alertColor),
    UniformOf("ViewportRows", &ProcessingInputs::viewportRows),
};
constexpr int kProcessingUniformCount = sizeof kProcessingUniforms / sizeof kProcessingUniforms[0];

// A text as the overlay reads it: bytes, not necessarily zero-terminated at `length`.
struct TextRef {
    const char* data = "";
    size_t length = 0;
};

struct OverlayInputs {
    float intensity = 0.0f;  // "Intensity" after its bound; every alpha is a factor of it
    float effectTime = 0.0f;
    float alertColor[3] = {0.0f, 0.0f, 0.0f};  // the style's colour turned by "Hue Shift"
    float styleColor[3] = {0.0f, 0.0f, 0.0f};  // the style's own colour ("LIVE")
    float bannerScroll = 0.0f;
    float tickerScroll = 0.0f;
    int32_t headlineIndex = 0;
    float headlinePhase = 0.0f;
    bool showBanner = false;
    bool showTicker = false;
    bool showSeal = false;
    bool showBorder = false;
    bool showLabels = false;
    TextRef headline;  // "Alert Text", or the built-in headline of this cycle
    TextRef ticker;    // "Ticker Text", or the style's built-in message
};

// A rectangle of framebuffer pixels, origin bottom-left: where the host's viewport lies.
struct PixelRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};
