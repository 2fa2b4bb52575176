// Where the effect's input comes from: the test card, a still image, a looping video or a camera.
// Video and camera frames are decoded by FFmpeg's libraries on a thread of their own; the frame
// loop takes the newest one without waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/canvas.h"
#include "media/input.h"
#include "media/video.h"

namespace ebs {

// What a program asks of its input: the file or camera (empty for the test card) and the size it
// wants (0: the input's own).
struct InputRequest {
    std::string input;
    uint32_t width = 0;
    uint32_t height = 0;
    double hdrWhite = kDefaultHdrWhite;  // cd/m2 of SDR white in an HDR input (--hdr-white)
};

class FrameSource {
  public:
    using Kind = InputInfo::Kind;

    FrameSource() = default;
    ~FrameSource();  // stops the decoder
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // Checks the input and, for a video or a camera, decodes its first frame before answering,
    // so an input that cannot be decoded fails here with the libraries' reason.
    bool Open(const InputRequest& options, std::string* error);
    void Close();

    Kind GetKind() const { return kind_; }
    bool IsMoving() const { return kind_ == Kind::kVideo || kind_ == Kind::kCamera; }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    const std::string& Description() const { return description_; }
    // What the summary says of a clip's colours, pixels and fields (InputNotes); none otherwise.
    std::vector<std::string> Notes() const;

    // The still picture, or the first decoded frame; top row first.
    const Image& First() const { return first_; }
    // Swaps the newest decoded frame into *rgba (sized width x height x 4) when one arrived
    // since the last call; false otherwise.
    bool TakeFrame(std::vector<uint8_t>* rgba);
    // A paused video stops decoding (and its clock) until resumed, and goes on from the same
    // frame; a camera keeps running, as live inputs do.
    void SetPaused(bool paused);
    // What stopped the decoder, empty while it runs.
    std::string DecoderError();

  private:
    bool OpenStill(const InputInfo& input, const InputRequest& options, std::string* error);
    bool OpenMoving(std::string* error);
    // False with the message when the frame size is beyond what GL takes.
    bool FitsTheLimit(std::string* error) const;
    void Decode();

    Kind kind_ = Kind::kTestCard;
    std::string path_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::string description_;
    DecodeSettings decode_;  // how a clip is read
    Image first_;

    std::thread decoder_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;  // guards the four members below
    std::condition_variable resumed_;
    bool paused_ = false;
    std::vector<uint8_t> newest_;
    bool fresh_ = false;
    std::string decoderError_;
};

}  // namespace ebs
