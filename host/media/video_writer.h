// Video through ffmpeg: encoding raw RGBA frames from a pipe into .mp4, .webm, .mov (ProRes) or
// .gif, with the input's audio, and how each container is coded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/child_process.h"
#include "media/video.h"

namespace ebs {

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

// The encoder ffmpeg runs for a video output, as it is given it. Its thread count is ours, not
// the machine's: x264 and libvpx code a frame differently with another count of threads, and
// ffmpeg would take it from the cores, so the same run on another machine would give other bytes.
constexpr int kEncoderThreads = 16;
struct VideoEncoder {
    std::string name;                                          // ffmpeg's name for it: "libx264"
    std::string pixelFormat;                                   // what it codes: "yuv420p"
    std::vector<std::pair<std::string, std::string>> options;  // {"-crf", "18"} ...
};
VideoEncoder EncoderFor(const std::string& finalName, const EncodeSettings& settings);
// How a video output is encoded, as setting and value: the encoder's name, pixel format and
// options, and the versions that ffmpeg reports of its libavcodec and of the library behind the
// encoder (x264's build, libvpx's version); "not reported" where it says none.
std::vector<std::pair<std::string, std::string>> EncoderRecord(const std::string& finalName,
                                                               const EncodeSettings& settings);

// The arguments that take the audio stream of the second input (1:a:0) into finalName's
// container: copied when it takes the codec as it is, else re-encoded.
std::vector<std::string> AudioArguments(const std::string& finalName,
                                        const std::string& audioCodec);
// The muxer arguments of the mp4, webm or mov container finalName names.
std::vector<std::string> MuxerArguments(const std::string& finalName);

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
    // The frame, times times over (a live take repeats a frame to keep to real time).
    bool WriteFrame(const uint8_t* rgba, std::string* error, int times = 1);
    // Flushes the encoder and waits for it; false when ffmpeg reported a failure.
    bool Finish(std::string* error);

  private:
    ChildProcess ffmpeg_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    size_t frameBytes_ = 0;
    std::vector<uint8_t> yuv_;  // the frame as 4:2:0 for the outputs that take it; else empty
};

}  // namespace ebs
