/*
 * Sorts an input path into test card, camera, still or video, and loads stills as opaque pixels.
 * OpenInput tries the cases in turn, and the first that fits fills InputInfo or sets the error.
 * LoadStill then relies on that InputInfo: throughFfmpeg chooses the decoder, and the limit on a
 * still's size has been applied by then, as LoadStill does not check it again.
 */
#include "app/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/child_process.h"
#include "app/image_io.h"

namespace ebs {

namespace {

constexpr const char* kCameraPrefix = "/dev/video";
// A still is decoded whole before it is fitted: 128 megapixels (512 MB as RGBA) take any
// camera's picture and refuse a small file that declares billions of bytes.
constexpr uint64_t kMaxStillPixels = uint64_t{1} << 27;
constexpr double kPixelsPerMegapixel = 1e6;

bool FitsInMemory(const InputInfo& info, std::string* error) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    const uint64_t pixels = uint64_t{info.width} * info.height;
    if (pixels <= kMaxStillPixels) return true;
    char text[128];
    // Megapixels here are decimal, so the limit of 2^27 pixels prints as 134; a 20000x10000 still
    // is refused as 200 megapixels.
    std::snprintf(text, sizeof text,
                  "%ux%u (%.0f megapixels); stills up to %.0f megapixels are read", info.width,
                  info.height, pixels / kPixelsPerMegapixel, kMaxStillPixels / kPixelsPerMegapixel);
    *error = "the input \"" + info.path + "\" is " + text;
    return false;
}

// Checks the device without opening it, so width and height keep the defaults OpenInput has just
// set.
bool OpenCamera(const std::string& path, InputInfo* info, std::string* error) {
    info->kind = InputInfo::Kind::kCamera;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        *error = "no camera at \"" + path + "\": " + std::strerror(errno) +
                 " (is it plugged in? `ls /dev/video*` lists the cameras)";
        return false;
    }
    if (!S_ISCHR(status.st_mode)) {
        *error = "\"" + path + "\" is not a camera device";
        return false;
    }
    if (!IsOnPath(kFfmpeg)) {
        *error = "reading \"" + path + "\" needs ffmpeg and ffprobe on PATH (Debian package " +
                 "ffmpeg)";
        return false;
    }
    return true;
}

}  // namespace

bool IsCameraName(const std::string& input) {
    return input.rfind(kCameraPrefix, 0) == 0;
}

bool OpenInput(const std::string& path, InputInfo* info, std::string* error) {
    *info = InputInfo{};
    info->path = path;
    if (path.empty()) {
        info->width = kTestCardWidth;
        info->height = kTestCardHeight;
        return true;
    }
    // Camera names go first, since the checks below are for files and would send a device on to
    // the video probe.
    if (IsCameraName(path)) return OpenCamera(path, info, error);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || access(path.c_str(), R_OK) != 0) {
        *error = "cannot read the input \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *error = "the input \"" + path + "\" is a folder; give an image or a video file";
        return false;
    }
    if (LooksLikePngOrJpeg(path)) {
        info->kind = InputInfo::Kind::kImage;
        // The size must be read first, as FitsInMemory works from the width and height it fills
        // in.
        return ReadImageSize(path, &info->width, &info->height, error) &&
               FitsInMemory(*info, error);
    }
    if (!IsOnPath(kFfmpeg) || !IsOnPath(kFfprobe)) {
        *error = "the input \"" + path + "\" is not a PNG or JPEG image; reading other " +
                 "images and video needs ffmpeg and ffprobe on PATH (Debian package ffmpeg)";
        return false;
    }
    if (!ProbeVideo(path, &info->video, error)) return false;
    // ffprobe's route also serves stills in other formats, so the kind comes from the probe's
    // answer.
    info->kind = info->video.still ? InputInfo::Kind::kImage : InputInfo::Kind::kVideo;
    info->throughFfmpeg = true;
    info->width = info->video.width;
    info->height = info->video.height;
    // Only a still is held to the pixel limit; a video of any size passes here.
    return info->kind != InputInfo::Kind::kImage || FitsInMemory(*info, error);
}

bool LoadStill(const InputInfo& info, Image* image, std::string* error) {
    const bool loaded = info.throughFfmpeg ? DecodeStill(info.path, info.video, image, error)
                                           : LoadImage(info.path, image, error);
    // Runs only after a successful load, when the image's width and height describe the bytes in
    // rgba.
    if (loaded) FlattenOntoBlack(image->rgba.data(), size_t{image->width} * image->height);
    return loaded;
}

}  // namespace ebs
