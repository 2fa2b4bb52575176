// Which file a path names, by device and inode rather than by spelling, so that "clip.mp4",
// "./clip.mp4", an absolute spelling, a symbolic link and a hard link all count as one file.
#pragma once

#include <sys/types.h>

#include <string>

namespace ebs {

struct FileIdentity {
    bool known = false;  // false when neither the file nor its folder can be found
    dev_t device = 0;    // of the file when it exists, else of its folder
    ino_t inode = 0;
    std::string name;  // empty when the file exists; else its name in that folder
    bool isFolder = false;
};

FileIdentity IdentifyFile(const std::string& path);
bool SameFile(const FileIdentity& a, const FileIdentity& b);
// True when file lies directly in the folder (both known and existing or not).
bool IsInFolder(const std::string& file, const FileIdentity& folder, std::string* name);
// The same for a folder that may not exist yet (one the run will make): by identity when it
// exists, else by both spellings made absolute, with "." and ".." and links resolved as far
// as the paths exist.
bool IsInFolder(const std::string& file, const std::string& folder, std::string* name);

}  // namespace ebs
