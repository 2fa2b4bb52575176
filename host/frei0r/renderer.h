// The GL side of one filter instance: a thread of its own with its own headless context, so the
// client's threads and their GL contexts are never touched. The thread and the context are made
// by the first frame. Each frame is handed to the thread and waited for.
//
// The effect's clock only moves by drawing, 1/60 s a frame, so a frame at a time is drawn by
// stepping an instance of the plug-in to it: a few instances ("cursors") stand at different
// times, and a frame is drawn with one behind it, within a second. A jump back past all of them
// or far ahead starts one afresh and re-steps it from the start with the current parameters, so
// the frame at a time is the same however it was reached. Every step but the one that draws the
// frame is taken at 1 x 1 with "Intensity" held at 0, as ebs-render steps a slice.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ffgl_host/plugin_library.h"
#include "filter_parameters.h"

namespace zf {

// What a frame is drawn from. The values stay put until the frame is done.
struct Frame {
    double seconds = 0.0;
    const uint8_t* input = nullptr;  // RGBA, width x height, top row first
    uint8_t* output = nullptr;
    const std::vector<Value>* values = nullptr;
    uint64_t generation = 0;  // changes whenever a value does
};

class Renderer {
  public:
    // plugMain calls are made one at a time across the process under pluginMutex.
    Renderer(const ffhost::PluginLibrary& plugin, const std::vector<FilterParameter>& parameters,
             std::mutex& pluginMutex, uint32_t width, uint32_t height);
    ~Renderer();  // ends the thread, which releases its instances and context
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Draws one frame on the GL thread; false with the reason when there is no usable GL or the
    // plug-in fails. One caller at a time.
    bool Render(const Frame& frame, std::string* error);

  private:
    void Work();

    const ffhost::PluginLibrary& plugin_;
    const std::vector<FilterParameter>& parameters_;
    std::mutex& pluginMutex_;
    const uint32_t width_;
    const uint32_t height_;

    std::mutex mutex_;
    std::condition_variable changed_;
    const Frame* job_ = nullptr;
    bool done_ = false;
    bool ok_ = false;
    bool stopping_ = false;
    std::string error_;
    std::thread thread_;
};

}  // namespace zf
