// The sound that goes along with a video: the first audio stream of a file, from a span of it,
// copied into the output's container when it takes the codec, else decoded and encoded again by
// the container's rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "media/av_encode.h"
#include "media/video_writer.h"

namespace ebs {
namespace encode {

// The audio codecs each container takes as they are, and what anything else becomes.
struct AudioRule {
    std::vector<std::string> copied;
    const char* encoder;
    int64_t bitRate;  // 0: the encoder's own (PCM has none)
};

inline AudioRule AudioRuleFor(const std::string& finalName) {
    if (HasExtension(finalName, ".webm")) {
        return {{"opus", "vorbis"}, "libopus", 160000};
    }
    if (HasExtension(finalName, ".mov")) {
        return {{"aac", "alac", "mp3", "ac3", "pcm_s16le", "pcm_s24le", "pcm_s16be", "pcm_s24be"},
                "pcm_s16le",
                0};
    }
    return {{"aac", "mp3", "ac3", "eac3", "alac"}, "aac", 192000};
}

inline bool IsOneOf(const std::string& codec, const std::vector<std::string>& codecs) {
    return std::find(codecs.begin(), codecs.end(), codec) != codecs.end();
}

// The first audio stream of a file, from a span of it, into an output: its packets copied when
// the container takes its codec, else decoded and encoded again by the container's rule. Its
// time 0 is the span's start.
class AudioTrack {
  public:
    bool Open(const EncodeSettings& settings, const std::string& finalName, AVFormatContext* out,
              std::string* error);
    // Muxes the sound that starts before until (seconds of the output).
    bool MuxUntil(double until, std::string* error);
    // The rest of it to end, where the video ends; the encoder flushed.
    bool Finish(double end, std::string* error);

  private:
    bool Read(std::string* error);
    bool Decoded(std::string* error);
    bool Encode(bool flush, std::string* error);
    bool Write(AVPacket* packet, AVRational base, std::string* error);

    AVFormatContext* out_ = nullptr;
    AVStream* stream_ = nullptr;
    av::Format in_;
    AVStream* source_ = nullptr;
    std::string name_;
    double zero_ = 0.0;  // seconds on the input's time line at the output's 0
    double limit_ = std::numeric_limits<double>::infinity();
    bool cut_ = false;       // the span starts inside the file
    double position_ = 0.0;  // where the sound read so far ends, in seconds of the output
    bool ended_ = false;
    av::Packet packet_;
    // Re-encoding only.
    av::Codec decoder_;
    av::Codec encoder_;
    SwrPtr resampler_;
    FifoPtr fifo_;
    av::Frame decoded_;
    av::Frame frame_;
    av::Frame resampled_;  // the resampler's output, as large as it has needed
    std::vector<uint8_t*> converted_;
    int capacity_ = 0;
    int64_t samples_ = -1;  // coded so far, from the first one's time; -1: none yet
};

}  // namespace encode
}  // namespace ebs
