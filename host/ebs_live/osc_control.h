// What OSC messages ask of ebs-live, as the panel would ask it:
//   /ebs/param/<host name, spaces as underscores> <float|int|string>   a parameter's value
//   /ebs/pause [0|1], /ebs/step, /ebs/save, /ebs/record               the transport's keys
//   /ebs/list                          answered to the sender: one /ebs/list message per
//                                      parameter (name, type, value, min, max)
// Every value change, from OSC or the panel, goes back to the last sender as
// /ebs/param/<name> <value>. Anything else is logged and ignored.
#pragma once

#include <string>
#include <vector>

#include "app/parameters.h"
#include "osc_remote.h"
#include "panel.h"

namespace ebs {

class OscControl {
  public:
    // Listens on address:port; wake is called from another thread when a message came.
    bool Open(const std::string& address, int port, std::function<void()> wake, std::string* error);
    void Close() { remote_.Close(); }
    bool IsOpen() const { return remote_.IsOpen(); }

    // The messages that came, as the panel's actions; /ebs/list is answered here. Lines for the
    // panel's OSC log go to *log.
    PanelActions Take(const std::vector<ParameterInfo>& table,
                      const std::vector<ParameterSetting>& values, bool paused,
                      std::vector<std::string>* log);
    // Sends the values that changed since the last call to the last sender.
    void Echo(const std::vector<ParameterInfo>& table, const std::vector<ParameterSetting>& values);
    // "listening on 127.0.0.1:9000; last message from 127.0.0.1:53211".
    std::string Describe() const;

  private:
    bool SetParameter(const OscMessage& m, const std::vector<ParameterInfo>& table,
                      PanelActions* actions, std::string* problem) const;
    void List(const sockaddr_in& to, const std::vector<ParameterInfo>& table,
              const std::vector<ParameterSetting>& values) const;
    void SendValue(const ParameterInfo& info, const ParameterSetting& value) const;

    OscRemote remote_;
    bool haveSender_ = false;
    sockaddr_in sender_{};
    std::vector<std::string> echoedNames_;
    std::vector<ParameterSetting> echoed_;
};

// The OSC address part for a host name: "Show Ticker" is "Show_Ticker".
std::string OscName(const std::string& hostName);

}  // namespace ebs
