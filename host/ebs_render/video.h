// Video through ffmpeg: probing a clip, decoding it to raw RGBA frames on a pipe, and encoding
// raw RGBA frames from a pipe into .mp4, .webm or .gif.
#pragma once

#include <cstdint>
#include <string>

#include "child_process.h"

namespace ebs {

constexpr const char* kFfmpeg = "ffmpeg";
constexpr const char* kFfprobe = "ffprobe";

struct VideoInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    double seconds = 0.0;  // 0 when the container does not say
};

// False, with the reason, when ffprobe finds no video stream in the file.
bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error);

// True for names ending in .mp4, .webm or .gif (any case).
bool IsVideoName(const std::string& path);

class VideoReader {
  public:
    // Decodes at fps frames a second, scaled to width x height; maxFrames 0 means all.
    bool Open(const std::string& path, uint32_t width, uint32_t height, double fps, int maxFrames,
              std::string* error);
    // One width x height x 4 frame, top row first; false at the end of the clip.
    bool ReadFrame(uint8_t* rgba);
    // Ends decoding; false when ffmpeg failed before giving every frame it was asked for.
    bool Close(bool stoppedEarly, std::string* error);

  private:
    ChildProcess ffmpeg_;
    size_t frameBytes_ = 0;
};

class VideoWriter {
  public:
    // Encodes into path, in the container that finalName's extension names.
    bool Open(const std::string& path, const std::string& finalName, uint32_t width,
              uint32_t height, double fps, std::string* error);
    bool WriteFrame(const uint8_t* rgba, std::string* error);
    // Flushes the encoder and waits for it; false when ffmpeg reported a failure.
    bool Finish(std::string* error);

  private:
    ChildProcess ffmpeg_;
    size_t frameBytes_ = 0;
};

}  // namespace ebs
