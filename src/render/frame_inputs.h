// The plain values one frame is drawn from. The effect turns its parameters and clock into these
// once per frame; the two passes read nothing else, so they can be driven and tested without the
// effect class.
#pragma once

#include <cstddef>
#include <cstdint>

// The fifteen values of the processing program's uniforms, in the order they are set, and what
// the choice of program needs to know of the input.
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
