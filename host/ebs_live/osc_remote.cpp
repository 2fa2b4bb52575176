/*
 * Receives OSC over UDP on a thread of its own and hands it to the program in batches. Open binds
 * the socket and starts Listen, which only queues raw datagrams under mutex_ and calls wake_. Take
 * empties that queue and decodes it on the caller's thread through Unpack, which flattens nested
 * bundles into single messages. The caller owns the liblo messages it gets and gives them back
 * with Free. Send uses the same socket, and Close stops the thread before it closes the
 * descriptors.
 */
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
// Messages wait at most this long in the queue between two frames; more are dropped, so a
// flood cannot make the program grow.
constexpr size_t kMaxQueued = 1024;
// A bundle: this tag, an 8-byte time tag, then elements, each a 4-byte big-endian size and an
// OSC packet (a message or another bundle) of that many bytes.
constexpr char kBundleTag[] = "#bundle";
// sizeof counts the tag's terminating zero, which is part of the format: 8 bytes of tag and 8 of
// time make 16.
constexpr size_t kBundleHeader = sizeof kBundleTag + 8;
constexpr size_t kSizeBytes = 4;
// Deeper than any controller nests; a bound so a crafted packet cannot recurse far.
constexpr int kMaxBundleDepth = 8;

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

}  // namespace

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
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
    if (socket_ < 0 ||
        bind(socket_, reinterpret_cast<const sockaddr*>(&bound_), sizeof bound_) != 0 ||
        pipe2(wakePipe_, O_CLOEXEC) != 0) {
        *error = "cannot listen for OSC on " + AddressText(bound_) + ": " + std::strerror(errno);
        // Any of the three steps may have failed. Close releases whatever was opened and leaves
        // the object closed.
        Close();
        return false;
    }
    // Set before the thread starts, since Listen may call it at once.
    wake_ = std::move(wake);
    listener_ = std::thread([this] { Listen(); });
    return true;
}

void OscRemote::Close() {
    // Not joinable when Open failed early or Close already ran, so Close can be called again.
    if (listener_.joinable()) {
        const char stop = 0;
        const ssize_t written = write(wakePipe_[1], &stop, 1);
        (void)written;
        // The byte in the pipe ends the thread's endless poll. The join comes before the
        // descriptors are closed, or the thread could still be using a number the system has given
        // to something else.
        listener_.join();
    }
    for (int* fd : {&socket_, &wakePipe_[0], &wakePipe_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    datagrams_.clear();
}

std::string OscRemote::Where() const {
    return AddressText(bound_);
}

void OscRemote::Listen() {
    std::vector<char> buffer(kMaxDatagram);
    for (;;) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Tested before the socket, so that a steady stream of datagrams cannot hold up Close.
        if (fds[1].revents != 0) return;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        // Readiness from poll is no promise that a datagram is still there, as one with a bad
        // checksum may be discarded. Without MSG_DONTWAIT the thread could then block here, deaf
        // to the pipe.
        const ssize_t got = recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // When the queue is full the newcomer is dropped and those already waiting stay.
            if (datagrams_.size() >= kMaxQueued) continue;
            datagrams_.emplace_back(std::vector<char>(buffer.begin(), buffer.begin() + got), from);
        }
        // Called after the lock is released, so a Take it prompts does not have to wait for this
        // thread.
        wake_();
    }
}

std::vector<OscMessage> OscRemote::Take(int* refused, int* dropped) {
    std::vector<std::pair<std::vector<char>, sockaddr_in>> datagrams;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping keeps the lock short; the decoding below runs without holding up the listener.
        datagrams.swap(datagrams_);
    }
    lo_timetag now{};
    lo_timetag_now(&now);
    std::vector<OscMessage> messages;
    for (auto& [data, from] : datagrams) {
        // Tested once per datagram, so one large bundle may carry the list past kMaxTaken. What is
        // counted as dropped is datagrams, not messages.
        if (messages.size() >= kMaxTaken) {
            ++*dropped;
            continue;
        }
        std::vector<OscMessage> unpacked;
        // A datagram counts whole or not at all: if a bundle's third element is malformed, the two
        // messages already unpacked are freed as well.
        if (Unpack(data.data(), data.size(), from, now, 0.0, 0, &unpacked)) {
            for (OscMessage& m : unpacked)
                messages.push_back(std::move(m));
        } else {
            Free(&unpacked);
            ++*refused;
        }
    }
    return messages;
}

// A message, or a bundle's messages in order. ahead is how far the enclosing bundle's time lies
// in the future; the innermost bundle's time tag is the one that counts.
bool OscRemote::Unpack(char* data, size_t size, const sockaddr_in& from, const lo_timetag& now,
                       double ahead, int depth, std::vector<OscMessage>* messages) {
    if (size >= kBundleHeader && std::memcmp(data, kBundleTag, sizeof kBundleTag) == 0) {
        if (depth >= kMaxBundleDepth) return false;
        const lo_timetag tag{BigEndian32(data + sizeof kBundleTag),
                             BigEndian32(data + sizeof kBundleTag + kSizeBytes)};
        // A time already past counts as 0. The value replaces the outer one, so an immediate
        // bundle inside one timed 2 s ahead gives 0.
        const double inner = IsImmediate(tag) ? 0.0 : std::max(lo_timetag_diff(tag, now), 0.0);
        for (size_t at = kBundleHeader; at < size;) {
            if (size - at < kSizeBytes) return false;
            const uint32_t length = BigEndian32(data + at);
            at += kSizeBytes;
            // at never exceeds size, so size - at cannot wrap. In a 36-byte bundle the first
            // element's data starts at 20: a length of 16 just fits, 20 is refused.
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
    // Ownership passes to the OscMessage. The pointers in args lead into this message and end with
    // it, so each must be freed exactly once, through Free.
    m.message = message;
    m.from = from;
    m.ahead = ahead;
    messages->push_back(std::move(m));
    return true;
}

void OscRemote::Free(std::vector<OscMessage>* messages) {
    for (OscMessage& m : *messages)
        lo_message_free(m.message);
    messages->clear();
}

bool OscRemote::Send(const sockaddr_in& to, const std::string& path, lo_message message,
                     std::string* error) const {
    // A closed socket is not reported as an error; the message is simply not sent.
    if (socket_ < 0) return true;
    size_t size = 0;
    // Given no buffer, liblo allocates one with malloc, hence the free below.
    void* data = lo_message_serialise(message, path.c_str(), nullptr, &size);
    if (data == nullptr) {
        *error = "cannot make the message " + path;
        return false;
    }
    // Sent from the listening socket, so a reply's source port is the one the sender wrote to.
    // MSG_DONTWAIT turns a full send buffer into an error instead of a stall.
    const ssize_t sent = sendto(socket_, data, size, MSG_DONTWAIT,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    free(data);
    if (sent >= 0) return true;
    *error = "cannot send " + path + " to " + AddressText(to) + ": " + std::strerror(errno);
    return false;
}

}  // namespace ebs
