// The input texture of a moving source, filled through two pixel-unpack buffers in turn: the
// frame is copied into one buffer while the driver may still be reading the other, and the
// texture update from the buffer does not wait for the copy to reach the GPU.
#pragma once

#include <cstdint>

#include "ffgl_host/gl_resources.h"

namespace ebs {

class StreamedTexture {
  public:
    StreamedTexture() = default;
    ~StreamedTexture();  // needs the context current
    StreamedTexture(const StreamedTexture&) = delete;
    StreamedTexture& operator=(const StreamedTexture&) = delete;

    // A picture of width x height in a texture of the hardware size, as InputTexture makes it.
    bool Create(uint32_t width, uint32_t height, uint32_t hardwareWidth, uint32_t hardwareHeight);
    void Destroy();
    // width x height x 4 bytes, top row first. Leaves no buffer or texture bound.
    void Upload(const uint8_t* rgba);

    const ffhost::InputTexture& Texture() const { return texture_; }

  private:
    static constexpr int kBuffers = 2;
    ffhost::InputTexture texture_;
    uint32_t buffers_[kBuffers] = {0, 0};
    int next_ = 0;
};

}  // namespace ebs
