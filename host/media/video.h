// Video through FFmpeg's libraries, in-process: probing a clip, and decoding it through the
// colour chain to RGBA frames, each with its own time, on a thread of its own; what video outputs
// are named.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/canvas.h"
#include "app/child_process.h"
#include "app/option_table.h"
#include "media/image_io.h"

namespace ebs {

struct VideoInfo {
    // As shown, with square pixels: a clip whose pixels are not square keeps its height and takes
    // the width its display aspect gives (rounded to even); a rotation tag of 90 or 270 degrees
    // then swaps the sides.
    uint32_t width = 0;
    uint32_t height = 0;
    std::string sampleAspect;  // "32:27" when the pixels are not square; empty when they are
    double fps = 0.0;          // the first video stream's average rate; 0: unknown
    double seconds = 0.0;      // of the first video stream, else of the container; 0: unknown
    int rotation = 0;          // the rotation tag in degrees, which decoding applies
    bool still = false;        // one picture (WebP, BMP, TIFF ...) rather than a clip
    bool coverArt = false;     // the picture is the cover of a sound file (an mp3's, say)
    std::string audioCodec;    // the first audio stream's codec as FFmpeg names it; empty: none
    // How its YUV is turned into RGB, as players do: the matrix and range it is tagged with, and
    // an untagged clip by its size (BT.709 for HD, BT.601 below); swscale's names.
    std::string matrix = "bt601";
    std::string range = "auto";  // "tv" or "pc" when tagged
    // The colour tags as FFmpeg names them (colorspace, primaries, transfer), "unknown" or empty
    // when untagged.
    std::string colourSpace;
    std::string primaries;
    std::string transfer;
    std::string fieldOrder;   // "tt", "bb", "tb" or "bt" for interlaced video; else progressive
    std::string pixelFormat;  // as FFmpeg names it: "yuv420p", "rgb24" ...
    // The decoder to read it with; empty: FFmpeg's own. FFmpeg's VP8 and VP9 decoders drop the
    // alpha channel that WebM carries beside the picture, libvpx's keep it.
    std::string decoder;
    // The luminance HDR's SDR white is taken at, in cd/m2 (--hdr-white): where PQ and HLG are
    // graded to have SDR's white.
    double hdrWhite = kDefaultHdrWhite;
};

// False, with the reason, when the file cannot be read or holds no video stream in the file, or one
// whose transfer characteristic cannot be turned into BT.709 SDR.
bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error);

// How a clip's colours reach the effect; HDR is tone-mapped to BT.709 SDR, which is identical
// below kToneMapKnee of SDR white and rolls the highlights off above it.
enum class ColourPath {
    kAsTagged,    // SDR: turned into RGB with its matrix and range, its gamma kept
    kToneMapped,  // PQ (HDR10) or HLG: to linear light, BT.709 primaries, tone-mapped
    kFromBt2020,  // SDR with BT.2020 primaries: converted to BT.709's in linear light
};
constexpr double kToneMapKnee = 0.75;
ColourPath ColourPathFor(const VideoInfo& info);
// What the summary says of a clip's colours, pixels and fields: how HDR was tone-mapped, BT.601
// primaries shown as BT.709, an anamorphic frame made square, fields deinterlaced; one line each.
std::vector<std::string> InputNotes(const VideoInfo& info);
// True for video whose fields were shot apart (field order tt, bb, tb or bt).
bool IsInterlaced(const VideoInfo& info);

// A still that FFmpeg's image readers take, decoded at its own (rotated) size.
bool DecodeStill(const std::string& path, const VideoInfo& info, Image* image, std::string* error);

// True when path ends in extension (".mp4"), in any case.
bool HasExtension(const std::string& path, const char* extension);
// The ffmpeg command reads "proto:..." names as protocols and "-x" as options; the file: prefix
// makes any name a plain local file.
std::string LocalFile(const std::string& path);
// True for names ending in .mp4, .webm, .mov or .gif (any case).
bool IsVideoName(const std::string& path);
// True for the containers encoded in 4:2:0 or 4:2:2, whose sides must be even.
bool NeedsEvenSize(const std::string& path);
bool IsGifName(const std::string& path);
// The extension in lower case, with its dot (".mp4"); empty when the name has none.
std::string VideoExtension(const std::string& path);
// True for the containers that carry sound.
bool TakesAudio(const std::string& path);

struct DecodeSettings {
    FitMode fit = FitMode::kStretch;
    double start = 0.0;    // seconds into the clip
    double seconds = 0.0;  // how much of it; 0: to the end
    // Output frames to pass over before the first one read: those that earlier slices of the
    // same run show. Reading starts with the frame a read from the start would give next.
    int skipFrames = 0;
    // What ProbeVideo found: its colours, pixel aspect, fields and decoder decide the conversion.
    VideoInfo source;
    bool showLog = false;  // the libraries' warnings and errors go on to stderr as they come
};

struct DecodeDamage {
    int errors = 0;               // packets the demuxer reported corrupt, failed reads and decodes
    int corruptFrames = 0;        // frames decoded with errors, concealed by the decoder
    double firstCorrupt = -1.0;   // the first such frame's time in the decoded span; -1: none
    double firstError = -1.0;     // the time of the first frame after the first error; -1: none
    double firstGap = -1.0;       // where the first gap between frames starts; -1: none
    double lastFrame = -1.0;      // the time of the last frame decoded; -1: none
    double frameSeconds = 0.0;    // a frame's duration at the clip's own rate; 0: unknown
    double missingSeconds = 0.0;  // in gaps between frames further apart than their rate says
    std::string firstMessage;     // what the first error was, in the library's words

    bool Reported() const { return errors > 0 || corruptFrames > 0; }
};

struct VideoFrame {
    // The frame's presentation time in seconds on the clip's own time line (0 is the start of
    // the container's time line, so a clip whose first frame is at 0.033 s gives 0.033), as the
    // decoder gives it (best-effort timestamp). With a grid rate (fps > 0), the grid time.
    double seconds = 0.0;
    double duration = 0.0;  // until the next frame, as the stream says; 0: unknown
    bool damaged = false;   // the decoder flagged it or a packet before it was reported corrupt
};

// Bytes held in memory, probed as ProbeVideo probes a file and decoded through a custom I/O
// context with VideoReader's chain at width x height, every frame once, up to maxFrames: the
// demux-and-decode seam as the fuzzer drives it. A source of more than maxPixels is refused
// before it is decoded. False with the reason when the bytes are refused or decoding fails;
// *frames counts the frames decoded, *damage what was reported.
bool DecodeMemory(const uint8_t* data, size_t size, uint32_t width, uint32_t height, int maxFrames,
                  uint64_t maxPixels, int* frames, DecodeDamage* damage, std::string* error);

class Decoding;

class VideoReader {
  public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Decodes at fps frames a second, scaled to width x height; fps 0 gives every frame of the
    // clip once, with its own time; maxFrames 0 means all.
    bool Open(const std::string& path, uint32_t width, uint32_t height, double fps, int maxFrames,
              const DecodeSettings& settings, std::string* error);
    // A camera through libavdevice's v4l2 input, scaled to width x height.
    bool OpenCamera(const std::string& device, uint32_t width, uint32_t height, std::string* error);
    // One width x height x 4 frame, top row first, composited onto black where the clip is
    // transparent, and its time; false at the end of the clip.
    bool ReadFrame(uint8_t* rgba, VideoFrame* frame = nullptr);
    // Ends decoding; false when the input failed before giving every frame it was asked for.
    bool Close(bool stoppedEarly, std::string* error);
    // The damage the demuxer and decoder reported, complete once Close has answered.
    const DecodeDamage& Damage() const { return damage_; }

  private:
    std::unique_ptr<Decoding> decoding_;
    DecodeDamage damage_;
    bool echo_ = false;  // the libraries' log is on stderr while this reader is open
};

}  // namespace ebs
