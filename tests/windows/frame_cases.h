// The frames that the Windows build must draw like the Linux build: each case is a set of
// parameter values and the frame numbers at which the picture is kept, rendered from a fresh
// instance onto one fixed input picture. Both sides render through this code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"

namespace wincheck {

// A picture smaller than its texture, as hosts hand them over, so the texture-coordinate scale
// takes part.
constexpr uint32_t kFrameWidth = 640;
constexpr uint32_t kFrameHeight = 360;
constexpr uint32_t kTextureWidth = 1024;
constexpr uint32_t kTextureHeight = 512;

struct FloatSetting {
    uint32_t index;
    float value;
};

struct TextSetting {
    uint32_t index;
    const char* text;
};

// How much of a kept frame comes from the noise hashes, which may round differently on another
// GPU or driver, and so how the two builds' pictures are compared.
enum class Noise {
    None,    // no noisy stage runs: pixel by pixel
    Steady,  // only the steady static (5 % of Intensity): pixel by pixel within its share
    Heavy,   // a static burst or glitch bands: by tile statistics only
};

struct KeptFrame {
    uint32_t number;  // processed-frame count, from 1
    Noise noise;
};

struct FrameCase {
    const char* name;
    float intensity;  // also set as a parameter; it scales the static
    std::vector<FloatSetting> floats;
    std::vector<TextSetting> texts;
    std::vector<KeptFrame> frames;  // ascending
};

const std::vector<FrameCase>& FrameCases();

// kFrameWidth x kFrameHeight RGBA, top row first.
const std::vector<uint8_t>& InputPicture();

struct RenderedCase {
    std::vector<std::vector<uint8_t>> frames;  // one per KeptFrame, RGBA, top row first
    std::vector<std::string> violations;       // host contract, each with its call
    std::string error;                         // set when the case could not be rendered
};

// Needs the GL context current.
RenderedCase RenderCase(const ffhost::PluginLibrary& plugin, const FrameCase& frameCase);

// "defaults_0041.rgba": the raw RGBA file of one kept frame.
std::string FrameFileName(const FrameCase& frameCase, uint32_t frame);

}  // namespace wincheck
