#include "app/plugin_probe.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "app/stop_signal.h"

namespace ebs {

namespace {

constexpr char kElfMagic[] = {0x7f, 'E', 'L', 'F'};
// Loading a good library takes milliseconds; a child that takes longer than this is stuck (a
// lock some other thread held at fork time) and the file is not trusted.
constexpr int kProbeMilliseconds = 10000;
constexpr int kLoaded = 0;
constexpr int kRefused = 1;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// In the child: only calls that a forked copy of a threaded process may make, then _exit, so
// nothing of the parent's (atexit handlers, buffered output) runs twice.
[[noreturn]] void ProbeInChild(const std::string& path, int report) {
    // A fault must end the child with the signal, not in a handler inherited from the parent
    // (a sanitizer's or the program's own).
    signal(SIGBUS, SIG_DFL);
    signal(SIGSEGV, SIG_DFL);
    auto refuse = [report](const char* reason) {
        const ssize_t written = write(report, reason, strlen(reason));
        (void)written;
        _exit(kRefused);
    };
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        refuse(reason != nullptr ? reason : "the loader refused it");
    }
    if (dlsym(library, "plugMain") == nullptr) refuse("it exports no plugMain");
    _exit(kLoaded);
}

// What the file itself says before anything loads it.
bool CheckFile(const std::string& path, std::string* reason) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        *reason = std::string("cannot read it: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = "it is a folder";
        return false;
    }
    if (info.st_size == 0) {
        *reason = "the file is empty";
        return false;
    }
    char magic[sizeof kElfMagic] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, kElfMagic, sizeof magic) != 0) {
        *reason = "it is not a shared library (no ELF header)";
        return false;
    }
    return true;
}

}  // namespace

bool ProbePlugin(const std::string& path, std::string* reason) {
    if (!CheckFile(path, reason)) return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *reason = std::string("cannot start a process to check it: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        *reason = std::string("cannot start a process to check it: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        ProbeInChild(path, fds[1]);
    }
    WatchChild(child);
    close(fds[1]);

    std::string said;
    bool timedOut = false;
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeMilliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        char buffer[512];
        const ssize_t got = read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // the child is gone
        said.append(buffer, static_cast<size_t>(got));
    }
    close(fds[0]);
    if (timedOut) kill(child, SIGKILL);
    const int status = ReapWatched(child);

    if (timedOut) {
        *reason =
            "loading it did not finish in " + std::to_string(kProbeMilliseconds / 1000) + " s";
        return false;
    }
    if (WIFSIGNALED(status)) {
        *reason = std::string("loading it crashed (") + strsignal(WTERMSIG(status)) +
                  "): the file is probably cut short or still being written";
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != kLoaded) {
        *reason = said.empty() ? "loading it failed (exit status " +
                                     std::to_string(WEXITSTATUS(status)) + ")"
                               : said;
        return false;
    }
    return true;
}

bool LoadPluginSafely(const std::string& path, ffhost::PluginLibrary* library, std::string* error) {
    std::string reason;
    if (!ProbePlugin(path, &reason) || !library->Load(path)) {
        if (reason.empty()) reason = library->Error();
        library->Unload();
        *error = Quoted(path) + " is not a loadable plug-in: " + reason;
        return false;
    }
    return true;
}

}  // namespace ebs
