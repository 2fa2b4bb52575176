// Remote control over OSC (Open Sound Control) on UDP, as controllers such as TouchOSC, Open
// Stage Control or a lighting desk speak it. The socket is ours, bound to one address (the
// loopback unless the user names another), so nothing listens where the user did not ask; liblo
// reads and writes the messages. A thread of its own drains the socket into a queue per sender,
// so a flood from one sender neither fills the kernel's buffer for everyone nor crowds another
// sender out: the frame loop takes the queues in turn between frames, like the panel's changes.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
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

// A datagram's messages, oldest first, those of a bundle (nested ones too, kMaxBundleDepth
// deep) in the bundle's order; each is freed with FreeMessages. False, with none, for a datagram
// that is not an OSC packet or a bundle with a malformed part.
bool ParsePacket(char* data, size_t size, const sockaddr_in& from,
                 std::vector<OscMessage>* messages);
void FreeMessages(std::vector<OscMessage>* messages);

// Deeper than any controller nests; a bound so a crafted packet cannot recurse far.
constexpr int kMaxBundleDepth = 8;

struct Datagram {
    sockaddr_in from{};
    std::vector<char> bytes;
};

class OscRemote {
  public:
    OscRemote() = default;
    ~OscRemote();  // Close()
    OscRemote(const OscRemote&) = delete;
    OscRemote& operator=(const OscRemote&) = delete;

    // Binds address:port (IPv4) and starts listening; wake is called from the listening thread
    // when datagrams wait that were not yet woken for. False with the reason.
    bool Open(const std::string& address, int port, std::function<void()> wake, std::string* error);
    void Close();
    bool IsOpen() const { return socket_ >= 0; }
    std::string Where() const;                            // "127.0.0.1:9000"
    int ReceiveBuffer() const { return receiveBuffer_; }  // the bytes the kernel gave

    // The next datagram, from each sender with one waiting in turn; false when none waits.
    bool Take(Datagram* datagram);
    // Done taking for this frame: wakes the frame loop again if datagrams still wait.
    void TakeDone();
    struct Drops {
        size_t queued = 0;  // dropped from full queues, the oldest first
        size_t kernel = 0;  // dropped by the kernel with its buffer full
    };
    Drops TakeDrops();

    // Sends the bytes to an address; false with the reason.
    bool Send(const sockaddr_in& to, const std::vector<char>& bytes, std::string* error) const;

  private:
    struct Queue {
        sockaddr_in from{};
        std::deque<std::vector<char>> datagrams;
        size_t bytes = 0;
    };
    void Listen();
    void Queued(const sockaddr_in& from, std::vector<char> bytes);  // holds mutex_
    void DropOldest(Queue* queue);                                  // holds mutex_

    int socket_ = -1;
    int wakePipe_[2] = {-1, -1};
    int receiveBuffer_ = 0;
    sockaddr_in bound_{};
    std::function<void()> wake_;
    std::thread listener_;
    std::mutex mutex_;  // guards what follows
    std::vector<Queue> queues_;
    size_t next_ = 0;  // the queue taken from next
    size_t queuedBytes_ = 0;
    bool woken_ = false;
    Drops drops_;
    uint32_t kernelDrops_ = 0;  // the kernel's count so far
};

// Bundles can pack thousands of messages into the datagrams queued between two frames; past this
// many, the rest wait for the next frame.
constexpr size_t kMaxTaken = 4096;

// The most a UDP datagram over IPv4 can carry.
constexpr size_t kMaxSentDatagram = 65507;

// The receive buffer asked of the kernel: a burst of several thousand datagrams.
constexpr int kReceiveBuffer = 4 * 1024 * 1024;

// "192.168.1.20:53211".
std::string AddressText(const sockaddr_in& address);

}  // namespace ebs
