#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/decode_log.h"

namespace {

// Lines as ffmpeg prints them at "-loglevel level+info" with showinfo first in the chain.
const char* const kConfig =
    "[Parsed_showinfo_0 @ 0x5600] [info] config in time_base: 1/1000, frame_rate: 25/1";
std::string Frame(double seconds) {
    return "[Parsed_showinfo_0 @ 0x5600] [info] n:   0 pts:      0 pts_time:" +
           std::to_string(seconds) + " pos:      585 fmt:yuv420p sar:1/1 s:160x90 i:P iskey:1";
}
const char* const kDecoderError =
    "[h264 @ 0x5601] [error] error while decoding MB 9 2, bytestream -6";
const char* const kDemuxerError = "[matroska,webm @ 0x5602] [error] File ended prematurely";
const char* const kCorrupt = "[warning] file:in.mkv: corrupt decoded frame in stream 0";
const char* const kWarning = "[h264 @ 0x5601] [warning] Invalid NAL unit 0, skipping.";

ebs::DecodeDamage Read(const std::vector<std::string>& lines) {
    ebs::DecodeLog log;
    for (const std::string& line : lines)
        log.Feed(line, false);
    return log.Damage();
}

TEST(DecodeLog, PlacesErrorsFlaggedFramesAndGapsAtTheirFramesTimes) {
    const ebs::DecodeDamage clean = Read({kConfig, Frame(0.0), kWarning, Frame(0.04), Frame(0.08)});
    EXPECT_FALSE(clean.Reported()) << "a warning is no damage";
    EXPECT_DOUBLE_EQ(clean.lastFrame, 0.08);
    EXPECT_DOUBLE_EQ(clean.frameSeconds, 0.04);
    EXPECT_EQ(clean.missingSeconds, 0.0);
    EXPECT_LT(clean.firstGap, 0.0);

    // The decoder works ahead: its error is placed at the next frame to come out; a flagged
    // frame is reported just before its own line.
    const ebs::DecodeDamage damaged =
        Read({kConfig, Frame(0.0), kDecoderError, Frame(0.04), Frame(0.08), kCorrupt, Frame(0.12),
              kCorrupt, Frame(0.16), kDemuxerError, Frame(1.0)});
    EXPECT_TRUE(damaged.Reported());
    EXPECT_EQ(damaged.errors, 2);
    EXPECT_EQ(damaged.corruptFrames, 2);
    EXPECT_DOUBLE_EQ(damaged.firstError, 0.04);
    EXPECT_DOUBLE_EQ(damaged.firstCorrupt, 0.12);
    EXPECT_EQ(damaged.firstMessage, "error while decoding MB 9 2, bytestream -6");
    // 0.16 to 1.0 holds 20 frames' time, of which one is the frame at 0.16 itself.
    EXPECT_DOUBLE_EQ(damaged.firstGap, 0.2);
    EXPECT_NEAR(damaged.missingSeconds, 0.8, 1e-9);

    const ebs::DecodeDamage atTheEnd = Read({kConfig, Frame(0.0), Frame(0.04), kDemuxerError});
    EXPECT_EQ(atTheEnd.errors, 1);
    EXPECT_LT(atTheEnd.firstError, 0.0) << "no frame came after it";
    EXPECT_EQ(atTheEnd.firstMessage, "File ended prematurely");
}

}  // namespace
