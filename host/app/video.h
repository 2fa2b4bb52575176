// Video through ffmpeg: probing a clip, decoding it to raw RGBA frames on a pipe, and encoding
// raw RGBA frames from a pipe into .mp4, .webm, .mov (ProRes) or .gif, with the input's audio.
#pragma once

#include <cstdint>
#include <string>

#include "app/canvas.h"
#include "app/child_process.h"
#include "app/image_io.h"

namespace ebs {

constexpr const char* kFfmpeg = "ffmpeg";
constexpr const char* kFfprobe = "ffprobe";

struct VideoInfo {
    uint32_t width = 0;  // as shown: a rotation tag of 90 or 270 degrees swaps the sides
    uint32_t height = 0;
    double seconds = 0.0;    // of the first video stream, else of the container; 0: unknown
    int rotation = 0;        // the rotation tag in degrees, which decoding applies
    bool still = false;      // one picture (WebP, BMP, TIFF ...) rather than a clip
    bool coverArt = false;   // the picture is the cover of a sound file (an mp3's, say)
    std::string audioCodec;  // the first audio stream's codec as ffmpeg names it; empty: none
    // How its YUV is turned into RGB, as players do: the matrix and range it is tagged with, and
    // an untagged clip by its size (BT.709 for HD, BT.601 below); swscale's names.
    std::string matrix = "bt601";
    std::string range = "auto";  // "tv" or "pc" when tagged
    // The decoder to read it with; empty: ffmpeg's own. ffmpeg's VP8 and VP9 decoders drop the
    // alpha channel that WebM carries beside the picture, libvpx's keep it.
    std::string decoder;
};

// False, with the reason, when ffprobe finds no video stream in the file.
bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error);

// A still that ffmpeg reads, decoded at its own (rotated) size.
// With quiet, ffmpeg says nothing on stderr: for a second opinion on a file whose own decoder
// already gave the reason the user is told.
bool DecodeStill(const std::string& path, const VideoInfo& info, Image* image, std::string* error,
                 bool quiet = false);

// True for names ending in .mp4, .webm, .mov or .gif (any case).
bool IsVideoName(const std::string& path);
// True for the containers encoded in 4:2:0 or 4:2:2, whose sides must be even.
bool NeedsEvenSize(const std::string& path);
bool IsGifName(const std::string& path);
// True for the containers that carry sound.
bool TakesAudio(const std::string& path);

struct DecodeSettings {
    FitMode fit = FitMode::kStretch;
    double start = 0.0;           // seconds into the clip
    double seconds = 0.0;         // how much of it; 0: to the end
    std::string matrix = "auto";  // VideoInfo's matrix, range and decoder; "auto": ffmpeg's choice
    std::string range = "auto";
    std::string decoder;
};

class VideoReader {
  public:
    // Decodes at fps frames a second, scaled to width x height; maxFrames 0 means all.
    bool Open(const std::string& path, uint32_t width, uint32_t height, double fps, int maxFrames,
              std::string* error);
    bool Open(const std::string& path, uint32_t width, uint32_t height, double fps, int maxFrames,
              const DecodeSettings& settings, std::string* error);
    // One width x height x 4 frame, top row first, composited onto black where the clip is
    // transparent; false at the end of the clip.
    bool ReadFrame(uint8_t* rgba);
    // Ends decoding; false when ffmpeg failed before giving every frame it was asked for.
    bool Close(bool stoppedEarly, std::string* error);

  private:
    ChildProcess ffmpeg_;
    size_t frameBytes_ = 0;
};

struct EncodeSettings {
    int crf = -1;               // -1: the default
    std::string preset;         // empty: the default
    std::string audioFrom;      // a file whose first audio stream goes along; empty: none
    std::string audioCodec;     // that stream's codec, as ProbeVideo names it
    double audioStart = 0.0;    // the span of it to take, in seconds
    double audioSeconds = 0.0;  // 0: to the end
    // .mp4 written as a fragment a second, each complete in itself, instead of one index at the
    // end: whatever was written plays, however the writing ends.
    bool fragmented = false;
};

// What happens to audioCodec in the container finalName names: "copied (aac)" or "re-encoded
// (pcm_s24le -> aac)".
std::string AudioPlan(const std::string& finalName, const std::string& audioCodec);
// False with a message when --crf or --encoder-preset does not suit the container.
bool CheckEncoderSettings(const std::string& finalName, const EncodeSettings& settings,
                          std::string* error);

class VideoWriter {
  public:
    // Encodes into path, in the container that finalName's extension names.
    bool Open(const std::string& path, const std::string& finalName, uint32_t width,
              uint32_t height, double fps, std::string* error);
    bool Open(const std::string& path, const std::string& finalName, uint32_t width,
              uint32_t height, double fps, const EncodeSettings& settings, std::string* error);
    bool WriteFrame(const uint8_t* rgba, std::string* error);
    // Flushes the encoder and waits for it; false when ffmpeg reported a failure.
    bool Finish(std::string* error);

  private:
    ChildProcess ffmpeg_;
    size_t frameBytes_ = 0;
};

}  // namespace ebs
