/*
 * Puts single bytes together into whole MIDI messages and describes them as text. Byte sorts each
 * byte into real time, status, SysEx content or data, and calls Complete once the current status
 * has all its data bytes. Between calls the parser keeps the status, the data so far and the SysEx
 * length, so a message may be split over several Feed calls.
 */
#include "midi_message.h"

namespace ebs {

namespace {

constexpr uint8_t kStatusBit = 0x80;
constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint8_t kFirstSystem = 0xF0;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kControlChange = 0xB0;
constexpr uint8_t kProgramChange = 0xC0;
constexpr uint8_t kChannelPressure = 0xD0;
constexpr uint8_t kPitchBend = 0xE0;
constexpr uint8_t kTimeCode = 0xF1;
constexpr uint8_t kSongPosition = 0xF2;
constexpr uint8_t kSongSelect = 0xF3;
constexpr int kBendShift = 7;

// Data bytes after the status byte.
int DataBytes(uint8_t status) {
    if (status >= kFirstSystem) {
        if (status == kSongPosition) return 2;
        return status == kTimeCode || status == kSongSelect ? 1 : 0;
    }
    const uint8_t type = status & 0xF0;
    return type == kProgramChange || type == kChannelPressure ? 1 : 2;
}

}  // namespace

bool MidiParser::Byte(uint8_t byte, MidiMessage* message) {
    message->port = port_;
    // Tested before the status bit, so these bytes leave the running status, a half-read message
    // and the SysEx count untouched.
    if (byte >= kFirstRealTime) {  // clock, start, stop...: one byte, between any others
        message->kind = MidiKind::kOther;
        return false;
    }
    if (byte & kStatusBit) {
        // Both are saved before the lines below reset them for the new status.
        const bool endsSysEx = inSysEx_;
        const uint32_t length = sysExLength_ + 1;
        inSysEx_ = byte == kSysExStart;
        sysExLength_ = 1;
        have_ = 0;  // a message not finished is dropped
        // Only the end byte completes a SysEx; any other status byte drops it. F0 01 02 F7 counts
        // 1, 2, 3 and then 4 with the end byte.
        if (endsSysEx && byte == kSysExEnd) {
            status_ = 0;
            message->kind = MidiKind::kSysEx;
            message->length = length;
            return true;
        }
        // System messages cancel the running status; channel messages set it.
        status_ = byte < kFirstSystem ? byte : 0;
        // A system message with data keeps its status just long enough to collect it.
        if (byte >= kFirstSystem && !inSysEx_ && DataBytes(byte) > 0) status_ = byte;
        return false;
    }
    if (inSysEx_) {
        ++sysExLength_;
        return false;
    }
    if (status_ == 0) return false;  // data with no status: nothing to read it as
    // A status kept here needs one or two data bytes, and have_ returns to 0 once they are in, so
    // the index stays within data_.
    data_[have_++] = byte;
    if (have_ < DataBytes(status_)) return false;
    // The status stays for a channel message, so 90 3C 40 3E 40 gives two note ons, 60 and 62.
    have_ = 0;
    const bool complete = Complete(message);
    // Must follow Complete, which still reads the status.
    if (status_ >= kFirstSystem) status_ = 0;  // system common messages do not run on
    return complete;
}

bool MidiParser::Complete(MidiMessage* message) {
    message->channel = status_ & 0x0F;
    message->number = data_[0];
    switch (status_ & 0xF0) {
        case kNoteOn:
            message->kind = data_[1] == 0 ? MidiKind::kNoteOff : MidiKind::kNoteOn;
            message->value = data_[1];
            return true;
        case kNoteOff:
            message->kind = MidiKind::kNoteOff;
            message->value = data_[1];
            return true;
        case kControlChange:
            message->kind = MidiKind::kControlChange;
            message->value = data_[1];
            return true;
        case kProgramChange:
            message->kind = MidiKind::kProgramChange;
            // Has one data byte; data_[1] may be left over from an earlier message, so it is not
            // read.
            return true;
        case kPitchBend:
            message->kind = MidiKind::kPitchBend;
            message->number = 0;
            // The low 7 bits come first: 00 40 gives 64 * 128 = 8192, the middle.
            message->value = static_cast<uint16_t>(data_[0] | (data_[1] << kBendShift));
            return true;
        default:
            message->kind = MidiKind::kOther;
            return true;
    }
}

// Ports and channels are shown from 1 though stored from 0; note, CC and program numbers are shown
// as stored.
std::string DescribeMidi(const MidiMessage& m) {
    const std::string where = "port " + std::to_string(m.port + 1) + ", ";
    const std::string channel = "channel " + std::to_string(m.channel + 1) + ", ";
    const std::string number = std::to_string(m.number);
    const std::string value = std::to_string(m.value);
    switch (m.kind) {
        case MidiKind::kNoteOn:
            return where + channel + "note " + number + " on, velocity " + value;
        case MidiKind::kNoteOff:
            return where + channel + "note " + number + " off";
        case MidiKind::kControlChange:
            return where + channel + "CC " + number + " = " + value;
        case MidiKind::kProgramChange:
            return where + channel + "program change " + number;
        case MidiKind::kPitchBend:
            return where + channel + "pitch bend " + value;
        case MidiKind::kSysEx:
            return where + "SysEx of " + std::to_string(m.length) + " bytes";
        case MidiKind::kOther:
            break;
    }
    return where + "another message";
}

}  // namespace ebs
