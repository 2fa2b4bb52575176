// A child program (ffmpeg, ffprobe) started from an argument array, never through a shell, with
// one end of a pipe on its stdin or stdout. It is killed when the thread that started it ends,
// the process included, so no child outlives the program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ebs {

// True when the program can be found on PATH and run.
bool IsOnPath(const std::string& program);

class ChildProcess {
  public:
    // kFromStdoutAndStderr: both of the child's outputs come through the one pipe (for its
    // messages); otherwise its stderr is ours.
    enum class Pipe { kToStdin, kFromStdout, kFromStdoutAndStderr };

    ChildProcess() = default;
    ~ChildProcess();  // a child still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // With errorPipe, the child's stderr goes to a second pipe, whose reading end
    // TakeErrorPipe hands over.
    bool Start(const std::vector<std::string>& argv, Pipe pipe, std::string* error,
               bool errorPipe = false);
    // The reading end of the child's stderr, now the caller's to read and close; -1: none.
    int TakeErrorPipe();
    // Whole buffers; false on a closed pipe or an error (SIGPIPE is ignored by the renderer).
    bool Write(const void* data, size_t size);
    // Reads up to size bytes, fewer only at the end of the stream; answers the count.
    size_t Read(void* data, size_t size);
    void ClosePipe();
    // Closes the pipe and waits; the exit status, or -1 when the child died of a signal.
    int Wait();
    void Kill();

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int errorFd_ = -1;
};

// Runs a program to the end and answers what it wrote to stdout; false when it could not start
// or exited with a non-zero status.
bool RunAndRead(const std::vector<std::string>& argv, std::string* output, std::string* error,
                ChildProcess::Pipe pipe = ChildProcess::Pipe::kFromStdout);

}  // namespace ebs
