// MIDI ports through RtMidi: the inputs asked for by name or number (and a virtual one of
// ebs-live's own), each read by RtMidi's thread into a bounded queue the frame loop empties,
// and an output for the controller's lights. A port that goes away is closed and opened again
// when it comes back, looked for once a second on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "midi_message.h"

class RtMidiIn;
class RtMidiOut;

namespace ebs {

constexpr const char* kVirtualPort = "virtual";

struct MidiPortOptions {
    std::string api;                  // "alsa", "jack"; "": ALSA, or JACK without it
    std::vector<std::string> inputs;  // a port's number or a part of its name
    bool virtualInput = false;
    std::string output;  // "": no feedback
};

// A message as the frame loop takes it, with the frame that was being made when it came.
struct MidiEntry {
    MidiMessage message;
    int frame = 0;
};

class MidiPorts {
  public:
    MidiPorts();
    ~MidiPorts();
    MidiPorts(const MidiPorts&) = delete;
    MidiPorts& operator=(const MidiPorts&) = delete;

    // The ports of an API, numbered as --midi and --midi-out take them.
    static bool List(const std::string& api, std::string* text, std::string* error);

    // wake is called from RtMidi's threads when a message came.
    bool Open(const MidiPortOptions& options, std::function<void()> wake, std::string* error);
    void Close();
    bool IsOpen() const { return !inputs_.empty() || out_ != nullptr; }

    // The messages queued since the last call, into *out (whose capacity is kept).
    void Take(std::vector<MidiEntry>* out);
    // What happened to the ports ("went away", "is back") since the last call.
    std::vector<std::string> TakeNotices();
    // The frame being made, for the entries' stamps.
    void SetFrame(int frame) { frame_.store(frame, std::memory_order_relaxed); }
    // Sends to the output; nothing while it is away, or being opened again.
    void Send(const uint8_t* bytes, size_t count);
    // Whether the output came back since the last call: then every light goes again.
    bool TakeReturned() { return outReturned_.exchange(false); }
    // An input's name for the bindings: its --midi PORT, or "virtual".
    const std::string& Name(uint8_t port) const;
    uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }
    std::string Describe() const;  // "jack: 2 inputs (Sender, virtual), output Sender"

  private:
    struct Input;
    void Push(const MidiMessage& message);
    void Watch();
    void WatchOutput(RtMidiOut& lister);
    void Notice(const std::string& notice);

    std::string api_;
    std::vector<std::unique_ptr<Input>> inputs_;
    std::unique_ptr<RtMidiOut> out_;
    std::string outWanted_;  // --midi-out's PORT
    std::string outName_;    // the port's full name while open; "" while it is away
    std::mutex outLock_;     // over out_'s port, between the frame loop and the watcher
    std::atomic<bool> outReturned_{false};
    std::function<void()> wake_;
    std::atomic<int> frame_{0};
    std::atomic<uint64_t> dropped_{0};

    std::mutex queueLock_;
    std::vector<MidiEntry> queue_;  // a ring of fixed size
    size_t head_ = 0;
    size_t count_ = 0;

    mutable std::mutex noticeLock_;  // also over the ports' opened names
    std::vector<std::string> notices_;

    std::thread watcher_;
    std::mutex watchLock_;
    std::condition_variable watchWake_;
    bool stopping_ = false;
};

}  // namespace ebs
