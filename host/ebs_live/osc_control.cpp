/*
 * Turns OSC datagrams into the panel actions of one frame and sends parameter values back to the
 * controllers heard. Take pulls datagrams from remote_ and Handle runs their messages, with
 * SetParameter making typed settings; changes are returned to the caller, not applied here. Echo,
 * given the current values, sends those that differ from its last call. Lists and echoes both go
 * through Queue, which asks budget_ for each address and fills replies_ for Flush to send. Note
 * and Report keep the log short under a flood by counting what they leave out.
 */
#include "osc_control.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/outside_text.h"
#include "app/parameter_file.h"

namespace ebs {

namespace {

constexpr const char* kParamPrefix = "/ebs/param/";
// A switch is on, and /ebs/pause pauses, from this level up: the middle of 0..1 and of 0..127.
constexpr double kOnLevel = 0.5;
// OSC pads every string to a multiple of this, counting its terminating zero.
constexpr size_t kOscAlignment = 4;
// Lines about single messages each second; past this many they are counted in the report, so a
// flood of bad messages does not become a flood of lines.
constexpr size_t kMaxLinesPerSecond = 32;
// How much of an address or a reason from the network a line quotes.
constexpr size_t kQuotedPathLimit = 120;
constexpr double kReportSeconds = 1.0;

// The type word that /ebs/list sends with each parameter.
const char* TypeName(uint32_t type) {
    switch (type) {
        case ffgl::kTypeBoolean:
            return "switch";
        case ffgl::kTypeOption:
            return "option";
        default:
            return ffgl::IsTextType(type) ? "text" : "number";
    }
}

bool IsNumberTag(char tag) {
    return tag == LO_FLOAT || tag == LO_INT32 || tag == LO_DOUBLE || tag == LO_INT64;
}

// liblo's arguments lie at 4-byte steps in the message, so a d or h one may be misaligned for
// its type: each is copied out rather than read through the union.
template <typename T>
T Read(const lo_arg* arg) {
    T value{};
    std::memcpy(&value, reinterpret_cast<const char*>(arg), sizeof value);
    return value;
}

// The tag must have passed IsNumberTag: whatever is not f, i or d is read here as a 64-bit
// integer.
double Number(char tag, const lo_arg* arg) {
    switch (tag) {
        case LO_FLOAT:
            return Read<float>(arg);
        case LO_INT32:
            return Read<int32_t>(arg);
        case LO_DOUBLE:
            return Read<double>(arg);
        default:
            return static_cast<double>(Read<int64_t>(arg));
    }
}

// Fits a string argument. The pointer leads into the message, so the text has to be copied before
// FreeMessages.
const char* Text(const lo_arg* arg) {
    return reinterpret_cast<const char*>(arg);
}

// What a switch or a button sends: T or F, or a number; false for anything else.
bool Level(char tag, const lo_arg* arg, double* level) {
    if (tag == LO_TRUE || tag == LO_FALSE) {
        *level = tag == LO_TRUE ? 1.0 : 0.0;
        return true;
    }
    if (!IsNumberTag(tag)) return false;
    *level = Number(tag, arg);
    return std::isfinite(*level);
}

// Two NaN values count as the same; with == alone a NaN parameter would look changed at every Echo
// and be sent each time.
bool Same(const ParameterSetting& a, const ParameterSetting& b) {
    return a.isText == b.isText && a.text == b.text &&
           (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
}

bool IsButton(const std::string& path) {
    return path == "/ebs/step" || path == "/ebs/save" || path == "/ebs/record" ||
           path == "/ebs/list";
}

// UTF-8 bytes after a character's first have the form 10xxxxxx. In é, which is C3 A9, the second
// byte gives A9 & C0 = 80.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A steady clock, so setting the system's time neither expires controllers nor holds back reports.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The port counts as well as the host, so two programs on one machine are told apart. Both fields
// stay in network order, which equality does not mind.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

}  // namespace

// The name as it stands in an address: "Hue Shift" becomes "Hue_Shift". Other characters are kept.
// Incoming addresses are matched against this same form, so sending and receiving must both use
// it.
std::string OscName(const std::string& hostName) {
    std::string name = hostName;
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
}

// Returns "" for a name that may be used, otherwise the reason for the log. It looks at the text
// alone and does not ask whether the file exists.
std::string PresetNameProblem(const std::string& name) {
    if (name.empty()) return "a preset needs a name";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return "a preset is named by its file name alone, without a folder";
    // Refused anywhere in the name, so "a..b" fails too.
    if (name.find("..") != std::string::npos) return "a preset name holds no \"..\"";
    if (name[0] == '.') return "a preset name does not start with \".\"";
    for (char c : name) {
        // The cast matters where char is signed: bytes of 0x80 and up would be negative there and
        // be taken for control characters.
        if (static_cast<unsigned char>(c) < ' ') return "a preset name holds no control characters";
    }
    if (!IsValidUtf8(name)) return "a preset name is UTF-8 text";
    return "";
}

// The text, or as much of it as keeps the message within room. otherBytes is the length of the
// same message with an empty string in it, so it is at least kOscAlignment and the subtraction
// below cannot wrap. With room 100 and otherBytes 44, 60 bytes are left, and a text of up to 59
// goes whole beside its zero.
std::string FittingText(const std::string& text, size_t otherBytes, bool* cut, size_t room) {
    *cut = false;
    room = std::min(room, kMaxSentDatagram);
    // The empty string already counted takes one alignment's worth.
    const size_t left = room - std::min(room, otherBytes - kOscAlignment);
    // Rounded down because the padding is sent too: 62 bytes left hold a string field of 60.
    const size_t fits = left / kOscAlignment * kOscAlignment;  // with the terminating zero
    if (text.size() + 1 <= fits) return text;
    *cut = true;
    const std::string marker = kCutMarker;
    // No space for even one byte before the marker: the text goes empty, with *cut still true.
    if (fits <= marker.size() + 1) return "";
    size_t keep = fits - 1 - marker.size();
    // text[keep] is the first byte left out. If it continues a character, that character began
    // earlier, so step back to its first byte and leave it out whole.
    while (keep > 0 && IsContinuationByte(text[keep]))
        --keep;
    return text.substr(0, keep) + marker;
}

OscControl::OscControl() : OscControl(SteadySeconds) {}

// The budget and this class count time by the same clock.
OscControl::OscControl(Clock clock) : clock_(clock), budget_(std::move(clock)) {}

// A replyPort of 0 sends replies to the port a message came from.
bool OscControl::Open(const std::string& address, int port, int replyPort,
                      std::function<void()> wake, std::string* error) {
    replyPort_ = replyPort;
    return remote_.Open(address, port, std::move(wake), error);
}

std::string OscControl::Describe() const {
    if (!remote_.IsOpen()) return "";
    std::string text = "OSC on " + remote_.Where();
    if (replyPort_ != 0) text += ", replies to port " + std::to_string(replyPort_);
    return text +
           (haveSender_ ? "; last message from " + AddressText(sender_) : "; no message yet");
}

sockaddr_in OscControl::ReplyAddress(const sockaddr_in& from) const {
    sockaddr_in to = from;
    // Keeps the host and changes the port: with reply port 9000, a message from port 51000 is
    // answered at 9000.
    if (replyPort_ != 0) to.sin_port = htons(static_cast<uint16_t>(replyPort_));
    return to;
}

// The controllers echoed to: the latest heard, each once by the address its replies go to.
void OscControl::HeardFrom(const sockaddr_in& from) {
    // Compared after the port is replaced, so with a fixed reply port two programs on one host
    // count as one controller and get each value once.
    const sockaddr_in to = ReplyAddress(from);
    auto known = std::find_if(controllers_.begin(), controllers_.end(),
                              [&](const Controller& c) { return SameAddress(c.to, to); });
    if (known == controllers_.end()) {
        if (controllers_.size() < kMaxControllers) {
            known = controllers_.insert(controllers_.end(), Controller{to, 0.0});
        } else {
            // The list is full, so the controller silent for longest gives up its place.
            known = std::min_element(
                controllers_.begin(), controllers_.end(),
                [](const Controller& a, const Controller& b) { return a.heard < b.heard; });
            known->to = to;
        }
    }
    known->heard = clock_();
}

// Counts lines in whole seconds of the clock: of 40 lines within one second, 32 are logged and 8
// go to unsaid_ for Report.
void OscControl::Note(const std::string& line, std::vector<std::string>* log) {
    const long second = static_cast<long>(std::floor(clock_()));
    if (second != lineSecond_) {
        lineSecond_ = second;
        lines_ = 0;
    }
    if (++lines_ > kMaxLinesPerSecond) {
        ++unsaid_;
    } else {
        log->push_back(line);
    }
}

// values and paused are the state the messages are judged against, and they stay the same for the
// whole call. While closed it returns no actions.
PanelActions OscControl::Take(const std::vector<ParameterInfo>& table,
                              const std::vector<ParameterSetting>& values, bool paused,
                              std::vector<std::string>* log) {
    PanelActions actions;
    if (!remote_.IsOpen()) return actions;
    Datagram datagram;
    // The limit counts messages, not datagrams, and is checked between datagrams, so a bundle is
    // done whole even if it goes past it.
    for (size_t taken = 0; taken < kMaxTaken && remote_.Take(&datagram);) {
        taken += Handle(datagram.bytes.data(), datagram.bytes.size(), datagram.from, table, values,
                        paused, &actions, log);
    }
    remote_.TakeDone();
    // Replies go before the report, so that those the system refuses are in its counts.
    Flush(log);
    Report(log);
    return actions;
}

// Does the messages of one datagram and returns how many there were; 0 means it was not valid OSC.
size_t OscControl::Handle(char* data, size_t size, const sockaddr_in& from,
                          const std::vector<ParameterInfo>& table,
                          const std::vector<ParameterSetting>& values, bool paused,
                          PanelActions* actions, std::vector<std::string>* log) {
    // Before parsing, so the budget is told of refused datagrams too.
    budget_.Heard(from, size);
    std::vector<OscMessage> messages;
    if (!ParsePacket(data, size, from, &messages)) {
        ++refused_;
        return 0;
    }
    haveSender_ = true;
    sender_ = from;
    // After parsing, so a sender of something other than OSC does not become a controller to echo
    // to.
    HeardFrom(from);
    for (const OscMessage& m : messages) {
        const std::string where =
            Printable(m.path, kQuotedPathLimit) + " from " + AddressText(from);
        if (m.ahead > 0.0) {
            // A live picture has no use for a change later than asked: it comes now.
            char line[160];
            std::snprintf(line, sizeof line, ": its bundle is timed %.3f s ahead; done now",
                          m.ahead);
            Note(where + line, log);
        }
        std::string problem;
        const bool none = m.args.empty();
        double level = 0.0;
        // types[0] is read when there is exactly one argument; the order of the && keeps it so.
        const bool oneLevel = m.args.size() == 1 && Level(m.types[0], m.args[0], &level);
        if (m.path.rfind(kParamPrefix, 0) == 0) {
            // The return value is not needed: a refusal fills problem, which is logged below.
            SetParameter(m, table, actions, &problem);
        } else if (m.path == "/ebs/pause" && (none || oneLevel)) {
            // Without an argument it toggles, with one it sets. The action is a toggle, so asking
            // for the state already held does nothing: 0 while running is ignored, 1 while running
            // pauses.
            const bool want = none ? !paused : level >= kOnLevel;
            if (want != paused) actions->togglePause = true;
        } else if (IsButton(m.path) && (none || oneLevel)) {
            // A button sends a value on press and 0 on release: only the press acts.
            if (!none && level == 0.0) continue;
            if (m.path == "/ebs/step") actions->step = true;
            if (m.path == "/ebs/save") actions->saveValues = true;
            // Flipped, not set, so two presses in one frame cancel out.
            if (m.path == "/ebs/record") actions->toggleRecording = !actions->toggleRecording;
            if (m.path == "/ebs/list") List(ReplyAddress(from), table, values, log);
        } else if (m.path == "/ebs/pause" || IsButton(m.path)) {
            problem = "takes nothing, T/F or one number, not type " + Quote(m.types);
        } else if (m.path == "/ebs/learn" || m.path == "/ebs/unlearn") {
            if (m.args.size() != 1 || m.types[0] != LO_STRING) {
                problem = "takes a control's name as a string";
            } else {
                (m.path == "/ebs/learn" ? actions->learn : actions->unlearn) = Text(m.args[0]);
            }
        } else if (m.path == "/ebs/preset") {
            if (m.args.size() != 1 || m.types[0] != LO_STRING) {
                problem = "takes a preset's file name as a string";
            } else {
                problem = PresetNameProblem(Text(m.args[0]));
                if (problem.empty()) actions->loadPreset = Text(m.args[0]);
            }
        } else {
            problem = "is not an address ebs-live answers";
        }
        if (!problem.empty()) Note("ignored " + where + ": " + problem, log);
    }
    // Counted before FreeMessages is handed the vector, and freed after the last use of the
    // arguments, which the loop reads in place.
    const size_t count = messages.size();
    FreeMessages(&messages);
    return count;
}

// Finds the parameter by its OSC name and turns the argument into a setting that fits its type. On
// false, *problem has the reason and actions is unchanged.
bool OscControl::SetParameter(const OscMessage& m, const std::vector<ParameterInfo>& table,
                              PanelActions* actions, std::string* problem) const {
    const std::string name = m.path.substr(std::string(kParamPrefix).size());
    const ParameterInfo* info = nullptr;
    for (const ParameterInfo& p : table) {
        // No break: where two parameters have the same OSC name, as "A B" and "A_B" do, the later
        // one is taken.
        if (OscName(p.name) == name) info = &p;
    }
    if (info == nullptr) {
        *problem = "no parameter is called " + Quote(name, kQuotedPathLimit);
        return false;
    }
    if (m.args.size() != 1) {
        *problem = "takes one value";
        return false;
    }
    const char tag = m.types[0];
    const bool text = ffgl::IsTextType(info->type);
    double level = 0.0;
    ParameterSetting setting;
    setting.index = info->index;
    size_t bad = 0;
    // Checked for every parameter type, since option names and numbers sent as strings are read as
    // text further down.
    if (tag == LO_STRING && !IsValidUtf8(Text(m.args[0]), &bad)) {
        // Nothing that is not UTF-8 gets as far as a saved file.
        *problem = Quote(info->name) + " takes UTF-8 text, and byte " + std::to_string(bad) +
                   " of this one is not";
        return false;
    }
    if (text) {
        if (tag != LO_STRING) {
            *problem = Quote(info->name) + " is a text: send a string";
            return false;
        }
        setting.isText = true;
        setting.text = Text(m.args[0]);
    } else if (info->type == ffgl::kTypeBoolean && Level(tag, m.args[0], &level)) {
        // T, F or a number: 0.4 is off, 1 and 127 are on.
        setting.value = level >= kOnLevel ? 1.0f : 0.0f;
    } else if (IsNumberTag(tag) && info->type != ffgl::kTypeOption &&
               info->type != ffgl::kTypeBoolean) {
        // Held to the range when it is applied, as the panel's values are.
        setting.value = static_cast<float>(Number(tag, m.args[0]));
    } else if (IsNumberTag(tag) || tag == LO_STRING) {
        // What is left is an option, or a number or switch sent as a string. It is written as
        // name=value and goes through ParseSetting, so OSC accepts the forms that function
        // accepts. An option sent as the number 2 becomes "Mode=2" for a parameter named Mode.
        const std::string value = tag == LO_STRING
                                      ? std::string(Text(m.args[0]))
                                      : ShortestFloat(static_cast<float>(Number(tag, m.args[0])));
        std::string error;
        if (!ParseSetting(table, info->name + "=" + value, &setting, &error)) {
            *problem = Printable(error, kQuotedTextLimit * 2);
            return false;
        }
    } else {
        *problem = "takes a number or a string, not type " + Quote(m.types);
        return false;
    }
    actions->changes.push_back(setting);
    return true;
}

// Queues one message for one address. make builds it around a text and hands over ownership, so
// each result is freed here. A null text means the message has none to cut.
void OscControl::Queue(const sockaddr_in& to, const std::string& path, const std::string* text,
                       const std::function<lo_message(const std::string&)>& make) {
    // Built with an empty text first: its length tells FittingText how much the rest of the
    // message takes.
    lo_message m = make("");
    if (text != nullptr) {
        const size_t room = budget_.Room(to);
        bool cut = false;
        const std::string fitting =
            FittingText(*text, lo_message_length(m, path.c_str()), &cut, room);
        // Counted when the budget left less than a full datagram. Cuts due to the datagram limit
        // alone are logged by List and SendValue.
        if (cut && room < kMaxSentDatagram) budget_.CountCut();
        lo_message_free(m);
        m = make(fitting);
    }
    size_t size = 0;
    void* data = lo_message_serialise(m, path.c_str(), nullptr, &size);
    lo_message_free(m);
    if (data == nullptr) return;
    // Over budget, the reply is dropped here and appears in Report's counts.
    if (budget_.Spend(to, size)) {
        const char* bytes = static_cast<const char*>(data);
        replies_.push_back(OscReply{to, std::vector<char>(bytes, bytes + size)});
    }
    // liblo allocates the serialised bytes with malloc, and replies_ has its own copy.
    free(data);
}

std::vector<OscReply> OscControl::TakeReplies() {
    std::vector<OscReply> replies;
    // The swap leaves replies_ empty, so each reply is handed out once.
    replies.swap(replies_);
    return replies;
}

void OscControl::Flush(std::vector<std::string>* log) {
    for (const OscReply& reply : TakeReplies()) {
        std::string error;
        // A reply that fails is counted and not tried again.
        if (!remote_.Send(reply.to, reply.bytes, &error)) {
            ++unsent_;
            Note(error, log);
        }
    }
}

void OscControl::Report(std::vector<std::string>* log) {
    const double now = clock_();
    // Inside the interval nothing is taken or reset, so the counts go on adding up. After a report
    // at 10.0 s, datagrams refused at 10.4 s wait for the first call from 11.0 s on.
    if (reported_ && now - lastReport_ < kReportSeconds) return;
    const OscRemote::Drops drops = remote_.TakeDrops();
    const ReplyBudget::Counts budget = budget_.TakeCounts();
    const size_t before = log->size();
    auto say = [&](size_t count, const std::string& what) {
        if (count > 0) log->push_back(std::to_string(count) + " " + what);
    };
    say(refused_, "datagrams ignored that are not OSC messages or well-formed bundles");
    say(drops.kernel, "datagrams dropped by the system: its receive buffer was full");
    say(drops.queued,
        "datagrams dropped, their sender's oldest: more came than the frames could take");
    if (budget.dropped > 0) {
        log->push_back(std::to_string(budget.dropped) + " replies (" +
                       std::to_string(budget.droppedBytes) +
                       " bytes) not sent: more than the senders' reply budget");
    }
    say(budget.cut, "texts in replies cut to fit the sender's reply budget");
    say(unsent_, "replies the system would not send");
    say(unsaid_, "more lines about single messages left out");
    refused_ = unsaid_ = unsent_ = 0;
    // With nothing to say the interval does not start, so the first trouble after a quiet time is
    // reported at once.
    if (log->size() == before) return;
    reported_ = true;
    lastReport_ = now;
}

// A text too large for one datagram goes cut rather than not at all, and the log says so.
void OscControl::List(const sockaddr_in& to, const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values, std::vector<std::string>* log) {
    // One message for each parameter: name, type word, value, lowest and highest value. Stops at
    // the shorter of the two vectors.
    for (size_t i = 0; i < table.size() && i < values.size(); ++i) {
        const ParameterInfo& info = table[i];
        const bool text = values[i].isText;
        const ValueSpan range = ValueRange(info);
        // Captures by reference, which holds because Queue calls it at once and does not keep it.
        auto make = [&](const std::string& value) {
            lo_message m = lo_message_new();
            lo_message_add_string(m, OscName(info.name).c_str());
            lo_message_add_string(m, TypeName(info.type));
            if (text) {
                lo_message_add_string(m, value.c_str());
            } else {
                lo_message_add_float(m, values[i].value);
            }
            lo_message_add_float(m, range.min);
            lo_message_add_float(m, range.max);
            return m;
        };
        // Fitted here against a whole datagram just for the log line; Queue fits the full text
        // again, against the address's budget.
        if (text) {
            lo_message empty = make("");
            bool cut = false;
            const std::string fitting =
                FittingText(values[i].text, lo_message_length(empty, "/ebs/list"), &cut);
            lo_message_free(empty);
            if (cut) {
                Note("/ebs/list sent " + Quote(info.name) + " cut to " +
                         std::to_string(fitting.size()) + " of its " +
                         std::to_string(values[i].text.size()) +
                         " bytes: the whole is too large for one datagram",
                     log);
            }
        }
        Queue(to, "/ebs/list", text ? &values[i].text : nullptr, make);
    }
}

void OscControl::SendValue(const ParameterInfo& info, const ParameterSetting& value,
                           std::vector<std::string>* log) {
    // The same address SetParameter answers to, so a control bound to it can show the value as
    // well as set it.
    const std::string path = kParamPrefix + OscName(info.name);
    auto make = [&](const std::string& text) {
        lo_message m = lo_message_new();
        if (value.isText) {
            lo_message_add_string(m, text.c_str());
        } else {
            lo_message_add_float(m, value.value);
        }
        return m;
    };
    // Measured once before the loop, so a long text gives one log line however many controllers
    // there are.
    if (value.isText) {
        lo_message empty = make("");
        bool cut = false;
        const std::string fitting =
            FittingText(value.text, lo_message_length(empty, path.c_str()), &cut);
        lo_message_free(empty);
        if (cut) {
            Note(Printable(path, kQuotedPathLimit) + " sent cut to " +
                     std::to_string(fitting.size()) + " of its " +
                     std::to_string(value.text.size()) +
                     " bytes: the whole is too large for one datagram",
                 log);
        }
    }
    for (const Controller& c : controllers_)
        Queue(c.to, path, value.isText ? &value.text : nullptr, make);
}

void OscControl::Echo(const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values, std::vector<std::string>* log) {
    const double now = clock_();
    // Controllers silent for too long go first, so that nothing below is queued for them.
    controllers_.erase(
        std::remove_if(controllers_.begin(), controllers_.end(),
                       [&](const Controller& c) { return now - c.heard > kControllerSeconds; }),
        controllers_.end());
    const size_t count = std::min(table.size(), values.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(table[i].name);
    // After a change of parameters the old values are no measure, so every value goes. It also
    // guards echoed_[i]: equal name lists mean that echoed_ has count entries.
    const bool sameTable = names == echoedNames_;
    for (size_t i = 0; i < count && !controllers_.empty(); ++i) {
        if (!sameTable || !Same(values[i], echoed_[i])) SendValue(table[i], values[i], log);
    }
    // Remembered even when no controller is there. One that joins later gets changes from then on,
    // and the rest by asking for /ebs/list.
    echoedNames_ = names;
    echoed_.assign(values.begin(), values.begin() + static_cast<long>(count));
    if (!remote_.IsOpen()) return;
    Flush(log);
    Report(log);
}

}  // namespace ebs
