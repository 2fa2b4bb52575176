// Fuzzing of the clip door: the bytes of a video file (or anything FFmpeg's demuxers take) as the
// programs probe and decode a clip, held in memory and read through a custom I/O context, a few
// frames at a small size through the same colour chain. Every refusal must say why in a
// printable line (fuzz_check.h); a clip that decodes must give at most the frames asked for.
//
// The seeds in seeds/decode/ are 32x24 clips of 4 frames made once with the ffmpeg command from
// "-f lavfi -i testsrc2=s=32x24:r=10:d=0.4": H.264 in mp4, VP9 in WebM, VP8 with alpha in WebM
// (format=yuva420p), interlaced MPEG-2 in Matroska (setfield=tff, -flags +ildct+ilme), ProRes in
// mov, a GIF, and 10-bit PQ H.264 in Matroska.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "media/video.h"

namespace {

// A few small frames a run: the decoders and the chain, not the picture sizes, are the door.
constexpr uint32_t kWidth = 32;
constexpr uint32_t kHeight = 24;
constexpr int kFrames = 4;
constexpr uint64_t kMaxPixels = uint64_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int frames = 0;
    ebs::DecodeDamage damage;
    std::string error;
    if (!ebs::DecodeMemory(data, size, kWidth, kHeight, kFrames, kMaxPixels, &frames, &damage,
                           &error)) {
        fuzz::CheckMessage("DecodeMemory", error);
        return 0;
    }
    if (frames > kFrames) fuzz::Fail("DecodeMemory", "more frames than were asked for");
    if (damage.errors > 0) fuzz::CheckMessage("DecodeDamage", damage.firstMessage);
    return 0;
}
