// Takes of the live picture, encoded in-process (VideoWriter) on a thread of their own, so the
// frame loop never waits for the encoder. The loop hands over one picture for every few frames of
// the take (the frames of wall-clock time it stood for); the pictures wait in a bounded queue. When
// the encoder falls behind and the queue is full, a picture is dropped from the take, never from
// the window: the frames it stood for repeat the last picture queued, so the take still lasts as
// long as it ran. Stopping returns at once; the take is finished (the queue drained, the file
// closed) behind the picture, and reported when it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/video_writer.h"

namespace ebs {

// What became of a take.
struct TakeReport {
    std::string path;
    std::string error;     // empty: the file is complete
    bool started = false;  // the encoder opened
    int offered = 0;       // frames of the take the loop handed over
    int frames = 0;        // written, at the take's rate
    int dropped = 0;       // of them, repeats of an earlier picture because the encoder was behind
    double fps = 0.0;      // the take's rate
    double encoderFps = 0.0;  // frames per second of the encoder's own time; 0: unmeasured
    double Seconds() const { return fps > 0.0 ? frames / fps : 0.0; }
};

// The x264 preset of a live take. Live tools choose a fast one; here the picture itself is drawn
// on the CPU (llvmpipe), and the fastest leaves it the most.
constexpr const char* kLiveX264Preset = "ultrafast";

// Safe to call from any thread; the frame loop is its one writer of pictures.
class LiveRecorder {
  public:
    // Pictures the queue holds; at 60 frames a second about a sixth of a second.
    static constexpr int kQueuedPictures = 10;

    LiveRecorder();
    ~LiveRecorder();  // FinishAll()
    LiveRecorder(const LiveRecorder&) = delete;
    LiveRecorder& operator=(const LiveRecorder&) = delete;

    // A take into path, as fragmented .mp4: what was written stays playable however the
    // program ends. The encoder starts on the take's thread, at a lower priority than the
    // window; a failure to start is the take's error, and so is an encoder that fails or stops
    // taking frames: the take ends, the show goes on.
    void Start(const std::string& path, uint32_t width, uint32_t height, double fps);
    bool Recording() const;
    // One picture standing for frames of the take. fill writes it (width x height RGBA, the
    // bottom row first, as glReadPixels gives it) into the storage it is handed; it is called
    // only when the queue has room, so a full queue costs no read-back either.
    void Offer(int frames, const std::function<void(std::vector<uint8_t>*)>& fill);
    // Of the current take.
    int Dropped() const;
    // Ends the current take; returns at once.
    void Stop();
    // The takes that ended since the last call (a failed one ends by itself), oldest first.
    std::vector<TakeReport> Finished();
    // Stops the current take and waits until every take is finished; their reports come from
    // the next Finished().
    void FinishAll();

    // Over every take finished so far.
    int Takes() const;
    int FramesWritten() const;
    int FramesDropped() const;
    double EncoderFps() const;  // 0: none measured

  private:
    struct Take;
    TakeReport Collect(std::unique_ptr<Take> take);

    // Recursive: a GL call in Offer's fill can find the display gone, and what must then be
    // finished (FinishAll) runs on the same thread, inside it.
    mutable std::recursive_mutex mutex_;
    std::unique_ptr<Take> current_;
    std::vector<std::unique_ptr<Take>> finishing_;
    std::vector<TakeReport> finished_;
    int takes_ = 0;
    int written_ = 0;
    int dropped_ = 0;
    double encoderSeconds_ = 0.0;
};

}  // namespace ebs
