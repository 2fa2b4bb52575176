// Output files written under temporary names and renamed into place only when the whole run has
// succeeded, so a failed or interrupted run leaves nothing half-written under an output name.
#pragma once

#include <string>
#include <vector>

namespace ebs {

class PendingOutputs {
  public:
    PendingOutputs() = default;
    // Whatever was not committed is removed: temporaries, and folders this run created.
    ~PendingOutputs();
    PendingOutputs(const PendingOutputs&) = delete;
    PendingOutputs& operator=(const PendingOutputs&) = delete;

    // The temporary name to write finalPath's content to, in the same folder so that the rename
    // cannot cross file systems. A finalPath that is a symbolic link is written through: its
    // target is replaced, the link stays.
    std::string Add(const std::string& finalPath);
    // The name Add gives, without adding it (for threads that write what was added).
    static std::string TemporaryFor(const std::string& finalPath);
    // Takes the output's lock for the run: a lock file beside it (".NAME.lock" in its folder)
    // held with flock, so a second run into the same output is refused instead of mixing with
    // this one. Holding it, every temporary of ours for that output (a file's own, a folder's
    // frames') is left over from a run that was killed, and is removed. False with the reason
    // when another run holds it. Released, the lock file removed, when this object goes.
    bool Lock(const std::string& finalPath, bool isFolder, std::string* error);
    // Locks a file output, adds it and creates its temporary (*temporary) now, so that a name
    // that cannot be written fails before any rendering; false with the reason.
    bool Reserve(const std::string& finalPath, std::string* temporary, std::string* error);
    // Makes the folder unless it exists; false when it cannot be made or is not a folder.
    bool PrepareFolder(const std::string& path, std::string* error);
    // Removes frame_NNNN.png files above the given count from a folder, so it holds one run.
    void KeepFramesUpTo(const std::string& folder, int frames) { KeepFrames(folder, 1, frames); }
    // The same for a run that rendered frames first to last (a slice).
    void KeepFrames(const std::string& folder, int first, int last);
    bool CommitAll(std::string* error);
    void RemoveAll();

  private:
    struct Entry {
        std::string temporary;
        std::string final;
    };
    struct HeldLock {
        std::string path;
        int fd;
    };
    std::vector<HeldLock> locks_;
    std::vector<Entry> files_;
    std::vector<std::string> createdFolders_;
    std::vector<std::string> trimFolders_;
    int keepFirst_ = 1;
    int keepLast_ = 0;
    bool committed_ = false;
};

// frame_0001.png and so on.
std::string FrameFileName(int frame);
// True for a name FrameFileName makes (or could make).
bool IsFrameFileName(const std::string& name);

}  // namespace ebs
