// Remote control over OSC (Open Sound Control) on UDP, as controllers such as TouchOSC, Open
// Stage Control or a lighting desk speak it. The socket is ours, bound to one address (the
// loopback unless the user names another), so nothing listens where the user did not ask; liblo
// reads and writes the messages. A thread waits for datagrams and wakes the frame loop, which
// handles them between frames like the panel's changes.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <lo/lo.h>

namespace ebs {

// One OSC message as it came, with its sender.
struct OscMessage {
    std::string path;
    std::string types;  // liblo's type tags, one per argument
    std::vector<lo_arg*> args;
    lo_message message = nullptr;  // owns args
    sockaddr_in from{};
    double ahead = 0.0;  // seconds its bundle's time tag lies in the future; 0: act now
};

class OscRemote {
  public:
    OscRemote() = default;
    ~OscRemote();  // Close()
    OscRemote(const OscRemote&) = delete;
    OscRemote& operator=(const OscRemote&) = delete;

    // Binds address:port (IPv4) and starts listening; wake is called from the listening thread
    // whenever a datagram came. False with the reason.
    bool Open(const std::string& address, int port, std::function<void()> wake, std::string* error);
    void Close();
    bool IsOpen() const { return socket_ >= 0; }
    std::string Where() const;  // "127.0.0.1:9000"

    // The messages that came since the last call, oldest first, those of a bundle (nested ones
    // too) in the bundle's order; each is freed with Free. A datagram that is not an OSC packet,
    // or a bundle with a malformed part, is counted in *refused; datagrams past kMaxTaken
    // messages in one call are dropped and counted in *dropped.
    std::vector<OscMessage> Take(int* refused, int* dropped);
    static void Free(std::vector<OscMessage>* messages);

    // Sends path with the message's arguments to an address; false with the reason.
    bool Send(const sockaddr_in& to, const std::string& path, lo_message message,
              std::string* error) const;

  private:
    void Listen();
    static bool Unpack(char* data, size_t size, const sockaddr_in& from, const lo_timetag& now,
                       double ahead, int depth, std::vector<OscMessage>* messages);

    int socket_ = -1;
    int wakePipe_[2] = {-1, -1};
    sockaddr_in bound_{};
    std::function<void()> wake_;
    std::thread listener_;
    std::mutex mutex_;  // guards datagrams_
    std::vector<std::pair<std::vector<char>, sockaddr_in>> datagrams_;
};

// Bundles can pack thousands of messages into the datagrams queued between two frames; past this
// many, the rest are dropped, so a flood cannot make the program grow.
constexpr size_t kMaxTaken = 4096;

// The most a UDP datagram over IPv4 can carry.
constexpr size_t kMaxSentDatagram = 65507;

// "192.168.1.20:53211".
std::string AddressText(const sockaddr_in& address);

}  // namespace ebs
