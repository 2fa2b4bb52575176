// What MIDI messages drive: bindings of a controller's messages to the panel's controls, made by
// learning or read from the mapping file, and applied as the panel's actions.
//   Sliders follow a CC (7 bits; 14 bits as CC n with CC n+32 after it; relative encoders in
//   two's complement, 1 up and 127 down, or offset 64, 65 up and 63 down) or the pitch bend,
//   over the parameter's range. An absolute fader takes over only once it reaches or passes the
//   parameter's value (soft takeover), so nothing jumps after a preset or an OSC change.
//   Switches, options and the buttons follow a note or a CC (pressed from 64 up): a switch
//   toggles on each press, or is on while held; an option steps to its next element on each
//   press, or selects the element its binding names; the buttons act on each press.
//   Program change n recalls preset n + 1 without a binding.
// Learning: Arm names a control; the next usable message binds it (and does not act); a
// message bound before moves to it. A CC n below 32 followed at once by CC n+32 makes the
// binding 14 bits; the same CC twice with 1 or 127 (63 or 65) makes it a relative encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/parameters.h"
#include "midi_message.h"
#include "panel.h"

namespace ebs {

enum class MidiSource : uint8_t { kControl, kNote, kPitchBend };
enum class MidiMode : uint8_t {
    kAbsolute,        // 7 bits, or the 14 bits of the pitch bend
    kFine,            // 14 bits: CC n (high) with CC n+32 (low)
    kRelativeTwos,    // 1..63 up, 127..65 down
    kRelativeOffset,  // 65..127 up, 63..0 down
    kToggle,
    kMomentary,
};

struct MidiBinding {
    std::string control;  // a parameter's host name, or step, save, record, pause, preset N
    std::string port;     // the input's name as given (--midi's PORT, "virtual"); "" any
    uint8_t channel = 0;
    MidiSource source = MidiSource::kControl;
    uint8_t number = 0;
    MidiMode mode = MidiMode::kAbsolute;
    std::string element;  // the option's element a press selects; "": the next one
    std::string extra;    // the entry as the file had it, for what this build does not read

    // While playing.
    uint8_t high = 0;  // the last bytes of a 14-bit pair
    uint8_t low = 0;
    float position = -1.0f;  // the fader's last position in 0..1; < 0: not known
    bool engaged = false;    // the fader drives the value
    float driven = 0.0f;     // the value it set last
    int sent = -1;           // the feedback value sent last; -1: none
};

// What the controls are now, for applying a message and for the feedback.
struct MidiContext {
    const std::vector<ParameterInfo>* table = nullptr;
    const std::vector<ParameterSetting>* values = nullptr;
    const std::vector<std::string>* presets = nullptr;  // the preset folder's files, by name
    bool paused = false;
    bool recording = false;
};

// Bytes to send back to the controller: a note or CC, 3 bytes.
struct MidiOut {
    uint8_t bytes[3] = {};
};

class MidiMap {
  public:
    // The control a name stands for: a parameter's host name or OSC name (any case) gives its
    // host name; step, save, record, pause and preset N (from 1) are the buttons. "" when there
    // is no such control (or it is a text), with *error saying so.
    static std::string ControlName(const std::vector<ParameterInfo>& table, const std::string& name,
                                   std::string* error);

    void Arm(const std::string& control) { armed_ = control; }
    const std::string& Armed() const { return armed_; }
    bool Unlearn(const std::string& control);

    // Before each frame's messages: which faders lost their parameter to another change.
    void Begin(const MidiContext& context);
    // One message from the input named port: a learn completed, or the control it drives
    // changed in *actions; *drove names it ("" when nothing). True when the bindings changed.
    bool Take(const MidiMessage& message, const std::string& port, const MidiContext& context,
              PanelActions* actions, std::string* drove);
    // The notes and CCs that show each bound control's state, for those that changed since
    // the last call.
    void Feedback(const MidiContext& context, std::vector<MidiOut>* out);
    // Every light goes again at the next Feedback (a controller plugged in again).
    void ResendFeedback() {
        for (MidiBinding& b : bindings_)
            b.sent = -1;
    }

    // The mapping file: {"bindings": [{"control": ..., "channel": 1-16, "cc"|"note"|
    // "pitchbend": n, "mode": ..., "port": ..., "element": ...}]}.
    bool Parse(const std::string& text, std::string* error);
    std::string Text() const;
    const std::vector<MidiBinding>& Bindings() const { return bindings_; }

  private:
    bool Learn(const MidiMessage& message, const std::string& port, const MidiContext& context,
               std::string* drove);
    bool Refine(const MidiMessage& message, const std::string& port);
    void Drive(MidiBinding* binding, const MidiMessage& message, const MidiContext& context,
               PanelActions* actions);

    std::vector<MidiBinding> bindings_;
    std::string armed_;
    int learned_ = -1;  // the binding learned by the last message, while it may be refined
    MidiMessage learnedBy_{};
    std::string extraTop_;  // the file's other members
};

const char* MidiModeName(MidiMode mode);

}  // namespace ebs
