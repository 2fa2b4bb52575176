// ZAN EBS Alert: one object per host instance (plus the kit's prototype). It holds the thirteen
// parameters, the clock, the GL resources and the overlay vertex batch; its methods are defined
// beside the subsystem each belongs to (plugin/, animation/, render/processing/,
// render/overlay/).
#pragma once

#include <cstdint>
#include <string>

#include "animation/alert_style.h"
#include "animation/clock.h"
#include "kit/ffgl_plugin.h"
#include "kit/gl.h"
#include "kit/screen_quad.h"
#include "kit/shader_program.h"

// Parameter indices, in the order the host sees them.
enum ParamIndex : uint32_t {
    kParamAlertStyle = 0,
    kParamGlitchAmount = 1,
    kParamFlashSpeed = 2,
    kParamSpeed = 3,
    kParamIntensity = 4,
    kParamShowBanner = 5,
    kParamShowTicker = 6,
    kParamShowSeal = 7,
    kParamShowLabels = 8,
    kParamShowBorder = 9,
    kParamHueShift = 10,
    kParamAlertText = 11,
    kParamTickerText = 12,
    kParamCount = 13,
};

constexpr int32_t kBatchCapacity = 16384;        // vertices; the size of overlayVbo
constexpr int32_t kBatchFlushLimit = 16380;      // a whole number of rectangles
constexpr GLsizeiptr kOverlayVboBytes = 131072;  // kBatchCapacity x two floats
constexpr int32_t kMaxCircleSegments = 64;
// Past this "Intensity" the picture is saturated anyway, and stacked blends of weights this
// large would overflow a float target into infinities and NaN.
constexpr float kIntensityBound = 10.0f;

class ZanEBS : public CFFGLPlugin {
  public:
    ZanEBS();
    ~ZanEBS() override;

    // GL lifecycle (render/processing/gl_resources.cpp).
    FFResult InitGL(const ffgl::FFGLViewportStruct* viewport) override;
    FFResult ReleaseGL() override;

    // Parameter accessors (plugin/zan_ebs.cpp).
    FFResult SetParamFloat(uint32_t index, float value) override;
    FFResult SetParamText(uint32_t index, const char* text) override;
    float GetParamFloat(uint32_t index) override;
    const char* GetParamText(uint32_t index) override;

    // The frame (render/processing/processing_pass.cpp).
    FFResult RenderFrame(const ffgl::ProcessOpenGLStruct* frame) override;

    // Steps the clock once with the current "Speed" (animation/).
    ClockStep AdvanceClocks();
    const ClockState& Clock() const { return clock; }

    // The alert colour of this frame: the selected row's colour turned by "Hue Shift".
    void AlertColor(const AlertStyle& style, float rgb[3]) const;

    // "Intensity" as both passes weigh their stages and alphas by it: the stored value, except
    // that NaN reads as 0 and magnitudes beyond kIntensityBound as that bound.
    float FrameIntensity() const;

  private:
    void RenderProcessingPass(const ffgl::FFGLTextureStruct& texture, GLuint hostFbo,
                              const AlertStyle& style, const ClockStep& step);

    // Overlay pass (render/overlay/).
    void RenderOverlayPass(float effectTime);
    void DrawRect(float x, float y, float width, float height);
    void DrawLine(float x0, float y0, float x1, float y1);
    void DrawCircle(float cx, float cy, float radius, int32_t segments);
    void BeginBatch();
    void FlushBatch();
    void UploadAndDraw(const float* vertices, int32_t vertexCount, GLenum mode);
    void DrawGlyph(unsigned char code, float x, float y, float size);
    void DrawText(const char* text, float x, float y, float size);
    void DrawTextCentered(const char* text, float cx, float y, float size);
    void DrawHeadline();
    void DrawTicker();
    void DrawSeal(float cx, float cy, float radius, float time);
    void DrawBorder(float inset);
    void SetColor(float r, float g, float b, float a);
    void DrawBanner(const float color[3], float effectTime);
    void DrawCaptions(const float color[3]);
    void DrawScrollingText(const char* text, size_t length, float firstX, float advance,
                           float baseline, float size);

    // GL resources, valid from InitGL to ReleaseGL; 0 means none.
    ShaderProgram processingShader;
    ShaderProgram overlayShader;
    ScreenQuad screenQuad;
    GLuint overlayVao = 0;
    GLuint overlayVbo = 0;

    // Parameters; the initial values are the defaults the host sees.
    float alertStyle = 1.0f;
    float glitchAmount = 0.0f;
    float flashSpeed = 0.2f;
    float speed = 0.3f;
    float intensity = 0.7f;
    float showBanner = 1.0f;
    float showTicker = 1.0f;
    float showSeal = 1.0f;
    float showLabels = 1.0f;
    float showBorder = 1.0f;
    float hueShift = 0.0f;
    std::string alertText;
    std::string tickerText;

    ClockState clock;

    // Overlay vertex batch: rectangles collected while batching is on.
    GLint colorLocation = -1;  // "Color" of the overlay program, looked up each pass
    int32_t batchVertexCount = 0;
    bool batching = false;
    float vertexBatch[kBatchCapacity * 2];
};

// Makes one ZanEBS into *slot without letting an exception out.
FFResult CreateZanEBS(CFFGLPlugin** slot);
