#include "app/stop_signal.h"

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>

namespace ebs {

namespace {

// More children than a program here ever runs at once (a probe, a decoder, an encoder).
constexpr int kMaxWatched = 64;

// Lock-free atomics, so the handler may read them.
std::atomic<bool> g_stop{false};
std::atomic<pid_t> g_children[kMaxWatched];
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void OnStopSignal(int) {
    g_stop = true;
    for (std::atomic<pid_t>& child : g_children) {
        const pid_t pid = child.load();
        if (pid > 0) kill(pid, SIGKILL);
    }
}

}  // namespace

void StopOnSignals(std::initializer_list<int> signals) {
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    for (int number : signals)
        sigaction(number, &stop, nullptr);
}

bool StopRequested() {
    return g_stop;
}

// Written before the flag is read: either the handler sees the child or this sees the flag.
void WatchChild(pid_t pid) {
    for (std::atomic<pid_t>& child : g_children) {
        pid_t empty = 0;
        if (child.compare_exchange_strong(empty, pid)) break;
    }
    if (g_stop) kill(pid, SIGKILL);
}

// Forgotten while it is a zombie, whose number no other process can have yet.
int ReapWatched(pid_t pid) {
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    for (std::atomic<pid_t>& child : g_children) {
        pid_t held = pid;
        if (child.compare_exchange_strong(held, 0)) break;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace ebs
