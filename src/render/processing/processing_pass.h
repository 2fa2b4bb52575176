// The processing pass: the full-frame program over the host's input, drawn with the screen quad.
// It owns the quad and the programs made from the one shader text (processing_variants.h), and
// looks each program's uniforms up once, when it is built; a frame is drawn by the cheapest
// program whose conditions it meets.
#pragma once

#include <array>

#include "kit/gl.h"
#include "kit/screen_quad.h"
#include "kit/shader_program.h"
#include "render/frame_inputs.h"
#include "render/processing/processing_variants.h"

class ProcessingPass {
  public:
    // Builds the programs: all of them where they pay (SpecialisedProgramsPay of the context's
    // renderer), else the whole program alone. False when one does not compile or link; then
    // none is left.
    bool BuildProgram();
    // False when the quad's names could not be made.
    bool CreateQuad();
    // Deletes what was made; safe to call twice.
    void Release();

    // Binds the host's framebuffer (left bound for the overlay and the host), draws the input
    // texture through the program and undoes its other bindings.
    void Draw(GLuint hostFramebuffer, GLuint inputTexture, const ProcessingInputs& inputs) const;

    // The index in kProcessingVariants of the program that draws a frame of `inputs`.
    int ProgramFor(const ProcessingInputs& inputs) const;

  private:
    // -1, GL's location of a uniform a program does not have, for every uniform.
    using Locations = std::array<GLint, kProcessingUniformCount>;
    static constexpr Locations NoLocations() {
        Locations none{};
        for (GLint& location : none)
            location = -1;
        return none;
    }

    struct Program {
        ShaderProgram program;
        Locations locations = NoLocations();  // of kProcessingUniforms, row by row
    };
    Program programs[kProcessingVariantCount];
    bool specialised = false;  // the specialised programs were built
    ScreenQuad quad;
};
