// The base class of an effect: the override points the kit calls, in the order of its slots.
#pragma once

#include <string>

#include "kit/ffgl_records.h"
#include "kit/plugin_manager.h"

class CFFGLPlugin : public CFFGLPluginManager {
  public:
    explicit CFFGLPlugin(bool topLeftTextureOrientation = false)
        : topLeftOrientation(topLeftTextureOrientation) {}
    virtual ~CFFGLPlugin() = default;

    virtual FFResult InitGL(const ffgl::FFGLViewportStruct* viewport) = 0;
    virtual FFResult ReleaseGL() = 0;
    // The display text of a parameter: its value as "%f" (first 16 characters), or the text
    // itself for a text-valued parameter; null for an index that is not registered.
    virtual const char* GetParamDisplay(uint32_t index);
    virtual FFResult SetParamFloat(uint32_t index, float value) = 0;
    virtual FFResult SetParamText(uint32_t index, const char* text) = 0;
    virtual float GetParamFloat(uint32_t index) = 0;
    virtual const char* GetParamText(uint32_t index) = 0;
    virtual FFResult RenderFrame(const ffgl::ProcessOpenGLStruct* frame) = 0;

    // Kit defaults: stored and not read by the effect. The host's time is not even stored
    // (plugMain cannot tell how the host passed it).
    virtual FFResult SetBeatInfo(float bpm, float barPhase);
    virtual FFResult SetHostInfo(const char* name, const char* version);
    virtual FFResult SetSampleRate(uint32_t rate);
    virtual uint32_t GetInputStatus(uint32_t index);
    virtual const char* GetShortName() { return nullptr; }
    virtual FFResult Connect() { return ffgl::kSuccess; }
    virtual FFResult Disconnect() { return ffgl::kSuccess; }
    virtual FFResult Resize(const ffgl::FFGLViewportStruct* viewport);

    bool TopLeftTextureOrientation() const { return topLeftOrientation; }

  protected:
    // The viewport the instance was made for; InitGL copies it in on success. A record only: a
    // frame is drawn in the viewport in force, which a host may change without a resize.
    ffgl::FFGLViewportStruct currentViewport{0, 0, 0, 0};

  private:
    bool topLeftOrientation;
    float hostBpm = 0.0f;
    float hostBarPhase = 0.0f;
    std::string hostName;
    std::string hostVersion;
    uint32_t sampleRate = 0;
};
