#include "osc_remote.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <cstring>

namespace ebs {

namespace {

// The largest UDP payload; an OSC message never comes near it.
constexpr size_t kMaxDatagram = 65536;
// Messages wait at most this long in the queue between two frames; more are dropped, so a
// flood cannot make the program grow.
constexpr size_t kMaxQueued = 1024;

}  // namespace

std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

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
        if (fds[1].revents != 0) return;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t got = recvfrom(socket_, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &length);
        if (got <= 0) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (datagrams_.size() >= kMaxQueued) continue;
            datagrams_.emplace_back(std::vector<char>(buffer.begin(), buffer.begin() + got), from);
        }
        wake_();
    }
}

std::vector<OscMessage> OscRemote::Take(int* refused) {
    std::vector<std::pair<std::vector<char>, sockaddr_in>> datagrams;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        datagrams.swap(datagrams_);
    }
    std::vector<OscMessage> messages;
    for (auto& [data, from] : datagrams) {
        int result = 0;
        // A bundle starts "#bundle"; controllers send plain messages, and a bundle's timing
        // has no meaning for a live picture.
        lo_message message = data.empty() || data[0] != '/'
                                 ? nullptr
                                 : lo_message_deserialise(data.data(), data.size(), &result);
        const char* path = message != nullptr
                               ? lo_get_path(data.data(), static_cast<ssize_t>(data.size()))
                               : nullptr;
        if (message == nullptr || path == nullptr) {
            if (message != nullptr) lo_message_free(message);
            ++*refused;
            continue;
        }
        OscMessage m;
        m.path = path;  // points into data: not to be freed
        m.types = lo_message_get_types(message);
        lo_arg** argv = lo_message_get_argv(message);
        for (int i = 0; i < lo_message_get_argc(message); ++i)
            m.args.push_back(argv[i]);
        m.message = message;
        m.from = from;
        messages.push_back(std::move(m));
    }
    return messages;
}

void OscRemote::Free(std::vector<OscMessage>* messages) {
    for (OscMessage& m : *messages)
        lo_message_free(m.message);
    messages->clear();
}

void OscRemote::Send(const sockaddr_in& to, const std::string& path, lo_message message) const {
    if (socket_ < 0) return;
    size_t size = 0;
    void* data = lo_message_serialise(message, path.c_str(), nullptr, &size);
    if (data == nullptr) return;
    sendto(socket_, data, size, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    free(data);
}

}  // namespace ebs
