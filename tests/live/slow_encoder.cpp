// An ffmpeg that takes its frames slowly, for the tests of ebs-live's takes: found on PATH as
// "ffmpeg", it runs the real one (EBS_REAL_FFMPEG) with the same arguments and hands on what
// comes in on stdin one frame (-s WxH, RGBA or 4:2:0) at a time, EBS_ENCODER_FPS frames a
// second, or dies (EBS_ENCODER_DIES_AFTER). Any other run (no -s) is the real ffmpeg's own.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

bool ReadAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Whether the fragmented mp4 at path holds a whole fragment: the second fragment's header follows
// the first fragment's data.
bool HoldsAWholeFragment(std::string path) {
    if (path.rfind("file:", 0) == 0) path = path.substr(5);
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const size_t first = bytes.find("moof");
    return first != std::string::npos && bytes.find("moof", first + 4) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
    const char* real = std::getenv("EBS_REAL_FFMPEG");
    const char* rate = std::getenv("EBS_ENCODER_FPS");
    if (real == nullptr || rate == nullptr) {
        std::fprintf(stderr, "slow_encoder: EBS_REAL_FFMPEG and EBS_ENCODER_FPS must be set\n");
        return 2;
    }
    std::vector<char*> args(argv, argv + argc);
    args[0] = const_cast<char*>(real);
    args.push_back(nullptr);
    // The input's frame: -s WxH, and -pix_fmt rgba or yuv420p before it.
    size_t pixels = 0;
    double bytesPerPixel = 4.0;
    for (int i = 1; i + 1 < argc && std::strcmp(argv[i], "-i") != 0; ++i) {
        unsigned width = 0;
        unsigned height = 0;
        if (std::strcmp(argv[i], "-s") == 0 &&
            std::sscanf(argv[i + 1], "%ux%u", &width, &height) == 2)
            pixels = size_t{width} * height;
        if (std::strcmp(argv[i], "-pix_fmt") == 0 && std::strcmp(argv[i + 1], "yuv420p") == 0)
            bytesPerPixel = 1.5;
    }
    const auto frameBytes = static_cast<size_t>(static_cast<double>(pixels) * bytesPerPixel);
    if (frameBytes == 0) {
        execv(real, args.data());
        return 127;
    }
    int ends[2];
    if (pipe(ends) != 0) return 2;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
        close(ends[1]);
        execv(real, args.data());
        _exit(127);
    }
    close(ends[0]);
    signal(SIGPIPE, SIG_IGN);
    const auto period = std::chrono::duration<double>(1.0 / std::atof(rate));
    // EBS_ENCODER_DIES_AFTER: the real encoder is killed, as a full disk or the kernel's OOM
    // killer would end it, once it has been handed that many frames and has written a whole
    // fragment to its output (the last argument): how far it is behind its input is the
    // machine's load. An output that never shows a fragment (not fragmented at all) is given up
    // on after kPatience times as many frames.
    constexpr long kPatience = 10;
    const char* dies = std::getenv("EBS_ENCODER_DIES_AFTER");
    const long lifetime = dies != nullptr ? std::atol(dies) : -1;
    const std::string output = argv[argc - 1];
    std::vector<char> frame(frameBytes);
    for (long frames = 0; ReadAll(STDIN_FILENO, frame.data(), frame.size()); ++frames) {
        if (lifetime >= 0 && frames >= lifetime &&
            (HoldsAWholeFragment(output) || frames >= kPatience * lifetime)) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            return 1;
        }
        std::this_thread::sleep_for(period);
        if (!WriteAll(ends[1], frame.data(), frame.size())) break;
    }
    close(ends[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
