/*
 * Turns a controller's messages into parameter changes and button actions for the panel, and sends
 * the controls' state back to the controller. Begin runs before a frame's messages and brings the
 * bindings up to date with the current values; Take then hands a message to Refine, Learn or
 * Drive, tried in that order, and Drive writes its result to the PanelActions. The playing state
 * lives in the bindings: driven, position and engaged link Begin with Drive, while sent belongs to
 * Feedback. learned_ is an index into bindings_, so code that removes or replaces bindings has to
 * set it again. Parse and Text carry the bindings from and to JSON, keeping members they do not
 * read.
 */
#include "midi_map.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/json_reading.h"
#include "osc_control.h"

namespace ebs {

namespace {

using Json = nlohmann::ordered_json;

constexpr uint8_t kPressLevel = 64;  // a CC pad is down from here up
constexpr uint8_t kFineLow = 32;     // CC n + 32 carries the low 7 bits of CC n below 32
constexpr int kHighShift = 7;
constexpr uint8_t kLowBits = 0x7F;
constexpr float kRelativeSteps = 128.0f;  // encoder ticks over a slider's whole range
constexpr int kRelativeMiddle = 64;
constexpr int kChannels = 16;
constexpr int kNumbers = 128;
constexpr uint8_t kNoteOnStatus = 0x90;
constexpr uint8_t kControlStatus = 0xB0;
constexpr uint8_t kBendStatus = 0xE0;
constexpr int kJsonIndent = 2;
// The trailing space is part of the prefix, so the digits start right after it.
constexpr const char* kPresetButton = "preset ";
// ControlName accepts these names, but Drive compares against its own literals, so a new button
// needs a branch there too.
constexpr const char* kButtons[] = {"step", "save", "record", "pause"};

struct ModeName {
    MidiMode mode;
    const char* name;
};
// ReadBinding and MidiModeName share this table, so a mode is written just as it is read. The
// names are part of the file format: with one renamed, files that hold the old name are refused.
constexpr ModeName kModes[] = {
    {MidiMode::kAbsolute, "absolute"},
    {MidiMode::kFine, "14-bit"},
    {MidiMode::kRelativeTwos, "relative-twos-complement"},
    {MidiMode::kRelativeOffset, "relative-offset-64"},
    {MidiMode::kToggle, "toggle"},
    {MidiMode::kMomentary, "momentary"},
};

struct SourceName {
    MidiSource source;
    const char* name;
};
// The names double as JSON keys: ReadBinding looks for them, Text writes them and IsKnownKey
// counts them as read.
constexpr SourceName kSources[] = {
    {MidiSource::kControl, "cc"},
    {MidiSource::kNote, "note"},
    {MidiSource::kPitchBend, "pitchbend"},
};

bool Same(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// The parameter a binding names; -1 for a button or a parameter this build does not have.
int ParameterOf(const std::vector<ParameterInfo>& table, const std::string& control) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (Same(table[i].name, control)) return static_cast<int>(i);
    }
    return -1;
}

// The same for a binding being played: -1 also while there are no values (no plug-in runs).
int ParameterIn(const MidiContext& c, const std::string& control) {
    const int parameter = ParameterOf(*c.table, control);
    // The values are found by the same place as the table's entries, so a shorter list of values
    // has to be checked for here.
    return parameter >= 0 && static_cast<size_t>(parameter) < c.values->size() ? parameter : -1;
}

// Any other type counts as a slider, text included; ControlName is what turns text away.
bool IsSlider(const ParameterInfo& info) {
    return info.type != ffgl::kTypeBoolean && info.type != ffgl::kTypeOption;
}

// A bound that is infinite or not a number falls back to 0 here and to 1 in High, so the
// arithmetic on the range stays finite.
float Low(const ParameterInfo& info) {
    return std::isfinite(info.min) ? info.min : 0.0f;
}

float High(const ParameterInfo& info) {
    return std::isfinite(info.max) ? info.max : 1.0f;
}

// Where value lies in the slider's range, 0..1.
float Position(const ParameterInfo& info, float value) {
    const float span = High(info) - Low(info);
    // An empty or reversed range gives 0 instead of a division by zero. With a range of 0 to 10,
    // the value 2.5 lies at 0.25.
    return span > 0.0f ? std::clamp((value - Low(info)) / span, 0.0f, 1.0f) : 0.0f;
}

// The inverse of Position, without a clamp: position has to be in 0..1 already.
float ValueAt(const ParameterInfo& info, float position) {
    return Low(info) + (High(info) - Low(info)) * position;
}

// Note on and note off both become kNote, so a release finds the same binding as its press.
// Whatever else comes in would become kNote too, which is why Take sorts out program changes,
// SysEx and kOther first.
MidiSource SourceOf(MidiKind kind) {
    return kind == MidiKind::kPitchBend       ? MidiSource::kPitchBend
           : kind == MidiKind::kControlChange ? MidiSource::kControl
                                              : MidiSource::kNote;
}

// The bend is not a press at any value, and neither is a note off.
bool IsPress(const MidiMessage& m) {
    return m.kind == MidiKind::kNoteOn ||
           (m.kind == MidiKind::kControlChange && m.value >= kPressLevel);
}

bool Matches(const MidiBinding& b, const MidiMessage& m, const std::string& port) {
    // An empty port in the binding accepts any input; otherwise the name must be equal, case
    // included.
    if ((!b.port.empty() && b.port != port) || b.channel != m.channel) return false;
    if (b.source != SourceOf(m.kind)) return false;
    if (b.source == MidiSource::kPitchBend) return true;
    // A 14-bit binding answers to two controllers: one for CC 7 also takes CC 39, its low byte.
    return b.number == m.number || (b.mode == MidiMode::kFine && b.number + kFineLow == m.number);
}

// The 14-bit position of a slider as the controller should show it.
int FeedbackOf(const MidiBinding& b, const MidiContext& c) {
    const int parameter = ParameterIn(c, b.control);
    if (parameter < 0) {
        // The table has the parameter but there is no value for it yet, so it must not be taken
        // for a button.
        if (ParameterOf(*c.table, b.control) >= 0) return -1;
        if (b.control == "pause") return c.paused ? kMaxMidiValue : 0;
        if (b.control == "record") return c.recording ? kMaxMidiValue : 0;
        return -1;
    }
    const ParameterInfo& info = (*c.table)[static_cast<size_t>(parameter)];
    const float value = (*c.values)[static_cast<size_t>(parameter)].value;
    if (info.type == ffgl::kTypeBoolean) return value >= 0.5f ? kMaxMidiValue : 0;
    if (info.type == ffgl::kTypeOption) {
        // A binding that steps through the elements has no single state for a light to show.
        if (b.element.empty()) return -1;
        for (const OptionElement& e : info.elements) {
            if (Same(e.name, b.element)) return e.value == value ? kMaxMidiValue : 0;
        }
        return -1;
    }
    const bool fine = b.mode == MidiMode::kFine || b.source == MidiSource::kPitchBend;
    // Rounds to the nearest step: the position 0.5 gives 64 of 127, or 8192 of 16383.
    return static_cast<int>(
        std::lround(Position(info, value) * (fine ? kMaxMidiBend : kMaxMidiValue)));
}

// Text leaves these keys out when it copies the stored entry. A key that ReadBinding starts to
// read belongs here as well, or the old value from the file would overwrite the current one.
bool IsKnownKey(const std::string& key) {
    for (const char* known : {"control", "port", "channel", "mode", "element"}) {
        if (key == known) return true;
    }
    return std::any_of(std::begin(kSources), std::end(kSources),
                       [&](const SourceName& s) { return key == s.name; });
}

// Fills *b step by step, so after a failure it may be half set and the caller has to drop it. The
// messages continue the words "binding N" that Parse puts in front.
bool ReadBinding(const Json& entry, MidiBinding* b, std::string* error) {
    if (!entry.is_object()) return (*error = "is not an object", false);
    const auto control = entry.find("control");
    if (control == entry.end() || !control->is_string() || control->get<std::string>().empty())
        return (*error = "needs \"control\": a parameter's name or a button", false);
    b->control = control->get<std::string>();
    const auto channel = entry.find("channel");
    if (channel != entry.end()) {
        // The range is checked on the JSON number, before the conversion to uint8_t could cut a
        // large one down to a valid channel. The file counts from 1 and the messages from 0, so 16
        // is stored as 15. Without the key, the binding keeps channel 0, the file's 1.
        if (!channel->is_number_integer() || *channel < 1 || *channel > kChannels)
            return (*error = "\"channel\" is 1 to 16", false);
        b->channel = static_cast<uint8_t>(channel->get<int>() - 1);
    }
    // Counts the source keys that are present. With both "cc" and "note" the later one would
    // overwrite the earlier, so exactly one is required below.
    int sources = 0;
    for (const SourceName& s : kSources) {
        const auto number = entry.find(s.name);
        if (number == entry.end()) continue;
        ++sources;
        b->source = s.source;
        if (s.source == MidiSource::kPitchBend) {
            if (!number->is_boolean() || !number->get<bool>())
                return (*error = "\"pitchbend\" is true", false);
        } else if (!number->is_number_integer() || *number < 0 || *number >= kNumbers) {
            return (*error = "\"" + std::string(s.name) + "\" is 0 to 127", false);
        } else {
            b->number = static_cast<uint8_t>(number->get<int>());
        }
    }
    if (sources != 1) return (*error = "needs one of \"cc\", \"note\" or \"pitchbend\"", false);
    // The default depends on the source, so it can be set only now, and before "mode" may replace
    // it.
    b->mode = b->source == MidiSource::kNote ? MidiMode::kToggle : MidiMode::kAbsolute;
    const auto mode = entry.find("mode");
    if (mode != entry.end()) {
        const auto known =
            std::find_if(std::begin(kModes), std::end(kModes), [&](const ModeName& m) {
                // A mode that is not a string matches no name and ends in the same error as an
                // unknown one.
                return mode->is_string() && mode->get<std::string>() == m.name;
            });
        if (known == std::end(kModes)) {
            *error = "\"mode\" is one of";
            for (const ModeName& m : kModes)
                *error += std::string(" \"") + m.name + "\"";
            return false;
        }
        b->mode = known->mode;
    }
    // CC n needs CC n + 32 for its low byte, so only 0 to 31 can lead a pair.
    if (b->mode == MidiMode::kFine && (b->source != MidiSource::kControl || b->number >= kFineLow))
        return (*error = "\"14-bit\" is for CC 0 to 31 (with CC 32 to 63)", false);
    for (const char* key : {"port", "element"}) {
        const auto text = entry.find(key);
        if (text == entry.end()) continue;
        if (!text->is_string()) return (*error = "\"" + std::string(key) + "\" is a text", false);
        (std::string(key) == "port" ? b->port : b->element) = text->get<std::string>();
    }
    // Keeps the whole entry, so Text can write back the keys that are not read here.
    b->extra = entry.dump();
    return true;
}

}  // namespace

const char* MidiModeName(MidiMode mode) {
    for (const ModeName& m : kModes) {
        if (m.mode == mode) return m.name;
    }
    return "";
}

std::string MidiMap::ControlName(const std::vector<ParameterInfo>& table, const std::string& name,
                                 std::string* error) {
    for (const char* button : kButtons) {
        // Returns the button's own spelling, because Drive compares button names exactly: "STEP"
        // becomes "step".
        if (Same(name, button)) return button;
    }
    const size_t prefix = std::string(kPresetButton).size();
    if (name.size() > prefix && Same(name.substr(0, prefix), kPresetButton)) {
        const std::string digits = name.substr(prefix);
        // At most three digits, so stoi cannot overflow, and 0 is refused because presets count
        // from 1. The number is written anew without leading zeros: "Preset 007" becomes "preset
        // 7". A name that fails here may still be a parameter's.
        if (digits.size() < 4 && std::all_of(digits.begin(), digits.end(), ::isdigit) &&
            std::stoi(digits) > 0) {
            return kPresetButton + std::to_string(std::stoi(digits));
        }
    }
    for (const ParameterInfo& info : table) {
        // Either spelling gives the host name, which is what ParameterOf looks for later.
        if (Same(info.name, name) || Same(OscName(info.name), name)) {
            if (!ffgl::IsTextType(info.type)) return info.name;
            *error = "\"" + info.name + "\" is a text: MIDI does not drive it";
            return "";
        }
    }
    *error = "no control \"" + name +
             "\" to learn: a parameter's name, step, save, record, pause or preset N";
    return "";
}

// Removes all bindings of the control, those for single option elements included. True when at
// least one went; a pending learn of the same control is called off in either case.
bool MidiMap::Unlearn(const std::string& control) {
    const size_t before = bindings_.size();
    bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                   [&](const MidiBinding& b) { return Same(b.control, control); }),
                    bindings_.end());
    // The removal may have moved the bindings, so the index no longer holds.
    learned_ = -1;
    if (Same(armed_, control)) armed_.clear();
    return bindings_.size() != before;
}

// Compares what a fader set last with what the parameter holds now. If something else changed it,
// the fader lets go and has to pick the value up again in Drive.
void MidiMap::Begin(const MidiContext& context) {
    for (MidiBinding& b : bindings_) {
        const int parameter = ParameterIn(context, b.control);
        if (parameter < 0) continue;
        const ParameterInfo& info = (*context.table)[static_cast<size_t>(parameter)];
        const float value = (*context.values)[static_cast<size_t>(parameter)].value;
        // Half a step of the finest fader: what a float the plug-in gives back may differ by.
        const float tolerance = (High(info) - Low(info)) / kMaxMidiBend / 2;
        // For a range of 0 to 1 the tolerance is about 0.00003, so rounding on the way through the
        // plug-in does not release the fader.
        if (b.engaged && std::fabs(value - b.driven) > tolerance) b.engaged = false;
        // Comes after the release, so a binding that has just let go takes on the new value in the
        // same pass. Switches and options do not engage, and so start each frame from the current
        // value.
        if (!b.engaged) b.driven = value;
    }
}

// Tries the uses of a message in a fixed order: program change, refining the last learn, learning,
// driving. While a control is armed, other messages drive nothing, even those Learn cannot use.
bool MidiMap::Take(const MidiMessage& message, const std::string& port, const MidiContext& context,
                   PanelActions* actions, std::string* drove) {
    drove->clear();
    if (message.kind == MidiKind::kProgramChange) {
        // Ends the chance to refine, but an armed control stays armed. Program 0 loads the first
        // preset; a number past the list does nothing.
        learned_ = -1;
        if (context.presets != nullptr && message.number < context.presets->size()) {
            actions->loadPreset = (*context.presets)[message.number];
            *drove = "preset " + std::to_string(message.number + 1);
        }
        return false;
    }
    // Returns before learned_ is cleared, so such a message between the two halves of a learn does
    // not spoil it.
    if (message.kind == MidiKind::kSysEx || message.kind == MidiKind::kOther) return false;
    if (learned_ >= 0) {
        // Taken before the call because Refine clears learned_ when it succeeds. Refine changes
        // the binding in place, so the reference stays valid and shows the new mode.
        const MidiBinding& refined = bindings_[static_cast<size_t>(learned_)];
        if (Refine(message, port)) {
            *drove = "learned " + refined.control + " (" + MidiModeName(refined.mode) + ")";
            return true;
        }
    }
    // Only one message gets the chance to refine. If it did not fit, it goes on below like any
    // other.
    learned_ = -1;
    if (!armed_.empty()) return Learn(message, port, context, drove);
    // The first binding that matches takes the message. Its control is named in *drove even when
    // Drive changes nothing, as with a fader that has not yet reached the value.
    for (MidiBinding& b : bindings_) {
        if (!Matches(b, message, port)) continue;
        Drive(&b, message, context, actions);
        *drove = b.control;
        break;
    }
    return false;
}

bool MidiMap::Learn(const MidiMessage& m, const std::string& port, const MidiContext& context,
                    std::string* drove) {
    if (m.kind == MidiKind::kNoteOff) return false;  // a pad's release
    const int parameter = ParameterOf(*context.table, armed_);
    // False for a button too, since it is not in the table; it then learns as a switch does.
    const bool slider =
        parameter >= 0 && IsSlider((*context.table)[static_cast<size_t>(parameter)]);
    const MidiSource source = SourceOf(m.kind);
    // Sliders take a CC or the bend; the others a press.
    if (slider ? source == MidiSource::kNote : source == MidiSource::kPitchBend) return false;
    MidiBinding b;
    b.control = armed_;
    b.port = port;
    b.channel = m.channel;
    b.source = source;
    b.number = source == MidiSource::kPitchBend ? 0 : m.number;
    b.mode = slider ? MidiMode::kAbsolute : MidiMode::kToggle;
    if (slider) {
        const float full = source == MidiSource::kPitchBend ? kMaxMidiBend : kMaxMidiValue;
        // Remembers where the fader stands but does not engage it, so the next message can already
        // tell whether it crossed the value.
        b.position = m.value / full;
    }
    // The message moves here, and the control's previous binding goes.
    bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                   [&](const MidiBinding& old) {
                                       // Drops whatever this message drove before and the
                                       // control's old binding. Bindings that name an element
                                       // stay, so pads that each select one element of an option
                                       // outlive a new learn for that option, unless the message
                                       // was theirs.
                                       return Matches(old, m, port) ||
                                              (Same(old.control, armed_) && old.element.empty());
                                   }),
                    bindings_.end());
    bindings_.push_back(b);
    // Set after the removal and the push, when the new binding is known to be last.
    learned_ = static_cast<int>(bindings_.size() - 1);
    learnedBy_ = m;
    *drove = "learned " + armed_ + " (" + MidiModeName(b.mode) + ")";
    // Comes last, as the steps above still read the name.
    armed_.clear();
    return true;
}

// The message right after a learn that says what kind of fader or encoder it was.
bool MidiMap::Refine(const MidiMessage& m, const std::string& port) {
    MidiBinding& b = bindings_[static_cast<size_t>(learned_)];
    if (b.mode != MidiMode::kAbsolute || b.source != MidiSource::kControl ||
        m.kind != MidiKind::kControlChange || m.channel != b.channel || b.port != port) {
        return false;
    }
    if (m.number == b.number + kFineLow && b.number < kFineLow) {
        b.mode = MidiMode::kFine;
        b.high = static_cast<uint8_t>(learnedBy_.value);
        b.low = static_cast<uint8_t>(m.value);
        // The learned message was the high byte and this one is the low. CC 7 at 100 followed by
        // CC 39 at 20 gives 100 * 128 + 20 = 12820, a position of about 0.78.
        b.position = ((learnedBy_.value << kHighShift) | m.value) / float(kMaxMidiBend);
    } else if (m.number == b.number && m.value == learnedBy_.value &&
               (m.value == 1 || m.value == kMaxMidiValue)) {
        // The same single tick twice, up (1) or down (127). Offset encoders send 65 or 63 for it,
        // which the next branch looks for.
        b.mode = MidiMode::kRelativeTwos;
    } else if (m.number == b.number && m.value == learnedBy_.value &&
               (m.value == kRelativeMiddle + 1 || m.value == kRelativeMiddle - 1)) {
        b.mode = MidiMode::kRelativeOffset;
    } else {
        // The binding stays absolute, and Take goes on to use the message as a normal one.
        return false;
    }
    learned_ = -1;
    return true;
}

void MidiMap::Drive(MidiBinding* b, const MidiMessage& m, const MidiContext& context,
                    PanelActions* actions) {
    const int parameter = ParameterIn(context, b->control);
    const bool press = IsPress(m);
    // A known parameter without a value is dropped, so its name is not tried as a button below.
    if (ParameterOf(*context.table, b->control) >= 0 && parameter < 0) return;
    if (parameter < 0) {
        if (!press) return;
        if (b->control == "step") actions->step = true;
        if (b->control == "save") actions->saveValues = true;
        // Flips the request instead of setting it, so two presses gathered in the same actions
        // cancel out.
        if (b->control == "record") actions->toggleRecording = !actions->toggleRecording;
        if (b->control == "pause") actions->togglePause = !actions->togglePause;
        const size_t prefix = std::string(kPresetButton).size();
        if (b->control.compare(0, prefix, kPresetButton) == 0 && context.presets != nullptr) {
            const size_t number = std::stoul(b->control.substr(prefix));
            if (number <= context.presets->size())
                actions->loadPreset = (*context.presets)[number - 1];
        }
        return;
    }
    const ParameterInfo& info = (*context.table)[static_cast<size_t>(parameter)];
    ParameterSetting change;
    change.index = info.index;
    if (info.type == ffgl::kTypeBoolean) {
        if (b->mode == MidiMode::kMomentary) {
            // The one use of a release: the switch goes off again when the pad is let go.
            change.value = press ? 1.0f : 0.0f;
        } else if (press) {
            // Flips the value in driven, not the one in the context, so a second press in the same
            // frame turns the switch back.
            change.value = b->driven >= 0.5f ? 0.0f : 1.0f;
        } else {
            return;
        }
    } else if (info.type == ffgl::kTypeOption) {
        if (!press || info.elements.empty()) return;
        size_t next = 0;
        for (size_t i = 0; i < info.elements.size(); ++i) {
            // Without an element name, finds the current element by its value and takes the one
            // after it: with three elements, the step from the last, (2 + 1) % 3, is back at 0. A
            // current value that belongs to no element leads to the first.
            if (b->element.empty() ? info.elements[i].value == b->driven
                                   : Same(info.elements[i].name, b->element)) {
                next = b->element.empty() ? (i + 1) % info.elements.size() : i;
            }
        }
        change.value = info.elements[next].value;
    } else if (b->mode == MidiMode::kRelativeTwos || b->mode == MidiMode::kRelativeOffset) {
        // In two's complement 1 to 63 count up and 127 down to 64 count as -1 to -64: 127 - 128 =
        // -1. In offset mode 65 is 65 - 64 = 1.
        const int ticks = b->mode == MidiMode::kRelativeTwos
                              ? (m.value < kRelativeMiddle ? m.value : m.value - kNumbers)
                              : m.value - kRelativeMiddle;
        // Adds to driven, so several ticks in one frame add up. One tick is 1/128 of the range,
        // about 0.08 for 0 to 10, and the value stops at the ends.
        change.value = std::clamp(b->driven + ticks * (High(info) - Low(info)) / kRelativeSteps,
                                  Low(info), High(info));
        // An encoder has no position of its own to match, so it engages at once.
        b->engaged = true;
    } else {
        float position = 0.0f;
        float step = 1.0f / kMaxMidiValue;
        if (b->source == MidiSource::kPitchBend) {
            position = m.value / float(kMaxMidiBend);
            step = 1.0f / kMaxMidiBend;
        } else if (b->mode == MidiMode::kFine) {
            // The high byte keeps the last low one, so a fader moving up never dips.
            (m.number == b->number ? b->high : b->low) = static_cast<uint8_t>(m.value & kLowBits);
            position = ((b->high << kHighShift) | b->low) / float(kMaxMidiBend);
            step = 1.0f / kMaxMidiBend;
        } else {
            position = m.value / float(kMaxMidiValue);
        }
        // Soft takeover: at the value, or across it since the last position.
        const float at = Position(info, b->driven);
        // Near enough is half a step: with the value at 0.25, CC 32 (0.252) engages. Otherwise the
        // signs decide: from 0.3 to 0.7 across 0.5 gives -0.2 * 0.2, below zero, so the fader
        // passed the value between two messages. A negative last position means unknown, and then
        // only nearness counts.
        if (!b->engaged) {
            b->engaged = std::fabs(position - at) <= step / 2 ||
                         (b->position >= 0.0f && (b->position - at) * (position - at) <= 0.0f);
        }
        // Stored after the test, which needs the previous position, and before the return, so that
        // a fader not yet engaged is followed too.
        b->position = position;
        if (!b->engaged) return;
        change.value = ValueAt(info, position);
    }
    // The next message builds on this value, and the next Begin compares it with the parameter's
    // to see whether something else moved it.
    b->driven = change.value;
    actions->changes.push_back(change);
}

void MidiMap::Feedback(const MidiContext& context, std::vector<MidiOut>* out) {
    for (MidiBinding& b : bindings_) {
        const int value = FeedbackOf(b, context);
        // sent changes only when something goes out, so a control with nothing to show keeps its
        // last sent value.
        if (value < 0 || value == b.sent) continue;
        b.sent = value;
        const uint8_t channel = b.channel;
        if (b.source == MidiSource::kPitchBend) {
            // The bend carries its low 7 bits first: 8192 goes out as 0, then 64.
            out->push_back({{static_cast<uint8_t>(kBendStatus | channel),
                             static_cast<uint8_t>(value & kLowBits),
                             static_cast<uint8_t>(value >> kHighShift)}});
        } else if (b.mode == MidiMode::kFine) {
            // Here the high byte goes first, as CC n, and the low one follows as CC n + 32.
            out->push_back({{static_cast<uint8_t>(kControlStatus | channel), b.number,
                             static_cast<uint8_t>(value >> kHighShift)}});
            out->push_back({{static_cast<uint8_t>(kControlStatus | channel),
                             static_cast<uint8_t>(b.number + kFineLow),
                             static_cast<uint8_t>(value & kLowBits)}});
        } else {
            // A light goes off by a note on with velocity 0, not by a note off.
            const uint8_t status = b.source == MidiSource::kNote ? kNoteOnStatus : kControlStatus;
            out->push_back(
                {{static_cast<uint8_t>(status | channel), b.number, static_cast<uint8_t>(value)}});
        }
    }
}

bool MidiMap::Parse(const std::string& text, std::string* error) {
    Json root;
    if (!ReadJson(text, &root, error) || !CheckJsonTexts(root, error)) return false;
    if (!root.is_object()) return (*error = "is not a JSON object {\"bindings\": [...]}", false);
    // Collected apart and moved in only once all entries are read, so a file with an error leaves
    // the current bindings as they are. A file without "bindings" gives an empty list.
    std::vector<MidiBinding> bindings;
    const auto list = root.find("bindings");
    if (list != root.end()) {
        if (!list->is_array()) return (*error = "\"bindings\" is not a list", false);
        for (size_t i = 0; i < list->size(); ++i) {
            MidiBinding b;
            std::string problem;
            if (!ReadBinding((*list)[i], &b, &problem)) {
                *error = "binding " + std::to_string(i + 1) + " " + problem;
                return false;
            }
            bindings.push_back(b);
        }
        // What remains is kept for Text, which adds the list again from the live bindings.
        root.erase("bindings");
    }
    bindings_ = bindings;
    extraTop_ = root.dump();
    // The old index would point into a list that is gone. An armed control stays armed.
    learned_ = -1;
    return true;
}

// Writes what Parse reads. A learned binding has no stored entry, so only its own fields appear.
std::string MidiMap::Text() const {
    Json root = extraTop_.empty() ? Json::object() : Json::parse(extraTop_);
    Json list = Json::array();
    for (const MidiBinding& b : bindings_) {
        // What this build reads, in one order; then the rest as the file had it.
        Json entry = Json::object();
        entry["control"] = b.control;
        if (!b.port.empty()) entry["port"] = b.port;
        // Back to counting from 1, as in the file.
        entry["channel"] = b.channel + 1;
        for (const SourceName& s : kSources) {
            if (s.source != b.source) continue;
            if (b.source == MidiSource::kPitchBend) {
                entry[s.name] = true;
            } else {
                entry[s.name] = b.number;
            }
        }
        entry["mode"] = MidiModeName(b.mode);
        if (!b.element.empty()) entry["element"] = b.element;
        const Json kept = b.extra.empty() ? Json::object() : Json::parse(b.extra);
        for (const auto& [key, value] : kept.items()) {
            if (!IsKnownKey(key)) entry[key] = value;
        }
        list.push_back(entry);
    }
    // The ordered JSON type keeps the order of insertion, so the list comes after the file's other
    // members.
    root["bindings"] = list;
    return root.dump(kJsonIndent) + "\n";
}

}  // namespace ebs
