// ebs-live's window and frame loop: the plug-in loaded through our host library and driven as a
// VJ host drives it, one frame per display refresh, with the panel's changes sent between
// frames and the host contract checked on every call.
#pragma once

#include <sys/stat.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ffgl_host/ffgl_host.h"
#include "app/frame_source.h"
#include "live_options.h"
#include "panel.h"
#include "plugin_copies.h"
#include "app/parameter_file.h"
#include "app/parameters.h"
#include "streamed_texture.h"
#include "timing.h"
#include "app/video.h"

struct GLFWwindow;

namespace ebs {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

class LiveApp {
  public:
    explicit LiveApp(const LiveOptions& options);
    ~LiveApp();
    LiveApp(const LiveApp&) = delete;
    LiveApp& operator=(const LiveApp&) = delete;

    int Run();

    // Key presses from GLFW, queued for the frame loop.
    void OnKey(int key, int action, int mods);

  private:
    // Before any window.
    bool LoadPlugin(std::string* error);
    bool ReadStartSettings();
    // The window and the GL objects.
    bool OpenWindow();
    bool SetUpGL();
    void TearDown();
    bool Instantiate(std::string* error);
    void Deinstantiate();
    void MakeThumbnail();

    void Loop();
    void ProcessFrame();
    void ApplyChanges(const std::vector<ParameterSetting>& changes);
    void ReadValues();
    void HandleActions(const PanelActions& actions);
    void Present(int framebufferWidth, int framebufferHeight, bool panelShown, float panelWidth);
    void WriteUiMap();

    void SavePng();
    void ToggleRecording();
    void StopRecording();
    void SaveValues();
    void ToggleFullscreen();

    void WatchPlugin();
    void Reload();
    void Note(const std::vector<std::string>& violations, const std::string& when, int frame);
    void Status(const std::string& text);
    std::string OutPath(const std::string& name) const;

    const LiveOptions& options_;
    std::string pluginPath_;             // the file the user named, watched for rebuilds
    PluginCopies copies_;                // the plug-in is loaded from private copies
    std::vector<std::string> settings_;  // start values, "Name=Value"
    FrameSource source_;

    GLFWwindow* window_ = nullptr;
    bool imgui_ = false;
    std::string glDescription_;
    ffhost::PluginLibrary plugin_;
    std::string pluginName_;
    std::vector<ParameterInfo> table_;
    std::vector<ParameterSetting> values_;
    std::vector<ParameterInfo> carriedTable_;  // what a reload carries over
    std::vector<ParameterSetting> carriedValues_;
    std::unique_ptr<ffhost::Instance> instance_;
    StreamedTexture input_;
    ffhost::RenderTarget target_;
    GpuTimer gpuTimer_;
    uint32_t thumbnail_ = 0;
    uint32_t thumbnailWidth_ = 0;
    uint32_t thumbnailHeight_ = 0;
    std::vector<uint8_t> frameIn_;
    std::vector<uint8_t> pixels_;

    Panel panel_;
    std::vector<ParameterSetting> pending_;
    std::vector<int> keys_;
    int frame_ = 0;  // frames the current instance has processed
    bool paused_ = false;
    bool step_ = false;
    bool panelShown_ = true;
    bool fullscreen_ = false;
    int windowedPlacement_[4] = {0, 0, 0, 0};
    std::string uiMap_;  // as last written
    int uiFrames_ = 0;

    RollingMean frameSeconds_;
    static constexpr int kHistory = 120;  // frame times in the panel's plot
    std::array<float, kHistory> frameHistory_{};
    int historyNext_ = 0;
    int historyCount_ = 0;
    std::vector<float> plotted_;
    int presented_ = 0;  // window frames shown
    int processed_ = 0;  // frames the plug-in processed, over every instance
    double totalCpuMilliseconds_ = 0.0;
    float pictureLeft_ = 0.0f;  // where Present put the picture, framebuffer pixels from the top
    float pictureTop_ = 0.0f;
    RollingMean cpuMilliseconds_;
    double lastPresent_ = 0.0;

    VideoWriter writer_;
    bool recording_ = false;
    std::string recordingPath_;
    std::string recordingTemporary_;

    std::vector<ContractWarning> warnings_;
    int warningCount_ = 0;
    std::vector<std::string> reported_;  // rules already printed on stderr
    std::string error_;
    std::string status_;
    int reloads_ = 0;

    struct stat watched_ {};
    bool changeSeen_ = false;
    double nextWatch_ = 0.0;
};

}  // namespace ebs
