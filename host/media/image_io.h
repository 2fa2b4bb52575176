// Reading and writing picture files (stb_image, libspng, libexif) and scaling pictures. Every
// write is checked to the close: a full disk or a failed write is an error naming the file.
#pragma once

#include <string>
#include <vector>

#include "app/canvas.h"

namespace ebs {

// True when the file starts like a PNG or a JPEG; anything else is left to ffmpeg.
bool LooksLikePngOrJpeg(const std::string& path);
// The size a PNG or JPEG will decode to (EXIF orientation applied), read from its header alone,
// so a picture too big to take is refused before its pixels are allocated.
bool ReadImageSize(const std::string& path, uint32_t* width, uint32_t* height, std::string* error);
// Decodes a PNG or JPEG; a JPEG's EXIF orientation is applied, as image viewers show it.
bool LoadImage(const std::string& path, Image* image, std::string* error);
// RGBA PNGs.
bool WritePng(const std::string& path, const Image& image, std::string* error);
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              std::string* error);
// An RGB PNG of opaque RGBA pixels (alpha dropped), at a fast, low compression level. rgb is
// scratch space the caller may reuse between calls.
bool WritePngRgb(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
                 std::vector<uint8_t>* rgb, std::string* error);
// True for names ending in .png, .jpg or .jpeg (any case): the pictures WriteImage writes.
bool IsStillName(const std::string& name);
// The image as the final name asks: a JPEG (alpha dropped) for .jpg and .jpeg, else a PNG;
// written to path, which may be a temporary of that name.
bool WriteImage(const std::string& path, const std::string& finalName, const Image& image,
                std::string* error);
// Writes the bytes and closes the file, checking both.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* error);
// Resamples source into target, whose size is already set.
void ScaleImage(const uint8_t* source, uint32_t width, uint32_t height, Image* target);

// The EXIF orientation of a JPEG (1 to 8), 1 when it has none.
int ExifOrientation(const std::string& path);
// Turns a picture stored with the given EXIF orientation upright.
void ApplyOrientation(int orientation, Image* image);

// How a picture of one aspect is put into a frame of another.
enum class FitMode { kFit, kFill, kStretch };
// Scales source into target (size already set): fit letterboxes on black, fill crops the
// middle, stretch distorts.
void FitImage(const Image& source, FitMode mode, Image* target);

}  // namespace ebs
