/*
 * Copies a file under a new numbered name on each call, into one folder per process that mkdtemp
 * makes on the first call. Just before that, the same temporary directory is swept for folders
 * whose names carry the id of a process that is gone. The id in the name is what ties a folder to
 * its owner, so the pattern built in Copy and the parsing in OwnerOf have to change together.
 */
#include "plugin_copies.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace ebs {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderPrefix = "ebs-live-";
constexpr const char* kCopyName = "ZanEBS.so";

std::string TempDir() {
    const char* tmp = getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

// The process a copy folder's name gives ("ebs-live-1234-Ab3dEf"), or 0 when it is none of ours.
pid_t OwnerOf(const std::string& name) {
    const std::string prefix = kFolderPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const size_t digits = name.find_first_not_of("0123456789", prefix.size());
    // Digits must follow the prefix and end at a dash: "ebs-live-1234" has no dash and
    // "ebs-live--x" no digits, so both give 0 and are left alone.
    if (digits == prefix.size() || digits == std::string::npos || name[digits] != '-') return 0;
    return static_cast<pid_t>(std::strtol(name.c_str() + prefix.size(), nullptr, 10));
}

}  // namespace

PluginCopies::~PluginCopies() {
    RemoveAll();
}

void PluginCopies::RemoveAll() {
    if (folder_.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    // With the name empty a second call does nothing, and a later Copy makes a new folder.
    folder_.clear();
}

bool PluginCopies::Copy(const std::string& source, std::string* copy, std::string* error) {
    if (folder_.empty()) {
        const std::string dir = TempDir();
        RemoveStaleCopyFolders(dir);
        std::string pattern = dir + "/" + kFolderPrefix + std::to_string(getpid()) + "-XXXXXX";
        // mkdtemp writes the final name over the X's in pattern, which is why pattern becomes
        // folder_ below.
        if (mkdtemp(pattern.data()) == nullptr) {
            *error =
                "cannot make a folder for the plug-in's copy: " + std::string(std::strerror(errno));
            return false;
        }
        folder_ = pattern;
    }
    *copy = folder_ + "/" + std::to_string(++copies_) + "-" + kCopyName;
    std::ifstream in(source, std::ios::binary);
    std::ofstream out(*copy, std::ios::binary | std::ios::trunc);
    char buffer[1 << 16];
    while (in && out) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short, and gcount gives its true length: 100000 bytes go
        // out as 65536 and then 34464.
        out.write(buffer, in.gcount());
    }
    // Success means the source was read to its end and the buffered bytes were written out; a
    // source that did not open never reaches eof.
    if (!in.eof() || !out.flush()) {
        // Kept before the removal, which may set errno itself.
        const int cause = errno;
        std::remove(copy->c_str());
        *error = "cannot read \"" + source + "\": " + std::strerror(cause);
        return false;
    }
    return true;
}

int RemoveStaleCopyFolders(const std::string& dir) {
    int removed = 0;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const pid_t owner = OwnerOf(entry.path().filename().string());
        struct stat info {};
        // lstat looks at the entry itself, so a link to a directory does not count as a directory.
        if (owner <= 0 || lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != getuid()) {
            continue;
        }
        if (kill(owner, 0) == 0 || errno != ESRCH) continue;  // alive (or not ours to ask)
        std::error_code ignored;
        if (fs::remove_all(entry.path(), ignored) > 0) ++removed;
    }
    return removed;
}

}  // namespace ebs
