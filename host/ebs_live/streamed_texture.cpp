/*
 * Carries RGBA frames from memory to a texture through buffers used in rotation. Create gives each
 * buffer room for one whole frame; Upload maps the next buffer, writes the rows into it in reverse
 * order and has GL update the texture from it. Until Create has made both the texture and the
 * buffers, and again after Destroy, Upload returns without doing anything.
 */
#include "streamed_texture.h"

#include <cstring>

#include "ffgl_host/gl.h"

namespace ebs {

namespace {
constexpr size_t kBytesPerPixel = 4;
}

StreamedTexture::~StreamedTexture() {
    Destroy();
}

bool StreamedTexture::Create(uint32_t width, uint32_t height, uint32_t hardwareWidth,
                             uint32_t hardwareHeight) {
    Destroy();
    if (!texture_.Create(width, height, hardwareWidth, hardwareHeight)) return false;
    glGenBuffers(kBuffers, buffers_);
    // Widened to size_t before multiplying, so the product is not formed in 32 bits; 1920 x 1080
    // needs 8294400 bytes.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(size_t{width} * height * kBytesPerPixel);
    for (uint32_t buffer : buffers_) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
        glBufferData(GL_PIXEL_UNPACK_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    }
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    // Running out of memory for a buffer shows up here; the buffers already made stay until
    // Destroy.
    return glGetError() == GL_NO_ERROR;
}

void StreamedTexture::Destroy() {
    // The names are generated together, so the first one answers for both.
    if (buffers_[0] != 0) glDeleteBuffers(kBuffers, buffers_);
    buffers_[0] = buffers_[1] = 0;
    texture_.Destroy();
}

void StreamedTexture::Upload(const uint8_t* rgba) {
    const ffgl::FFGLTextureStruct& record = texture_.Record();
    if (record.Handle == 0 || buffers_[0] == 0) return;
    const size_t rowBytes = size_t{record.Width} * kBytesPerPixel;
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(rowBytes * record.Height);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers_[next_]);
    next_ = (next_ + 1) % kBuffers;
    // Invalidating gives fresh storage when the driver still reads the old contents.
    void* mapped = glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0, bytes,
                                    GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
    // When the mapping fails the frame is skipped and the texture keeps its last picture.
    if (mapped != nullptr) {
        // GL rows start at the bottom of the picture.
        uint8_t* out = static_cast<uint8_t*>(mapped);
        // At a height of 1080, source row 0 lands in row 1079 of the buffer and row 1079 in row 0.
        for (uint32_t row = 0; row < record.Height; ++row) {
            std::memcpy(out + size_t{record.Height - 1 - row} * rowBytes, rgba + row * rowBytes,
                        rowBytes);
        }
        // GL does not update a texture from a buffer that is still mapped, so this comes first.
        glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        glBindTexture(GL_TEXTURE_2D, record.Handle);
        // With an unpack buffer bound, the null pointer means offset 0 in that buffer.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(record.Width),
                        static_cast<GLsizei>(record.Height), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Left bound, it would make later texture uploads take their memory pointers for offsets.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
}

}  // namespace ebs
