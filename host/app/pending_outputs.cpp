#include "app/pending_outputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace ebs {

namespace {

constexpr const char* kFramePrefix = "frame_";
constexpr const char* kFrameSuffix = ".png";

// The frame number of a name made by FrameFileName, or 0 for any other name.
long FrameNumberOf(const std::string& name) {
    const size_t prefix = std::strlen(kFramePrefix);
    const size_t suffix = std::strlen(kFrameSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kFramePrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kFrameSuffix) != 0) {
        return 0;
    }
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
    }
    return digits.size() < 4 ? 0 : std::strtol(digits.c_str(), nullptr, 10);
}

constexpr const char* kTemporarySuffix = ".part";
constexpr const char* kLockSuffix = ".lock";

// True for NAME.DIGITS.part, with NAME.
bool IsTemporaryName(const std::string& entry, std::string* final) {
    const size_t suffix = std::strlen(kTemporarySuffix);
    if (entry.size() <= suffix ||
        entry.compare(entry.size() - suffix, suffix, kTemporarySuffix) != 0) {
        return false;
    }
    const std::string rest = entry.substr(0, entry.size() - suffix);
    const size_t dot = rest.find_last_of('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == rest.size() ||
        rest.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
        return false;
    }
    *final = rest.substr(0, dot);
    return true;
}

// A name already as long as the file system allows leaves no room for our suffixes; such a name
// is cut to leave room for the longest, ".PID.part" with a pid_t's ten digits, and given a hash
// of the whole name so that names alike in their first bytes stay apart.
constexpr size_t kLongestSuffix =
    1 + std::numeric_limits<pid_t>::digits10 + 1 + std::char_traits<char>::length(kTemporarySuffix);
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr size_t kHashDigits = 16;

// The longest name the file system holding `folder` takes.
size_t NameMax(const std::string& folder) {
    const long max = pathconf(folder.empty() ? "/" : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : NAME_MAX;
}

// `base` itself when it and our longest suffix fit in a name; else its first bytes, cut where a
// UTF-8 character starts, "~" and the hash, as long as fits.
std::string Stem(const std::string& folder, const std::string& base) {
    const size_t max = NameMax(folder);
    if (base.size() + kLongestSuffix <= max || max < kLongestSuffix + 1 + kHashDigits) return base;
    uint64_t hash = kFnvOffset;
    for (unsigned char c : base)
        hash = (hash ^ c) * kFnvPrime;
    char digits[kHashDigits + 1];
    std::snprintf(digits, sizeof digits, "%0*llx", static_cast<int>(kHashDigits),
                  static_cast<unsigned long long>(hash));
    const size_t room = max - kLongestSuffix - 1 - kHashDigits;
    size_t keep = std::min(room, base.size());
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
        --keep;
    return base.substr(0, keep) + "~" + digits;
}

// A name's folder ("." for none, "" for the root) and its last part.
void Split(const std::string& name, std::string* folder, std::string* base) {
    const size_t slash = name.find_last_of('/');
    *folder = slash == std::string::npos ? "." : name.substr(0, slash);
    *base = slash == std::string::npos ? name : name.substr(slash + 1);
}

// Links followed this far at most, as the kernel does.
constexpr int kMaxLinks = 40;

// A name that is a symbolic link is written through it: the file it points to (which may not
// exist yet) is replaced and the link stays.
std::string WrittenName(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path name = path;
    std::error_code failed;
    for (int i = 0; i < kMaxLinks && fs::is_symlink(fs::symlink_status(name, failed)); ++i) {
        const fs::path target = fs::read_symlink(name, failed);
        if (failed) break;
        name = target.is_absolute() ? target : name.parent_path() / target;
    }
    return name == fs::path(path) ? path : name.lexically_normal().string();
}

}  // namespace

std::string FrameFileName(int frame) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d%s", kFramePrefix, frame, kFrameSuffix);
    return name;
}

PendingOutputs::~PendingOutputs() {
    if (!committed_) RemoveAll();
    // Unlinked while still held, so no run can lock the old file after this one lets go.
    for (const HeldLock& lock : locks_) {
        unlink(lock.path.c_str());
        close(lock.fd);
    }
}

bool PendingOutputs::Reserve(const std::string& finalPath, std::string* temporary,
                             std::string* error) {
    if (!Lock(finalPath, false, error)) return false;
    *temporary = Add(finalPath);
    FILE* file = std::fopen(temporary->c_str(), "wb");
    if (file == nullptr) {
        *error = "cannot write \"" + finalPath + "\": " + std::strerror(errno);
        return false;
    }
    std::fclose(file);
    return true;
}

bool PendingOutputs::Lock(const std::string& finalPath, bool isFolder, std::string* error) {
    std::string name = WrittenName(finalPath);
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    std::string folder;
    std::string base;
    Split(name, &folder, &base);
    const std::string stem = Stem(folder, base);
    const std::string lockPath = folder + "/." + stem + kLockSuffix;  // "" + "/.x": in the root
    for (;;) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            *error = "cannot write \"" + finalPath + "\": " + std::strerror(errno);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int failure = errno;
            close(fd);
            *error = failure == EWOULDBLOCK
                         ? "\"" + finalPath + "\" is being written by another ebs-render run; " +
                               "wait for it to end or give another name"
                         : "cannot write \"" + finalPath + "\": " + std::strerror(failure);
            return false;
        }
        // A run that just ended unlinks its lock file; one locked after that is no lock.
        struct stat held {};
        struct stat named {};
        if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            locks_.push_back({lockPath, fd});
            break;
        }
        close(fd);
    }
    // Our temporaries are NAME.PID.part; whatever PID a left-over one names, it is stale now.
    const std::string dir = isFolder ? name : folder.empty() ? "/" : folder;
    DIR* entries = opendir(dir.c_str());
    if (entries == nullptr) return true;
    while (const dirent* item = readdir(entries)) {
        const std::string entry = item->d_name;
        std::string final;
        if (!IsTemporaryName(entry, &final)) continue;
        if ((isFolder && IsFrameFileName(final)) || (!isFolder && final == stem)) {
            std::remove((dir + "/" + entry).c_str());
        }
    }
    closedir(entries);
    return true;
}

bool IsFrameFileName(const std::string& name) {
    return FrameNumberOf(name) > 0;
}

std::string PendingOutputs::TemporaryFor(const std::string& finalPath) {
    const std::string name = WrittenName(finalPath);
    std::string folder;
    std::string base;
    Split(name, &folder, &base);
    return name.substr(0, name.size() - base.size()) + Stem(folder, base) + "." +
           std::to_string(getpid()) + kTemporarySuffix;
}

std::string PendingOutputs::Add(const std::string& finalPath) {
    const std::string temporary = TemporaryFor(finalPath);
    files_.push_back(Entry{temporary, WrittenName(finalPath)});
    return temporary;
}

bool PendingOutputs::PrepareFolder(const std::string& path, std::string* error) {
    struct stat info {};
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        *error = "--out \"" + path + "\" exists and is not a folder; give a folder or a name " +
                 "ending in .mp4, .webm, .mov or .gif";
        return false;
    }
    if (mkdir(path.c_str(), 0777) != 0) {
        *error = "cannot create the folder \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    createdFolders_.push_back(path);
    return true;
}

void PendingOutputs::KeepFrames(const std::string& folder, int first, int last) {
    trimFolders_.push_back(folder);
    keepFirst_ = first;
    keepLast_ = last;
}

bool PendingOutputs::CommitAll(std::string* error) {
    for (const Entry& entry : files_) {
        if (std::rename(entry.temporary.c_str(), entry.final.c_str()) != 0) {
            *error = "cannot rename \"" + entry.temporary + "\" to \"" + entry.final +
                     "\": " + std::strerror(errno);
            return false;
        }
    }
    committed_ = true;
    for (const std::string& folder : trimFolders_) {
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) continue;
        while (const dirent* item = readdir(dir)) {
            const long frame = FrameNumberOf(item->d_name);
            if (frame > 0 && (frame < keepFirst_ || frame > keepLast_)) {
                std::remove((folder + "/" + item->d_name).c_str());
            }
        }
        closedir(dir);
    }
    return true;
}

void PendingOutputs::RemoveAll() {
    for (const Entry& entry : files_)
        std::remove(entry.temporary.c_str());
    // Only empty folders go: one that somehow holds something else is not ours to delete.
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
        rmdir(it->c_str());
    files_.clear();
    createdFolders_.clear();
}

}  // namespace ebs
