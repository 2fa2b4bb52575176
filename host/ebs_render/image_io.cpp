/*
 * Moves pictures between files and tightly packed 8-bit RGBA memory, with the stb libraries doing
 * the decoding, encoding and resampling. The implementation macros make this the translation unit
 * that holds the stb function bodies, so no other unit in the program may define them. Failures
 * come back as false plus a message naming the path; the functions share no state of their own.
 */
#include "image_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

namespace ebs {

namespace {

// stb converts to this count on load, whatever the file holds, so a row is width x 4 bytes: 1920
// pixels take 7680.
constexpr int kChannels = 4;
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};

}  // namespace

// A file that cannot be opened gives false. Each signature is compared only if enough bytes were
// read, so a 5-byte file can still match the 3-byte JPEG one.
bool LooksLikePngOrJpeg(const std::string& path) {
    unsigned char head[sizeof kPngSignature] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return (got >= sizeof kPngSignature &&
            std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0) ||
           (got >= sizeof kJpegSignature &&
            std::memcmp(head, kJpegSignature, sizeof kJpegSignature) == 0);
}

bool LoadImage(const std::string& path, Image* image, std::string* error) {
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, kChannels);
    if (pixels == nullptr) {
        *error = "cannot decode \"" + path + "\": " + stbi_failure_reason();
        return false;
    }
    image->width = static_cast<uint32_t>(width);
    image->height = static_cast<uint32_t>(height);
    // The product is taken in size_t from its first factor; 40000 x 30000 x 4 would overflow 32
    // bits.
    image->rgba.assign(pixels, pixels + size_t{image->width} * image->height * kChannels);
    stbi_image_free(pixels);
    return true;
}

bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              std::string* error) {
    const int stride = static_cast<int>(width) * kChannels;
    if (stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), kChannels,
                       rgba, stride) == 0) {
        // stb keeps errno from the failed fopen or fwrite.
        *error = "cannot write \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, const Image& image, std::string* error) {
    return WritePng(path, image.width, image.height, image.rgba.data(), error);
}

void ScaleImage(const uint8_t* source, uint32_t width, uint32_t height, Image* target) {
    // A stride of 0 tells stb the rows are packed. target->rgba must already hold its width x
    // height x 4 bytes, as nothing is allocated here.
    stbir_resize_uint8(source, static_cast<int>(width), static_cast<int>(height), 0,
                       target->rgba.data(), static_cast<int>(target->width),
                       static_cast<int>(target->height), 0, kChannels);
}

}  // namespace ebs
