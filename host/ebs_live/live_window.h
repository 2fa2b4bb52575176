// ebs-live's window: GLFW's window with its OpenGL 4.1 core context, Dear ImGui on it, the
// output frame drawn as large as fits beside the panel, and the keys the user pressed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ffgl_host/gl_resources.h"

struct GLFWwindow;

namespace ebs {

class LiveWindow {
  public:
    LiveWindow() = default;
    ~LiveWindow();  // Close()
    LiveWindow(const LiveWindow&) = delete;
    LiveWindow& operator=(const LiveWindow&) = delete;

    // width 0: the frame's size plus the panel, fitted to the screen. keepLoaded: libraries
    // outside this folder prefix stay loaded to the end (see the .cpp). monitor: the one full
    // screen goes to, from 1 (the main one); 0: the main one. False with a message on stderr;
    // MonitorRefused() then tells a monitor past the last from a display that failed.
    bool Open(uint32_t width, uint32_t height, uint32_t frameWidth, uint32_t frameHeight,
              bool vsync, const std::string& keepLoaded, int monitor);
    bool MonitorRefused() const { return monitorRefused_; }
    // What to do before the process ends when the connection to the X server is lost, or an X
    // error says the window is gone (it then ends with status 1): nothing can be drawn any
    // more, and Xlib does not come back. Other X errors are told on stderr and let pass.
    static void OnDisplayLost(std::function<void()> lost);
    void Close();
    bool IsOpen() const { return window_ != nullptr; }

    // Events: idle, waits for one (or a quarter second), else takes only what came in.
    void PollEvents(bool idle);
    bool ShouldClose() const;
    void RequestClose();
    // True when input or a resize came since the last call.
    bool TakeTouched();
    // Keys pressed since the last call (GLFW key codes), not counting typing into a text field.
    std::vector<int> TakeKeys();

    void SetTitle(const std::string& title);  // only when it changed
    void ToggleFullscreen();
    bool Fullscreen() const { return fullscreen_; }

    // Sizes this frame, in window coordinates and framebuffer pixels.
    struct Layout {
        int framebufferWidth = 0;
        int framebufferHeight = 0;
        int width = 0;
        int height = 0;
        float scale = 1.0f;       // framebuffer pixels per window unit
        float panelWidth = 0.0f;  // window units
    };
    Layout Measure() const;
    // Clears the window and draws target's picture into the part the panel leaves, then starts
    // ImGui's frame.
    void BeginFrame(const Layout& layout, bool panelShown, const ffhost::RenderTarget& target);
    // ImGui's frame, then the swap.
    void EndFrame();
    // Where BeginFrame put the picture's top-left corner, in window units.
    float PictureLeft() const { return pictureLeft_; }
    float PictureTop() const { return pictureTop_; }
    float PictureWidth() const { return pictureWidth_; }
    float PictureHeight() const { return pictureHeight_; }

    const std::string& Description() const { return description_; }  // renderer and GL version

  private:
    void OnKey(int key, int action, int mods);
    static void Touched(GLFWwindow* window);

    GLFWwindow* window_ = nullptr;
    bool glfw_ = false;
    bool imgui_ = false;
    bool vsync_ = true;
    bool fullscreen_ = false;
    int monitor_ = 0;
    bool monitorRefused_ = false;
    int windowedPlacement_[4] = {0, 0, 0, 0};
    std::vector<int> keys_;
    bool touched_ = true;
    float pictureLeft_ = 0.0f;
    float pictureTop_ = 0.0f;
    float pictureWidth_ = 0.0f;
    float pictureHeight_ = 0.0f;
    std::string description_;
    std::string title_;
};

}  // namespace ebs
