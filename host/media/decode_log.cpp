#include "media/decode_log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ebs {

namespace {

constexpr const char* kFrameLogPrefix = "[Parsed_showinfo_";
constexpr const char* kFrameTime = " pts_time:";
constexpr const char* kFrameRate = "frame_rate: ";
constexpr const char* kConfigIn = "config in ";
// ffmpeg's own message for a frame the decoder flagged as damaged.
constexpr const char* kCorruptFrame = "corrupt decoded frame in stream";
// Frames further apart than this many intervals leave a gap.
constexpr double kGapIntervals = 1.5;

enum class Level { kNone, kInfo, kWarning, kError };

// The level "[error] " names and where the message after it starts: ffmpeg writes
// "[context @ 0x...] [level] message" or "[level] message".
Level LevelOf(const std::string& line, size_t* message) {
    const struct {
        const char* tag;
        Level level;
    } tags[] = {{"[panic] ", Level::kError}, {"[fatal] ", Level::kError},
                {"[error] ", Level::kError}, {"[warning] ", Level::kWarning},
                {"[info] ", Level::kInfo},   {"[verbose] ", Level::kInfo},
                {"[debug] ", Level::kInfo},  {"[trace] ", Level::kInfo}};
    size_t at = 0;
    if (line.rfind('[', 0) == 0 && line.find(" @ ") != std::string::npos) {
        const size_t end = line.find("] ");
        if (end == std::string::npos) return Level::kNone;
        at = end + 2;
    }
    for (const auto& tag : tags) {
        if (line.compare(at, std::strlen(tag.tag), tag.tag) == 0) {
            *message = at + std::strlen(tag.tag);
            return tag.level;
        }
    }
    return Level::kNone;
}

}  // namespace

void DecodeLog::Feed(const std::string& line, bool echo) {
    size_t message = 0;
    const Level level = LevelOf(line, &message);
    const bool frameLog = line.rfind(kFrameLogPrefix, 0) == 0;
    if (echo && !frameLog && (level == Level::kWarning || level == Level::kError)) {
        const std::string context = line.substr(0, line.find("] ") + 2);
        std::fprintf(stderr, "%s%s\n", message > context.size() ? context.c_str() : "",
                     line.c_str() + message);
    }
    if (frameLog) {
        const size_t time = line.find(kFrameTime);
        if (time != std::string::npos) {
            FrameAt(std::strtod(line.c_str() + time + std::strlen(kFrameTime), nullptr) - origin_);
        } else if (line.find(kConfigIn) != std::string::npos &&
                   line.find(kFrameRate) != std::string::npos) {
            const char* rate = line.c_str() + line.find(kFrameRate) + std::strlen(kFrameRate);
            char* end = nullptr;
            const double numerator = std::strtod(rate, &end);
            const double denominator = *end == '/' ? std::strtod(end + 1, nullptr) : 0.0;
            if (numerator > 0.0 && denominator > 0.0)
                damage_.frameSeconds = denominator / numerator;
        }
        return;
    }
    if (level == Level::kWarning && line.find(kCorruptFrame) != std::string::npos) {
        ++damage_.corruptFrames;
        corruptPending_ = true;
    }
    if (level == Level::kError) {
        ++damage_.errors;
        errorPending_ = true;
        if (damage_.firstMessage.empty()) damage_.firstMessage = line.substr(message);
    }
}

// A frame the decoder flagged is reported just before its own line. A demuxer's or decoder's
// error comes while it works ahead of the frames that reach the filters, so the frame after it
// is only the earliest that can hold it.
void DecodeLog::FrameAt(double seconds) {
    if (corruptPending_ && damage_.firstCorrupt < 0.0) damage_.firstCorrupt = seconds;
    if (errorPending_ && damage_.firstError < 0.0) damage_.firstError = seconds;
    corruptPending_ = false;
    errorPending_ = false;
    if (damage_.lastFrame >= 0.0 && damage_.frameSeconds > 0.0 &&
        seconds - damage_.lastFrame > kGapIntervals * damage_.frameSeconds) {
        if (damage_.firstGap < 0.0) damage_.firstGap = damage_.lastFrame + damage_.frameSeconds;
        damage_.missingSeconds += seconds - damage_.lastFrame - damage_.frameSeconds;
    }
    damage_.lastFrame = seconds;
}

}  // namespace ebs
