/*
 * Holds the GL objects a frame is drawn from and into, and builds the record that passes its
 * inputs on. InputTexture keeps a hardware-sized staging image in memory, and every upload sends
 * all of it, so picture and padding reach GL together. RenderTarget pairs a colour texture with a
 * framebuffer that can be bound, cleared and read back; GL's row 0 is the bottom one, so top-first
 * access flips rows. Clearing and reading put back the framebuffer binding they found, while
 * creating a target leaves framebuffer 0 bound. FrameRecord collects textures first and wires up
 * the pointers only in Record.
 */
#include "ffgl_host/gl_resources.h"

#include <algorithm>

#include "ffgl_host/gl.h"

namespace ffhost {

namespace {

constexpr size_t kBytesPerPixel = 4;
// Maps a colour byte onto GL's 0 to 1 range: 255 becomes 1, 51 becomes 0.2.
constexpr float kColourScale = 1.0f / 255.0f;

// Swaps rows from the outside in, so an odd height leaves its middle row alone: 5 rows swap 0 with
// 4 and 1 with 3. The height must not be 0, or height - 1 would wrap round to the largest
// uint32_t.
void FlipRows(std::vector<uint8_t>* rgba, uint32_t width, uint32_t height) {
    const size_t rowBytes = size_t{width} * kBytesPerPixel;
    for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        auto topRow = rgba->begin() + top * rowBytes;
        std::swap_ranges(topRow, topRow + rowBytes, rgba->begin() + bottom * rowBytes);
    }
}

}  // namespace

// InputTexture

InputTexture::~InputTexture() {
    Destroy();
}

bool InputTexture::Create(uint32_t width, uint32_t height, uint32_t hardwareWidth,
                          uint32_t hardwareHeight, Rgba8 padding) {
    // Frees what an earlier Create made, so the object can be reused; after a refused size it is
    // left empty.
    Destroy();
    if (width == 0 || height == 0 || width > hardwareWidth || height > hardwareHeight) {
        return false;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter needs mipmaps, and with level 0 alone the texture would be
    // incomplete and not sample properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(hardwareWidth),
                 static_cast<GLsizei>(hardwareHeight), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    // Must be set before UploadRows, which does nothing while Handle is 0 and takes its sizes from
    // here.
    record_ = ffgl::FFGLTextureStruct{width, height, hardwareWidth, hardwareHeight, name};
    padding_ = padding;
    staging_.resize(size_t{hardwareWidth} * hardwareHeight * kBytesPerPixel);
    // Fills the picture's area as well as the padding, so until the first upload the whole texture
    // shows the padding colour.
    for (size_t i = 0; i < staging_.size(); i += kBytesPerPixel) {
        staging_[i + 0] = padding.r;
        staging_[i + 1] = padding.g;
        staging_[i + 2] = padding.b;
        staging_[i + 3] = padding.a;
    }
    UploadRows(nullptr, false);
    return true;
}

void InputTexture::Destroy() {
    if (record_.Handle != 0) {
        const GLuint name = record_.Handle;
        glDeleteTextures(1, &name);
    }
    // The zero handle keeps a second Destroy from deleting the name again and turns later uploads
    // into no-ops.
    record_ = ffgl::FFGLTextureStruct{0, 0, 0, 0, 0};
    staging_.clear();
}

void InputTexture::Upload(const uint8_t* rgba) {
    UploadRows(rgba, true);
}
void InputTexture::UploadBottomUp(const uint8_t* rgba) {
    UploadRows(rgba, false);
}

void InputTexture::Fill(Rgba8 colour) {
    const size_t rowBytes = size_t{record_.Width} * kBytesPerPixel;
    for (uint32_t row = 0; row < record_.Height; ++row) {
        // Rows are a hardware width apart though only the picture's width is written: with a
        // 64-wide picture in a 128-wide texture, row 2 starts at byte 1024 and 256 bytes are
        // filled.
        uint8_t* line = staging_.data() + size_t{row} * record_.HardwareWidth * kBytesPerPixel;
        for (size_t i = 0; i < rowBytes; i += kBytesPerPixel) {
            line[i + 0] = colour.r;
            line[i + 1] = colour.g;
            line[i + 2] = colour.b;
            line[i + 3] = colour.a;
        }
    }
    UploadRows(nullptr, false);
}

// Copies the picture (when given) into the staging image, whose padding never changes, and
// sends the whole hardware-sized image, so the padding is always what Create set.
void InputTexture::UploadRows(const uint8_t* rgba, bool topFirst) {
    if (record_.Handle == 0) return;
    if (rgba != nullptr) {
        const size_t rowBytes = size_t{record_.Width} * kBytesPerPixel;
        for (uint32_t row = 0; row < record_.Height; ++row) {
            // Staging row 0 is the bottom of the picture, so for a top-first source of height 48
            // it takes source row 47.
            const uint32_t source = topFirst ? record_.Height - 1 - row : row;
            std::copy_n(rgba + size_t{source} * rowBytes, rowBytes,
                        staging_.data() + size_t{row} * record_.HardwareWidth * kBytesPerPixel);
        }
    }
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, record_.Handle);
    // Rows of 4-byte pixels fit GL's default unpack alignment of 4, so no pixel-store setting is
    // changed.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(record_.HardwareWidth),
                    static_cast<GLsizei>(record_.HardwareHeight), GL_RGBA, GL_UNSIGNED_BYTE,
                    staging_.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

// RenderTarget

RenderTarget::~RenderTarget() {
    Destroy();
}

bool RenderTarget::Create(uint32_t width, uint32_t height) {
    return CreateWith(width, height, GL_RGBA8, GL_UNSIGNED_BYTE);
}

// Float storage keeps values below 0 and above 1, which the 8-bit format would clamp.
bool RenderTarget::CreateFloat(uint32_t width, uint32_t height) {
    return CreateWith(width, height, GL_RGBA32F, GL_FLOAT);
}

bool RenderTarget::CreateWith(uint32_t width, uint32_t height, int internalFormat, uint32_t type) {
    Destroy();
    if (width == 0 || height == 0) return false;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_RGBA, type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Stored before the status is judged, so that Destroy can free both objects when the
    // framebuffer is incomplete.
    texture_ = texture;
    framebuffer_ = framebuffer;
    width_ = width;
    height_ = height;
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Destroy();
        return false;
    }
    // Storage allocated without data has undefined contents; this makes a new target start as
    // transparent black.
    Clear(Rgba8{0, 0, 0, 0});
    return true;
}

void RenderTarget::Destroy() {
    if (framebuffer_ != 0) {
        const GLuint name = framebuffer_;
        glDeleteFramebuffers(1, &name);
    }
    if (texture_ != 0) {
        const GLuint name = texture_;
        glDeleteTextures(1, &name);
    }
    framebuffer_ = 0;
    texture_ = 0;
    width_ = 0;
    height_ = 0;
}

// Sets the viewport along with the binding so that drawing covers the whole target; Unbind leaves
// the viewport as it is.
void RenderTarget::Bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
}

void RenderTarget::Unbind() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void RenderTarget::Clear(Rgba8 colour) {
    GLint previous = 0;
    // Only the draw binding is saved and changed, so a different framebuffer bound for reading
    // stays bound.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
    glClearColor(colour.r * kColourScale, colour.g * kColourScale, colour.b * kColourScale,
                 colour.a * kColourScale);
    glClear(GL_COLOR_BUFFER_BIT);
    // Returns the clear colour to GL's default, so this call leaves no changed state for later
    // checks to find.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
}

void RenderTarget::ReadPixelsBottomUp(std::vector<uint8_t>* rgba) const {
    // Resizing the caller's vector lets repeated reads reuse its memory. Without a framebuffer
    // both sizes are 0, so the result is empty.
    rgba->resize(size_t{width_} * height_ * kBytesPerPixel);
    if (framebuffer_ == 0) return;
    // Put back the read binding the caller had, so reading inside a frame keeps the host's
    // framebuffer bound for both drawing and reading.
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
}

std::vector<float> RenderTarget::ReadFloatsBottomUp() const {
    // Counts floats, not bytes: four channels for each pixel.
    std::vector<float> rgba(size_t{width_} * height_ * 4);
    if (framebuffer_ == 0) return rgba;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RGBA,
                 GL_FLOAT, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return rgba;
}

std::vector<uint8_t> RenderTarget::ReadPixelsBottomUp() const {
    std::vector<uint8_t> rgba;
    ReadPixelsBottomUp(&rgba);
    return rgba;
}

void RenderTarget::ReadPixels(std::vector<uint8_t>* rgba) const {
    ReadPixelsBottomUp(rgba);
    // The check keeps an empty target out of FlipRows, which cannot take height 0.
    if (height_ > 0) FlipRows(rgba, width_, height_);
}

std::vector<uint8_t> RenderTarget::ReadPixels() const {
    std::vector<uint8_t> rgba;
    ReadPixels(&rgba);
    return rgba;
}

Rgba8 RenderTarget::PixelAt(uint32_t x, uint32_t y) const {
    Rgba8 pixel{0, 0, 0, 0};
    // Outside the target the answer is all zeros, which a caller cannot tell from a transparent
    // black pixel.
    if (framebuffer_ == 0 || x >= width_ || y >= height_) return pixel;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // y counts from the top while GL counts from the bottom: at height 48, y = 0 reads GL row 47.
    // GL writes four bytes straight into pixel, which relies on Rgba8 being laid out as r, g, b,
    // a.
    glReadPixels(static_cast<GLint>(x), static_cast<GLint>(height_ - 1 - y), 1, 1, GL_RGBA,
                 GL_UNSIGNED_BYTE, &pixel);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return pixel;
}

// FrameRecord

FrameRecord& FrameRecord::Clear() {
    // Old entries may stay in the arrays, because nothing past count_ is read and adding an input
    // sets its slot again.
    count_ = 0;
    record_.HostFBO = 0;
    return *this;
}

FrameRecord& FrameRecord::SetHostFramebuffer(uint32_t framebuffer) {
    record_.HostFBO = framebuffer;
    return *this;
}

FrameRecord& FrameRecord::AddInput(const ffgl::FFGLTextureStruct& texture) {
    // Inputs beyond kMaxInputs are dropped without notice, and the chained call goes on.
    if (count_ < kMaxInputs) {
        textures_[count_] = texture;
        isNull_[count_] = false;
        ++count_;
    }
    return *this;
}

FrameRecord& FrameRecord::AddNullInput() {
    if (count_ < kMaxInputs) {
        // A null input takes up a slot, so the inputs after it keep their positions.
        isNull_[count_] = true;
        ++count_;
    }
    return *this;
}

// Pointers are built here, not while adding, so they match the entries as they now stand. They
// lead into this object's own storage, so the result is usable only while the object stays alive
// and in place; call again after changing the inputs.
ffgl::ProcessOpenGLStruct* FrameRecord::Record() {
    for (uint32_t i = 0; i < count_; ++i)
        pointers_[i] = isNull_[i] ? nullptr : &textures_[i];
    record_.numInputTextures = count_;
    record_.inputTextures = count_ > 0 ? pointers_.data() : nullptr;
    return &record_;
}

}  // namespace ffhost
