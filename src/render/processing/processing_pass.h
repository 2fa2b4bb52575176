// The processing pass: the full-frame program over the host's input, drawn with the screen quad.
// It owns both, and looks the program's uniforms up once, when it is built.
#pragma once

#include "kit/gl.h"
#include "kit/screen_quad.h"
#include "kit/shader_program.h"
#include "render/frame_inputs.h"

class ProcessingPass {
  public:
    // False when the program does not compile or link.
    bool BuildProgram();
    // False when the quad's names could not be made.
    bool CreateQuad();
    // Deletes what was made; safe to call twice.
    void Release();

    // Binds the host's framebuffer (left bound for the overlay and the host), draws the input
    // texture through the program and undoes its other bindings.
    void Draw(GLuint hostFramebuffer, GLuint inputTexture, const ProcessingInputs& inputs) const;

    GLuint Program() const { return program.GetGLID(); }

  private:
    // The uniforms in the order they are set.
    enum Uniform {
        kInputTexture,
        kMaxUV,
        kTime,
        kAlertLevel,
        kShowColorBars,
        kColorBarStyle,
        kStaticAmount,
        kStaticBurst,
        kFlashPhase,
        kAlertFlashRate,
        kBlendWithInput,
        kGlitchAmount,
        kWarnStripes,
        kAlertColor,
        kUniformCount
    };

    ShaderProgram program;
    ScreenQuad quad;
    GLint locations[kUniformCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};
