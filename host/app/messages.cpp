/*
 * Prints one-line failures on stderr behind a program name held in a global, and turns a failed
 * write to stdout into an exit status. PrintToStdout's result is meant to be passed on to
 * CloseStdout, which closes the stream and so must come after the last output.
 */
#include "app/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app/outside_text.h"
#include "app/stop_signal.h"

namespace ebs {

namespace {

constexpr int kExitFailure = 1;

const char* g_programName = "ebs";

}  // namespace

void SetProgramName(const char* name) {
    g_programName = name;
}

const char* ProgramName() {
    return g_programName;
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", g_programName, message.c_str());
    return false;
}

int RunMain(int (*run)(int, char**), int argc, char** argv, int (*failed)()) {
    try {
        return run(argc, argv);
    } catch (const std::exception& failure) {
        Fail(std::string("unexpected failure: ") + Printable(failure.what()));
    } catch (...) {
        Fail("unexpected failure");
    }
    return failed();
}

int PrintToStdout(const char* text) {
    errno = 0;
    return std::fputs(text, stdout) >= 0 ? 0 : errno;
}

int CloseStdout(int status, int written) {
    errno = 0;
    // The first failure wins: each later step records its errno only while this is still 0.
    int failure = written;
    if (std::fflush(stdout) != 0 && failure == 0) failure = errno;
    // The stream may remember an error whose errno is gone; EIO then stands in, as 0 would count
    // as success.
    if (failure == 0 && std::ferror(stdout) != 0) failure = errno != 0 ? errno : EIO;
    if (std::fclose(stdout) != 0 && failure == 0) failure = errno;
    if (failure == 0) return status;
    if (!StopRequested())
        Fail(std::string("cannot write the standard output: ") + std::strerror(failure));
    return status != 0 ? status : kExitFailure;
}

}  // namespace ebs
