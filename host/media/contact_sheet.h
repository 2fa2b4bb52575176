// A grid of frames sampled evenly over a run, written as one PNG.
#pragma once

#include <string>

#include "app/canvas.h"

namespace ebs {

class ContactSheet {
  public:
    // Lays out the sheet for frames of the given size; totalFrames 0 when it is not known, in
    // which case every kUnknownStride-th frame is taken.
    void Plan(uint32_t frameWidth, uint32_t frameHeight, int totalFrames);
    bool Wants(int frame) const;
    // frame is 1-based; rgba is the whole frame, top row first.
    void Add(int frame, const uint8_t* rgba);
    // As finalName asks (image_io.h's WriteImage), to path.
    bool Write(const std::string& path, const std::string& finalName, std::string* error) const;

    static constexpr int kUnknownStride = 30;

  private:
    int CellOf(int frame) const;

    Image sheet_;
    Image cell_;
    uint32_t frameWidth_ = 0;
    uint32_t frameHeight_ = 0;
    int totalFrames_ = 0;
    int cells_ = 0;
    int columns_ = 0;
};

}  // namespace ebs
