#include "app/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/stop_signal.h"

extern char** environ;

namespace ebs {

namespace {

constexpr size_t kReadChunk = 4096;
constexpr int kCannotRun = 127;  // the shell's status for a program that could not be run

// The file PATH names for the program; empty when there is none. A name with a slash is itself.
std::string FindOnPath(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return "";
    std::string rest = path;
    while (true) {
        const size_t colon = rest.find(':');
        std::string dir = rest.substr(0, colon);
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + program;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) return "";
        rest = rest.substr(colon + 1);
    }
}

}  // namespace

bool IsOnPath(const std::string& program) {
    return !FindOnPath(program).empty();
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, Pipe pipe, std::string* error,
                         bool errorPipe) {
    if (StopRequested()) {
        *error = "not running " + argv[0] + ": the program is stopping";
        return false;
    }
    int ends[2];
    // Close-on-exec, so no other child inherits this pipe; the dup2 below clears the flag on the
    // child's own copy.
    if (pipe2(ends, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        return false;
    }
    int errors[2] = {-1, -1};
    if (errorPipe && pipe2(errors, O_CLOEXEC) != 0) {
        *error = std::string("cannot make a pipe: ") + std::strerror(errno);
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    const auto closeErrors = [&errors] {
        for (int& fd : errors) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    };
    const bool toStdin = pipe == Pipe::kToStdin;
    const int childEnd = toStdin ? ends[0] : ends[1];
    const int ourEnd = toStdin ? ends[1] : ends[0];

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const std::string program = FindOnPath(argv[0]);
    // The child reports a failed exec through this pipe; it closes unread when exec succeeds.
    int report[2];
    if (program.empty() || pipe2(report, O_CLOEXEC) != 0) {
        close(ourEnd);
        close(childEnd);
        closeErrors();
        *error = "cannot run " + argv[0] + ": " + std::strerror(program.empty() ? ENOENT : errno);
        return false;
    }
    // fork and exec rather than posix_spawn, to set the parent-death signal: a child must not
    // outlive us (an orphaned encoder would finish a temporary into a playable file). Only
    // async-signal-safe calls between fork and exec. The signal comes when the thread that
    // started the child ends, so children are started from threads that outlive them. A
    // process group of its own keeps the terminal's signals (Ctrl-C, a hang-up) to us, so an
    // encoder ends when we close its input, with the file whole, not when the terminal goes.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent || setpgid(0, 0) != 0 ||
            dup2(childEnd, toStdin ? STDIN_FILENO : STDOUT_FILENO) < 0 ||
            (pipe == Pipe::kFromStdoutAndStderr && dup2(childEnd, STDERR_FILENO) < 0) ||
            (errorPipe && dup2(errors[1], STDERR_FILENO) < 0)) {
            _exit(kCannotRun);
        }
        execve(program.c_str(), args.data(), environ);
        const int failure = errno;
        const ssize_t written = write(report[1], &failure, sizeof failure);
        (void)written;
        _exit(kCannotRun);
    }
    const int forkError = errno;
    if (pid_ > 0) WatchChild(pid_);
    close(report[1]);
    close(childEnd);
    if (errors[1] >= 0) close(errors[1]);
    errors[1] = -1;
    int failure = pid_ < 0 ? forkError : 0;
    if (pid_ > 0) {
        ssize_t got = 0;
        while ((got = read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
        }
        if (got != static_cast<ssize_t>(sizeof failure)) failure = 0;
    }
    close(report[0]);
    if (failure != 0) {
        close(ourEnd);
        closeErrors();
        if (pid_ > 0) ReapWatched(pid_);
        pid_ = -1;
        *error = "cannot run " + argv[0] + ": " + std::strerror(failure);
        return false;
    }
    fd_ = ourEnd;
    errorFd_ = errors[0];
    return true;
}

int ChildProcess::TakeErrorPipe() {
    const int fd = errorFd_;
    errorFd_ = -1;
    return fd;
}

bool ChildProcess::Write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t written = write(fd_, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

size_t ChildProcess::Read(void* data, size_t size) {
    auto* bytes = static_cast<uint8_t*>(data);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = read(fd_, bytes + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

void ChildProcess::ClosePipe() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

int ChildProcess::Wait() {
    ClosePipe();
    if (errorFd_ >= 0) close(errorFd_);
    errorFd_ = -1;
    if (pid_ <= 0) return -1;
    const int status = ReapWatched(pid_);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProcess::Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Wait();
}

bool RunAndRead(const std::vector<std::string>& argv, std::string* output, std::string* error,
                ChildProcess::Pipe pipe) {
    ChildProcess child;
    if (!child.Start(argv, pipe, error)) return false;
    char chunk[kReadChunk];
    output->clear();
    for (size_t n; (n = child.Read(chunk, sizeof chunk)) > 0;)
        output->append(chunk, n);
    const int status = child.Wait();
    if (status != 0) {
        *error = argv[0] + " failed (exit status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

}  // namespace ebs
