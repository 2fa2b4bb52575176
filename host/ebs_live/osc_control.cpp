#include "osc_control.h"

#include <cmath>

#include "app/parameter_file.h"

namespace ebs {

namespace {

constexpr const char* kParamPrefix = "/ebs/param/";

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

double Number(char tag, const lo_arg* arg) {
    switch (tag) {
        case LO_FLOAT:
            return arg->f;
        case LO_INT32:
            return arg->i;
        case LO_DOUBLE:
            return arg->d;
        default:
            return static_cast<double>(arg->h);
    }
}

bool Same(const ParameterSetting& a, const ParameterSetting& b) {
    return a.isText == b.isText && a.text == b.text &&
           (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
}

}  // namespace

std::string OscName(const std::string& hostName) {
    std::string name = hostName;
    for (char& c : name) {
        if (c == ' ') c = '_';
    }
    return name;
}

bool OscControl::Open(const std::string& address, int port, std::function<void()> wake,
                      std::string* error) {
    return remote_.Open(address, port, std::move(wake), error);
}

std::string OscControl::Describe() const {
    if (!remote_.IsOpen()) return "";
    return "OSC on " + remote_.Where() +
           (haveSender_ ? "; last message from " + AddressText(sender_) : "; no message yet");
}

PanelActions OscControl::Take(const std::vector<ParameterInfo>& table,
                              const std::vector<ParameterSetting>& values, bool paused,
                              std::vector<std::string>* log) {
    PanelActions actions;
    if (!remote_.IsOpen()) return actions;
    int refused = 0;
    std::vector<OscMessage> messages = remote_.Take(&refused);
    if (refused > 0)
        log->push_back("ignored " + std::to_string(refused) +
                       " datagrams that are not OSC messages");
    for (const OscMessage& m : messages) {
        haveSender_ = true;
        sender_ = m.from;
        std::string problem;
        const bool none = m.args.empty();
        if (m.path.rfind(kParamPrefix, 0) == 0) {
            SetParameter(m, table, &actions, &problem);
        } else if (m.path == "/ebs/pause" &&
                   (none || (m.args.size() == 1 && IsNumberTag(m.types[0])))) {
            const bool want = none ? !paused : Number(m.types[0], m.args[0]) != 0.0;
            if (want != paused) actions.togglePause = true;
        } else if (m.path == "/ebs/step" && none) {
            actions.step = true;
        } else if (m.path == "/ebs/save" && none) {
            actions.saveValues = true;
        } else if (m.path == "/ebs/record" && none) {
            actions.toggleRecording = true;
        } else if (m.path == "/ebs/list" && none) {
            List(m.from, table, values);
        } else if (m.path == "/ebs/pause" || m.path == "/ebs/step" || m.path == "/ebs/save" ||
                   m.path == "/ebs/record" || m.path == "/ebs/list") {
            problem = "takes no arguments of type \"" + m.types + "\"";
        } else {
            problem = "is not an address ebs-live answers";
        }
        if (!problem.empty()) {
            log->push_back("ignored " + m.path + " from " + AddressText(m.from) + ": " + problem);
        }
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
    ParameterSetting setting;
    setting.index = info->index;
    if (text) {
        if (tag != LO_STRING) {
            *problem = "\"" + info->name + "\" is a text: send a string";
            return false;
        }
        setting.isText = true;
        setting.text = &m.args[0]->s;
    } else if (IsNumberTag(tag) && info->type != ffgl::kTypeOption &&
               info->type != ffgl::kTypeBoolean) {
        // Held to the range when it is applied, as the panel's values are.
        setting.value = static_cast<float>(Number(tag, m.args[0]));
    } else if (IsNumberTag(tag) || tag == LO_STRING) {
        const std::string value = tag == LO_STRING
                                      ? std::string(&m.args[0]->s)
                                      : ShortestFloat(static_cast<float>(Number(tag, m.args[0])));
        if (!ParseSetting(table, info->name + "=" + value, &setting, problem)) return false;
    } else {
        *problem = "takes a number or a string, not type \"" + m.types + "\"";
        return false;
    }
    actions->changes.push_back(setting);
    return true;
}

void OscControl::List(const sockaddr_in& to, const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values) const {
    for (size_t i = 0; i < table.size() && i < values.size(); ++i) {
        const ParameterInfo& info = table[i];
        lo_message m = lo_message_new();
        lo_message_add_string(m, OscName(info.name).c_str());
        lo_message_add_string(m, TypeName(info.type));
        if (values[i].isText) {
            lo_message_add_string(m, values[i].text.c_str());
        } else {
            lo_message_add_float(m, values[i].value);
        }
        lo_message_add_float(m, info.min);
        lo_message_add_float(m, info.max);
        remote_.Send(to, "/ebs/list", m);
        lo_message_free(m);
    }
}

void OscControl::SendValue(const ParameterInfo& info, const ParameterSetting& value) const {
    lo_message m = lo_message_new();
    if (value.isText) {
        lo_message_add_string(m, value.text.c_str());
    } else {
        lo_message_add_float(m, value.value);
    }
    remote_.Send(sender_, kParamPrefix + OscName(info.name), m);
    lo_message_free(m);
}

void OscControl::Echo(const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values) {
    if (!remote_.IsOpen()) return;
    const size_t count = std::min(table.size(), values.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < count; ++i)
        names.push_back(table[i].name);
    const bool sameTable = names == echoedNames_;
    for (size_t i = 0; i < count && haveSender_; ++i) {
        if (!sameTable || !Same(values[i], echoed_[i])) SendValue(table[i], values[i]);
    }
    echoedNames_ = names;
    echoed_.assign(values.begin(), values.begin() + static_cast<long>(count));
}

}  // namespace ebs
