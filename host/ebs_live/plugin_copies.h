// The private copies ebs-live loads the plug-in from, so a rebuild can replace the user's file
// while a copy is in use and each reload reads the new one. They live in a folder named after
// the process (ebs-live-PID-XXXXXX in TMPDIR): the folder goes when the program ends, and the
// folders of processes that died without ending (a kill, a crash) are removed by the next start.
#pragma once

#include <string>

namespace ebs {

class PluginCopies {
  public:
    PluginCopies() = default;
    ~PluginCopies();  // removes the copies still there and the folder
    PluginCopies(const PluginCopies&) = delete;
    PluginCopies& operator=(const PluginCopies&) = delete;

    // Copies source to a new private name; the first call makes the folder.
    bool Copy(const std::string& source, std::string* copy, std::string* error);
    // The folder, with a trailing slash; empty before the first copy.
    std::string Folder() const { return folder_.empty() ? "" : folder_ + "/"; }
    void RemoveAll();

  private:
    std::string folder_;
    int copies_ = 0;
};

// Removes the copy folders in dir whose process no longer exists; answers how many.
int RemoveStaleCopyFolders(const std::string& dir);

}  // namespace ebs
