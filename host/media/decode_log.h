// What ffmpeg says while it decodes a clip, read as it comes: the errors it reports and the
// frames it marks as decoded with errors, each placed at the time of the frame it concerns, and
// the gaps in the clip's timestamps. ffmpeg runs at "-loglevel level+info" with the showinfo
// filter (kFrameLogFilter) first in its chain, so every decoded frame has a line with its time.
#pragma once

#include <string>

namespace ebs {

// First in the decoding chain: a line for each frame, without the checksums it would compute.
constexpr const char* kFrameLogFilter = "showinfo=checksum=0";

struct DecodeDamage {
    int errors = 0;               // error lines from the demuxer and the decoder
    int corruptFrames = 0;        // frames decoded with errors, concealed by the decoder
    double firstCorrupt = -1.0;   // the first such frame's time in the decoded span; -1: none
    double firstError = -1.0;     // the time of the first frame after the first error; -1: none
    double firstGap = -1.0;       // where the first gap between frames starts; -1: none
    double lastFrame = -1.0;      // the time of the last frame decoded; -1: none
    double frameSeconds = 0.0;    // a frame's duration at the clip's own rate; 0: unknown
    double missingSeconds = 0.0;  // in gaps between frames further apart than their rate says
    std::string firstMessage;     // the first error line, without ffmpeg's prefixes

    bool Reported() const { return errors > 0 || corruptFrames > 0; }
};

class DecodeLog {
  public:
    // origin: the time in the clip that frame times count from (ffmpeg's own count begins where
    // it seeks to, unless it keeps the clip's timestamps).
    explicit DecodeLog(double origin = 0.0) : origin_(origin) {}
    // One line as ffmpeg printed it, without its line end. With echo, ffmpeg's own warnings and
    // errors go on to our stderr.
    void Feed(const std::string& line, bool echo);
    const DecodeDamage& Damage() const { return damage_; }

  private:
    void FrameAt(double seconds);

    double origin_ = 0.0;
    DecodeDamage damage_;
    bool errorPending_ = false;  // an error came, its frame not yet seen
    bool corruptPending_ = false;
};

}  // namespace ebs
