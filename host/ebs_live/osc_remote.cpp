#include "osc_remote.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace ebs {

namespace {

// The largest UDP payload; an OSC message never comes near it.
constexpr size_t kMaxDatagram = 65536;
// What waits between two frames, so a flood cannot make the program grow: per sender (an
// address and port) its newest datagrams, for so many senders, within a total.
constexpr size_t kMaxQueuedPerSender = 64;
constexpr size_t kMaxBytesPerSender = 1024 * 1024;
constexpr size_t kMaxSenders = 64;
constexpr size_t kMaxQueuedBytes = 8 * 1024 * 1024;
// A bundle: this tag, an 8-byte time tag, then elements, each a 4-byte big-endian size and an
// OSC packet (a message or another bundle) of that many bytes.
constexpr char kBundleTag[] = "#bundle";
constexpr size_t kBundleHeader = sizeof kBundleTag + 8;
constexpr size_t kSizeBytes = 4;

// Copied because the bytes may lie at any alignment. The bytes 00 00 00 14 give 20.
uint32_t BigEndian32(const char* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return ntohl(value);
}

// OSC's "immediately": seconds 0, fraction 1.
bool IsImmediate(const lo_timetag& tag) {
    return tag.sec == 0 && tag.frac == 1;
}

bool SameSender(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// A message, or a bundle's messages in order. ahead is how far the enclosing bundle's time lies
// in the future; the innermost bundle's time tag is the one that counts.
bool Unpack(char* data, size_t size, const sockaddr_in& from, const lo_timetag& now, double ahead,
            int depth, std::vector<OscMessage>* messages) {
    if (size >= kBundleHeader && std::memcmp(data, kBundleTag, sizeof kBundleTag) == 0) {
        if (depth >= kMaxBundleDepth) return false;
        const lo_timetag tag{BigEndian32(data + sizeof kBundleTag),
                             BigEndian32(data + sizeof kBundleTag + kSizeBytes)};
        const double inner = IsImmediate(tag) ? 0.0 : std::max(lo_timetag_diff(tag, now), 0.0);
        for (size_t at = kBundleHeader; at < size;) {
            if (size - at < kSizeBytes) return false;
            const uint32_t length = BigEndian32(data + at);
            at += kSizeBytes;
            if (length == 0 || length % 4 != 0 || length > size - at) return false;
            if (!Unpack(data + at, length, from, now, inner, depth + 1, messages)) return false;
            at += length;
        }
        return true;
    }
    int result = 0;
    lo_message message =
        size == 0 || data[0] != '/' ? nullptr : lo_message_deserialise(data, size, &result);
    const char* path = message != nullptr ? lo_get_path(data, static_cast<ssize_t>(size)) : nullptr;
    if (message == nullptr || path == nullptr) {
        if (message != nullptr) lo_message_free(message);
        return false;
    }
    OscMessage m;
    m.path = path;  // points into data: not to be freed
    m.types = lo_message_get_types(message);
    lo_arg** argv = lo_message_get_argv(message);
    for (int i = 0; i < lo_message_get_argc(message); ++i)
        m.args.push_back(argv[i]);
    m.message = message;
    m.from = from;
    m.ahead = ahead;
    messages->push_back(std::move(m));
    return true;
}

}  // namespace

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool ParsePacket(char* data, size_t size, const sockaddr_in& from,
                 std::vector<OscMessage>* messages) {
    lo_timetag now{};
    lo_timetag_now(&now);
    if (Unpack(data, size, from, now, 0.0, 0, messages)) return true;
    FreeMessages(messages);
    return false;
}

void FreeMessages(std::vector<OscMessage>* messages) {
    for (OscMessage& m : *messages)
        lo_message_free(m.message);
    messages->clear();
}

// Destroying a std::thread that is still joinable ends the process, so the listener has to be
// joined first.
OscRemote::~OscRemote() {
    Close();
}

bool OscRemote::Open(const std::string& address, int port, std::function<void()> wake,
                     std::string* error) {
    bound_.sin_family = AF_INET;
    bound_.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &bound_.sin_addr) != 1) {
        *error = "--osc-bind takes an IPv4 address such as 127.0.0.1 or 0.0.0.0, not \"" + address +
                 "\"";
        return false;
    }
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A large buffer takes a burst while the thread is not running; the kernel may give less
    // (net.core.rmem_max) and says what it gave. Its count of drops comes with each datagram,
    // so drops are known at the first datagram after them.
    const int on = 1;
    socklen_t length = sizeof receiveBuffer_;
    if (socket_ < 0 ||
        setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer) != 0 ||
        getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &length) != 0 ||
        setsockopt(socket_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0 ||
        bind(socket_, reinterpret_cast<const sockaddr*>(&bound_), sizeof bound_) != 0 ||
        pipe2(wakePipe_, O_CLOEXEC) != 0) {
        *error = "cannot listen for OSC on " + AddressText(bound_) + ": " + std::strerror(errno);
        Close();
        return false;
    }
    wake_ = std::move(wake);
    listener_ = std::thread([this] { Listen(); });
    return true;
}

void OscRemote::Close() {
    if (listener_.joinable()) {
        const char stop = 0;
        const ssize_t written = write(wakePipe_[1], &stop, 1);
        (void)written;
        listener_.join();
    }
    for (int* fd : {&socket_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queues_.clear();
    queuedBytes_ = 0;
}

std::string OscRemote::Where() const {
    return AddressText(bound_);
}

void OscRemote::Listen() {
    std::vector<char> buffer(kMaxDatagram);
    char control[CMSG_SPACE(sizeof(uint32_t))];
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        bool wake = false;
        // Everything the kernel holds, before waiting again.
        for (;;) {
            sockaddr_in from{};
            iovec part{buffer.data(), buffer.size()};
            msghdr header{};
            header.msg_name = &from;
            header.msg_namelen = sizeof from;
            header.msg_iov = &part;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(socket_, &header, MSG_DONTWAIT);
            if (got < 0) break;
            uint32_t kernelDrops = 0;
            bool counted = false;
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
                    std::memcpy(&kernelDrops, CMSG_DATA(c), sizeof kernelDrops);
                    counted = true;
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            if (counted && kernelDrops != kernelDrops_) {
                drops_.kernel += kernelDrops - kernelDrops_;  // the count wraps as unsigned
                kernelDrops_ = kernelDrops;
            }
            if (got == 0) continue;
            Queued(from, std::vector<char>(buffer.begin(), buffer.begin() + got));
            wake = wake || !woken_;
            woken_ = true;
        }
        if (wake) wake_();
    }
}

void OscRemote::DropOldest(Queue* queue) {
    queue->bytes -= queue->datagrams.front().size();
    queuedBytes_ -= queue->datagrams.front().size();
    queue->datagrams.pop_front();
    ++drops_.queued;
}

// A full queue loses its oldest datagrams, so the sender's newest values are the ones kept. A
// new sender with every place taken, or with the total reached, takes from the longest queue.
void OscRemote::Queued(const sockaddr_in& from, std::vector<char> bytes) {
    auto longest = [this] {
        return std::max_element(queues_.begin(), queues_.end(), [](const Queue& a, const Queue& b) {
            return a.datagrams.size() < b.datagrams.size();
        });
    };
    auto queue = std::find_if(queues_.begin(), queues_.end(),
                              [&](const Queue& q) { return SameSender(q.from, from); });
    if (queue == queues_.end()) {
        if (queues_.size() >= kMaxSenders) {
            auto evicted = longest();
            while (!evicted->datagrams.empty())
                DropOldest(&*evicted);
            evicted->from = from;
            queue = evicted;
        } else {
            queues_.push_back(Queue{from, {}, 0});
            queue = queues_.end() - 1;
        }
    }
    queue->bytes += bytes.size();
    queuedBytes_ += bytes.size();
    queue->datagrams.push_back(std::move(bytes));
    while (queue->datagrams.size() > kMaxQueuedPerSender || queue->bytes > kMaxBytesPerSender)
        DropOldest(&*queue);
    while (queuedBytes_ > kMaxQueuedBytes)
        DropOldest(&*longest());
}

bool OscRemote::Take(Datagram* datagram) {
    std::lock_guard<std::mutex> lock(mutex_);
    while (!queues_.empty()) {
        if (next_ >= queues_.size()) next_ = 0;
        Queue& queue = queues_[next_];
        if (queue.datagrams.empty()) {
            queues_.erase(queues_.begin() + static_cast<long>(next_));
            continue;
        }
        datagram->from = queue.from;
        datagram->bytes = std::move(queue.datagrams.front());
        queue.datagrams.pop_front();
        queue.bytes -= datagram->bytes.size();
        queuedBytes_ -= datagram->bytes.size();
        ++next_;
        return true;
    }
    return false;
}

void OscRemote::TakeDone() {
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting = std::any_of(queues_.begin(), queues_.end(),
                              [](const Queue& q) { return !q.datagrams.empty(); });
        woken_ = waiting;
    }
    if (waiting && wake_) wake_();
}

OscRemote::Drops OscRemote::TakeDrops() {
    std::lock_guard<std::mutex> lock(mutex_);
    const Drops drops = drops_;
    drops_ = Drops{};
    return drops;
}

bool OscRemote::Send(const sockaddr_in& to, const std::vector<char>& bytes,
                     std::string* error) const {
    if (socket_ < 0) return true;
    const ssize_t sent = sendto(socket_, bytes.data(), bytes.size(), MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent >= 0) return true;
    *error = "cannot send to " + AddressText(to) + ": " + std::strerror(errno);
    return false;
}

}  // namespace ebs
