#include "media/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "media/image_io.h"
#include "app/outside_text.h"

namespace ebs {

namespace {

constexpr const char* kCameraPrefix = "/dev/video";
// A still is decoded whole before it is fitted: 128 megapixels (512 MB as RGBA) take any
// camera's picture and refuse a small file that declares billions of bytes.
constexpr uint64_t kMaxStillPixels = uint64_t{1} << 27;
constexpr double kPixelsPerMegapixel = 1e6;

// "PNG" or "JPEG" when the name ends as those do; nullptr otherwise.
const char* NamesAnImage(const std::string& path) {
    std::string lower;
    for (char c : path)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto ends = [&](const char* end) {
        const size_t n = std::strlen(end);
        return lower.size() >= n && lower.compare(lower.size() - n, n, end) == 0;
    };
    if (ends(".png")) return "PNG";
    if (ends(".jpg") || ends(".jpeg")) return "JPEG";
    return nullptr;
}

// A JPEG starts with its start-of-image marker and another marker.
bool StartsAsJpeg(const std::string& path) {
    constexpr unsigned char kJpegStart[] = {0xFF, 0xD8, 0xFF};
    unsigned char start[sizeof kJpegStart] = {};
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const size_t read = std::fread(start, 1, sizeof start, file);
    std::fclose(file);
    return read == sizeof start && std::memcmp(start, kJpegStart, sizeof start) == 0;
}

bool FitsInMemory(const InputInfo& info, std::string* error) {
    const uint64_t pixels = uint64_t{info.width} * info.height;
    if (pixels <= kMaxStillPixels) return true;
    char text[128];
    std::snprintf(text, sizeof text,
                  "%ux%u (%.0f megapixels); stills up to %.0f megapixels are read", info.width,
                  info.height, pixels / kPixelsPerMegapixel, kMaxStillPixels / kPixelsPerMegapixel);
    *error = "the input " + Quote(info.path) + " is " + text;
    return false;
}

bool OpenCamera(const std::string& path, InputInfo* info, std::string* error) {
    info->kind = InputInfo::Kind::kCamera;
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        *error = "no camera at " + Quote(path) + ": " + std::strerror(errno) +
                 " (is it plugged in? `ls /dev/video*` lists the cameras)";
        return false;
    }
    if (!S_ISCHR(status.st_mode)) {
        *error = Quote(path) + " is not a camera device";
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
    if (IsCameraName(path)) return OpenCamera(path, info, error);
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || access(path.c_str(), R_OK) != 0) {
        *error = "cannot read the input " + Quote(path) + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        *error = "the input " + Quote(path) + " is a folder; give an image or a video file";
        return false;
    }
    // An input is read more than once (its kind sniffed, probed, then decoded) and a stream can
    // be read only once; opening a pipe with no writer would wait for one forever.
    const char* stream = S_ISFIFO(status.st_mode)   ? "a pipe"
                         : S_ISCHR(status.st_mode)  ? "a character device"
                         : S_ISSOCK(status.st_mode) ? "a socket"
                                                    : nullptr;
    if (stream != nullptr) {
        *error = "the input " + Quote(path) + " is " + stream +
                 ", which can be read only once; a file is needed";
        return false;
    }
    if (S_ISREG(status.st_mode) && status.st_size == 0) {
        *error = "the input " + Quote(path) + " is empty (0 bytes)";
        return false;
    }
    if (LooksLikePngOrJpeg(path)) {
        info->kind = InputInfo::Kind::kImage;
        return ReadImageSize(path, &info->width, &info->height, error) &&
               FitsInMemory(*info, error);
    }
    if (!ProbeVideo(path, &info->video, error)) {
        // A name that promises a picture ffmpeg would read, on a file that holds none.
        if (NamesAnImage(path)) {
            *error = "unsupported input " + Quote(path) + ": its name says it is a " +
                     NamesAnImage(path) + " image, but it does not hold one";
        }
        return false;
    }
    if (info->video.coverArt) {
        *error = "the input " + Quote(path) + " holds sound and a cover picture, no video; give " +
                 "an image or a video file";
        return false;
    }
    info->kind = info->video.still ? InputInfo::Kind::kImage : InputInfo::Kind::kVideo;
    info->throughFfmpeg = true;
    info->width = info->video.width;
    info->height = info->video.height;
    return info->kind != InputInfo::Kind::kImage || FitsInMemory(*info, error);
}

// A JPEG that our decoder refuses (one cut short, say) is given to FFmpeg's image readers,
// which decode what it holds, as image viewers do; the EXIF orientation is applied after them.
// A PNG libspng refuses is refused with its reason.
bool LoadThroughFfmpeg(const std::string& path, Image* image, std::string* error) {
    VideoInfo video;
    std::string ignored;
    if (!StartsAsJpeg(path) || !ProbeVideo(path, &video, &ignored) || !video.still ||
        !DecodeStill(path, video, image, &ignored)) {
        return false;
    }
    ApplyOrientation(ExifOrientation(path), image);
    error->clear();
    return true;
}

bool LoadStill(const InputInfo& info, Image* image, std::string* error) {
    const bool loaded = info.throughFfmpeg ? DecodeStill(info.path, info.video, image, error)
                                           : LoadImage(info.path, image, error) ||
                                                 LoadThroughFfmpeg(info.path, image, error);
    if (loaded) FlattenOntoBlack(image->rgba.data(), size_t{image->width} * image->height);
    return loaded;
}

}  // namespace ebs
