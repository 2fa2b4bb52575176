/*
 * Runs ffprobe and ffmpeg as child processes: ProbeVideo reads a clip's size and length from
 * ffprobe's text, VideoReader pulls raw RGBA frames out of ffmpeg, and VideoWriter pushes them in.
 * Raw video has no frame headers, so both classes cut the stream by frameBytes_, which Open sets
 * to width x height x 4; the caller's frame buffers must hold that many bytes. The order is Open,
 * then frames, then Close or Finish, where ffmpeg's exit status decides success unless reading was
 * stopped early.
 */
#include "video.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace ebs {

namespace {

constexpr size_t kBytesPerPixel = 4;

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which the bytes of a non-ASCII name are where char
    // is signed, hence the cast.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // The length test comes first because the subtraction is unsigned: "gif" against ".gif" would
    // give 3 - 4, a huge offset that makes compare throw.
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ffmpeg reads "proto:..." names as protocols and "-x" as options; the file: prefix makes any
// name a plain local file.
std::string LocalFile(const std::string& path) {
    return "file:" + path;
}

std::string Number(double value) {
    char text[32];
    // %g keeps up to six significant digits and drops trailing zeros: 25.0 becomes "25",
    // 30000/1001 becomes "29.97".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string Size(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// x264 and VP9 in 4:2:0 need even sizes; odd ones get one black column or row.
constexpr const char* kEvenSize = "pad=ceil(iw/2)*2:ceil(ih/2)*2";

// Each choice names its container with -f because the path ffmpeg writes to need not carry
// finalName's extension. A name ending in neither .mp4 nor .webm is encoded as GIF.
std::vector<std::string> EncoderArguments(const std::string& finalName) {
    const std::string name = Lower(finalName);
    if (EndsWith(name, ".mp4")) {
        return {"-vf", kEvenSize, "-c:v",   "libx264",   "-pix_fmt",   "yuv420p", "-crf",
                "18",  "-preset", "medium", "-movflags", "+faststart", "-f",      "mp4"};
    }
    if (EndsWith(name, ".webm")) {
        // For VP9 a bit rate of 0 makes -crf a constant quality; with a nonzero rate it would only
        // limit the quality.
        return {"-vf",       kEvenSize, "-c:v",      "libvpx-vp9", "-pix_fmt", "yuv420p",
                "-b:v",      "0",       "-crf",      "32",         "-row-mt",  "1",
                "-deadline", "good",    "-cpu-used", "4",          "-f",       "webm"};
    }
    // A palette made from the clip itself keeps the flat overlay colours clean.
    return {"-filter_complex", "split[a][b];[a]palettegen[p];[b][p]paletteuse", "-f", "gif"};
}

}  // namespace

bool IsVideoName(const std::string& path) {
    const std::string name = Lower(path);
    return EndsWith(name, ".mp4") || EndsWith(name, ".webm") || EndsWith(name, ".gif");
}

bool ProbeVideo(const std::string& path, VideoInfo* info, std::string* error) {
    std::string output;
    const std::vector<std::string> argv = {kFfprobe,
                                           "-v",
                                           "error",
                                           "-select_streams",
                                           "v:0",
                                           "-show_entries",
                                           "stream=width,height:format=duration",
                                           "-of",
                                           "default=noprint_wrappers=1",
                                           LocalFile(path)};
    if (!RunAndRead(argv, &output, error)) {
        *error = "unsupported input \"" + path + "\": neither a PNG or JPEG image nor a video " +
                 "ffmpeg can read (" + *error + ")";
        return false;
    }
    std::istringstream lines(output);
    // The output is lines such as width=1920. A field is set only when its key appears, so info
    // should arrive with its zero defaults for the size check below to work.
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "width")
            info->width = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        if (key == "height")
            info->height = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        // An unknown duration is printed as N/A, which strtod reads as 0.
        if (key == "duration") info->seconds = std::max(0.0, std::strtod(value.c_str(), nullptr));
    }
    // A file with sound alone can still probe successfully, but then no width or height line
    // comes.
    if (info->width == 0 || info->height == 0) {
        *error = "unsupported input \"" + path + "\": it has no video stream";
        return false;
    }
    return true;
}

bool VideoReader::Open(const std::string& path, uint32_t width, uint32_t height, double fps,
                       int maxFrames, std::string* error) {
    // Widening width first makes the whole product size_t instead of 32-bit; 1920 x 1080 gives
    // 8294400 bytes.
    frameBytes_ = size_t{width} * height * kBytesPerPixel;
    std::vector<std::string> argv = {
        kFfmpeg,
        "-hide_banner",
        "-loglevel",
        "error",
        "-nostdin",
        "-i",
        LocalFile(path),
        "-an",
        "-sn",
        "-vf",
        "fps=" + Number(fps) + ",scale=" + std::to_string(width) + ":" + std::to_string(height),
        "-pix_fmt",
        "rgba",
        "-f",
        "rawvideo"};
    // ffmpeg applies output options to the file name that follows, so the limit must go in before
    // pipe:1.
    if (maxFrames > 0) {
        argv.push_back("-frames:v");
        argv.push_back(std::to_string(maxFrames));
    }
    argv.push_back("pipe:1");
    return ffmpeg_.Start(argv, ChildProcess::Pipe::kFromStdout, error);
}

bool VideoReader::ReadFrame(uint8_t* rgba) {
    // A partial frame counts as the end too. End of clip and decoder failure look alike here;
    // Close tells them apart.
    return ffmpeg_.Read(rgba, frameBytes_) == frameBytes_;
}

bool VideoReader::Close(bool stoppedEarly, std::string* error) {
    // A killed ffmpeg's exit status says nothing about the clip, so stopping early counts as
    // success.
    if (stoppedEarly) {
        ffmpeg_.Kill();
        return true;
    }
    const int status = ffmpeg_.Wait();
    if (status != 0) {
        *error = "ffmpeg could not decode the input (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool VideoWriter::Open(const std::string& path, const std::string& finalName, uint32_t width,
                       uint32_t height, double fps, std::string* error) {
    frameBytes_ = size_t{width} * height * kBytesPerPixel;
    // The options before -i describe the headerless input; those added after it shape the output.
    std::vector<std::string> argv = {
        kFfmpeg, "-hide_banner", "-loglevel",         "error", "-f",        "rawvideo", "-pix_fmt",
        "rgba",  "-s",           Size(width, height), "-r",    Number(fps), "-i",       "pipe:0"};
    for (const std::string& arg : EncoderArguments(finalName))
        argv.push_back(arg);
    // ffmpeg's stdin carries the frames, so it could not take an answer to an overwrite question.
    argv.push_back("-y");
    argv.push_back(LocalFile(path));
    return ffmpeg_.Start(argv, ChildProcess::Pipe::kToStdin, error);
}

bool VideoWriter::WriteFrame(const uint8_t* rgba, std::string* error) {
    if (ffmpeg_.Write(rgba, frameBytes_)) return true;
    *error = "ffmpeg stopped taking frames (see its message above)";
    return false;
}

bool VideoWriter::Finish(std::string* error) {
    // Accepted frames do not yet make a playable file: ffmpeg completes it, an MP4's index
    // included, only after its input ends.
    const int status = ffmpeg_.Wait();
    if (status != 0) {
        *error = "ffmpeg failed to encode the video (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace ebs
