// How much ebs-live may send back to a sender of OSC. A datagram's sender address can be forged,
// so an answer larger than the question would let anyone aim ebs-live at a third machine: to an
// address that is not this machine's loopback go at most kReplyFactor times the bytes it sent in
// the last second plus kReplyAllowance, and at most kReplyTotal bytes a second to all of them
// together. The loopback is this machine itself and is not held.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

namespace ebs {

constexpr size_t kReplyFactor = 4;
constexpr size_t kReplyAllowance = 2048;
constexpr size_t kReplyTotal = 64 * 1024;
// Addresses heard from or answered in the last second that are remembered; past this many the
// least recently active is forgotten (the total still holds).
constexpr size_t kReplyAddresses = 256;

bool IsLoopback(const sockaddr_in& address);

class ReplyBudget {
  public:
    using Clock = std::function<double()>;  // seconds, never going back
    explicit ReplyBudget(Clock clock) : clock_(std::move(clock)) {}

    // A datagram of this many bytes came from the address.
    void Heard(const sockaddr_in& from, size_t bytes);
    // The bytes that may go to the address now; SIZE_MAX for the loopback.
    size_t Room(const sockaddr_in& to) const;
    // True, and counted as sent, when bytes fit Room(to); false, and counted as dropped, if not.
    bool Spend(const sockaddr_in& to, size_t bytes);
    // A text cut to fit Room: counted for the report.
    void CountCut() { ++counts_.cut; }

    struct Counts {
        size_t dropped = 0;       // replies
        size_t droppedBytes = 0;  // their bytes
        size_t cut = 0;           // texts cut to fit
    };
    // What was dropped or cut since the last call.
    Counts TakeCounts();

  private:
    // Bytes over the last second, in tenths of a second.
    class Window {
      public:
        void Add(int64_t tenth, size_t bytes);
        size_t Sum(int64_t tenth) const;

      private:
        static constexpr size_t kSlots = 10;
        std::array<size_t, kSlots> bytes_{};
        std::array<int64_t, kSlots> tenths_{};
    };
    struct Peer {
        Window heard;
        Window sent;
        int64_t active = 0;  // the tenth last heard from or answered
    };

    int64_t Tenth() const;
    Peer* Find(const sockaddr_in& address, bool add);

    Clock clock_;
    std::map<uint32_t, Peer> peers_;  // by IPv4 address, in host order
    Window total_;
    Counts counts_;
};

}  // namespace ebs
