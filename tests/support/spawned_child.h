// Programs under test run as a user runs them: a child process with its output in files, its
// environment changed by the test, and its exit status read back. Shared by the tests that start
// ebs-render and ebs-live.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ebs_test {

inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// This process's environment changed by NAME=value entries (replaced or added) and bare NAMEs
// (removed), applied in order.
inline std::vector<std::string> Environment(const std::vector<std::string>& overrides) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    for (const std::string& o : overrides) {
        env.erase(std::remove_if(env.begin(), env.end(),
                                 [&](const std::string& e) { return nameOf(e) == nameOf(o); }),
                  env.end());
        if (o.find('=') != std::string::npos) env.push_back(o);
    }
    return env;
}

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// How a child is started beyond its arguments.
struct ChildSetup {
    std::vector<std::string> env;  // as for Environment
    std::filesystem::path out;     // its standard output and error (stdin is /dev/null)
    std::filesystem::path err;
    std::string cwd;        // empty: the test's own
    long maxFileBytes = 0;  // RLIMIT_FSIZE; 0: none
    bool ownGroup = false;  // a process group of its own, as a shell runs a job
};

// Starts argv[0] (found on PATH unless it names a file); -1 when it cannot be forked.
inline pid_t Spawn(std::vector<std::string> argv, const ChildSetup& setup) {
    std::vector<std::string> env = Environment(setup.env);
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    // Only async-signal-safe calls between fork and exec.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(setup.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(setup.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 ||
        dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) {
        _exit(127);
    }
    if (!setup.cwd.empty() && chdir(setup.cwd.c_str()) != 0) _exit(127);
    if (setup.ownGroup && setpgid(0, 0) != 0) _exit(127);
    if (setup.maxFileBytes > 0) {
        const rlimit limit{static_cast<rlim_t>(setup.maxFileBytes),
                           static_cast<rlim_t>(setup.maxFileBytes)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    }
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
}

// A status Wait gives for a child that is still running.
constexpr int kStillRunning = -2;

// Waits up to seconds (forever for 0 or less) for a child: its exit status, -1 for a signal,
// kStillRunning when it outlives the wait. *peakKb: its largest resident set once it ended.
inline int Wait(pid_t pid, double seconds = 0.0, long* peakKb = nullptr) {
    if (pid < 0) return -1;
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    rusage usage{};
    while (true) {
        const pid_t done = wait4(pid, &status, seconds > 0.0 ? WNOHANG : 0, &usage);
        if (done == pid) break;
        if (done < 0) return -1;
        if (Clock::now() > end) return kStillRunning;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child that is killed if a test leaves it running.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Kill(); }

    bool Start(std::vector<std::string> argv, const ChildSetup& setup) {
        Kill();
        pid_ = Spawn(std::move(argv), setup);
        return pid_ > 0;
    }
    bool Start(std::vector<std::string> argv, const std::vector<std::string>& env,
               const std::filesystem::path& out, const std::filesystem::path& err,
               bool ownGroup = false) {
        ChildSetup setup;
        setup.env = env;
        setup.out = out;
        setup.err = err;
        setup.ownGroup = ownGroup;
        return Start(std::move(argv), setup);
    }
    // As ebs_test::Wait; the child is forgotten once it has ended.
    int Wait(double seconds, long* peakKb = nullptr) {
        if (pid_ <= 0) return -1;
        const int status = ebs_test::Wait(pid_, seconds, peakKb);
        if (status != kStillRunning) pid_ = -1;
        return status;
    }
    bool Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }
    pid_t Pid() const { return pid_; }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

}  // namespace ebs_test
