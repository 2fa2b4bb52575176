// Video through FFmpeg's libraries: encoding RGBA frames into .mp4, .webm, .mov (ProRes) or
// .gif, with the input's audio, and how each container is coded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <memory>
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

// The encoder of a video output and its options, as ffmpeg's command line names them. Its thread
// count is ours, not the machine's: x264 and libvpx code a frame differently with another count
// of threads, and libavcodec would take it from the cores, so the same run on another machine
// would give other bytes.
constexpr int kEncoderThreads = 16;
struct VideoEncoder {
    std::string name;                                          // ffmpeg's name for it: "libx264"
    std::string pixelFormat;                                   // what it codes: "yuv420p"
    std::vector<std::pair<std::string, std::string>> options;  // {"-crf", "18"} ...
};
VideoEncoder EncoderFor(const std::string& finalName, const EncodeSettings& settings);
// How a video output is encoded, as setting and value: the encoder's name, pixel format and
// options, and the versions of libavcodec and of the library behind the encoder (x264's build,
// libvpx's version); "not reported" where none is told.
std::vector<std::pair<std::string, std::string>> EncoderRecord(const std::string& finalName,
                                                               const EncodeSettings& settings);

// What happens to audioCodec in the container finalName names: "copied (aac)" or "re-encoded
// (pcm_s24le -> aac)".
std::string AudioPlan(const std::string& finalName, const std::string& audioCodec);
// False with a message when --crf or --encoder-preset does not suit the container.
bool CheckEncoderSettings(const std::string& finalName, const EncodeSettings& settings,
                          std::string* error);

// One slice of video to join: its file and how long its frames last.
struct VideoPart {
    std::string path;
    double seconds = 0.0;
};
// The parts' video streams one after the other into out (its container from finalName's
// extension), copied as they are, with audio's sound for the whole (none when its audioFrom is
// empty) by the same rule as VideoWriter's.
bool JoinVideoParts(const std::vector<VideoPart>& parts, const std::string& out,
                    const std::string& finalName, const EncodeSettings& audio, std::string* error);

class VideoWriter {
  public:
    VideoWriter();
    ~VideoWriter();  // an unfinished file is left as it is
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // Encodes into path (any name a plain local file), in the container that finalName's
    // extension names. fps > 0: frames on a fixed grid of that rate (WriteFrame); fps == 0: a
    // variable-rate output, each frame at the time it is given (WriteFrameAt).
    bool Open(const std::string& path, const std::string& finalName, uint32_t width,
              uint32_t height, double fps, std::string* error);
    bool Open(const std::string& path, const std::string& finalName, uint32_t width,
              uint32_t height, double fps, const EncodeSettings& settings, std::string* error);
    // The frame (width x height RGBA, top row first), times times over on the grid (a live take
    // repeats a frame to keep to real time). Copies it and returns: the encoding runs on a
    // thread of its own, and this waits only while its few frames are all queued. False when
    // the encoder failed, or took no frame for a long while.
    bool WriteFrame(const uint8_t* rgba, std::string* error, int times = 1);
    // Variable rate: the frame shown from seconds (from 0, increasing) until the next one.
    bool WriteFrameAt(const uint8_t* rgba, double seconds, std::string* error);
    // Encodes what is queued, flushes the encoders and closes the file. endSeconds: where the
    // video ends (the last frame's end); the audio is cut there too, so it ends with the
    // picture within one frame. 0: after the last frame at the grid rate, or as its time gave.
    bool Finish(std::string* error, double endSeconds = 0.0);

    struct State;

  private:
    bool Queue(const uint8_t* rgba, int64_t pts, int times, std::string* error);

    std::shared_ptr<State> state_;
};

}  // namespace ebs
