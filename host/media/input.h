// Opening an input, the same for every program: what it is (the test card, a still, a video or a
// camera) and its size as shown, with EXIF orientation and rotation tags applied. A still's
// pixels are decoded apart, once its size is known to be one the program can take.
#pragma once

#include <cstdint>
#include <string>

#include "app/canvas.h"
#include "media/video.h"

namespace ebs {

// The size of the built-in test card when nothing asks for another.
constexpr uint32_t kTestCardWidth = 1280;
constexpr uint32_t kTestCardHeight = 720;

struct InputInfo {
    enum class Kind { kTestCard, kImage, kVideo, kCamera };
    Kind kind = Kind::kTestCard;
    std::string path;            // empty for the test card
    uint32_t width = 0;          // as shown; the test card's own size; 0 for a camera, which scales
    uint32_t height = 0;         // to whatever is asked
    bool throughFfmpeg = false;  // a still that only FFmpeg reads (WebP, BMP, TIFF ...)
    VideoInfo video;             // what probing found, for everything FFmpeg reads
};

// /dev/video0 and the like: read through libavdevice's v4l2 input.
bool IsCameraName(const std::string& input);

// Checks that the input can be read and tells what it is; an empty path is the test card.
// PNG and JPEG are read here, anything else is probed by FFmpeg's libraries. A
// still is sized from its header and refused when it is too big to decode, before any of it is.
bool OpenInput(const std::string& path, InputInfo* info, std::string* error);

// Decodes a still image file at its own size (info.width x info.height), composited onto black
// where it is transparent (canvas.h); the test card is drawn
// at the size wanted instead (test_card.h).
bool LoadStill(const InputInfo& info, Image* image, std::string* error);

}  // namespace ebs
