// Which file a path names, by device and inode rather than by spelling, so that "clip.mp4",
// "./clip.mp4", an absolute spelling, a symbolic link and a hard link all count as one file.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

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

// The files a run reads (its input, parameter file, presets, the plug-in), which none of its
// outputs may overwrite, by identity: every spelling and link of one counts.
class ReadFiles {
  public:
    // what: how a message names the file, e.g. "the plug-in". An empty path is no file.
    void Add(const std::string& what, const std::string& path);
    // The read file an output names, as a message says it ("the plug-in \"./p.so\""), or "".
    std::string NamedBy(const std::string& output) const;
    // The same for a folder output, which writes the names isOutputName accepts: a read file
    // named so in the folder, or one that such a name already there is a link to.
    std::string NamedIn(const std::string& folder,
                        const std::function<bool(const std::string&)>& isOutputName) const;

  private:
    struct File {
        std::string what;
        std::string path;
        FileIdentity identity;
    };
    std::string Described(const File& file) const;
    std::vector<File> files_;
};

}  // namespace ebs
