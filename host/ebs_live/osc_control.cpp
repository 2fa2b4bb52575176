#include "osc_control.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/parameter_file.h"

namespace ebs {

namespace {

constexpr const char* kParamPrefix = "/ebs/param/";
// A switch is on, and /ebs/pause pauses, from this level up: the middle of 0..1 and of 0..127.
constexpr double kOnLevel = 0.5;
// OSC pads every string to a multiple of this, counting its terminating zero.
constexpr size_t kOscAlignment = 4;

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

bool Same(const ParameterSetting& a, const ParameterSetting& b) {
    return a.isText == b.isText && a.text == b.text &&
           (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
}

bool IsButton(const std::string& path) {
    return path == "/ebs/step" || path == "/ebs/save" || path == "/ebs/record" ||
           path == "/ebs/list";
}

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string OscName(const std::string& hostName) {
    std::string name = hostName;
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
}

std::string PresetNameProblem(const std::string& name) {
    if (name.empty()) return "a preset needs a name";
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
        return "a preset is named by its file name alone, without a folder";
    if (name.find("..") != std::string::npos) return "a preset name holds no \"..\"";
    if (name[0] == '.') return "a preset name does not start with \".\"";
    for (char c : name) {
        if (static_cast<unsigned char>(c) < ' ') return "a preset name holds no control characters";
    }
    return "";
}

std::string FittingText(const std::string& text, size_t otherBytes, bool* cut) {
    *cut = false;
    // The empty string already counted takes one alignment's worth.
    const size_t room = kMaxSentDatagram - std::min(kMaxSentDatagram, otherBytes - kOscAlignment);
    const size_t fits = room / kOscAlignment * kOscAlignment;  // with the terminating zero
    if (text.size() + 1 <= fits) return text;
    *cut = true;
    const std::string marker = kCutMarker;
    if (fits <= marker.size() + 1) return "";
    size_t keep = fits - 1 - marker.size();
    while (keep > 0 && IsContinuationByte(text[keep]))
        --keep;
    return text.substr(0, keep) + marker;
}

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

sockaddr_in OscControl::ReplyAddress() const {
    sockaddr_in to = sender_;
    if (replyPort_ != 0) to.sin_port = htons(static_cast<uint16_t>(replyPort_));
    return to;
}

PanelActions OscControl::Take(const std::vector<ParameterInfo>& table,
                              const std::vector<ParameterSetting>& values, bool paused,
                              std::vector<std::string>* log) {
    PanelActions actions;
    if (!remote_.IsOpen()) return actions;
    int refused = 0;
    int dropped = 0;
    std::vector<OscMessage> messages = remote_.Take(&refused, &dropped);
    if (refused > 0)
        log->push_back("ignored " + std::to_string(refused) +
                       " datagrams that are not OSC messages or well-formed bundles");
    if (dropped > 0)
        log->push_back("dropped " + std::to_string(dropped) + " datagrams: more than " +
                       std::to_string(kMaxTaken) + " messages came between two frames");
    for (const OscMessage& m : messages) {
        haveSender_ = true;
        sender_ = m.from;
        const std::string from = m.path + " from " + AddressText(m.from);
        if (m.ahead > 0.0) {
            // A live picture has no use for a change later than asked: it comes now.
            char line[160];
            std::snprintf(line, sizeof line, ": its bundle is timed %.3f s ahead; done now",
                          m.ahead);
            log->push_back(from + line);
        }
        std::string problem;
        const bool none = m.args.empty();
        double level = 0.0;
        const bool oneLevel = m.args.size() == 1 && Level(m.types[0], m.args[0], &level);
        if (m.path.rfind(kParamPrefix, 0) == 0) {
            SetParameter(m, table, &actions, &problem);
        } else if (m.path == "/ebs/pause" && (none || oneLevel)) {
            const bool want = none ? !paused : level >= kOnLevel;
            if (want != paused) actions.togglePause = true;
        } else if (IsButton(m.path) && (none || oneLevel)) {
            // A button sends a value on press and 0 on release: only the press acts.
            if (!none && level == 0.0) continue;
            if (m.path == "/ebs/step") actions.step = true;
            if (m.path == "/ebs/save") actions.saveValues = true;
            if (m.path == "/ebs/record") actions.toggleRecording = !actions.toggleRecording;
            if (m.path == "/ebs/list") List(table, values, log);
        } else if (m.path == "/ebs/pause" || IsButton(m.path)) {
            problem = "takes nothing, T/F or one number, not type \"" + m.types + "\"";
        } else if (m.path == "/ebs/learn" || m.path == "/ebs/unlearn") {
            if (m.args.size() != 1 || m.types[0] != LO_STRING) {
                problem = "takes a control's name as a string";
            } else {
                (m.path == "/ebs/learn" ? actions.learn : actions.unlearn) = Text(m.args[0]);
            }
        } else if (m.path == "/ebs/preset") {
            if (m.args.size() != 1 || m.types[0] != LO_STRING) {
                problem = "takes a preset's file name as a string";
            } else {
                problem = PresetNameProblem(Text(m.args[0]));
                if (problem.empty()) actions.loadPreset = Text(m.args[0]);
            }
        } else {
            problem = "is not an address ebs-live answers";
        }
        if (!problem.empty()) log->push_back("ignored " + from + ": " + problem);
    }
    OscRemote::Free(&messages);
    return actions;
}

bool OscControl::SetParameter(const OscMessage& m, const std::vector<ParameterInfo>& table,
                              PanelActions* actions, std::string* problem) const {
    const std::string name = m.path.substr(std::string(kParamPrefix).size());
    const ParameterInfo* info = nullptr;
    for (const ParameterInfo& p : table) {
        if (OscName(p.name) == name) info = &p;
    }
    if (info == nullptr) {
        *problem = "no parameter is called \"" + name + "\"";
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
    if (text) {
        if (tag != LO_STRING) {
            *problem = "\"" + info->name + "\" is a text: send a string";
            return false;
        }
        setting.isText = true;
        setting.text = Text(m.args[0]);
    } else if (info->type == ffgl::kTypeBoolean && Level(tag, m.args[0], &level)) {
        setting.value = level >= kOnLevel ? 1.0f : 0.0f;
    } else if (IsNumberTag(tag) && info->type != ffgl::kTypeOption &&
               info->type != ffgl::kTypeBoolean) {
        // Held to the range when it is applied, as the panel's values are.
        setting.value = static_cast<float>(Number(tag, m.args[0]));
    } else if (IsNumberTag(tag) || tag == LO_STRING) {
        const std::string value = tag == LO_STRING
                                      ? std::string(Text(m.args[0]))
                                      : ShortestFloat(static_cast<float>(Number(tag, m.args[0])));
        if (!ParseSetting(table, info->name + "=" + value, &setting, problem)) return false;
    } else {
        *problem = "takes a number or a string, not type \"" + m.types + "\"";
        return false;
    }
    actions->changes.push_back(setting);
    return true;
}

void OscControl::Send(const std::string& path, lo_message message,
                      std::vector<std::string>* log) const {
    std::string error;
    if (!remote_.Send(ReplyAddress(), path, message, &error)) log->push_back(error);
}

// A text too large for one datagram goes cut rather than not at all, and the log says so.
void OscControl::List(const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values,
                      std::vector<std::string>* log) const {
    for (size_t i = 0; i < table.size() && i < values.size(); ++i) {
        const ParameterInfo& info = table[i];
        const bool text = values[i].isText;
        auto make = [&](const std::string& value) {
            lo_message m = lo_message_new();
            lo_message_add_string(m, OscName(info.name).c_str());
            lo_message_add_string(m, TypeName(info.type));
            if (text) {
                lo_message_add_string(m, value.c_str());
            } else {
                lo_message_add_float(m, values[i].value);
            }
            lo_message_add_float(m, info.min);
            lo_message_add_float(m, info.max);
            return m;
        };
        lo_message m = make("");
        if (text) {
            bool cut = false;
            const std::string fitting =
                FittingText(values[i].text, lo_message_length(m, "/ebs/list"), &cut);
            if (cut) {
                log->push_back("/ebs/list sent \"" + info.name + "\" cut to " +
                               std::to_string(fitting.size()) + " of its " +
                               std::to_string(values[i].text.size()) +
                               " bytes: the whole is too large for one datagram");
                lo_message_free(m);
                m = make(fitting);
            } else {
                lo_message_free(m);
                m = make(values[i].text);
            }
        }
        Send("/ebs/list", m, log);
        lo_message_free(m);
    }
}

void OscControl::SendValue(const ParameterInfo& info, const ParameterSetting& value,
                           std::vector<std::string>* log) const {
    const std::string path = kParamPrefix + OscName(info.name);
    lo_message m = lo_message_new();
    if (value.isText) {
        lo_message empty = lo_message_new();
        lo_message_add_string(empty, "");
        bool cut = false;
        const std::string fitting =
            FittingText(value.text, lo_message_length(empty, path.c_str()), &cut);
        lo_message_free(empty);
        if (cut) {
            log->push_back(path + " sent cut to " + std::to_string(fitting.size()) + " of its " +
                           std::to_string(value.text.size()) +
                           " bytes: the whole is too large for one datagram");
        }
        lo_message_add_string(m, fitting.c_str());
    } else {
        lo_message_add_float(m, value.value);
    }
    Send(path, m, log);
    lo_message_free(m);
}

void OscControl::Echo(const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values, std::vector<std::string>* log) {
    if (!remote_.IsOpen()) return;
    const size_t count = std::min(table.size(), values.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(table[i].name);
    const bool sameTable = names == echoedNames_;
    for (size_t i = 0; i < count && haveSender_; ++i) {
        if (!sameTable || !Same(values[i], echoed_[i])) SendValue(table[i], values[i], log);
    }
    echoedNames_ = names;
    echoed_.assign(values.begin(), values.begin() + static_cast<long>(count));
}

}  // namespace ebs
