// ebs-render and ebs-live do their video work in-process and start no ffmpeg or ffprobe. A test
// checks it with stand-ins of those names first on PATH: one started by either program notes its
// command line in a record the test owns, and every one then runs the real program, so a run
// works whether or not the programs start them. Programs a test starts itself (ffmpeg to make or
// inspect media, a fake encoder) are not noted.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "spawned_child.h"

namespace ebs_test {

// Where PATH finds a program; empty when it does not.
inline std::filesystem::path FindProgram(const std::string& program, const std::string& path) {
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The stand-ins, put first on this process's PATH (and so on every child's) for its life.
class FfmpegStandIns {
  public:
    explicit FfmpegStandIns(const std::filesystem::path& dir) : dir_(dir) {
        const char* path = std::getenv("PATH");
        oldPath_ = path != nullptr ? path : "";
        std::filesystem::create_directories(dir_ / "bin");
        for (const char* tool : {"ffmpeg", "ffprobe"}) {
            const std::filesystem::path real = FindProgram(tool, oldPath_);
            if (real.empty()) continue;  // not installed: nothing to stand in for
            const std::filesystem::path script = dir_ / "bin" / tool;
            std::ofstream(script) << "#!/bin/sh\n"
                                  << "case \"$(cat /proc/$PPID/comm 2>/dev/null)\" in\n"
                                  << "  ebs-render|ebs-live) printf '%s\\n' \"" << tool
                                  << " $*\" >>'" << Record().string() << "' ;;\n"
                                  << "esac\n"
                                  << "exec '" << real.string() << "' \"$@\"\n";
            chmod(script.c_str(), 0755);
        }
        setenv("PATH", ((dir_ / "bin").string() + ":" + oldPath_).c_str(), 1);
    }
    ~FfmpegStandIns() {
        setenv("PATH", oldPath_.c_str(), 1);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    FfmpegStandIns(const FfmpegStandIns&) = delete;
    FfmpegStandIns& operator=(const FfmpegStandIns&) = delete;

    // The command lines started, one a line; empty when none was.
    std::string Started() const { return ReadFile(Record()); }

  private:
    std::filesystem::path Record() const { return dir_ / "started"; }

    std::filesystem::path dir_;
    std::string oldPath_;
};

}  // namespace ebs_test
