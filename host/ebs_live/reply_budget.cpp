/*
 * Counts the bytes heard from and sent to each IPv4 address over a sliding second and refuses
 * replies that do not fit. Heard credits a peer, Room turns that credit into a number of bytes,
 * and Spend asks Room before it books a reply to both the peer and the shared total. Nothing here
 * locks, so calls on one budget must not overlap.
 */
#include "reply_budget.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ebs {

namespace {

constexpr double kTenthsPerSecond = 10.0;
constexpr uint32_t kLoopbackNet = 127;

size_t Less(size_t a, size_t b) {
    return a > b ? a - b : 0;
}

}  // namespace

bool IsLoopback(const sockaddr_in& address) {
    return ntohl(address.sin_addr.s_addr) >> 24 == kLoopbackNet;
}

void ReplyBudget::Window::Add(int64_t tenth, size_t bytes) {
    // Tenths ten apart share a slot: 13 and 23 both land in slot 3, and the stamp tells that the
    // old bytes must go first.
    const size_t slot = static_cast<size_t>(tenth) % kSlots;
    if (tenths_[slot] != tenth) {
        tenths_[slot] = tenth;
        bytes_[slot] = 0;
    }
    bytes_[slot] += bytes;
}

size_t ReplyBudget::Window::Sum(int64_t tenth) const {
    size_t sum = 0;
    for (size_t slot = 0; slot < kSlots; ++slot) {
        // At tenth 25 the stamps 16 to 25 count; older slots keep their bytes but are skipped.
        if (tenth - tenths_[slot] < static_cast<int64_t>(kSlots)) sum += bytes_[slot];
    }
    return sum;
}

int64_t ReplyBudget::Tenth() const {
    return static_cast<int64_t>(std::floor(clock_() * kTenthsPerSecond));
}

ReplyBudget::Peer* ReplyBudget::Find(const sockaddr_in& address, bool add) {
    const uint32_t key = ntohl(address.sin_addr.s_addr);
    auto found = peers_.find(key);
    if (found != peers_.end() || !add) return found != peers_.end() ? &found->second : nullptr;
    if (peers_.size() >= kReplyAddresses) {
        auto oldest = peers_.begin();
        for (auto p = peers_.begin(); p != peers_.end(); ++p) {
            if (p->second.active < oldest->second.active) oldest = p;
        }
        peers_.erase(oldest);
    }
    return &peers_[key];
}

void ReplyBudget::Heard(const sockaddr_in& from, size_t bytes) {
    if (IsLoopback(from)) return;
    Peer* peer = Find(from, true);
    peer->active = Tenth();
    peer->heard.Add(peer->active, bytes);
}

size_t ReplyBudget::Room(const sockaddr_in& to) const {
    if (IsLoopback(to)) return SIZE_MAX;
    const int64_t now = Tenth();
    const auto found = peers_.find(ntohl(to.sin_addr.s_addr));
    const size_t heard = found != peers_.end() ? found->second.heard.Sum(now) : 0;
    const size_t sent = found != peers_.end() ? found->second.sent.Sum(now) : 0;
    // With 100 bytes heard and 400 sent, 4 x 100 + 2048 - 400 leaves 2048. Heard bytes can age out
    // before the replies to them, so Less stops at 0 where unsigned subtraction would wrap.
    return std::min(Less(kReplyFactor * heard + kReplyAllowance, sent),
                    Less(kReplyTotal, total_.Sum(now)));
}

bool ReplyBudget::Spend(const sockaddr_in& to, size_t bytes) {
    if (IsLoopback(to)) return true;
    if (bytes > Room(to)) {
        ++counts_.dropped;
        counts_.droppedBytes += bytes;
        return false;
    }
    const int64_t now = Tenth();
    Peer* peer = Find(to, true);
    peer->active = now;
    peer->sent.Add(now, bytes);
    total_.Add(now, bytes);
    return true;
}

ReplyBudget::Counts ReplyBudget::TakeCounts() {
    const Counts counts = counts_;
    counts_ = Counts{};
    return counts;
}

}  // namespace ebs
