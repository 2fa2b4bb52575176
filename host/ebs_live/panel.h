// The control panel, drawn with Dear ImGui: one control per parameter the plug-in reports
// (options as a combo of their element names, switches as checkboxes, sliders over their range
// with the plug-in's own display text, texts as fields), the plug-in's preview image, the
// transport, the timings, the host-contract warnings and the plug-in's log. The panel changes
// nothing itself: it answers what the user asked for, and the frame loop applies it between
// frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/parameters.h"

namespace ebs {

// A finding of the host-contract check, with the frame it came from (0: outside a frame).
struct ContractWarning {
    int frame = 0;
    std::string when;  // "frame", "instantiation", "de-instantiation"
    std::string rule;
};

// What the panel shows; the frame loop fills it each frame.
struct PanelState {
    bool running = false;  // a plug-in instance is making frames
    std::string pluginName;
    std::string pluginPath;
    std::string input;
    std::string gl;
    const std::vector<ParameterInfo>* table = nullptr;
    const std::vector<ParameterSetting>* values = nullptr;
    std::vector<std::string> displays;  // code 7 per parameter
    uint32_t thumbnail = 0;             // GL texture of the preview image; 0 when none
    uint32_t thumbnailWidth = 0;
    uint32_t thumbnailHeight = 0;
    int frame = 0;
    double fps = 0.0;
    double effectSpeed = 1.0;                  // effect seconds per second while running
    const float* frameMilliseconds = nullptr;  // the last frames' times, oldest first
    int frameSamples = 0;
    double cpuMilliseconds = 0.0;
    double gpuMilliseconds = 0.0;
    bool gpuTimed = false;
    bool paused = false;
    bool recording = false;
    std::string recordingPath;
    bool fullscreen = false;
    int reloads = 0;
    std::string error;   // a failed reload or input, in red
    std::string status;  // the last action's result
    const std::vector<ContractWarning>* warnings = nullptr;
    int warningCount = 0;
    const std::vector<std::string>* log = nullptr;
    std::string paramsPath;
    std::string presetDir;                              // empty: no --preset-dir
    const std::vector<std::string>* presets = nullptr;  // its files, by name
    std::string osc;                                    // where remote control listens; empty: off
    const std::vector<std::string>* oscLog = nullptr;   // what it ignored
    std::string midi;  // the MIDI ports, the last message and what it drove; empty: off
};

// Keys 1 to 9 load the first nine presets.
constexpr size_t kPresetKeys = 9;

// What the user asked for this frame.
struct PanelActions {
    std::vector<ParameterSetting> changes;  // sent with code 8 before the next frame
    bool togglePause = false;
    bool step = false;
    bool savePng = false;
    bool toggleRecording = false;
    bool toggleFullscreen = false;
    bool saveValues = false;
    std::string loadPreset;  // a file name in the preset folder
    std::string learn;       // a control the next MIDI message binds
    std::string unlearn;     // a control whose MIDI binding goes
};

// A control's name and the centre of its clickable part, in window pixels.
struct ControlPosition {
    std::string name;
    float x = 0.0f;
    float y = 0.0f;
};

class Panel {
  public:
    // The colours and sizes of the panel; call once after ImGui is made. fontPath may be empty.
    static void Style(const std::string& fontPath, float pixels);

    // Draws the panel at the right edge of a window of the given size, width wide.
    PanelActions Draw(const PanelState& state, float x, float width, float height);
    // "PAUSED" and "REC" badges in the top-left corner of the picture; with no plug-in running,
    // the last good frame dimmed and the error over it.
    static void DrawPictureMarks(const PanelState& state, float x, float y, float width,
                                 float height);
    const std::vector<ControlPosition>& Positions() const { return positions_; }

  private:
    // The panel's sections, top to bottom.
    static void DrawIdentity(const PanelState& state, float height);
    void DrawTransport(const PanelState& state, PanelActions* actions);
    void DrawParameters(const PanelState& state, PanelActions* actions);
    static void DrawSpeed(const PanelState& state);
    static void DrawContract(const PanelState& state);
    void DrawRemoteAndLog(const PanelState& state, PanelActions* actions);
    void DrawPresets(const PanelState& state, PanelActions* actions);
    void Remember(const std::string& name, bool square = false);

    std::vector<std::string> texts_;  // the text fields' contents while the user types
    std::vector<bool> editing_;       // the field had the keyboard last frame
    std::vector<ControlPosition> positions_;
    std::string selectedPreset_;
};

}  // namespace ebs
