#include "renderer.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "app/effect_steps.h"
#include "app/values.h"
#include "ffgl_host/ffgl_host.h"

namespace zf {
namespace {

// Instances of the plug-in standing at different times: enough for the frames a client that
// renders on several threads asks a little out of order.
constexpr size_t kCursors = 4;
// How far ahead of a cursor a frame may be and still be stepped to from it; further, or behind
// every cursor, and a cursor starts afresh.
constexpr long kNearSteps = static_cast<long>(ebs::kEffectFps);
constexpr size_t kBytesPerPixel = 4;
// Times are taken from 0 to a day: a client's odd time (negative, NaN, far off) is neither
// undefined nor hours of re-stepping.
constexpr double kLatestSeconds = 24.0 * 60.0 * 60.0;
// What the thread is called in top and /proc (at most 15 characters).
constexpr const char* kThreadName = "zanebs_alert gl";

struct Cursor {
    std::unique_ptr<ffhost::Instance> instance;
    long done = 0;            // steps taken since instantiation
    uint64_t generation = 0;  // of the values it holds
    bool hasValues = false;
    uint64_t lastUse = 0;
};

// Everything that needs the context current, made and destroyed on the GL thread.
struct GLSide {
    ffhost::InputTexture input;
    ffhost::RenderTarget target;
    ffhost::InputTexture stepInput;
    ffhost::RenderTarget stepTarget;
    std::array<Cursor, kCursors> cursors;
    uint64_t uses = 0;
    // The last frame drawn, given again for the same time, values and input.
    bool cached = false;
    double cachedSeconds = 0.0;
    uint64_t cachedGeneration = 0;
    std::vector<uint8_t> cachedInput;
    std::vector<uint8_t> cachedOutput;
};

class Stepper {
  public:
    Stepper(const ffhost::PluginLibrary& plugin, const std::vector<FilterParameter>& parameters,
            std::mutex& pluginMutex, uint32_t width, uint32_t height)
        : plugin_(plugin),
          parameters_(parameters),
          pluginMutex_(pluginMutex),
          width_(width),
          height_(height) {
        for (const FilterParameter& parameter : parameters_) {
            if (parameter.info.name == ebs::kStepHeldParameter) held_ = &parameter;
        }
    }

    bool Restart(Cursor* cursor, std::string* error) {
        std::lock_guard<std::mutex> lock(pluginMutex_);
        if (cursor->instance == nullptr) {
            cursor->instance = std::make_unique<ffhost::Instance>(plugin_);
            cursor->instance->SetChecks(false);
        } else if (cursor->instance->IsLive()) {
            cursor->instance->Deinstantiate();
        }
        cursor->done = 0;
        cursor->hasValues = false;
        if (cursor->instance->Instantiate(width_, height_).answer.Failed()) {
            *error = "the plug-in refused to instantiate at " + ebs::SizeText(width_, height_);
            return false;
        }
        return true;
    }

    void Release(Cursor* cursor) {
        std::lock_guard<std::mutex> lock(pluginMutex_);
        if (cursor->instance != nullptr && cursor->instance->IsLive())
            cursor->instance->Deinstantiate();
    }

    void Apply(Cursor* cursor, const Frame& frame) {
        if (cursor->hasValues && cursor->generation == frame.generation) return;
        std::lock_guard<std::mutex> lock(pluginMutex_);
        for (size_t i = 0; i < parameters_.size(); ++i)
            Send(cursor, parameters_[i], (*frame.values)[i]);
        cursor->generation = frame.generation;
        cursor->hasValues = true;
    }

    // Steps the cursor to `steps`, the last step drawing the frame into side->target.
    bool StepTo(Cursor* cursor, long steps, const Frame& frame, GLSide* side, std::string* error) {
        Apply(cursor, frame);
        if (cursor->done + 1 < steps) {
            if (held_ != nullptr) SendNumber(cursor, *held_, 0.0f);
            while (cursor->done + 1 < steps) {
                if (!Process(cursor, side->stepInput, side->stepTarget, error)) return false;
            }
            if (held_ != nullptr) SendNumber(cursor, *held_, (*frame.values)[Index(*held_)].plugin);
        }
        side->input.Upload(frame.input);
        return Process(cursor, side->input, side->target, error);
    }

  private:
    size_t Index(const FilterParameter& parameter) const {
        return static_cast<size_t>(&parameter - parameters_.data());
    }

    void Send(Cursor* cursor, const FilterParameter& parameter, const Value& value) const {
        const ffgl::FFInstanceID handle = cursor->instance->Handle();
        if (parameter.kind == Kind::kText) {
            plugin_.SetParameterText(handle, parameter.info.index, value.text.c_str());
        } else {
            plugin_.SetParameterFloat(handle, parameter.info.index, value.plugin);
        }
    }

    void SendNumber(Cursor* cursor, const FilterParameter& parameter, float number) {
        std::lock_guard<std::mutex> lock(pluginMutex_);
        plugin_.SetParameterFloat(cursor->instance->Handle(), parameter.info.index, number);
    }

    bool Process(Cursor* cursor, const ffhost::InputTexture& input,
                 const ffhost::RenderTarget& target, std::string* error) {
        std::lock_guard<std::mutex> lock(pluginMutex_);
        if (cursor->instance->ProcessFrame(input, target).answer.Failed()) {
            *error = "the plug-in failed to process a frame";
            return false;
        }
        ++cursor->done;
        return true;
    }

    const ffhost::PluginLibrary& plugin_;
    const std::vector<FilterParameter>& parameters_;
    std::mutex& pluginMutex_;
    const uint32_t width_;
    const uint32_t height_;
    const FilterParameter* held_ = nullptr;
};

// The cursor to draw `steps` with: of those behind it within reach, the one furthest behind, so
// the others stay where a frame a little earlier can still be drawn from them. Null when none is.
Cursor* Nearest(std::array<Cursor, kCursors>* cursors, long steps) {
    Cursor* best = nullptr;
    for (Cursor& cursor : *cursors) {
        const bool usable = cursor.instance != nullptr && cursor.instance->IsLive() &&
                            cursor.done < steps && steps - cursor.done <= kNearSteps;
        if (usable && (best == nullptr || cursor.done < best->done)) best = &cursor;
    }
    return best;
}

// The cursor to start afresh: one never used, else the one used longest ago.
Cursor* Spare(std::array<Cursor, kCursors>* cursors) {
    return &*std::min_element(
        cursors->begin(), cursors->end(),
        [](const Cursor& a, const Cursor& b) { return a.lastUse < b.lastUse; });
}

}  // namespace

Renderer::Renderer(const ffhost::PluginLibrary& plugin,
                   const std::vector<FilterParameter>& parameters, std::mutex& pluginMutex,
                   uint32_t width, uint32_t height)
    : plugin_(plugin),
      parameters_(parameters),
      pluginMutex_(pluginMutex),
      width_(width),
      height_(height) {}

Renderer::~Renderer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

bool Renderer::Render(const Frame& frame, std::string* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread(&Renderer::Work, this);
    job_ = &frame;
    done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    if (!ok_) *error = error_;
    return ok_;
}

void Renderer::Work() {
    ffhost::GLContext context;
    const bool haveGL = context.Create();
    // Named once the driver has started its own threads, which would take the name along.
    pthread_setname_np(pthread_self(), kThreadName);
    std::string setupError = haveGL ? "" : "no usable OpenGL 4.1: " + context.Error();
    auto side = std::make_unique<GLSide>();
    const size_t frameBytes = size_t{width_} * height_ * kBytesPerPixel;
    if (haveGL &&
        (!side->input.Create(width_, height_, ebs::RoundUp(width_, ebs::kTextureAlignment),
                             ebs::RoundUp(height_, ebs::kTextureAlignment)) ||
         !side->target.Create(width_, height_) ||
         !side->stepInput.Create(ebs::kStepSide, ebs::kStepSide) ||
         !side->stepTarget.Create(ebs::kStepSide, ebs::kStepSide))) {
        setupError =
            "cannot make " + ebs::SizeText(width_, height_) + " textures in the GL context";
    }
    side->cachedInput.resize(frameBytes);
    side->cachedOutput.resize(frameBytes);
    Stepper stepper(plugin_, parameters_, pluginMutex_, width_, height_);

    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || job_ != nullptr; });
        if (stopping_) break;
        const Frame& frame = *job_;
        lock.unlock();
        std::string error = setupError;
        bool ok = error.empty();
        const double seconds = frame.seconds >= 0.0 ? std::min(frame.seconds, kLatestSeconds) : 0.0;
        const long steps = ebs::EffectStepsAt(seconds);
        if (ok && side->cached && side->cachedSeconds == frame.seconds &&
            side->cachedGeneration == frame.generation &&
            std::memcmp(side->cachedInput.data(), frame.input, frameBytes) == 0) {
            std::memcpy(frame.output, side->cachedOutput.data(), frameBytes);
        } else if (ok) {
            Cursor* cursor = Nearest(&side->cursors, steps);
            if (cursor == nullptr) {
                cursor = Spare(&side->cursors);
                ok = stepper.Restart(cursor, &error);
            }
            cursor->lastUse = ++side->uses;
            ok = ok && stepper.StepTo(cursor, steps, frame, side.get(), &error);
            side->cached = ok;
            if (ok) {
                side->target.ReadPixels(&side->cachedOutput);
                std::memcpy(frame.output, side->cachedOutput.data(), frameBytes);
                std::memcpy(side->cachedInput.data(), frame.input, frameBytes);
                side->cachedSeconds = frame.seconds;
                side->cachedGeneration = frame.generation;
            }
        }
        lock.lock();
        ok_ = ok;
        error_ = error;
        job_ = nullptr;
        done_ = true;
        changed_.notify_all();
    }
    lock.unlock();
    for (Cursor& cursor : side->cursors)
        stepper.Release(&cursor);
    side.reset();
}

}  // namespace zf
