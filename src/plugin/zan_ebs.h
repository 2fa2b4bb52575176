// ZAN EBS Alert: one object per host instance (plus the kit's prototype). It holds the
// parameters (plugin/parameter_layout.h), the clock, the two passes and the overlay's draw list.
// Each frame it turns its parameters and clock into the plain inputs of the passes
// (plugin/zan_ebs_frame.cpp); the passes themselves (render/) know nothing of this class.
#pragma once

#include <cstdint>
#include <string>

#include "animation/alert_style.h"
#include "animation/clock.h"
#include "kit/ffgl_plugin.h"
#include "plugin/parameter_layout.h"
#include "render/frame_inputs.h"
#include "render/overlay/draw_list.h"
#include "render/overlay/overlay_submitter.h"
#include "render/processing/processing_pass.h"

// Past this "Intensity" the picture is saturated anyway, and stacked blends of weights this
// large would overflow a float target into infinities and NaN.
constexpr float kIntensityBound = 10.0f;

class ZanEBS : public CFFGLPlugin {
  public:
    ZanEBS();
    ~ZanEBS() override;

    // GL lifecycle (plugin/zan_ebs_frame.cpp).
    FFResult InitGL(const ffgl::FFGLViewportStruct* viewport) override;
    FFResult ReleaseGL() override;

    // Parameter accessors (plugin/zan_ebs.cpp).
    FFResult SetParamFloat(uint32_t index, float value) override;
    FFResult SetParamText(uint32_t index, const char* text) override;
    float GetParamFloat(uint32_t index) override;
    const char* GetParamText(uint32_t index) override;

    // The frame (plugin/zan_ebs_frame.cpp).
    FFResult RenderFrame(const ffgl::ProcessOpenGLStruct* frame) override;

    // Steps the clock once with the current "Speed" (animation/).
    ClockStep AdvanceClocks();
    const ClockState& Clock() const { return clock; }

    // The alert colour of this frame: the selected row's colour turned by "Hue Shift".
    void AlertColor(const AlertStyle& style, float rgb[3]) const;

    // "Intensity" as both passes weigh their stages and alphas by it: the stored value, except
    // that NaN reads as 0 and magnitudes beyond kIntensityBound as that bound.
    float FrameIntensity() const;

    // The plain values of this frame's two passes; `viewport` is the one the frame is drawn in.
    ProcessingInputs ProcessingInputsFor(const ffgl::FFGLTextureStruct& texture,
                                         const AlertStyle& style, const ClockStep& step,
                                         const PixelRect& viewport) const;
    OverlayInputs OverlayInputsFor(const AlertStyle& style, const ClockStep& step) const;

  private:
    // GL resources, valid from InitGL to ReleaseGL.
    ProcessingPass processing;
    OverlaySubmitter overlay;

    // The parameters; the initial values are the defaults the host sees.
    ParamValues params = DefaultParamValues();

    ClockState clock;

    // The overlay of the current frame, reserved at InitGL for the largest frame.
    DrawList overlayList;
    bool overlayOverflowReported = false;
    bool wideLinesAsTriangles = false;  // the context cannot draw the overlay's wide lines
};

// Makes one ZanEBS into *slot without letting an exception out.
FFResult CreateZanEBS(CFFGLPlugin** slot);
