// The plug-in as ebs-live runs it: loaded from a private copy through the safe load, its
// parameters read from its own answers, one instance at the input's size, reloaded when the
// file is rebuilt with the values carried over by name, and its log and host-contract findings
// kept for the panel. Needs the window's GL context current from Instantiate on.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/parameters.h"
#include "ffgl_host/ffgl_host.h"
#include "panel.h"
#include "plugin_copies.h"

namespace ebs {

class PluginSession {
  public:
    // path: the file the user named, watched for rebuilds. printLog: the plug-in's log lines go
    // to stderr too.
    PluginSession(const std::string& path, bool printLog);
    ~PluginSession();  // Close()
    PluginSession(const PluginSession&) = delete;
    PluginSession& operator=(const PluginSession&) = delete;

    // Loads the library and reads its parameters; false with the reason.
    bool Load(std::string* error);
    // Makes the instance (code 18) at width x height and reads the preview image.
    bool Instantiate(uint32_t width, uint32_t height, std::string* error);
    // The instance, then the library.
    void Close();

    // True once the file has changed and then stayed the same between two looks (a rebuild
    // that finished); looks at most every half second.
    bool RebuildFinished(double now);
    // Loads the file again and makes a new instance with the values of the last good one, by
    // name. After a failure nothing is loaded and the values wait for the next good build.
    bool Reload(uint32_t width, uint32_t height, std::string* error);

    bool IsRunning() const { return instance_ != nullptr; }
    // Code 17 into target, checked; the findings are noted as for frame Frame() + 1.
    ffhost::CheckedAnswer ProcessFrame(const ffhost::InputTexture& input,
                                       const ffhost::RenderTarget& target);
    // The setting with a number held to the parameter's range.
    ParameterSetting Clamped(const ParameterSetting& setting) const;
    // Code 8 for each change, clamped; false when the plug-in refused one (error says which).
    bool Apply(const std::vector<ParameterSetting>& changes, std::string* error);
    // Sends "Name=Value" settings; false with a message for one that does not fit.
    bool ApplyAssignments(const std::vector<std::string>& assignments, std::string* error);
    // Reads what the instance holds now (code 9) into Values().
    void ReadValues();
    // Code 7 for each parameter.
    std::vector<std::string> Displays() const;

    const std::string& Path() const { return path_; }
    const std::string& Name() const { return name_; }
    const std::vector<ParameterInfo>& Table() const { return table_; }
    const std::vector<ParameterSetting>& Values() const { return values_; }
    int Frame() const { return frame_; }  // frames the current instance has processed
    std::string CopyFolder() const { return copies_.Folder(); }
    // For an end that cannot close the library (the display went): the copies go now.
    void RemoveCopies() { copies_.RemoveAll(); }
    uint32_t Thumbnail() const { return thumbnail_; }
    uint32_t ThumbnailWidth() const { return thumbnailWidth_; }
    uint32_t ThumbnailHeight() const { return thumbnailHeight_; }
    const std::vector<ContractWarning>& Warnings() const { return warnings_; }
    int WarningCount() const { return warningCount_; }
    const std::vector<std::string>& Log() const { return log_; }

  private:
    void Deinstantiate();
    void MakeThumbnail();
    void DeleteThumbnail();
    void Note(const std::vector<std::string>& violations, const std::string& when, int frame);
    static void OnLogLine(const char* line);

    std::string path_;
    bool printLog_ = false;
    PluginCopies copies_;
    ffhost::PluginLibrary plugin_;
    std::string name_;
    std::vector<ParameterInfo> table_;
    std::vector<ParameterSetting> values_;
    std::vector<ParameterInfo> carriedTable_;  // what a reload carries over
    std::vector<ParameterSetting> carriedValues_;
    std::unique_ptr<ffhost::Instance> instance_;
    int frame_ = 0;
    uint32_t thumbnail_ = 0;
    uint32_t thumbnailWidth_ = 0;
    uint32_t thumbnailHeight_ = 0;

    std::vector<ContractWarning> warnings_;
    int warningCount_ = 0;
    std::vector<std::string> reported_;  // rules already printed on stderr
    std::vector<std::string> log_;

    struct stat watched_ {};
    bool changeSeen_ = false;
    double nextWatch_ = 0.0;

    // The plug-in's log callback carries no context: it writes to the session that set it.
    static PluginSession* logging_;
};

}  // namespace ebs
