// ebs-live's frame loop: the plug-in session driven as a VJ host drives it, one frame per
// display refresh, in the window with its panel, the panel's changes sent between frames.
#pragma once

#include <string>
#include <vector>

#include "media/frame_source.h"
#include "media/video.h"
#include "effect_clock.h"
#include "ffgl_host/ffgl_host.h"
#include "live_options.h"
#include "live_recorder.h"
#include "live_window.h"
#include "midi_control.h"
#include "osc_control.h"
#include "panel.h"
#include "plugin_session.h"
#include "streamed_texture.h"
#include "timing.h"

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

  private:
    bool ReadStartSettings();
    bool KeepsWhatItReads() const;
    bool SetUpGL();
    void TearDown();

    void Loop();
    int StepsDue();
    void Draw();
    void HandleKeys(const std::vector<int>& keys);
    void TakeRemote();
    void TakeMidi();
    MidiContext MidiState() const;
    void ProcessFrame();
    PanelState FillPanel();
    void HandleActions(const PanelActions& actions);
    void ApplyPending();
    void WriteUiMap();

    void SavePng();
    void SetPaused(bool paused);
    std::string Title() const;
    void ToggleRecording();
    void WriteRecording();
    std::string StopRecording();
    void ReportTakes();
    std::string Summary() const;
    void DisplayLost();
    void SaveValues();
    void ScanPresets();
    // By value: the name may be one of presets_, which the load scans again.
    void LoadPreset(std::string name);
    void LogOsc(const std::vector<std::string>& lines);
    void Reload();
    void Status(const std::string& text);  // the status line and stdout
    void Done(const std::string& text);    // an action that succeeded: errors go
    void Error(const std::string& text);
    std::string OutPath(const std::string& name) const;
    std::string ParamsPath() const;

    const LiveOptions& options_;
    PluginSession session_;
    LiveWindow window_;
    FrameStats stats_;
    EffectClock effectClock_;
    RecordingClock recordingClock_;
    std::vector<std::string> settings_;  // start values, "Name=Value"
    FrameSource source_;

    StreamedTexture input_;
    ffhost::RenderTarget target_;
    std::vector<uint8_t> frameIn_;
    std::vector<uint8_t> pixels_;

    Panel panel_;
    OscControl osc_;
    MidiControl midi_;
    std::vector<std::string> oscLog_;   // what remote control ignored, the latest last
    std::vector<std::string> presets_;  // the preset folder's files, by name
    double presetsScanned_ = 0.0;
    std::vector<ParameterSetting> pending_;
    bool paused_ = false;
    bool step_ = false;
    int settleFrames_ = 0;  // frames still to draw while paused
    bool panelShown_ = true;
    std::string uiMap_;  // as last written
    int uiFrames_ = 0;

    LiveRecorder recorder_;
    std::string recordingPath_;
    bool droppingSaid_ = false;  // the current take's first drop was reported
    int takeSteps_ = 0;          // the effect clock's when the take started
    double takeRunning_ = 0.0;
    double startSeconds_ = 0.0;
    double runSeconds_ = 0.0;

    std::string confirmedDrop_;        // the file and the values a second save may drop
    std::string pluginError_;          // a failed reload, until a good one
    std::vector<std::string> errors_;  // failed actions, until one succeeds
    std::string status_;
    int reloads_ = 0;
};

}  // namespace ebs
