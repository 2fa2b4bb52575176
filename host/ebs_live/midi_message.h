// MIDI messages as a controller sends them, read from the raw byte stream: running status, real
// time bytes anywhere (even inside another message), a message cut short by the next status
// byte (dropped), and system exclusive of any length (counted, not kept).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ebs {

enum class MidiKind : uint8_t {
    kNoteOff,        // also a note on with velocity 0
    kNoteOn,         // velocity 1 to 127
    kControlChange,  // number 0 to 127, value 0 to 127
    kProgramChange,  // number 0 to 127
    kPitchBend,      // value 0 to 16383, 8192 the middle
    kSysEx,          // length bytes from F0 to F7, both counted
    kOther,          // the other channel and system messages: read past, not used
};

struct MidiMessage {
    MidiKind kind = MidiKind::kOther;
    uint8_t channel = 0;  // 0 to 15
    uint8_t number = 0;   // note, controller or program
    uint16_t value = 0;   // velocity, controller value or bend
    uint32_t length = 0;  // a SysEx's bytes
    uint8_t port = 0;     // which input it came from
};

constexpr uint16_t kMaxMidiValue = 127;
constexpr uint16_t kMaxMidiBend = 16383;

class MidiParser {
  public:
    explicit MidiParser(uint8_t port = 0) : port_(port) {}

    // Reads bytes and calls emit(const MidiMessage&) for each whole message they complete.
    template <typename Emit>
    void Feed(const uint8_t* bytes, size_t count, Emit&& emit) {
        for (size_t i = 0; i < count; ++i) {
            MidiMessage message;
            if (Byte(bytes[i], &message)) emit(message);
        }
    }

  private:
    bool Byte(uint8_t byte, MidiMessage* message);
    bool Complete(MidiMessage* message);

    uint8_t port_;
    uint8_t status_ = 0;  // the running status; 0: none
    uint8_t data_[2] = {};
    int have_ = 0;  // data bytes of the current message so far
    bool inSysEx_ = false;
    uint32_t sysExLength_ = 0;
};

// "port 1, channel 3, CC 7 = 100" for the panel and the log.
std::string DescribeMidi(const MidiMessage& message);

}  // namespace ebs
