#include "app/plugin_probe.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "app/stop_signal.h"

namespace ebs {

namespace {

constexpr char kElfMagic[] = {0x7f, 'E', 'L', 'F'};
// The machine this program was built for; a library for another one cannot load, and the
// loader's own word for it ("No such file or directory", "wrong ELF class") says nothing of why.
#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kOwnMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kOwnMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kOwnMachine = EM_ARM;
#else
constexpr uint16_t kOwnMachine = EM_NONE;  // the loader decides
#endif

std::string MachineName(uint16_t machine) {
    switch (machine) {
        case EM_X86_64:
            return "x86-64";
        case EM_AARCH64:
            return "AArch64 (64-bit ARM)";
        case EM_386:
            return "i386 (32-bit x86)";
        case EM_ARM:
            return "32-bit ARM";
        case EM_RISCV:
            return "RISC-V";
        case EM_PPC64:
            return "64-bit PowerPC";
        case EM_S390:
            return "s390x";
        case EM_MIPS:
            return "MIPS";
        default:
            return "machine " + std::to_string(machine);
    }
}

// The machine an ELF header names, in the header's own byte order.
uint16_t ElfMachine(const unsigned char* header) {
    const unsigned char* field = header + offsetof(Elf64_Ehdr, e_machine);
    return header[EI_DATA] == ELFDATA2MSB ? static_cast<uint16_t>(field[0] << 8 | field[1])
                                          : static_cast<uint16_t>(field[1] << 8 | field[0]);
}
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
    // e_machine lies at the same place in 32- and 64-bit headers.
    unsigned char header[offsetof(Elf64_Ehdr, e_machine) + sizeof(uint16_t)] = {};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof kElfMagic) ||
        std::memcmp(header, kElfMagic, sizeof kElfMagic) != 0) {
        *reason = "it is not a shared library (no ELF header)";
        return false;
    }
    if (!in.read(reinterpret_cast<char*>(header) + sizeof kElfMagic,
                 sizeof header - sizeof kElfMagic)) {
        *reason = "it is not a shared library (its ELF header is cut short)";
        return false;
    }
    const uint16_t machine = ElfMachine(header);
    if (kOwnMachine != EM_NONE && machine != kOwnMachine) {
        *reason = "it is built for " + MachineName(machine) + ", and this program runs on " +
                  MachineName(kOwnMachine);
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
