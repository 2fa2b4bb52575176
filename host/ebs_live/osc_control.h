// What OSC messages ask of ebs-live, as the panel would ask it:
//   /ebs/param/<host name, spaces as underscores> <value>   a parameter's value
//   /ebs/pause [level]                 a switch: toggles without a value, else >= 0.5 pauses
//   /ebs/step, /ebs/save, /ebs/record, /ebs/list   buttons: act on every message but a 0 (the
//                                      release); /ebs/list answers one /ebs/list message per
//                                      parameter (name, type, value, min, max)
//   /ebs/preset <name>                 recalls a file of the preset folder by its name
//   /ebs/learn <name>, /ebs/unlearn <name>   arms MIDI learning for a control, removes its binding
// A level is T or F, or a number as i, f, d or h. Replies (/ebs/list and every value change,
// from OSC or the panel, as /ebs/param/<name> <value>) go to the last sender, at the reply port
// when one is given. Anything else is logged and ignored.
#pragma once

#include <string>
#include <vector>

#include "app/parameters.h"
#include "osc_remote.h"
#include "panel.h"

namespace ebs {

class OscControl {
  public:
    // Listens on address:port, answers at replyPort of the sender (0: the port it sent from);
    // wake is called from another thread when a message came.
    bool Open(const std::string& address, int port, int replyPort, std::function<void()> wake,
              std::string* error);
    void Close() { remote_.Close(); }
    bool IsOpen() const { return remote_.IsOpen(); }

    // The messages that came, as the panel's actions; /ebs/list is answered here. Lines for the
    // panel's OSC log go to *log.
    PanelActions Take(const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values, bool paused,
                      std::vector<std::string>* log);
    // Sends the values that changed since the last call to the last sender.
    void Echo(const std::vector<ParameterInfo>& table, const std::vector<ParameterSetting>& values,
              std::vector<std::string>* log);
    // "listening on 127.0.0.1:9000; last message from 127.0.0.1:53211".
    std::string Describe() const;

  private:
    bool SetParameter(const OscMessage& m, const std::vector<ParameterInfo>& table,
                      PanelActions* actions, std::string* problem) const;
    void List(const std::vector<ParameterInfo>& table, const std::vector<ParameterSetting>& values,
              std::vector<std::string>* log) const;
    void SendValue(const ParameterInfo& info, const ParameterSetting& value,
                   std::vector<std::string>* log) const;
    void Send(const std::string& path, lo_message message, std::vector<std::string>* log) const;
    sockaddr_in ReplyAddress() const;

    OscRemote remote_;
    int replyPort_ = 0;
    bool haveSender_ = false;
    sockaddr_in sender_{};
    std::vector<std::string> echoedNames_;
    std::vector<ParameterSetting> echoed_;
};

// The OSC address part for a host name: "Show Ticker" is "Show_Ticker".
std::string OscName(const std::string& hostName);

// Why a preset name from the network is not a plain file name ("" when it is one): no folders,
// no "..", nothing hidden.
std::string PresetNameProblem(const std::string& name);

// A text to send in a message that holds otherBytes besides it (its empty string counted): the
// text, or as much of it as fits one datagram, cut at a character and ending in kCutMarker.
constexpr const char* kCutMarker = " [cut]";
std::string FittingText(const std::string& text, size_t otherBytes, bool* cut);

}  // namespace ebs
