/*
 * Decides whether two paths lead to one file, and with that finds a file the run reads in a place
 * its output would go. IdentifyFile turns an existing path into its own device and inode, and a
 * missing one into its folder's device and inode plus a name. ReadFiles stores such identities in
 * Add; NamedBy and NamedIn compare against them, so they match only what was added before the
 * call.
 */
#include "app/file_identity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <filesystem>
#include <system_error>

namespace ebs {

namespace {

// The folder part and the name part of a path; "." for a bare name.
void Split(const std::string& path, std::string* folder, std::string* name) {
    // The last slash divides: "out/a.png" gives "out" and "a.png", "/a.png" gives "/" and "a.png",
    // and "out/" gives "out" and an empty name.
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *folder = ".";
        *name = path;
    } else {
        *folder = slash == 0 ? "/" : path.substr(0, slash);
        *name = path.substr(slash + 1);
    }
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity identity;
    struct stat info {};
    // stat follows symbolic links: a link names the file it points to.
    if (stat(path.c_str(), &info) == 0) {
        identity.known = true;
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.isFolder = S_ISDIR(info.st_mode);
        return identity;
    }
    std::string folder;
    Split(path, &folder, &identity.name);
    // A missing path that ends in a slash leaves the name empty, which would make it pass for the
    // existing folder above it, so it stays unknown.
    if (identity.name.empty() || stat(folder.c_str(), &info) != 0) return FileIdentity{};
    identity.known = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return identity;
}

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    // The name keeps a missing file apart from its own folder, whose device and inode it carries.
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.name == b.name;
}

// Only the parent is looked up, so a link counts as lying where the link is, not its target. *name
// is set even when the answer is false.
bool IsInFolder(const std::string& file, const FileIdentity& folder, std::string* name) {
    std::string parent;
    Split(file, &parent, name);
    struct stat info {};
    return folder.known && folder.name.empty() && stat(parent.c_str(), &info) == 0 &&
           info.st_dev == folder.device && info.st_ino == folder.inode;
}

bool IsInFolder(const std::string& file, const std::string& folder, std::string* name) {
    const FileIdentity identity = IdentifyFile(folder);
    if (identity.known && identity.name.empty()) return IsInFolder(file, identity, name);
    namespace fs = std::filesystem;
    std::error_code failed;
    const fs::path filePath = fs::weakly_canonical(fs::absolute(file, failed), failed);
    if (failed) return false;
    const fs::path folderPath = fs::weakly_canonical(fs::absolute(folder, failed), failed);
    if (failed) return false;
    *name = filePath.filename().string();
    // "new/" and "new" are one folder.
    return filePath.parent_path() ==
           (folderPath.has_filename() ? folderPath : folderPath.parent_path());
}

void ReadFiles::Add(const std::string& what, const std::string& path) {
    if (!path.empty()) files_.push_back({what, path, IdentifyFile(path)});
}

std::string ReadFiles::Described(const File& file) const {
    return file.what + " \"" + file.path + "\"";
}

std::string ReadFiles::NamedBy(const std::string& output) const {
    const FileIdentity identity = IdentifyFile(output);
    for (const File& file : files_) {
        if (SameFile(identity, file.identity)) return Described(file);
    }
    return "";
}

std::string ReadFiles::NamedIn(const std::string& folder,
                               const std::function<bool(const std::string&)>& isOutputName) const {
    // This pass needs no folder on disk, so it also covers one the run has yet to make.
    for (const File& file : files_) {
        std::string name;
        if (IsInFolder(file.path, folder, &name) && isOutputName(name)) return Described(file);
    }
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return "";
    std::string found;
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        if (isOutputName(name)) found = NamedBy(folder + "/" + name);
        // Leaving the loop instead of returning lets closedir run.
        if (!found.empty()) break;
    }
    closedir(entries);
    return found;
}

}  // namespace ebs
