// What OSC messages ask of ebs-live, as the panel would ask it:
//   /ebs/param/<host name, spaces as underscores> <value>   a parameter's value
//   /ebs/pause [level]                 a switch: toggles without a value, else >= 0.5 pauses
//   /ebs/step, /ebs/save, /ebs/record, /ebs/list   buttons: act on every message but a 0 (the
//                                      release); /ebs/list answers one /ebs/list message per
//                                      parameter (name, type, value, min, max)
//   /ebs/preset <name>                 recalls a file of the preset folder by its name
//   /ebs/learn <name>, /ebs/unlearn <name>   arms MIDI learning for a control, removes its binding
// A level is T or F, or a number as i, f, d or h. /ebs/list is answered to its sender; every
// value change, from OSC or the panel, goes as /ebs/param/<name> <value> to each controller
// heard from in the last kControllerSeconds (the kMaxControllers latest), at the reply port
// when one is given. What goes to an address other than the loopback is held to its
// ReplyBudget. Anything else is logged and ignored.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/parameters.h"
#include "osc_remote.h"
#include "panel.h"
#include "reply_budget.h"

namespace ebs {

constexpr double kControllerSeconds = 60.0;
constexpr size_t kMaxControllers = 16;

struct OscReply {
    sockaddr_in to{};
    std::vector<char> bytes;
};

class OscControl {
  public:
    using Clock = ReplyBudget::Clock;
    OscControl();  // on the steady clock
    explicit OscControl(Clock clock);

    // Listens on address:port, answers at replyPort of the sender (0: the port it sent from);
    // wake is called from another thread when a message came.
    bool Open(const std::string& address, int port, int replyPort, std::function<void()> wake,
              std::string* error);
    void Close() { remote_.Close(); }
    bool IsOpen() const { return remote_.IsOpen(); }
    int ReceiveBuffer() const { return remote_.ReceiveBuffer(); }

    // The messages that came, as the panel's actions; /ebs/list is answered here. Lines for the
    // panel's OSC log go to *log.
    PanelActions Take(const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values, bool paused,
                      std::vector<std::string>* log);
    // Sends the values that changed since the last call to the controllers.
    void Echo(const std::vector<ParameterInfo>& table, const std::vector<ParameterSetting>& values,
              std::vector<std::string>* log);
    // "listening on 127.0.0.1:9000; last message from 127.0.0.1:53211".
    std::string Describe() const;

    // What Take does with one datagram, without the socket: its messages' asks added to
    // *actions, the replies it calls for queued (see TakeReplies), lines to *log. Returns the
    // number of messages it held.
    size_t Handle(char* data, size_t size, const sockaddr_in& from,
                  const std::vector<ParameterInfo>& table,
                  const std::vector<ParameterSetting>& values, bool paused, PanelActions* actions,
                  std::vector<std::string>* log);
    // The replies queued and not yet sent; Take and Echo send them themselves when open.
    std::vector<OscReply> TakeReplies();
    // What was dropped, cut or left unsaid since the last report, as lines at most once a second.
    void Report(std::vector<std::string>* log);

  private:
    struct Controller {
        sockaddr_in to{};
        double heard = 0.0;
    };
    bool SetParameter(const OscMessage& m, const std::vector<ParameterInfo>& table,
                      PanelActions* actions, std::string* problem) const;
    void List(const sockaddr_in& to, const std::vector<ParameterInfo>& table,
              const std::vector<ParameterSetting>& values, std::vector<std::string>* log);
    void SendValue(const ParameterInfo& info, const ParameterSetting& value,
                   std::vector<std::string>* log);
    // Queues make(text) for `to`, the text (when there is one) cut to fit one datagram and what
    // is left of the budget.
    void Queue(const sockaddr_in& to, const std::string& path, const std::string* text,
               const std::function<lo_message(const std::string&)>& make);
    void Flush(std::vector<std::string>* log);
    void Note(const std::string& line, std::vector<std::string>* log);
    void HeardFrom(const sockaddr_in& from);
    sockaddr_in ReplyAddress(const sockaddr_in& from) const;

    Clock clock_;
    OscRemote remote_;
    ReplyBudget budget_;
    int replyPort_ = 0;
    bool haveSender_ = false;
    sockaddr_in sender_{};
    std::vector<Controller> controllers_;
    std::vector<OscReply> replies_;
    std::vector<std::string> echoedNames_;
    std::vector<ParameterSetting> echoed_;
    // Counted for the once-a-second report.
    size_t refused_ = 0;
    size_t unsaid_ = 0;     // lines past kMaxLinesPerSecond
    size_t unsent_ = 0;     // replies the socket refused
    long lineSecond_ = -1;  // the second lines_ counts in
    size_t lines_ = 0;
    bool reported_ = false;
    double lastReport_ = 0.0;
};

// The OSC address part for a host name: "Show Ticker" is "Show_Ticker".
std::string OscName(const std::string& hostName);

// Why a preset name from the network is not a plain file name ("" when it is one): no folders,
// no "..", nothing hidden.
std::string PresetNameProblem(const std::string& name);

// A text to send in a message that holds otherBytes besides it (its empty string counted): the
// text, or as much of it as fits room bytes (at most one datagram), cut at a character and
// ending in kCutMarker.
constexpr const char* kCutMarker = " [cut]";
std::string FittingText(const std::string& text, size_t otherBytes, bool* cut,
                        size_t room = kMaxSentDatagram);

}  // namespace ebs
