// The GL objects a host hands a plug-in: an input texture, an output render target and the frame
// record that names them. Every operation leaves the context in the default state: what it binds
// it unbinds, to 0. All of them need the context current, including their destructors.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "kit/ffgl_records.h"

namespace ffhost {

// 8-bit RGBA, red first in memory.
struct Rgba8 {
    uint8_t r, g, b, a;
};

// An RGBA8 picture of width x height in the bottom-left corner of a texture of hardware width x
// height, as FFGL describes inputs; the padding outside the picture has one colour.
class InputTexture {
  public:
    InputTexture() = default;
    ~InputTexture();
    InputTexture(const InputTexture&) = delete;
    InputTexture& operator=(const InputTexture&) = delete;

    // Allocates the texture (linear filtering, clamped to the edge) filled with the padding
    // colour. False for zero sizes or a picture larger than the texture.
    bool Create(uint32_t width, uint32_t height, uint32_t hardwareWidth, uint32_t hardwareHeight,
                Rgba8 padding = Rgba8{0, 0, 0, 0});
    bool Create(uint32_t width, uint32_t height) { return Create(width, height, width, height); }
    void Destroy();

    // width x height x 4 bytes, row 0 the TOP of the picture (the way images are stored); the
    // top row lands at the picture's highest texture row, so a pass-through effect gives it back
    // unchanged from RenderTarget::ReadPixels.
    void Upload(const uint8_t* rgba);
    // The same in GL order: row 0 is the bottom of the picture.
    void UploadBottomUp(const uint8_t* rgba);
    void Fill(Rgba8 colour);  // the whole picture one colour

    uint32_t Name() const { return record_.Handle; }
    const ffgl::FFGLTextureStruct& Record() const { return record_; }

  private:
    void UploadRows(const uint8_t* rgba, bool topFirst);

    ffgl::FFGLTextureStruct record_{0, 0, 0, 0, 0};
    Rgba8 padding_{0, 0, 0, 0};
    std::vector<uint8_t> staging_;  // hardware-sized, reused by every upload
};

// The host's output: a texture of width x height attached to a framebuffer object.
class RenderTarget {
  public:
    RenderTarget() = default;
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Creates the texture and framebuffer, cleared to transparent black. False when the
    // framebuffer is incomplete or the size is zero.
    bool Create(uint32_t width, uint32_t height);
    // The same with RGBA32F storage: a host that composites in float, where a NaN or infinite
    // channel survives instead of being clamped away.
    bool CreateFloat(uint32_t width, uint32_t height);
    void Destroy();

    // What a host does before handing over a frame: binds the framebuffer for drawing and
    // reading and sets the viewport to the output size. Left bound on purpose.
    void Bind() const;
    // Back to framebuffer 0.
    static void Unbind();
    // Clearing and reading put back the framebuffer bindings they found.
    void Clear(Rgba8 colour);

    // width x height x 4 bytes with row 0 the TOP of the picture.
    std::vector<uint8_t> ReadPixels() const;
    void ReadPixels(std::vector<uint8_t>* rgba) const;  // reuses the caller's storage
    // As glReadPixels gives it: row 0 is the bottom.
    std::vector<uint8_t> ReadPixelsBottomUp() const;
    // Four floats per pixel, row 0 at the bottom (for a CreateFloat target).
    std::vector<float> ReadFloatsBottomUp() const;
    void ReadPixelsBottomUp(std::vector<uint8_t>* rgba) const;
    // One pixel, x from the left and y from the TOP.
    Rgba8 PixelAt(uint32_t x, uint32_t y) const;

    uint32_t Framebuffer() const { return framebuffer_; }
    uint32_t Texture() const { return texture_; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }

  private:
    bool CreateWith(uint32_t width, uint32_t height, int internalFormat, uint32_t type);

    uint32_t framebuffer_ = 0;
    uint32_t texture_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// The frame record of code 17 with storage for its texture records and the pointer array, so it
// stays valid while this object lives. Record() rebuilds the plain struct on every call and
// answers it; a test may edit it afterwards (a null texture array, a wrong count).
class FrameRecord {
  public:
    static constexpr uint32_t kMaxInputs = 4;

    FrameRecord& Clear();  // no inputs, host framebuffer 0
    FrameRecord& SetHostFramebuffer(uint32_t framebuffer);
    // Adds one input; ignored beyond kMaxInputs.
    FrameRecord& AddInput(const ffgl::FFGLTextureStruct& texture);
    FrameRecord& AddInput(const InputTexture& texture) { return AddInput(texture.Record()); }
    FrameRecord& AddNullInput();  // a null entry in the pointer array

    ffgl::ProcessOpenGLStruct* Record();

  private:
    std::array<ffgl::FFGLTextureStruct, kMaxInputs> textures_{};
    std::array<bool, kMaxInputs> isNull_{};
    std::array<ffgl::FFGLTextureStruct*, kMaxInputs> pointers_{};
    uint32_t count_ = 0;
    ffgl::ProcessOpenGLStruct record_{0, nullptr, 0};
};

}  // namespace ffhost
