// Video through ffmpeg: probing a clip and decoding it to raw RGBA frames on a pipe; what video
// outputs are named.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/canvas.h"
#include "app/child_process.h"
#include "media/decode_log.h"
#include "media/image_io.h"

namespace ebs {

constexpr const char* kFfmpeg = "ffmpeg";
constexpr const char* kFfprobe = "ffprobe";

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
    std::string audioCodec;    // the first audio stream's codec as ffmpeg names it; empty: none
    // How its YUV is turned into RGB, as players do: the matrix and range it is tagged with, and
    // an untagged clip by its size (BT.709 for HD, BT.601 below); swscale's names.
    std::string matrix = "bt601";
    std::string range = "auto";  // "tv" or "pc" when tagged
    // The colour tags as ffprobe names them (colorspace, primaries, transfer), "unknown" or empty
    // when untagged.
    std::string colourSpace;
    std::string primaries;
    std::string transfer;
    std::string fieldOrder;   // "tt", "bb", "tb" or "bt" for interlaced video; else progressive
    std::string pixelFormat;  // as ffprobe names it: "yuv420p", "rgb24" ...
    // The decoder to read it with; empty: ffmpeg's own. ffmpeg's VP8 and VP9 decoders drop the
    // alpha channel that WebM carries beside the picture, libvpx's keep it.
    std::string decoder;
};

// False, with the reason, when ffprobe finds no video stream in the file, or one whose transfer
// characteristic cannot be turned into BT.709 SDR.
bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error);

// How a clip's colours reach the effect; HDR is tone-mapped to BT.709 SDR, which is identical
// below kToneMapKnee of SDR white and rolls the highlights off above it.
enum class ColourPath {
    kAsTagged,    // SDR: turned into RGB with its matrix and range, its gamma kept
    kToneMapped,  // PQ (HDR10) or HLG: to linear light, BT.709 primaries, tone-mapped
    kFromBt2020,  // SDR with BT.2020 primaries: converted to BT.709's in linear light
};
constexpr double kToneMapKnee = 0.75;
constexpr double kSdrWhiteNits = 100.0;
ColourPath ColourPathFor(const VideoInfo& info);
// What the summary says of a clip's colours, pixels and fields: how HDR was tone-mapped, BT.601
// primaries shown as BT.709, an anamorphic frame made square, fields deinterlaced; one line each.
std::vector<std::string> InputNotes(const VideoInfo& info);
// True for video whose fields were shot apart (field order tt, bb, tb or bt).
bool IsInterlaced(const VideoInfo& info);

// A still that ffmpeg reads, decoded at its own (rotated) size.
// With quiet, ffmpeg says nothing on stderr: for a second opinion on a file whose own decoder
// already gave the reason the user is told.
bool DecodeStill(const std::string& path, const VideoInfo& info, Image* image, std::string* error,
                 bool quiet = false);

// True when path ends in extension (".mp4"), in any case.
bool HasExtension(const std::string& path, const char* extension);
// ffmpeg reads "proto:..." names as protocols and "-x" as options; the file: prefix makes any
// name a plain local file.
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
    bool showLog = false;  // ffmpeg's warnings and errors go on to stderr as they come
};

class VideoReader {
  public:
    // Decodes at fps frames a second, scaled to width x height; fps 0 gives every frame of the
    // clip once, at its own rate; maxFrames 0 means all.
    bool Open(const std::string& path, uint32_t width, uint32_t height, double fps, int maxFrames,
              const DecodeSettings& settings, std::string* error);
    // One width x height x 4 frame, top row first, composited onto black where the clip is
    // transparent; false at the end of the clip.
    bool ReadFrame(uint8_t* rgba);
    // Ends decoding; false when ffmpeg failed before giving every frame it was asked for.
    bool Close(bool stoppedEarly, std::string* error);
    // What ffmpeg reported of damage in the clip, complete once Close has answered.
    const DecodeDamage& Damage() const { return log_.Damage(); }
    ~VideoReader();

  private:
    void ReadLog(int fd, bool echo);

    ChildProcess ffmpeg_;
    size_t frameBytes_ = 0;
    std::vector<uint8_t> planes_;  // a planar frame as it comes; empty when ffmpeg sends RGBA
    DecodeLog log_;
    std::thread logReader_;  // reads ffmpeg's stderr into log_
};

}  // namespace ebs
