// Reading and writing picture files (stb_image, stb_image_write) and scaling pictures.
#pragma once

#include <string>

#include "canvas.h"

namespace ebs {

// True when the file starts like a PNG or a JPEG; anything else is left to ffmpeg.
bool LooksLikePngOrJpeg(const std::string& path);
bool LoadImage(const std::string& path, Image* image, std::string* error);
bool WritePng(const std::string& path, const Image& image, std::string* error);
bool WritePng(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgba,
              std::string* error);
// Resamples source into target, whose size is already set.
void ScaleImage(const uint8_t* source, uint32_t width, uint32_t height, Image* target);

}  // namespace ebs
